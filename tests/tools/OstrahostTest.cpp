//===- OstrahostTest.cpp - ostrahost's command line, files and snapshots ---===//
//
// ostrahost reads its options once for every command and then refuses the
// ones the command does not take; sizes, counts and times have their own
// readers. Its files are written aside and renamed into place (capture's
// -o), imports are read up to a limit from files, pipes and devices, and
// snapshots live beside the host under names that cannot escape their
// directory.
//
//===----------------------------------------------------------------------===//
#include "CommandLine.h"
#include "Files.h"
#include "Snapshot.h"

#include "HostCtl/Lib.h"
#include "model/CoreModel.h"
#include "model/HostDescription.h"
#include "model/Store.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using OstraHost::Options;
using Words = std::vector<std::string>;

/// The refusal of \p args (the command word first), or "".
std::string Refusal(const Words& args, Options& options) {
  // ParseOptions runs first, and OptionsMisfit checks the parsed options against the command word
  // only when every word was accepted. So a missing or bad value is reported before any rule about
  // which command takes which option. args must hold the command word, because at(0) throws
  // std::out_of_range on an empty vector.
  if (std::string problem = OstraHost::ParseOptions(args, options); !problem.empty())
    return problem;
  return OstraHost::OptionsMisfit(args.at(0), options);
}

// This overload parses into a fresh Options for the cases that only look at the message.
std::string Refusal(const Words& args) {
  Options options;
  return Refusal(args, options);
}

TEST(OstrahostCommandLineTest, SizesTakeAnOptionalBinarySuffix) {
  // The text may have twelve characters at most: "999999999999" (twelve digits) is read and
  // "9999999999999" (thirteen) is refused. "8589934591G" is (2^33 - 1) × 2^30 = 2^63 - 2^30, just
  // under int64_t's maximum.
  const std::vector<std::pair<std::string, int64_t>> cases = {
      {"0", 0},
      {"1", 1},
      {"1024", 1024},
      {"1K", 1024},
      {"1k", 1024},
      {"3M", 3 << 20},
      {"2G", int64_t{2} << 30},
      {"99999999999K", int64_t{99999999999} << 10},
      {"999999999999", 999999999999},
      {"8589934591G", int64_t{8589934591} << 30}, // The largest that fits 64 bits.
      {"", -1},
      {"K", -1},
      {"-1", -1},
      {"1m", -1}, // Only the kilobyte's letter is taken in either case.
      {"1g", -1},
      {"1T", -1},
      {"1KB", -1},
      {"1.5M", -1},
      {" 1", -1},
      {"1 ", -1},
      {"9999999999999", -1}, // More than twelve characters.
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(OstraHost::ParseSize(text), value) << text;
}

// The first case is one past the largest accepted: 8589934592 is 2^33, and 2^33 G is 2^63, one
// more than int64_t can hold. The later cases go further past that limit.
TEST(OstrahostCommandLineTest, SizesThatDoNotFitSixtyFourBitsAreRefused) {
  // Shifted into 64 bits they would wrap: 2^34 G is 2^64, a limit of 0.
  for (const char* text : {"8589934592G", "17179869184G", "99999999999G", "9999999999G"})
    EXPECT_EQ(OstraHost::ParseSize(text), -1) << text;
}

TEST(OstrahostCommandLineTest, CountsAreNineDigitsAtMost) {
  // Leading zeros count toward the nine digits: "000000012" has nine digits and reads as 12, while
  // "1000000000" has ten and is refused.
  const std::vector<std::pair<std::string, int64_t>> good = {
      {"0", 0}, {"7", 7}, {"000000012", 12}, {"999999999", 999999999}};
  for (const auto& [text, value] : good) {
    // The output starts at -5 so each case shows whether ParseCount wrote to it.
    int64_t read = -5;
    EXPECT_TRUE(OstraHost::ParseCount(text, read)) << text;
    EXPECT_EQ(read, value) << text;
  }
  for (const char* text : {"", "1000000000", "-1", "+1", "1K", "1e3", " 1", "0x1"}) {
    int64_t read = -5;
    EXPECT_FALSE(OstraHost::ParseCount(text, read)) << text;
    EXPECT_EQ(read, -5) << text; // Left as it was.
  }
}

TEST(OstrahostCommandLineTest, SinceTakesADateOrAUtcTimeOfDay) {
  // SinceTime returns the time in a fixed form or "" on refusal. It drops one trailing Z,
  // upper-cases a lower-case t, and keeps seconds and fractions as given. Seconds need two digits
  // and a fraction exactly three, so ".250" is kept and ".25" is refused.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"2026-01-31", "2026-01-31"},
      {"2026-01-31Z", "2026-01-31"},
      {"2026-01-31T12:00", "2026-01-31T12:00"},
      {"2026-01-31t12:00z", "2026-01-31T12:00"},
      {"2026-01-31T12:00:05", "2026-01-31T12:00:05"},
      {"2026-01-31T12:00:05.250Z", "2026-01-31T12:00:05.250"},
      {"", ""},
      {"Z", ""},
      {"2026-1-31", ""},
      {"2026/01/31", ""},
      {"2026-01-31 12:00", ""}, // A blank is not the date's end.
      {"2026-01-31T12", ""},
      {"2026-01-31T12:00:5", ""},
      {"2026-01-31T12:00:05.25", ""},
      {"2026-01-31T12:00:05,250", ""},
      {"2026-01-31T12:00:05.250+01", ""},
      {"2026-01-31ZZ", ""},
      {"abcd-ef-gh", ""},
  };
  for (const auto& [text, time] : cases)
    EXPECT_EQ(OstraHost::SinceTime(text), time) << text;
}

TEST(OstrahostCommandLineTest, OptionsAreReadOnceForEveryCommand) {
  Options options;
  // Every size option of generate is read in the same pass as the positional file name, whatever
  // order the words come in.
  ASSERT_EQ(Refusal({"generate", "big.db", "--routes", "5", "--vms", "0", "--ports-per-vm", "64",
                     "--portgroups", "7", "--neighbours", "8", "--hosts-entries", "9"},
                    options),
            "");
  // positional holds the words that are neither options nor their values. Any size option sets
  // sized.
  EXPECT_EQ(options.positional, Words{"big.db"});
  EXPECT_TRUE(options.sized);
  EXPECT_EQ(options.sizes.routes, 5);
  EXPECT_EQ(options.sizes.vms, 0);
  EXPECT_EQ(options.sizes.portsPerVm, 64);
  EXPECT_EQ(options.sizes.portgroups, 7);
  EXPECT_EQ(options.sizes.neighbours, 8);
  EXPECT_EQ(options.sizes.hostsEntries, 9);

  Options import;
  // "-" is taken as a positional word even though it begins with a dash. "2M" reads as 2 << 20 =
  // 2097152 bytes, and giving --max-size sets limited.
  ASSERT_EQ(Refusal({"import", "-", "--host", "h.db", "--max-size", "2M"}, import), "");
  EXPECT_EQ(import.positional, Words{"-"}); // "-" is standard input, not an option.
  EXPECT_EQ(import.host, "h.db");
  EXPECT_EQ(import.maxImport, 2 << 20);
  EXPECT_TRUE(import.limited);

  Options init;
  ASSERT_EQ(Refusal({"init", "a.db", "--profile", "minimal"}, init), "");
  EXPECT_EQ(init.profile, "minimal");
  EXPECT_TRUE(init.profiled);
  // Without --profile, profile keeps "demo", profiled stays false and the import limit stays at
  // kDefaultMaxImport. A caller can therefore tell a chosen profile from the default one.
  Options plain;
  ASSERT_EQ(Refusal({"init", "a.db"}, plain), "");
  EXPECT_EQ(plain.profile, "demo");
  EXPECT_FALSE(plain.profiled);
  EXPECT_EQ(plain.maxImport, OstraHost::kDefaultMaxImport);

  Options capture;
  // capture takes a host with a "netns:" prefix as an ordinary --host value, and --output as the
  // long spelling of -o.
  ASSERT_EQ(Refusal({"capture", "--host", "netns:lab", "--output", "out.json"}, capture), "");
  EXPECT_EQ(capture.output, "out.json");
  Options log;
  // --formatter json sets both json and formatted, and --since sets sinceGiven along with the
  // normalised time.
  ASSERT_EQ(Refusal({"log", "--since", "2026-01-31T12:00", "--formatter", "json"}, log), "");
  EXPECT_TRUE(log.json && log.formatted && log.sinceGiven);
  EXPECT_EQ(log.since, "2026-01-31T12:00");
  Options keep;
  // A keep count of 0 is accepted: the count reader's range starts at zero.
  ASSERT_EQ(Refusal({"log", "--keep", "0"}, keep), "");
  EXPECT_EQ(keep.keep, 0);
  Options text;
  // --formatter text marks the output as formatted but not as JSON.
  ASSERT_EQ(Refusal({"diff", "a", "b", "--formatter", "text"}, text), "");
  EXPECT_FALSE(text.json);
  EXPECT_TRUE(text.formatted);
}

TEST(OstrahostCommandLineTest, RefusalsNameTheOptionAndItsValue) {
  // These messages carry no "Error:" prefix. Each one names the option and quotes the refused
  // value. "--host=h.db" is named whole as unknown: this reader does not split a word at "=". The
  // misfit rules also refuse pairs of options that do not go together, such as --profile with
  // --from, and --keep with --since or --formatter.
  const std::vector<std::pair<Words, std::string>> cases = {
      {{"generate", "p", "--routes"}, "option --routes requires a value"},
      {{"import", "f", "--host"}, "option --host requires a value"},
      {{"capture", "-o"}, "option -o requires a value"},
      {{"log", "--keep"}, "option --keep requires a value"},
      {{"generate", "p", "--vms", "-1"}, "option --vms takes a count, not \"-1\""},
      {{"generate", "p", "--routes", "1000000000"},
       "option --routes takes a count, not \"1000000000\""},
      {{"import", "f", "--max-size", "1T"},
       "option --max-size takes a size in bytes with an optional K, M or G, not \"1T\""},
      {{"diff", "a", "b", "--formatter", "xml"},
       "option --formatter takes json or text, not \"xml\""},
      {{"log", "--since", "yesterday"},
       "option --since takes a UTC time such as 2026-01-31 or 2026-01-31T12:00:00, not "
       "\"yesterday\""},
      {{"log", "--keep", "all"}, "option --keep takes a count, not \"all\""},
      {{"export", "--colour"}, "unknown option --colour"},
      {{"export", "-x"}, "unknown option -x"},
      {{"export", "--host=h.db"}, "unknown option --host=h.db"},
      // The options each command takes, and those that go together.
      {{"init", "a.db", "--routes", "5"}, "only generate takes sizes"},
      {{"import", "f", "--from", "x.json"}, "only init takes --from"},
      {{"init", "a.db", "--from", "x.json", "--profile", "demo"},
       "init takes --profile or --from, not both"},
      {{"export", "-o", "out.json"}, "only capture takes -o"},
      {{"export", "--max-size", "1K"}, "only import and diff take --max-size"},
      {{"export", "--formatter", "json"}, "only diff and log take --formatter"},
      {{"diff", "a", "b", "--since", "2026-01-31"}, "only log takes --since and --keep"},
      {{"export", "--keep", "5"}, "only log takes --since and --keep"},
      {{"log", "--keep", "5", "--since", "2026-01-31"},
       "log --keep sets how many entries the log keeps and lists none"},
      {{"log", "--keep", "5", "--formatter", "text"},
       "log --keep sets how many entries the log keeps and lists none"},
  };
  for (const auto& [args, refusal] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // Each case goes through both the parse and the misfit check, so the message comes from
    // whichever of the two refuses first.
    EXPECT_EQ(Refusal(args), refusal);
  }
  // What each command takes is taken.
  for (const Words& args : std::vector<Words>{{"diff", "a", "b", "--max-size", "1K"},
                                              {"import", "f", "--max-size", "0"},
                                              {"init", "a.db", "--from", "x.json"},
                                              {"snapshot", "save", "n", "--host", "h.db"}}) {
    SCOPED_TRACE(::testing::PrintToString(args));
    // These checks keep the misfit rules from refusing more than they should, including --max-size
    // 0 for import.
    EXPECT_EQ(Refusal(args), "");
  }
}

/// A scratch directory, removed with its files at the end of the test.
class ScratchDir : public ::testing::Test {
protected:
  void SetUp() override {
    // The directory name holds the process id so that test processes running at the same time do
    // not share it. remove_all clears anything a run with the same id left behind.
    dir_ = fs::temp_directory_path() / ("ostrahost-test-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Path gives the full path of a file inside the scratch directory.
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Read returns the file's whole content in binary mode, or "" if it cannot be opened.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  /// The names of the scratch directory's entries below \p sub.
  std::vector<std::string> Entries(const std::string& sub = "") const {
    std::vector<std::string> names;
    // directory_iterator returns entries in no fixed order, so the names are sorted to make
    // comparisons stable.
    for (const auto& entry : fs::directory_iterator(dir_ / sub))
      names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  fs::path dir_;
};

using OstrahostFilesTest = ScratchDir;

TEST_F(OstrahostFilesTest, WrittenFilesAppearWholeAndPrivate) {
  const std::string path = Path("capture.json");
  // WriteFileWhole returns "" on success and a "cannot write" message otherwise.
  EXPECT_EQ(OstraHost::WriteFileWhole(path, "{\"nics\": []}\n"), "");
  EXPECT_EQ(Read(path), "{\"nics\": []}\n");
  // The description may hold keys: no one else may read it.
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Only the permission bits are compared. The owner may read and write the file, and no one else
  // may do either.
  EXPECT_EQ(st.st_mode & 0777, 0600U);
  // A second write replaces the file and leaves nothing beside it.
  EXPECT_EQ(OstraHost::WriteFileWhole(path, ""), "");
  EXPECT_EQ(Read(path), "");
  // Only the target is left, so the file written aside was renamed into place and nothing was left
  // over.
  EXPECT_EQ(Entries(), Words{"capture.json"});
}

TEST_F(OstrahostFilesTest, AFileThatCannotBeWrittenLeavesNothingBehind) {
  const std::string missingDir = Path("no/such/dir/out.json");
  // The message ends in the system's text for the error, here a missing directory on the path.
  EXPECT_EQ(OstraHost::WriteFileWhole(missingDir, "x"),
            "cannot write " + missingDir + ": No such file or directory");
  // A directory in the way: the text is written aside, and the rename fails.
  fs::create_directory(Path("taken"));
  EXPECT_EQ(OstraHost::WriteFileWhole(Path("taken"), "x"),
            "cannot write " + Path("taken") + ": Is a directory");
  // After the failed rename, the file written aside is gone and the directory in the way is still
  // empty.
  EXPECT_EQ(Entries(), Words{"taken"});
  EXPECT_TRUE(fs::is_empty(Path("taken")));
}

TEST_F(OstrahostFilesTest, ImportsAreReadUpToTheirLimit) {
  const std::string file = Path("host.json");
  // The file holds exactly 1000 bytes, so a limit of 1000 is met exactly and a limit of 999 is one
  // byte short.
  std::ofstream(file) << std::string(1000, ' ');
  std::FILE* in = nullptr;
  EXPECT_EQ(OstraHost::OpenLimited(file, 1000, in), "");
  ASSERT_NE(in, nullptr);
  // On success the caller owns the FILE handle and must close it.
  std::fclose(in);
  in = nullptr;
  EXPECT_EQ(OstraHost::OpenLimited(file, 999, in),
            file + " holds more than the import limit of 999 bytes (raise it with --max-size)");
  // On refusal the handle is left null, so nothing needs closing.
  EXPECT_EQ(in, nullptr);
  EXPECT_EQ(OstraHost::OpenLimited(Path("missing.json"), 1000, in),
            "cannot read " + Path("missing.json") + ": No such file or directory");
  // A device is copied, up to the limit: an endless one is refused there.
  EXPECT_EQ(OstraHost::OpenLimited("/dev/zero", 100000, in),
            "/dev/zero holds more than the import limit of 100000 bytes (raise it with "
            "--max-size)");
  EXPECT_EQ(in, nullptr);
  // A device with nothing in it passes even a limit of 0, and the handle it gives is at end of
  // file at once.
  ASSERT_EQ(OstraHost::OpenLimited("/dev/null", 0, in), "");
  ASSERT_NE(in, nullptr);
  EXPECT_EQ(std::fgetc(in), EOF);
  std::fclose(in);
}

class SnapshotTest : public ScratchDir {
protected:
  void SetUp() override {
    // Each snapshot test gets a host database that exists, created and given an empty host
    // description, before any snapshot call is made.
    ScratchDir::SetUp();
    host_ = Path("host.db");
    auto store = Model::Store::Create(host_);
    Model::ImportHost(*store, nlohmann::ordered_json::object());
  }

  void Put(const std::string& key) const {
    // Put writes the setting key = "1" in a write transaction on its own Store. Has reads in a
    // read transaction whether the key is set. The tests use these two to tell which state a
    // restore brought back.
    Model::Store store(host_);
    store.Write([&] { Model::PutSetting(store, key, "1"); });
  }
  bool Has(const std::string& key) const {
    Model::Store store(host_);
    return store.Read([&] { return Model::GetSetting(store, key).has_value(); });
  }

  /// The message of what \p action throws, or "".
  template <typename Action> static std::string Refusal(Action action) {
    try {
      action();
    } catch (const HostCtl::Lib::HostCtlException& e) {
      // Only HostCtlException is caught. Any other exception passes out of Refusal and fails the
      // test.
      return e.what();
    }
    // An action that throws nothing yields "".
    return "";
  }

  std::string host_;
};

TEST(SnapshotNameTest, NamesStayInTheirDirectory) {
  // Length is counted in bytes: 64 bytes pass, 65 are refused, and bytes above 0x7f are allowed.
  // Only a leading '.' is refused, so "a..b" and "x.db" pass. "../escape" is refused for its
  // leading dot before its '/' is looked at. DEL (0x7f) counts as a control character.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"before-upgrade", ""},
      {"a", ""},
      {std::string(64, 'n'), ""},
      {"caf\xc3\xa9 2026", ""},
      {"x.db", ""},
      {"a..b", ""},
      {"", "a snapshot name must not be empty"},
      {std::string(65, 'n'), "a snapshot name has at most 64 bytes, not 65"},
      {".", "the snapshot name \".\" must not start with '.'"},
      {"..", "the snapshot name \"..\" must not start with '.'"},
      {".hidden", "the snapshot name \".hidden\" must not start with '.'"},
      {"../escape", "the snapshot name \"../escape\" must not start with '.'"},
      {"a/b", "the snapshot name \"a/b\" must not hold '/'"},
      {"/abs", "the snapshot name \"/abs\" must not hold '/'"},
      {"tab\there", "a snapshot name must not hold control characters"},
      {"new\nline", "a snapshot name must not hold control characters"},
      {"del\x7f", "a snapshot name must not hold control characters"},
  };
  for (const auto& [name, problem] : cases)
    EXPECT_EQ(OstraHost::SnapshotNameProblem(name), problem) << name;
}

TEST_F(SnapshotTest, SaveRestoreListDelete) {
  // Snapshots live in a directory named after the host path with ".snapshots" appended.
  EXPECT_EQ(OstraHost::SnapshotDirectory(host_), host_ + ".snapshots");
  // A host that has never been snapshotted lists no snapshots rather than failing.
  EXPECT_EQ(OstraHost::ListSnapshots(host_), Words{});
  Put("before");
  OstraHost::SaveSnapshot(host_, "one");
  Put("after");
  OstraHost::SaveSnapshot(host_, "two");
  EXPECT_EQ(OstraHost::ListSnapshots(host_), (Words{"one", "two"}));
  // A snapshot is as private as its host.
  struct stat st {};
  ASSERT_EQ(::stat((host_ + ".snapshots/one.db").c_str(), &st), 0);
  // Only the group and other bits are checked: they must all be clear.
  EXPECT_EQ(st.st_mode & 0077, 0U);

  // Restoring "one" brings back the host's state as it was at that save, so the setting written
  // after it is gone.
  OstraHost::RestoreSnapshot(host_, "one");
  EXPECT_TRUE(Has("before"));
  EXPECT_FALSE(Has("after"));
  OstraHost::RestoreSnapshot(host_, "two");
  EXPECT_TRUE(Has("after"));
  // Nothing of the work is left beside the snapshots.
  EXPECT_EQ(Entries("host.db.snapshots"), (Words{"one.db", "two.db"}));

  // After a delete, only the other snapshot is listed.
  OstraHost::DeleteSnapshot(host_, "one");
  EXPECT_EQ(OstraHost::ListSnapshots(host_), Words{"two"});
}

TEST_F(SnapshotTest, RefusalsLeaveTheHostAndItsSnapshotsAsTheyWere) {
  OstraHost::SaveSnapshot(host_, "kept");
  // A save under a name that is taken is refused rather than overwriting the old snapshot.
  EXPECT_EQ(Refusal([&] { OstraHost::SaveSnapshot(host_, "kept"); }),
            "a snapshot named \"kept\" exists already; delete it first");
  EXPECT_EQ(Refusal([&] { OstraHost::RestoreSnapshot(host_, "gone"); }),
            "there is no snapshot \"gone\" of the host " + host_);
  EXPECT_EQ(Refusal([&] { OstraHost::DeleteSnapshot(host_, "gone"); }),
            "there is no snapshot \"gone\" of the host " + host_);
  // Save, restore and delete each check the name first, and throw exactly the text
  // SnapshotNameProblem gives for it.
  for (const std::string& bad : {std::string("../host"), std::string("a/b"), std::string()}) {
    const std::string problem = OstraHost::SnapshotNameProblem(bad);
    EXPECT_EQ(Refusal([&] { OstraHost::SaveSnapshot(host_, bad); }), problem);
    EXPECT_EQ(Refusal([&] { OstraHost::RestoreSnapshot(host_, bad); }), problem);
    EXPECT_EQ(Refusal([&] { OstraHost::DeleteSnapshot(host_, bad); }), problem);
  }
  const std::string missing = Path("missing.db");
  const std::string noHost = "There is no host state at " + missing +
                             " (create one with \"ostrahost init " + missing + "\")";
  // Both the save and the list refuse a host path with no database behind it.
  EXPECT_EQ(Refusal([&] { OstraHost::SaveSnapshot(missing, "x"); }), noHost);
  EXPECT_EQ(Refusal([&] { OstraHost::ListSnapshots(missing); }), noHost);
  // The refused save did not create a snapshot directory for the missing host.
  EXPECT_FALSE(fs::exists(missing + ".snapshots"));
  // None of the refusals above changed the one snapshot that was saved.
  EXPECT_EQ(OstraHost::ListSnapshots(host_), Words{"kept"});

  // A damaged snapshot is refused before the host is touched.
  Put("current");
  // broken.db has a snapshot's file name but content that is not a database.
  std::ofstream(host_ + ".snapshots/broken.db") << "not a database at all, not even close\n";
  // Only the start of the message is fixed. The text after the prefix holds the cause, which the
  // test does not compare.
  EXPECT_NE(Refusal([&] {
              OstraHost::RestoreSnapshot(host_, "broken");
            }).rfind("the snapshot \"broken\" cannot be restored: ", 0),
            std::string::npos);
  // The host still holds the setting written just before the failed restore, so the snapshot was
  // checked before the host was touched.
  EXPECT_TRUE(Has("current"));
}

TEST_F(SnapshotTest, ListingSkipsWhatNoSnapshotCanBeAndSavesClearLeftovers) {
  OstraHost::SaveSnapshot(host_, "real");
  const std::string dir = host_ + ".snapshots/";
  // Files that saves and restores of processes that are gone left, and
  // files that name no snapshot.
  const std::string deadSave = ".save.999999999.db";
  // These files name no snapshot: leftover save and restore work files, a file without ".db",
  // ".db" with an empty name, a name with a control character, and a name starting with a dot.
  for (const std::string& name :
       {deadSave, std::string(".restore.999999998.db"), std::string("notes.txt"),
        std::string(".db"), std::string("ctl\x01.db"), std::string(".hidden.db")})
    std::ofstream(dir + name) << "x";
  // The listing shows only the file whose name passes the snapshot name rules, even though more
  // files end in ".db".
  EXPECT_EQ(OstraHost::ListSnapshots(host_), Words{"real"});
  // A save clears the leftover work files it finds in the directory.
  OstraHost::SaveSnapshot(host_, "second");
  EXPECT_EQ(OstraHost::ListSnapshots(host_), (Words{"real", "second"}));
  const Words left = Entries("host.db.snapshots");
  EXPECT_EQ(std::count(left.begin(), left.end(), deadSave), 0);
  EXPECT_EQ(std::count(left.begin(), left.end(), ".restore.999999998.db"), 0);
  // notes.txt is not a save or restore work file, so it stays where it is.
  EXPECT_EQ(std::count(left.begin(), left.end(), "notes.txt"), 1);
}

} // namespace
