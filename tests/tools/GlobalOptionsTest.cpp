//===- GlobalOptionsTest.cpp - The options in front of the command words --===//
//
// ParseGlobalOptions reads the options of the whole run from one table. The
// cases below give it every shape a value can come in (after "=", as the
// next word, missing, starting with a dash), the refusals of each option's
// value, and the end of the options at the first command word or after
// --complete; a line of a batch is then refused the options it may not
// carry, through the command host itself.
//
//===----------------------------------------------------------------------===//
#include "Globals.h"
#include "Host.h"

#include "../support/ScratchHost.h"
#include "Fabrik/AutoCli.h"
#include "Fabrik/Format.h"
#include "HostCtl/Session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

using Ostra::GlobalOption;
using Ostra::GlobalOptions;
using Ostra::ParseGlobalOptions;
using Words = std::vector<std::string>;
using Params = std::vector<std::pair<std::string, std::string>>;

/// The parse of \p args: the index of the first command word, the options
/// and the messages.
struct Parsed {
  int first;
  GlobalOptions options;
  std::string err;
};

Parsed Parse(const Words& args) {
  Parsed parsed{0, {}, {}};
  parsed.first = ParseGlobalOptions(args, parsed.options, parsed.err);
  return parsed;
}

TEST(GlobalOptionsTest, ValuesComeAfterAnEqualsSignOrAsTheNextWord) {
  struct Case {
    Words args;
    int first;
    std::string formatter;
    std::string host;
    int lockTimeout;
  };
  const std::vector<Case> cases = {
      {{"network", "nic", "list"}, 0, "", "", -1},
      {{"--formatter", "json", "network"}, 2, "json", "", -1},
      {{"--formatter=json", "network"}, 1, "json", "", -1},
      // Only the first "=" separates: the rest belongs to the value.
      {{"--host=/tmp/a=b.db", "network"}, 1, "", "/tmp/a=b.db", -1},
      // The next word is the value even when it starts with a dash.
      {{"--host", "-weird", "network"}, 2, "", "-weird", -1},
      {{"--lock-timeout", "0", "--host", "h.db"}, 4, "", "h.db", 0},
      {{"--lock-timeout=9999999"}, 1, "", "", 9999999},
      // The words after the first command word are the command's own.
      {{"network", "--formatter", "json"}, 0, "", "", -1},
      // An empty word ends the options as a command word does.
      {{"", "--formatter", "json"}, 0, "", "", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    Parsed parsed = Parse(c.args);
    EXPECT_EQ(parsed.first, c.first);
    EXPECT_EQ(parsed.err, "");
    EXPECT_EQ(parsed.options.formatter, c.formatter);
    EXPECT_EQ(parsed.options.hostPath, c.host);
    EXPECT_EQ(parsed.options.lockTimeoutMs, c.lockTimeout);
  }
}

TEST(GlobalOptionsTest, RefusalsNameTheOptionAndTheValue) {
  const std::string lock =
      "Error: option --lock-timeout takes milliseconds from 0 to 9999999, got ";
  const std::vector<std::pair<Words, std::string>> cases = {
      {{"--colour", "network"},
       "Error: unknown global option --colour (global options come before the command; see "
       "ostracli --help)\n"},
      // The name is cut at "=": the value is not echoed as part of it.
      {{"--colour=red"},
       "Error: unknown global option --colour (global options come before the command; see "
       "ostracli --help)\n"},
      {{"-x"},
       "Error: unknown global option -x (global options come before the command; see "
       "ostracli --help)\n"},
      {{"--formatter"}, "Error: option --formatter requires a value\n"},
      {{"--json", "--formatter"},
       "Error: unknown global option --json (global options come before the command; see "
       "ostracli --help)\n"},
      {{"--quiet", "--batch"}, "Error: option --batch requires a value\n"},
      {{"--host="}, "Error: option --host requires a path\n"},
      {{"--host", ""}, "Error: option --host requires a path\n"},
      {{"--batch="}, "Error: option --batch requires a file (- for standard input)\n"},
      {{"--format-param", "fields"},
       "Error: option --format-param expects KEY=VALUE, got \"fields\"\n"},
      {{"--format-param", "=Name"},
       "Error: option --format-param expects KEY=VALUE, got \"=Name\"\n"},
      {{"--format-param="}, "Error: option --format-param expects KEY=VALUE, got \"\"\n"},
      {{"--lock-timeout", "10000000"}, lock + "\"10000000\"\n"},
      {{"--lock-timeout", "-1"}, lock + "\"-1\"\n"},
      {{"--lock-timeout", "+5"}, lock + "\"+5\"\n"},
      {{"--lock-timeout", "1e3"}, lock + "\"1e3\"\n"},
      {{"--lock-timeout", " 5"}, lock + "\" 5\"\n"},
      {{"--lock-timeout="}, lock + "\"\"\n"},
  };
  for (const auto& [args, message] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Parsed parsed = Parse(args);
    EXPECT_EQ(parsed.first, -1);
    EXPECT_EQ(parsed.err, message);
  }
}

TEST(GlobalOptionsTest, LockTimeoutsAreDecimalMillisecondsOfSevenDigitsAtMost) {
  const std::vector<std::pair<std::string, int>> cases = {
      {"0", 0},          {"00", 0},        {"10000", 10000}, {"9999999", 9999999},
      {"0009999", 9999}, {"10000000", -1}, {"", -1},         {"-0", -1},
      {"5ms", -1},       {"0x10", -1},     {"1.5", -1},      {"99999999999999999999", -1},
  };
  for (const auto& [text, value] : cases)
    EXPECT_EQ(Ostra::ParseLockTimeout(text), value) << text;
}

TEST(GlobalOptionsTest, FlagsTakeNoWordAndIgnoreAnyValueAfterEquals) {
  Parsed parsed = Parse({"-q", "--atomic", "--dry-run=no", "--may-exist", "--if-exists",
                         "--keep-going", "--help", "--version", "network"});
  ASSERT_EQ(parsed.first, 8);
  const GlobalOptions& o = parsed.options;
  EXPECT_TRUE(o.quiet && o.atomic && o.dryRun && o.mayExist && o.ifExists && o.keepGoing &&
              o.help && o.version);
  EXPECT_FALSE(o.complete || o.reference || o.manual);

  // Each flag sets its own member and no other.
  struct Case {
    const char* flag;
    bool GlobalOptions::*member;
  };
  const Case flags[] = {
      {"--atomic", &GlobalOptions::atomic},
      {"--dry-run", &GlobalOptions::dryRun},
      {"--may-exist", &GlobalOptions::mayExist},
      {"--if-exists", &GlobalOptions::ifExists},
      {"--quiet", &GlobalOptions::quiet},
      {"-q", &GlobalOptions::quiet},
      {"--keep-going", &GlobalOptions::keepGoing},
      {"--help", &GlobalOptions::help},
      {"-h", &GlobalOptions::help},
      {"--version", &GlobalOptions::version},
      {"--reference", &GlobalOptions::reference},
  };
  for (const Case& c : flags) {
    SCOPED_TRACE(c.flag);
    Parsed one = Parse({c.flag});
    ASSERT_EQ(one.first, 1);
    int set = 0;
    for (const Case& other : flags)
      set += one.options.*other.member ? 1 : 0;
    EXPECT_TRUE(one.options.*c.member);
    // "-q" and "--quiet" (and "-h" and "--help") are one member counted twice.
    const std::string name = c.flag;
    const bool aliased = name == "--quiet" || name == "-q" || name == "--help" || name == "-h";
    EXPECT_EQ(set, aliased ? 2 : 1);
  }
  // --man is the reference as a manual page: both are set.
  Parsed man = Parse({"--man"});
  EXPECT_TRUE(man.options.reference && man.options.manual);
}

TEST(GlobalOptionsTest, FormatParamsKeepTheirOrderAndSplitAtTheFirstEquals) {
  Parsed parsed = Parse({"--format-param", "fields=Name,MTU", "--format-param=header:Nic=X=Y",
                         "--format-param", "show-header=", "--format-param", "fields=Name"});
  ASSERT_EQ(parsed.first, 7);
  EXPECT_EQ(
      parsed.options.params,
      (Params{
          {"fields", "Name,MTU"}, {"header:Nic", "X=Y"}, {"show-header", ""}, {"fields", "Name"}}));
}

TEST(GlobalOptionsTest, CompleteEndsTheOptionsAndTakesTheRestAsItsWords) {
  const std::vector<std::pair<Words, int>> cases = {
      {{"--complete", "--formatter", "js"}, 1},
      {{"--host", "h.db", "--complete", "network", ""}, 3},
      {{"--complete"}, 1},
      // Its "value" is the words after it, never the text after "=".
      {{"--complete=network", "--bogus"}, 1},
  };
  for (const auto& [args, first] : cases) {
    SCOPED_TRACE(::testing::PrintToString(args));
    Parsed parsed = Parse(args);
    EXPECT_EQ(parsed.first, first);
    EXPECT_EQ(parsed.err, "");
    EXPECT_TRUE(parsed.options.complete);
  }
}

TEST(GlobalOptionsTest, OptionsOfLimitedReachAreRecordedInOrder) {
  Parsed parsed = Parse({"--atomic", "--host", "a.db", "--dry-run", "-q", "--batch", "f",
                         "--lock-timeout", "5", "--keep-going", "--formatter", "json"});
  ASSERT_EQ(parsed.first, 12);
  std::vector<std::string> names;
  for (const GlobalOption* option : parsed.options.limited)
    names.push_back(option->name);
  EXPECT_EQ(names, (Words{"--host", "--dry-run", "--batch", "--lock-timeout", "--keep-going"}));
}

TEST(GlobalOptionsTest, TheTableNamesEveryOptionOnce) {
  std::set<std::string> names;
  for (const GlobalOption& option : Ostra::GlobalOptionTable()) {
    SCOPED_TRACE(option.name);
    EXPECT_EQ(std::string(option.name).rfind("--", 0), 0U);
    EXPECT_TRUE(names.insert(option.name).second);
    if (option.alias) {
      EXPECT_EQ(std::string(option.alias).size(), 2U);
      EXPECT_TRUE(names.insert(option.alias).second);
      EXPECT_EQ(Ostra::FindGlobalOption(option.alias), &option);
    }
    EXPECT_EQ(Ostra::FindGlobalOption(option.name), &option);
    // Help lays the text out in columns: no line of it may be empty or end
    // in a break.
    const std::string text = option.text;
    EXPECT_FALSE(text.empty());
    EXPECT_NE(text.back(), '\n');
    EXPECT_EQ(text.find("\n\n"), std::string::npos);
  }
  EXPECT_EQ(Ostra::FindGlobalOption("--formatter=json"), nullptr);
  EXPECT_EQ(Ostra::FindGlobalOption("formatter"), nullptr);
  EXPECT_EQ(Ostra::FindGlobalOption("-"), nullptr);
}

/// A command that succeeds and answers true.
class Nop : public Fabrik::AutoCli::Command {
protected:
  std::shared_ptr<Fabrik::CallSpec::InputSpec> GetInputSpecInternal() override {
    return Fabrik::CallSpec::InputSpec::New();
  }
  std::shared_ptr<Fabrik::CallSpec::OutputSpec> GetOutputSpecInternal() override {
    auto spec = Fabrik::CallSpec::OutputSpec::New();
    spec->SetRootObject(Fabrik::MetaObj::MetaBool::New());
    return spec;
  }
  void ExecuteInternal(const std::shared_ptr<Fabrik::CallSpec::Input>&,
                       const std::shared_ptr<Fabrik::CallSpec::Output>& output) override {
    output->SetRootObject(Fabrik::MetaObj::MetaBool::New(true));
  }
};

TEST(GlobalOptionsTest, EachReachIsHeldToItsPlace) {
  TestSupport::ScratchHost host("global-reach", "{}");
  auto root = Fabrik::AutoCli::Namespace::New();
  root->RegisterNamespaceNode(std::make_shared<Nop>(), "nop");
  Ostra::CommandTree tree(root);
  const std::string wholeRun =
      "Error: --batch, --keep-going, --lock-timeout, --complete and --reference are options of a "
      "whole ostracli run, not of one command\n";
  const std::string dryRunLine =
      "Error: --dry-run is one of the options of a whole ostracli run, not of one command: give "
      "it in front of --batch to preview the whole batch\n";
  struct Case {
    Words global;
    bool inBatch;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{}, false, 0, ""},
      {{}, true, 0, ""},
      {{"--keep-going"}, false, 2, wholeRun},
      {{"--batch", "f"}, false, 2, wholeRun},
      {{"--reference"}, false, 2, wholeRun},
      // The lock timeout may be given for one command, not for a line.
      {{"--lock-timeout", "5"}, false, 0, ""},
      {{"--lock-timeout", "5"}, true, 2, wholeRun},
      {{"--dry-run"}, true, 2, dryRunLine},
      // A line of a batch works on the batch's host.
      {{"--host", "other.db"}, true, 2, "Error: a line of a batch cannot name another host\n"},
      {{"--atomic", "-q", "--may-exist"}, true, 0, ""},
      {{"--formatter", "yaml"},
       false,
       2,
       "Error: unknown formatter \"yaml\" (one of: " +
           [] {
             std::string names;
             for (const std::string& name : Fabrik::Format::FormatterNames())
               names += (names.empty() ? "" : ", ") + name;
             return names;
           }() +
           ")\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.global) + (c.inBatch ? " in a batch" : ""));
    Words args = c.global;
    args.push_back("nop");
    Ostra::RunMode mode;
    mode.inBatch = c.inBatch;
    std::string out, err;
    if (c.inBatch)
      HostCtl::Session::BeginBatch();
    EXPECT_EQ(Ostra::RunCommandLine(tree, args, out, err, mode), c.status);
    if (c.inBatch)
      HostCtl::Session::EndBatch(false);
    EXPECT_EQ(err, c.err);
    // A boolean success prints "true" unless --quiet drops it.
    const bool quiet = std::find(c.global.begin(), c.global.end(), "-q") != c.global.end();
    EXPECT_EQ(out, c.status == 0 && !quiet ? "true\n" : "");
  }
}

} // namespace
