//===- linux/host/Routing.cpp - Routes and neighbours of a netstack --------===//
//
// Routes are those of the main table (ip route show), of every type; a route
// with several next hops is shown with its first. The source of each route
// is its own protocol (Model::RouteSource). Neighbours are those `ip neigh
// show` lists (entries that need no resolution left out).
//
// A change names a route exactly: a remove takes away the route of that
// destination through that gateway and no other, refuses the kernel's own
// routes (they go with the address or link that made them) and routes that
// are no route through a gateway (blackhole, unreachable); an add checks
// that the gateway is reachable and that no route of that destination and
// metric is in the way. The default gateway is the netstack's first default
// route; clearing it removes that route alone.
//
//===----------------------------------------------------------------------===//
#include "Host.h"

#include "HostCtl/Network/Routing.h"
#include "HostCtl/Presence.h"
#include "Model.h"
#include "Steps.h"
#include "TvkCtl/Network/RoutingInfoImpl.h"

#include <algorithm>
#include <deque>
#include <map>

namespace LinuxHost {

using namespace HostCtl::Network;
namespace Ops = HostCtl::Backend;
using LinuxNet::Family;
using TvkCtl::Network::RoutingInfoImpl;

namespace {

/// The gateway and device of a route, its first hop for a multipath route.
std::pair<LinuxNet::IpAddress, std::string> HopOf(const LinuxNet::Route& route) {
  if (route.nextHops.empty())
    return {route.gateway, route.device};
  return {route.nextHops[0].gateway, route.nextHops[0].device};
}

/// Neighbour type codes of the routing service's table.
int TypeCode(const LinuxNet::Neighbour& n) {
  if (n.flags & 0x80)
    return 4; // Router
  if (n.state & LinuxNet::NudPermanent)
    return 2; // Static
  return 1;   // Dynamic
}
int StateCode(uint16_t state) {
  if (state & LinuxNet::NudIncomplete)
    return 0;
  if (state & LinuxNet::NudStale)
    return 2;
  if (state & LinuxNet::NudDelay)
    return 3;
  if (state & LinuxNet::NudProbe)
    return 4;
  if (state & LinuxNet::NudFailed)
    return 5;
  return 1; // Reachable, and permanent entries that need no probing.
}

std::string Name(const LinuxNet::Route& route) {
  return Model::RouteName(LinuxNet::SpecOf(route));
}

class Routing final : public Ops::Routing {
public:
  Routing(Context& ctx, std::string netstack) : ctx_(ctx), netstack_(std::move(netstack)) {}

  void SetNetstackInstanceKey(const std::string& key) override {
    netstack_ = key;
    netns_ = nullptr;
    Forget();
  }

  std::vector<Ipv4Route> GetCurrentTarvikRoutes(PortsetGetType selector) override {
    std::vector<Ipv4Route> routes;
    if (selector != PortsetGetRegular)
      return routes;
    sources_.clear();
    for (const LinuxNet::Route& route : Routes(Family::Ipv4)) {
      auto [gateway, device] = HopOf(route);
      Ipv4Network network(ToIpv4(route.destination.address),
                          Ipv4Address::FromPrefixLength(route.destination.length));
      routes.emplace_back(network, gateway.IsSet() ? ToIpv4(gateway) : Ipv4Address(), device);
      sources_[SourceKey(network)].push_back(route.protocol);
    }
    return routes;
  }
  void AddTarvikRoute(const Ipv4Network& network, const Ipv4Address& gateway) override {
    Add({FromIpv4(network.GetNetwork()), static_cast<uint8_t>(network.GetPrefixLength())},
        FromIpv4(gateway), gateway.GetValue() == 0);
  }
  void RemoveTarvikRoute(const Ipv4Network& network, const Ipv4Address& gateway) override {
    Remove({FromIpv4(network.GetNetwork()), static_cast<uint8_t>(network.GetPrefixLength())},
           gateway.GetValue() == 0 ? LinuxNet::IpAddress{} : FromIpv4(gateway),
           gateway.GetStringAddress());
  }
  Ipv4Address GetTvKernelDefaultGateway() override {
    const LinuxNet::Route* route = Model::NetstackDefault(Routes(Family::Ipv4), Family::Ipv4);
    return route ? ToIpv4(HopOf(*route).first) : Ipv4Address();
  }
  Ipv4Address GetTvKernelConfigDefaultGateway() override { return GetTvKernelDefaultGateway(); }
  void SetTvKernelDefaultGateway(const Ipv4Address& gateway, bool) override {
    SetDefault(Family::Ipv4, FromIpv4(gateway), gateway.GetValue() == 0);
  }
  /// The plug-in asks once per listed route, in the listing's order: each
  /// answer is the protocol of the next route listed with that network.
  std::string GetDefaultGatewaySource(const Ipv4Network& network) override {
    auto found = sources_.find(SourceKey(network));
    if (found == sources_.end() || found->second.empty())
      return "";
    uint8_t protocol = found->second.front();
    if (found->second.size() > 1)
      found->second.pop_front();
    return Model::RouteSource(protocol);
  }

  std::vector<Ipv6Route> GetCurrentIpv6TarvikRoutes(PortsetGetType selector) override {
    std::vector<Ipv6Route> routes;
    if (selector != PortsetGetRegular)
      return routes;
    for (const LinuxNet::Route& route : Routes(Family::Ipv6)) {
      auto [gateway, device] = HopOf(route);
      routes.emplace_back(Ipv6Network(ToIpv6(route.destination.address), route.destination.length),
                          gateway.IsSet() ? ToIpv6(gateway) : Ipv6Address(), device);
    }
    return routes;
  }
  void AddIpv6TarvikRoute(const Ipv6Network& network, const Ipv6Address& gateway) override {
    Add({FromIpv6(network.GetAddress()), static_cast<uint8_t>(network.GetNetmask())},
        FromIpv6(gateway), gateway.IsUnspecified());
  }
  void RemoveIpv6TarvikRoute(const Ipv6Network& network, const Ipv6Address& gateway) override {
    Remove({FromIpv6(network.GetAddress()), static_cast<uint8_t>(network.GetNetmask())},
           gateway.IsUnspecified() ? LinuxNet::IpAddress{} : FromIpv6(gateway),
           gateway.GetStringAddress());
  }
  Ipv6Address GetIpv6TvKernelDefaultGateway() override {
    const LinuxNet::Route* route = Model::NetstackDefault(Routes(Family::Ipv6), Family::Ipv6);
    return route ? ToIpv6(HopOf(*route).first) : Ipv6Address();
  }
  Ipv6Address GetIpv6TvKernelConfigDefaultGateway() override {
    return GetIpv6TvKernelDefaultGateway();
  }
  void SetIpv6TvKernelDefaultGateway(const Ipv6Address& gateway) override {
    SetDefault(Family::Ipv6, FromIpv6(gateway), gateway.IsUnspecified());
  }

  void GetCurrentIpv4TarvikNeighbors(std::vector<Ipv4Neighbor>& list,
                                     const std::string& interfaceName,
                                     PortsetGetType selector) override {
    list.clear();
    if (selector != PortsetGetRegular)
      return;
    for (const LinuxNet::Neighbour& n : Neighbours(Family::Ipv4, interfaceName))
      list.emplace_back(ToIpv4(n.address), LinuxNet::FormatHwAddress(n.lladdr), n.device, 0,
                        TypeCode(n), StateCode(n.state));
  }
  void GetCurrentIpv6TarvikNeighbors(std::vector<Ipv6Neighbor>& list,
                                     const std::string& interfaceName,
                                     PortsetGetType selector) override {
    list.clear();
    if (selector != PortsetGetRegular)
      return;
    for (const LinuxNet::Neighbour& n : Neighbours(Family::Ipv6, interfaceName))
      list.emplace_back(ToIpv6(n.address), LinuxNet::FormatHwAddress(n.lladdr), n.device, 0,
                        TypeCode(n), StateCode(n.state));
  }
  void RemoveIpv4Neighbor(const Ipv4Neighbor& neighbor) override {
    RemoveNeighbour(FromIpv4(neighbor.GetAddress()), neighbor.GetInterfaceName());
  }
  void RemoveIpv6Neighbor(const Ipv6Neighbor& neighbor) override {
    RemoveNeighbour(FromIpv6(neighbor.GetAddress()), neighbor.GetInterfaceName());
  }

private:
  Netns& Ns() {
    if (!netns_)
      netns_ = &NetstackOf(ctx_, netstack_);
    return *netns_;
  }
  KernelView& View() { return *Ns().kernel; }
  std::string Key() const { return netstack_.empty() ? kDefaultNetstack : netstack_; }
  /// The main table of one family, read once per object.
  const std::vector<LinuxNet::Route>& Routes(Family family) {
    auto& cache = family == Family::Ipv4 ? v4_ : v6_;
    if (!cache)
      cache = Kernel([&] { return View().Routes(family, LinuxNet::kMainTable); });
    return *cache;
  }
  std::vector<LinuxNet::Neighbour> Neighbours(Family family, const std::string& device) {
    std::vector<LinuxNet::Neighbour> all = Kernel([&] { return View().Neighbours(family); });
    std::erase_if(all, [&](const LinuxNet::Neighbour& n) {
      return (n.state & LinuxNet::NudNoArp) || (!device.empty() && n.device != device);
    });
    return all;
  }
  void Add(const LinuxNet::IpPrefix& destination, const LinuxNet::IpAddress& gateway, bool direct) {
    if (direct)
      Refuse("A route on a Linux host needs a gateway; a directly connected network is the route "
             "of an interface's address");
    LinuxNet::RouteSpec spec;
    spec.destination = destination;
    spec.gateway = gateway;
    const uint32_t metric = destination.address.family == Family::Ipv6 ? 1024 : 0;
    // The kernel keeps one route of a destination and metric: name the one
    // in the way rather than the one asked for.
    for (const LinuxNet::Route& route : Routes(destination.address.family))
      if (route.destination == destination && route.metric == metric && route.tos == 0)
        HostCtl::Lib::ThrowExists(
            "The route " + Name(route) + " exists already",
            HopOf(route).first == gateway ? "" : "it goes through another gateway");
    Plan plan;
    Kernel([&] {
      if (gateway.family == Family::Ipv6 && Model::OnLink(gateway, 0, {}, {}))
        Refuse("The gateway " + gateway.ToString() +
               " is a link-local address, which needs an interface that a route of this "
               "command cannot name");
      std::vector<LinuxNet::Address> addresses = View().Addresses(destination.address.family);
      bool reachable = false;
      for (const LinuxNet::Link& link : View().Links())
        reachable = reachable || Model::OnLink(gateway, link.index, addresses,
                                               Routes(destination.address.family));
      if (!reachable)
        Refuse("The gateway " + gateway.ToString() + " of the route " + destination.ToString() +
               " is on no subnet of " + Key());
      Steps::AddRoute(plan, View(), spec);
    });
    Run(std::move(plan));
  }
  void Remove(const LinuxNet::IpPrefix& destination, const LinuxNet::IpAddress& gateway,
              const std::string& gatewayText) {
    const LinuxNet::Route* found = nullptr;
    std::string there;
    for (const LinuxNet::Route& route : Routes(destination.address.family)) {
      if (!(route.destination == destination))
        continue;
      if (HopOf(route).first == gateway && (!found || route.metric < found->metric))
        found = &route;
      there += (there.empty() ? "" : ", ") + Name(route);
    }
    if (!found)
      HostCtl::Lib::ThrowMissing("No route to " + destination.ToString() + " through " +
                                 gatewayText + " in netstack " + Key() +
                                 (there.empty() ? "" : "; the routes there: " + there));
    if (found->IsKernels())
      Refuse("The route " + Name(*found) + " is the kernel's own, made for an address or link of " +
             found->device + "; it goes with it");
    if (found->type != 1)
      Refuse("The route " + Name(*found) + " is a " + LinuxNet::RouteTypeName(found->type) +
             " route, not one through a gateway; it is kept");
    Plan plan;
    Steps::DeleteRoute(plan, View(), *found);
    Run(std::move(plan));
  }
  /// The netstack's default route: a new gateway replaces the first
  /// default route (keeping its metric), none removes that route alone.
  void SetDefault(Family family, const LinuxNet::IpAddress& gateway, bool none) {
    const std::vector<LinuxNet::Route>& routes = Routes(family);
    const LinuxNet::Route* running = Model::NetstackDefault(routes, family);
    if (none ? !running : (running && HopOf(*running).first == gateway))
      return;
    Plan plan;
    if (running)
      Steps::DeleteRoute(plan, View(), *running);
    if (!none) {
      LinuxNet::RouteSpec spec;
      spec.destination.address.family = family;
      spec.gateway = gateway;
      spec.metric =
          running ? running->metric
                  : Model::FreeDefaultMetric(routes, family, family == Family::Ipv6 ? 1024 : 0);
      Steps::AddRoute(plan, View(), spec);
    }
    Run(std::move(plan));
  }
  void RemoveNeighbour(const LinuxNet::IpAddress& address, const std::string& device) {
    for (const LinuxNet::Neighbour& n : Neighbours(address.family, device))
      if (n.address == address) {
        Plan plan;
        Steps::DeleteNeighbour(plan, View(), n);
        return Run(std::move(plan));
      }
    Refuse("neighbour " + address.ToString() + (device.empty() ? "" : " on " + device) +
           ": not found");
  }
  void Run(Plan plan) {
    Forget();
    ctx_.Run(std::move(plan));
  }
  void Forget() {
    v4_.reset();
    v6_.reset();
  }
  static uint64_t SourceKey(const Ipv4Network& network) {
    return (uint64_t{network.GetNetwork().GetValue()} << 8) |
           static_cast<uint8_t>(network.GetPrefixLength());
  }

  Context& ctx_;                                   ///< The host.
  std::string netstack_;                           ///< Key.
  Netns* netns_ = nullptr;                         ///< The netstack, once found.
  std::optional<std::vector<LinuxNet::Route>> v4_; ///< Routes read.
  std::optional<std::vector<LinuxNet::Route>> v6_; ///< Routes read.
  /// Protocols of the routes listed last, by network, in the listing's order.
  std::map<uint64_t, std::deque<uint8_t>> sources_;
};

} // namespace

std::unique_ptr<Ops::Routing> MakeRouting(Context& ctx, const std::string& netstack) {
  return std::make_unique<Routing>(ctx, netstack);
}

} // namespace LinuxHost
