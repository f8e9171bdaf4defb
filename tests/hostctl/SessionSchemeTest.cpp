//===- SessionSchemeTest.cpp - Which backend serves a --host value ---------===//
//
// The session knows no backend by name: each registers the values it claims.
// These cases pin down which value goes where (an exact scheme, a prefix
// ending in ':', everything else to the simulated host), what a module that
// cannot be loaded answers, and that a choice of host reaches the simulated
// host's factory whole.
//
//===----------------------------------------------------------------------===//
#include "HostCtl/Lib.h"
#include "HostCtl/Session.h"
#include "TvkCtl/Network/DnsConfigImpl.h"
#include "TvkCtl/Network/NetworkInfoImpl.h"
#include "TvkCtl/Network/PnicImpl.h"
#include "TvkCtl/Network/Switching.h"
#include "TvkCtl/Network/TvkNicImpl.h"
#include "backend/Backend.h"
#include "model/HostDescription.h"
#include "model/Store.h"

#include "../support/ScratchHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace Ops = HostCtl::Backend;

/// A backend that says which --host value it was made for.
class NamedHost final : public Ops::Backend {
public:
  explicit NamedHost(std::string spec) : spec_(std::move(spec)) {}
  std::string Describe() const override { return "made for " + spec_; }

private:
  std::string spec_;
};

std::unique_ptr<Ops::Backend> MakeNamedHost(const std::string& spec) {
  return std::make_unique<NamedHost>(spec);
}

std::string NoModulePath() {
  return "/nonexistent/ostra-test-module.so";
}

class SessionSchemeTest : public ::testing::Test {
protected:
  void SetUp() override { ::setenv("OSTRACLI_LINUX_MODULE", "/nonexistent/host-linux.so", 1); }
  void TearDown() override {
    for (const char* scheme : {"exact", "pre:", "gone", "gone:"}) {
      Ops::RegisterFactory(scheme, nullptr);
      Ops::RegisterModule(scheme, {});
    }
    Ops::ResetCurrent();
    ::unsetenv("OSTRACLI_LINUX_MODULE");
  }

  /// The backend's description after choosing \p spec, or the refusal's text.
  static std::string Choose(const std::string& spec) {
    try {
      HostCtl::Session::SetHost(spec);
      return Ops::Current().Describe();
    } catch (const HostCtl::Lib::HostCtlException& e) {
      return std::string("refused: ") + e.what();
    }
  }
};

TEST_F(SessionSchemeTest, ASchemeClaimsItsValueAndAPrefixClaimsWhatStartsWithIt) {
  Ops::RegisterFactory("exact", MakeNamedHost);
  Ops::RegisterFactory("pre:", MakeNamedHost);

  EXPECT_EQ(Choose("exact"), "made for exact");
  EXPECT_EQ(Choose("pre:one"), "made for pre:one");
  EXPECT_EQ(Choose("pre:"), "made for pre:");
  EXPECT_FALSE(HostCtl::Session::IsSimulatedHost("exact"));
  EXPECT_FALSE(HostCtl::Session::IsSimulatedHost("pre:two"));

  // Neither claims more than that: these are the simulated host's paths.
  for (const char* path : {"exact:x", "pre", "exactly", "dir/pre:x", "./exact", ""})
    EXPECT_TRUE(HostCtl::Session::IsSimulatedHost(path)) << path;
}

TEST_F(SessionSchemeTest, TheLinuxHostsValuesAreClaimedBeforeItsModuleIsLoaded) {
  // Claimed by the module's registration alone; the module is not there.
  for (const char* spec : {"linux", "netns:lab"}) {
    EXPECT_FALSE(HostCtl::Session::IsSimulatedHost(spec)) << spec;
    EXPECT_EQ(Choose(spec), std::string("refused: The host ") + spec +
                                " needs the Linux host module (host-linux.so), which this "
                                "ostracli does not have");
  }
  // Only those two forms.
  for (const char* path : {"netns", "linux:x", "linux.db"})
    EXPECT_TRUE(HostCtl::Session::IsSimulatedHost(path)) << path;
}

TEST_F(SessionSchemeTest, AModuleThatCannotBeLoadedRefusesItsHostEveryTime) {
  Ops::RegisterModule("gone:", {&NoModulePath, "the gone module"});
  const std::string refusal =
      "refused: The host gone:a needs the gone module, which this ostracli does not have";
  EXPECT_EQ(Choose("gone:a"), refusal);
  // Refused again, and no other host takes its place.
  EXPECT_EQ(Choose("gone:a"), refusal);
  try {
    Ops::Current();
    ADD_FAILURE() << "a refused host was replaced";
  } catch (const HostCtl::Lib::HostCtlException& e) {
    EXPECT_EQ(std::string("refused: ") + e.what(), refusal);
  }
  // A module removed gives its values back to the simulated host.
  Ops::RegisterModule("gone:", {});
  EXPECT_TRUE(HostCtl::Session::IsSimulatedHost("gone:a"));
}

TEST_F(SessionSchemeTest, AFactoryTakesPrecedenceOverTheModuleOfItsScheme) {
  Ops::RegisterModule("gone", {&NoModulePath, "the gone module"});
  Ops::RegisterFactory("gone", MakeNamedHost);
  EXPECT_EQ(Choose("gone"), "made for gone");
}

TEST_F(SessionSchemeTest, TheSimulatedHostServesPathsAndTheDefaultHostIsMadeFromTheDemo) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("scheme-" + std::to_string(::getpid()) + ".db"))
          .string();
  std::filesystem::remove(path);
  // A path that does not exist is refused when it is first used, unless it
  // is the default host.
  HostCtl::Session::SetHost(path);
  EXPECT_THROW(HostCtl::Session::BeginCommand(false), HostCtl::Lib::HostCtlException);
  EXPECT_FALSE(std::filesystem::exists(path));
  Ops::ResetCurrent();
  Model::Store::CloseHost();
  HostCtl::Session::SetHost(path, true);
  EXPECT_EQ(Ops::Current().Describe(), "the simulated host");
  HostCtl::Session::BeginCommand(false);
  HostCtl::Session::EndCommand(true);
  EXPECT_TRUE(std::filesystem::exists(path));
  Ops::ResetCurrent();
  Model::Store::CloseHost();
  std::filesystem::remove(path);
}

TEST(SimulatedHostStoreTest, AHandleKeepsItsStoreWhenTheSessionDropsItsBackend) {
  TestSupport::ScratchHost host("handle-store",
                                R"json({"netstacks": [{"key": "defaultTcpipStack"}],
               "dns": [{"netstack": "defaultTcpipStack", "servers": ["10.0.0.53"]}]})json");
  TvkCtl::Network::DnsConfigImpl dns("defaultTcpipStack");
  const std::vector<std::string> before = dns.GetNameServers();
  ASSERT_EQ(before.size(), 1u);
  // The backend that made the handle's operations object goes away (another
  // host is chosen, or a test resets the session): the handle still works on
  // the store it was given, and reads what it read before.
  Ops::ResetCurrent();
  EXPECT_EQ(dns.GetNameServers(), before);
  Ops::ResetCurrent();
}

/// A host file made from a description, removed with the object.
class HostFile {
public:
  HostFile(const std::string& tag, const std::string& description)
      : path_((std::filesystem::temp_directory_path() /
               (tag + "-" + std::to_string(::getpid()) + ".db"))
                  .string()) {
    std::filesystem::remove(path_);
    auto store = Model::Store::Create(path_);
    Model::ImportHost(*store, nlohmann::ordered_json::parse(description));
  }
  ~HostFile() {
    for (const char* suffix : {"", "-journal"})
      std::filesystem::remove(path_ + suffix);
  }
  HostFile(const HostFile&) = delete;
  HostFile& operator=(const HostFile&) = delete;
  const std::string& Path() const { return path_; }

private:
  std::string path_; ///< Store file.
};

/// A host whose switch, port group, NIC, interface and name server all
/// carry \p tag or \p number, so that each reads differently on two hosts.
std::string TaggedHost(const std::string& tag, int number) {
  using Json = nlohmann::ordered_json;
  const std::string n = std::to_string(number);
  Json nic = {{"name", "vmnic0"}, {"mac", "00:11:22:33:44:0" + n}, {"mtu", 1000 + number}};
  Json group = {{"name", "pg-" + tag}, {"vlanId", number}};
  Json vswitch = {{"name", "sw-" + tag},
                  {"mtu", 1500 + number},
                  {"uplinks", Json::array({"vmnic0"})},
                  {"portgroups", Json::array({group})}};
  Json tvk = {{"name", "tvk" + n}, {"portgroup", "pg-" + tag}, {"mac", "02:00:00:00:00:0" + n}};
  Json dns = {{"netstack", "defaultTcpipStack"}, {"servers", Json::array({"10.0.0." + n})}};
  Json host = {{"nics", Json::array({nic})},
               {"vswitches", Json::array({vswitch})},
               {"netstacks", Json::array({Json{{"key", "defaultTcpipStack"}}})},
               {"interfaces", Json::array({tvk})},
               {"dns", Json::array({dns})}};
  return host.dump();
}

/// The handles made while one host was the session's.
struct HostHandles {
  HostHandles() : dns("defaultTcpipStack"), nic("vmnic0") {}

  /// What the handles read, each through the objects that the backend or
  /// another object of the same host made: the switches, the first one's
  /// MTU, its port groups (made by the switch) and the first one's VLAN ID,
  /// vmnic0's MTU, the kernel interfaces (made by the network root) and the
  /// name servers.
  std::string Read() {
    std::string text = "switches";
    std::unique_ptr<HostCtl::Network::VirtualSwitch> first;
    for (auto& portset : switches.GetVirtualSwitches(HostCtl::Network::PortsetGetRegular)) {
      text += " " + portset->GetName();
      if (!first)
        first = std::move(portset);
    }
    if (first) {
      text += " mtu " + std::to_string(first->GetMtu()) + " groups";
      for (const auto& group : first->GetPortGroups())
        text += " " + group->GetName() + " vlan " + std::to_string(group->GetVlanId());
    }
    text += " nic " + std::to_string(nic.GetMtu()) + " interfaces";
    for (const auto& tvk : network.GetTvKernelNicInfo()->GetTvKernelNics(0))
      text += " " + tvk->GetInterfaceName();
    text += " servers";
    for (const std::string& server : dns.GetNameServers())
      text += " " + server;
    return text;
  }

  TvkCtl::Network::VirtualSwitchInfoImpl switches; ///< Switch service.
  TvkCtl::Network::NetworkInfoImpl network;        ///< Network root.
  TvkCtl::Network::DnsConfigImpl dns;              ///< DNS of the default netstack.
  TvkCtl::Network::PnicImpl nic;                   ///< vmnic0.
};

class TwoHostsTest : public ::testing::Test {
protected:
  void TearDown() override {
    Ops::ResetCurrent();
    Model::Store::CloseHost();
  }

  HostFile one_{"two-hosts-one", TaggedHost("one", 1)};
  HostFile two_{"two-hosts-two", TaggedHost("two", 2)};
  const std::string viewOne_ =
      "switches sw-one mtu 1501 groups pg-one vlan 1 nic 1001 interfaces tvk1 servers 10.0.0.1";
  const std::string viewTwo_ =
      "switches sw-two mtu 1502 groups pg-two vlan 2 nic 1002 interfaces tvk2 servers 10.0.0.2";
};

TEST_F(TwoHostsTest, HandlesOfEachBackendReadTheirOwnHost) {
  HostCtl::Session::SetHost(one_.Path());
  HostHandles first;
  HostCtl::Session::SetHost(two_.Path());
  HostHandles second;
  // The process's store follows the session's choice; the first backend is
  // gone, and its objects (and theirs) still read the first host.
  EXPECT_EQ(Model::Store::Host().GetPath(), two_.Path());
  EXPECT_EQ(first.Read(), viewOne_);
  EXPECT_EQ(second.Read(), viewTwo_);
  // In either order, and again after the first host is chosen once more.
  EXPECT_EQ(second.Read(), viewTwo_);
  EXPECT_EQ(first.Read(), viewOne_);
  HostCtl::Session::SetHost(one_.Path());
  EXPECT_EQ(first.Read(), viewOne_);
  EXPECT_EQ(second.Read(), viewTwo_);
}

TEST_F(TwoHostsTest, AChangeThroughAnOldHandleLandsInItsHostAlone) {
  HostCtl::Session::SetHost(one_.Path());
  HostHandles first;
  auto sw = first.switches.GetVirtualSwitchByName("sw-one", HostCtl::Network::PortsetGetRegular);
  ASSERT_TRUE(sw);
  auto groups = sw->GetPortGroups();
  ASSERT_EQ(groups.size(), 1u);
  HostCtl::Session::SetHost(two_.Path());
  HostHandles second;

  sw->SetMtu(4000);
  groups[0]->SetVlanId(40);
  first.nic.SetAdminStatus(false);

  // Read back from the files themselves, not through the library.
  auto column = [](const std::string& path, const char* sql) {
    Model::Store store(path);
    return store.Read([&] {
      Model::Statement row = store.Prepare(sql);
      return row.Step() ? row.Int(0) : int64_t{-1};
    });
  };
  EXPECT_EQ(column(one_.Path(), "SELECT mtu FROM portset WHERE name = 'sw-one'"), 4000);
  EXPECT_EQ(column(one_.Path(), "SELECT vlan_id FROM portgroup WHERE name = 'pg-one'"), 40);
  EXPECT_EQ(column(one_.Path(), "SELECT admin_up FROM pnic WHERE name = 'vmnic0'"), 0);
  EXPECT_EQ(column(two_.Path(), "SELECT admin_up FROM pnic WHERE name = 'vmnic0'"), 1);
  EXPECT_EQ(second.Read(), viewTwo_);
  // A handle made anew on the first host sees the change.
  HostCtl::Session::SetHost(one_.Path());
  HostHandles again;
  EXPECT_EQ(again.Read(), "switches sw-one mtu 4000 groups pg-one vlan 40 nic 1001 interfaces "
                          "tvk1 servers 10.0.0.1");
}

} // namespace
