//===- RecordFieldsTest.cpp - Keys of a record read and written by a table -===//
//
// A table of ColumnField rows is read by import and by export: a value must
// come back under the key it went in with, a missing key must take the
// table's value, and a bad one must be refused naming its key.
//
//===----------------------------------------------------------------------===//
#include "model/RecordFields.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using Model::ColumnField;
using nlohmann::ordered_json;

constexpr ColumnField kFields[] = {
    ColumnField::Integer("mss", "tso_mss", 536, 65535, 65535),
    ColumnField::Boolean("on", "enabled", true),
    ColumnField::Integer("queues", "rx_queues", -3, 1000, 1),
    ColumnField::Boolean("dhcp", "dhcp", false),
};

class RecordFieldsTest : public ::testing::Test {
protected:
  void SetUp() override {
    // One file per test: ctest runs the tests of this file at the same time.
    path_ = ::testing::TempDir() + "record-fields-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    Remove();
    store_ = Model::Store::Create(path_);
  }
  void TearDown() override {
    store_.reset();
    Remove();
  }
  void Remove() {
    for (const char* suffix : {"", "-wal", "-shm"})
      std::remove((path_ + suffix).c_str());
  }
  /// \p record read by the table and written back from the row it became.
  ordered_json RoundTrip(const ordered_json& record) {
    return store_->Read([&] {
      // Each parameter comes back as a column of the row, in order.
      Model::Statement row = store_->Prepare("SELECT 'first', ?2, ?3, ?4, ?5");
      Model::JsonObject object(record, "records[0]");
      EXPECT_EQ(6, Model::BindFields(object, kFields, row, 2));
      EXPECT_TRUE(row.Step());
      ordered_json out = ordered_json::object();
      Model::PutFields(out, kFields, row, 1);
      return out;
    });
  }
  std::string path_;
  std::unique_ptr<Model::Store> store_;
};

TEST_F(RecordFieldsTest, ColumnsAreListedInTheTablesOrder) {
  EXPECT_EQ("tso_mss, enabled, rx_queues, dhcp", Model::ColumnList(kFields));
  EXPECT_EQ("t.tso_mss = ?, t.enabled = ?, t.rx_queues = ?, t.dhcp = ?",
            Model::ColumnList(kFields, "t.", true));
  EXPECT_EQ("", Model::ColumnList({}));
}

TEST_F(RecordFieldsTest, ValuesComeBackUnderTheirKeysAndMissingOnesTakeTheTables) {
  const ordered_json given = {{"mss", 1460}, {"on", false}, {"queues", -3}, {"dhcp", true}};
  const ordered_json back = RoundTrip(given);
  EXPECT_EQ(given, back);
  EXPECT_EQ((std::vector<std::string>{"mss", "on", "queues", "dhcp"}), [&] {
    std::vector<std::string> keys;
    for (const auto& [key, value] : back.items())
      keys.push_back(key);
    return keys;
  }()) << "export writes the keys in the table's order";
  EXPECT_TRUE(back["on"].is_boolean());
  EXPECT_TRUE(back["mss"].is_number_integer());

  const ordered_json defaults = RoundTrip(ordered_json::object());
  EXPECT_EQ((ordered_json{{"mss", 65535}, {"on", true}, {"queues", 1}, {"dhcp", false}}), defaults);
}

TEST_F(RecordFieldsTest, ABadValueIsRefusedNamingItsKey) {
  const std::pair<ordered_json, std::string> cases[] = {
      {{{"mss", 535}}, "records[0].mss: expected an integer in [536 - 65535]"},
      {{{"mss", 65536}}, "records[0].mss: expected an integer in [536 - 65535]"},
      {{{"queues", -4}}, "records[0].queues: expected an integer in [-3 - 1000]"},
      {{{"on", 1}}, "records[0].on: expected true or false"},
      {{{"dhcp", "yes"}}, "records[0].dhcp: expected true or false"},
      {{{"mss", true}}, "records[0].mss: expected an integer in [536 - 65535]"},
  };
  for (const auto& [record, message] : cases) {
    try {
      RoundTrip(record);
      ADD_FAILURE() << "accepted " << record.dump();
    } catch (const Model::ImportError& e) {
      EXPECT_EQ(message, e.what()) << record.dump();
    }
  }
}

// A record whose current values follow its configured ones, a flag export
// leaves out when it is off, and an order of checks that is not the order of
// the keys.
constexpr ColumnField kLinked[] = {
    ColumnField::Integer("limit", "max_conn", 1000, 100000, 11000),
    ColumnField::Integer("currentLimit", "cur_max_conn", 1000, 100000, 11000).FallingBackTo(0),
    ColumnField::Boolean("hidden", "system", false).OmittedWhenFallback().CheckedAt(-1),
    ColumnField::Boolean("on", "enabled", true).CheckedAt(1),
};

TEST_F(RecordFieldsTest, LinkedFallbacksOmittedKeysAndTheOrderOfChecks) {
  auto roundTrip = [&](const ordered_json& record) {
    return store_->Read([&] {
      Model::Statement row = store_->Prepare("SELECT ?1, ?2, ?3, ?4");
      Model::JsonObject object(record, "stacks[1]");
      EXPECT_EQ(5, Model::BindFields(object, kLinked, row, 1));
      EXPECT_TRUE(row.Step());
      ordered_json out = ordered_json::object();
      Model::PutFields(out, kLinked, row, 0);
      return out;
    });
  };
  // A current value that is absent is the configured one, not the table's.
  EXPECT_EQ((ordered_json{{"limit", 2000}, {"currentLimit", 2000}, {"on", true}}),
            roundTrip({{"limit", 2000}}));
  EXPECT_EQ((ordered_json{{"limit", 2000}, {"currentLimit", 5000}, {"on", true}}),
            roundTrip({{"limit", 2000}, {"currentLimit", 5000}}));
  EXPECT_EQ((ordered_json{{"limit", 11000}, {"currentLimit", 11000}, {"on", true}}),
            roundTrip(ordered_json::object()));
  // The flag left out when off comes back when on, in the table's place.
  const ordered_json hidden = roundTrip({{"on", false}, {"hidden", true}});
  EXPECT_EQ(
      (ordered_json{{"limit", 11000}, {"currentLimit", 11000}, {"hidden", true}, {"on", false}}),
      hidden);
  EXPECT_EQ("hidden", std::next(hidden.items().begin(), 2).key());

  // Several bad values: the one checked first is named, whatever the order
  // of the keys in the record or in the table.
  const std::pair<ordered_json, std::string> cases[] = {
      {{{"on", 3}, {"hidden", 3}, {"limit", 1}}, "stacks[1].hidden: expected true or false"},
      {{{"on", 3}, {"limit", 1}}, "stacks[1].limit: expected an integer in [1000 - 100000]"},
      {{{"on", 3}, {"currentLimit", 1}},
       "stacks[1].currentLimit: expected an integer in [1000 - 100000]"},
      {{{"currentLimit", 999}, {"limit", 100001}},
       "stacks[1].limit: expected an integer in [1000 - 100000]"},
  };
  for (const auto& [record, message] : cases) {
    try {
      roundTrip(record);
      ADD_FAILURE() << "accepted " << record.dump();
    } catch (const Model::ImportError& e) {
      EXPECT_EQ(message, e.what()) << record.dump();
    }
  }
  // A single row is read with its own fallback and range.
  const ordered_json record = {{"limit", 4000}};
  EXPECT_EQ(11000, Model::ReadField(Model::JsonObject(record, "x"), kLinked[1]));
  EXPECT_EQ("?, ?, ?, ?", Model::ParameterList(kLinked));
  EXPECT_EQ("", Model::ParameterList({}));
}

TEST_F(RecordFieldsTest, AFallbackToARowNotYetReadIsATableMistake) {
  constexpr ColumnField kBackwards[] = {
      ColumnField::Integer("current", "cur", 0, 10, 1).FallingBackTo(1),
      ColumnField::Integer("configured", "conf", 0, 10, 1),
  };
  const ordered_json record = ordered_json::object();
  store_->Read([&] {
    Model::Statement row = store_->Prepare("SELECT ?1, ?2");
    EXPECT_THROW(Model::BindFields(Model::JsonObject(record, "r"), kBackwards, row, 1),
                 std::logic_error);
    return 0;
  });
}

} // namespace
