//===- tests/linux/host/ChangeTest.cpp - Plans of the Linux host, on records -===//
//
// The backend's operations on a FakeKernel: which steps a change makes, in
// which order, that a refused value changes nothing, that a failing step
// puts back the ones before it, and that the mapping reads what the kernel
// holds. No root needed: the kernel here is records.
//
//===----------------------------------------------------------------------===//
#include "FakeKernel.h"
#include "Host.h"
#include "Model.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Network/IpConfig.h"
#include "HostCtl/Network/PnicRecords.h"
#include "HostCtl/Network/Switching.h"
#include "HostCtl/Network/TvkNic.h"
#include "TvkCtl/Network/RoutingInfoImpl.h"
#include "backend/Backend.h"

#include <algorithm>
#include <filesystem>
#include <gtest/gtest.h>
#include <sstream>
#include <unistd.h>

namespace {

using namespace HostCtl::Network;
using HostCtl::Lib::HostCtlException;
using LinuxHostTest::FakeKernel;
using Lines = std::vector<std::string>;

/// Everything the fake holds, as sorted lines, to compare before and after.
std::string Snapshot(const FakeKernel& k) {
  // Every record kind goes in, one line each, and the lines are then sorted so that two snapshots
  // compare equal regardless of record order.
  std::ostringstream out;
  for (const auto& l : k.links)
    out << "link " << l.name << " up=" << l.adminUp << " mtu=" << l.mtu << " master=" << l.master
        << "\n";
  for (const auto& a : k.addresses)
    out << "addr " << a.device << " " << a.local.ToString() << "/" << int(a.prefixLength)
        << (a.flags & LinuxNet::AddrSecondary ? " secondary" : "") << "\n";
  for (const auto& r : k.routes)
    out << "route " << LinuxHost::Model::RouteName(LinuxNet::SpecOf(r)) << "\n";
  for (const auto& n : k.neighbours)
    out << "neigh " << n.device << " " << n.address.ToString() << "\n";
  for (const auto& [key, value] : k.sysctls)
    out << key << "=" << value << "\n";
  for (const auto& [path, text] : k.files)
    out << path << ":" << text << "\n";
  // Each record was written as its own line, so splitting on newlines lets records of every kind
  // be sorted together.
  std::vector<std::string> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

class Changes : public ::testing::Test {
protected:
  void SetUp() override {
    // The pid and the test name give each test its own state tree, which TearDown deletes.
    dir_ = std::filesystem::temp_directory_path() /
           ("lhchange" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    auto fake = std::make_unique<FakeKernel>();
    // k_ keeps a raw pointer to the fake before ownership moves into the host; it stays valid as
    // long as ctx_, or whatever ctx_ is moved into, lives.
    k_ = fake.get();
    auto host = std::make_unique<LinuxHost::Netns>(
        LinuxNet::Namespace::Open(""), std::move(fake),
        LinuxHost::StateStore((dir_ / "netns" / std::string(32, 'b') / "1").string(),
                              "netns:unit"));
    ctx_ = std::make_unique<LinuxHost::Context>("netns:unit", "unit", std::move(host));
    k_->AddLink("lo", "").type = 772;
    k_->AddLink("vmnic1");
    k_->AddLink("peer1");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::unique_ptr<TvkNic> Interface(const std::string& name) {
    // A null result is reported here but still returned, so the caller's dereference fails the
    // test.
    auto nic = LinuxHost::MakeKernelNics(*ctx_)->GetTvKernelNicByInterface(name, false, 0);
    EXPECT_TRUE(nic) << name;
    return nic;
  }
  /// ipv4 set -t static, as the plug-in makes the configuration.
  void SetStatic(const std::string& name, const std::string& address, const std::string& mask,
                 const std::string& gateway = "0.0.0.0") {
    auto nic = Interface(name);
    IpConfig config = nic->GetIpConfig();
    config.SetIpv4Address(Ipv4Address(address));
    config.SetIpv4Netmask(Ipv4Address(mask));
    config.SetIpv4Gateway(Ipv4Address(gateway));
    nic->SetIpConfig(config);
  }
  /// Expects \p change to be refused with a message that holds \p words,
  /// having changed nothing.
  template <typename Fn> void ExpectRefused(Fn change, const std::string& words) {
    // Clearing calls lets the caller inspect only the calls the change made, and the snapshot
    // comparison proves the final state equals the starting one.
    const std::string before = Snapshot(*k_);
    k_->calls.clear();
    try {
      change();
      ADD_FAILURE() << "not refused; expected: " << words;
    } catch (const HostCtlException& e) {
      EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
    }
    EXPECT_EQ(Snapshot(*k_), before);
  }
  bool HasRoute(const std::string& name) {
    for (const auto& r : k_->routes)
      if (LinuxHost::Model::RouteName(LinuxNet::SpecOf(r)) == name)
        return true;
    return false;
  }

  std::filesystem::path dir_;
  FakeKernel* k_ = nullptr;
  std::unique_ptr<LinuxHost::Context> ctx_;
};

TEST_F(Changes, ReaddressingKeepsWhatHangsOnTheLinkAndMovesOnlyTheGateway) {
  // Route, neighbour and address are set up so the test can show that only the gateway route
  // moves.
  k_->Address("vmnic1", "10.2.0.2/24");
  k_->Route("default", "10.2.0.1", "vmnic1");
  k_->Route("198.51.100.0/24", "10.2.0.254", "vmnic1");
  k_->Neighbour("vmnic1", "10.2.0.9");
  SetStatic("vmnic1", "10.5.0.2", "255.255.255.0", "10.5.0.1");
  // The new address comes first, so the link never loses its last one.
  EXPECT_EQ(k_->calls, (Lines{"address add 10.5.0.2/24 brd 10.5.0.255 dev vmnic1",
                              "route del default via 10.2.0.1 dev vmnic1",
                              "route add default via 10.5.0.1 dev vmnic1",
                              "address del 10.2.0.2/24 dev vmnic1"}));
  EXPECT_TRUE(HasRoute("198.51.100.0/24 via 10.2.0.254 dev vmnic1"));
  EXPECT_EQ(k_->neighbours.size(), 1u);
  IpConfig config = Interface("vmnic1")->GetIpConfig();
  EXPECT_EQ(config.GetIpv4Address().GetStringAddress(), "10.5.0.2");
  EXPECT_EQ(config.GetIpv4Gateway().GetStringAddress(), "10.5.0.1");

  // On the same subnet with the same gateway: the routes stay untouched, and
  // the new address is promoted rather than taken along.
  k_->calls.clear();
  SetStatic("vmnic1", "10.5.0.50", "255.255.255.0", "10.5.0.1");
  EXPECT_EQ(k_->calls, (Lines{"address add 10.5.0.50/24 brd 10.5.0.255 dev vmnic1",
                              "sysctl net.ipv4.conf.vmnic1.promote_secondaries=1",
                              "address del 10.5.0.2/24 dev vmnic1",
                              "sysctl net.ipv4.conf.vmnic1.promote_secondaries=0"}));
  EXPECT_TRUE(HasRoute("default via 10.5.0.1 dev vmnic1"));
}

TEST_F(Changes, TheAddressSetIsTheInterfacesAndNoOtherAddressIsLost) {
  k_->Address("vmnic1", "10.2.0.2/24");
  k_->Address("vmnic1", "10.2.0.3/24");
  k_->Address("vmnic1", "172.16.2.1/24");
  SetStatic("vmnic1", "10.2.0.50", "255.255.255.0");
  Lines left;
  for (const auto& a : k_->addresses)
    left.push_back(a.local.ToString() + (a.flags & LinuxNet::AddrSecondary ? " secondary" : ""));
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (Lines{"10.2.0.3", "10.2.0.50 secondary", "172.16.2.1"}));
  // The kernel lists another address first now; the interface's address is
  // the one that was set, and it stays so in a new run.
  EXPECT_EQ(Interface("vmnic1")->GetIpConfig().GetIpv4Address().GetStringAddress(), "10.2.0.50");
  EXPECT_NE(LinuxHost::Model::InterfaceIpv4(k_->addresses, k_->IndexOf("vmnic1"), std::nullopt)
                ->local.ToString(),
            "10.2.0.50");
  EXPECT_EQ(Interface("vmnic1")->GetIpConfig().GetIpv4Broadcast().GetStringAddress(), "10.2.0.255");
}

TEST_F(Changes, ANoneConfigurationRemovesEveryIpv4AddressOrNothing) {
  k_->Address("vmnic1", "10.2.0.2/24");
  k_->Address("vmnic1", "172.16.2.1/24");
  k_->Route("default", "10.2.0.1", "vmnic1");
  k_->Route("198.51.100.0/24", "172.16.2.254", "vmnic1");
  k_->Neighbour("vmnic1", "10.2.0.9");
  auto none = [&] {
    auto nic = Interface("vmnic1");
    IpConfig config = nic->GetIpConfig();
    config.SetIpv4UseNone();
    nic->SetIpConfig(config);
  };
  ExpectRefused(none, "198.51.100.0/24 via 172.16.2.254 dev vmnic1 needs an IPv4 address");
  k_->routes.erase(std::find_if(k_->routes.begin(), k_->routes.end(), [](const auto& r) {
    return r.destination.length == 24 && r.gateway.IsSet();
  }));
  none();
  EXPECT_TRUE(LinuxHost::Model::Ipv4Of(k_->addresses, k_->IndexOf("vmnic1")).empty());
  EXPECT_FALSE(HasRoute("default via 10.2.0.1 dev vmnic1"));
  // The kernel dropped the neighbour with the last address; it was put back.
  ASSERT_EQ(k_->neighbours.size(), 1u);
  // The put-back neighbour is the last step, and it is made permanent.
  EXPECT_EQ(k_->calls.back(),
            "neigh replace 10.2.0.9 lladdr 02:00:00:00:00:09 dev vmnic1 nud permanent");
}

TEST_F(Changes, AnInterfacesGatewayIsItsOwnDefaultRouteOnly) {
  k_->AddLink("br0", "bridge");
  k_->Address("br0", "10.1.0.2/24");
  k_->Route("default", "10.1.0.1", "br0");
  k_->Address("vmnic1", "10.2.0.2/24");
  k_->Address("vmnic1", "2001:db8:1::2/64");
  // The address is unchanged, so only the gateway route is added.
  SetStatic("vmnic1", "10.2.0.2", "255.255.255.0", "10.2.0.1");
  // A metric no other default route has: the kernel would refuse a second
  // one of metric 0 (and IPv6 would merge two into one multipath route).
  EXPECT_EQ(k_->calls, Lines{"route add default via 10.2.0.1 dev vmnic1 metric 1"});
  // Setting the address again without a gateway removes vmnic1's default route only, and br0's
  // stays.
  SetStatic("vmnic1", "10.2.0.2", "255.255.255.0");
  EXPECT_TRUE(HasRoute("default via 10.1.0.1 dev br0"));
  EXPECT_FALSE(HasRoute("default via 10.2.0.1 dev vmnic1 metric 1"));

  k_->Route("default", "2001:db8:1::1", "br0", 1024);
  k_->calls.clear();
  auto nic = Interface("vmnic1");
  IpConfig config = nic->GetIpConfig();
  config.SetIpv6Gateway(Ipv6Address("2001:db8:1::fe"));
  nic->SetIpConfig(config);
  EXPECT_EQ(k_->calls, Lines{"-6 route add default via 2001:db8:1::fe dev vmnic1 metric 1025"});
  EXPECT_TRUE(HasRoute("default via 2001:db8:1::1 dev br0 metric 1024"));
}

TEST_F(Changes, AValueThatCannotWorkIsRefusedBeforeAnythingChanges) {
  k_->Address("vmnic1", "10.2.0.2/24");
  k_->Address("vmnic1", "2001:db8:1::2/64");
  k_->Route("default", "10.2.0.1", "vmnic1");
  k_->Route("default", "2001:db8:1::1", "vmnic1", 1024);
  ExpectRefused([&] { SetStatic("vmnic1", "10.2.0.2", "255.255.255.0", "10.9.0.1"); },
                "the gateway 10.9.0.1 is on no subnet of vmnic1 (10.2.0.0/24)");
  ExpectRefused([&] { SetStatic("vmnic1", "10.5.0.2", "255.255.255.0", "10.2.0.1"); },
                "the gateway 10.2.0.1 is on no subnet of vmnic1 (10.5.0.0/24)");
  ExpectRefused(
      [&] {
        auto nic = Interface("vmnic1");
        IpConfig config = nic->GetIpConfig();
        // Router advertisement is turned off here, so the IPv6 gateway is checked against the
        // interface's IPv6 subnets.
        config.SetUseIpv6RouterAdvertised(false);
        config.SetIpv6Gateway(Ipv6Address("2001:db8:ffff::1"));
        nic->SetIpConfig(config);
      },
      "the gateway 2001:db8:ffff::1 is on no subnet of vmnic1");
  ExpectRefused([&] { SetStatic("vmnic1", "224.0.0.5", "255.255.255.0"); },
                "224.0.0.5 cannot be an interface's address");
  ExpectRefused([&] { Interface("vmnic1")->SetMtu(70000); }, "above its greatest, 65535");
  // vmnic1 carries 2001:db8:1::2, so an MTU of 1000 is refused with the reason that it would take
  // IPv6 off the interface.
  ExpectRefused([&] { Interface("vmnic1")->SetMtu(1000); }, "takes IPv6 off the interface");
}

TEST_F(Changes, AStepTheKernelRefusesPutsBackTheStepsBeforeIt) {
  k_->Address("vmnic1", "10.2.0.2/24");
  k_->Route("default", "10.2.0.1", "vmnic1");
  const std::string before = Snapshot(*k_);
  // The fake fails the step whose text starts with this, after the new address is added and the
  // old default route deleted.
  k_->failOn = "route add default via 10.5.0.1";
  try {
    SetStatic("vmnic1", "10.5.0.2", "255.255.255.0", "10.5.0.1");
    ADD_FAILURE() << "the failing step went unnoticed";
  } catch (const HostCtlException& e) {
    // The put-back steps are listed newest first: re-add the old default route, then delete the
    // added address.
    EXPECT_EQ(std::string(e.what()),
              "route add default via 10.5.0.1 dev vmnic1: invalid argument; put back: ip route "
              "add default via 10.2.0.1 dev vmnic1, ip address del 10.5.0.2/24 dev vmnic1");
  }
  EXPECT_EQ(Snapshot(*k_), before);
  // A command whose steps were all undone leaves nothing in the journal.
  EXPECT_EQ(ctx_->journal.Size(), 0u);
}

TEST_F(Changes, AStepThatCannotBePutBackIsNamedAndTheChangeMarkedIncomplete) {
  k_->Address("vmnic1", "10.2.0.2/24");
  k_->Route("default", "10.2.0.1", "vmnic1");
  k_->failOn = "route add default via 10.5.0.1";
  // failAlways makes the address deletion fail during the undo too.
  k_->failAlways = {"address del 10.5.0.2"};
  try {
    SetStatic("vmnic1", "10.5.0.2", "255.255.255.0", "10.5.0.1");
    ADD_FAILURE() << "the failing step went unnoticed";
  } catch (const HostCtlException& e) {
    const std::string message = e.what();
    // Taken back newest first: the route is back, the address could not go.
    EXPECT_NE(message.find("; put back: ip route add default via 10.2.0.1 dev vmnic1; could not "
                           "put back: ip address del 10.5.0.2/24 dev vmnic1: "),
              std::string::npos)
        << message;
    // Detail 1 marks the change as incomplete, while the route undo above still succeeded.
    EXPECT_EQ(e.GetDetail(), 1) << "an incomplete undo was reported as complete";
  }
  EXPECT_EQ(ctx_->journal.Size(), 0u);
}

TEST_F(Changes, ACommandThatFailsLaterIsTakenBackWhole) {
  k_->Address("vmnic1", "10.2.0.2/24");
  k_->Address("vmnic1", "2001:db8:1::2/64");
  k_->Route("default", "10.2.0.1", "vmnic1");
  k_->Route("2001:db8:9::/48", "2001:db8:1::1", "vmnic1", 1024);
  k_->Neighbour("vmnic1", "10.2.0.9");
  const std::string before = Snapshot(*k_);
  // interface set -e false -m 70000: down is made, then the MTU is refused.
  auto nic = Interface("vmnic1");
  // Disabling the link drops its neighbours in the fake, and that step is journaled before the MTU
  // is refused.
  nic->Disable();
  EXPECT_TRUE(k_->neighbours.empty());
  EXPECT_THROW(nic->SetMtu(70000), HostCtlException);
  // ctx_ moves into the backend here; the fake stays alive through it.
  auto backend = LinuxHost::MakeBackend(std::move(ctx_));
  // EndCommand(false) undoes every journaled step of the command, including Disable, so the
  // neighbour and the up state return.
  backend->EndCommand(false);
  EXPECT_EQ(Snapshot(*k_), before);
}

TEST_F(Changes, Ipv6AddressesOfTheKernelGoAndThoseThatExpireAreRefused) {
  k_->Address("vmnic1", "fe80::1/64");
  k_->addresses.back().scope = 253;
  k_->addresses.back().protocol = 3;
  k_->Address("vmnic1", "2001:db8:1::2/64");
  // The global address is made non-permanent with 3000 s valid, which is why its removal is
  // refused with the time left.
  k_->addresses.back().flags &= ~LinuxNet::AddrPermanent;
  k_->addresses.back().validLifetime = 3000;
  auto remove = [&](const char* address) {
    auto nic = Interface("vmnic1");
    IpConfig config = nic->GetIpConfig();
    config.RemoveIpv6Network(Ipv6Network(Ipv6Address(address), 64));
    nic->SetIpConfig(config);
  };
  ExpectRefused([&] { remove("2001:db8:1::2"); }, "has a lifetime (3000 s left)");
  // The link-local address goes with a single deletion.
  remove("fe80::1");
  EXPECT_EQ(k_->calls, Lines{"address del fe80::1/64 dev vmnic1"});
}

TEST_F(Changes, RoutesAreTakenAwayOnlyAsNamed) {
  k_->Address("vmnic1", "10.2.0.2/24");
  k_->Route("default", "10.2.0.1", "vmnic1");
  k_->Route("default", "10.2.0.254", "vmnic1", 100);
  k_->Route("198.51.100.0/24", "10.2.0.1", "vmnic1", 0, 16);
  k_->Route("203.0.113.0/24", "", "", 0, 4, 6);
  auto routing = LinuxHost::MakeRouting(*ctx_, "");
  const Ipv4Network connected(Ipv4Address("10.2.0.0"), Ipv4Address("255.255.255.0"));
  ExpectRefused([&] { routing->RemoveTarvikRoute(connected, Ipv4Address()); },
                "is the kernel's own");
  ExpectRefused(
      [&] {
        routing->RemoveTarvikRoute(
            Ipv4Network(Ipv4Address("203.0.113.0"), Ipv4Address("255.255.255.0")), Ipv4Address());
      },
      "blackhole 203.0.113.0/24 is a blackhole route");
  ExpectRefused(
      [&] {
        routing->AddTarvikRoute(
            Ipv4Network(Ipv4Address("198.51.100.0"), Ipv4Address("255.255.255.0")),
            Ipv4Address("10.2.0.9"));
      },
      "The route 198.51.100.0/24 via 10.2.0.1 dev vmnic1 exists already");
  ExpectRefused(
      [&] {
        routing->AddTarvikRoute(Ipv4Network(Ipv4Address("192.0.2.0"), Ipv4Address("255.255.255.0")),
                                Ipv4Address("10.9.0.1"));
      },
      "The gateway 10.9.0.1 of the route 192.0.2.0/24 is on no subnet");
  // The default route of the higher metric goes alone.
  routing->RemoveTarvikRoute(TvkCtl::Network::RoutingInfoImpl::DEFAULT_IPV4_ROUTE,
                             Ipv4Address("10.2.0.254"));
  EXPECT_EQ(k_->calls, Lines{"route del default via 10.2.0.254 dev vmnic1 metric 100"});
  EXPECT_TRUE(HasRoute("default via 10.2.0.1 dev vmnic1"));
  // Each listed route's source is its own protocol.
  Lines sources;
  for (const auto& route : routing->GetCurrentTarvikRoutes(PortsetGetRegular))
    sources.push_back(route.GetInterfaceName() + ":" +
                      routing->GetDefaultGatewaySource(route.GetNetwork()));
  // The sources are listed in the order of the listed routes, and the blackhole has no interface.
  EXPECT_EQ(sources, (Lines{"vmnic1:connected", "vmnic1:user", "vmnic1:dhcp", ":user"}));
}

TEST_F(Changes, ABridgeIsMadeWholeOrNotAtAll) {
  auto switches = LinuxHost::MakeSwitches(*ctx_);
  NicTeamingPolicy teaming;
  PortSecurityPolicy security;
  ShapingPolicy shaping;
  NicCapabilities capabilities;
  auto add = [&](const std::string& name, uint32_t ports) {
    switches->AddVirtualSwitchWithPolicy(teaming, security, shaping, capabilities, name, ports);
  };
  // The names are, in turn, a 16-character name, a slash, a space, and "..".
  for (const std::string& bad : {std::string("brzzzzzzzzzzzz16"), std::string("br/1"),
                                 std::string("br 1"), std::string("..")})
    ExpectRefused([&] { add(bad, 0); }, "cannot name a Linux bridge");
  ExpectRefused([&] { add("br1", 128); }, "it cannot hold 128");
  // Failing the up step after the bridge is created makes the undo delete the bridge again.
  k_->failOn = "link set br1 up";
  ExpectRefused([&] { add("br1", 0); }, "put back: ip link del br1");
  k_->calls.clear();
  // With 1024 ports the bridge is made with exactly two calls.
  add("br1", 1024);
  EXPECT_EQ(k_->calls, (Lines{"link add br1 type bridge", "link set br1 up"}));
}

TEST_F(Changes, ABridgesMtuChangesOnEveryPortOrOnNone) {
  k_->AddLink("br1", "bridge");
  k_->AddLink("vmnic2");
  LinuxNet::Link& mv = k_->AddLink("mv0", "macvlan");
  // mv0 is a macvlan on vmnic2 (MTU 1500), so 9100 on the bridge is refused for mv0.
  mv.link = k_->IndexOf("vmnic2");
  for (const char* port : {"vmnic1", "mv0"})
    for (auto& link : k_->links)
      if (link.name == port)
        link.master = k_->IndexOf("br1");
  auto bridge = LinuxHost::FindBridge(*ctx_, "br1");
  ExpectRefused([&] { bridge->SetMtu(9100); },
                "mv0: the MTU 9100 is above that of vmnic2 (1500), which mv0 is a macvlan on");
  // A port the checks pass and the kernel still refuses: the ports changed
  // before it are put back.
  for (auto& link : k_->links)
    if (link.name == "mv0")
      link.link = 0;
  k_->failOn = "link set mv0 mtu";
  ExpectRefused([&] { bridge->SetMtu(9000); }, "put back: ip link set vmnic1 mtu 1500");
  k_->calls.clear();
  bridge->SetMtu(9000);
  // Ports are changed before the bridge itself, vmnic1 then mv0, so a refused port leaves the
  // bridge untouched.
  EXPECT_EQ(k_->calls,
            (Lines{"link set vmnic1 mtu 9000", "link set mv0 mtu 9000", "link set br1 mtu 9000"}));
  ExpectRefused([&] { bridge->SetCdpStatus(1); }, "The CDP status (--cdp-status) listen");
}

TEST_F(Changes, UplinksAndRemovalKeepWhatTheUserDidNotName) {
  auto& br0 = k_->AddLink("br0", "bridge");
  // With spanning tree off and vmnic0 already an uplink, a second uplink is refused.
  br0.bridge->stpState = 0;
  k_->AddLink("vmnic0");
  k_->AddLink("vmnic2");
  for (auto& link : k_->links)
    if (link.name == "vmnic0")
      link.master = k_->IndexOf("br0");
  k_->Address("vmnic2", "10.3.0.2/24");
  auto bridge = LinuxHost::FindBridge(*ctx_, "br0");
  ExpectRefused([&] { bridge->AddUplink("vmnic1", false); },
                "has spanning tree off and the uplink vmnic0 already");
  // An uplink candidate that carries addresses is refused and its addresses are named.
  ExpectRefused([&] { bridge->AddUplink("vmnic2", false); },
                "The NIC vmnic2 carries the addresses 10.3.0.2/24");
  k_->Address("br0", "10.1.0.2/24");
  auto switches = LinuxHost::MakeSwitches(*ctx_);
  ExpectRefused([&] { switches->RemoveVirtualSwitch("br0"); },
                "Unable to remove virtual switch br0: it carries the addresses 10.1.0.2/24");
}

TEST_F(Changes, PortGroupsOfBridgesThatAreGoneAreNotShownAndGiveWay) {
  k_->AddLink("br1", "bridge");
  k_->AddLink("br2", "bridge");
  auto bridge = LinuxHost::FindBridge(*ctx_, "br2");
  bridge->AddPortGroup("pgx");
  ASSERT_TRUE(LinuxHost::FindPortGroup(*ctx_, "pgx"));
  // The bridge goes behind ostracli's back (ip link del br2).
  k_->links.erase(std::find_if(k_->links.begin(), k_->links.end(),
                               [](const auto& l) { return l.name == "br2"; }));
  EXPECT_FALSE(LinuxHost::FindPortGroup(*ctx_, "pgx"));
  EXPECT_TRUE(LinuxHost::ListPortGroups(*ctx_, "").empty());
  // The name pgx is free again; the state holds one portgroup record afterwards, so the stale
  // record was replaced.
  LinuxHost::FindBridge(*ctx_, "br1")->AddPortGroup("pgx");
  auto group = LinuxHost::FindPortGroup(*ctx_, "pgx");
  ASSERT_TRUE(group);
  EXPECT_EQ(group->GetVirtualSwitch()->GetName(), "br1");
  EXPECT_EQ(ctx_->host->State().Read("portgroup").size(), 1u);
}

TEST_F(Changes, AVlanIdIsTakenOnlyWhereTheBridgeEnforcesIt) {
  auto& br1 = k_->AddLink("br1", "bridge");
  for (auto& link : k_->links)
    if (link.name == "vmnic1")
      link.master = br1.index;
  const int index = br1.index;
  LinuxHost::FindBridge(*ctx_, "br1")->AddPortGroup("pg");
  auto group = LinuxHost::MakePortGroup(*ctx_, "pg");
  // First the kernel lacks VLAN filtering, then the bridge does not use it; only with both is the
  // VLAN taken.
  ExpectRefused([&] { group->SetVlanId(100); }, "this kernel has no bridge VLAN filtering");
  for (auto& link : k_->links)
    if (link.index == index)
      link.bridge->canFilterVlans = true;
  ExpectRefused([&] { group->SetVlanId(100); }, "br1 does not filter VLANs");
  for (auto& link : k_->links)
    if (link.index == index)
      link.bridge->vlanFiltering = true;
  group->SetVlanId(100);
  group->SetVlanId(200);
  // Moving from 100 to 200 adds the new VLAN on the port and the bridge before deleting the old
  // one.
  EXPECT_EQ(k_->calls,
            (Lines{"bridge vlan add vid 100 dev vmnic1", "bridge vlan add vid 100 dev br1",
                   "bridge vlan add vid 200 dev vmnic1", "bridge vlan add vid 200 dev br1",
                   "bridge vlan del vid 100 dev vmnic1", "bridge vlan del vid 100 dev br1"}));
  EXPECT_EQ(group->GetVlanId(), 200);
}

TEST_F(Changes, ANewMacAddressKeepsTheNeighboursTheKernelFlushesWithIt) {
  k_->Address("vmnic1", "10.2.0.2/24");
  k_->Neighbour("vmnic1", "10.2.0.9");
  k_->Neighbour("peer1", "10.2.0.10");
  auto nic = LinuxHost::MakePnic(*ctx_, "vmnic1");
  auto mac = [](const std::string& text) {
    HostCtl::Network::PnicInfo info;
    info.virtualAddressChanged = true;
    info.virtualAddress = text;
    return info;
  };
  ExpectRefused([&] { nic->SetPnicInfo(mac("02:00:00:00:zz:01")); },
                "vmnic1: '02:00:00:00:zz:01' is not a MAC address");
  for (const char* bad : {"01:00:5e:00:00:01", "00:00:00:00:00:00"})
    ExpectRefused([&] { nic->SetPnicInfo(mac(bad)); },
                  std::string("vmnic1: ") + bad +
                      " cannot be a NIC's MAC address (it is multicast or zero)");
  HostCtl::Network::PnicInfo phy;
  phy.phyAddressChanged = true;
  ExpectRefused([&] { nic->SetPnicInfo(phy); },
                "vmnic1: the kernel sets the PHY address and transceiver of a NIC itself");

  // The kernel refuses the neighbour put back after the new address: the
  // old address comes back, and the neighbour with it.
  const std::string before = Snapshot(*k_);
  // The fake refuses re-adding the neighbour after the MAC change, so the old MAC is restored and
  // then the neighbour is put back.
  k_->failOn = "neigh replace 10.2.0.9";
  try {
    nic->SetPnicInfo(mac("02:00:00:00:aa:01"));
    ADD_FAILURE() << "the failing step went unnoticed";
  } catch (const HostCtlException& e) {
    EXPECT_NE(std::string(e.what()).find("put back: ip link set vmnic1 address "
                                         "02:00:00:00:00:02, then ip neigh replace 10.2.0.9"),
              std::string::npos)
        << e.what();
  }
  EXPECT_EQ(Snapshot(*k_), before);

  k_->calls.clear();
  nic->SetPnicInfo(mac("02:00:00:00:aa:01"));
  // Only vmnic1's neighbour is re-added; peer1's is left alone, so two remain.
  EXPECT_EQ(k_->calls, (Lines{"link set vmnic1 address 02:00:00:00:aa:01",
                              "neigh replace 10.2.0.9 lladdr 02:00:00:00:00:09 dev vmnic1 nud "
                              "permanent"}));
  EXPECT_EQ(k_->neighbours.size(), 2u);
  EXPECT_EQ(nic->GetMacAddress().GetStringAddress(), "02:00:00:00:aa:01");
}

} // namespace
