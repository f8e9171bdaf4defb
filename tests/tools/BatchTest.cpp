//===- BatchRunTest.cpp - Many command lines in one run -----------------------===//
//
// RunBatch reads a file of command lines and runs them on one host in one
// transaction, a savepoint per line. These tests run batches of small
// commands (one records a setting of the host, one records it and then
// fails) and read the host, standard output and standard error afterwards:
// comments and blank lines, quoting, over-long lines and NUL bytes, the
// FILE:LINE in front of every message, --keep-going, --atomic, --dry-run and
// the summary.
//
//===----------------------------------------------------------------------===//
#include "Host.h"

#include "../support/ScratchHost.h"
#include "Fabrik/AutoCli.h"
#include "HostCtl/Session.h"
#include "model/CoreModel.h"
#include "model/Store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Fabrik;
namespace fs = std::filesystem;

/// Records setting --key of the host; then, for \p fails, reports the
/// messages of --why (one per line of it) without a result.
class Record : public AutoCli::Command {
public:
  explicit Record(bool fails) : fails_(fails) {}

protected:
  std::shared_ptr<CallSpec::InputSpec> GetInputSpecInternal() override {
    auto spec = CallSpec::InputSpec::New();
    auto key = CallSpec::ParameterSpec::New("key", CallSpec::String);
    key->SetShortName("k");
    key->SetRequired(true);
    spec->AddParameter(key);
    spec->AddParameter(CallSpec::ParameterSpec::New("why", CallSpec::String));
    return spec;
  }
  std::shared_ptr<CallSpec::OutputSpec> GetOutputSpecInternal() override {
    auto spec = CallSpec::OutputSpec::New();
    spec->SetRootObject(MetaObj::MetaBool::New());
    return spec;
  }
  void ExecuteInternal(const std::shared_ptr<CallSpec::Input>& input,
                       const std::shared_ptr<CallSpec::Output>& output) override {
    Model::Store& store = Model::Store::Host();
    const std::string key = input->GetParameter("key");
    store.Write([&] { Model::PutSetting(store, key, "1"); });
    if (!fails_) {
      output->SetRootObject(MetaObj::MetaBool::New(true));
      return;
    }
    std::string why = input->HasParameter("why") ? input->GetParameter("why") : "refused";
    for (std::size_t at = 0; at <= why.size();) {
      std::size_t end = std::min(why.find('|', at), why.size());
      output->AddErrorMessage(why.substr(at, end - at));
      at = end + 1;
    }
  }

private:
  bool fails_; ///< Fails after recording.
};

/// What a batch printed and returned.
struct Ran {
  int status;
  std::string out;
  std::string err;
};

std::string ReadAll(std::FILE* file) {
  std::rewind(file);
  std::string text;
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    text.append(buffer, got);
  return text;
}

class BatchRunTest : public ::testing::Test {
protected:
  BatchRunTest() {
    auto root = AutoCli::Namespace::New();
    root->RegisterNamespaceNode(std::make_shared<Record>(false), "ok");
    root->RegisterNamespaceNode(std::make_shared<Record>(true), "fail");
    tree_ = std::make_unique<Ostra::CommandTree>(root);
    file_ = (fs::temp_directory_path() / ("batch-test-" + std::to_string(::getpid()) + ".txt"))
                .string();
  }
  ~BatchRunTest() override {
    // A dry run stays on for the process, as the command host has one run.
    try {
      HostCtl::Session::SetDryRun(false);
    } catch (...) {
    }
    fs::remove(file_);
  }

  /// Writes \p text as the batch file.
  void Write(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }

  /// Runs the batch file, its standard output and error caught.
  Ran Run(bool keepGoing = false, bool atomic = false,
          const std::vector<std::string>& defaults = {}, bool dryRun = false,
          const std::string& file = "") {
    std::fflush(stdout);
    std::fflush(stderr);
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int savedOut = ::dup(1), savedErr = ::dup(2);
    ::dup2(::fileno(out), 1);
    ::dup2(::fileno(err), 2);
    Ran ran{};
    ran.status =
        Ostra::RunBatch(*tree_, file.empty() ? file_ : file, defaults, keepGoing, atomic, dryRun);
    std::fflush(stdout);
    std::fflush(stderr);
    ::dup2(savedOut, 1);
    ::dup2(savedErr, 2);
    ::close(savedOut);
    ::close(savedErr);
    ran.out = ReadAll(out);
    ran.err = ReadAll(err);
    std::fclose(out);
    std::fclose(err);
    return ran;
  }

  /// The settings among \p keys that the host holds.
  static std::vector<std::string> Held(const std::vector<std::string>& keys) {
    Model::Store& store = Model::Store::Host();
    std::vector<std::string> held;
    store.Read([&] {
      for (const std::string& key : keys)
        if (Model::GetSetting(store, key))
          held.push_back(key);
    });
    return held;
  }

  /// "ostracli: FILE:N: " for line \p n.
  std::string At(int n) const { return "ostracli: " + file_ + ":" + std::to_string(n) + ": "; }
  /// The summary line's start, "ostracli: FILE: ".
  std::string Summary() const { return "ostracli: " + file_ + ": "; }

  TestSupport::ScratchHost host_{"batch-test", "{}"};
  std::unique_ptr<Ostra::CommandTree> tree_;
  std::string file_;
};

using Keys = std::vector<std::string>;

const char* const kMixed = "# set up\n"
                           "\n"
                           "ok --key a\n"
                           "   # an indented comment\n"
                           "\t\n"
                           "fail --key b\n"
                           "ok --key c\n";

TEST_F(BatchRunTest, StopsAtTheFirstFailedLineAndKeepsTheLinesBefore) {
  Write(kMixed);
  Ran ran = Run();
  EXPECT_EQ(ran.status, Ostra::ExitCommandError);
  EXPECT_EQ(ran.out, "true\n");
  EXPECT_EQ(ran.err,
            At(6) + "refused\n" + Summary() + "1 line applied, 1 failed; stopped at line 6\n");
  // The failed line is undone whole; the line after it never ran.
  EXPECT_EQ(Held({"a", "b", "c"}), Keys{"a"});
}

TEST_F(BatchRunTest, KeepGoingRunsEveryLine) {
  Write(kMixed);
  Ran ran = Run(true);
  EXPECT_EQ(ran.status, Ostra::ExitCommandError);
  EXPECT_EQ(ran.out, "true\ntrue\n");
  EXPECT_EQ(ran.err, At(6) + "refused\n" + Summary() + "2 lines applied, 1 failed\n");
  EXPECT_EQ(Held({"a", "b", "c"}), (Keys{"a", "c"}));
}

TEST_F(BatchRunTest, AtomicKeepsNothingOfABatchWithAFailedLine) {
  Write(kMixed);
  Ran ran = Run(true, true);
  EXPECT_EQ(ran.status, Ostra::ExitCommandError);
  EXPECT_EQ(ran.err, At(6) + "refused\n" + Summary() +
                         "2 lines applied, 1 failed; no change of the batch was kept\n");
  EXPECT_EQ(Held({"a", "b", "c"}), Keys{});

  // A batch of lines that all succeed is kept, and says nothing.
  Write("ok --key d\nok --key e\n");
  ran = Run(false, true);
  EXPECT_EQ(ran.status, Ostra::ExitOk);
  EXPECT_EQ(ran.out, "true\ntrue\n");
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(Held({"d", "e"}), (Keys{"d", "e"}));
}

TEST_F(BatchRunTest, ADryRunKeepsNothing) {
  Write("ok --key a\nok --key b\n");
  Ran ran = Run(false, false, {}, true);
  EXPECT_EQ(ran.status, Ostra::ExitOk);
  // A line's boolean result gives way to the report of the whole batch.
  EXPECT_EQ(ran.out.find("true\n"), std::string::npos);
  EXPECT_EQ(Held({"a", "b"}), Keys{});

  Write("ok --key a\nfail --key b\n");
  ran = Run(true, false, {}, true);
  EXPECT_EQ(ran.status, Ostra::ExitCommandError);
  EXPECT_EQ(ran.err, At(2) + "refused\n" + Summary() +
                         "1 line applied, 1 failed; a dry run: nothing was changed\n");
  EXPECT_EQ(Held({"a", "b"}), Keys{});
}

TEST_F(BatchRunTest, EveryMessageLineNamesItsBatchLine) {
  Write("fail --key a --why 'first|second'\n");
  Ran ran = Run();
  EXPECT_EQ(ran.err, At(1) + "first\n" + At(1) + "second\n" + Summary() +
                         "0 lines applied, 1 failed; stopped at line 1\n");
}

TEST_F(BatchRunTest, LinesAreSplitAsAShellSplitsThem) {
  struct Case {
    std::string line;
    std::string key; ///< The setting the line makes, or "" for a refused line.
    std::string err; ///< The line's message after "ostracli: FILE:1: ".
  };
  const std::vector<Case> cases = {
      {"ok --key 'two words'", "two words", ""},
      {"ok --key \"say \\\"hi\\\"\"", "say \"hi\"", ""},
      {"ok --key back\\ slash", "back slash", ""},
      {"ok --key \"a\\nb\"", "a\\nb", ""}, // Only \" \\ \$ \` are escapes in double quotes.
      {"ok --key 'a\\b'", "a\\b", ""},
      {"ok -k=x'y'\"z\"", "",
       "Error: unexpected argument \"-k=xyz\" (options are written --name "
       "VALUE)\n"},
      {"ok --key=x'y'\"z\"", "xyz", ""},
      {"ostracli ok --key prefixed", "prefixed", ""}, // The program's name may lead the line.
      {"ok --key crlf\r", "crlf", ""},
      {"  ok   --key\tspaced  ", "spaced", ""},
      {"ok --key 'open", "", "Error: unterminated quote\n"},
      {"ok --key \"open", "", "Error: unterminated quote\n"},
      {"ok --key \"open\\\"", "", "Error: unterminated quote\n"},
      {std::string("ok --key a\0b", 12), "", "Error: the line holds a NUL byte\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Write(c.line + "\n");
    Ran ran = Run();
    if (c.key.empty()) {
      EXPECT_EQ(ran.status, Ostra::ExitUsage);
      EXPECT_EQ(ran.err,
                At(1) + c.err + Summary() + "0 lines applied, 1 failed; stopped at line 1\n");
      continue;
    }
    EXPECT_EQ(ran.status, Ostra::ExitOk);
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(Held({c.key}), Keys{c.key});
  }
}

TEST_F(BatchRunTest, ABackslashAtTheEndDoesNotContinueTheLine) {
  // Each line is one command: a last backslash escapes nothing and is
  // dropped, and the next line is a command of its own.
  Write("ok --key first\\\nok --key second\n");
  Ran ran = Run();
  EXPECT_EQ(ran.status, Ostra::ExitOk);
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.out, "true\ntrue\n");
  EXPECT_EQ(Held({"first", "first\\", "second"}), (Keys{"first", "second"}));
}

TEST_F(BatchRunTest, LinesLongerThanTheLimitAreRefusedAndReadPast) {
  const std::size_t limit = 64 * 1024;
  // A comment of exactly the limit is a comment; one byte more is a line too
  // long, whatever it holds, and the line after it keeps its number.
  Write("#" + std::string(limit - 1, 'x') + "\n" + "#" + std::string(limit, 'x') + "\n" +
        "ok --key after\n" + "ok --key " + std::string(limit, 'y') + "\n" + "ok --key last");
  Ran ran = Run(true);
  EXPECT_EQ(ran.status, Ostra::ExitUsage);
  const std::string tooLong = "Error: the line is longer than 65536 bytes\n";
  EXPECT_EQ(ran.err, At(2) + tooLong + At(4) + tooLong + Summary() + "2 lines applied, 2 failed\n");
  // The last line counts without its line end.
  EXPECT_EQ(Held({"after", "last"}), (Keys{"after", "last"}));

  // A long last line without a line end is refused as well.
  Write("ok --key first\n" + std::string(limit + 1, ' '));
  ran = Run(true);
  EXPECT_EQ(ran.err, At(2) + tooLong + Summary() + "1 line applied, 1 failed\n");
}

TEST_F(BatchRunTest, TheWorstStatusOfTheLinesIsTheBatchsStatus) {
  Write("fail --key a\nok --bogus\nok --key b\n");
  Ran ran = Run(true);
  EXPECT_EQ(ran.status, Ostra::ExitUsage);
  EXPECT_EQ(ran.err, At(1) + "refused\n" + At(2) + "Error: unknown option --bogus\n" + Summary() +
                         "1 line applied, 2 failed\n");
  EXPECT_EQ(Held({"a", "b"}), Keys{"b"});
}

TEST_F(BatchRunTest, DefaultOptionsGoInFrontOfEveryLine) {
  Write("ok --key a\nok --key b\n");
  Ran ran = Run(false, false, {"--quiet"});
  EXPECT_EQ(ran.status, Ostra::ExitOk);
  EXPECT_EQ(ran.out, "");
  ran = Run(false, false, {"--formatter", "json"});
  EXPECT_EQ(ran.out, "true\ntrue\n");
  // A line's own options come after them: a repeated one is the line's.
  Write("--formatter bogus ok --key c\n");
  ran = Run(false, false, {"--formatter", "json"});
  EXPECT_EQ(ran.status, Ostra::ExitUsage);
  EXPECT_NE(ran.err.find(At(1) + "Error: unknown formatter \"bogus\""), std::string::npos);
}

TEST_F(BatchRunTest, BatchFilesThatCannotBeRead) {
  const std::string missing = file_ + ".missing";
  Ran ran = Run(false, false, {}, false, missing);
  EXPECT_EQ(ran.status, Ostra::ExitUsage);
  EXPECT_EQ(ran.err,
            "Error: cannot read the batch file " + missing + ": No such file or directory\n");
  const std::string dir = file_ + ".d";
  fs::create_directory(dir);
  ran = Run(false, false, {}, false, dir);
  fs::remove(dir);
  EXPECT_EQ(ran.status, Ostra::ExitUsage);
  EXPECT_EQ(ran.err, "Error: the batch file " + dir + " is a directory\n");
  // An empty batch applies nothing and fails nothing.
  Write("");
  ran = Run();
  EXPECT_EQ(ran.status, Ostra::ExitOk);
  EXPECT_EQ(ran.err, "");
  EXPECT_EQ(ran.out, "");
}

} // namespace
