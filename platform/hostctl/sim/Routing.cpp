//===- Routing.cpp - Routes and neighbours of one netstack ----------------===//
#include "sim/Routing.h"

#include "TvkCtl/Network/RoutingInfoImpl.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Presence.h"
#include "model/IpServicesModel.h"
#include "model/Store.h"

#include <algorithm>
#include <optional>
#include <type_traits>

namespace Sim {

using HostCtl::Lib::HostCtlException;
using HostCtl::Network::Ipv4Address;
using HostCtl::Network::Ipv4Neighbor;
using HostCtl::Network::Ipv4Network;
using HostCtl::Network::Ipv4Route;
using HostCtl::Network::Ipv6Address;
using HostCtl::Network::Ipv6Neighbor;
using HostCtl::Network::Ipv6Network;
using HostCtl::Network::Ipv6Route;
using HostCtl::Network::PortsetGetType;
using Model::Statement;
using Model::Store;
namespace IpSvc = Model::IpSvc;

// The constants every host shares.
const Ipv4Network& DEFAULT_IPV4_ROUTE = TvkCtl::Network::RoutingInfoImpl::DEFAULT_IPV4_ROUTE;
// Destination compares a network against these to print "default" instead of the address.
const Ipv6Network& DEFAULT_IPV6_ROUTE = TvkCtl::Network::RoutingInfoImpl::DEFAULT_IPV6_ROUTE;
// These source labels are stored in ipsvc_route.source and cached by RouteSources, and
// GetDefaultGatewaySource reports them.
constexpr const char* SOURCE_USER = TvkCtl::Network::RoutingInfoImpl::SOURCE_USER;
constexpr const char* SOURCE_CONFIG = TvkCtl::Network::RoutingInfoImpl::SOURCE_CONFIG;
constexpr const char* SOURCE_CONNECTED = TvkCtl::Network::RoutingInfoImpl::SOURCE_CONNECTED;

namespace {

/// The text of a route's destination for messages.
template <typename NetworkType>
std::string Destination(const NetworkType& network, const NetworkType& dflt) {
  // The default network prints as "default"; any other network prints its GetStringAddress text.
  return network == dflt ? std::string("default") : network.GetStringAddress();
}

/// The text of a neighbour entry for messages.
template <typename Neighbor>
std::string NeighborText(const char* family, const Neighbor& neighbor,
                         const std::string& netstack) {
  // The interface part appears only when the neighbour names one, matching the scope
  // DeleteNeighbors used.
  std::string text =
      std::string("No ") + family + " neighbor " + neighbor.GetAddress().GetStringAddress();
  if (neighbor.GetInterfaceName().empty())
    return text + " in netstack " + netstack;
  return text + " on interface " + neighbor.GetInterfaceName() + " in netstack " + netstack;
}

/// Deletes the neighbour entries of one address; true when there were any.
template <typename Neighbor>
bool DeleteNeighbors(Store& store, int family, const Neighbor& neighbor,
                     const std::string& netstack) {
  // ?3 limits the delete to interfaces of the netstack's tvknic rows. An empty ?4 widens it to all
  // of those interfaces. The numbered parameters let ?4 appear twice with a single bind.
  Statement remove = store.Prepare(
      "DELETE FROM ipsvc_neighbor WHERE family = ?1 AND address = ?2 AND interface IN "
      "(SELECT name FROM tvknic WHERE netstack = ?3) AND (?4 = '' OR interface = ?4)");
  remove.Bind(1, family);
  IpSvc::BindAddress(remove, 2, neighbor.GetAddress());
  remove.Bind(3, netstack).Bind(4, neighbor.GetInterfaceName()).Run();
  // Changes reports the rows removed by the delete. With an empty interface that can be several
  // entries of the same address.
  return store.Changes() > 0;
}

/// The columns of NeighborRows.
enum NeighborColumn {
  // The order matches the SELECT list in NeighborRows.
  kNeighborAddress,
  kNeighborMac,
  kNeighborInterface,
  kNeighborExpiry,
  kNeighborType,
  kNeighborState
};

/// The neighbour rows of a netstack (NeighborColumn).
Statement NeighborRows(Store& store, int family, const std::string& netstack,
                       const std::string& interfaceName, PortsetGetType selector) {
  // The join keeps only entries on tvknic interfaces of this netstack whose system flag matches
  // the selector. Rows come grouped by interface ord, then in entry id order.
  Statement rows = store.Prepare(
      "SELECT n.address, n.mac, n.interface, n.expiry, n.type, n.state FROM ipsvc_neighbor n "
      "JOIN tvknic t ON t.name = n.interface WHERE t.netstack = ?1 AND t.system = ?2 AND "
      "n.family = ?3 AND (?4 = '' OR n.interface = ?4) ORDER BY t.ord, n.id");
  // BindAll fills ?1 to ?4 in order. The selector becomes a bool compared with t.system, and an
  // empty interfaceName means every interface.
  rows.BindAll(netstack, selector == HostCtl::Network::PortsetGetSystem, family, interfaceName);
  return rows;
}

} // namespace

// Nothing is read here; the netstack is checked by each operation.
Routing::Routing(StorePtr store, std::string netstackKey)
    : UsesStore(std::move(store)), netstack_(std::move(netstackKey)) {}

// The cached route sources belong to the previous netstack, so they are dropped with it.
void Routing::SetNetstackInstanceKey(const std::string& key) {
  netstack_ = key;
  Refresh();
}

// Only the source cache is cleared. GetDefaultGatewaySource then reads the store until
// GetCurrentTarvikRoutes fills the cache again.
void Routing::Refresh() {
  sources_.Clear();
}

// shrink_to_fit also releases the capacity. An empty list counts as sorted.
void RouteSources::Clear() {
  entries_.clear();
  entries_.shrink_to_fit();
  names_.clear();
  numbers_.clear();
  sorted_ = true;
}

// Source texts are interned: numbers_ maps a text to its index in names_, and each entry keeps
// only that index. For example, "connected", then "user", then "connected" again give indices 0,
// 1, 0. Keys added in ascending order keep sorted_ true; one smaller key marks the list for
// sorting on the next Find.
void RouteSources::Add(uint64_t key, const std::string& source) {
  auto [name, added] = numbers_.try_emplace(source, static_cast<uint32_t>(names_.size()));
  if (added)
    names_.push_back(source);
  if (!entries_.empty() && key < entries_.back().first)
    sorted_ = false;
  entries_.emplace_back(key, name->second);
}

// Sorting is deferred to the first lookup after an out-of-order Add, and each lookup is then a
// binary search. The pointer refers into names_, and GetDefaultGatewaySource copies it at once.
const std::string* RouteSources::Find(uint64_t key) {
  if (!sorted_) {
    // Stable, so that of the routes of one network the first listed counts.
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    sorted_ = true;
  }
  // lower_bound lands on the first entry with that key. After the stable sort, that is the first
  // one added, so a connected subnet listed before a static route to the same network is reported
  // as connected.
  auto found = std::lower_bound(entries_.begin(), entries_.end(), key,
                                [](const auto& entry, uint64_t k) { return entry.first < k; });
  if (found == entries_.end() || found->first != key)
    return nullptr;
  return &names_[found->second];
}

uint64_t Routing::SourceKey(const Ipv4Network& network) {
  return (uint64_t{network.GetNetwork().GetValue()} << 8) |
         static_cast<uint64_t>(network.GetPrefixLength());
}

// --- IPv4 routes -------------------------------------------------------------

/// The routes of the netstack: the subnets of its interfaces, then its
/// static routes in the order they were added. The selector picks the
/// ordinary or the system routes.
std::vector<Ipv4Route> Routing::GetCurrentTarvikRoutes(PortsetGetType selector) {
  Store& store = HostStore();
  store.CheckFault("GetCurrentTarvikRoutes", netstack_);
  std::vector<Ipv4Route> routes;
  // The cache is cleared before reading, so it holds only this listing. If the read throws, the
  // cache stays empty and source lookups fall back to the store.
  sources_.Clear();
  store.Read([&] {
    IpSvc::RequireNetstack(store, netstack_);
    bool system = selector == HostCtl::Network::PortsetGetSystem;
    // Connected subnets come first, with an empty gateway, and are recorded as SOURCE_CONNECTED.
    for (const auto& subnet : IpSvc::ConnectedIpv4Subnets(store, netstack_, system)) {
      sources_.Add(SourceKey(subnet.network), SOURCE_CONNECTED);
      routes.emplace_back(subnet.network, Ipv4Address(), subnet.interfaceName);
    }
    // ORDER BY id returns the static routes in the order they were inserted. Only rows whose
    // system flag matches the selector are returned.
    Statement rows = store.Prepare(
        "SELECT network, prefix, gateway, interface, source FROM ipsvc_route WHERE netstack = ? "
        "AND family = 4 AND system = ? ORDER BY id");
    enum { kNetwork, kPrefix, kGateway, kInterface, kSource };
    rows.BindAll(netstack_, system);
    while (rows.Step()) {
      // The stored prefix length is turned into a netmask for Ipv4Network.
      Ipv4Network network(IpSvc::Ipv4Column(rows, kNetwork),
                          Ipv4Address::FromPrefixLength(rows.Int<int>(kPrefix)));
      // Each static route records its own stored source text, so a route added by
      // SetTvKernelDefaultGateway reports SOURCE_CONFIG.
      sources_.Add(SourceKey(network), rows.Text(kSource));
      routes.emplace_back(network, IpSvc::Ipv4Column(rows, kGateway), rows.Text(kInterface));
    }
  });
  return routes;
}

/// Adds a static route through \p gateway; the outgoing interface is the
/// interface whose subnet holds the gateway. Refuses a gateway that no
/// interface reaches and a network that already has a route.
void Routing::AddTarvikRoute(const Ipv4Network& network, const Ipv4Address& gateway) {
  Store& store = HostStore();
  store.CheckFault("AddTarvikRoute", netstack_);
  // The route is stored with SOURCE_USER as its source and an empty interface name.
  store.Write(
      [&] { IpSvc::InsertRoute(store, netstack_, network, gateway, "", SOURCE_USER, false); });
}

/// Removes the static route to \p network through \p gateway.
void Routing::RemoveTarvikRoute(const Ipv4Network& network, const Ipv4Address& gateway) {
  Store& store = HostStore();
  store.CheckFault("RemoveTarvikRoute", netstack_);
  store.Write([&] {
    // The netstack must exist before the delete; otherwise a missing netstack would only show up
    // as "no route".
    IpSvc::RequireNetstack(store, netstack_);
    Statement remove =
        store.Prepare("DELETE FROM ipsvc_route WHERE netstack = ? AND family = 4 AND system = 0 "
                      "AND network = ? AND prefix = ? AND gateway = ?");
    remove.Bind(1, netstack_);
    IpSvc::BindAddress(remove, 2, network.GetNetwork());
    remove.Bind(3, network.GetPrefixLength());
    IpSvc::BindAddress(remove, 4, gateway);
    remove.Run();
    // Zero rows changed means nothing matched. The message shows "default" for the default
    // network, via Destination.
    if (store.Changes() == 0)
      HostCtl::Lib::ThrowMissing("No route to " + Destination(network, DEFAULT_IPV4_ROUTE) +
                                 " through " + gateway.GetStringAddress() + " in netstack " +
                                 netstack_);
  });
}

namespace {

/// The gateway of the ordinary default route of one family, if any (a route
/// of prefix length 0 has network 0.0.0.0 or ::, since host bits are refused).
template <typename Address>
std::optional<Address> RunningGateway(Store& store, const std::string& netstack, int family) {
  // Only the first row is used. SetTvKernelDefaultGateway deletes every ordinary prefix-0 route of
  // the family before inserting one.
  Statement row = store.Prepare("SELECT gateway FROM ipsvc_route WHERE netstack = ? AND family = ? "
                                "AND system = 0 AND prefix = 0");
  enum { kGateway };
  row.BindAll(netstack, family);
  if (!row.Step())
    return std::nullopt;
  // if constexpr picks the column reader at compile time, so only the branch for Address is
  // instantiated.
  if constexpr (std::is_same_v<Address, Ipv4Address>)
    return IpSvc::Ipv4Column(row, kGateway);
  else
    return IpSvc::Ipv6Column(row, kGateway);
}

} // namespace

/// The gateway of the default route in use, or 0.0.0.0.
Ipv4Address Routing::GetTvKernelDefaultGateway() {
  Store& store = HostStore();
  store.CheckFault("GetTvKernelDefaultGateway", netstack_);
  return store.Read([&] {
    IpSvc::RequireNetstack(store, netstack_);
    // With no ordinary default route, the result is 0.0.0.0.
    return RunningGateway<Ipv4Address>(store, netstack_, 4).value_or(Ipv4Address());
  });
}

/// The configured default gateway, or 0.0.0.0.
Ipv4Address Routing::GetTvKernelConfigDefaultGateway() {
  Store& store = HostStore();
  store.CheckFault("GetTvKernelConfigDefaultGateway", netstack_);
  // The configured gateway is kept as text and may differ from the running route.
  std::string gateway = store.Read([&] {
    IpSvc::RequireNetstack(store, netstack_);
    return IpSvc::ConfiguredGateway(store, netstack_, 4);
  });
  return gateway.empty() ? Ipv4Address() : Ipv4Address(gateway);
}

/// Sets the default gateway (0.0.0.0 clears it): the default route is
/// replaced and, unless \p runningOnly, the configuration too.
void Routing::SetTvKernelDefaultGateway(const Ipv4Address& gateway, bool runningOnly) {
  Store& store = HostStore();
  store.CheckFault("SetTvKernelDefaultGateway", netstack_);
  store.Write([&] {
    IpSvc::RequireNetstack(store, netstack_);
    // The old default routes are deleted before the insert, so InsertRoute never meets an existing
    // route to the default network.
    store
        .Prepare("DELETE FROM ipsvc_route WHERE netstack = ? AND family = 4 AND system = 0 AND "
                 "prefix = 0")
        .Bind(1, netstack_)
        .Run();
    bool clear = gateway.GetValue() == 0;
    if (!clear)
      IpSvc::InsertRoute(store, netstack_, DEFAULT_IPV4_ROUTE, gateway, "", SOURCE_CONFIG, false);
    if (!runningOnly)
      IpSvc::PutConfiguredGateway(store, netstack_, 4, clear ? "" : gateway.GetStringAddress());
  });
}

/// Where the route to \p network came from ("user", "config", "dhcp",
/// "connected"); empty when the netstack has no route to it.
std::string Routing::GetDefaultGatewaySource(const Ipv4Network& network) {
  Store& store = HostStore();
  store.CheckFault("GetDefaultGatewaySource", netstack_);
  // The cache filled by the last GetCurrentTarvikRoutes is consulted first.
  if (const std::string* known = sources_.Find(SourceKey(network)))
    return *known;
  return store.Read([&] {
    // On a cache miss, ORDER BY system makes an ordinary route's source win over a system route's
    // for the same network.
    Statement row = store.Prepare(
        "SELECT source FROM ipsvc_route WHERE netstack = ? AND family = 4 AND network = ? AND "
        "prefix = ? ORDER BY system");
    enum { kSource };
    row.Bind(1, netstack_);
    IpSvc::BindAddress(row, 2, network.GetNetwork());
    row.Bind(3, network.GetPrefixLength());
    if (row.Step())
      return row.Text(kSource);
    // A network with no route row but matching an interface subnet reports SOURCE_CONNECTED;
    // anything else gives an empty string.
    if (IpSvc::IsConnectedNetwork(store, netstack_, network))
      return std::string(SOURCE_CONNECTED);
    return std::string();
  });
}

// --- IPv6 routes -------------------------------------------------------------

std::vector<Ipv6Route> Routing::GetCurrentIpv6TarvikRoutes(PortsetGetType selector) {
  Store& store = HostStore();
  store.CheckFault("GetCurrentIpv6TarvikRoutes", netstack_);
  std::vector<Ipv6Route> routes;
  store.Read([&] {
    IpSvc::RequireNetstack(store, netstack_);
    // When IPv6 is not running, the list is empty even if route rows exist. IPv6 routes are not
    // recorded in the source cache.
    if (!IpSvc::Ipv6Running(store, netstack_))
      return;
    bool system = selector == HostCtl::Network::PortsetGetSystem;
    // Only connected subnets that IsRoutedSubnet accepts are listed as routes.
    for (const auto& subnet : IpSvc::ConnectedIpv6Subnets(store, netstack_, system))
      if (IpSvc::IsRoutedSubnet(subnet.network))
        routes.emplace_back(subnet.network, Ipv6Address(), subnet.interfaceName);
    Statement rows = store.Prepare(
        "SELECT network, prefix, gateway, interface FROM ipsvc_route WHERE netstack = ? AND "
        "family = 6 AND system = ? ORDER BY id");
    enum { kRowsNetwork, kRowsPrefix, kRowsGateway, kRowsInterface };
    rows.BindAll(netstack_, system);
    // The stored prefix length goes straight to Ipv6Network, unlike the IPv4 listing, which builds
    // a netmask.
    while (rows.Step())
      routes.emplace_back(
          Ipv6Network(IpSvc::Ipv6Column(rows, kRowsNetwork), rows.Int<int>(kRowsPrefix)),
          IpSvc::Ipv6Column(rows, kRowsGateway), rows.Text(kRowsInterface));
  });
  return routes;
}

void Routing::AddIpv6TarvikRoute(const Ipv6Network& network, const Ipv6Address& gateway) {
  Store& store = HostStore();
  store.CheckFault("AddIpv6TarvikRoute", netstack_);
  store.Write([&] {
    IpSvc::RequireNetstack(store, netstack_);
    // RequireIpv6 is checked after the netstack, so an unknown netstack is reported before
    // anything about IPv6.
    IpSvc::RequireIpv6(store, netstack_);
    IpSvc::InsertRoute(store, netstack_, network, gateway, "", SOURCE_USER, false);
  });
}

void Routing::RemoveIpv6TarvikRoute(const Ipv6Network& network, const Ipv6Address& gateway) {
  Store& store = HostStore();
  store.CheckFault("RemoveIpv6TarvikRoute", netstack_);
  store.Write([&] {
    IpSvc::RequireNetstack(store, netstack_);
    IpSvc::RequireIpv6(store, netstack_);
    Statement remove =
        store.Prepare("DELETE FROM ipsvc_route WHERE netstack = ? AND family = 6 AND system = 0 "
                      "AND network = ? AND prefix = ? AND gateway = ?");
    remove.Bind(1, netstack_);
    IpSvc::BindAddress(remove, 2, network.GetAddress());
    // GetNetmask is bound to the prefix column, the same value GetCurrentIpv6TarvikRoutes passes
    // back into Ipv6Network.
    remove.Bind(3, network.GetNetmask());
    IpSvc::BindAddress(remove, 4, gateway);
    remove.Run();
    // As with IPv4, only an ordinary route with a matching gateway counts, and zero rows removed
    // throws.
    if (store.Changes() == 0)
      HostCtl::Lib::ThrowMissing("No route to " + Destination(network, DEFAULT_IPV6_ROUTE) +
                                 " through " + gateway.GetStringAddress() + " in netstack " +
                                 netstack_);
  });
}

Ipv6Address Routing::GetIpv6TvKernelDefaultGateway() {
  Store& store = HostStore();
  store.CheckFault("GetIpv6TvKernelDefaultGateway", netstack_);
  return store.Read([&] {
    IpSvc::RequireNetstack(store, netstack_);
    // When IPv6 is not running the result is ::, even if a default route row exists.
    if (!IpSvc::Ipv6Running(store, netstack_))
      return Ipv6Address();
    return RunningGateway<Ipv6Address>(store, netstack_, 6).value_or(Ipv6Address());
  });
}

Ipv6Address Routing::GetIpv6TvKernelConfigDefaultGateway() {
  Store& store = HostStore();
  store.CheckFault("GetIpv6TvKernelConfigDefaultGateway", netstack_);
  // Ipv6Running is not checked here, so the configured gateway can be set while the running one
  // reads as ::.
  std::string gateway = store.Read([&] {
    IpSvc::RequireNetstack(store, netstack_);
    return IpSvc::ConfiguredGateway(store, netstack_, 6);
  });
  return gateway.empty() ? Ipv6Address() : Ipv6Address(gateway);
}

/// Sets the default gateway and its configuration; :: clears both.
void Routing::SetIpv6TvKernelDefaultGateway(const Ipv6Address& gateway) {
  Store& store = HostStore();
  store.CheckFault("SetIpv6TvKernelDefaultGateway", netstack_);
  store.Write([&] {
    IpSvc::RequireNetstack(store, netstack_);
    // RequireIpv6 applies only when setting a gateway, so clearing works on a netstack where IPv6
    // is off.
    bool clear = gateway.IsUnspecified();
    if (!clear)
      IpSvc::RequireIpv6(store, netstack_);
    // Old default routes go first, as in the IPv4 setter. There is no runningOnly flag: the
    // configuration is always written as well.
    store
        .Prepare("DELETE FROM ipsvc_route WHERE netstack = ? AND family = 6 AND system = 0 AND "
                 "prefix = 0")
        .Bind(1, netstack_)
        .Run();
    if (!clear)
      IpSvc::InsertRoute(store, netstack_, DEFAULT_IPV6_ROUTE, gateway, "", SOURCE_CONFIG, false);
    IpSvc::PutConfiguredGateway(store, netstack_, 6, clear ? "" : gateway.GetStringAddress());
  });
}

// --- Neighbour caches --------------------------------------------------------

/// Appends the entries of \p interfaceName (every interface of the netstack
/// when empty) to \p list; the selector picks ordinary or system interfaces.
void Routing::GetCurrentIpv4TarvikNeighbors(std::vector<Ipv4Neighbor>& list,
                                            const std::string& interfaceName,
                                            PortsetGetType selector) {
  Store& store = HostStore();
  store.CheckFault("GetCurrentIpv4TarvikNeighbors", netstack_);
  // Entries are appended without clearing list, so a caller can collect several interfaces into
  // one vector.
  store.Read([&] {
    IpSvc::RequireNetstack(store, netstack_);
    Statement rows = NeighborRows(store, 4, netstack_, interfaceName, selector);
    while (rows.Step())
      list.emplace_back(IpSvc::Ipv4Column(rows, kNeighborAddress), rows.Text(kNeighborMac),
                        rows.Text(kNeighborInterface), rows.Int(kNeighborExpiry),
                        rows.Int<int>(kNeighborType), rows.Int<int>(kNeighborState));
  });
}

void Routing::GetCurrentIpv6TarvikNeighbors(std::vector<Ipv6Neighbor>& list,
                                            const std::string& interfaceName,
                                            PortsetGetType selector) {
  Store& store = HostStore();
  store.CheckFault("GetCurrentIpv6TarvikNeighbors", netstack_);
  store.Read([&] {
    IpSvc::RequireNetstack(store, netstack_);
    // When IPv6 is not running, list is left as it was.
    if (!IpSvc::Ipv6Running(store, netstack_))
      return;
    Statement rows = NeighborRows(store, 6, netstack_, interfaceName, selector);
    while (rows.Step())
      list.emplace_back(IpSvc::Ipv6Column(rows, kNeighborAddress), rows.Text(kNeighborMac),
                        rows.Text(kNeighborInterface), rows.Int(kNeighborExpiry),
                        rows.Int<int>(kNeighborType), rows.Int<int>(kNeighborState));
  });
}

/// Removes the entries of that address (on that interface, or on every
/// interface of the netstack); refuses when there is none.
void Routing::RemoveIpv4Neighbor(const Ipv4Neighbor& neighbor) {
  Store& store = HostStore();
  store.CheckFault("RemoveIpv4Neighbor", netstack_);
  store.Write([&] {
    IpSvc::RequireNetstack(store, netstack_);
    // Nothing deleted throws, with a message that names the interface only when the neighbour gave
    // one.
    if (!DeleteNeighbors(store, 4, neighbor, netstack_))
      HostCtl::Lib::ThrowMissing(NeighborText("IPv4", neighbor, netstack_));
  });
}

void Routing::RemoveIpv6Neighbor(const Ipv6Neighbor& neighbor) {
  Store& store = HostStore();
  store.CheckFault("RemoveIpv6Neighbor", netstack_);
  store.Write([&] {
    IpSvc::RequireNetstack(store, netstack_);
    // This is the same rule as RemoveIpv4Neighbor, applied to family 6 entries, and it does not
    // depend on whether IPv6 is running.
    if (!DeleteNeighbors(store, 6, neighbor, netstack_))
      HostCtl::Lib::ThrowMissing(NeighborText("IPv6", neighbor, netstack_));
  });
}

} // namespace Sim
