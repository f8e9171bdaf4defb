//===- ChangeLogWalkTest.cpp - Log entries described when the log is read ===//
#include "HostCtl/Changes.h"
#include "HostCtl/Lib.h"
#include "model/ChangeLog.h"
#include "model/ChangeRecorder.h"
#include "model/Diff.h"
#include "model/HostDescription.h"
#include "model/Migration.h"
#include "model/Store.h"

#include "../support/ScratchHost.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using nlohmann::ordered_json;

/// Runs \p sql on the file at \p path through a connection of its own,
/// outside the host's change recorder.
void Behind(const std::string& path, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

/// A demo host whose changes are kept through the recorder, as the command
/// host keeps them, with the host exported around each.
class Walk {
public:
  Walk() : host_("log-walk", Model::Profile("demo").dump()) {
    exports_.push_back(Model::ExportHost(store()));
  }

  /// The host's store (opened again after Model::Store::CloseHost).
  Model::Store& store() { return Model::Store::Host(); }
  std::string path() { return store().GetPath(); }

  /// Keeps the change \p sql makes (one statement or several) as one unit.
  void Keep(const std::string& sql) {
    Model::ChangeRecorder recorder;
    recorder.Begin(store(), false);
    store().BeginUnit(true);
    store().Exec(sql.c_str());
    store().EndUnit(true);
    EXPECT_TRUE(recorder.End(true, sql, 0).Empty());
    undoneInPlace_ = recorder.UndoneInPlace();
    exports_.push_back(Model::ExportHost(store()));
  }
  bool UndoneInPlace() const { return undoneInPlace_; }

  /// Keeps a batch of \p lines, each in a unit of its own; a line that fails
  /// is undone alone, or with \p atomic the whole batch is. Whether the
  /// batch kept anything.
  bool KeepBatch(const std::vector<std::string>& lines, bool atomic) {
    Model::ChangeRecorder recorder;
    recorder.Begin(store(), false);
    bool failed = false;
    for (const std::string& line : lines) {
      store().BeginUnit(true);
      try {
        store().Exec(line.c_str());
        store().EndUnit(true);
      } catch (const HostCtl::Lib::HostCtlException&) {
        store().EndUnit(false);
        failed = true;
      }
    }
    const bool keep = !(atomic && failed);
    EXPECT_TRUE(recorder.End(keep, "batch", failed ? 1 : 0).Empty());
    if (keep)
      exports_.push_back(Model::ExportHost(store()));
    return keep;
  }

  /// Keeps the change \p sql makes with its rows noted by an SQLite session,
  /// as the releases before the capture noted them.
  void KeepThroughSession(const std::string& sql) {
    store().BeginUnit(true);
    sqlite3_session* session = nullptr;
    ASSERT_EQ(sqlite3session_create(store().Handle(), "main", &session), SQLITE_OK);
    sqlite3session_table_filter(
        session,
        [](void*, const char* table) -> int {
          return std::string(table).rfind("change_log", 0) != 0 &&
                 std::string(table) != "ipsvc_ipsec_sa";
        },
        nullptr);
    ASSERT_EQ(sqlite3session_attach(session, nullptr), SQLITE_OK);
    store().Exec(sql.c_str());
    int size = 0;
    void* data = nullptr;
    ASSERT_EQ(sqlite3session_changeset(session, &size, &data), SQLITE_OK);
    Model::AppendLogRows(
        store(), sql, 0,
        std::string(static_cast<const char*>(data), static_cast<std::size_t>(size)));
    sqlite3_free(data);
    sqlite3session_delete(session);
    store().EndUnit(true);
    exports_.push_back(Model::ExportHost(store()));
  }

  /// What the whole-host diff finds between the hosts before and after the
  /// change \p n kept (from 0), keys masked as the log masks them.
  std::string Expected(std::size_t n) const {
    Model::HostDiff diff;
    FileOf before(exports_.at(n)), after(exports_.at(n + 1));
    diff.LoadFile(0, before.file);
    diff.LoadFile(1, after.file);
    return HostCtl::RenderChangesJson(Model::WithoutSecrets(diff.Report()));
  }

  /// The log as read now: each entry's report.
  std::vector<std::string> Log() {
    std::vector<std::string> reports;
    Model::ReadLog(store(), "",
                   [&](const Model::LogEntry& entry) { reports.push_back(entry.changes); });
    return reports;
  }

private:
  struct FileOf {
    explicit FileOf(const ordered_json& host) : file(std::tmpfile()) {
      const std::string text = host.dump();
      std::fwrite(text.data(), 1, text.size(), file);
      std::rewind(file);
    }
    ~FileOf() { std::fclose(file); }
    std::FILE* file;
  };

  TestSupport::ScratchHost host_;
  std::vector<ordered_json> exports_;
  bool undoneInPlace_ = false;
};

/// Whether \p report says its change can no longer be described, for a
/// reason holding \p reason, with the rows written holding \p rows (none
/// told when \p rows is empty).
::testing::AssertionResult NotDescribed(const std::string& report, const std::string& reason,
                                        const std::string& rows) {
  const ordered_json json = ordered_json::parse(report);
  const ordered_json steps = json.value("steps", ordered_json::array());
  if (json.contains("changes") || steps.size() != (rows.empty() ? 1u : 2u) ||
      steps[0].get<std::string>().rfind(Model::kNotDescribed, 0) != 0 ||
      steps[0].get<std::string>().find(reason) == std::string::npos ||
      (!rows.empty() && steps[1].get<std::string>().find(rows) == std::string::npos))
    return ::testing::AssertionFailure() << report;
  return ::testing::AssertionSuccess();
}

const char kKey[] = "c0ffee00c0ffee00c0ffee00c0ffee00";

TEST(ChangeLogWalkTest, EveryEntryReadsAsTheDiffOfTheHostsAroundItHoweverManyFollow) {
  Walk walk;
  const std::vector<std::string> changes = {
      "UPDATE portset SET mtu = 9000 WHERE name = 'coreSwitch'",
      // The same row again, then a switch that comes and goes with its
      // port groups, and a cascade across families.
      "UPDATE portset SET mtu = 1600 WHERE name = 'coreSwitch'",
      "UPDATE portgroup SET vlan_id = 99 WHERE name = 'VM Traffic'",
      "DELETE FROM tvknic WHERE name = 'tvk1'",
      "INSERT INTO ipsvc_dns_server VALUES('defaultTcpipStack', '10.9.9.9', 99)",
      // A change to an SA's keys is described when kept; the walk goes on
      // through it to the changes before.
      std::string("UPDATE ipsvc_ipsec_sa SET encryption_key = '") + kKey +
          "' WHERE id = (SELECT MIN(id) FROM ipsvc_ipsec_sa); "
          "UPDATE pnic SET mtu = 9000 WHERE name = 'vmnic0'",
      "DELETE FROM ipsvc_route WHERE id = (SELECT MAX(id) FROM ipsvc_route WHERE system = 0)",
      "UPDATE ens_lcore SET affinity = 3 WHERE id = (SELECT MIN(id) FROM ens_lcore)",
      "DELETE FROM fw_allowed_ip WHERE ruleset = 'shellAccess'",
  };
  for (const std::string& sql : changes) {
    walk.Keep(sql);
    EXPECT_EQ(walk.UndoneInPlace(), sql.find("ipsec") != std::string::npos) << sql;
  }
  const std::vector<std::string> log = walk.Log();
  ASSERT_EQ(log.size(), changes.size());
  for (std::size_t n = 0; n < changes.size(); ++n)
    EXPECT_EQ(log[n], walk.Expected(n)) << changes[n];
  // Reading undoes nothing for good, and reads the same again.
  EXPECT_EQ(walk.Log(), log);

  // The key is in the clear neither in a report nor in the rows kept.
  Model::Statement rows = walk.store().Prepare(
      "SELECT instr(changes, ?) + instr(CAST(changeset AS TEXT), ?) FROM change_log");
  rows.BindAll(kKey, kKey);
  int entries = 0;
  while (rows.Step()) {
    EXPECT_EQ(rows.Int(0), 0);
    ++entries;
  }
  EXPECT_EQ(entries, static_cast<int>(changes.size()));
}

TEST(ChangeLogWalkTest, AnEntryBeyondARewriteOfTheHostIsToldAsTheRowsItWrote) {
  // An import marks the log: the entries before it are shown with their
  // rows, those after it described.
  Walk walk;
  walk.Keep("UPDATE portset SET mtu = 9000 WHERE name = 'coreSwitch'");
  walk.Keep("INSERT INTO ipsvc_dns_server VALUES('defaultTcpipStack', '10.9.9.9', 99)");
  Model::ImportHost(walk.store(), Model::ExportHost(walk.store()));
  walk.Keep("UPDATE pnic SET mtu = 9000 WHERE name = 'vmnic0'");
  std::vector<std::string> log = walk.Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(NotDescribed(log[0], "rewritten", "portset: 1 changed"));
  EXPECT_TRUE(NotDescribed(log[1], "rewritten", "ipsvc_dns_server: 1 added"));
  EXPECT_EQ(log[2], walk.Expected(2));

  // A row changed behind the log: the entry that left it cannot be undone,
  // and neither can any before it; the later ones still can.
  walk.Keep("UPDATE portset SET mtu = 1600 WHERE name = 'coreSwitch'");
  walk.Keep("UPDATE tvknic SET mtu = 1600 WHERE name = 'tvk1'");
  Behind(walk.path(), "UPDATE portset SET mtu = 1234 WHERE name = 'coreSwitch'");
  log = walk.Log();
  ASSERT_EQ(log.size(), 5u);
  EXPECT_TRUE(NotDescribed(log[2], "a later change can no longer be undone", "pnic: 1 changed"));
  EXPECT_TRUE(NotDescribed(log[3], "no longer holds the rows", "portset: 1 changed"));
  EXPECT_EQ(log[4], walk.Expected(4));
}

TEST(ChangeLogWalkTest, AChangedLayoutOrDamagedRowsGiveAnHonestEntryAndNoCrash) {
  Walk walk;
  walk.Keep("UPDATE portset SET mtu = 9000 WHERE name = 'coreSwitch'");
  walk.Keep("UPDATE pnic SET mtu = 9000 WHERE name = 'vmnic0'");
  walk.Keep("UPDATE tvknic SET mtu = 1600 WHERE name = 'tvk1'");
  // A table with another column than when the change wrote it.
  Behind(walk.path(), "ALTER TABLE pnic ADD COLUMN spare INTEGER");
  std::vector<std::string> log = walk.Log();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_TRUE(NotDescribed(log[0], "can no longer be undone", "portset: 1 changed"));
  EXPECT_TRUE(NotDescribed(log[1], "layout", "pnic: 1 changed"));
  EXPECT_EQ(log[2], walk.Expected(2));

  // Rows kept that are no longer as written, cut or altered (one such
  // changeset kept SQLite's reader in a loop): never handed to SQLite.
  Behind(walk.path(), "CREATE TABLE saved AS SELECT changeset FROM change_log WHERE id = 3");
  for (const char* damage : {"x'54ff'", "substr(changeset, 1, length(changeset) - 1)",
                             "CAST(replace(CAST(changeset AS TEXT), 'tvk1', 'tvk2') AS BLOB)"}) {
    Behind(walk.path(), ("UPDATE change_log SET changeset = (SELECT " + std::string(damage) +
                         " FROM saved) WHERE id = 3")
                            .c_str());
    log = walk.Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_TRUE(NotDescribed(log[2], "the rows written cannot be read", "")) << damage;
    EXPECT_TRUE(NotDescribed(log[1], "can no longer be undone", "pnic: 1 changed"));
  }
}

TEST(ChangeLogWalkTest, TheLogKeepsItsNewestEntriesAndStartsAfreshWhenTurnedOn) {
  Walk walk;
  Model::SetLogLimit(walk.store(), 2);
  walk.Keep("UPDATE portset SET mtu = 9000 WHERE name = 'coreSwitch'");
  walk.Keep("UPDATE pnic SET mtu = 9000 WHERE name = 'vmnic0'");
  walk.Keep("UPDATE tvknic SET mtu = 1600 WHERE name = 'tvk1'");
  EXPECT_EQ(walk.Log(), (std::vector<std::string>{walk.Expected(1), walk.Expected(2)}));
  // Off, a change, on again: the change made while off is not in the log,
  // and the one after is described from the host.
  Model::SetLogLimit(walk.store(), 0);
  walk.Keep("UPDATE portset SET mtu = 1600 WHERE name = 'coreSwitch'");
  EXPECT_TRUE(walk.Log().empty());
  Model::SetLogLimit(walk.store(), 10);
  walk.Keep("UPDATE portset SET mtu = 1700 WHERE name = 'coreSwitch'");
  EXPECT_EQ(walk.Log(), (std::vector<std::string>{walk.Expected(4)}));
}

TEST(ChangeLogWalkTest, EntriesOfTheLayoutBeforeStayAsTheyWereDescribed) {
  Walk walk;
  const std::string path = walk.path();
  Model::Store::CloseHost();
  Behind(path, "ALTER TABLE change_log DROP COLUMN changeset; "
               "INSERT INTO change_log(time, command, status, changes) VALUES("
               "'2026-01-01T00:00:00.000Z', 'old', 0, "
               "'{\"changes\":[{\"op\":\"add\",\"kind\":\"vswitches\",\"key\":\"gone\"}]}'); "
               "PRAGMA user_version=4");
  Model::Store::SetPath(path);
  walk.Keep("UPDATE portset SET mtu = 9000 WHERE name = 'coreSwitch'");
  const std::vector<std::string> log = walk.Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0], R"({"changes":[{"op":"add","kind":"vswitches","key":"gone"}]})");
  EXPECT_EQ(log[1], walk.Expected(0));
}

TEST(ChangeLogWalkTest, BatchesAndEntriesOfTheSessionBeforeAreDescribedAlike) {
  Walk walk;
  // Entries whose rows an SQLite session noted, as older releases kept them,
  // among entries of the capture.
  walk.KeepThroughSession("UPDATE portset SET mtu = 9000 WHERE name = 'coreSwitch'");
  walk.Keep("DELETE FROM tvknic WHERE name = 'tvk1'");
  walk.KeepThroughSession("DELETE FROM portgroup WHERE name = 'VM Traffic'");
  // A batch whose second line fails: the others are kept and logged.
  ASSERT_TRUE(walk.KeepBatch({"UPDATE pnic SET mtu = 9000 WHERE name = 'vmnic0'",
                              "UPDATE pnic SET mtu = 1600; UPDATE portgroup SET name = 'same'",
                              "INSERT INTO ipsvc_dns_server VALUES('defaultTcpipStack', "
                              "'10.9.9.9', 99)"},
                             false));
  // The same, atomic: nothing kept, nothing logged.
  ASSERT_FALSE(walk.KeepBatch(
      {"UPDATE pnic SET mtu = 1700 WHERE name = 'vmnic0'", "UPDATE portgroup SET name = 'same'"},
      true));
  walk.Keep("UPDATE pnic SET mtu = 1500 WHERE name = 'vmnic0'");
  const std::vector<std::string> log = walk.Log();
  ASSERT_EQ(log.size(), 5u);
  for (std::size_t n = 0; n < log.size(); ++n)
    EXPECT_EQ(log[n], walk.Expected(n)) << n;
  EXPECT_NE(log[3].find("mtu"), std::string::npos);
  EXPECT_NE(log[3].find("10.9.9.9"), std::string::npos);
  EXPECT_EQ(log[3].find("1600"), std::string::npos);
}

TEST(ChangeLogWalkTest, TheLimitCountsTheEntriesShownNotTheMarksOfImports) {
  Walk walk;
  Model::Store& store = walk.store();
  auto shown = [&] {
    Model::Statement count = store.Prepare(
        "SELECT COUNT(*) FROM change_log WHERE changes != '' OR changeset IS NOT NULL");
    EXPECT_TRUE(count.Step());
    return count.Int(0);
  };
  auto append = [&](int n) {
    store.Write([&] {
      for (int i = 0; i < n; ++i)
        Model::AppendLogRows(store, "entry", 0, "");
    });
  };
  // Trimmed every 64 entries (at ids 64 and 128), each time with the mark
  // of an import among the newest ten.
  Model::SetLogLimit(store, 10);
  append(60);
  Model::ImportHost(store, Model::ExportHost(store)); // Mark 61.
  append(3);
  EXPECT_EQ(shown(), 10);
  append(60);
  Model::ImportHost(store, Model::ExportHost(store)); // Mark 125.
  append(3);
  EXPECT_EQ(shown(), 10);
  // Told anew, the limit counts the same way.
  Model::SetLogLimit(store, 4);
  EXPECT_EQ(shown(), 4);
  // A log whose marks were not noted in its settings is searched for them.
  store.Exec("DELETE FROM change_log_setting WHERE key = 'marks'");
  Model::ImportHost(store, Model::ExportHost(store)); // Mark 129.
  Model::SetLogLimit(store, 3);
  EXPECT_EQ(shown(), 3);
  Model::Statement rows = store.Prepare("SELECT COUNT(*) FROM change_log");
  ASSERT_TRUE(rows.Step());
  EXPECT_EQ(rows.Int(0), 4); // The newest three and the mark after them.
}

} // namespace
