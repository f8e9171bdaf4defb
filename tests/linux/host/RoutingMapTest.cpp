//===- tests/linux/host/RoutingMapTest.cpp - Routes and neighbours mapped --===//
//
// What the routing services of a Linux host show of a kernel made of
// records: a neighbour's type and state codes, entries the kernel keeps for
// itself left out, a multipath route by its first hop, the source of each of
// several routes to one network in the listing's order, and the refusals of
// a route that cannot be added, which change nothing.
//
//===----------------------------------------------------------------------===//
#include "FakeKernel.h"
#include "Host.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Network/Routing.h"
#include "HostCtl/Presence.h"
#include "backend/Backend.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace HostCtl::Network;
using HostCtl::Lib::HostCtlException;
using LinuxHostTest::FakeKernel;

class RoutingMap : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("lhrouting" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    auto fake = std::make_unique<FakeKernel>();
    k_ = fake.get();
    auto host = std::make_unique<LinuxHost::Netns>(
        LinuxNet::Namespace::Open(""), std::move(fake),
        LinuxHost::StateStore((dir_ / "netns" / std::string(32, 'c') / "1").string(),
                              "netns:unit"));
    ctx_ = std::make_unique<LinuxHost::Context>("netns:unit", "unit", std::move(host));
    k_->AddLink("lo", "").type = 772;
    k_->AddLink("vmnic1");
    k_->AddLink("vmnic2");
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  /// A fresh routing object: each reads the kernel once.
  std::unique_ptr<HostCtl::Backend::Routing> Routing() {
    return LinuxHost::MakeRouting(*ctx_, "defaultTcpipStack");
  }
  LinuxNet::Neighbour& Neighbour(const std::string& device, const std::string& address,
                                 uint16_t state, uint8_t flags = 0) {
    k_->Neighbour(device, address);
    LinuxNet::Neighbour& n = k_->neighbours.back();
    n.state = state;
    n.flags = flags;
    return n;
  }
  /// The message of \p change, which must be refused and change nothing.
  template <typename Fn> std::string Refusal(Fn change) {
    const auto routes = k_->routes.size();
    k_->calls.clear();
    try {
      change();
    } catch (const HostCtlException& e) {
      EXPECT_TRUE(k_->calls.empty()) << k_->calls.front();
      EXPECT_EQ(routes, k_->routes.size());
      return e.what();
    }
    ADD_FAILURE() << "not refused";
    return "";
  }

  std::filesystem::path dir_;
  FakeKernel* k_ = nullptr;
  std::unique_ptr<LinuxHost::Context> ctx_;
};

TEST_F(RoutingMap, NeighboursShowTheirTypeAndStateCodesAndNotTheKernelsOwn) {
  Neighbour("vmnic1", "10.1.0.1", LinuxNet::NudReachable, 0x80); // a router
  Neighbour("vmnic1", "10.1.0.2", LinuxNet::NudPermanent);
  Neighbour("vmnic1", "10.1.0.3", LinuxNet::NudStale);
  Neighbour("vmnic1", "10.1.0.4", LinuxNet::NudDelay);
  Neighbour("vmnic1", "10.1.0.5", LinuxNet::NudProbe);
  Neighbour("vmnic1", "10.1.0.6", LinuxNet::NudFailed);
  Neighbour("vmnic1", "10.1.0.7", LinuxNet::NudIncomplete);
  Neighbour("vmnic1", "10.1.0.8", LinuxNet::NudNoArp); // the kernel's own
  Neighbour("vmnic2", "10.2.0.9", LinuxNet::NudReachable);
  Neighbour("vmnic2", "fe80::9", LinuxNet::NudStale, 0x80);

  std::vector<Ipv4Neighbor> v4;
  Routing()->GetCurrentIpv4TarvikNeighbors(v4, "", PortsetGetRegular);
  std::vector<std::string> seen;
  for (const Ipv4Neighbor& n : v4)
    seen.push_back(n.GetAddress().GetStringAddress() + " " + n.GetInterfaceName() + " " +
                   std::to_string(n.GetTypeCode()) + "/" + std::to_string(n.GetStateCode()));
  EXPECT_EQ(seen, (std::vector<std::string>{"10.1.0.1 vmnic1 4/1", "10.1.0.2 vmnic1 2/1",
                                            "10.1.0.3 vmnic1 1/2", "10.1.0.4 vmnic1 1/3",
                                            "10.1.0.5 vmnic1 1/4", "10.1.0.6 vmnic1 1/5",
                                            "10.1.0.7 vmnic1 1/0", "10.2.0.9 vmnic2 1/1"}));
  EXPECT_EQ("02:00:00:00:00:09", v4.front().GetMacAddress());

  // One interface's entries only; none for another kind of listing.
  Routing()->GetCurrentIpv4TarvikNeighbors(v4, "vmnic2", PortsetGetRegular);
  ASSERT_EQ(1u, v4.size());
  EXPECT_EQ("10.2.0.9", v4[0].GetAddress().GetStringAddress());
  Routing()->GetCurrentIpv4TarvikNeighbors(v4, "", PortsetGetSystem);
  EXPECT_TRUE(v4.empty());

  std::vector<Ipv6Neighbor> v6;
  Routing()->GetCurrentIpv6TarvikNeighbors(v6, "", PortsetGetRegular);
  ASSERT_EQ(1u, v6.size());
  EXPECT_EQ("vmnic2", v6[0].GetInterfaceName());
  EXPECT_EQ(4, v6[0].GetTypeCode());
  EXPECT_EQ(2, v6[0].GetStateCode());
}

TEST_F(RoutingMap, RoutesShowTheirFirstHopAndEachRoutesOwnSource) {
  k_->Address("vmnic1", "10.1.0.2/24");
  k_->Address("vmnic2", "10.2.0.2/24");
  // Two routes to one network (metrics differ), made by DHCP and by hand.
  k_->Route("198.51.100.0/24", "10.1.0.1", "vmnic1", 10, 16);
  k_->Route("198.51.100.0/24", "10.2.0.1", "vmnic2", 20, 4);
  // A multipath route lists its first hop.
  LinuxNet::Route& multi = k_->routes.emplace_back();
  multi.family = LinuxNet::Family::Ipv4;
  multi.destination = LinuxNet::IpPrefix::Parse("203.0.113.0/24");
  multi.protocol = 4;
  multi.type = 1;
  multi.table = LinuxNet::kMainTable;
  multi.nextHops.push_back(
      {LinuxNet::IpAddress::Parse("10.2.0.7"), k_->IndexOf("vmnic2"), "vmnic2", 1, 0});
  multi.nextHops.push_back(
      {LinuxNet::IpAddress::Parse("10.1.0.7"), k_->IndexOf("vmnic1"), "vmnic1", 1, 0});

  auto routing = Routing();
  const std::vector<Ipv4Route> routes = routing->GetCurrentTarvikRoutes(PortsetGetRegular);
  std::vector<std::string> seen;
  for (const Ipv4Route& r : routes)
    seen.push_back(r.GetNetwork().GetNetwork().GetStringAddress() + "/" +
                   std::to_string(r.GetNetwork().GetPrefixLength()) + " " +
                   r.GetGateway().GetStringAddress() + " " + r.GetInterfaceName() + " " +
                   routing->GetDefaultGatewaySource(r.GetNetwork()));
  EXPECT_EQ(seen, (std::vector<std::string>{"10.1.0.0/24 0.0.0.0 vmnic1 connected",
                                            "10.2.0.0/24 0.0.0.0 vmnic2 connected",
                                            "198.51.100.0/24 10.1.0.1 vmnic1 dhcp",
                                            "198.51.100.0/24 10.2.0.1 vmnic2 user",
                                            "203.0.113.0/24 10.2.0.7 vmnic2 user"}));
  // Asked again, the last route of a network keeps its answer; a network
  // not listed has none.
  EXPECT_EQ("user", routing->GetDefaultGatewaySource(routes[3].GetNetwork()));
  EXPECT_EQ("", routing->GetDefaultGatewaySource(Ipv4Network("192.0.2.0/24")));
  EXPECT_TRUE(routing->GetCurrentTarvikRoutes(PortsetGetSystem).empty());
}

TEST_F(RoutingMap, ARouteThatCannotBeAddedIsRefusedBeforeAnyChange) {
  k_->Address("vmnic1", "10.1.0.2/24");
  k_->Route("198.51.100.0/24", "10.1.0.1", "vmnic1");

  EXPECT_NE(std::string::npos, Refusal([&] {
                                 Routing()->AddTarvikRoute(Ipv4Network("192.0.2.0/24"),
                                                           Ipv4Address());
                               }).find("needs a gateway"));
  EXPECT_EQ("The gateway 172.16.0.1 of the route 192.0.2.0/24 is on no subnet of defaultTcpipStack",
            Refusal([&] {
              Routing()->AddTarvikRoute(Ipv4Network("192.0.2.0/24"), Ipv4Address("172.16.0.1"));
            }));
  // The kernel keeps one route of a destination and metric: the one in the
  // way is named, and whether it goes elsewhere.
  auto difference = [&](const char* gateway) {
    try {
      Routing()->AddTarvikRoute(Ipv4Network("198.51.100.0/24"), Ipv4Address(gateway));
    } catch (const HostCtl::Lib::PresenceException& e) {
      EXPECT_EQ(HostCtl::Lib::PresenceException::Found::Exists, e.GetFound());
      EXPECT_EQ(std::string("The route 198.51.100.0/24 via 10.1.0.1 dev vmnic1 exists already"),
                e.what());
      return e.GetDifference();
    }
    ADD_FAILURE() << "added beside the route there";
    return std::string();
  };
  EXPECT_EQ("it goes through another gateway", difference("10.1.0.9"));
  EXPECT_EQ("", difference("10.1.0.1"));
  EXPECT_TRUE(k_->calls.empty());
  EXPECT_NE(std::string::npos, Refusal([&] {
                                 Routing()->AddIpv6TarvikRoute(Ipv6Network("2001:db8:5::/48"),
                                                               Ipv6Address("fe80::1"));
                               }).find("link-local"));

  // A gateway on the link's subnet is taken.
  Routing()->AddTarvikRoute(Ipv4Network("192.0.2.0/24"), Ipv4Address("10.1.0.254"));
  EXPECT_EQ(k_->calls, (std::vector<std::string>{"route add 192.0.2.0/24 via 10.1.0.254"}));
}

// The hosts file and the resolver's file are records of the fake kernel too:
// entries of the loopback addresses are the system's and neither listed nor
// changed; an add of an entry there says what differs; a refusal writes
// nothing.
TEST_F(RoutingMap, TheHostsFileListsAndChangesOnlyTheUsersEntries) {
  k_->files["/etc/hosts"] = "127.0.0.1 localhost\n"
                            "::1 localhost ip6-localhost\n"
                            "10.0.0.5 db db.lab # the database\n";
  auto hosts = LinuxHost::MakeHostsTable(*ctx_);
  auto entries = hosts->GetEntriesFromConfig();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ("10.0.0.5", entries[0]->GetIpAddress());
  EXPECT_EQ("db", entries[0]->GetHostName());
  EXPECT_EQ(std::vector<std::string>{"db.lab"}, entries[0]->GetAliases());

  const std::string before = k_->files["/etc/hosts"];
  for (const char* loopback : {"127.0.1.1", "::1", "::ffff:127.0.0.9"})
    EXPECT_NE(std::string::npos, Refusal([&] {
                                   hosts->AddEntryFromUser(loopback, "me", {}, "");
                                 }).find("is a loopback address"))
        << loopback;
  EXPECT_NE(std::string::npos, Refusal([&] {
                                 hosts->RemoveEntryFromUser("127.0.0.1", "localhost");
                               }).find("is a system entry and cannot be removed"));
  auto difference = [&](std::vector<std::string> aliases, const std::string& comment) {
    try {
      hosts->AddEntryFromUser("10.0.0.5", "db", aliases, comment);
    } catch (const HostCtl::Lib::PresenceException& e) {
      return e.GetDifference();
    }
    ADD_FAILURE() << "added twice";
    return std::string();
  };
  EXPECT_EQ("its alias list is \"db.lab\", not \"db.other\"", difference({"db.other"}, ""));
  EXPECT_EQ("", difference({"db.lab"}, "the database"));
  EXPECT_EQ(before, k_->files["/etc/hosts"]);

  // ::2 is no loopback address: its entry is the user's.
  hosts->AddEntryFromUser("::2", "two", {"deux"}, "");
  entries = hosts->GetEntriesFromConfig();
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ("::2", entries[1]->GetIpAddress());
  hosts->RemoveEntryFromUser("10.0.0.5", "db");
  entries = hosts->GetEntriesFromConfig();
  ASSERT_EQ(1u, entries.size());
  EXPECT_EQ("two", entries[0]->GetHostName());
  EXPECT_EQ(0u, k_->files["/etc/hosts"].find("127.0.0.1 localhost\n"));
}

TEST_F(RoutingMap, TheResolverFileKeepsEachServerAndDomainOnce) {
  k_->files["/etc/resolv.conf"] = "nameserver 10.0.0.53\nsearch lab\n";
  auto dns = LinuxHost::MakeDns(*ctx_, "defaultTcpipStack");
  EXPECT_EQ(std::vector<std::string>{"10.0.0.53"}, dns->GetNameServers());
  EXPECT_EQ("lab", dns->GetSearchDomainsString());

  const std::string before = k_->files["/etc/resolv.conf"];
  EXPECT_THROW(dns->AddUserNameServer(IpAddress(Ipv4Address("10.0.0.53"))),
               HostCtl::Lib::PresenceException);
  EXPECT_THROW(dns->RemoveNameServer(IpAddress(Ipv4Address("10.0.0.54"))),
               HostCtl::Lib::PresenceException);
  EXPECT_THROW(dns->RemoveSearchDomain("elsewhere"), HostCtl::Lib::PresenceException);
  EXPECT_EQ(before, k_->files["/etc/resolv.conf"]);

  dns->AddUserNameServer(IpAddress(Ipv6Address("2001:db8::53")));
  dns->AddUserSearchDomain("example.org");
  EXPECT_EQ((std::vector<std::string>{"10.0.0.53", "2001:db8::53"}), dns->GetNameServers());
  EXPECT_EQ("lab example.org", dns->GetSearchDomainsString());
  dns->RemoveNameServers();
  EXPECT_TRUE(dns->GetNameServers().empty());
  EXPECT_EQ("lab example.org", dns->GetSearchDomainsString());
}

} // namespace
