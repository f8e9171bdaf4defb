//===- linux/host/Interfaces.cpp - Kernel interfaces and their addresses ---===//
//
// A kernel interface is a link that is no bridge port (IsKernelInterface).
// Its IP configuration is what the kernel holds: the link's addresses, the
// default routes through it and its IPv6 sysctls. The kernel keeps only the
// running configuration, so the configured one is the same.
//
// The model holds one IPv4 address and one gateway per interface; Linux
// holds several addresses per link and one routing table. What the model
// cannot express is kept as it is: an address change replaces only the
// interface's address (the one ostracli set last, else the first primary),
// with the new one added before the old one goes, so that the link never
// loses its last address and the routes and neighbours that hang on it stay;
// a gateway change replaces only the interface's own default route.
//
//===----------------------------------------------------------------------===//
#include "Host.h"

#include "HostCtl/Network/IpConfig.h"
#include "HostCtl/Network/TvkNic.h"
#include "Model.h"
#include "Steps.h"

#include <algorithm>
#include <cstdlib>

namespace LinuxHost {

using namespace HostCtl::Network;
namespace Ops = HostCtl::Backend;
using LinuxNet::Family;

namespace {

/// Records of the address ostracli set as an interface's own: link index,
/// link name, address/prefix length.
const std::string kAddressKind = "address";
/// The least MTU IPv6 takes; below it the kernel takes IPv6 off the link.
constexpr uint32_t kIpv6MinMtu = 1280;

std::string Key(const std::string& netstack) {
  return netstack.empty() ? kDefaultNetstack : netstack;
}

bool IsRecordOf(const StateRecord& record, const LinuxNet::Link& link) {
  return record.size() == 3 && record[0] == std::to_string(link.index) && record[1] == link.name;
}

std::optional<LinuxNet::IpPrefix> RecordedIpv4(Netns& netns, const LinuxNet::Link& link) {
  for (const StateRecord& record : netns.State().Read(kAddressKind))
    if (IsRecordOf(record, link))
      if (auto address = LinuxNet::IpAddress::TryParse(record[2].substr(0, record[2].find('/'))))
        return LinuxNet::IpPrefix{
            *address,
            static_cast<uint8_t>(std::atoi(record[2].substr(record[2].find('/') + 1).c_str()))};
  return std::nullopt;
}

std::string Text(const LinuxNet::Address& a) {
  return a.local.ToString() + "/" + std::to_string(a.prefixLength);
}

/// Whether \p a and \p b are one route.
bool Same(const LinuxNet::Route& a, const LinuxNet::Route& b) {
  return a.family == b.family && a.table == b.table && a.destination == b.destination &&
         a.metric == b.metric && a.gateway == b.gateway && a.index == b.index;
}

/// The routes of \p family of every table but the local one.
std::vector<LinuxNet::Route> UserTables(KernelView& kernel, Family family) {
  std::vector<LinuxNet::Route> routes = kernel.Routes(family, LinuxNet::kAllTables);
  std::erase_if(routes, [](const LinuxNet::Route& r) { return r.table == 255; });
  return routes;
}

class Interface final : public TvkNic {
public:
  Interface(Context& ctx, Netns& netns, std::string netstack, LinuxNet::Link link)
      : ctx_(ctx), netns_(netns), kernel_(*netns.kernel), netstack_(std::move(netstack)),
        link_(std::move(link)) {}

  void Refresh() override {
    std::optional<LinuxNet::Link> link = Kernel([&] { return kernel_.FindLink(link_.name); });
    if (!link)
      Refuse("The interface " + link_.name + " is gone");
    link_ = std::move(*link);
  }
  std::string GetInterfaceName() override { return link_.name; }
  MacAddress GetMacAddress() override {
    std::array<uint8_t, 6> mac{};
    if (link_.address.size() == mac.size())
      std::copy(link_.address.begin(), link_.address.end(), mac.begin());
    return MacAddress(mac);
  }
  uint32_t GetMtu() override { return link_.mtu; }
  void SetMtu(uint32_t mtu) override {
    Refresh();
    if (mtu == link_.mtu)
      return;
    if (link_.minMtu && mtu < link_.minMtu)
      Refuse(link_.name + ": the MTU " + std::to_string(mtu) + " is below its least, " +
             std::to_string(link_.minMtu));
    if (link_.maxMtu && mtu > link_.maxMtu)
      Refuse(link_.name + ": the MTU " + std::to_string(mtu) + " is above its greatest, " +
             std::to_string(link_.maxMtu));
    if (mtu < kIpv6MinMtu && Sysctl("disable_ipv6") == "0")
      Refuse(link_.name + ": with an MTU below " + std::to_string(kIpv6MinMtu) +
             " the kernel takes IPv6 off the interface, with its IPv6 addresses and routes; "
             "disable IPv6 on it first");
    Plan plan;
    LinuxNet::LinkChange change;
    change.mtu = mtu;
    Steps::ChangeLink(plan, kernel_, link_, change);
    ctx_.Run(std::move(plan));
    Refresh();
  }
  /// The TCP segment the MTU allows over IPv4 (MTU less 40 bytes of headers).
  uint32_t GetTsoMss() override { return link_.mtu > 40 ? link_.mtu - 40 : 0; }
  uint32_t GetNumRxQueue() override { return link_.numRxQueues; }
  bool IsEnabled() override { return link_.adminUp; }
  void Enable() override { SetUp(true); }
  /// The kernel takes the link's IPv6 addresses, its routes and neighbours
  /// along: that is what down means, and what taking it back puts back.
  void Disable() override { SetUp(false); }
  std::unique_ptr<ConnectionPoint> GetConnectionPoint() override { return nullptr; }
  std::unique_ptr<TvkNicPort> GetPort() override { return nullptr; }
  std::string GetNetstackInstanceName() override { return netstack_; }

  IpConfig GetIpConfig() override {
    return Kernel([&] {
      return ConfigOf(kernel_.Addresses(Family::None),
                      kernel_.Routes(Family::None, LinuxNet::kMainTable));
    });
  }
  IpConfig GetConfiguredIpConfig() override { return GetIpConfig(); }

  /// The whole change is planned (and every value checked) before any of
  /// it is made; it is made in one run of steps, all or nothing.
  void SetIpConfig(const IpConfig& wanted) override {
    Refresh();
    Kernel([&] {
      std::vector<LinuxNet::Address> addresses = kernel_.Addresses(Family::None);
      std::vector<LinuxNet::Route> main = kernel_.Routes(Family::None, LinuxNet::kMainTable);
      IpConfig current = ConfigOf(addresses, main);
      if (wanted.GetUseDhcp() && !current.GetUseDhcp())
        Refuse(link_.name + ": a Linux host runs no DHCP client of its own; an address with a "
                            "lifetime comes from the DHCP client of the machine");
      if (wanted.GetUseIpv6Dhcp())
        Refuse(link_.name + ": a Linux host runs no DHCPv6 client of its own");
      Plan plan;
      PlanIpv4(plan, addresses, main, wanted);
      PlanIpv6(plan, addresses, main, current, wanted);
      ctx_.Run(std::move(plan));
    });
  }

  // Tags and multicast memberships have no Linux counterpart.
  void Remove() override { Ops::Unavailable("RemoveTvKernelNic"); }
  void AddTag(TvkNicTagType, bool) override { Ops::Unavailable("AddTag"); }
  void RemoveTag(TvkNicTagType) override { Ops::Unavailable("RemoveTag"); }
  void GetTags(std::vector<TvkNicTagType>&) override { Ops::Unavailable("GetTags"); }
  std::vector<MulticastGroup> GetMulticastGroups() override {
    Ops::Unavailable("GetMulticastGroups");
  }

private:
  void SetUp(bool up) {
    Refresh();
    if (link_.adminUp == up)
      return;
    Plan plan;
    LinuxNet::LinkChange change;
    change.up = up;
    Kernel([&] { Steps::ChangeLink(plan, kernel_, link_, change); });
    ctx_.Run(std::move(plan));
    Refresh();
  }

  /// The model's configuration of this link from the kernel's records.
  IpConfig ConfigOf(const std::vector<LinuxNet::Address>& addresses,
                    const std::vector<LinuxNet::Route>& main) {
    IpConfig config;
    if (const LinuxNet::Address* a =
            Model::InterfaceIpv4(addresses, link_.index, RecordedIpv4(netns_, link_))) {
      config.SetIpv4Address(ToIpv4(a->local));
      config.SetIpv4Netmask(Ipv4Address::FromPrefixLength(a->prefixLength));
      config.SetIpv4Broadcast(a->broadcast.IsSet() ? ToIpv4(a->broadcast) : Ipv4Address());
      if (a->IsDynamic())
        config.SetUseDhcp(true);
    }
    std::vector<Ipv6Network> networks;
    for (const LinuxNet::Address& a : addresses)
      if (a.index == link_.index && a.local.family == Family::Ipv6) {
        networks.emplace_back(ToIpv6(a.local), a.prefixLength);
        networks.back().SetIpv6AddressType(Model::Ipv6Type(a));
        networks.back().SetIpv6AddressStatus(Model::Ipv6Status(a));
      }
    config.SetIpv6Networks(std::move(networks));
    if (const LinuxNet::Route* r = Model::InterfaceDefault(main, link_.index, Family::Ipv4))
      config.SetIpv4Gateway(ToIpv4(r->gateway));
    if (const LinuxNet::Route* r = Model::InterfaceDefault(main, link_.index, Family::Ipv6))
      config.SetIpv6Gateway(ToIpv6(r->gateway));
    config.SetUseIpv6(Sysctl("disable_ipv6") == "0");
    config.SetUseIpv6RouterAdvertised(Sysctl("accept_ra") != "0" && Sysctl("autoconf") != "0");
    config.SetUseIpv6Dhcp(false);
    return config;
  }

  std::string Sysctl(const char* key) {
    try {
      return kernel_.Sysctl(SysctlKey(key));
    } catch (const LinuxNet::Error&) {
      return "1"; // No IPv6 on this link (or in this kernel).
    }
  }
  std::string SysctlKey(const char* key, const char* family = "ipv6") const {
    return std::string("net.") + family + ".conf." + link_.name + "." + key;
  }

  /// The steps of the IPv4 side: the address, then the gateway.
  void PlanIpv4(Plan& plan, const std::vector<LinuxNet::Address>& addresses,
                const std::vector<LinuxNet::Route>& main, const IpConfig& wanted) {
    const int index = link_.index;
    const LinuxNet::Route* gatewayRoute = Model::InterfaceDefault(main, index, Family::Ipv4);
    const uint32_t wantedGateway = wanted.GetIpv4Gateway().GetValue();
    if (wanted.GetIpv4UseNone())
      return PlanNoIpv4(plan, addresses, gatewayRoute);
    std::vector<LinuxNet::Address> after = Model::Ipv4Of(addresses, index);
    const LinuxNet::Address* old =
        Model::InterfaceIpv4(addresses, index, RecordedIpv4(netns_, link_));
    bool addNew = false, removeOld = false;
    LinuxNet::IpPrefix wantedPrefix;
    if (!wanted.GetUseDhcp()) {
      if (!wanted.GetIpv4Netmask().IsNetmask())
        Refuse(link_.name + ": " + wanted.GetIpv4Netmask().GetStringAddress() +
               " is not a netmask");
      wantedPrefix = {FromIpv4(wanted.GetIpv4Address()),
                      static_cast<uint8_t>(wanted.GetIpv4Netmask().PrefixLength())};
      const bool same =
          old && old->local == wantedPrefix.address && old->prefixLength == wantedPrefix.length;
      if (!same) {
        CheckUnicast(wanted.GetIpv4Address());
        addNew = std::none_of(after.begin(), after.end(), [&](const LinuxNet::Address& a) {
          return a.local == wantedPrefix.address && a.prefixLength == wantedPrefix.length;
        });
        removeOld = old != nullptr;
        if (addNew) {
          LinuxNet::Address added;
          added.index = index;
          added.local = wantedPrefix.address;
          added.prefixLength = wantedPrefix.length;
          after.push_back(added);
        }
        if (removeOld)
          std::erase_if(after, [&](const LinuxNet::Address& a) {
            return a.local == old->local && a.prefixLength == old->prefixLength;
          });
      }
    }
    // Every value is checked before anything changes: the gateway must be
    // on a subnet of the interface as it will be, and no route may lose the
    // source address it names.
    if (wantedGateway != 0 && !Model::OnLink(FromIpv4(wanted.GetIpv4Gateway()), index, after, main))
      Refuse(link_.name + ": the gateway " + wanted.GetIpv4Gateway().GetStringAddress() +
             " is on no subnet of " + link_.name + Subnets(after));
    if (removeOld)
      for (const LinuxNet::Route& route : UserTables(kernel_, Family::Ipv4))
        if (route.prefSource == old->local && !route.IsKernels())
          Refuse(link_.name + ": the route " + Model::RouteName(LinuxNet::SpecOf(route)) +
                 " takes " + old->local.ToString() +
                 " as its source address, which this change removes; change or remove the route "
                 "first");
    // The new address first: the link keeps an address throughout, so the
    // kernel drops none of the routes and neighbours that hang on it.
    if (addNew) {
      LinuxNet::AddressSpec spec;
      spec.device = link_.name;
      spec.prefix = wantedPrefix;
      if (wantedPrefix.length < 31)
        spec.broadcast = Model::BroadcastOf(wantedPrefix);
      Steps::AddAddress(plan, kernel_, spec);
    }
    PlanGateway(plan, main, gatewayRoute, Family::Ipv4, FromIpv4(wanted.GetIpv4Gateway()),
                wantedGateway == 0);
    if (removeOld || addNew) {
      const std::string record =
          wantedPrefix.address.ToString() + "/" + std::to_string(wantedPrefix.length);
      const LinuxNet::Link link = link_;
      auto previous = std::make_shared<std::vector<StateRecord>>();
      Steps::EditState(
          plan, netns_.State(), kAddressKind,
          "keep " + record + " as the IPv4 address of " + link_.name,
          [link, record, previous](std::vector<StateRecord>& records) {
            *previous = records;
            std::erase_if(records, [&](const StateRecord& r) { return IsRecordOf(r, link); });
            records.push_back({std::to_string(link.index), link.name, record});
          },
          [previous](std::vector<StateRecord>& records) { records = *previous; });
    }
    if (removeOld)
      PlanRemoval(plan, addresses, *old, wantedPrefix);
  }

  /// Removes \p old, the interface's address. Its secondaries (the other
  /// addresses of its subnet, and the new one when it is on that subnet)
  /// would go with it: the kernel promotes one of them instead while
  /// promote_secondaries is on, which is turned on for the removal alone.
  void PlanRemoval(Plan& plan, const std::vector<LinuxNet::Address>& addresses,
                   const LinuxNet::Address& old, const LinuxNet::IpPrefix& added) {
    const LinuxNet::IpPrefix subnet = Model::NetworkOf({old.local, old.prefixLength});
    bool secondaries = Model::Contains(subnet, added.address) && added.length == old.prefixLength;
    for (const LinuxNet::Address& a : Model::Ipv4Of(addresses, link_.index))
      if ((a.flags & LinuxNet::AddrSecondary) && a.prefixLength == old.prefixLength &&
          Model::Contains(subnet, a.local))
        secondaries = true;
    const std::string key = SysctlKey("promote_secondaries", "ipv4");
    const bool promote = secondaries && !(old.flags & LinuxNet::AddrSecondary) &&
                         kernel_.Sysctl("net.ipv4.conf.all.promote_secondaries") != "1" &&
                         kernel_.Sysctl(key) != "1";
    std::string before;
    if (promote) {
      before = kernel_.Sysctl(key);
      Steps::WriteSysctl(plan, kernel_, key, "1", before);
    }
    Steps::DeleteAddress(plan, kernel_, old);
    if (promote)
      Steps::WriteSysctl(plan, kernel_, key, before, "1");
  }

  /// "none": every IPv4 address goes, and the interface's default route.
  /// The kernel drops the routes through the link and its permanent
  /// neighbours with the last address: routes without a gateway and the
  /// neighbours are put back; a route through a gateway cannot stay
  /// without an address, and is refused up front.
  void PlanNoIpv4(Plan& plan, const std::vector<LinuxNet::Address>& addresses,
                  const LinuxNet::Route* gatewayRoute) {
    std::vector<LinuxNet::Address> ipv4 = Model::Ipv4Of(addresses, link_.index);
    Model::Dropped dropped;
    if (!ipv4.empty()) {
      dropped = Model::DroppedWithIpv4(link_.index, UserTables(kernel_, Family::Ipv4),
                                       kernel_.Neighbours(Family::Ipv4));
      if (gatewayRoute)
        std::erase_if(dropped.routes,
                      [&](const LinuxNet::Route& r) { return Same(r, *gatewayRoute); });
      for (const LinuxNet::Route& route : dropped.routes) {
        bool viaGateway = route.gateway.IsSet() && !(route.flags & 4);
        for (const LinuxNet::NextHop& hop : route.nextHops)
          viaGateway = viaGateway || (hop.gateway.IsSet() && !(hop.flags & 4));
        if (viaGateway)
          Refuse(link_.name + ": the route " + Model::RouteName(LinuxNet::SpecOf(route)) +
                 " needs an IPv4 address on " + link_.name +
                 " to reach its gateway; remove the route first");
      }
    }
    if (gatewayRoute)
      Steps::DeleteRoute(plan, kernel_, *gatewayRoute);
    // Secondaries first: a primary takes the secondaries of its subnet along.
    std::stable_partition(ipv4.begin(), ipv4.end(), [](const LinuxNet::Address& a) {
      return (a.flags & LinuxNet::AddrSecondary) != 0;
    });
    for (const LinuxNet::Address& a : ipv4)
      Steps::DeleteAddress(plan, kernel_, a);
    if (!ipv4.empty())
      Steps::PutBack(plan, kernel_, dropped, "with the last IPv4 address of " + link_.name);
    const LinuxNet::Link link = link_;
    auto previous = std::make_shared<std::vector<StateRecord>>();
    if (RecordedIpv4(netns_, link_))
      Steps::EditState(
          plan, netns_.State(), kAddressKind, "forget the IPv4 address of " + link_.name,
          [link, previous](std::vector<StateRecord>& records) {
            *previous = records;
            std::erase_if(records, [&](const StateRecord& r) { return IsRecordOf(r, link); });
          },
          [previous](std::vector<StateRecord>& records) { records = *previous; });
  }

  /// The interface's default route of \p family: the one through this link
  /// changes (or goes, with \p none); no other interface's route moves.
  void PlanGateway(Plan& plan, const std::vector<LinuxNet::Route>& main,
                   const LinuxNet::Route* gatewayRoute, Family family,
                   const LinuxNet::IpAddress& gateway, bool none) {
    if (none ? !gatewayRoute : (gatewayRoute && gatewayRoute->gateway == gateway))
      return;
    LinuxNet::RouteSpec route;
    route.destination.address.family = family;
    route.gateway = gateway;
    route.device = link_.name;
    // The metric of the route it replaces, else one no other default route
    // of the table has.
    route.metric = gatewayRoute
                       ? gatewayRoute->metric
                       : Model::FreeDefaultMetric(main, family, family == Family::Ipv6 ? 1024 : 0);
    if (gatewayRoute)
      Steps::DeleteRoute(plan, kernel_, *gatewayRoute);
    if (!none)
      Steps::AddRoute(plan, kernel_, route);
  }

  /// The steps of the IPv6 side: switches, addresses, gateway.
  void PlanIpv6(Plan& plan, const std::vector<LinuxNet::Address>& addresses,
                const std::vector<LinuxNet::Route>& main, const IpConfig& current,
                const IpConfig& wanted) {
    const int index = link_.index;
    auto has = [](const IpConfig& config, const Ipv6Network& network) {
      const auto& list = config.GetIpv6Network();
      return std::find(list.begin(), list.end(), network) != list.end();
    };
    std::vector<LinuxNet::Address> mine;
    for (const LinuxNet::Address& a : addresses)
      if (a.index == index && a.local.family == Family::Ipv6)
        mine.push_back(a);
    std::vector<LinuxNet::Address> removed, after;
    for (const LinuxNet::Address& a : mine) {
      Ipv6Network network(ToIpv6(a.local), a.prefixLength);
      if (has(wanted, network)) {
        after.push_back(a);
        continue;
      }
      // An address with a lifetime comes from a DHCPv6 client or router
      // advertisement, which would only add it again.
      if (a.IsDynamic() && !Model::IsKernelsAddress(a))
        Refuse(link_.name + ": " + Text(a) + " has a lifetime (" + std::to_string(a.validLifetime) +
               " s left): the DHCPv6 client or router that set it would add it again; stop it "
               "there");
      if (a.IsDynamic())
        Refuse(link_.name + ": " + Text(a) + " was set by router advertisement (" +
               std::to_string(a.validLifetime) +
               " s left), which would add it again; turn router advertisements off first");
      removed.push_back(a);
    }
    std::vector<LinuxNet::AddressSpec> added;
    const bool dad = DetectsDuplicates();
    for (const Ipv6Network& network : wanted.GetIpv6Network())
      if (!has(current, network)) {
        LinuxNet::AddressSpec spec;
        spec.device = link_.name;
        spec.prefix = {FromIpv6(network.GetAddress()), static_cast<uint8_t>(network.GetNetmask())};
        spec.noDad = !dad;
        added.push_back(spec);
        LinuxNet::Address a;
        a.index = index;
        a.local = spec.prefix.address;
        a.prefixLength = spec.prefix.length;
        after.push_back(a);
      }
    const bool useIpv6 = wanted.GetUseIpv6(), wasIpv6 = current.GetUseIpv6();
    const bool ra = wanted.GetUseIpv6RouterAdvertised();
    const LinuxNet::Route* gatewayRoute = Model::InterfaceDefault(main, index, Family::Ipv6);
    const bool none = wanted.GetIpv6Gateway().IsUnspecified();
    const LinuxNet::IpAddress gateway = FromIpv6(wanted.GetIpv6Gateway());
    if (!none && !(gatewayRoute && gatewayRoute->gateway == gateway) &&
        !Model::OnLink(gateway, index, after, main))
      Refuse(link_.name + ": the gateway " + wanted.GetIpv6Gateway().GetStringAddress() +
             " is on no subnet of " + link_.name + Subnets(after));
    if (useIpv6 && !wasIpv6)
      Steps::WriteSysctl(plan, kernel_, SysctlKey("disable_ipv6"), "0", "1");
    if (ra != current.GetUseIpv6RouterAdvertised())
      for (const char* key : {"accept_ra", "autoconf"})
        if (std::string before = Sysctl(key); (before != "0") != ra)
          Steps::WriteSysctl(plan, kernel_, SysctlKey(key), ra ? "1" : "0", before);
    for (const LinuxNet::Address& a : removed)
      Steps::DeleteAddress(plan, kernel_, a);
    for (const LinuxNet::AddressSpec& spec : added)
      Steps::AddAddress(plan, kernel_, spec);
    // A default route that router advertisement made is the kernel's, and
    // stays when no gateway is given.
    const bool fromRa = gatewayRoute && gatewayRoute->protocol == 9;
    if (!(none && fromRa))
      PlanGateway(plan, main, gatewayRoute, Family::Ipv6, gateway, none);
    if (!useIpv6 && wasIpv6) {
      // The kernel takes the link's IPv6 addresses and routes away with it.
      const std::string key = SysctlKey("disable_ipv6");
      Model::Dropped dropped =
          Model::DroppedByDown(index, kernel_.Addresses(Family::Ipv6),
                               UserTables(kernel_, Family::Ipv6), kernel_.Neighbours(Family::Ipv6));
      KernelView& kernel = kernel_;
      plan.Add(
          "sysctl -w " + key + "=1", [&kernel, key] { kernel.WriteSysctl(key, "1"); },
          "sysctl -w " + key + "=0" +
              (Steps::PutBackText(dropped).empty() ? "" : ", then " + Steps::PutBackText(dropped)),
          [&kernel, key, dropped] {
            kernel.WriteSysctl(key, "0");
            Steps::PutBackNow(kernel, dropped);
          });
    }
  }

  void CheckUnicast(const Ipv4Address& address) {
    const uint32_t v = address.GetValue();
    const bool loopback = (v >> 24) == 127 && link_.type != 772;
    if (v == 0 || v == 0xffffffffu || (v >> 28) == 0xe || loopback)
      Refuse(link_.name + ": " + address.GetStringAddress() + " cannot be an interface's address");
  }

  /// " (its subnets: 10.1.0.0/24, ...)" for a refusal.
  static std::string Subnets(const std::vector<LinuxNet::Address>& addresses) {
    std::string text;
    for (const LinuxNet::Address& a : addresses)
      text += (text.empty() ? "" : ", ") +
              Model::NetworkOf({a.local, a.prefixLength}).address.ToString() + "/" +
              std::to_string(a.prefixLength);
    return text.empty() ? " (it has no address)" : " (" + text + ")";
  }

  /// Whether the kernel runs duplicate address detection for IPv6 addresses
  /// of this interface (it does unless accept_dad is off for the interface
  /// and for all). Where it does not, the address is added as not needing it,
  /// so that it is usable at once instead of tentative until the kernel's
  /// work queue gets to it.
  bool DetectsDuplicates() {
    auto enabled = [&](const std::string& key) {
      try {
        return std::atoi(kernel_.Sysctl(key).c_str()) > 0;
      } catch (const LinuxNet::Error&) {
        return true;
      }
    };
    return enabled("net.ipv6.conf.all.accept_dad") || enabled(SysctlKey("accept_dad"));
  }

  Context& ctx_;         ///< The host.
  Netns& netns_;         ///< The interface's netstack.
  KernelView& kernel_;   ///< netns_'s view.
  std::string netstack_; ///< Its key.
  LinuxNet::Link link_;  ///< As last read.
};

class KernelNics final : public TvKernelNicInfo {
public:
  explicit KernelNics(Context& ctx) : ctx_(ctx) {}

  std::vector<std::unique_ptr<TvkNic>> GetTvKernelNics(int selector) override {
    return GetTvKernelNicsByInstanceKey(kDefaultNetstack, selector);
  }
  std::vector<std::unique_ptr<TvkNic>> GetTvKernelNicsByInstanceKey(const std::string& netstack,
                                                                    int selector) override {
    std::vector<std::unique_ptr<TvkNic>> nics;
    if (selector != 0)
      return nics; // A Linux host has no system interfaces.
    Netns& netns = NetstackOf(ctx_, netstack);
    for (LinuxNet::Link& link : Kernel([&] { return netns.kernel->Links(); }))
      if (IsKernelInterface(link))
        nics.push_back(std::make_unique<Interface>(ctx_, netns, Key(netstack), std::move(link)));
    return nics;
  }
  std::unique_ptr<TvkNic> GetTvKernelNicByInterface(const std::string& name, bool,
                                                    int selector) override {
    if (selector != 0)
      return nullptr;
    std::optional<LinuxNet::Link> link = FindLink(ctx_, name);
    if (!link || !IsKernelInterface(*link))
      return nullptr;
    return std::make_unique<Interface>(ctx_, *ctx_.host, kDefaultNetstack, std::move(*link));
  }
  void GetTvkernelNicNamesByInstanceKey(std::vector<std::string>& names,
                                        const std::string& netstack, int selector) override {
    names.clear();
    for (const auto& nic : GetTvKernelNicsByInstanceKey(netstack, selector))
      names.push_back(nic->GetInterfaceName());
  }
  std::vector<std::unique_ptr<TvkNic>> GetTvKernelNicsByTag(TvkNicTagType) override {
    Ops::Unavailable("GetTvKernelNicsByTag");
  }
  std::unique_ptr<TvkNic> AddTvKernelNic(ConnectionPoint*, const std::string&, const IpConfig&,
                                         const MacAddress&, uint32_t, uint32_t, uint32_t,
                                         const std::string&, bool) override {
    Ops::Unavailable("AddTvKernelNic");
  }
  void RemoveTvKernelNic(ConnectionPoint*, const std::string&) override {
    Ops::Unavailable("RemoveTvKernelNic");
  }

private:
  Context& ctx_; ///< The host.
};

} // namespace

std::unique_ptr<TvKernelNicInfo> MakeKernelNics(Context& ctx) {
  return std::make_unique<KernelNics>(ctx);
}

} // namespace LinuxHost
