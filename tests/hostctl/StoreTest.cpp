//===- StoreTest.cpp - The host store, descriptions and faults -------------===//
#include "model/Store.h"
#include "HostCtl/Lib.h"
#include "HostCtl/Network/NetworkInfo.h"
#include "HostCtl/Session.h"
#include "model/CoreModel.h"
#include "model/HostDescription.h"
#include "model/JsonRead.h"
#include "model/Migration.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using HostCtl::Lib::HostCtlException;
using nlohmann::ordered_json;

class StoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp rewrites the six X characters in place, so the pattern must be a writable array
    // rather than a string literal; the result becomes the scratch directory for this test.
    char pattern[] = "/tmp/ostra-store-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    path_ = dir_ + "/host.db";
  }
  void TearDown() override {
    // The process-wide host store, opened by tests through SetPath and Host, is closed before its
    // directory and files are removed.
    Model::Store::CloseHost();
    std::system(("rm -rf " + dir_).c_str());
  }

  // Creates a new store file at path_ and fills it from the description; the caller owns the
  // returned store and it stays open until released.
  std::unique_ptr<Model::Store> Make(const ordered_json& host) {
    auto store = Model::Store::Create(path_);
    Model::ImportHost(*store, host);
    return store;
  }

  // Two NICs, a PCI one and a pseudo-device one that is administratively down and belongs to a
  // DPU, plus a declared fault that makes GetPnicByName on vmnic1 fail with the message "broken".
  static ordered_json TwoNics() {
    return ordered_json::parse(R"({
      "nics": [
        {"name": "vmnic0", "pciAddress": "0000:01:00.0", "vendor": "V", "device": "D",
         "driver": "drv", "speed": 1000, "mac": "00:11:22:33:44:55"},
        {"name": "vmnic1", "pseudoDevice": "USB-NIC:A:B", "driver": "usb",
         "adminUp": false, "mac": "00:11:22:33:44:56", "dpuId": "dpu-1"}
      ],
      "faults": [{"operation": "GetPnicByName", "object": "vmnic1", "message": "broken"}]
    })");
  }

  std::string dir_;  ///< Scratch directory.
  std::string path_; ///< Store file inside it.
};

// A round trip: the exported description, imported again and exported once more, must compare
// equal to the first export.
TEST_F(StoreTest, ExportThenImportGivesTheSameHost) {
  auto store = Make(TwoNics());
  ordered_json first = Model::ExportHost(*store);
  EXPECT_EQ(first["nics"].size(), 2u);
  EXPECT_EQ(first["nics"][1]["dpuId"], "dpu-1");
  Model::ImportHost(*store, first);
  EXPECT_EQ(Model::ExportHost(*store), first);
}

TEST_F(StoreTest, ImportRefusesBadFieldsAndKeepsTheOldHost) {
  auto store = Make(TwoNics());
  ordered_json before = Model::ExportHost(*store);
  // Each case pairs a bad description with the exact ImportError text, which starts with the JSON
  // path of the offending field, such as nics[1].name for the second NIC's duplicate name.
  struct Case {
    const char* json;
    const char* message;
  } cases[] = {
      {R"({"nics": [{"name": "x", "mac": "00:11:22:33:44:55", "speed": "fast"}]})",
       "nics[0].speed: expected an integer in [0 - 400000]"},
      {R"({"nics": [{"name": "x", "mac": "01:11:22:33:44:55"}]})",
       "nics[0].mac: expected a unicast MAC address such as 00:50:56:01:02:03"},
      {R"({"nics": [{"name": "x", "mac": "00:11:22:33:44:55", "colour": 1}]})",
       "nics[0].colour: unknown field"},
      {R"({"nicks": []})", "nicks: unknown field"},
      {R"({"nics": [{"mac": "00:11:22:33:44:55"}]})", "nics[0].name: missing"},
      {R"({"nics": [{"name": "a", "mac": "00:11:22:33:44:55"},
                    {"name": "a", "mac": "00:11:22:33:44:56"}]})",
       "nics[1].name: \"a\" is used by another NIC"},
  };
  // After every refused import the export must still equal the one taken before the loop, so a
  // failed import leaves the stored host as it was.
  for (const Case& c : cases) {
    try {
      Model::ImportHost(*store, ordered_json::parse(c.json));
      ADD_FAILURE() << "accepted " << c.json;
    } catch (const Model::ImportError& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
    EXPECT_EQ(Model::ExportHost(*store), before);
  }
}

// SetPath makes the new file the process's host, and the network info from the factory reads from
// it: vmnic0 is found, an unknown name gives null, and vmnic1 throws its declared fault with the
// declared message.
TEST_F(StoreTest, DeclaredFaultsAreThrownByTheOperation) {
  Make(TwoNics());
  Model::Store::SetPath(path_);
  auto info = HostCtl::Network::NetworkFactory::GetNetworkInfo();
  EXPECT_NE(info->GetPnicByName("vmnic0"), nullptr);
  EXPECT_EQ(info->GetPnicByName("nope"), nullptr);
  try {
    info->GetPnicByName("vmnic1");
    ADD_FAILURE() << "no fault";
  } catch (const HostCtlException& e) {
    EXPECT_STREQ(e.what(), "broken");
  }
}

// Three ways opening a store can fail, each checked by its message: no file, a plain text file,
// and a SQLite file without the host tables.
TEST_F(StoreTest, StoreFailuresAreClearErrors) {
  // A missing file.
  try {
    Model::Store store(dir_ + "/missing.db");
    ADD_FAILURE();
  } catch (const HostCtlException& e) {
    EXPECT_NE(std::string(e.what()).find("There is no host state at"), std::string::npos);
  }
  // A file that is not a database.
  std::ofstream(dir_ + "/text.db") << "just some text that is long enough to be read as a header";
  try {
    Model::Store store(dir_ + "/text.db");
    ADD_FAILURE();
  } catch (const HostCtlException& e) {
    EXPECT_EQ(std::string(e.what()), "The file " + dir_ + "/text.db is not a host state database");
  }
  // A SQLite database of something else.
  ::system(("sqlite3 " + dir_ + "/other.db 'CREATE TABLE t(x)' 2>/dev/null").c_str());
  // The sqlite3 command-line tool may not be installed, so the third case runs only when the file
  // was actually made.
  struct stat st {};
  if (::stat((dir_ + "/other.db").c_str(), &st) == 0) {
    try {
      Model::Store store(dir_ + "/other.db");
      ADD_FAILURE();
    } catch (const HostCtlException& e) {
      EXPECT_EQ(std::string(e.what()),
                "The file " + dir_ + "/other.db is not a host state database");
    }
  }
}

// A root process could write through mode 0444, so the refusal could not be observed and the test
// is skipped.
TEST_F(StoreTest, ReadOnlyStoreRefusesChangesButReads) {
  if (::geteuid() == 0)
    GTEST_SKIP() << "root ignores file permissions";
  // The checkpoint is run on the freshly filled store before the file is made read-only; the
  // temporary store is released at the end of the statement.
  Make(TwoNics())->Exec("PRAGMA wal_checkpoint(TRUNCATE)");
  ::chmod(path_.c_str(), 0444);
  Model::Store store(path_);
  // Reading a read-only store still works; a setting that was never stored gives an empty
  // optional, not an error.
  EXPECT_FALSE(store.Read([&] { return Model::GetSetting(store, "x").has_value(); }));
  try {
    store.Write([&] { Model::PutSetting(store, "x", "1"); });
    ADD_FAILURE();
  } catch (const HostCtlException& e) {
    EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
  }
}

// An exception thrown inside Write undoes the puts made before it in the same call, and Write
// passes the exception on to the caller.
TEST_F(StoreTest, FailedWriteRollsBack) {
  auto store = Make(TwoNics());
  EXPECT_THROW(store->Write([&] {
    Model::PutSetting(*store, "k", "1");
    throw HostCtlException("refused");
  }),
               HostCtlException);
  EXPECT_FALSE(store->Read([&] { return Model::GetSetting(*store, "k").has_value(); }));
}

// Four child processes each add one to a shared counter fifty times, every read-modify-write
// inside its own Write, so the final value must be 4 × 50 = 200 if no update was lost.
TEST_F(StoreTest, ConcurrentProcessesLoseNoUpdate) {
  Make(TwoNics());
  constexpr int kProcesses = 4;
  constexpr int kIncrements = 50;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    pid_t pid = ::fork();
    // In the child any exception becomes exit status 1, and _exit leaves without running the exit
    // handlers and gtest state copied by fork.
    if (pid == 0) {
      int status = 0;
      try {
        Model::Store store(path_);
        for (int i = 0; i < kIncrements; ++i) {
          store.Write([&] {
            long value = std::stol(Model::GetSetting(store, "counter").value_or("0"));
            Model::PutSetting(store, "counter", std::to_string(value + 1));
          });
        }
      } catch (...) {
        status = 1;
      }
      ::_exit(status);
    }
    children.push_back(pid);
  }
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child counts as passing only when it ended normally with status 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  Model::Store store(path_);
  // Read returns what its callable returns, here the optional setting, compared with the string
  // "200".
  EXPECT_EQ(store.Read([&] { return Model::GetSetting(store, "counter"); }),
            std::to_string(kProcesses * kIncrements));
}

// The demo profile imports, and the export holds as many NICs as the profile declares.
TEST_F(StoreTest, DemoProfileImports) {
  auto store = Make(Model::Profile("demo"));
  EXPECT_EQ(Model::ExportHost(*store)["nics"].size(), Model::Profile("demo")["nics"].size());
}

// Profile returns a named description and throws ImportError for an unknown name. MergeDescription
// joins array entries that share a name field key by key, appends entries with new names, and lets
// later scalars replace earlier ones: NIC a gains y, b is appended, k becomes 2.
TEST(ProfileTest, FragmentsMergeByName) {
  ordered_json demo = Model::Profile("demo");
  ASSERT_TRUE(demo.contains("nics"));
  EXPECT_GE(demo["nics"].size(), 4u);
  EXPECT_THROW(Model::Profile("nope"), Model::ImportError);

  ordered_json into = ordered_json::parse(R"({"nics": [{"name": "a", "x": 1}], "k": 1})");
  Model::MergeDescription(
      into, ordered_json::parse(R"({"nics": [{"name": "a", "y": 2}, {"name": "b"}], "k": 2})"));
  EXPECT_EQ(into, ordered_json::parse(
                      R"({"nics": [{"name": "a", "x": 1, "y": 2}, {"name": "b"}], "k": 2})"));
}

} // namespace

namespace {

// Inside a unit begun with BeginUnit(true), a Write that throws is undone alone: a and c survive
// and b does not. EndUnit(true) makes the unit visible to a second connection; EndUnit(false)
// discards d.
TEST_F(StoreTest, BatchKeepsGoodOperationsAndUndoesFailedOnes) {
  auto store = Make(TwoNics());
  store->BeginUnit(true);
  store->Write([&] { Model::PutSetting(*store, "a", "1"); });
  EXPECT_THROW(store->Write([&] {
    Model::PutSetting(*store, "b", "1");
    throw HostCtlException("refused");
  }),
               HostCtlException);
  store->Write([&] { Model::PutSetting(*store, "c", "1"); });
  store->EndUnit(true);
  Model::Store other(path_);
  EXPECT_TRUE(other.Read([&] { return Model::GetSetting(other, "a").has_value(); }));
  EXPECT_FALSE(other.Read([&] { return Model::GetSetting(other, "b").has_value(); }));
  EXPECT_TRUE(other.Read([&] { return Model::GetSetting(other, "c").has_value(); }));

  store->BeginUnit(true);
  store->Write([&] { Model::PutSetting(*store, "d", "1"); });
  store->EndUnit(false);
  EXPECT_FALSE(other.Read([&] { return Model::GetSetting(other, "d").has_value(); }));
}

} // namespace

namespace {

// Cutting the file to half its size must be reported as corrupt once it is read, not treated as an
// empty host.
TEST_F(StoreTest, TruncatedStoreIsReportedNotReset) {
  Make(TwoNics());
  struct stat st {};
  ASSERT_EQ(::stat(path_.c_str(), &st), 0);
  ASSERT_EQ(::truncate(path_.c_str(), st.st_size / 2), 0);
  try {
    Model::Store store(path_);
    store.Read([&] { return Model::ExportHost(store); });
    ADD_FAILURE() << "a truncated store was read";
  } catch (const HostCtlException& e) {
    EXPECT_NE(std::string(e.what()).find("is corrupt"), std::string::npos) << e.what();
  }
  struct stat after {};
  ASSERT_EQ(::stat(path_.c_str(), &after), 0);
  // The size is still half the original, so the store neither repaired nor recreated the file.
  EXPECT_EQ(after.st_size, st.st_size / 2);
}

// The child opens a unit to hold the write lock, writes to the ready pipe once it holds it, and
// waits on the release pipe. The parent, with a 200 ms lock timeout, must get a lock message from
// Write while Read still works.
TEST_F(StoreTest, WriterWaitsForALockThenGivesUpClearly) {
  Make(TwoNics());
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    Model::Store holder(path_);
    holder.BeginUnit(true); // Holds the write lock.
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    holder.EndUnit(false);
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // The lock timeout is set on Store as a whole, not on one connection, so it is put back to the
  // session default afterwards for later tests.
  Model::Store::SetLockTimeout(200);
  {
    Model::Store store(path_);
    try {
      store.Write([&] { Model::PutSetting(store, "x", "1"); });
      ADD_FAILURE() << "wrote through a held lock";
    } catch (const HostCtlException& e) {
      EXPECT_EQ(std::string(e.what()),
                "The host state at " + path_ + " is locked by another process; try again");
    }
    // Reads go on while the other process holds the write lock.
    EXPECT_FALSE(store.Read([&] { return Model::GetSetting(store, "x").has_value(); }));
  }
  Model::Store::SetLockTimeout(HostCtl::Session::kDefaultLockTimeoutMs);
  (void)!::write(release[1], &c, 1);
  // The child is released and reaped before the fixture deletes the directory it still has open.
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// The session's host is opened once per process; a timeout set afterwards
// (a command host that reads its options late) must reach it too.
TEST_F(StoreTest, ALockTimeoutSetWhileTheHostIsOpenApplies) {
  Make(TwoNics());
  Model::Store::SetPath(path_);
  Model::Store& host = Model::Store::Host();
  int ready[2], release[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(release), 0);
  pid_t pid = ::fork();
  if (pid == 0) {
    Model::Store holder(path_);
    holder.BeginUnit(true);
    char c = 1;
    (void)!::write(ready[1], &c, 1);
    (void)!::read(release[0], &c, 1);
    holder.EndUnit(false);
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  // The host was opened before this timeout was set; the write must give up within the short
  // timeout rather than the default.
  Model::Store::SetLockTimeout(100);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_THROW(host.Write([&] { Model::PutSetting(host, "x", "1"); }), HostCtlException);
  const auto waited = std::chrono::steady_clock::now() - start;
  Model::Store::SetLockTimeout(HostCtl::Session::kDefaultLockTimeoutMs);
  (void)!::write(release[1], &c, 1);
  ::waitpid(pid, nullptr, 0);
  // Closed here, before the elapsed time is checked, so a failed expectation still leaves no
  // shared host open.
  Model::Store::CloseHost();
  // The default is ten seconds; the 100 ms asked for, with room for a busy machine.
  EXPECT_LT(waited, std::chrono::seconds(5));
}

TEST_F(StoreTest, FullDiskChangesNothing) {
  auto store = Make(TwoNics());
  // Caps the file at its present size, as a full disk would.
  store->Exec("PRAGMA max_page_count = 1");
  try {
    // 2000 settings of 200 bytes each, about 400,000 bytes, cannot fit under the cap, so the
    // single Write must fail as a full disk.
    store->Write([&] {
      for (int i = 0; i < 2000; ++i)
        Model::PutSetting(*store, "key" + std::to_string(i), std::string(200, 'x'));
    });
    ADD_FAILURE() << "the store grew past its cap";
  } catch (const HostCtlException& e) {
    EXPECT_EQ(std::string(e.what()),
              "The host state at " + path_ + " cannot be changed: the disk is full");
  }
  // The whole Write was rolled back, so even key0, put before the cap was reached, is absent.
  EXPECT_FALSE(store->Read([&] { return Model::GetSetting(*store, "key0").has_value(); }));
}

} // namespace

namespace {

/// The journal mode and synchronous level of the connection, read inside the
/// transaction that is about to commit.
std::pair<std::string, int64_t> Durability(Model::Store& store) {
  Model::Statement mode = store.Prepare("PRAGMA journal_mode");
  mode.Step();
  Model::Statement sync = store.Prepare("PRAGMA synchronous");
  sync.Step();
  return {mode.Text(0), sync.Int(0)};
}

// Each way a store can be opened for writing must report journal mode delete and synchronous level
// 2, SQLite's FULL.
TEST_F(StoreTest, EveryWritePathCommitsToTheFileWithFullSync) {
  // A rollback journal: a committed change is in the database file itself.
  const std::pair<std::string, int64_t> durable{"delete", 2};
  // A new store, and the import that fills it.
  auto created = Model::Store::Create(path_);
  EXPECT_EQ(created->Write([&] { return Durability(*created); }), durable) << "Create";
  Model::ImportHost(*created, TwoNics());
  created.reset();
  // An existing store opened by path (ostrahost, the tests).
  {
    Model::Store opened(path_);
    EXPECT_EQ(opened.Write([&] { return Durability(opened); }), durable) << "opened by path";
  }
  // The process's host store, one command at a time and as a batch.
  Model::Store::SetPath(path_);
  Model::Store& host = Model::Store::Host();
  // BeginCommand and EndCommand frame one command on the host; BeginBatch and EndBatch frame a
  // batch; both commit here.
  HostCtl::Session::BeginCommand(true);
  EXPECT_EQ(host.Write([&] { return Durability(host); }), durable) << "command";
  HostCtl::Session::EndCommand(true);
  HostCtl::Session::BeginBatch();
  EXPECT_EQ(host.Write([&] { return Durability(host); }), durable) << "batch";
  HostCtl::Session::EndBatch(true);
  Model::Store::CloseHost();
  // The default host, created from the demo profile on first use.
  Model::Store::SetPath(dir_ + "/state/ostracli/host.db", /*createDemo=*/true);
  Model::Store& fresh = Model::Store::Host();
  EXPECT_EQ(fresh.Write([&] { return Durability(fresh); }), durable) << "default host";
  Model::Store::CloseHost();
}

} // namespace

namespace {

// Runs a query on the store and collects the first column of every row as text; an empty vector
// means no rows.
std::vector<std::string> Column(Model::Store& store, const char* sql) {
  std::vector<std::string> values;
  Model::Statement rows = store.Prepare(sql);
  while (rows.Step())
    values.push_back(rows.Text(0));
  return values;
}

// A host written by the first release (layout 1: a write-ahead log, resolver
// tables that SQLite 3.40's integrity check misreads) is brought up to date
// when it is first opened, and stays the same host.
TEST_F(StoreTest, UpgradesAFileOfTheLayoutBefore) {
  // HOSTCTL_FIXTURES is a string literal joined to the file name at compile time; the fixture file
  // is copied over path_ before the first open.
  std::system(("cp " HOSTCTL_FIXTURES "/layout1.db " + path_).c_str());
  {
    Model::Store old(path_);
    // Opening the old file upgrades it in place: user_version becomes the current layout, the
    // journal mode becomes delete, and the integrity and foreign key checks come back clean.
    EXPECT_EQ(Column(old, "PRAGMA user_version"),
              std::vector<std::string>{std::to_string(Model::kLayoutVersion)});
    EXPECT_EQ(Column(old, "PRAGMA journal_mode"), std::vector<std::string>{"delete"});
    EXPECT_EQ(Column(old, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
    EXPECT_TRUE(Column(old, "PRAGMA foreign_key_check").empty());
    // The same host as a demo host made now, resolver order included.
    auto fresh = Model::Store::Create(dir_ + "/fresh.db");
    Model::ImportHost(*fresh, Model::Profile("demo"));
    // The demo of that release let vmnic0 use a load-balancer setting it did
    // not list as supported; today's demo lists it. Stored files are not
    // checked again, so the old file keeps its list.
    auto now = Model::ExportHost(*fresh);
    auto& supported = now["nics"][0]["netqueue"]["supportedSettings"];
    // Removes every MacLearnLB entry; erase returns the following iterator, so the loop steps
    // forward only when nothing was removed.
    for (auto it = supported.begin(); it != supported.end();)
      it = *it == "MacLearnLB" ? supported.erase(it) : it + 1;
    EXPECT_EQ(Model::ExportHost(old), now);
  }
  // A second open finds nothing left to do.
  Model::Store again(path_);
  // Opening the upgraded file again must leave it intact.
  EXPECT_EQ(Column(again, "PRAGMA integrity_check"), std::vector<std::string>{"ok"});
}

} // namespace
