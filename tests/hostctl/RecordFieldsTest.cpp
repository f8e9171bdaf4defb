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

} // namespace
