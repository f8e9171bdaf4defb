//===- CompleteTest.cpp - Shell completion from the tree and the host -----===//
//
// Complete offers the candidates for the last of the words typed: global
// options and their values, the names of namespaces and commands, a
// command's options not given yet, the values of enumerations and booleans,
// and, through LiveNames, the names of the host's objects on the host the
// words name. The host for the live names is the every-kind fixture, whose
// names are listed here as the file holds them.
//
//===----------------------------------------------------------------------===//
#include "../support/Fixtures.h"
#include "Globals.h"
#include "Host.h"
#include "LiveNames.h"

#include "../support/ScratchHost.h"
#include "Fabrik/AutoCli.h"
#include "Fabrik/Format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Fabrik;
using Words = std::vector<std::string>;

/// A command with one parameter of every kind completion treats apart.
class NicGet : public AutoCli::Command {
protected:
  std::shared_ptr<CallSpec::InputSpec> GetInputSpecInternal() override {
    auto spec = CallSpec::InputSpec::New();
    auto add = [&](const char* name, const char* shortName, CallSpec::ParameterType type) {
      auto parameter = CallSpec::ParameterSpec::New(name, type);
      parameter->SetShortName(shortName);
      spec->AddParameter(parameter);
      return parameter;
    };
    add("nic-name", "n", CallSpec::String);
    add("enabled", "e", CallSpec::Boolean);
    auto duplex = CallSpec::ParameterConstraint::New(CallSpec::StringEnum);
    duplex->AddStringEnum("full");
    duplex->AddStringEnum("half");
    add("duplex", "d", CallSpec::String)->SetConstraint(duplex);
    auto speed = CallSpec::ParameterConstraint::New(CallSpec::IntEnum);
    speed->AddIntEnum(100);
    speed->AddIntEnum(1000);
    add("speed", "s", CallSpec::Integer)->SetConstraint(speed);
    auto mtu = CallSpec::ParameterConstraint::New(CallSpec::IntRange);
    mtu->SetIntRange(68, 9000);
    add("mtu", "m", CallSpec::Integer)->SetConstraint(mtu);
    add("auto", "a", CallSpec::Flag);
    add("vmnic", "v", CallSpec::StringList);
    return spec;
  }
  std::shared_ptr<CallSpec::OutputSpec> GetOutputSpecInternal() override {
    auto spec = CallSpec::OutputSpec::New();
    spec->SetRootObject(MetaObj::MetaBool::New());
    return spec;
  }
  void ExecuteInternal(const std::shared_ptr<CallSpec::Input>&,
                       const std::shared_ptr<CallSpec::Output>&) override {}
};

/// A command without parameters.
class Plain : public NicGet {
protected:
  std::shared_ptr<CallSpec::InputSpec> GetInputSpecInternal() override {
    return CallSpec::InputSpec::New();
  }
};

class CompleteTest : public ::testing::Test {
protected:
  CompleteTest() {
    auto nic = AutoCli::Namespace::New();
    nic->RegisterNamespaceNode(std::make_shared<NicGet>(), "get");
    nic->RegisterNamespaceNode(std::make_shared<Plain>(), "list");
    auto net = AutoCli::Namespace::New();
    net->RegisterNamespaceNode(nic, "nic");
    net->RegisterNamespaceNode(std::make_shared<Plain>(), "numbers");
    auto root = AutoCli::Namespace::New();
    root->RegisterNamespaceNode(net, "net");
    tree_ = std::make_unique<Ostra::CommandTree>(root);
  }

  std::string Complete(const Words& words) { return Ostra::Complete(*tree_, words); }

  std::unique_ptr<Ostra::CommandTree> tree_;
};

const std::string kGetOptions =
    "--nic-name\n--enabled\n--duplex\n--speed\n--mtu\n--auto\n--vmnic\n";

TEST_F(CompleteTest, PathsAndGlobalOptions) {
  std::string formatters;
  for (const std::string& name : Format::FormatterNames())
    formatters += name + "\n";
  std::string globals;
  for (const Ostra::GlobalOption& option : Ostra::GlobalOptionTable())
    globals += std::string(option.name) + "\n";
  const std::vector<std::pair<Words, std::string>> cases = {
      {{}, "net\n"},
      {{""}, "net\n"},
      {{"n"}, "net\n"},
      {{"x"}, ""},
      {{"-"}, globals},
      {{"--form"}, "--formatter\n--format-param\n"},
      {{"--formatter", ""}, formatters},
      {{"--formatter", "js"}, "json\n"},
      // Another option's value has no candidates of its own.
      {{"--host", ""}, ""},
      {{"--format-param", "fie"}, ""},
      // Options with their value, in either form, are passed over.
      {{"--formatter", "json", "--host=h.db", "-q", "n"}, "net\n"},
      {{"--formatter=json", "net", ""}, "nic\nnumbers\n"},
      {{"net", "n"}, "nic\nnumbers\n"},
      {{"net", "nu"}, "numbers\n"},
      // Below the root a dash offers help, not the global options.
      {{"net", "-"}, "--help\n"},
      {{"net", "bogus", ""}, ""},
      {{"net", "nic", "get", "extra", "more", "x"}, ""},
      {{"net", "nic", ""}, "get\nlist\n"},
  };
  for (const auto& [words, candidates] : cases) {
    SCOPED_TRACE(::testing::PrintToString(words));
    EXPECT_EQ(Complete(words), candidates);
  }
}

TEST_F(CompleteTest, CommandOptionsAndTheirValues) {
  const Words get = {"net", "nic", "get"};
  auto with = [&](const Words& more) {
    Words words = get;
    words.insert(words.end(), more.begin(), more.end());
    return words;
  };
  const std::vector<std::pair<Words, std::string>> cases = {
      {with({""}), kGetOptions + "--help\n"},
      {with({"--"}), kGetOptions + "--help\n"},
      {with({"--d"}), "--duplex\n"},
      {with({"--duplex", ""}), "full\nhalf\n"},
      {with({"-d", "h"}), "half\n"},
      {with({"--speed", ""}), "100\n1000\n"},
      {with({"--enabled", ""}), "true\nfalse\n"},
      {with({"-e", "f"}), "false\n"},
      // A range has no values to offer.
      {with({"--mtu", ""}), ""},
      // Options given are not offered again, but for a list's.
      {with({"--duplex", "full", ""}),
       "--nic-name\n--enabled\n--speed\n--mtu\n--auto\n--vmnic\n--help\n"},
      {with({"--duplex=full", "-s", "100", "-v", "a", "--"}),
       "--nic-name\n--enabled\n--mtu\n--auto\n--vmnic\n--help\n"},
      // A flag takes no value: the word after it is an option again.
      {with({"--auto", "--"}),
       "--nic-name\n--enabled\n--duplex\n--speed\n--mtu\n--vmnic\n--help\n"},
      {with({"--auto", "--a"}), ""},
      // Unknown words are passed over.
      {with({"--bogus", "--vm"}), "--vmnic\n"},
      {{"net", "numbers", ""}, "--help\n"},
  };
  for (const auto& [words, candidates] : cases) {
    SCOPED_TRACE(::testing::PrintToString(words));
    EXPECT_EQ(Complete(words), candidates);
  }
}

TEST_F(CompleteTest, ObjectNamesComeFromTheHostTheWordsName) {
  TestSupport::ScratchHost host("complete-test", TestSupport::EveryKindText());
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("complete-test-" + std::to_string(::getpid()) + ".db"))
                               .string();
  const std::string nics = "vmnic0\nvmnic1\nvmnic2\nvmnic3\nvmnic4\nvmnic5\n";
  EXPECT_EQ(Complete({"--host", path, "net", "nic", "get", "-n", ""}), nics);
  EXPECT_EQ(Complete({"--host=" + path, "net", "nic", "get", "--nic-name", "vmnic1"}), "vmnic1\n");
  EXPECT_EQ(Complete({"--host", path, "net", "nic", "get", "-v", "a", "--vmnic", "vmnic"}), nics);
  // A host state that does not exist offers nothing, and is not created.
  const std::string missing = path + ".missing";
  EXPECT_EQ(Complete({"--host", missing, "net", "nic", "get", "-n", ""}), "");
  EXPECT_FALSE(std::filesystem::exists(missing));
  // A directory is no host state.
  EXPECT_EQ(Complete({"--host", "/tmp", "net", "nic", "get", "-n", ""}), "");
}

TEST_F(CompleteTest, LiveNamesOfEveryKind) {
  TestSupport::ScratchHost host("live-names-test", TestSupport::EveryKindText());
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("live-names-test-" + std::to_string(::getpid()) + ".db"))
                               .string();
  const Words nics = {"vmnic0", "vmnic1", "vmnic2", "vmnic3", "vmnic4", "vmnic5"};
  // tvk10 is a system interface.
  const Words interfaces = {"tvk0", "tvk1", "tvk2", "tvk3", "tvk250"};
  auto sorted = [](Words names) {
    std::sort(names.begin(), names.end());
    return names;
  };
  for (const char* parameter :
       {"vmnic", "nic-name", "trunk", "branch", "uplink-name", "active-uplinks", "standby-uplinks"})
    EXPECT_EQ(Ostra::LiveNames(parameter, path), nics) << parameter;
  // System switches and port groups are not the user's to name.
  EXPECT_EQ(sorted(Ostra::LiveNames("vswitch-name", path)), (Words{"coreSwitch", "storageSwitch"}));
  EXPECT_EQ(sorted(Ostra::LiveNames("portgroup-name", path)),
            (Words{"Host Management", "Migration", "Storage A", "Storage B", "VM Traffic"}));
  for (const char* parameter : {"dvs", "dvs-name", "krx", "krx-name"}) {
    Words names = Ostra::LiveNames(parameter, path);
    SCOPED_TRACE(parameter);
    EXPECT_NE(std::find(names.begin(), names.end(), "dvs-west"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "coreSwitch"), names.end());
    EXPECT_EQ(std::find(names.begin(), names.end(), "fabric-overlay"), names.end());
  }
  Words any = Ostra::LiveNames("switch", path);
  for (const char* name : {"coreSwitch", "storageSwitch", "dvs-west", "fabric-overlay"})
    EXPECT_NE(std::find(any.begin(), any.end(), name), any.end()) << name;
  EXPECT_EQ(Ostra::LiveNames("interface-name", path), interfaces);
  EXPECT_EQ(sorted(Ostra::LiveNames("netstack", path)),
            (Words{"AmbrelProvisioning", "defaultTcpipStack", "driftway"}));
  EXPECT_EQ(sorted(Ostra::LiveNames("ruleset-id", path)),
            (Words{"consoleWeb", "heartbeatRelay", "lockedDown", "logForwarder", "migrationLink",
                   "nameLookup", "shellAccess", "timeSync"}));
  // The worlds that own ports, once each, in order; a VM without ports is
  // no datapath world.
  EXPECT_EQ(Ostra::LiveNames("world-id", path), (Words{"2100401", "2100502", "2147483647"}));
  // Parameters that name nothing of the host, and names close to those that do.
  for (const char* parameter : {"mtu", "vmnics", "Vmnic", "", "netstack-name"})
    EXPECT_EQ(Ostra::LiveNames(parameter, path), Words{}) << parameter;
}

TEST_F(CompleteTest, AHostThatCannotBeReadOffersNothing) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("not-a-host-" + std::to_string(::getpid())))
          .string();
  std::ofstream(path) << "not a database\n";
  EXPECT_EQ(Ostra::LiveNames("nic-name", path), Words{});
  std::filesystem::remove(path);
}

} // namespace
