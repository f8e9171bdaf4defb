//===- IpServicesTest.cpp - Routes, DNS, hosts, neighbours, IPsec ---------===//
//
// Host-library tests of the IP services area on a small host made from a host
// description: two netstacks, ordinary and system kernel interfaces with IPv4
// subnets and one IPv6 prefix.
//
//===----------------------------------------------------------------------===//
#include "HostCtl/Lib.h"
#include "TvkCtl/Network/DnsConfigImpl.h"
#include "TvkCtl/Network/HostsFile.h"
#include "TvkCtl/Network/IpSecConfigImpl.h"
#include "TvkCtl/Network/NetworkInfoImpl.h"
#include "TvkCtl/Network/RoutingInfoImpl.h"
#include "TvkCtl/Resource/ResourceInfoImpl.h"
#include "model/CoreModel.h"
#include "model/HostDescription.h"
#include "model/IpServicesModel.h"
#include "model/JsonRead.h"
#include "model/Store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using HostCtl::Lib::HostCtlException;
using HostCtl::Network::IpAddress;
using HostCtl::Network::IpSecSadParam;
using HostCtl::Network::IpSecSpdParam;
using HostCtl::Network::Ipv4Address;
using HostCtl::Network::Ipv4Network;
using HostCtl::Network::Ipv6Address;
using HostCtl::Network::Ipv6Network;
using HostCtl::Network::PortsetGetRegular;
using HostCtl::Network::PortsetGetSystem;
using TvkCtl::Network::DnsConfigImpl;
using TvkCtl::Network::HostsFile;
using TvkCtl::Network::IpSecConfigImpl;
using TvkCtl::Network::RoutingInfoImpl;

/// The host of every test: made from its description, as a host is made by
/// ostrahost, so that it does not depend on how the store lays it out.
const char* const kHost = R"json({
  "netstacks": [{"key": "defaultTcpipStack"}, {"key": "ops"}],
  "interfaces": [
    {"name": "tvk0", "mac": "00:50:56:60:00:01", "ipv4Type": "static", "ipv4Address": "10.0.0.5",
     "ipv4Netmask": "255.255.255.0", "ipv6Addresses": [{"address": "2001:db8:1::5", "prefix": 64}]},
    {"name": "tvk1", "mac": "00:50:56:60:00:02", "ipv4Type": "static", "ipv4Address": "10.0.0.77",
     "ipv4Netmask": "255.255.0.0"},
    {"name": "tvk2", "netstack": "ops", "mac": "00:50:56:60:00:03", "ipv4Type": "static",
     "ipv4Address": "172.16.0.5", "ipv4Netmask": "255.255.255.0"},
    {"name": "tvk9", "system": true, "mac": "00:50:56:60:00:09", "ipv4Type": "static",
     "ipv4Address": "169.254.1.1", "ipv4Netmask": "255.255.0.0"}
  ],
  "hostsEntries": [{"address": "127.0.0.1", "hostname": "localhost", "system": true}],
  "neighbors": [
    {"interface": "tvk1", "address": "10.0.9.9", "mac": "00:50:56:aa:00:02", "expiry": 300, "type": "Dynamic"},
    {"interface": "tvk0", "address": "10.0.0.1", "mac": "00:50:56:aa:00:01", "expiry": 1200, "type": "Dynamic"},
    {"interface": "tvk0", "address": "2001:db8:1::1", "mac": "00:50:56:aa:00:01", "expiry": 30, "type": "Router",
     "state": "Stale"},
    {"interface": "tvk2", "address": "172.16.0.1", "mac": "00:50:56:aa:00:03", "expiry": 20, "type": "Static"},
    {"interface": "tvk9", "address": "169.254.1.2", "mac": "00:50:56:aa:00:09", "expiry": 0, "type": "Local"}
  ],
  "serviceWorlds": [{"id": 2101, "name": "sshd"}],
  "vms": [{"worldId": 3300, "name": "vm-web01"}],
  "connections": [
    {"netstack": "defaultTcpipStack", "protocol": "tcp", "localAddress": "10.0.0.5", "localPort": 22,
     "foreignAddress": "10.0.0.99", "foreignPort": 50122, "worldId": 2101, "state": 4, "ccAlgorithm": "newreno"},
    {"netstack": "defaultTcpipStack", "protocol": "udp", "localAddress": "0.0.0.0", "localPort": 123,
     "foreignAddress": "0.0.0.0", "foreignPort": 0, "worldId": 3300, "state": 0, "ccAlgorithm": ""},
    {"netstack": "ops", "protocol": "tcp", "localAddress": "172.16.0.5", "localPort": 80,
     "foreignAddress": "0.0.0.0", "foreignPort": 0, "worldId": 0, "state": 1, "ccAlgorithm": "cubic"}
  ]
})json";

// Fixture that gives each test its own store file, filled from kHost and made the host store, so
// every test starts from the same interfaces, neighbours and connections. TearDown closes the host
// store and deletes the file, so nothing carries over to the next test.
class IpServicesTest : public ::testing::Test {
protected:
  void SetUp() override {
    // The file name includes the test's name, so no two tests of this fixture use the same store
    // file.
    path_ = ::testing::TempDir() + "ipsvc-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    // Removes any files left from an earlier run before the store is created, including the -wal
    // and -shm companion files.
    RemoveFiles();
    {
      // The unique_ptr ends with the inner scope, so this Store is destroyed before SetPath. The
      // host store that tests reach through Model::Store::Host() is a separate object on the same
      // path_.
      std::unique_ptr<Model::Store> store = Model::Store::Create(path_);
      Model::ImportHost(*store, nlohmann::ordered_json::parse(kHost));
    }
    // From here on, Model::Store::Host() and the Impl classes work on the file just imported.
    Model::Store::SetPath(path_);
  }
  void TearDown() override {
    // Closes the host store before its files are deleted.
    Model::Store::CloseHost();
    RemoveFiles();
  }
  void RemoveFiles() {
    // An empty suffix deletes the store file itself; the other two are its companion files.
    for (const char* suffix : {"", "-wal", "-shm"})
      std::remove((path_ + suffix).c_str());
  }
  // Runs raw SQL in one write on the host store. Tests use it to change rows directly, without
  // going through the Impl classes, and then check what the library does about it.
  static void Exec(const char* sql) {
    Model::Store& store = Model::Store::Host();
    store.Write([&] { store.Exec(sql); });
  }
  /// The routes of a netstack as "network/len via gateway dev interface".
  static std::vector<std::string> Routes4(RoutingInfoImpl& routing,
                                          HostCtl::Network::PortsetGetType selector) {
    std::vector<std::string> out;
    // The fourth word comes from GetDefaultGatewaySource on the route's network, so each line
    // shows whether the route is connected, user-added or configured.
    for (const auto& route : routing.GetCurrentTarvikRoutes(selector))
      out.push_back(route.GetNetwork().GetStringAddress() + " via " +
                    route.GetGateway().GetStringAddress() + " dev " + route.GetInterfaceName() +
                    " " + routing.GetDefaultGatewaySource(route.GetNetwork()));
    return out;
  }
  std::string path_; ///< The store of the test.
};

/// Expects \p fn to throw HostCtlException with exactly \p message.
template <typename Fn> void ExpectRefused(Fn&& fn, const std::string& message) {
  // fn is called once. If it throws anything other than HostCtlException, the exception is not
  // caught here and gtest reports it as a failure of the test.
  try {
    fn();
    // Reached only when fn returned normally, which counts as a failure because a refusal was
    // expected.
    ADD_FAILURE() << "expected the refusal: " << message;
  } catch (const HostCtlException& e) {
    // The text is compared in full, so any change to a library message must be made here too.
    EXPECT_EQ(message, e.what());
  }
}

TEST_F(IpServicesTest, RoutesTakeTheInterfaceOfTheLongestMatchingSubnet) {
  // Only the gateway is passed, so the interface of each user route is chosen by the library from
  // the netstack's connected subnets.
  RoutingInfoImpl routing("defaultTcpipStack");
  routing.AddTarvikRoute(Ipv4Network("192.168.0.0/16"), Ipv4Address("10.0.0.1"));
  routing.AddTarvikRoute(Ipv4Network("172.20.0.0/24"), Ipv4Address("10.0.200.1"));
  routing.AddTarvikRoute(RoutingInfoImpl::DEFAULT_IPV4_ROUTE, Ipv4Address("10.0.0.254"));
  // Connected routes come first, in interface order, then user routes in the order they were
  // added. tvk2 (on ops) and the system interface tvk9 are absent under the regular selector.
  EXPECT_EQ((std::vector<std::string>{
                "10.0.0.0/24 via 0.0.0.0 dev tvk0 connected",
                "10.0.0.0/16 via 0.0.0.0 dev tvk1 connected",
                "192.168.0.0/16 via 10.0.0.1 dev tvk0 user",
                "172.20.0.0/24 via 10.0.200.1 dev tvk1 user",
                "0.0.0.0/0 via 10.0.0.254 dev tvk0 user",
            }),
            Routes4(routing, PortsetGetRegular));
  // The running default gateway is read back from the default route just added.
  EXPECT_EQ("10.0.0.254", routing.GetTvKernelDefaultGateway().GetStringAddress());
  // Adding the default route does not configure it.
  EXPECT_EQ("0.0.0.0", routing.GetTvKernelConfigDefaultGateway().GetStringAddress());
  // The system selector shows the system interfaces' routes only.
  EXPECT_EQ((std::vector<std::string>{"169.254.0.0/16 via 0.0.0.0 dev tvk9 connected"}),
            Routes4(routing, PortsetGetSystem));
  // Routes are per netstack.
  routing.SetNetstackInstanceKey("ops");
  // ops lists only tvk2's connected route. The user routes added above belong to defaultTcpipStack
  // and do not show here.
  EXPECT_EQ((std::vector<std::string>{"172.16.0.0/24 via 0.0.0.0 dev tvk2 connected"}),
            Routes4(routing, PortsetGetRegular));
}

TEST_F(IpServicesTest, RouteChangesThatABadHostWouldNotAcceptAreRefused) {
  RoutingInfoImpl routing("defaultTcpipStack");
  ExpectRefused(
      [&] { routing.AddTarvikRoute(Ipv4Network("192.168.0.0/16"), Ipv4Address("172.16.0.1")); },
      "The gateway 172.16.0.1 is not reachable through any interface of netstack "
      "defaultTcpipStack");
  ExpectRefused(
      [&] { routing.AddTarvikRoute(Ipv4Network("192.168.1.0/16"), Ipv4Address("10.0.0.1")); },
      "Invalid route network 192.168.1.0/16: the address has bits set beyond the "
      "prefix length");
  ExpectRefused(
      [&] { routing.AddTarvikRoute(Ipv4Network("10.0.0.0/24"), Ipv4Address("10.0.0.1")); },
      "A route to 10.0.0.0/24 already exists in netstack defaultTcpipStack");
  routing.AddTarvikRoute(RoutingInfoImpl::DEFAULT_IPV4_ROUTE, Ipv4Address("10.0.0.254"));
  ExpectRefused(
      [&] {
        routing.AddTarvikRoute(RoutingInfoImpl::DEFAULT_IPV4_ROUTE, Ipv4Address("10.0.0.253"));
      },
      "A route to default already exists in netstack defaultTcpipStack");
  // Removal must match both network and gateway; the default route exists, but through 10.0.0.254.
  ExpectRefused(
      [&] {
        routing.RemoveTarvikRoute(RoutingInfoImpl::DEFAULT_IPV4_ROUTE, Ipv4Address("10.0.0.253"));
      },
      "No route to default through 10.0.0.253 in netstack defaultTcpipStack");
  routing.RemoveTarvikRoute(RoutingInfoImpl::DEFAULT_IPV4_ROUTE, Ipv4Address("10.0.0.254"));
  // With the default route gone, the running gateway reads as 0.0.0.0.
  EXPECT_EQ("0.0.0.0", routing.GetTvKernelDefaultGateway().GetStringAddress());
  // SetNetstackInstanceKey does not check the key itself; the unknown netstack is refused only
  // when the next read uses it.
  routing.SetNetstackInstanceKey("nosuch");
  ExpectRefused([&] { routing.GetCurrentTarvikRoutes(PortsetGetRegular); },
                "Netstack instance nosuch does not exist");
}

TEST_F(IpServicesTest, DefaultGatewayKeepsRunningAndConfiguredValues) {
  RoutingInfoImpl routing("defaultTcpipStack");
  // With false, both the running and the configured gateway change, and the default route is then
  // reported as coming from config.
  routing.SetTvKernelDefaultGateway(Ipv4Address("10.0.0.1"), false);
  EXPECT_EQ("10.0.0.1", routing.GetTvKernelDefaultGateway().GetStringAddress());
  EXPECT_EQ("10.0.0.1", routing.GetTvKernelConfigDefaultGateway().GetStringAddress());
  EXPECT_EQ("config", routing.GetDefaultGatewaySource(RoutingInfoImpl::DEFAULT_IPV4_ROUTE));
  // A running-only change leaves the configuration as it was.
  routing.SetTvKernelDefaultGateway(Ipv4Address("10.0.0.2"), true);
  EXPECT_EQ("10.0.0.2", routing.GetTvKernelDefaultGateway().GetStringAddress());
  EXPECT_EQ("10.0.0.1", routing.GetTvKernelConfigDefaultGateway().GetStringAddress());
  routing.SetTvKernelDefaultGateway(Ipv4Address("0.0.0.0"), false);
  EXPECT_EQ("0.0.0.0", routing.GetTvKernelDefaultGateway().GetStringAddress());
  EXPECT_EQ("0.0.0.0", routing.GetTvKernelConfigDefaultGateway().GetStringAddress());
  ExpectRefused([&] { routing.SetTvKernelDefaultGateway(Ipv4Address("8.8.8.8"), false); },
                "The gateway 8.8.8.8 is not reachable through any interface of netstack "
                "defaultTcpipStack");
}

TEST_F(IpServicesTest, RoutesGoAwayWithTheirInterfaceAndNetstack) {
  RoutingInfoImpl routing("defaultTcpipStack");
  routing.AddTarvikRoute(Ipv4Network("192.168.0.0/16"), Ipv4Address("10.0.200.1"));
  routing.SetNetstackInstanceKey("ops");
  // A route to the same network is allowed on another netstack; this one goes through tvk2.
  routing.AddTarvikRoute(Ipv4Network("192.168.0.0/16"), Ipv4Address("172.16.0.1"));
  // Deleting the interface row directly, without the routing classes, must still remove the routes
  // bound to it.
  Exec("DELETE FROM tvknic WHERE name = 'tvk1'");
  // Deletes ops's last interface and then the netstack itself.
  Exec("DELETE FROM tvknic WHERE name = 'tvk2'; DELETE FROM netstack WHERE key = 'ops'");
  Model::Store& store = Model::Store::Host();
  // A count of zero while tvk0 still exists also means that connected routes are not rows of
  // ipsvc_route; only the two user routes were, and both went with their interfaces.
  int64_t left = store.Read([&] {
    Model::Statement count = store.Prepare("SELECT count(*) FROM ipsvc_route");
    count.Step();
    return count.Int(0);
  });
  EXPECT_EQ(0, left);
}

TEST_F(IpServicesTest, Ipv6RoutesFollowTheKernelSwitch) {
  RoutingInfoImpl routing("defaultTcpipStack");
  // 2001:db8:1::1 lies in tvk0's 2001:db8:1::/64, which is why routes[1] is bound to tvk0.
  routing.AddIpv6TarvikRoute(Ipv6Network("2001:db8:99::/48"), Ipv6Address("2001:db8:1::1"));
  routing.SetIpv6TvKernelDefaultGateway(Ipv6Address("2001:db8:1::fe"));
  // Three routes: tvk0's connected prefix, the user route, and the default route created by the
  // gateway set just above, in that order.
  auto routes = routing.GetCurrentIpv6TarvikRoutes(PortsetGetRegular);
  ASSERT_EQ(3u, routes.size());
  EXPECT_EQ("2001:db8:1::/64", routes[0].GetNetwork().GetStringAddress());
  EXPECT_EQ("2001:db8:99::/48", routes[1].GetNetwork().GetStringAddress());
  EXPECT_EQ("tvk0", routes[1].GetInterfaceName());
  EXPECT_TRUE(routes[2].GetNetwork() == RoutingInfoImpl::DEFAULT_IPV6_ROUTE);
  EXPECT_EQ("2001:db8:1::fe", routing.GetIpv6TvKernelConfigDefaultGateway().GetStringAddress());

  Model::Store& store = Model::Store::Host();
  // The setting is written directly in a store write. The IPv6 reads that follow then hide all
  // routes and the running gateway instead of failing.
  store.Write([&] { Model::PutSetting(store, "tvk.ipv6.running", "0"); });
  EXPECT_TRUE(routing.GetCurrentIpv6TarvikRoutes(PortsetGetRegular).empty());
  EXPECT_TRUE(routing.GetIpv6TvKernelDefaultGateway().IsUnspecified());
  ExpectRefused(
      [&] {
        // While IPv6 is off, additions are refused outright, not stored for later.
        routing.AddIpv6TarvikRoute(Ipv6Network("2001:db8:98::/48"), Ipv6Address("2001:db8:1::1"));
      },
      "IPv6 is disabled in the kernel");
}

TEST_F(IpServicesTest, DnsKeepsOrderRefusesDuplicatesAndSavesPerNetstack) {
  {
    DnsConfigImpl dns("defaultTcpipStack");
    // Changes are held by this object until SaveConfig.
    dns.AddUserNameServer(IpAddress::FromString("10.0.0.53"));
    // Given in upper case, the server is read back below as 2001:db8::35, so addresses are stored
    // in their canonical text form.
    dns.AddUserNameServer(IpAddress::FromString("2001:DB8::35"));
    // The duplicate check already covers servers added to this object but not yet saved.
    ExpectRefused([&] { dns.AddUserNameServer(IpAddress::FromString("10.0.0.53")); },
                  "The DNS server 10.0.0.53 is already configured for netstack "
                  "defaultTcpipStack");
    dns.AddUserSearchDomain("lab.example");
    dns.AddUserSearchDomain("example");
    // The space makes the name invalid; the message lists the allowed characters.
    ExpectRefused([&] { dns.AddUserSearchDomain("bad domain"); },
                  "Invalid search domain 'bad domain': expected a domain name made of letters, "
                  "digits, hyphens and dots");
    ExpectRefused([&] { dns.RemoveSearchDomain("other.example"); },
                  "The search domain other.example is not configured for netstack "
                  "defaultTcpipStack");
    // Saved inside the scope, so reread below is made only after the save and sees the stored
    // values.
    dns.SaveConfig();
  }
  DnsConfigImpl reread("defaultTcpipStack");
  EXPECT_EQ((std::vector<std::string>{"10.0.0.53", "2001:db8::35"}), reread.GetNameServers());
  // Search domains come back joined by single spaces, in the order they were added.
  EXPECT_EQ("lab.example example", reread.GetSearchDomainsString());
  DnsConfigImpl ops("ops");
  // DNS settings are per netstack: nothing saved for defaultTcpipStack shows on ops.
  EXPECT_TRUE(ops.GetNameServers().empty());
  // Constructing with an unknown netstack does not throw; the first read does.
  DnsConfigImpl missing("nosuch");
  ExpectRefused([&] { missing.GetNameServers(); }, "Netstack instance nosuch does not exist");
}

TEST_F(IpServicesTest, DnsChangesOfTwoWritersAreBothKept) {
  // Both objects are created before either one saves.
  DnsConfigImpl first("defaultTcpipStack");
  DnsConfigImpl second("defaultTcpipStack");
  first.AddUserNameServer(IpAddress::FromString("10.0.0.53"));
  second.AddUserNameServer(IpAddress::FromString("10.0.0.54"));
  first.SaveConfig();
  // The second save keeps the server saved by the first: each save applies its object's own
  // additions instead of replacing the whole list with its own view.
  second.SaveConfig();
  EXPECT_EQ((std::vector<std::string>{"10.0.0.53", "10.0.0.54"}),
            DnsConfigImpl("defaultTcpipStack").GetNameServers());
  DnsConfigImpl clear("defaultTcpipStack");
  // RemoveNameServers clears every server, including ones this object never added, once saved.
  clear.RemoveNameServers();
  clear.SaveConfig();
  EXPECT_TRUE(DnsConfigImpl("defaultTcpipStack").GetNameServers().empty());
}

TEST_F(IpServicesTest, HostsEntriesAreCheckedAndSystemEntriesStayHidden) {
  HostsFile hosts;
  // The aliases are read back below in the order given.
  hosts.AddEntryFromUser("10.0.0.20", "build01.lab.example", {"build01", "ci", "b1"}, "");
  // The IPv6 address is given in upper case and read back in lower case.
  hosts.AddEntryFromUser("2001:DB8::20", "build02", {}, "second builder");
  // Duplicates are detected per address and host name, with the host name compared
  // case-insensitively: BUILD01 matches build01.
  ExpectRefused([&] { hosts.AddEntryFromUser("10.0.0.20", "BUILD01.lab.example", {}, ""); },
                "An entry for 10.0.0.20 BUILD01.lab.example already exists");
  // 256 is outside the range of an octet.
  ExpectRefused([&] { hosts.AddEntryFromUser("10.0.0.256", "x", {}, ""); },
                "Invalid IP address '10.0.0.256'");
  // A host name may not begin with a hyphen.
  ExpectRefused([&] { hosts.AddEntryFromUser("10.0.0.21", "-bad", {}, ""); },
                "Invalid host name '-bad'");
  // Aliases are checked like host names, so an underscore is refused.
  ExpectRefused([&] { hosts.AddEntryFromUser("10.0.0.21", "ok", {"no_underscore"}, ""); },
                "Invalid alias 'no_underscore'");
  // A comment containing a line break is refused.
  ExpectRefused([&] { hosts.AddEntryFromUser("10.0.0.21", "ok", {}, "two\nlines"); },
                "The comment must be a single line");
  // kHost also holds the system entry for localhost, but only the two user entries are listed.
  auto entries = hosts.GetEntriesFromConfig();
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ((std::vector<std::string>{"build01", "ci", "b1"}), entries[0]->GetAliases());
  EXPECT_EQ("2001:db8::20", entries[1]->GetIpAddress());
  EXPECT_EQ("second builder", entries[1]->GetComment());

  // System entries can be seen by the removal check but cannot be removed.
  ExpectRefused([&] { hosts.RemoveEntryFromUser("127.0.0.1", "localhost"); },
                "The entry for 127.0.0.1 localhost is a system entry and cannot be removed");
  ExpectRefused([&] { hosts.RemoveEntryFromUser("10.0.0.30", "build01"); },
                "No entry for 10.0.0.30 build01 exists");
  // 2001:db8:0::20 is written differently from the stored 2001:db8::20 but names the same address,
  // so entries are matched by address value, not by text.
  hosts.RemoveEntryFromUser("2001:db8:0::20", "build02");
  EXPECT_EQ(1u, hosts.GetEntriesFromConfig().size());
}

TEST_F(IpServicesTest, NeighborsAreListedPerNetstackAndRemovedOnlyWhenPresent) {
  RoutingInfoImpl routing("defaultTcpipStack");
  std::vector<HostCtl::Network::Ipv4Neighbor> v4;
  // An empty interface name lists every interface. The result is ordered by interface, even though
  // kHost lists tvk1's neighbour before tvk0's.
  routing.GetCurrentIpv4TarvikNeighbors(v4, "", PortsetGetRegular);
  // Two, because tvk2's neighbour belongs to ops, tvk9 is a system interface, and the IPv6
  // neighbour goes to the IPv6 list.
  ASSERT_EQ(2u, v4.size());
  EXPECT_EQ("10.0.0.1", v4[0].GetAddress().GetStringAddress()); // tvk0 comes before tvk1
  EXPECT_EQ("10.0.9.9", v4[1].GetAddress().GetStringAddress());
  EXPECT_EQ("Dynamic", routing.GetIpv4NeighborType(v4[0]));
  std::vector<HostCtl::Network::Ipv6Neighbor> v6;
  // Filtered to tvk0, whose only IPv6 neighbour is the router entry.
  routing.GetCurrentIpv6TarvikNeighbors(v6, "tvk0", PortsetGetRegular);
  ASSERT_EQ(1u, v6.size());
  EXPECT_EQ("Router", routing.GetIpv6NeighborType(v6[0]));
  EXPECT_EQ("Stale", routing.GetIpv6NeighborState(v6[0]));
  std::vector<HostCtl::Network::Ipv4Neighbor> system;
  // The system selector lists only neighbours of system interfaces, here tvk9.
  routing.GetCurrentIpv4TarvikNeighbors(system, "", PortsetGetSystem);
  ASSERT_EQ(1u, system.size());
  EXPECT_EQ("tvk9", system[0].GetInterfaceName());

  ExpectRefused(
      [&] {
        routing.RemoveIpv4Neighbor({"172.16.0.1", ""});
      },
      "No IPv4 neighbor 172.16.0.1 in netstack defaultTcpipStack");
  ExpectRefused(
      [&] {
        routing.RemoveIpv4Neighbor({"10.0.0.1", "tvk1"});
      },
      "No IPv4 neighbor 10.0.0.1 on interface tvk1 in netstack defaultTcpipStack");
  ExpectRefused(
      [&] {
        // The address is validated before any lookup.
        routing.RemoveIpv4Neighbor({"10.0.0.300", ""});
      },
      "Invalid IPv4 address: 10.0.0.300");
  // With no interface named, the neighbour is found on any interface and removed, leaving tvk1's
  // entry.
  routing.RemoveIpv4Neighbor({"10.0.0.1", ""});
  v4.clear();
  routing.GetCurrentIpv4TarvikNeighbors(v4, "", PortsetGetRegular);
  EXPECT_EQ(1u, v4.size());
}

TEST_F(IpServicesTest, ConnectionsComeByProtocolWithTheirWorldNames) {
  TvkCtl::Network::NetworkInfoImpl network;
  std::vector<HostCtl::Network::TcpIpConnection> tcp;
  // Only the port-22 connection of defaultTcpipStack is listed; the TCP connection on port 80
  // belongs to ops.
  network.GetCurrentTcpTarvikConnections(tcp, "defaultTcpipStack");
  ASSERT_EQ(1u, tcp.size());
  EXPECT_EQ(22, tcp[0].localPort);
  std::vector<HostCtl::Network::TcpIpConnection> udp;
  // The UDP list holds the port-123 connection.
  network.GetCurrentUdpTarvikConnections(udp, "defaultTcpipStack");
  ASSERT_EQ(1u, udp.size());
  TvkCtl::Resource::ResourceInfoImpl resources;
  // World names come from both the service worlds and the VMs of the host.
  EXPECT_EQ("sshd", resources.GetWorldName(tcp[0].worldId));
  EXPECT_EQ("vm-web01", resources.GetWorldName(udp[0].worldId));
  // An unknown world id gives an empty name, not a refusal.
  EXPECT_EQ("", resources.GetWorldName(4242));
  // The combined IP listing refuses an unknown netstack like the per-protocol listings.
  ExpectRefused([&] { network.GetCurrentIpTarvikConnections(tcp, "nosuch"); },
                "Netstack instance nosuch does not exist");
}

// A valid SA that differs between calls only in name and SPI: the encryption key is 16 ASCII
// characters, and the integrity key is 0x followed by 40 hex digits.
IpSecSadParam MakeSa(const std::string& name, uint32_t spi) {
  IpSecSadParam sa;
  sa.name = name;
  sa.srcAddress = "2001:db8:1::5";
  sa.dstAddress = "2001:db8:2::9";
  sa.spi = spi;
  sa.encryptionAlgorithm = IpSecConfigImpl::StringToIpSecEncyptAlgo("aes128-cbc");
  sa.encryptionKey = "0123456789abcdef";
  sa.integrityAlgorithm = IpSecConfigImpl::StringToIpSecAuthAlgo("hmac-sha1");
  sa.integrityKey = "0x00112233445566778899aabbccddeeff00112233";
  return sa;
}

TEST_F(IpServicesTest, SecurityAssociationsCheckKeysAndUniqueness) {
  IpSecConfigImpl ipsec;
  ipsec.AddSADConfig(MakeSa("sa1", 500));
  // SA names are unique even when the SPI differs.
  ExpectRefused([&] { ipsec.AddSADConfig(MakeSa("sa1", 501)); }, "An SA named sa1 already exists");
  // 128 bytes is one more than the 127 allowed.
  ExpectRefused([&] { ipsec.AddSADConfig(MakeSa(std::string(128, 's'), 501)); },
                "An SA name is at most 127 bytes long");
  // A destination and SPI pair may be used by only one SA: sa2 repeats sa1's destination with SPI
  // 500.
  ExpectRefused([&] { ipsec.AddSADConfig(MakeSa("sa2", 500)); },
                "The SA sa1 already uses destination 2001:db8:2::9 with that SPI");
  IpSecSadParam shortKey = MakeSa("sa3", 502);
  // 0x followed by 4 hex digits, where aes128-cbc needs 32.
  shortKey.encryptionKey = "0x0011";
  ExpectRefused([&] { ipsec.AddSADConfig(shortKey); },
                "The encryption key of aes128-cbc must be 16 ASCII characters or 0x followed by "
                "32 hex digits");
  IpSecSadParam nullWithKey = MakeSa("sa4", 503);
  // The message shows that algorithm value 0 is the null algorithm, which is refused while a key
  // is set.
  nullWithKey.encryptionAlgorithm = 0;
  ExpectRefused([&] { ipsec.AddSADConfig(nullWithKey); },
                "The null encryption algorithm takes no key");
  nullWithKey.encryptionKey.clear();
  // With the key cleared it is accepted, so the list below holds sa1 and this SA.
  ipsec.AddSADConfig(nullWithKey);
  // Strings are converted by throwing on unknown names, not by returning a default value.
  ExpectRefused([&] { IpSecConfigImpl::StringToIpSecMode("beet"); }, "Unknown IPsec mode 'beet'");
  std::vector<IpSecSadParam> list;
  ipsec.GetSADConfigList(list);
  ASSERT_EQ(2u, list.size());
  // state indexes SA_STATE; an SA added through AddSADConfig reads as mature.
  EXPECT_EQ("mature", IpSecConfigImpl::SA_STATE[list[0].state]);
  ExpectRefused([&] { ipsec.RemoveSADConfig("nosuch"); }, "No SA named nosuch exists");
}

TEST_F(IpServicesTest, PoliciesLoseTheirSaWhenItIsRemoved) {
  IpSecConfigImpl ipsec;
  ipsec.AddSADConfig(MakeSa("sa1", 500));
  IpSecSpdParam sp;
  sp.name = "sp1";
  sp.srcAddress = "2001:db8:1::";
  // Together with srcAddress this selects 2001:db8:1::/64 as the source.
  sp.srcPrefixLength = 64;
  sp.ulProto = IpSecConfigImpl::StringToIpSecULProtoType("tcp");
  sp.dstPort = 443;
  sp.action = IpSecConfigImpl::StringToIpSecAction("ipsec");
  sp.mode = 0;
  sp.saName = "sa1";
  ipsec.AddSPDConfig(sp);
  // A copy under another name covers the same traffic in the same direction, so it is refused and
  // the message names sp1.
  IpSecSpdParam same = sp;
  same.name = "sp2";
  ExpectRefused([&] { ipsec.AddSPDConfig(same); },
                "The SP sp1 already covers that traffic in that direction");
  // dstPort is still 443, which is allowed only with tcp or udp.
  same.ulProto = IpSecConfigImpl::StringToIpSecULProtoType("icmp6");
  ExpectRefused([&] { ipsec.AddSPDConfig(same); },
                "Ports can only be given with the tcp or udp protocol");
  // With the port cleared, the next check reached is the SA reference.
  same.dstPort = 0;
  same.saName = "sa9";
  ExpectRefused([&] { ipsec.AddSPDConfig(same); }, "No SA named sa9 exists");
  // saName is still the unknown sa9, yet the name-length message is the one expected, so the name
  // length is checked before the SA lookup.
  same.name = std::string(128, 'p');
  ExpectRefused([&] { ipsec.AddSPDConfig(same); }, "An SP name is at most 127 bytes long");

  // Removing an SA does not remove the SPs that use it; sp1 stays, with its SA name reported as
  // UNKNOWN.
  ipsec.RemoveSADConfig("sa1");
  // A new SA of the same name does not take over the lost binding.
  ipsec.AddSADConfig(MakeSa("sa1", 600));
  std::vector<IpSecSpdParam> list;
  ipsec.GetSPDConfigList(list);
  ASSERT_EQ(1u, list.size());
  EXPECT_EQ("UNKNOWN", list[0].saName);
  // Flushing removes every SP at once.
  ipsec.FlushSPDConfig();
  list.clear();
  ipsec.GetSPDConfigList(list);
  EXPECT_TRUE(list.empty());
  // After the flush sp1 is gone, so removing it by name is refused.
  ExpectRefused([&] { ipsec.RemoveSPDConfig("sp1"); }, "No SP named sp1 exists");
}

TEST_F(IpServicesTest, FaultsDeclaredForAnOperationAreThrown) {
  nlohmann::ordered_json host = nlohmann::ordered_json::parse(kHost);
  // A fault names an operation and an object; calling that operation on that object throws the
  // message.
  host["faults"] = {{{"operation", "GetCurrentTarvikRoutes"},
                     {"object", "defaultTcpipStack"},
                     {"message", "routing table unreadable"}}};
  Model::Store& store = Model::Store::Host();
  // The description with the fault is imported into the fixture's host store.
  Model::ImportHost(store, host);
  // The host store is closed after the import; the routing call below still meets the fault, so
  // the fault is kept in the store file.
  Model::Store::CloseHost();
  RoutingInfoImpl routing("defaultTcpipStack");
  // The fault's message is the whole what() text.
  ExpectRefused([&] { routing.GetCurrentTarvikRoutes(PortsetGetRegular); },
                "routing table unreadable");
  routing.SetNetstackInstanceKey("ops");
  // The fault is bound to defaultTcpipStack only; ops still returns its one connected route.
  EXPECT_EQ(1u, routing.GetCurrentTarvikRoutes(PortsetGetRegular).size());
}

/// A host description using every key of the IP services part.
const char* const kDescription = R"json({
  "netstacks": [{"key": "defaultTcpipStack"}, {"key": "ops"}],
  "interfaces": [
    {"name": "tvk0", "ipv4Type": "static", "ipv4Address": "10.20.0.5", "ipv4Netmask": "255.255.255.0",
     "ipv6Addresses": [{"address": "2001:db8:20::5", "prefix": 64}]},
    {"name": "tvk2", "netstack": "ops", "ipv4Type": "static", "ipv4Address": "172.16.0.5",
     "ipv4Netmask": "255.255.255.0"}
  ],
  "routes": [
    {"netstack": "defaultTcpipStack", "network": "default", "gateway": "10.20.0.1", "interface": "tvk0", "source": "config"},
    {"netstack": "ops", "network": "10.9.0.0/16", "gateway": "172.16.0.1", "interface": "tvk2", "source": "user"},
    {"netstack": "defaultTcpipStack", "network": "2001:db8:99::/48", "gateway": "2001:db8:20::1", "interface": "tvk0", "source": "user"}
  ],
  "defaultGateways": [{"netstack": "defaultTcpipStack", "ipv4": "10.20.0.1", "ipv6": "2001:db8:20::1"}],
  "dns": [{"netstack": "ops", "servers": ["172.16.0.53", "2001:db8::53"], "searchDomains": ["ops.example"]}],
  "hostsEntries": [
    {"address": "127.0.0.1", "hostname": "localhost", "system": true},
    {"address": "10.20.0.40", "hostname": "store01", "aliases": ["nas", "s1"], "comment": "storage"}
  ],
  "neighbors": [
    {"interface": "tvk0", "address": "10.20.0.1", "mac": "00:50:56:aa:00:01", "expiry": 60, "type": "Dynamic"},
    {"interface": "tvk0", "address": "2001:db8:20::1", "mac": "00:50:56:aa:00:01", "expiry": 30, "type": "Router", "state": "Probe"}
  ],
  "serviceWorlds": [{"id": 2101, "name": "remote-shell"}],
  "connections": [
    {"netstack": "ops", "protocol": "udp", "recvQueue": 1, "sendQueue": 2, "localAddress": "172.16.0.5", "localPort": 53,
     "foreignAddress": "0.0.0.0", "foreignPort": 0, "worldId": 2101, "state": 0, "ccAlgorithm": ""}
  ],
  "ipsecSAs": [
    {"name": "sa1", "source": "2001:db8:20::5", "destination": "2001:db8:20::9", "spi": 4096, "mode": "tunnel",
     "encryption": "3des-cbc", "encryptionKey": "abcdefghijklmnopqrstuvwx", "integrity": "hmac-sha1",
     "integrityKey": "abcdefghijklmnopqrst", "state": "dying", "lifetime": 600}
  ],
  "ipsecSPs": [
    {"name": "sp1", "source": "2001:db8:20::/64", "sourcePort": 0, "destination": "::/0", "destinationPort": 22,
     "protocol": "tcp", "direction": "in", "action": "ipsec", "mode": "tunnel", "saName": "sa1"},
    {"name": "sp2", "source": "::/0", "sourcePort": 0, "destination": "::/0", "destinationPort": 0,
     "protocol": "any", "direction": "out", "action": "none", "mode": "any", "saName": "UNKNOWN"}
  ]
})json";

/// The IP services keys of an exported host.
nlohmann::ordered_json ServiceKeys(const nlohmann::ordered_json& host) {
  // Keys absent from the host are left out rather than set to null, so a key that is missing on
  // both sides compares equal.
  nlohmann::ordered_json keys = nlohmann::ordered_json::object();
  // Interfaces and netstacks are not compared, only these nine keys of the IP services part.
  for (const char* key : {"routes", "defaultGateways", "dns", "hostsEntries", "neighbors",
                          "serviceWorlds", "connections", "ipsecSAs", "ipsecSPs"})
    if (host.contains(key))
      keys[key] = host[key];
  return keys;
}

TEST_F(IpServicesTest, ExportThenImportGivesTheSameServices) {
  Model::Store& store = Model::Store::Host();
  // Imported over the fixture's host, so the later reads see kDescription rather than kHost.
  Model::ImportHost(store, nlohmann::ordered_json::parse(kDescription));
  nlohmann::ordered_json first = Model::ExportHost(store);
  // The first export must give back the description's values for every services key.
  EXPECT_EQ(ServiceKeys(nlohmann::ordered_json::parse(kDescription)), ServiceKeys(first));
  // Importing an export and exporting again must give the same services, so one round trip loses
  // nothing.
  Model::ImportHost(store, first);
  EXPECT_EQ(ServiceKeys(first), ServiceKeys(Model::ExportHost(store)));
  std::vector<IpSecSpdParam> sps;
  IpSecConfigImpl().GetSPDConfigList(sps);
  ASSERT_EQ(2u, sps.size());
  // sp2 was imported with the SA name UNKNOWN and keeps it; it is not refused as a reference to a
  // missing SA.
  EXPECT_EQ("UNKNOWN", sps[1].saName);
}

TEST_F(IpServicesTest, ImportNamesTheBadFieldAndKeepsTheHost) {
  // One bad addition to kDescription and the message its import must fail with.
  struct Case {
    const char* change; ///< JSON merged into the description.
    const char* error;  ///< Expected message.
  };
  const Case cases[] = {
      {R"({"routes": [{"network": "10.1.0.0/16", "gateway": "10.99.0.1"}]})",
       "routes[3].network: The gateway 10.99.0.1 is not reachable through any interface of "
       "netstack defaultTcpipStack"},
      {R"({"routes": [{"network": "10.1.0.0/16", "gateway": "10.20.0.1", "source": "bgp"}]})",
       "routes[3].source: expected one of user, config, dhcp"},
      {R"({"dns": [{"netstack": "nosuch"}]})",
       "dns[1].netstack: Netstack instance nosuch does not exist"},
      {R"({"hostsEntries": [{"address": "10.20.0.40", "hostname": "STORE01"}]})",
       "hostsEntries[2].address: An entry for 10.20.0.40 STORE01 already exists"},
      {R"({"neighbors": [{"interface": "tvk0", "address": "10.20.0.2", "mac": "00:50:56:aa:00:02", "state": "Stale"}]})",
       "neighbors[2].state: only IPv6 neighbours have a state"},
      {R"({"connections": [{"protocol": "sctp", "localAddress": "::", "foreignAddress": "::"}]})",
       "connections[1].protocol: expected one of tcp, udp, ip"},
      {R"({"ipsecSAs": [{"name": "sa2", "source": "2001:db8:20::5", "destination": "2001:db8:20::8", "spi": 4097, "encryption": "aes128-cbc", "encryptionKey": "short", "integrity": "hmac-sha1", "integrityKey": "abcdefghijklmnopqrst"}]})",
       "ipsecSAs[1].name: The encryption key of aes128-cbc must be 16 ASCII characters or 0x "
       "followed by 32 hex digits"},
  };
  // Each case starts from a fresh parse, so additions of earlier cases do not carry over.
  for (const Case& c : cases) {
    nlohmann::ordered_json host = nlohmann::ordered_json::parse(kDescription);
    nlohmann::ordered_json change = nlohmann::ordered_json::parse(c.change);
    // Every element of each array in the change is appended to the array of the same key in the
    // description.
    for (auto& [key, value] : change.items())
      for (const auto& element : value)
        host[key].push_back(element);
    Model::Store& store = Model::Store::Host();
    try {
      // Import errors are Model::ImportError, not HostCtlException; any other exception type
      // escapes and fails the test.
      Model::ImportHost(store, host);
      ADD_FAILURE() << "imported: " << c.change;
    } catch (const Model::ImportError& e) {
      EXPECT_EQ(std::string(c.error), e.what());
    }
    // The host made by the fixture is still there.
    EXPECT_EQ(
        2u, RoutingInfoImpl("defaultTcpipStack").GetCurrentTarvikRoutes(PortsetGetRegular).size());
  }
}

/// Interfaces whose subnets overlap, lie on two netstacks, are disabled, of
/// the system, without an address, or hold IPv6 addresses a route is not
/// made of.
const char* const kSubnetHost = R"json({
  "netstacks": [{"key": "defaultTcpipStack"}, {"key": "ops"}],
  "interfaces": [
    {"name": "tvk0", "ipv4Type": "static", "ipv4Address": "10.0.0.5", "ipv4Netmask": "255.255.255.0",
     "ipv6Addresses": [{"address": "2001:db8:1::5", "prefix": 64},
                       {"address": "2001:db8:2::9", "prefix": 128},
                       {"address": "2001:db8:3::7", "prefix": 64, "status": 3},
                       {"address": "2001:db8:4:ff::1", "prefix": 56}]},
    {"name": "tvk1", "ipv4Type": "static", "ipv4Address": "10.0.0.77", "ipv4Netmask": "255.255.0.0"},
    {"name": "tvk2", "enabled": false, "ipv4Type": "static", "ipv4Address": "192.168.5.5",
     "ipv4Netmask": "255.255.255.0", "ipv6Addresses": [{"address": "2001:db8:5::5", "prefix": 64}]},
    {"name": "tvk3", "system": true, "ipv4Type": "static", "ipv4Address": "169.254.1.1",
     "ipv4Netmask": "255.255.0.0", "ipv6Addresses": [{"address": "fd00::1", "prefix": 8}]},
    {"name": "tvk4", "netstack": "ops", "ipv4Type": "static", "ipv4Address": "172.16.0.5",
     "ipv4Netmask": "255.255.255.252"},
    {"name": "tvk5", "ipv4Type": "none"}
  ]
})json";

/// "interface network/len" of each subnet.
template <typename Subnets> std::vector<std::string> Named(const Subnets& subnets) {
  // Only interfaceName and network are used, so the same template formats both IPv4 and IPv6
  // subnet lists.
  std::vector<std::string> out;
  for (const auto& subnet : subnets)
    out.push_back(subnet.interfaceName + " " + subnet.network.GetStringAddress());
  return out;
}

// Runs without the fixture: the store is never made the host store, and each IpSvc function gets
// it as an argument.
TEST(ConnectedSubnetsTest, EveryReaderSeesTheSameSubnetsOfANetstack) {
  const std::string path = ::testing::TempDir() + "connected-subnets.db";
  // Removes files left from an earlier run, as the fixture does.
  for (const char* suffix : {"", "-wal", "-shm"})
    std::remove((path + suffix).c_str());
  std::unique_ptr<Model::Store> owned = Model::Store::Create(path);
  Model::Store& store = *owned;
  Model::ImportHost(store, nlohmann::ordered_json::parse(kSubnetHost));
  namespace IpSvc = Model::IpSvc;
  const std::string stack = "defaultTcpipStack";
  // All queries run inside one read on the store.
  store.Read([&] {
    // The network of each address, in the order of the interfaces; disabled
    // interfaces, interfaces without an address and duplicated IPv6
    // addresses have none.
    EXPECT_EQ(
        (std::vector<std::string>{"tvk0 10.0.0.0/24", "tvk1 10.0.0.0/16", "tvk3 169.254.0.0/16"}),
        Named(IpSvc::ConnectedIpv4Subnets(store, stack)));
    // false keeps only ordinary interfaces and true only system ones, so the two lists together
    // make up the full list above.
    EXPECT_EQ((std::vector<std::string>{"tvk0 10.0.0.0/24", "tvk1 10.0.0.0/16"}),
              Named(IpSvc::ConnectedIpv4Subnets(store, stack, false)));
    EXPECT_EQ((std::vector<std::string>{"tvk3 169.254.0.0/16"}),
              Named(IpSvc::ConnectedIpv4Subnets(store, stack, true)));
    EXPECT_EQ((std::vector<std::string>{"tvk4 172.16.0.4/30"}),
              Named(IpSvc::ConnectedIpv4Subnets(store, "ops")));
    // An unknown netstack gives an empty list here instead of the refusal the Impl classes give.
    EXPECT_TRUE(IpSvc::ConnectedIpv4Subnets(store, "nosuch").empty());
    // The /56 address 2001:db8:4:ff::1 is masked to 2001:db8:4::/56, since the ff lies beyond bit
    // 56. tvk2's prefix is missing because tvk2 is disabled, and the status-3 address yields none.
    EXPECT_EQ((std::vector<std::string>{"tvk0 2001:db8:1::/64", "tvk0 2001:db8:2::9/128",
                                        "tvk0 2001:db8:4::/56", "tvk3 fd00::/8"}),
              Named(IpSvc::ConnectedIpv6Subnets(store, stack)));
    EXPECT_EQ((std::vector<std::string>{"tvk3 fd00::/8"}),
              Named(IpSvc::ConnectedIpv6Subnets(store, stack, true)));

    // Only the network itself is connected, not a network within or around it.
    EXPECT_TRUE(IpSvc::IsConnectedNetwork(store, stack, Ipv4Network("10.0.0.0/24")));
    // A system interface's subnet counts as connected here, with no selector to exclude it.
    EXPECT_TRUE(IpSvc::IsConnectedNetwork(store, stack, Ipv4Network("169.254.0.0/16")));
    // A /25 inside the connected /24 is not itself connected.
    EXPECT_FALSE(IpSvc::IsConnectedNetwork(store, stack, Ipv4Network("10.0.0.0/25")));
    // A disabled interface's subnet is not connected.
    EXPECT_FALSE(IpSvc::IsConnectedNetwork(store, stack, Ipv4Network("192.168.5.0/24")));
    // Connected on ops, not on the netstack asked about.
    EXPECT_FALSE(IpSvc::IsConnectedNetwork(store, stack, Ipv4Network("172.16.0.4/30")));
    EXPECT_TRUE(IpSvc::IsConnectedNetwork(store, stack, Ipv6Network("2001:db8:4::/56")));
    // A /128 host prefix counts as a connected network.
    EXPECT_TRUE(IpSvc::IsConnectedNetwork(store, stack, Ipv6Network("2001:db8:2::9/128")));
    // The status-3 address gives no connected network.
    EXPECT_FALSE(IpSvc::IsConnectedNetwork(store, stack, Ipv6Network("2001:db8:3::/64")));
    EXPECT_FALSE(IpSvc::IsConnectedNetwork(store, stack, Ipv6Network("2001:db8:5::/64")));

    // A gateway goes through the longest subnet that holds it, the first
    // interface of equal ones; a /128 address reaches nothing beyond itself.
    EXPECT_EQ("tvk0", IpSvc::ReachingInterface(store, stack, Ipv4Address("10.0.0.200")));
    EXPECT_EQ("tvk1", IpSvc::ReachingInterface(store, stack, Ipv4Address("10.0.1.1")));
    // System interfaces can also reach a gateway.
    EXPECT_EQ("tvk3", IpSvc::ReachingInterface(store, stack, Ipv4Address("169.254.9.9")));
    // The fourth group 0001 stays within the /56, so the address is inside 2001:db8:4::/56.
    EXPECT_EQ("tvk0", IpSvc::ReachingInterface(store, stack, Ipv6Address("2001:db8:4:1::1")));
    ExpectRefused([&] { IpSvc::ReachingInterface(store, stack, Ipv4Address("192.168.5.1")); },
                  "The gateway 192.168.5.1 is not reachable through any interface of netstack "
                  "defaultTcpipStack");
    // A gateway equal to the /128 address itself is refused as well, since the /128 holds no other
    // address.
    ExpectRefused([&] { IpSvc::ReachingInterface(store, stack, Ipv6Address("2001:db8:2::9")); },
                  "The gateway 2001:db8:2::9 is not reachable through any interface of netstack "
                  "defaultTcpipStack");
    // The /64 of the status-3 address cannot carry a gateway.
    ExpectRefused([&] { IpSvc::ReachingInterface(store, stack, Ipv6Address("2001:db8:3::1")); },
                  "The gateway 2001:db8:3::1 is not reachable through any interface of netstack "
                  "defaultTcpipStack");
  });
  // The store is closed before its files are removed.
  owned.reset();
  for (const char* suffix : {"", "-wal", "-shm"})
    std::remove((path + suffix).c_str());
}

} // namespace
