//===- ChangeReportTest.cpp - Diffs of hosts, their reports, the change log ===//
#include "HostCtl/Changes.h"
#include "HostCtl/Session.h"
#include "backend/Backend.h"
#include "model/ChangeLog.h"
#include "model/ChangeRecorder.h"
#include "model/Diff.h"
#include "model/HostDescription.h"
#include "model/Migration.h"
#include "model/Part.h"
#include "model/Store.h"

#include "../support/Fixtures.h"
#include "../support/ScratchHost.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>

namespace {

using HostCtl::Change;
using HostCtl::ChangeReport;
using nlohmann::ordered_json;

/// A small host: two switches with port groups, a few routes.
ordered_json Host() {
  return ordered_json::parse(R"({
    "nics": [{"name": "vmnic0"}, {"name": "vmnic1"}],
    "vswitches": [
      {"name": "sw0", "mtu": 1500, "uplinks": ["vmnic0"],
       "portgroups": [{"name": "pgA", "vlanId": 10}, {"name": "pgB", "vlanId": 20}]},
      {"name": "sw1", "mtu": 1500}],
    "netstacks": [{"key": "defaultTcpipStack", "name": "defaultTcpipStack"}],
    "routes": [
      {"netstack": "defaultTcpipStack", "network": "10.1.0.0/16", "gateway": "10.0.0.1"},
      {"netstack": "defaultTcpipStack", "network": "10.2.0.0/16", "gateway": "10.0.0.1"}]
  })");
}

/// \p host as a description file.
struct DescriptionFile {
  // Writes the JSON to an anonymous temporary file and rewinds it, so that HostDiff::LoadFile
  // reads from the start rather than from the end just written.
  explicit DescriptionFile(const ordered_json& host) : file(std::tmpfile()) {
    const std::string text = host.dump(2);
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
  }
  // Closing a std::tmpfile stream also deletes the file. The file must therefore outlive every
  // LoadFile and Report that reads it.
  ~DescriptionFile() { std::fclose(file); }
  std::FILE* file;
};

// Side 0 is the before host and side 1 the after host. Both files stay open until Report returns,
// because they live to the end of this function.
ChangeReport Diff(const ordered_json& a, const ordered_json& b) {
  DescriptionFile fileA(a), fileB(b);
  Model::HostDiff diff;
  diff.LoadFile(0, fileA.file);
  diff.LoadFile(1, fileB.file);
  return diff.Report();
}

// Renders the report as text lines: "+" for an added object, "-" for a removed one, and "~" for a
// changed field with its before and after values.
std::string Text(const ordered_json& a, const ordered_json& b) {
  return HostCtl::RenderChanges(Diff(a, b));
}

// --- The engine -------------------------------------------------------------

TEST(HostDiffTest, OrderOfObjectsIsNoDifference) {
  ordered_json b = Host();
  std::swap(b["nics"][0], b["nics"][1]);
  std::swap(b["vswitches"][0], b["vswitches"][1]);
  // After the switch swap above, index 1 is sw0, so this reorders sw0's own port groups.
  std::swap(b["vswitches"][1]["portgroups"][0], b["vswitches"][1]["portgroups"][1]);
  std::swap(b["routes"][0], b["routes"][1]);
  EXPECT_TRUE(Diff(Host(), b).Empty());
}

TEST(HostDiffTest, ObjectsAreMatchedByIdentityAndFieldsCompared) {
  ordered_json b = Host();
  b["vswitches"][0]["mtu"] = 9000;
  b["vswitches"][0]["uplinks"] = {"vmnic0", "vmnic1"};
  b["vswitches"][1]["mtu"] = 1600;
  b["routes"][1]["gateway"] = "10.0.0.2";
  // Lines follow the description's order of collections and objects. A whole array field such as
  // uplinks is compared and printed as one JSON value, with strings quoted and numbers bare.
  EXPECT_EQ(Text(Host(), b), "~ vswitches sw0 mtu: 1500 -> 9000\n"
                             "~ vswitches sw0 uplinks: [\"vmnic0\"] -> [\"vmnic0\",\"vmnic1\"]\n"
                             "~ vswitches sw1 mtu: 1500 -> 1600\n"
                             "~ routes defaultTcpipStack 10.2.0.0/16 gateway: \"10.0.0.1\" -> "
                             "\"10.0.0.2\"\n");
}

TEST(HostDiffTest, NestedCollectionsAreKeyedUnderTheirParent) {
  ordered_json b = Host();
  b["vswitches"][0]["portgroups"].erase(0);
  // Once pgA is erased, index 0 is pgB, so its vlanId changes from 20 to 21.
  b["vswitches"][0]["portgroups"][0]["vlanId"] = 21;
  // A switch whose port groups were left out (none) gets its first one.
  b["vswitches"][1]["portgroups"] = ordered_json::array({{{"name", "pgC"}, {"vlanId", 0}}});
  const ChangeReport report = Diff(Host(), b);
  // A removal carries the whole object in before, an addition carries it in after, and a field
  // change names the field. Child keys join parent and child names with "/".
  ASSERT_EQ(report.changes.size(), 3u);
  EXPECT_EQ(report.changes[0].op, Change::Op::Remove);
  EXPECT_EQ(report.changes[0].kind, "vswitches.portgroups");
  EXPECT_EQ(report.changes[0].key, "sw0/pgA");
  EXPECT_EQ(report.changes[0].before, R"({"name":"pgA","vlanId":10})");
  EXPECT_EQ(report.changes[1].key, "sw0/pgB");
  EXPECT_EQ(report.changes[1].field, "vlanId");
  EXPECT_EQ(report.changes[2].op, Change::Op::Add);
  EXPECT_EQ(report.changes[2].key, "sw1/pgC");
  EXPECT_EQ(report.changes[2].after, R"({"name":"pgC","vlanId":0})");
}

TEST(HostDiffTest, WholeObjectsAndMissingFieldsOfBothSides) {
  ordered_json b = Host();
  b["routes"].erase(0);
  // Same netstack and network as the erased route, but "system": true becomes part of its identity
  // (see the "system" in the expected key). It therefore shows as a removal plus an addition, not
  // a field change.
  b["routes"].push_back({{"netstack", "defaultTcpipStack"},
                         {"network", "10.1.0.0/16"},
                         {"gateway", "10.0.0.1"},
                         {"system", true}});
  b["nics"][0]["mtu"] = 9000;
  b["vswitches"][0].erase("uplinks");
  b.erase("netstacks");
  // A field missing on one side prints as "(none)". Dropping the whole netstacks collection
  // removes each of its objects.
  EXPECT_EQ(Text(Host(), b), "~ nics vmnic0 mtu: (none) -> 9000\n"
                             "~ vswitches sw0 uplinks: [\"vmnic0\"] -> (none)\n"
                             "- netstacks defaultTcpipStack\n"
                             "- routes defaultTcpipStack 10.1.0.0/16\n"
                             "+ routes defaultTcpipStack 10.1.0.0/16 system\n");
}

// Two default routes in one netstack are told apart by family: the one with an IPv6 gateway is
// keyed with "ipv6", so swapping their order is no difference.
TEST(HostDiffTest, DefaultRoutesOfBothFamiliesAreTwoObjects) {
  ordered_json a = Host();
  a["routes"] = ordered_json::parse(R"([
    {"netstack": "defaultTcpipStack", "network": "default", "gateway": "10.0.0.1"},
    {"netstack": "defaultTcpipStack", "network": "default", "gateway": "2001:db8::1"}])");
  ordered_json b = a;
  std::swap(b["routes"][0], b["routes"][1]);
  EXPECT_TRUE(Diff(a, b).Empty());
  b["routes"][0]["gateway"] = "2001:db8::2";
  EXPECT_EQ(Text(a, b), "~ routes defaultTcpipStack default ipv6 gateway: \"2001:db8::1\" -> "
                        "\"2001:db8::2\"\n");
}

TEST(HostDiffTest, CollectionsComeInDescriptionOrderWhicheverSideHasThem) {
  // The second host has no routes and no nics: its keys alone would put
  // the vswitch change first.
  ordered_json b = ordered_json::object();
  b["vswitches"] = Host()["vswitches"];
  b["vswitches"][0]["mtu"] = 9000;
  b["netstacks"] = Host()["netstacks"];
  // Run in both directions. nics exist only in Host(), so forward they are removals and backward
  // additions, and either way they come before vswitches.
  const std::string forward = Text(Host(), b);
  EXPECT_EQ(forward.substr(0, forward.find('\n')), "- nics vmnic0");
  const std::string backward = Text(b, Host());
  EXPECT_EQ(backward.substr(0, backward.find('\n')), "+ nics vmnic0");
}

TEST(HostDiffTest, RepeatedIdentitiesPairInOrder) {
  ordered_json a = Host(), b = Host();
  a["nics"].push_back({{"name", "vmnic0"}, {"mtu", 1}});
  b["nics"].push_back({{"name", "vmnic0"}, {"mtu", 2}});
  b["nics"].push_back({{"name", "vmnic0"}, {"mtu", 3}});
  // Host() already has one vmnic0 with no mtu, so a and b both start with it and it pairs with
  // itself. The later duplicates pair by position as #2 and #3, and b's extra third copy is an
  // addition.
  EXPECT_EQ(Text(a, b), "~ nics vmnic0#2 mtu: 1 -> 2\n+ nics vmnic0#3\n");
}

TEST(HostDiffTest, AStoreEqualsItsOwnExportAndSeesItsChanges) {
  // The comparison is checked both ways round: the store as side 0 against its own export, then
  // the export as side 0 against the store after a change.
  TestSupport::ScratchHost host("diff-store", Model::Profile("demo").dump());
  Model::Store& store = Model::Store::Host();
  const ordered_json exported = Model::ExportHost(store);
  {
    DescriptionFile file(exported);
    Model::HostDiff diff;
    diff.LoadStore(0, store);
    diff.LoadFile(1, file.file);
    EXPECT_EQ(HostCtl::RenderChanges(diff.Report()), "");
  }
  // Deletes every non-system route in one write, so every difference must be a route removal.
  store.Write([&] { store.Exec("DELETE FROM ipsvc_route WHERE system = 0"); });
  Model::HostDiff diff;
  DescriptionFile file(exported);
  diff.LoadFile(0, file.file);
  diff.LoadStore(1, store);
  const ChangeReport report = diff.Report();
  // Guards against a demo profile without user routes, which would let the loop below pass without
  // checking anything.
  ASSERT_FALSE(report.changes.empty());
  for (const Change& change : report.changes) {
    EXPECT_EQ(change.op, Change::Op::Remove);
    EXPECT_EQ(change.kind, "routes");
  }
}

// --- The report -------------------------------------------------------------

TEST(RenderChangesTest, TextAndJsonOfEveryKindOfLine) {
  ChangeReport report;
  // Positional fields are op, kind, key, field, before, after. Empty strings are left out of the
  // JSON, as with the kernel line that has no key and the nics line that has no before.
  report.changes = {{Change::Op::Add, "vswitches", "sw2", "", "", R"({"name":"sw2"})"},
                    {Change::Op::Remove, "routes", "ns 10.0.0.0/8", "", "{}", ""},
                    {Change::Op::Modify, "kernel", "", "ipv6Running", "true", "false"},
                    {Change::Op::Modify, "nics", "vmnic0", "mtu", "", "9000"}};
  report.steps = {"ip link set dev eth0 mtu 9000"};
  // Steps follow the changes, one plain line each. An empty report renders as no text and as "{}".
  EXPECT_EQ(HostCtl::RenderChanges(report), "+ vswitches sw2\n"
                                            "- routes ns 10.0.0.0/8\n"
                                            "~ kernel ipv6Running: true -> false\n"
                                            "~ nics vmnic0 mtu: (none) -> 9000\n"
                                            "ip link set dev eth0 mtu 9000\n");
  EXPECT_EQ(
      HostCtl::RenderChangesJson(report),
      R"({"changes":[{"op":"add","kind":"vswitches","key":"sw2","after":"{\"name\":\"sw2\"}"},)"
      R"({"op":"remove","kind":"routes","key":"ns 10.0.0.0/8","before":"{}"},)"
      R"({"op":"modify","kind":"kernel","field":"ipv6Running","before":"true","after":"false"},)"
      R"({"op":"modify","kind":"nics","key":"vmnic0","field":"mtu","after":"9000"}],)"
      R"("steps":["ip link set dev eth0 mtu 9000"]})");
  EXPECT_EQ(HostCtl::RenderChanges({}), "");
  EXPECT_EQ(HostCtl::RenderChangesJson({}), "{}");
}

TEST(RenderChangesTest, LongValuesAreCutAndLinesCannotBeForged) {
  ChangeReport report;
  // The value is 102 bytes, counting its quotes. Output keeps the opening quote plus 63 x (64
  // bytes), then an ellipsis and the full byte count.
  const std::string longValue = "\"" + std::string(100, 'x') + "\"";
  report.changes = {{Change::Op::Modify, "nics", "evil\n+ nics forged", "mtu", longValue, "1"}};
  // The newline in the key is printed as "\x0a", so a key cannot start a line that looks like a
  // separate "+" entry.
  EXPECT_EQ(HostCtl::RenderChanges(report), "~ nics evil\\x0a+ nics forged mtu: \"" +
                                                std::string(63, 'x') + "\u2026 (102 bytes) -> 1\n");
}

// --- The change log -----------------------------------------------------------

TEST(ChangeLogTest, CommandLinesHideKeysAndCutLongValues) {
  // Values of key options are replaced by "***" in every form shown: long, short "-K", and
  // "--opt=value". An argument containing a blank is single-quoted.
  EXPECT_EQ(
      Model::LoggedCommandLine({"network", "ip", "ipsec", "sa", "add", "--encryption-key",
                                "0123abcd", "-K", "beef", "--integrity-key=cafe", "-n", "a b"}),
      "network ip ipsec sa add --encryption-key *** -K *** --integrity-key=*** -n 'a b'");
  // A 70-byte argument is cut to its first 64 bytes, then the ellipsis and the original length,
  // all inside the quotes.
  const std::string cut = Model::LoggedCommandLine({"-n", std::string(70, 'y')});
  EXPECT_EQ(cut, "-n '" + std::string(64, 'y') + "\u2026 (70 bytes)'");
}

TEST(ChangeLogTest, ReportsInTheLogHoldNoKeys) {
  ChangeReport report;
  report.changes = {{Change::Op::Add, "ipsecSAs", "sa1", "", "",
                     R"({"name":"sa1","encryptionKey":"00112233","integrityKey":"44556677"})"},
                    {Change::Op::Modify, "ipsecSAs", "sa2", "integrityKey", "\"aa\"", "\"bb\""},
                    {Change::Op::Modify, "ipsecSAs", "sa2", "spi", "1", "2"}};
  // Neither the keys inside an added SA object nor a change to a key field may reach the logged
  // JSON. The unrelated spi change must survive intact.
  const std::string json = HostCtl::RenderChangesJson(Model::WithoutSecrets(report));
  for (const char* secret : {"00112233", "44556677", "aa", "bb"})
    EXPECT_EQ(json.find(secret), std::string::npos) << secret << " in " << json;
  EXPECT_NE(json.find(R"("field":"spi","before":"1","after":"2")"), std::string::npos) << json;
}

TEST(ChangeLogTest, KeepsTheNewestEntriesUpToItsLimit) {
  // An empty host description is enough, because only the log is used.
  TestSupport::ScratchHost host("log-limit", "{}");
  Model::Store& store = Model::Store::Host();
  ChangeReport report;
  report.changes = {{Change::Op::Add, "nics", "n", "", "", "{}"}};
  EXPECT_EQ(Model::LogLimit(store), Model::kDefaultLogLimit);
  Model::SetLogLimit(store, Model::kSuggestedLogLimit);
  for (int i = 0; i < 5; ++i)
    Model::AppendLog(store, "line " + std::to_string(i), i, report);
  Model::SetLogLimit(store, 3);
  Model::AppendLog(store, "line 5", 5, report);
  std::vector<std::string> lines;
  Model::ReadLog(store, "", [&](const Model::LogEntry& entry) { lines.push_back(entry.command); });
  EXPECT_EQ(lines, (std::vector<std::string>{"line 3", "line 4", "line 5"}));
  EXPECT_THROW(Model::SetLogLimit(store, -1), HostCtl::Lib::HostCtlException);
  // Import replaces the host, not its history.
  Model::ImportHost(store, ordered_json::object());
  lines.clear();
  Model::ReadLog(store, "", [&](const Model::LogEntry& entry) { lines.push_back(entry.command); });
  EXPECT_EQ(lines.size(), 3u);
}

/// Runs \p sql on the file at \p path.
void Sql(const std::string& path, const char* sql) {
  // Opens a connection of its own, outside Model::Store, so the file can be changed behind the
  // store.
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
  sqlite3_close(db);
}

TEST(ChangeLogTest, AFileOfTheLayoutBeforeGetsAnEmptyLog) {
  // Any leftover file is removed first, so Create starts from a fresh one.
  const std::string path = ::testing::TempDir() + "/log-layout3.db";
  std::remove(path.c_str());
  Model::Store::Create(path).reset();
  // Makes the file look like layout 3, before the log tables existed.
  Sql(path, "DROP TABLE change_log; DROP TABLE change_log_setting; PRAGMA user_version=3");
  {
    // Opening the store must bring the file up to the current layout: an empty log, the default
    // limit, and user_version raised to kLayoutVersion.
    Model::Store store(path);
    int entries = 0;
    Model::ReadLog(store, "", [&](const Model::LogEntry&) { ++entries; });
    EXPECT_EQ(entries, 0);
    EXPECT_EQ(Model::LogLimit(store), Model::kDefaultLogLimit);
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  sqlite3_stmt* version = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &version, nullptr);
  ASSERT_EQ(sqlite3_step(version), SQLITE_ROW);
  EXPECT_EQ(sqlite3_column_int64(version, 0), Model::kLayoutVersion);
  sqlite3_finalize(version);
  sqlite3_close(db);
  std::remove(path.c_str());
}

// --- Describing a change by what it wrote -----------------------------------

/// Collects the tables an SQLite connection reads while it prepares.
int NoteRead(void* tables, int action, const char* table, const char*, const char*, const char*) {
  // Called while statements are prepared. Each SQLITE_READ names the table being read. Returning
  // SQLITE_OK lets everything through, so only the recording differs.
  if (action == SQLITE_READ && table)
    static_cast<std::set<std::string>*>(tables)->insert(table);
  return SQLITE_OK;
}

// The tables a part reads while exporting must all be in its reads list. That list is what the
// part is trusted to depend on.
TEST(DescribeScopeTest, EveryTableAPartExportsFromIsInItsList) {
  TestSupport::ScratchHost host("scope-reads", TestSupport::EveryKindText());
  for (const Model::Part* part : Model::AllParts()) {
    // A connection of its own prepares every statement anew, so the
    // authorizer sees each table read.
    Model::Store store(Model::Store::Host().GetPath());
    std::set<std::string> read;
    sqlite3_set_authorizer(store.Handle(), NoteRead, &read);
    store.Read([&] {
      // Parts add to the objects of the parts before them: those run first,
      // unwatched.
      ordered_json description = ordered_json::object();
      Model::ExportStreams streams;
      std::vector<const Model::Part*> before;
      for (const Model::Part* other : Model::AllParts()) {
        if (other == part)
          break;
        before.push_back(other);
      }
      // Earlier parts export with the authorizer off, so only this part's own reads are noted.
      sqlite3_set_authorizer(store.Handle(), nullptr, nullptr);
      description = Model::ExportWithStreams(store, streams, before);
      sqlite3_set_authorizer(store.Handle(), NoteRead, &read);
      Model::ExportStreams own;
      part->exportFn(description, store, own);
      // Streamed arrays are read only when their Rows callback runs. Running each one with a no-op
      // consumer forces those reads under the authorizer.
      for (auto& [key, value] : description.items())
        if (const Model::ExportStreams::Rows* rows = own.Find(value))
          (*rows)(store, [](const ordered_json&) {});
    });
    sqlite3_set_authorizer(store.Handle(), nullptr, nullptr);
    // An empty set would let the subset check below pass vacuously.
    EXPECT_FALSE(read.empty()) << part->name;
    for (const std::string& table : read)
      EXPECT_TRUE(std::any_of(part->reads.begin(), part->reads.end(),
                              [&](const char* listed) { return table == listed; }))
          << "part " << part->name << " reads " << table << " but does not list it";
  }
}

/// The tables that \p part reads, on a connection of its own, when it
/// exports into \p description asked for \p key alone; \p more runs in the
/// same read, watched too, with the store and the streams.
template <typename Fn>
std::set<std::string> TablesReadFor(const Model::Part& part, const std::string& key,
                                    ordered_json& description, Fn&& more) {
  // Only(&only) restricts the export to key. The extra step runs inside the same Read, before the
  // authorizer is turned off, so its reads are noted too.
  Model::Store store(Model::Store::Host().GetPath());
  std::set<std::string> read;
  const std::set<std::string> only = {key};
  store.Read([&] {
    sqlite3_set_authorizer(store.Handle(), NoteRead, &read);
    Model::ExportStreams streams;
    streams.Only(&only);
    part.exportFn(description, store, streams);
    more(store, streams);
    sqlite3_set_authorizer(store.Handle(), nullptr, nullptr);
  });
  return read;
}

/// Expects each table of \p read to be among those \p tables lists for \p key.
void ExpectListed(const std::string& key, const std::set<std::string>& read,
                  const std::vector<const char*>& tables) {
  // Reading a table that is not listed fails. Listing tables that are never read does not.
  for (const std::string& table : read)
    EXPECT_TRUE(std::any_of(tables.begin(), tables.end(),
                            [&](const char* listed) { return table == listed; }))
        << key << " reads " << table << " but does not list it";
}

TEST(DescribeScopeTest, EachArrayReadOneByOneReadsOnlyTheTablesListedForIt) {
  TestSupport::ScratchHost host("scope-streams", TestSupport::EveryKindText());
  int arrays = 0;
  for (const Model::Part* part : Model::AllParts()) {
    for (const std::string& key : Model::TopLevelKeys(*part)) {
      const std::vector<const char*>* tables = Model::TablesOfStreamed(key);
      // Keys without a streamed table list are checked by the next test instead, or not at all.
      if (!tables)
        continue;
      int elements = 0;
      ordered_json description = ordered_json::object();
      const std::set<std::string> read =
          TablesReadFor(*part, key, description, [&](Model::Store& store, auto& streams) {
            for (auto& [name, value] : description.items())
              if (const Model::ExportStreams::Rows* rows = streams.Find(value))
                (*rows)(store, [&](const ordered_json&) { ++elements; });
          });
      ++arrays;
      // The fixture must have at least one element in every streamed array, or the table check
      // would cover no reads.
      EXPECT_GT(elements, 0) << key << ": the fixture has none, so nothing was read";
      ExpectListed(key, read, *tables);
    }
  }
  // Nine top-level keys across all parts are streamed.
  EXPECT_EQ(arrays, 9);
}

TEST(DescribeScopeTest, EachKeyReadAloneReadsOnlyTheTablesListedForIt) {
  TestSupport::ScratchHost host("scope-alone", TestSupport::EveryKindText());
  int keys = 0;
  for (const Model::Part* part : Model::AllParts()) {
    for (const std::string& key : Model::TopLevelKeys(*part)) {
      const std::vector<const char*>* tables = Model::TablesOfKeyReadAlone(key);
      if (!tables)
        continue;
      ordered_json description = ordered_json::object();
      const std::set<std::string> read =
          TablesReadFor(*part, key, description, [](Model::Store&, auto&) {});
      ++keys;
      // The key alone, and not empty: what it reads was read.
      ASSERT_TRUE(description.contains(key)) << key;
      // Besides key, no other key that has its own read-alone list may appear.
      EXPECT_FALSE(description[key].empty()) << key;
      for (auto& [name, value] : description.items())
        EXPECT_TRUE(name == key || !Model::TablesOfKeyReadAlone(name))
            << "asked for " << key << ", " << name << " was read too";
      ExpectListed(key, read, *tables);
    }
  }
  // Four keys can be read alone.
  EXPECT_EQ(keys, 4);
}

TEST(DescribeScopeTest, AWriteScopesTheKeysItsReadersExportAndAllWritersOfThem) {
  Model::Written written;
  // A DNS server row scopes the "dns" key and only the ipsvc part. The other ipsvc arrays stay out
  // because none of their tables were written.
  written.Note("ipsvc_dns_server", 0);
  Model::DescribeScope scope = Model::ScopeOf(written);
  EXPECT_TRUE(scope.keys.count("dns"));
  EXPECT_FALSE(scope.keys.count("nics"));
  // The arrays of the part whose tables were not written stay out.
  for (const char* other : {"routes", "hostsEntries", "neighbors", "connections", "ipsecSAs",
                            "ipsecSPs", "defaultGateways", "serviceWorlds"})
    EXPECT_FALSE(scope.keys.count(other)) << other;
  ASSERT_EQ(scope.parts.size(), 1u);
  EXPECT_STREQ(scope.parts[0]->name, "ipsvc");

  // A NIC's hardware record: every part that adds to "nics" runs, so that
  // an added or removed NIC is described whole.
  written = {};
  written.Note("pnic_record", 0);
  scope = Model::ScopeOf(written);
  std::vector<std::string> parts;
  for (const Model::Part* part : scope.parts)
    parts.push_back(part->name);
  // A pnic_record write runs every part that adds to "nics", in the order core, nic, nichw.
  EXPECT_EQ(parts, (std::vector<std::string>{"core", "nic", "nichw"}));
  EXPECT_TRUE(scope.keys.count("nics"));

  // Routes are read by the ids written, each once.
  written = {};
  for (int64_t id : {7, 3, 7})
    written.Note("ipsvc_route", id);
  written.Note("change_log", 1);
  scope = Model::ScopeOf(written);
  // Route ids are deduplicated and sorted: 7, 3, 7 becomes 3, 7. The change_log note does not
  // remain in written.tables after ScopeOf.
  EXPECT_EQ(scope.rows.at("routes"), (std::vector<int64_t>{3, 7}));
  EXPECT_FALSE(scope.keys.count("connections"));
  EXPECT_EQ(written.tables, (std::set<std::string>{"ipsvc_route"}));
}

/// A change made by \p sql (each statement its own unit, those of
/// \p undone rolled back) on the demo host, described three ways: as a dry
/// run, in the log of the kept change, and by a diff of the whole host
/// before and after it. The three must agree.
void CheckDescribed(const std::vector<std::string>& sql,
                    const std::vector<std::string>& undone = {}) {
  TestSupport::ScratchHost host("scope-change", Model::Profile("demo").dump());
  Model::Store& store = Model::Store::Host();
  // The limit is set explicitly, so logging does not depend on kDefaultLogLimit.
  Model::SetLogLimit(store, Model::kSuggestedLogLimit);
  DescriptionFile before(Model::ExportHost(store));
  // Each statement is its own unit. Those in sql are committed and those in undone are rolled back
  // with EndUnit(false).
  auto run = [&](Model::ChangeRecorder& recorder) {
    for (const std::string& statement : sql) {
      store.BeginUnit(true);
      store.Exec(statement.c_str());
      store.EndUnit(true);
    }
    for (const std::string& statement : undone) {
      store.BeginUnit(true);
      store.Exec(statement.c_str());
      store.EndUnit(false);
    }
    (void)recorder;
  };
  // The dry run must leave the store unchanged. Otherwise the kept run would apply the same
  // statements to different rows, and the diff against the earlier export would not match.
  Model::ChangeRecorder dry;
  dry.Begin(store, true);
  run(dry);
  const std::string dryReport =
      HostCtl::RenderChangesJson(Model::WithoutSecrets(dry.End(true, "", 0)));

  Model::ChangeRecorder kept;
  kept.Begin(store, false);
  run(kept);
  // A kept recording returns an empty report and writes its description to the log instead.
  EXPECT_TRUE(kept.End(true, "change", 0).Empty());
  Model::HostDiff diff;
  diff.LoadFile(0, before.file);
  diff.LoadStore(1, store);
  const ChangeReport whole = diff.Report();
  // A non-empty whole-host diff keeps the comparisons below from passing on two empty reports.
  ASSERT_FALSE(whole.Empty()) << sql.front();
  const std::string expected = HostCtl::RenderChangesJson(Model::WithoutSecrets(whole));
  EXPECT_EQ(dryReport, expected) << sql.front();
  std::vector<std::string> logged;
  Model::ReadLog(store, "", [&](const Model::LogEntry& entry) { logged.push_back(entry.changes); });
  // Exactly one entry means the dry run logged nothing.
  ASSERT_EQ(logged.size(), 1u) << sql.front();
  EXPECT_EQ(logged[0], expected) << sql.front();
}

TEST(DescribeScopeTest, AChangeInEachFamilyOfTablesIsDescribedAsTheWholeHostDiffSeesIt) {
  const char* const changes[] = {
      "UPDATE pnic SET mtu = 9000 WHERE name = 'vmnic0'",
      "DELETE FROM pnic_record WHERE nic = 'vmnic1' AND kind = 'stats'",
      "UPDATE portgroup SET vlan_id = 99 WHERE name = 'VM Traffic'",
      "UPDATE portset SET mtu = 9000 WHERE name = 'coreSwitch'",
      "UPDATE tvknic SET mtu = 1600 WHERE name = 'tvk1'",
      "UPDATE setting SET value = '0' WHERE key = 'tvk.ipv6.running'",
      "INSERT INTO ipsvc_dns_server VALUES('defaultTcpipStack', '10.9.9.9', 99)",
      "DELETE FROM ipsvc_route WHERE id = (SELECT MAX(id) FROM ipsvc_route WHERE system = 0)",
      "UPDATE ipsvc_hosts SET comment = 'moved' WHERE id = (SELECT MIN(id) FROM ipsvc_hosts)",
      "DELETE FROM ipsvc_neighbor WHERE id = (SELECT MIN(id) FROM ipsvc_neighbor)",
      "UPDATE ipsvc_ipsec_sa SET encryption_key = 'aa' WHERE id = (SELECT MIN(id) FROM "
      "ipsvc_ipsec_sa)",
      "UPDATE ens_lcore SET affinity = 3 WHERE id = (SELECT MIN(id) FROM ens_lcore)",
      "UPDATE fw_ruleset SET enabled = 1 - enabled WHERE id = 'timeSync'",
      "DELETE FROM fw_allowed_ip WHERE ruleset = 'shellAccess'",
  };
  // Each call builds a fresh demo host, so the changes do not build on each other.
  for (const char* sql : changes)
    CheckDescribed({sql});
}

TEST(DescribeScopeTest, AChangeAcrossFamiliesAndCascadesIsDescribedWhole) {
  // An interface goes, and with it its routes and neighbours; a switch goes
  // with its port groups; a route is added and a hosts entry changed.
  CheckDescribed(
      {"DELETE FROM tvknic WHERE name = 'tvk1'",
       "INSERT INTO ipsvc_route(netstack, family, system, network, prefix, gateway, "
       "interface, source) VALUES('defaultTcpipStack', 4, 0, 2887712768, 16, "
       "169083134, 'tvk0', 'user')",
       "UPDATE ipsvc_hosts SET aliases = 'a b' WHERE id = (SELECT MAX(id) FROM ipsvc_hosts)"});
}

TEST(DescribeScopeTest, ALineRolledBackInABatchLeavesNoTrace) {
  // The sweeping route delete and the pnic update are rolled back. The dry run, the log and the
  // diff must all show only the mtu change.
  CheckDescribed({"UPDATE portset SET mtu = 9000 WHERE name = 'coreSwitch'"},
                 {"DELETE FROM ipsvc_route", "UPDATE pnic SET mtu = 1 WHERE name = 'vmnic0'"});
}

} // namespace
