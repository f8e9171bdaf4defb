//===- linux/host/Model.cpp - The mapping rules, on records ----------------===//
#include "Model.h"

#include "HostCtl/Network/IpConfig.h"
#include "HostCtl/Presence.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>

namespace LinuxHost::Model {

using LinuxNet::Address;
using LinuxNet::Family;
using LinuxNet::IpAddress;
using LinuxNet::IpPrefix;
using LinuxNet::Neighbour;
using LinuxNet::Route;

namespace {

// Routes of this table are never put into a Dropped list: both DroppedByDown and DroppedWithIpv4
// skip it.
constexpr uint8_t kUnicast = 1; ///< RTN_UNICAST.
constexpr uint32_t kLocalTable = 255;
constexpr uint8_t kFromRa = 9; ///< RTPROT_RA.

/// Routes the kernel makes and makes again by itself: for addresses and
/// links (kernel), from redirects and from router advertisements.
bool MadeByKernel(const Route& route) {
  // Protocols 1 and 2 plus router advertisements. DroppedByDown still keeps kFromRa routes despite
  // this test, while DroppedWithIpv4 leaves them out.
  return route.protocol == 1 || route.protocol == 2 || route.protocol == kFromRa;
}

/// Whether \p route holds only hops through link \p index.
bool OnlyThrough(const Route& route, int index) {
  // A single-path route is judged by its own index. A multipath route is judged by its hops alone,
  // so hops through links 3 and 3 count for link 3, while hops through 3 and 4 do not.
  if (route.nextHops.empty())
    return route.index == index;
  return std::all_of(route.nextHops.begin(), route.nextHops.end(),
                     [&](const LinuxNet::NextHop& hop) { return hop.index == index; });
}

/// The route's gateway, its first hop's for a multipath route.
const IpAddress& GatewayOf(const Route& route) {
  // For a multipath route only hop 0's gateway counts, so NetstackDefault accepts a multipath
  // default whose first hop has a gateway.
  return route.nextHops.empty() ? route.gateway : route.nextHops[0].gateway;
}

/// The route with the lowest metric among \p routes that pass \p keep.
template <typename Keep> const Route* Lowest(const std::vector<Route>& routes, const Keep& keep) {
  // The strict less-than keeps the earliest route among equal metrics: with metrics 100, 50, 50
  // the first 50 is returned. The result is null when nothing passes keep.
  const Route* best = nullptr;
  for (const Route& route : routes)
    if (keep(route) && (!best || route.metric < best->metric))
      best = &route;
  return best;
}

// A destination length of 0 is the default of either family. The type check skips other route
// types that sit in the main table.
bool IsMainDefault(const Route& route, Family family) {
  return route.family == family && route.table == LinuxNet::kMainTable &&
         route.destination.length == 0 && route.type == kUnicast;
}

} // namespace

bool Contains(const IpPrefix& prefix, const IpAddress& address) {
  if (prefix.address.family != address.family || prefix.length > address.Length() * 8)
    return false;
  for (std::size_t bit = 0; bit < prefix.length; ++bit) {
    // Bit 9, for example, tests byte 1 with mask 0x40.
    const uint8_t mask = static_cast<uint8_t>(0x80u >> (bit % 8));
    if ((prefix.address.bytes[bit / 8] & mask) != (address.bytes[bit / 8] & mask))
      return false;
  }
  return true;
}

IpPrefix NetworkOf(const IpPrefix& prefix) {
  IpPrefix network = prefix;
  for (std::size_t bit = prefix.length; bit < prefix.address.Length() * 8; ++bit)
    network.address.bytes[bit / 8] &= static_cast<uint8_t>(~(0x80u >> (bit % 8)));
  return network;
}

IpAddress BroadcastOf(const IpPrefix& prefix) {
  IpAddress broadcast = prefix.address;
  for (std::size_t bit = prefix.length; bit < 32; ++bit)
    broadcast.bytes[bit / 8] |= static_cast<uint8_t>(0x80u >> (bit % 8));
  return broadcast;
}

// Copies the matching records in dump order; empty when the link has no IPv4 address.
std::vector<Address> Ipv4Of(const std::vector<Address>& addresses, int index) {
  std::vector<Address> found;
  for (const Address& a : addresses)
    if (a.index == index && a.local.family == Family::Ipv4)
      found.push_back(a);
  return found;
}

// One pass over the dump. An exact match with recorded on both address and length returns at once,
// even when it is secondary. Otherwise the first non-secondary address seen is kept. A link with
// only secondary addresses and no match yields null.
const Address* InterfaceIpv4(const std::vector<Address>& addresses, int index,
                             const std::optional<IpPrefix>& recorded) {
  const Address* first = nullptr;
  for (const Address& a : addresses) {
    if (a.index != index || a.local.family != Family::Ipv4)
      continue;
    if (recorded && a.local == recorded->address && a.prefixLength == recorded->length)
      return &a;
    if (!first && !(a.flags & LinuxNet::AddrSecondary))
      first = &a;
  }
  return first;
}

// Unlike OnlyThrough, the route's own index or any single matching hop is enough.
bool Through(const Route& route, int index) {
  if (route.index == index)
    return true;
  return std::any_of(route.nextHops.begin(), route.nextHops.end(),
                     [&](const LinuxNet::NextHop& hop) { return hop.index == index; });
}

// Only single-path defaults with a gateway, on exactly this link, qualify. A multipath default is
// never an interface's gateway here.
const Route* InterfaceDefault(const std::vector<Route>& routes, int index, Family family) {
  return Lowest(routes, [&](const Route& r) {
    return IsMainDefault(r, family) && r.nextHops.empty() && r.index == index && r.gateway.IsSet();
  });
}

// Any link and multipath routes are allowed, judged by GatewayOf; the lowest metric wins.
const Route* NetstackDefault(const std::vector<Route>& routes, Family family) {
  return Lowest(routes,
                [&](const Route& r) { return IsMainDefault(r, family) && GatewayOf(r).IsSet(); });
}

// Collects the metrics of every main-table default of the family, whatever its type or gateway,
// then counts up from from. With 100 and 101 taken and from set to 100, the result is 102.
uint32_t FreeDefaultMetric(const std::vector<Route>& routes, Family family, uint32_t from) {
  std::set<uint32_t> taken;
  for (const Route& route : routes)
    if (route.family == family && route.table == LinuxNet::kMainTable &&
        route.destination.length == 0)
      taken.insert(route.metric);
  uint32_t metric = from;
  while (taken.count(metric))
    ++metric;
  return metric;
}

bool OnLink(const IpAddress& gateway, int index, const std::vector<Address>& addresses,
            const std::vector<Route>& routes) {
  // fe80::/10: the first byte is 0xfe and the top two bits of the second byte are 10.
  if (gateway.family == Family::Ipv6 && gateway.bytes[0] == 0xfe &&
      (gateway.bytes[1] & 0xc0) == 0x80)
    return true;
  for (const Address& a : addresses)
    if (a.index == index && !a.peer.IsSet() && !(a.flags & LinuxNet::AddrNoPrefixRoute) &&
        Contains({a.local, a.prefixLength}, gateway))
      return true;
  // Routes without a gateway that someone added (the kernel's own follow
  // the addresses, which were looked at above).
  for (const Route& r : routes)
    if (r.table == LinuxNet::kMainTable && r.type == kUnicast && r.nextHops.empty() &&
        r.index == index && !r.gateway.IsSet() && !r.IsKernels() &&
        Contains(r.destination, gateway))
      return true;
  return false;
}

// Searches every address passed in, of any link and family, and returns the first whose prefix
// holds the gateway. Callers choose the set by what they pass.
const Address* SubnetOf(const IpAddress& gateway, const std::vector<Address>& addresses) {
  for (const Address& a : addresses)
    if (Contains({a.local, a.prefixLength}, gateway))
      return &a;
  return nullptr;
}

// Every protocol other than the two cases below maps to user.
const char* RouteSource(uint8_t protocol) {
  switch (protocol) {
  case 2: // kernel
    return "connected";
  case 16: // dhcp
    return "dhcp";
  default:
    return "user";
  }
}

// The order matters: a kernel-made address is autoconf even if it has a lifetime, and only after
// that does a dynamic address count as DHCP.
int Ipv6Type(const Address& address) {
  if (IsKernelsAddress(address))
    return HostCtl::Network::Ipv6AddressAutoconf;
  if (address.IsDynamic())
    return HostCtl::Network::Ipv6AddressDhcp;
  return HostCtl::Network::Ipv6AddressStatic;
}

// Flags are checked in priority order. A failed duplicate check beats tentative, and tentative
// beats deprecated, so an address that is both tentative and deprecated reports tentative.
int Ipv6Status(const Address& address) {
  if (address.flags & LinuxNet::AddrDadFailed)
    return HostCtl::Network::Ipv6StatusDuplicated;
  if (address.flags & LinuxNet::AddrTentative)
    return HostCtl::Network::Ipv6StatusTentative;
  if (address.flags & LinuxNet::AddrDeprecated)
    return HostCtl::Network::Ipv6StatusDeprecated;
  return HostCtl::Network::Ipv6StatusPreferred;
}

bool IsKernelsAddress(const Address& address) {
  // IFA_PROTO: 1 loopback, 2 router advertisement, 3 link-local (5.18+).
  if (address.protocol >= 1 && address.protocol <= 3)
    return true;
  // With protocol 0 it falls back to the address's shape: scope 253, IPv6, permanent, /64 and
  // without AddrNoDad. An otherwise identical address added with nodad is therefore not counted as
  // the kernel's.
  return address.protocol == 0 && address.scope == 253 && address.local.family == Family::Ipv6 &&
         address.IsPermanent() && address.prefixLength == 64 &&
         !(address.flags & LinuxNet::AddrNoDad);
}

// Filters the three dumps by link into the records to be put back. IPv4 addresses are not listed.
// Routes of any family through only this link are included unless they are made by the kernel,
// router-advertised ones excepted.
Dropped DroppedByDown(int index, const std::vector<Address>& addresses,
                      const std::vector<Route>& routes, const std::vector<Neighbour>& neighbours) {
  Dropped dropped;
  for (const Address& a : addresses)
    if (a.index == index && a.local.family == Family::Ipv6 && !IsKernelsAddress(a))
      dropped.addresses.push_back(a);
  // Routes a router advertised come back only with its next advertisement,
  // which may be minutes away: they are put back too, with the lifetime
  // they had left.
  for (const Route& r : routes)
    if (r.table != kLocalTable && (!MadeByKernel(r) || r.protocol == kFromRa) &&
        OnlyThrough(r, index))
      dropped.routes.push_back(r);
  // Only entries with NudPermanent set are kept; other states are left out.
  for (const Neighbour& n : neighbours)
    if (n.index == index && (n.state & LinuxNet::NudPermanent))
      dropped.neighbours.push_back(n);
  return dropped;
}

// IPv4 routes only. Router-advertised routes are excluded here along with the other kernel-made
// ones, and the local table is skipped as in DroppedByDown.
Dropped DroppedWithIpv4(int index, const std::vector<Route>& routes,
                        const std::vector<Neighbour>& neighbours) {
  Dropped dropped;
  for (const Route& r : routes)
    if (r.family == Family::Ipv4 && r.table != kLocalTable && !MadeByKernel(r) &&
        OnlyThrough(r, index))
      dropped.routes.push_back(r);
  for (const Neighbour& n : neighbours)
    if (n.index == index && n.address.family == Family::Ipv4 && (n.state & LinuxNet::NudPermanent))
      dropped.neighbours.push_back(n);
  return dropped;
}

// Protocols 0 and 4 print no proto, and del lines leave out proto and expires. Of the metrics,
// only key 2 is printed, as mtu. Example: add with protocol 16 and metric 2 set to 1400 gives "ip
// route add NAME proto <RouteProtocolName(16)> mtu 1400".
std::string RouteText(const char* verb, const LinuxNet::RouteSpec& route) {
  const bool v6 = route.destination.address.family == Family::Ipv6;
  // The family, and so "ip -6", is taken from the destination prefix alone.
  std::string text = std::string(v6 ? "ip -6 route " : "ip route ") + verb + " " + RouteName(route);
  if (route.protocol != 4 && route.protocol != 0 && std::string(verb) != "del")
    text += " proto " + LinuxNet::RouteProtocolName(route.protocol);
  for (const auto& [metric, value] : route.metrics)
    if (metric == 2)
      text += " mtu " + std::to_string(value);
  if (route.expires && std::string(verb) != "del")
    text += " expires " + std::to_string(route.expires);
  return text;
}

std::string RouteName(const LinuxNet::RouteSpec& route) {
  std::string text;
  // Non-unicast routes get their type name in front, as ip prints it.
  if (route.type != kUnicast)
    text += LinuxNet::RouteTypeName(route.type) + " ";
  text += route.destination.ToString();
  if (!route.nextHops.empty()) {
    // Each hop becomes its own nexthop clause. A weight of 1 or 0 is not printed.
    for (const LinuxNet::NextHopSpec& hop : route.nextHops) {
      text += " nexthop";
      if (hop.gateway.IsSet())
        text += " via " + hop.gateway.ToString();
      if (!hop.device.empty())
        text += " dev " + hop.device;
      if (hop.weight > 1)
        text += " weight " + std::to_string(hop.weight);
    }
  } else {
    if (route.gateway.IsSet())
      text += " via " + route.gateway.ToString();
    if (!route.device.empty())
      text += " dev " + route.device;
  }
  // Bit 4 of flags prints onlink.
  if (route.flags & 4)
    text += " onlink";
  // The main table and metric 0 are left out of the name.
  if (route.table != LinuxNet::kMainTable)
    text += " table " + std::to_string(route.table);
  if (route.metric)
    text += " metric " + std::to_string(route.metric);
  if (route.prefSource.IsSet())
    text += " src " + route.prefSource.ToString();
  return text;
}

// For del the line ends after dev, without brd, label, flags or lifetimes.
std::string AddressText(const char* verb, const LinuxNet::AddressSpec& address) {
  std::string text = std::string("ip address ") + verb + " " + address.prefix.address.ToString() +
                     "/" + std::to_string(address.prefix.length);
  if (address.broadcast.IsSet() && std::string(verb) != "del")
    text += " brd " + address.broadcast.ToString();
  text += " dev " + address.device;
  if (std::string(verb) == "del")
    return text;
  if (!address.label.empty())
    text += " label " + address.label;
  // nodad is printed if either the spec's noDad or the flag asks for it.
  if (address.noDad || (address.flags & LinuxNet::AddrNoDad))
    text += " nodad";
  if (address.flags & LinuxNet::AddrNoPrefixRoute)
    text += " noprefixroute";
  // Lifetimes are printed only when the valid lifetime is not kForever, and the preferred lifetime
  // then always goes with it.
  if (address.validLifetime != LinuxNet::kForever)
    text += " valid_lft " + std::to_string(address.validLifetime) + " preferred_lft " +
            std::to_string(address.preferredLifetime);
  return text;
}

// del prints only the address and the device. Other verbs add lladdr when known, router, and the
// nud state lowercased.
std::string NeighbourText(const char* verb, const LinuxNet::NeighbourSpec& neighbour) {
  std::string text = std::string("ip neigh ") + verb + " " + neighbour.address.ToString();
  if (std::string(verb) != "del") {
    if (!neighbour.lladdr.empty())
      text += " lladdr " + LinuxNet::FormatHwAddress(neighbour.lladdr);
  }
  text += " dev " + neighbour.device;
  if (std::string(verb) != "del") {
    if (neighbour.router)
      text += " router";
    std::string state = LinuxNet::NeighbourStateName(neighbour.state);
    std::transform(state.begin(), state.end(), state.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    text += " nud " + state;
  }
  return text;
}

// Optional fields are appended in a fixed order. An empty master string prints nomaster. An up of
// false prints down, and an unset up prints neither.
std::string LinkText(const std::string& name, const LinuxNet::LinkChange& change) {
  std::string text = "ip link set " + name;
  if (change.name)
    text += " name " + *change.name;
  if (change.master)
    text += change.master->empty() ? " nomaster" : " master " + *change.master;
  if (change.address)
    text += " address " + LinuxNet::FormatHwAddress(*change.address);
  if (change.mtu)
    text += " mtu " + std::to_string(*change.mtu);
  if (change.alias)
    text += " alias \"" + *change.alias + "\"";
  if (change.up)
    text += *change.up ? " up" : " down";
  return text;
}

// Copies the fields needed to add the entry again; router is read from flag bit 0x80.
LinuxNet::NeighbourSpec SpecOf(const Neighbour& neighbour) {
  LinuxNet::NeighbourSpec spec;
  spec.device = neighbour.device;
  spec.address = neighbour.address;
  spec.lladdr = neighbour.lladdr;
  spec.state = neighbour.state;
  spec.router = (neighbour.flags & 0x80) != 0;
  return spec;
}

// --- IPsec.

namespace {

/// The unspecified address of either family and an unset one are the same
/// "any" to the kernel, which lists an empty selector with either.
bool SameAddress(const LinuxNet::IpAddress& a, const LinuxNet::IpAddress& b) {
  auto any = [](const LinuxNet::IpAddress& x) {
    return std::all_of(x.bytes.begin(), x.bytes.end(), [](uint8_t byte) { return byte == 0; });
  };
  return a == b || (any(a) && any(b));
}
bool SamePrefix(const LinuxNet::IpPrefix& a, const LinuxNet::IpPrefix& b) {
  return a.length == b.length && SameAddress(a.address, b.address);
}
// An unset address prints as "any".
std::string Text(const LinuxNet::IpAddress& address) {
  return address.IsSet() ? address.ToString() : "any";
}
std::string Text(const LinuxNet::IpPrefix& prefix) {
  return Text(prefix.address) + "/" + std::to_string(prefix.length);
}
std::string SpiText(uint32_t spi) {
  char text[16];
  // 16 bytes hold "0x", up to 8 hex digits and the terminator.
  std::snprintf(text, sizeof text, "0x%x", spi);
  return text;
}
const char* ModeText(uint8_t mode) {
  return mode == LinuxNet::XfrmTunnel ? "tunnel" : "transport";
}
std::string AlgorithmText(const LinuxNet::XfrmAlgorithm& algorithm) {
  return algorithm.name.empty() ? "none" : algorithm.name;
}
/// The action as the host library names it.
const char* ActionText(const LinuxNet::XfrmPolicy& policy) {
  // A block action is discard. Otherwise an empty template list is none, and any templates make it
  // ipsec.
  return policy.action == LinuxNet::XfrmBlock ? "discard"
         : policy.templates.empty()           ? "none"
                                              : "ipsec";
}
const char* DirectionText(uint8_t direction) {
  // Any direction other than in or out prints fwd.
  return direction == LinuxNet::XfrmIn ? "in" : direction == LinuxNet::XfrmOut ? "out" : "fwd";
}
using HostCtl::Lib::Differs;

} // namespace

// Addresses are compared first and reported on their own. Then the listed fields, then the keys,
// which are never printed. Returns "" when all agree.
std::string SaDifference(const LinuxNet::XfrmState& held, const LinuxNet::XfrmState& asked) {
  if (!SameAddress(held.source, asked.source))
    return Differs("source", Text(held.source), Text(asked.source));
  if (!SameAddress(held.destination, asked.destination))
    return Differs("destination", Text(held.destination), Text(asked.destination));
  // All five strings are built before the loop, since Differs yields "" for equal values; the list
  // order fixes which difference is reported.
  for (std::string difference :
       {Differs("SPI", SpiText(held.spi), SpiText(asked.spi)),
        Differs("mode", ModeText(held.mode), ModeText(asked.mode)),
        Differs("encryption algorithm", AlgorithmText(held.encryption),
                AlgorithmText(asked.encryption)),
        Differs("integrity algorithm", AlgorithmText(held.integrity),
                AlgorithmText(asked.integrity)),
        Differs("lifetime", std::to_string(held.hardLifetime), std::to_string(asked.hardLifetime))})
    if (!difference.empty())
      return difference;
  if (held.encryption.key != asked.encryption.key || held.integrity.key != asked.integrity.key)
    return "its keys differ";
  return "";
}

// Selector prefixes first, then ports, protocol, direction and action. Templates are compared
// pairwise only when both lists have one length.
std::string SpDifference(const LinuxNet::XfrmPolicy& held, const LinuxNet::XfrmPolicy& asked) {
  const LinuxNet::XfrmSelector& h = held.selector;
  const LinuxNet::XfrmSelector& a = asked.selector;
  if (!SamePrefix(h.source, a.source))
    return Differs("source", Text(h.source), Text(a.source));
  if (!SamePrefix(h.destination, a.destination))
    return Differs("destination", Text(h.destination), Text(a.destination));
  for (std::string difference :
       {Differs("source port", std::to_string(h.sourcePort), std::to_string(a.sourcePort)),
        Differs("destination port", std::to_string(h.destinationPort),
                std::to_string(a.destinationPort)),
        Differs("protocol", std::to_string(h.protocol), std::to_string(a.protocol)),
        Differs("direction", DirectionText(held.direction), DirectionText(asked.direction)),
        Differs("action", ActionText(held), ActionText(asked))})
    if (!difference.empty())
      return difference;
  if (held.templates.size() == asked.templates.size())
    for (std::size_t i = 0; i < held.templates.size(); ++i) {
      const LinuxNet::XfrmTemplate& ht = held.templates[i];
      const LinuxNet::XfrmTemplate& at = asked.templates[i];
      if (std::string mode = Differs("mode", ModeText(ht.mode), ModeText(at.mode)); !mode.empty())
        return mode;
      // An SPI of 0 prints as any.
      if (ht.spi != at.spi)
        return Differs("SA's SPI", ht.spi ? SpiText(ht.spi) : "any",
                       at.spi ? SpiText(at.spi) : "any");
    }
  return "";
}

} // namespace LinuxHost::Model
