//===- tests/linux/host/ModelTest.cpp - The mapping rules on made-up records ===//
#include "Model.h"

#include "HostCtl/Network/IpConfig.h"

#include <gtest/gtest.h>

namespace {

using namespace LinuxHost::Model;
using LinuxNet::Family;
using LinuxNet::IpAddress;
using LinuxNet::IpPrefix;

// Builds a default route in the main table on interface \p index, with device name "dev<index>"
// and a destination left as the zero-length prefix of the gateway's family; the protocol is 4
// unless given, and the type is 1.
LinuxNet::Route Default(int index, const char* gateway, uint32_t metric, uint8_t protocol = 4) {
  LinuxNet::Route r;
  r.gateway = IpAddress::Parse(gateway);
  r.family = r.gateway.family;
  r.destination.address.family = r.family;
  r.index = index;
  r.device = "dev" + std::to_string(index);
  r.metric = metric;
  r.protocol = protocol;
  r.type = 1;
  r.table = LinuxNet::kMainTable;
  return r;
}

// Builds an address record on interface \p index from "address/length" text; it is permanent
// unless other flags are given.
LinuxNet::Address Addr(int index, const char* prefix, uint32_t flags = LinuxNet::AddrPermanent) {
  LinuxNet::Address a;
  IpPrefix p = IpPrefix::Parse(prefix);
  a.index = index;
  a.local = p.address;
  a.prefixLength = p.length;
  a.flags = flags;
  return a;
}

// Four IPv4 default routes, two per interface: index 2 has metrics 100 and 50, and index 3 has 0
// and 1.
TEST(LinuxHostModel, DefaultRoutesPerInterfaceAndTheFreeMetric) {
  std::vector<LinuxNet::Route> routes = {Default(2, "10.1.0.1", 100), Default(3, "10.2.0.1", 0),
                                         Default(2, "10.1.0.254", 50), Default(3, "10.2.0.9", 1)};
  // Of index 2's two defaults, the one with the lower metric, 50, is expected.
  EXPECT_EQ(InterfaceDefault(routes, 2, Family::Ipv4)->metric, 50u);
  // No route is on index 4, and index 2 has no IPv6 default, so both lookups give null.
  EXPECT_EQ(InterfaceDefault(routes, 4, Family::Ipv4), nullptr);
  EXPECT_EQ(InterfaceDefault(routes, 2, Family::Ipv6), nullptr);
  // Across all interfaces the lowest metric, 0 on index 3, decides the netstack's default.
  EXPECT_EQ(NetstackDefault(routes, Family::Ipv4)->gateway.ToString(), "10.2.0.1");
  // Counting up from 0, metrics 0 and 1 are taken, so 2 is the first free one; with no IPv6
  // default at all, the start value of 1024 is already free.
  EXPECT_EQ(FreeDefaultMetric(routes, Family::Ipv4, 0), 2u);
  EXPECT_EQ(FreeDefaultMetric(routes, Family::Ipv6, 1024), 1024u);
}

TEST(LinuxHostModel, AGatewayIsOnLinkByTheLinksSubnetsOrDirectRoutes) {
  std::vector<LinuxNet::Address> addresses = {Addr(2, "10.2.0.2/24"), Addr(3, "10.3.0.2/24"),
                                              Addr(2, "2001:db8:1::2/64")};
  LinuxNet::Route direct;
  direct.destination = IpPrefix::Parse("192.0.2.0/24");
  direct.index = 2;
  direct.type = 1;
  direct.table = LinuxNet::kMainTable;
  LinuxNet::Route connected = direct;
  connected.destination = IpPrefix::Parse("172.16.0.0/16");
  connected.protocol = 2; // The kernel's, for an address gone by now.
  std::vector<LinuxNet::Route> routes = {direct, connected};
  EXPECT_TRUE(OnLink(IpAddress::Parse("10.2.0.1"), 2, addresses, routes));
  EXPECT_FALSE(OnLink(IpAddress::Parse("10.3.0.1"), 2, addresses, routes));
  EXPECT_TRUE(OnLink(IpAddress::Parse("192.0.2.1"), 2, addresses, routes));
  EXPECT_FALSE(OnLink(IpAddress::Parse("172.16.0.1"), 2, addresses, routes));
  // A link-local gateway is expected on link even on index 3, which has no IPv6 address.
  EXPECT_TRUE(OnLink(IpAddress::Parse("fe80::1"), 3, addresses, routes));
  EXPECT_TRUE(OnLink(IpAddress::Parse("2001:db8:1::1"), 2, addresses, routes));
  // 2001:db8:ffff::1 differs from 2001:db8:1::/64 within the first 64 bits.
  EXPECT_FALSE(OnLink(IpAddress::Parse("2001:db8:ffff::1"), 2, addresses, routes));
}

// Index 2 has an IPv4 address, a global IPv6 address and a link-local one with scope 253 and
// protocol 3; index 3 has one IPv6 address.
TEST(LinuxHostModel, DownTakesWhatTheKernelDoesNotMakeAgain) {
  LinuxNet::Address linkLocal = Addr(2, "fe80::1/64");
  linkLocal.scope = 253;
  linkLocal.protocol = 3;
  std::vector<LinuxNet::Address> addresses = {Addr(2, "10.2.0.2/24"), Addr(2, "2001:db8::2/64"),
                                              linkLocal, Addr(3, "2001:db8:3::2/64")};
  std::vector<LinuxNet::Route> routes = {Default(2, "10.2.0.1", 0), Default(2, "fe80::1", 1024, 9),
                                         Default(2, "fe80::2", 1024, 2), Default(3, "10.3.0.1", 0)};
  LinuxNet::Neighbour permanent, dynamic;
  permanent.index = dynamic.index = 2;
  permanent.state = LinuxNet::NudPermanent;
  dynamic.state = LinuxNet::NudReachable;
  Dropped dropped = DroppedByDown(2, addresses, routes, {permanent, dynamic});
  // Only index 2's global IPv6 address is expected; the IPv4 address, the link-local one and index
  // 3's address are all left out.
  ASSERT_EQ(dropped.addresses.size(), 1u);
  EXPECT_EQ(dropped.addresses[0].local.ToString(), "2001:db8::2");
  // The kernel's own route comes back by itself on up; the advertised one
  // only with the router's next advertisement, so it is put back.
  ASSERT_EQ(dropped.routes.size(), 2u);
  // The protocol 4 and protocol 9 routes on index 2 are listed in input order; the protocol 2
  // route and index 3's route are left out.
  EXPECT_EQ(dropped.routes[0].gateway.ToString(), "10.2.0.1");
  EXPECT_EQ(dropped.routes[1].gateway.ToString(), "fe80::1");
  // Only one of index 2's two neighbours is expected.
  EXPECT_EQ(dropped.neighbours.size(), 1u);
}

TEST(LinuxHostModel, PrefixesCompareEveryBitOfTheirLength) {
  const IpPrefix v4 = IpPrefix::Parse("10.2.0.0/24");
  EXPECT_TRUE(Contains(v4, IpAddress::Parse("10.2.0.255")));
  EXPECT_FALSE(Contains(v4, IpAddress::Parse("10.2.1.0"))); // The last bit of the prefix.
  // A family mismatch gives false.
  EXPECT_FALSE(Contains(v4, IpAddress::Parse("2001:db8::1")));
  // A /127 leaves one host bit, so 2001:db8:: and 2001:db8::1 are inside and 2001:db8::2 is not.
  const IpPrefix v6 = IpPrefix::Parse("2001:db8::/127");
  EXPECT_TRUE(Contains(v6, IpAddress::Parse("2001:db8::1")));
  EXPECT_FALSE(Contains(v6, IpAddress::Parse("2001:db8::2")));
  EXPECT_TRUE(Contains(IpPrefix::Parse("0.0.0.0/0"), IpAddress::Parse("192.0.2.1")));
  // With 23 bits kept, the third byte 3 (00000011) loses its last bit and becomes 2; the broadcast
  // sets all 9 host bits, which gives 10.2.3.255.
  EXPECT_EQ(NetworkOf(IpPrefix::Parse("10.2.3.4/23")).ToString(), "10.2.2.0/23");
  EXPECT_EQ(BroadcastOf(IpPrefix::Parse("10.2.3.4/23")).ToString(), "10.2.3.255");
}

// Each flag is added on top of the ones before it, and the status reads as the worst flag set:
// preferred with none, then deprecated, tentative and duplicated.
TEST(LinuxHostModel, AnIpv6AddressesStatusIsItsWorstFlag) {
  using namespace HostCtl::Network;
  LinuxNet::Address a = Addr(2, "2001:db8::2/64");
  EXPECT_EQ(Ipv6Status(a), Ipv6StatusPreferred);
  a.flags |= LinuxNet::AddrDeprecated;
  EXPECT_EQ(Ipv6Status(a), Ipv6StatusDeprecated);
  a.flags |= LinuxNet::AddrTentative;
  EXPECT_EQ(Ipv6Status(a), Ipv6StatusTentative);
  // A failed duplicate detection leaves the address tentative too.
  a.flags |= LinuxNet::AddrDadFailed;
  EXPECT_EQ(Ipv6Status(a), Ipv6StatusDuplicated);
  // A permanent address is static; one with no flags and a valid lifetime of 3600 is DHCP; one
  // with no flags and protocol 2 is autoconfigured.
  EXPECT_EQ(Ipv6Type(Addr(2, "2001:db8::2/64")), Ipv6AddressStatic);
  LinuxNet::Address leased = Addr(2, "2001:db8::3/128", 0);
  leased.validLifetime = 3600;
  EXPECT_EQ(Ipv6Type(leased), Ipv6AddressDhcp);
  LinuxNet::Address advertised = Addr(2, "2001:db8::4/64", 0);
  advertised.protocol = 2;
  EXPECT_EQ(Ipv6Type(advertised), Ipv6AddressAutoconf);
}

// Of index 2's routes only the IPv4 default with protocol 4 goes along; the IPv6 route, the
// protocol 2 route and index 3's route stay.
TEST(LinuxHostModel, TheLastIpv4AddressTakesOnlyIpv4RoutesAndNeighboursAlong) {
  std::vector<LinuxNet::Route> routes = {Default(2, "10.2.0.1", 0), Default(2, "2001:db8::1", 0),
                                         Default(2, "10.2.0.9", 5, 2), Default(3, "10.3.0.1", 0)};
  LinuxNet::Neighbour v4, v6, learnt;
  v4.index = v6.index = learnt.index = 2;
  v4.address = IpAddress::Parse("10.2.0.7");
  v6.address = IpAddress::Parse("2001:db8::7");
  learnt.address = IpAddress::Parse("10.2.0.8");
  // Of the three neighbours only the permanent IPv4 one is expected to go along; the IPv6 one and
  // the reachable IPv4 one stay.
  v4.state = v6.state = LinuxNet::NudPermanent;
  learnt.state = LinuxNet::NudReachable;
  Dropped dropped = DroppedWithIpv4(2, routes, {v4, v6, learnt});
  ASSERT_EQ(dropped.routes.size(), 1u);
  EXPECT_EQ(dropped.routes[0].gateway.ToString(), "10.2.0.1");
  ASSERT_EQ(dropped.neighbours.size(), 1u);
  EXPECT_EQ(dropped.neighbours[0].address.ToString(), "10.2.0.7");
}

TEST(LinuxHostModel, StepsReadAsIpWouldSayThem) {
  // The route's protocol 16 shows as "proto dhcp" on add, and the del text leaves the protocol
  // out.
  LinuxNet::RouteSpec route = LinuxNet::SpecOf(Default(2, "2001:db8::1", 1025, 16));
  route.table = 100;
  EXPECT_EQ(RouteText("add", route),
            "ip -6 route add default via 2001:db8::1 dev dev2 table 100 metric 1025 proto dhcp");
  EXPECT_EQ(RouteText("del", route),
            "ip -6 route del default via 2001:db8::1 dev dev2 table 100 metric 1025");
  LinuxNet::AddressSpec address = LinuxNet::SpecOf(Addr(2, "10.2.0.2/24"));
  address.device = "vmnic1";
  address.broadcast = BroadcastOf({address.prefix.address, 24});
  EXPECT_EQ(AddressText("add", address), "ip address add 10.2.0.2/24 brd 10.2.0.255 dev vmnic1");
  LinuxNet::LinkChange change;
  // An empty master reads as nomaster, and up false reads as down.
  change.master = "";
  change.up = false;
  EXPECT_EQ(LinkText("vmnic0", change), "ip link set vmnic0 nomaster down");
  // Protocols 2, 16 and 3 name the route's source as connected, dhcp and user.
  EXPECT_STREQ(RouteSource(2), "connected");
  EXPECT_STREQ(RouteSource(16), "dhcp");
  EXPECT_STREQ(RouteSource(3), "user");
}

// An add of an SA or policy whose name is taken: --may-exist excuses it only
// when the held object is what the add asks for, and the kernel's listing
// fills in fields the add never gives.
LinuxNet::XfrmState Sa() {
  // The SA asked for: a null cipher with no key and an HMAC with a four-byte key, both with
  // truncation 0.
  LinuxNet::XfrmState s;
  s.source = IpAddress::Parse("2001:db8::1");
  s.destination = IpAddress::Parse("2001:db8::2");
  s.spi = 0x1234;
  s.encryption = {"ecb(cipher_null)", {}, 0};
  s.integrity = {"hmac(sha1)", {0x00, 0x11, 0x22, 0x33}, 0};
  return s;
}

// The listing adds a reqid, a 96-bit truncation and a selector family that the add leaves unset;
// SaDifference ignores all three, so the difference is empty.
TEST(LinuxHostIpsecName, AnSaAsListedIsTheSaAskedFor) {
  LinuxNet::XfrmState listed = Sa();
  listed.reqid = 7;
  listed.integrity.truncationBits = 96;
  listed.selector.source.address.family = Family::Ipv6;
  EXPECT_EQ(SaDifference(listed, Sa()), "");

  LinuxNet::XfrmState other = Sa();
  other.spi = 0x1235;
  // The listed value comes first and the asked-for one second; the SPI is printed in hex.
  EXPECT_EQ(SaDifference(listed, other), "its SPI is 0x1234, not 0x1235");
  other = Sa();
  other.destination = IpAddress::Parse("2001:db8::9");
  EXPECT_EQ(SaDifference(listed, other), "its destination is 2001:db8::2, not 2001:db8::9");
  other = Sa();
  other.mode = LinuxNet::XfrmTunnel;
  // Sa() leaves the mode at its default, which the message shows as transport.
  EXPECT_EQ(SaDifference(listed, other), "its mode is transport, not tunnel");
  other = Sa();
  other.integrity.name = "hmac(sha256)";
  EXPECT_EQ(SaDifference(listed, other), "its integrity algorithm is hmac(sha1), not hmac(sha256)");
  other = Sa();
  other.hardLifetime = 60;
  // An unset hard lifetime reads as 0.
  EXPECT_EQ(SaDifference(listed, other), "its lifetime is 0, not 60");
  // Keys are compared, never shown.
  other = Sa();
  other.integrity.key = {0xff, 0xee, 0xdd, 0xcc};
  EXPECT_EQ(SaDifference(listed, other), "its keys differ");
  other = Sa();
  other.encryption.key = {0x01};
  EXPECT_EQ(SaDifference(listed, other), "its keys differ");
}

// The policy asked for: outbound from 2001:db8::/64 to ::/0, with no templates.
LinuxNet::XfrmPolicy Sp() {
  LinuxNet::XfrmPolicy p;
  p.selector.source = IpPrefix::Parse("2001:db8::/64");
  p.selector.destination = IpPrefix::Parse("::/0");
  p.direction = LinuxNet::XfrmOut;
  return p;
}

// The index and priority that the listing fills in are ignored.
TEST(LinuxHostIpsecName, APolicyAsListedIsThePolicyAskedFor) {
  LinuxNet::XfrmPolicy listed = Sp();
  listed.index = 4097;
  listed.priority = 0;
  // The kernel lists an empty selector address without a family.
  listed.selector.destination.address = IpAddress();
  // An empty address without a family still matches ::/0, so nothing differs.
  EXPECT_EQ(SpDifference(listed, Sp()), "");

  LinuxNet::XfrmPolicy other = Sp();
  other.action = LinuxNet::XfrmBlock;
  // An unset action prints as none, and XfrmBlock prints as discard.
  EXPECT_EQ(SpDifference(listed, other), "its action is none, not discard");
  other = Sp();
  other.direction = LinuxNet::XfrmIn;
  EXPECT_EQ(SpDifference(listed, other), "its direction is out, not in");
  other = Sp();
  other.selector.source = IpPrefix::Parse("2001:db8::/80");
  EXPECT_EQ(SpDifference(listed, other), "its source is 2001:db8::/64, not 2001:db8::/80");
  other = Sp();
  other.selector.protocol = 6;
  other.selector.destinationPort = 22;
  // The protocol also differs, yet the expected message names the destination port.
  EXPECT_EQ(SpDifference(listed, other), "its destination port is 0, not 22");
  // Not "any" for a prefix of another length.
  other = Sp();
  other.selector.destination = IpPrefix::Parse("::/8");
  EXPECT_NE(SpDifference(listed, other), "");

  // A policy that needs an SA: bound to another SA, or to none.
  LinuxNet::XfrmPolicy bound = Sp();
  // A template with SPI 0x1234 makes the policy's action ipsec.
  bound.templates.emplace_back().spi = 0x1234;
  other = bound;
  other.templates[0].spi = 0x999;
  EXPECT_EQ(SpDifference(bound, other), "its SA's SPI is 0x1234, not 0x999");
  other.templates[0].spi = 0;
  // SPI 0 in the asked-for template prints as any, and it still differs from a bound 0x1234.
  EXPECT_EQ(SpDifference(bound, other), "its SA's SPI is 0x1234, not any");
  // With no template the asked-for action is none.
  EXPECT_EQ(SpDifference(bound, Sp()), "its action is ipsec, not none");
  EXPECT_EQ(SpDifference(bound, bound), "");
}

} // namespace
