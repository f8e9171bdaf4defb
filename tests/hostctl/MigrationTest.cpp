//===- MigrationTest.cpp - Older host files brought to the current layout --===//
//
// A host file of the first release (fixtures/layout1.db), edited in its own
// layout with SQLite, then opened: rows the converters must reshape come
// out as the old reads showed them, and a row that cannot be converted
// stops the upgrade with a message naming it, the file left in its old
// layout with every row.
//
//===----------------------------------------------------------------------===//
#include "model/Migration.h"
#include "HostCtl/Lib.h"
#include "model/HostDescription.h"
#include "model/Store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

using HostCtl::Lib::HostCtlException;
using nlohmann::ordered_json;

class MigrationTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/ostra-migration-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    path_ = dir_ + "/host.db";
    Fresh();
  }
  /// The host file as the first release left it.
  void Fresh() {
    ASSERT_EQ(0, std::system(("rm -f " + path_ + "-wal " + path_ +
                              "-shm; cp " HOSTCTL_FIXTURES "/layout1.db " + path_)
                                 .c_str()));
  }
  void TearDown() override { std::system(("rm -rf " + dir_).c_str()); }

  /// Runs \p sql on the file as it is, in its old layout.
  void Edit(const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(path_.c_str(), &db));
    char* error = nullptr;
    const int status = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(SQLITE_OK, status) << sql << ": " << message;
  }
  /// The first column of the first row of \p sql, read past the store.
  std::string Value(const std::string& sql) {
    sqlite3* db = nullptr;
    std::string value = "(none)";
    if (sqlite3_open_v2(path_.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
      sqlite3_stmt* stmt = nullptr;
      if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK &&
          sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0))
        value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      sqlite3_finalize(stmt);
    }
    sqlite3_close(db);
    return value;
  }
  /// The message of opening the file, "" when it opens.
  std::string OpenMessage() {
    try {
      Model::Store store(path_);
      return "";
    } catch (const HostCtlException& e) {
      return e.what();
    }
  }
  ordered_json Export() {
    Model::Store store(path_);
    return Model::ExportHost(store);
  }
  static const ordered_json* Named(const ordered_json& list, const std::string& name) {
    for (const ordered_json& item : list)
      if (item.value("name", "") == name)
        return &item;
    return nullptr;
  }

  std::string dir_;
  std::string path_;
};

TEST_F(MigrationTest, AnUnreadableAddressStopsTheUpgradeNamingTheRow) {
  struct Case {
    const char* damage;
    const char* row; ///< What the message names.
    const char* check;
  };
  const Case cases[] = {
      {"UPDATE ipsvc_route SET network = '192.168.300.0' WHERE id = 2", "a route 192.168.300.0/24",
       "SELECT network FROM ipsvc_route WHERE id = 2"},
      {"UPDATE ipsvc_route SET gateway = 'fe80::zz' WHERE id = 3", "a route 2001:db8:99::/48",
       "SELECT gateway FROM ipsvc_route WHERE id = 3"},
      {"UPDATE ipsvc_neighbor SET address = '10.20.0' WHERE id = 2", "a neighbour 10.20.0",
       "SELECT address FROM ipsvc_neighbor WHERE id = 2"},
      {"UPDATE ipsvc_hosts SET address = 'localhost' WHERE id = 2", "a hosts entry localhost",
       "SELECT address FROM ipsvc_hosts WHERE id = 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    Fresh();
    Edit(c.damage);
    const std::string damaged = Value(c.check);
    EXPECT_EQ("The host state at " + path_ + " has " + c.row +
                  " that cannot be read; it was left as it was",
              OpenMessage());
    // Nothing moved: the old layout, its tables under their names, the row.
    EXPECT_EQ("1", Value("PRAGMA user_version"));
    EXPECT_EQ(damaged, Value(c.check));
    EXPECT_EQ("0", Value("SELECT count(*) FROM sqlite_schema WHERE name LIKE 'layout2%'"));
    // A second try refuses again; the file as it was opens.
    EXPECT_NE("", OpenMessage());
  }
  Fresh();
  EXPECT_EQ("", OpenMessage());
  EXPECT_EQ(std::to_string(Model::kLayoutVersion), Value("PRAGMA user_version"));
}

TEST_F(MigrationTest, ARowReferringToAMissingOneStopsTheUpgrade) {
  Edit("INSERT INTO tvknic_tag(nic, tag, ord) VALUES('tvk99', 1, 0)");
  EXPECT_EQ("The host state at " + path_ + " cannot be brought to layout " +
                std::to_string(Model::kLayoutVersion) +
                ": a row of tvknic_tag refers to a missing row of tvknic; it was left as it was",
            OpenMessage());
  EXPECT_EQ("1", Value("PRAGMA user_version"));
  EXPECT_EQ("1", Value("SELECT count(*) FROM tvknic_tag WHERE nic = 'tvk99'"));
}

// Rows whose side rows are missing or whose values the old reads tolerated
// come out as those reads showed them.
TEST_F(MigrationTest, ConvertersGiveMissingSideRowsTheOldDefaults) {
  Edit("DELETE FROM tvknic_ext WHERE name = 'tvk1';"
       "UPDATE vm_port SET ipv4 = 'none' WHERE port_id = 33554442;"
       "DELETE FROM ipsvc_gateway WHERE netstack = 'defaultTcpipStack' AND family = 6;"
       "DELETE FROM lacp_nic WHERE nic = 'vmnic3';"
       "DELETE FROM port_filter WHERE port_id = 33554443;");
  const ordered_json host = Export();

  const ordered_json* tvk1 = Named(host["interfaces"], "tvk1");
  ASSERT_TRUE(tvk1);
  EXPECT_EQ(65535, tvk1->at("tsoMss"));
  EXPECT_EQ(1, tvk1->at("rxQueues"));
  EXPECT_EQ(true, tvk1->at("ipv6Enabled"));
  EXPECT_EQ(false, tvk1->at("routerAdv"));
  EXPECT_FALSE(tvk1->contains("ipv6Gateway"));
  EXPECT_FALSE(tvk1->contains("opaqueSwitch"));

  // A VM port address the import would have refused reads as none.
  bool found = false;
  for (const ordered_json& vm : host["vms"])
    for (const ordered_json& port : vm.value("ports", ordered_json::array()))
      if (port.value("id", 0) == 33554442) {
        found = true;
        EXPECT_EQ("0.0.0.0", port.value("ipv4", "0.0.0.0")) << port.dump();
      }
  EXPECT_TRUE(found);

  const ordered_json* dvs = Named(host["dvswitches"], "dvs-west");
  ASSERT_TRUE(dvs);
  ASSERT_EQ(1u, dvs->at("lags").size());
  const ordered_json& nics = dvs->at("lags")[0].at("nics");
  ASSERT_EQ(1u, nics.size()) << nics.dump();
  EXPECT_EQ("vmnic2", nics[0].at("name"));

  // Only the netstack's IPv4 gateway is left.
  EXPECT_EQ("", Value("SELECT coalesce(gateway6, '') FROM netstack WHERE key = "
                      "'defaultTcpipStack'"));
  EXPECT_NE("", Value("SELECT gateway4 FROM netstack WHERE key = 'defaultTcpipStack'"));
  EXPECT_NE("(none)", Value("SELECT 1 FROM port WHERE id = 33554443 AND "
                            "coalesce(filters, '[]') = '[]'"));
}

TEST_F(MigrationTest, ThereIsNoMigrationFromAnUnknownLayout) {
  auto store = Model::Store::Create(dir_ + "/fresh.db");
  for (int64_t from : {int64_t{0}, int64_t{-1}, Model::kLayoutVersion}) {
    try {
      store->Write([&] { Model::MigrateLayout(*store, from); });
      ADD_FAILURE() << "migrated from layout " << from;
    } catch (const HostCtlException& e) {
      EXPECT_EQ("Internal error: no migration from layout " + std::to_string(from), e.what());
    }
  }
}

} // namespace
