//===- Routes.cpp - Route dumps and changes --------------------------------===//
#include "LinuxNet/Routes.h"
#include "LinuxNet/Namespace.h"

#include "Attr.h"
#include "Netlink.h"

#include <linux/rtnetlink.h>
#include <netlink/route/nexthop.h>
#include <netlink/route/route.h>

#include <unistd.h>

#include <cerrno>

namespace LinuxNet {

using namespace Detail;

namespace {

// Lets RoutePtr release the route that Build gets from rtnl_route_alloc by dropping its libnl
// reference with rtnl_route_put.
struct RouteDeleter {
  void operator()(rtnl_route* r) const { rtnl_route_put(r); }
};
using RoutePtr = std::unique_ptr<rtnl_route, RouteDeleter>;

// A null attribute yields a default IpAddress, which reads as unset. Otherwise the attribute's
// payload and its length go to IpAddress::FromBytes.
IpAddress AddressOf(const nlattr* a) {
  return a ? IpAddress::FromBytes(nla_data(a), static_cast<std::size_t>(nla_len(a))) : IpAddress{};
}

// Dumps the routes of one family and appends them to routes, converting each RTM_NEWROUTE reply
// into a Route. Routes of other tables and cloned (cached) routes are left out. Interface indexes
// are turned into device names through names, which both families share.
void DumpFamily(Namespace& ns, Family family, uint32_t table, const NameTable& names,
                std::vector<Route>& routes) {
  MsgPtr msg = NewMsg(RTM_GETROUTE, NLM_F_DUMP);
  rtmsg req{};
  req.rtm_family = static_cast<uint8_t>(family);
  // rtm_table has only eight bits, so a larger table goes out as RT_TABLE_UNSPEC in the header and
  // its real number in RTA_TABLE. For example, table 1000 gives a header value of 0 and RTA_TABLE
  // 1000.
  req.rtm_table = table < 256 ? static_cast<uint8_t>(table) : uint8_t{RT_TABLE_UNSPEC};
  // With strict checking the kernel dumps only the table asked for.
  if (nlmsg_append(msg.get(), &req, sizeof req, NLMSG_ALIGNTO) < 0 ||
      (table != kAllTables && nla_put_u32(msg.get(), RTA_TABLE, table) < 0))
    throw Error(ENOMEM, "out of memory building a route request");
  try {
    ns.Internals().Route().Dump(msg.get(), {"the routes", false}, [&](nlmsghdr* h) {
      if (h->nlmsg_type != RTM_NEWROUTE)
        return;
      const auto* rtm = static_cast<const rtmsg*>(nlmsg_data(h));
      nlattr* tb[RTA_MAX + 1] = {};
      if (nlmsg_parse(h, sizeof(rtmsg), tb, RTA_MAX, nullptr) < 0)
        return;
      // RTA_TABLE holds the full 32-bit table number. The header's 8-bit field is used only when
      // that attribute is absent.
      const uint32_t routeTable = tb[RTA_TABLE] ? Value<uint32_t>(tb[RTA_TABLE]) : rtm->rtm_table;
      // The table is checked again here because a kernel without strict checking dumps every
      // table, whatever the request asked for.
      if ((table != kAllTables && routeTable != table) || (rtm->rtm_flags & RTM_F_CLONED))
        return;
      Route& r = routes.emplace_back();
      r.family = static_cast<Family>(rtm->rtm_family);
      r.destination.length = rtm->rtm_dst_len;
      r.destination.address = AddressOf(tb[RTA_DST]);
      // A default route carries no RTA_DST, so its address is unset. Giving it the route's family
      // keeps the destination tied to IPv4 or IPv6.
      if (!r.destination.address.IsSet())
        r.destination.address.family = r.family;
      r.gateway = AddressOf(tb[RTA_GATEWAY]);
      r.index = static_cast<int>(Value<uint32_t>(tb[RTA_OIF]));
      r.device = names[r.index];
      r.protocol = rtm->rtm_protocol;
      r.scope = rtm->rtm_scope;
      r.type = rtm->rtm_type;
      r.tos = rtm->rtm_tos;
      r.table = routeTable;
      r.metric = Value<uint32_t>(tb[RTA_PRIORITY]);
      r.prefSource = AddressOf(tb[RTA_PREFSRC]);
      r.flags = rtm->rtm_flags;
      if (const nlattr* m = tb[RTA_METRICS]) {
        int remaining = 0;
        const nlattr* metric = nullptr;
        nla_for_each_nested(metric, m, remaining) {
          // The congestion control metric is a name, which a route added
          // again through libnl cannot carry.
          if (nla_type(metric) == RTAX_CC_ALGO)
            continue;
          // Every other metric is kept as a (type, value) pair so that SpecOf can send it back,
          // and RTAX_MTU is also copied into r.mtu.
          const uint32_t value = Value<uint32_t>(metric);
          r.metrics.emplace_back(static_cast<uint16_t>(nla_type(metric)), value);
          if (nla_type(metric) == RTAX_MTU)
            r.mtu = value;
        }
      }
      rta_cacheinfo cache{};
      if (Get(tb[RTA_CACHEINFO], cache) && cache.rta_expires > 0) {
        // In clock ticks; a route with less than a second left still expires.
        const long ticks = sysconf(_SC_CLK_TCK) > 0 ? sysconf(_SC_CLK_TCK) : 100;
        r.expires = static_cast<uint32_t>((cache.rta_expires + ticks - 1) / ticks);
      }
      // RTA_MULTIPATH is a row of rtnexthop records, each followed by its own attributes. The loop
      // stops at any record shorter than its header or longer than the bytes left.
      if (const nlattr* mp = tb[RTA_MULTIPATH]) {
        const auto* hop = static_cast<const rtnexthop*>(nla_data(mp));
        int left = nla_len(mp);
        while (left >= static_cast<int>(sizeof(rtnexthop)) && hop->rtnh_len >= sizeof(rtnexthop) &&
               hop->rtnh_len <= left) {
          NextHop& n = r.nextHops.emplace_back();
          n.index = hop->rtnh_ifindex;
          n.device = names[n.index];
          // The kernel stores the weight less one, so rtnh_hops 0 reads as weight 1. This undoes
          // the shift that Build's addHop applies.
          n.weight = static_cast<uint8_t>(hop->rtnh_hops + 1);
          n.flags = hop->rtnh_flags;
          nlattr* hb[RTA_MAX + 1] = {};
          // A hop's attributes start after its aligned header. Only the gateway is read from them.
          const int attrLength = hop->rtnh_len - static_cast<int>(RTNH_ALIGN(sizeof(rtnexthop)));
          if (attrLength > 0 &&
              nla_parse(hb, RTA_MAX,
                        reinterpret_cast<nlattr*>(const_cast<char*>(
                            reinterpret_cast<const char*>(hop) + RTNH_ALIGN(sizeof(rtnexthop)))),
                        attrLength, nullptr) == 0)
            n.gateway = AddressOf(hb[RTA_GATEWAY]);
          // Records are padded to RTNH_ALIGN, so the step uses the aligned length and not rtnh_len
          // itself.
          left -= RTNH_ALIGN(hop->rtnh_len);
          hop = reinterpret_cast<const rtnexthop*>(reinterpret_cast<const char*>(hop) +
                                                   RTNH_ALIGN(hop->rtnh_len));
        }
      }
    });
  } catch (const Error& e) {
    // A table that holds no route does not exist in the kernel (the main
    // table of a namespace without addresses): it lists nothing.
    if (e.Code() != ENOENT || table == kAllTables)
      throw;
  }
}

// Builds the subject of error messages: "route " and the destination, then " via " and the gateway
// and " dev " and the device, each only when set.
std::string Describe(const RouteSpec& wanted) {
  std::string text = "route " + wanted.destination.ToString();
  if (wanted.gateway.IsSet())
    text += " via " + wanted.gateway.ToString();
  if (!wanted.device.empty())
    text += " dev " + wanted.device;
  return text;
}

// Fills in what adding and deleting share, and leaves protocol, type and scope to the caller. It
// throws EINVAL when a gateway's family differs from the destination's or a metric is unknown, and
// ENOMEM when libnl allocation fails. TOS and metric are set only when nonzero.
RoutePtr Build(Namespace& ns, const RouteSpec& wanted) {
  RoutePtr r(rtnl_route_alloc());
  if (!r)
    throw Error(ENOMEM, "out of memory building a route request");
  const Family family = wanted.destination.address.family;
  if (wanted.gateway.IsSet() && wanted.gateway.family != family)
    throw Error(EINVAL, Describe(wanted) + ": the gateway is not of the destination's family");
  rtnl_route_set_family(r.get(), static_cast<uint8_t>(family));
  AddrPtr dst = ToNlAddr(wanted.destination.address, wanted.destination.length);
  rtnl_route_set_dst(r.get(), dst.get());
  rtnl_route_set_table(r.get(), wanted.table);
  if (wanted.tos)
    rtnl_route_set_tos(r.get(), wanted.tos);
  if (wanted.metric)
    rtnl_route_set_priority(r.get(), wanted.metric);
  for (const auto& [metric, value] : wanted.metrics)
    if (rtnl_route_set_metric(r.get(), metric, value) < 0)
      throw Error(EINVAL,
                  Describe(wanted) + ": the kernel has no route metric " + std::to_string(metric));
  if (wanted.prefSource.IsSet()) {
    AddrPtr src = ToNlAddr(wanted.prefSource);
    rtnl_route_set_pref_src(r.get(), src.get());
  }
  // Adds one next hop. Its device name is turned into an interface index through IfIndex, and its
  // gateway must match the destination's family.
  auto addHop = [&](const IpAddress& gateway, const std::string& device, uint8_t weight,
                    uint8_t flags) {
    if (gateway.IsSet() && gateway.family != family)
      throw Error(EINVAL, Describe(wanted) + ": the gateway is not of the destination's family");
    rtnl_nexthop* nh = rtnl_route_nh_alloc();
    if (!nh)
      throw Error(ENOMEM, "out of memory building a route request");
    if (!device.empty())
      rtnl_route_nh_set_ifindex(nh, IfIndex(ns, device));
    if (gateway.IsSet()) {
      AddrPtr gw = ToNlAddr(gateway);
      rtnl_route_nh_set_gateway(nh, gw.get());
    }
    if (flags)
      rtnl_route_nh_set_flags(nh, flags);
    // libnl hands its weight on as rtnh_hops, which is the weight less one.
    if (weight > 1)
      rtnl_route_nh_set_weight(nh, static_cast<uint8_t>(weight - 1));
    rtnl_route_add_nexthop(r.get(), nh);
  };
  // When the spec has next hops, the top-level gateway and device are ignored. Otherwise they form
  // a single hop of weight 1. With neither present, the route has no next hop at all.
  if (!wanted.nextHops.empty()) {
    for (const NextHopSpec& hop : wanted.nextHops)
      addHop(hop.gateway, hop.device, hop.weight, hop.flags);
  } else if (wanted.gateway.IsSet() || !wanted.device.empty()) {
    addHop(wanted.gateway, wanted.device, 1, wanted.flags);
  }
  return r;
}

} // namespace

// Family::Ipv4 dumps only IPv4 and Family::Ipv6 only IPv6. Any other value dumps both, IPv4 first,
// into one list.
std::vector<Route> ListRoutes(Namespace& ns, Family family, uint32_t table) {
  NameTable names(ns);
  std::vector<Route> routes;
  if (family != Family::Ipv6)
    DumpFamily(ns, Family::Ipv4, table, names, routes);
  if (family != Family::Ipv4)
    DumpFamily(ns, Family::Ipv6, table, names, routes);
  return routes;
}

// With no scope given, a route with a gateway or of a non-unicast type gets universe scope, and a
// plain device route gets link scope. Without replace, NLM_F_EXCL makes adding an existing route
// fail.
void AddRoute(Namespace& ns, const RouteSpec& wanted, bool replace) {
  NlSocket& s = ns.Internals().Route();
  RoutePtr r = Build(ns, wanted);
  rtnl_route_set_protocol(r.get(), wanted.protocol);
  rtnl_route_set_type(r.get(), wanted.type);
  uint8_t scope = wanted.gateway.IsSet() || wanted.type != RTN_UNICAST ? uint8_t{RT_SCOPE_UNIVERSE}
                                                                       : uint8_t{RT_SCOPE_LINK};
  rtnl_route_set_scope(r.get(), wanted.scope.value_or(scope));
  const int flags = replace ? NLM_F_REPLACE : NLM_F_EXCL;
  // An expires value of zero means the route has no lifetime, so the plain libnl add is enough.
  if (!wanted.expires) {
    s.Check(rtnl_route_add(s.Get(), r.get(), flags), {Describe(wanted)});
    return;
  }
  // libnl cannot carry a lifetime: its request gets RTA_EXPIRES appended.
  nl_msg* raw = nullptr;
  // The request that libnl would send is built here instead, so that RTA_EXPIRES can be appended
  // before s.Request sends it.
  if (rtnl_route_build_add_request(r.get(), flags, &raw) < 0 || !raw)
    throw Error(ENOMEM, "out of memory building a route request");
  MsgPtr msg(raw);
  if (nla_put_u32(msg.get(), RTA_EXPIRES, wanted.expires) < 0)
    throw Error(ENOMEM, "out of memory building a route request");
  s.Request(msg.get(), {Describe(wanted)});
}

void DeleteRoute(Namespace& ns, const RouteSpec& wanted) {
  NlSocket& s = ns.Internals().Route();
  RoutePtr r = Build(ns, wanted);
  // As `ip route del`: scope, protocol and type left open match any route,
  // unless the route to delete is named exactly.
  rtnl_route_set_scope(r.get(), wanted.scope.value_or(uint8_t{RT_SCOPE_NOWHERE}));
  rtnl_route_set_protocol(r.get(), wanted.exact ? wanted.protocol : uint8_t{RTPROT_UNSPEC});
  rtnl_route_set_type(r.get(), wanted.exact ? wanted.type : uint8_t{RTN_UNSPEC});
  s.Check(rtnl_route_delete(s.Get(), r.get(), 0), {Describe(wanted)});
}

// Turns a listed route into a spec that matches exactly that route, since exact is set and
// DeleteRoute then keeps its protocol and type. Only the RTNH_F_ONLINK bit of the route's and
// hops' flags is carried over.
RouteSpec SpecOf(const Route& route) {
  RouteSpec spec;
  spec.destination = route.destination;
  spec.gateway = route.gateway;
  spec.device = route.device;
  spec.metric = route.metric;
  spec.protocol = route.protocol;
  spec.type = route.type;
  spec.scope = route.scope;
  spec.prefSource = route.prefSource;
  spec.table = route.table;
  spec.tos = route.tos;
  spec.flags = static_cast<uint8_t>(route.flags & RTNH_F_ONLINK);
  spec.metrics = route.metrics;
  spec.expires = route.expires;
  for (const NextHop& hop : route.nextHops)
    spec.nextHops.push_back(
        {hop.gateway, hop.device, hop.weight, static_cast<uint8_t>(hop.flags & RTNH_F_ONLINK)});
  spec.exact = true;
  return spec;
}

// Maps a route protocol number to its name. Any number not listed is returned as decimal text.
std::string RouteProtocolName(uint8_t protocol) {
  switch (protocol) {
  case 0:
    return "unspec";
  case 1:
    return "redirect";
  case 2:
    return "kernel";
  case 3:
    return "boot";
  case 4:
    return "static";
  case 8:
    return "gated";
  case 9:
    return "ra";
  case 10:
    return "mrt";
  case 11:
    return "zebra";
  case 12:
    return "bird";
  case 13:
    return "dnrouted";
  case 14:
    return "xorp";
  case 15:
    return "ntk";
  case 16:
    return "dhcp";
  case 17:
    return "mrouted";
  case 18:
    return "keepalived";
  case 42:
    return "babel";
  case 99:
    return "openr";
  case 186:
    return "bgp";
  case 187:
    return "isis";
  case 188:
    return "ospf";
  case 189:
    return "rip";
  case 192:
    return "eigrp";
  default:
    return std::to_string(protocol);
  }
}

// Maps a route scope number to its name. Any value not listed is returned as decimal text.
std::string RouteScopeName(uint8_t scope) {
  switch (scope) {
  case 0:
    return "global";
  case 200:
    return "site";
  case 253:
    return "link";
  case 254:
    return "host";
  case 255:
    return "nowhere";
  default:
    return std::to_string(scope);
  }
}

// The table is indexed by route type, from 0 to 11. Larger values are returned as decimal text.
std::string RouteTypeName(uint8_t type) {
  static const char* const names[] = {"unspec",   "unicast",   "local",     "broadcast",
                                      "anycast",  "multicast", "blackhole", "unreachable",
                                      "prohibit", "throw",     "nat",       "xresolve"};
  return type < std::size(names) ? names[type] : std::to_string(type);
}

} // namespace LinuxNet
