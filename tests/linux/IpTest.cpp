//===- IpTest.cpp - Addresses, routes and neighbours against ip -----------===//
#include "Lab.h"

#include "LinuxNet/Addresses.h"
#include "LinuxNet/Error.h"
#include "LinuxNet/Neighbours.h"
#include "LinuxNet/Routes.h"

#include <linux/rtnetlink.h>

#include <cerrno>
#include <map>
#include <optional>
#include <set>
#include <tuple>

using namespace LinuxNet;
using namespace LinuxNetTest;

namespace {

using AddressTest = LabTest;
using RouteTest = LabTest;
using NeighbourTest = LabTest;

/// ifname, address, prefix, scope, label, nodad, dynamic, valid lifetime.
using AddressKey =
    std::tuple<std::string, std::string, int, std::string, std::string, bool, bool, uint32_t>;

// Scope codes are turned into the words ip prints: 0 global, 253 link, 254 host. Any other code
// prints as its decimal number.
std::string ScopeText(uint8_t scope) {
  switch (scope) {
  case 0:
    return "global";
  case 253:
    return "link";
  case 254:
    return "host";
  default:
    return std::to_string(scope);
  }
}

// Keys are built from ip's JSON. A missing label becomes "", missing flags become false, and the
// lifetime is reduced to 0 for 4294967295 (the largest 32-bit value) or 1 otherwise, so seconds
// that tick down between reads cannot cause a mismatch.
std::set<AddressKey> OracleAddresses(const nlohmann::json& links) {
  std::set<AddressKey> keys;
  for (const auto& link : links)
    for (const auto& a : link["addr_info"])
      keys.emplace(link["ifname"], a["local"], a["prefixlen"], a["scope"], a.value("label", ""),
                   a.value("nodad", false), a.value("dynamic", false),
                   a.value("valid_life_time", 0u) == 4294967295u ? 0u : 1u);
  return keys;
}

// The same keys are built from our listing. kForever maps to 0, just as 4294967295 does on ip's
// side.
std::set<AddressKey> OurAddresses(const std::vector<Address>& addresses) {
  std::set<AddressKey> keys;
  for (const Address& a : addresses)
    keys.emplace(a.device, a.local.ToString(), a.prefixLength, ScopeText(a.scope), a.label,
                 (a.flags & AddrNoDad) != 0, a.IsDynamic(), a.validLifetime == kForever ? 0u : 1u);
  return keys;
}

TEST_F(AddressTest, ListMatchesIpAddressShow) {
  // The IPv6 link-local addresses of links that are up come and go with
  // duplicate address detection; both reads see the same settled set.
  ExpectAgree([&] { return OurAddresses(ListAddresses(*ns_)); },
              [&] { return OracleAddresses(IpJson("address show")); });
  const auto ours = OurAddresses(ListAddresses(*ns_));
  // The IPv4 address reports the device name as its label, while the IPv6 one has none and carries
  // nodad. Both have lifetime key 0, meaning forever.
  EXPECT_TRUE(ours.count({"br0", "10.1.0.2", 24, "global", "br0", false, false, 0}));
  EXPECT_TRUE(ours.count({"br0", "2001:db8::2", 64, "global", "", true, false, 0}));
  // The family filter must return only IPv6 addresses.
  for (const Address& a : ListAddresses(*ns_, Family::Ipv6))
    EXPECT_EQ(a.local.family, Family::Ipv6);
}

TEST_F(AddressTest, AddAndDeleteReachTheKernel) {
  // Finite valid and preferred lifetimes are what make the kernel flag this address dynamic, as
  // checked below.
  AddressSpec v4;
  v4.device = "vmnic1";
  v4.prefix = IpPrefix::Parse("10.2.0.5/16");
  v4.broadcast = IpAddress::Parse("10.2.255.255");
  v4.label = "vmnic1:lab";
  v4.validLifetime = 600;
  v4.preferredLifetime = 300;
  AddAddress(*ns_, v4);
  AddressSpec v6;
  v6.device = "vmnic1";
  v6.prefix = IpPrefix::Parse("2001:db8:5::5/80");
  v6.noDad = true;
  AddAddress(*ns_, v6);

  // ip lists the IPv4 address before the IPv6 one, which the indexes below rely on.
  const auto oracle = IpJson("address show vmnic1")[0]["addr_info"];
  ASSERT_EQ(oracle.size(), 2u);
  EXPECT_EQ(oracle[0]["local"], "10.2.0.5");
  EXPECT_EQ(oracle[0]["broadcast"], "10.2.255.255");
  EXPECT_EQ(oracle[0]["label"], "vmnic1:lab");
  EXPECT_TRUE(oracle[0].value("dynamic", false));
  // LE, not EQ, because the remaining lifetime may already have counted down from 600.
  EXPECT_LE(oracle[0]["valid_life_time"], 600);
  EXPECT_EQ(oracle[1]["local"], "2001:db8:5::5");
  EXPECT_EQ(oracle[1]["prefixlen"], 80);
  EXPECT_TRUE(oracle[1].value("nodad", false));
  ExpectAgree([&] { return OurAddresses(ListAddresses(*ns_)); },
              [&] { return OracleAddresses(IpJson("address show")); });
  for (const Address& a : ListAddresses(*ns_))
    if (a.device == "vmnic1" && a.local.family == Family::Ipv4) {
      EXPECT_TRUE(a.IsDynamic());
      EXPECT_EQ(a.broadcast.ToString(), "10.2.255.255");
    }

  // Adding the same IPv6 address again fails with EEXIST, and the message names the prefix and
  // device.
  ExpectError([&] { AddAddress(*ns_, v6); }, EEXIST,
              "address 2001:db8:5::5/80 on vmnic1: already exists");
  DeleteAddress(*ns_, "vmnic1", v4.prefix);
  DeleteAddress(*ns_, "vmnic1", v6.prefix);
  EXPECT_TRUE(IpJson("address show vmnic1")[0]["addr_info"].empty());
  // Deleting a missing address gives EADDRNOTAVAIL, while an unknown link gives ENODEV with its
  // own message.
  ExpectError([&] { DeleteAddress(*ns_, "vmnic1", v4.prefix); }, EADDRNOTAVAIL,
              "address 10.2.0.5/16 on vmnic1: no such address");
  ExpectError([&] { DeleteAddress(*ns_, "nosuch0", v4.prefix); }, ENODEV,
              "the link nosuch0 does not exist");
}

/// dst, gateway, dev, protocol, scope, type, metric, as ip prints them.
using RouteKey = std::tuple<std::string, std::string, std::string, std::string, std::string,
                            std::string, uint32_t>;

std::set<RouteKey> OracleRoutes(const nlohmann::json& routes, int family) {
  std::set<RouteKey> keys;
  for (const auto& r : routes) {
    std::string dst = r["dst"];
    if (dst != "default" && dst.find('/') == std::string::npos)
      dst += family == 4 ? "/32" : "/128";
    keys.emplace(dst, r.value("gateway", ""), r.value("dev", ""), r.value("protocol", "boot"),
                 r.value("scope", "global"), r.value("type", "unicast"), r.value("metric", 0u));
  }
  return keys;
}

// Our routes go through RouteProtocolName, RouteScopeName and RouteTypeName, so the comparison
// also checks that these produce ip's spellings.
std::set<RouteKey> OurRoutes(const std::vector<Route>& routes) {
  std::set<RouteKey> keys;
  for (const Route& r : routes)
    keys.emplace(r.destination.ToString(), r.gateway.ToString(), r.device,
                 RouteProtocolName(r.protocol), RouteScopeName(r.scope), RouteTypeName(r.type),
                 r.metric);
  return keys;
}

TEST_F(RouteTest, MainTableMatchesIpRouteShow) {
  // A blackhole route, a host route with a metric, and a dhcp default route add a type, a metric
  // and a protocol other than the defaults.
  Ip("route add blackhole 203.0.113.0/24");
  Ip("route add 10.9.9.9 dev br0 metric 7");
  Ip("route add default via 10.1.0.1 proto dhcp");
  ExpectAgree([&] { return OurRoutes(ListRoutes(*ns_, Family::Ipv4)); },
              [&] { return OracleRoutes(IpJson("-4 route show"), 4); });
  ExpectAgree([&] { return OurRoutes(ListRoutes(*ns_, Family::Ipv6)); },
              [&] { return OracleRoutes(IpJson("-6 route show"), 6); });
  // The local table is not the main one.
  for (const Route& r : ListRoutes(*ns_))
    EXPECT_EQ(r.table, kMainTable);
  // Table 255 is asked for explicitly, and it must match ip's count for the local table.
  EXPECT_EQ(ListRoutes(*ns_, Family::Ipv4, 255).size(), IpJson("-4 route show table local").size());
}

TEST_F(RouteTest, ThousandsOfRoutesAreAllListed) {
  std::string batch;
  for (int i = 0; i < 3000; ++i)
    batch += "route add 172.16." + std::to_string(i / 250) + "." + std::to_string(i % 250) +
             "/32 via 10.1.0.1\n";
  // A single ip process applies all 3000 routes from stdin with -batch.
  ASSERT_EQ(Shell("printf '" + batch + "' | ip -n " + name_ + " -batch -").status, 0);
  const auto routes = ListRoutes(*ns_, Family::Ipv4);
  EXPECT_EQ(routes.size(), IpJson("-4 route show").size());
  EXPECT_EQ(OurRoutes(routes), OracleRoutes(IpJson("-4 route show"), 4));
}

TEST_F(RouteTest, AddReplaceAndDeleteReachTheKernel) {
  RouteSpec wanted;
  wanted.destination = IpPrefix::Parse("203.0.113.0/24");
  wanted.gateway = IpAddress::Parse("10.1.0.1");
  wanted.metric = 50;
  // No device is given. The checks show the kernel picked br0 from the gateway and recorded
  // protocol static.
  AddRoute(*ns_, wanted);
  auto j = IpJson("route show 203.0.113.0/24");
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["gateway"], "10.1.0.1");
  EXPECT_EQ(j[0]["dev"], "br0");
  EXPECT_EQ(j[0]["metric"], 50);
  EXPECT_EQ(j[0]["protocol"], "static");
  ExpectError([&] { AddRoute(*ns_, wanted); }, EEXIST,
              "route 203.0.113.0/24 via 10.1.0.1: already exists");
  wanted.gateway = IpAddress::Parse("10.1.0.254");
  // The third argument true replaces the existing route instead of failing with EEXIST.
  AddRoute(*ns_, wanted, true);
  EXPECT_EQ(IpJson("route show 203.0.113.0/24")[0]["gateway"], "10.1.0.254");

  RouteSpec direct;
  direct.destination = IpPrefix::Parse("2001:db8:7::/48");
  direct.device = "br0";
  AddRoute(*ns_, direct);
  j = IpJson("-6 route show 2001:db8:7::/48");
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["dev"], "br0");

  RouteSpec far;
  far.destination = IpPrefix::Parse("192.0.2.0/24");
  far.gateway = IpAddress::Parse("192.168.77.1");
  try {
    AddRoute(*ns_, far);
    ADD_FAILURE() << "a route through an unreachable gateway was taken";
  } catch (const Error& e) {
    EXPECT_EQ(e.Code(), ENETUNREACH);
    EXPECT_EQ(std::string(e.what()).rfind("route 192.0.2.0/24 via 192.168.77.1: ", 0), 0u)
        << e.what();
  }

  RouteSpec gone;
  // With no gateway set, the deletion matches on destination alone, so it removes the route
  // whatever its current gateway.
  gone.destination = wanted.destination;
  DeleteRoute(*ns_, gone);
  DeleteRoute(*ns_, direct);
  EXPECT_TRUE(IpJson("route show 203.0.113.0/24").empty());
  EXPECT_TRUE(IpJson("-6 route show 2001:db8:7::/48").empty());
  ExpectError([&] { DeleteRoute(*ns_, gone); }, ESRCH, "route 203.0.113.0/24: not found");
}

// Multipath routes, metrics and preferred sources are read from what ip made, then rebuilt from
// their specs, and must come out identical.
TEST_F(RouteTest, MultipathRoutesMetricsAndSourcesAgreeWithIpBothWays) {
  // Read: made with ip, listed by us.
  Ip("route add 192.0.2.0/24 nexthop via 10.1.0.1 dev br0 weight 2 nexthop via 10.1.0.3 dev br0 "
     "weight 5");
  Ip("route add 203.0.113.0/24 via 10.1.0.1 src 10.1.0.2 mtu 1400 advmss 1300");
  std::optional<Route> multipath, metered;
  for (const Route& r : ListRoutes(*ns_, Family::Ipv4)) {
    if (r.destination.ToString() == "192.0.2.0/24")
      multipath = r;
    if (r.destination.ToString() == "203.0.113.0/24")
      metered = r;
  }
  ASSERT_TRUE(multipath && metered);
  const auto hops = IpJson("route show 192.0.2.0/24")[0]["nexthops"];
  ASSERT_EQ(hops.size(), 2u);
  ASSERT_EQ(multipath->nextHops.size(), hops.size());
  for (std::size_t i = 0; i < hops.size(); ++i) {
    EXPECT_EQ(multipath->nextHops[i].gateway.ToString(), hops[i]["gateway"]);
    EXPECT_EQ(multipath->nextHops[i].device, hops[i]["dev"]);
    // ip omits a weight of 1, so 1 is the value compared when the field is absent.
    EXPECT_EQ(multipath->nextHops[i].weight, hops[i].value("weight", 1));
  }
  const auto oracle = IpJson("route show 203.0.113.0/24")[0];
  EXPECT_EQ(metered->prefSource.ToString(), oracle["prefsrc"]);
  std::map<std::string, uint32_t> metrics;
  for (const auto& m : oracle["metrics"])
    for (const auto& [key, value] : m.items())
      metrics[key] = value;
  EXPECT_EQ(metered->mtu, metrics.at("mtu"));
  // Metrics are compared as a map keyed by RTAX codes, so their order in the route does not
  // matter.
  std::map<uint16_t, uint32_t> ours(metered->metrics.begin(), metered->metrics.end());
  EXPECT_EQ(ours, (std::map<uint16_t, uint32_t>{{RTAX_MTU, metrics.at("mtu")},
                                                {RTAX_ADVMSS, metrics.at("advmss")}}));

  // Written: what a listed route's spec makes is the same route, and it
  // deletes exactly that route.
  for (const char* destination : {"192.0.2.0/24", "203.0.113.0/24"}) {
    SCOPED_TRACE(destination);
    const Route& listed = std::string(destination) == "192.0.2.0/24" ? *multipath : *metered;
    const auto before = IpJson(std::string("route show ") + destination);
    // The spec taken from the listed route must delete exactly that route, and adding it again
    // must give back ip's original JSON unchanged.
    RouteSpec spec = SpecOf(listed);
    DeleteRoute(*ns_, spec);
    EXPECT_TRUE(IpJson(std::string("route show ") + destination).empty());
    AddRoute(*ns_, spec);
    EXPECT_EQ(IpJson(std::string("route show ") + destination), before);
  }

  RouteSpec bad;
  bad.destination = IpPrefix::Parse("198.18.0.0/16");
  bad.gateway = IpAddress::Parse("2001:db8::1");
  ExpectError([&] { AddRoute(*ns_, bad); }, EINVAL,
              "route 198.18.0.0/16 via 2001:db8::1: the gateway is not of the destination's "
              "family");
  // With the plain gateway cleared, the family check has to come from the IPv6 next hop, and the
  // message then has no "via" part.
  bad.gateway = {};
  bad.nextHops = {{IpAddress::Parse("10.1.0.1"), "br0", 1, 0},
                  {IpAddress::Parse("2001:db8::1"), "br0", 1, 0}};
  ExpectError([&] { AddRoute(*ns_, bad); }, EINVAL,
              "route 198.18.0.0/16: the gateway is not of the destination's family");
  // Neither refused spec left a route behind.
  EXPECT_TRUE(IpJson("route show 198.18.0.0/16").empty());
}

TEST_F(RouteTest, ProtocolAndScopeNamesAreIps) {
  // Every code both know a name for (ip of Debian 12 has none for 17, which
  // we call mrouted), and one neither knows.
  const int protocols[] = {0,  1,  4,  8,  9,   10,  11,  12,  13,  14, 15,
                           16, 18, 42, 99, 186, 187, 188, 189, 192, 77};
  // Each protocol code gets its own 10.77.<code>.0/24, so both maps key on a distinct destination.
  std::string batch;
  for (int p : protocols)
    batch +=
        "route add 10.77." + std::to_string(p) + ".0/24 dev br0 proto " + std::to_string(p) + "\n";
  // Scopes use 10.78.<scope>.0/24, apart from the protocol routes.
  for (int scope : {200, 254, 77})
    batch += "route add 10.78." + std::to_string(scope) + ".0/24 dev br0 scope " +
             std::to_string(scope) + "\n";
  ASSERT_EQ(Shell("printf '" + batch + "' | ip -n " + name_ + " -batch -").status, 0);
  std::map<std::string, std::pair<std::string, std::string>> oracle, ours;
  for (const auto& r : IpJson("-4 route show"))
    oracle[r["dst"]] = {r.value("protocol", "boot"), r.value("scope", "global")};
  for (const Route& r : ListRoutes(*ns_, Family::Ipv4))
    ours[r.destination.ToString()] = {RouteProtocolName(r.protocol), RouteScopeName(r.scope)};
  EXPECT_EQ(ours, oracle);
  // Scope 255 is not among the routes made, so its name is checked directly.
  EXPECT_EQ(RouteScopeName(255), "nowhere");
}

/// dst, dev, lladdr, state.
using NeighbourKey = std::tuple<std::string, std::string, std::string, std::string>;

TEST_F(NeighbourTest, ListMatchesIpNeighShow) {
  auto oracle = [&] {
    std::set<NeighbourKey> keys;
    for (const auto& n : IpJson("neigh show"))
      keys.emplace(n["dst"], n["dev"], n.value("lladdr", ""), n["state"][0]);
    return keys;
  };
  auto ours = [&] {
    std::set<NeighbourKey> keys;
    // Entries with NudNoArp set are left out of our side, and the comparison holds only if ip's
    // listing lacks them too.
    for (const Neighbour& n : ListNeighbours(*ns_))
      if (!(n.state & NudNoArp))
        keys.emplace(n.address.ToString(), n.device, FormatHwAddress(n.lladdr),
                     NeighbourStateName(n.state));
    return keys;
  };
  ExpectAgree(ours, oracle);
  // This permanent IPv6 neighbour must already exist when the test starts, since the test never
  // adds it.
  EXPECT_TRUE(ours().count({"2001:db8::9", "br0", "02:00:00:00:00:0a", "PERMANENT"}));
}

TEST_F(NeighbourTest, AddAndDeleteReachTheKernel) {
  NeighbourSpec wanted;
  wanted.device = "br0";
  wanted.address = IpAddress::Parse("10.1.0.20");
  wanted.lladdr = ParseHwAddress("02:00:00:00:00:20");
  // No state is set here, and ip reports the entry as PERMANENT.
  AddNeighbour(*ns_, wanted);
  NeighbourSpec router;
  router.device = "br0";
  router.address = IpAddress::Parse("2001:db8::20");
  router.lladdr = ParseHwAddress("02:00:00:00:00:21");
  // The stale state and router flag are chosen so that both show up distinctly in ip's output.
  router.state = NudStale;
  router.router = true;
  AddNeighbour(*ns_, router);
  auto j = IpJson("neigh show 10.1.0.20");
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["lladdr"], "02:00:00:00:00:20");
  EXPECT_EQ(j[0]["state"][0], "PERMANENT");
  j = IpJson("-6 neigh show 2001:db8::20");
  ASSERT_EQ(j.size(), 1u);
  EXPECT_EQ(j[0]["state"][0], "STALE");
  EXPECT_TRUE(j[0].contains("router"));

  ExpectError([&] { AddNeighbour(*ns_, wanted); }, EEXIST,
              "neighbour 10.1.0.20 on br0: already exists");
  wanted.lladdr = ParseHwAddress("02:00:00:00:00:22");
  // With replace set, the existing entry's link-layer address is overwritten instead of EEXIST
  // being raised.
  AddNeighbour(*ns_, wanted, true);
  EXPECT_EQ(IpJson("neigh show 10.1.0.20")[0]["lladdr"], "02:00:00:00:00:22");
  DeleteNeighbour(*ns_, "br0", wanted.address);
  DeleteNeighbour(*ns_, "br0", router.address);
  EXPECT_TRUE(IpJson("neigh show 10.1.0.20").empty());
  // Deleting an entry that is already gone gives ENOENT.
  ExpectError([&] { DeleteNeighbour(*ns_, "br0", wanted.address); }, ENOENT,
              "neighbour 10.1.0.20 on br0: not found");
}

TEST(IpText, AddressesAndPrefixesRoundTripAndRefuseJunk) {
  // Printing gives lowercase hex with the longest zero run compressed.
  EXPECT_EQ(IpAddress::Parse("2001:DB8:0::1").ToString(), "2001:db8::1");
  EXPECT_EQ(IpPrefix::Parse("10.0.0.0/8").ToString(), "10.0.0.0/8");
  // The all-zero /0 prefix prints as "default", as ip shows it.
  EXPECT_EQ(IpPrefix::Parse("0.0.0.0/0").ToString(), "default");
  // A bare address parses with its family's full length, 32 for IPv4.
  EXPECT_EQ(IpPrefix::Parse("10.0.0.1").length, 32);
  for (const char* bad : {"10.0.0.0/33", "10.0.0.0/", "10.0.0.0/8x", "1.2.3", "::1/129", "x"})
    EXPECT_THROW(IpPrefix::Parse(bad), Error) << bad;
  EXPECT_EQ(FormatHwAddress(ParseHwAddress("02:AB:cd:00:00:01")), "02:ab:cd:00:00:01");
  // Only six colon-separated hex bytes are accepted. A dash separator, short forms and non-hex
  // digits are all refused.
  for (const char* bad : {"", "02:ab:", "0g:00:00:00:00:00", "02-00-00-00-00-00", "2:00"})
    EXPECT_THROW(ParseHwAddress(bad), Error) << bad;
}

} // namespace
