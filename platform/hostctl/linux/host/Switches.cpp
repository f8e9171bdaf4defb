//===- linux/host/Switches.cpp - Bridges as standard switches, port groups -===//
//
// A standard switch is a Linux bridge; its uplinks are the NICs among its
// ports; its MTU is the bridge's (and its ports'). A bridge has room for
// 1024 ports (the kernel's BR_MAX_PORTS), which is the only port count it
// takes. It neither speaks CDP nor sends beacons, so it reports CDP "down"
// and beaconing off; teaming, security and shaping policies have no bridge
// counterpart and are not available.
//
// A port group is a name with a VLAN id on one bridge, kept in the state
// (State.h): the kernel has no object for it. A VLAN id is only taken where
// the bridge can enforce it: on a bridge that filters VLANs, the id passes
// the bridge's uplinks and the bridge itself (`bridge vlan add`). No client
// attaches to a bridge through a port group, so a port group has no active
// clients.
//
//===----------------------------------------------------------------------===//
#include "Host.h"

#include "HostCtl/Network/Switching.h"
#include "HostCtl/Presence.h"
#include "Model.h"
#include "Steps.h"
#include "TvkCtl/Network/Switching.h"

#include <algorithm>
#include <cstdlib>

namespace LinuxHost {

using namespace HostCtl::Network;
namespace Ops = HostCtl::Backend;
using LinuxNet::Family;

namespace {

/// Ports a Linux bridge can have.
constexpr uint32_t kBridgePorts = 1024;
/// Records of port groups: bridge index, bridge name, name, VLAN id.
const std::string kGroupKind = "portgroup";

/// A port group record whose bridge is still there.
struct GroupRecord {
  int bridgeIndex = 0;
  std::string bridge, name;
  uint16_t vlan = 0;
};

/// Whether \p record is one of a port group whose bridge \p links still
/// have (the same index under the same name).
bool IsLive(const StateRecord& record, const std::vector<LinuxNet::Link>& links) {
  if (record.size() != 4)
    return false;
  const LinuxNet::Link* bridge = FindIn(links, record[1]);
  return bridge && IsBridge(*bridge) && std::to_string(bridge->index) == record[0];
}

/// The port groups of bridges that are still there; records of bridges
/// that are gone are not shown, and a new record may take their place.
std::vector<GroupRecord> Groups(Context& ctx) {
  std::vector<GroupRecord> groups;
  std::vector<LinuxNet::Link> links = Kernel([&] { return ctx.kernel.Links(); });
  for (const StateRecord& record : ctx.host->State().Read(kGroupKind))
    if (IsLive(record, links))
      groups.push_back({std::atoi(record[0].c_str()), record[1], record[2],
                        static_cast<uint16_t>(std::atoi(record[3].c_str()))});
  return groups;
}

/// Edits the port group records: drops those of bridges that are gone, then
/// lets \p edit change the others.
void EditGroups(Context& ctx, Plan& plan, const std::string& text,
                const std::function<void(std::vector<StateRecord>&)>& edit) {
  KernelView& kernel = ctx.kernel;
  auto previous = std::make_shared<std::vector<StateRecord>>();
  Steps::EditState(
      plan, ctx.host->State(), kGroupKind, text,
      [&kernel, edit, previous](std::vector<StateRecord>& records) {
        *previous = records;
        std::vector<LinuxNet::Link> links = kernel.Links();
        std::erase_if(records, [&](const StateRecord& r) { return !IsLive(r, links); });
        edit(records);
      },
      [previous](std::vector<StateRecord>& records) { records = *previous; });
}

class Group final : public Ops::PortGroup {
public:
  Group(Context& ctx, std::string name) : ctx_(ctx), name_(std::move(name)) {}

  std::string GetPortsetName() const override { return Record().bridge; }
  int GetType() const override { return CONNECTION_PORTGROUP; }
  std::string GetPortGroupName() const override { return name_; }
  bool IsValid() const override {
    auto groups = Groups(ctx_);
    return std::any_of(groups.begin(), groups.end(),
                       [&](const auto& g) { return g.name == name_; });
  }
  std::string GetName() const override { return name_; }
  uint32_t GetActiveClients() const override {
    Record();
    return 0;
  }
  uint16_t GetVlanId() const override { return Record().vlan; }
  /// VLAN 0 is no VLAN; another id is enforced by the bridge's VLAN
  /// filtering (Plan: every uplink and the bridge itself pass the new id,
  /// then the old one goes where no other port group of the bridge has it),
  /// or refused where the bridge or the kernel cannot filter.
  void SetVlanId(uint16_t vlanId) override {
    const GroupRecord group = Record();
    if (vlanId == group.vlan)
      return;
    Plan plan;
    Kernel([&] {
      std::vector<LinuxNet::Link> links = ctx_.kernel.Links();
      const LinuxNet::Link* bridge = FindIn(links, group.bridge);
      std::vector<std::string> ports;
      for (const LinuxNet::Link& link : links)
        if (link.master == group.bridgeIndex && IsNic(link))
          ports.push_back(link.name);
      ports.push_back(group.bridge);
      if (vlanId == 4095)
        Refuse("The VLAN id 4095 (every VLAN) of port group " + name_ +
               " has no counterpart on a Linux bridge");
      const bool enforced = vlanId != 0;
      if (enforced && !(bridge && bridge->bridge && bridge->bridge->canFilterVlans))
        Refuse("The VLAN id " + std::to_string(vlanId) + " of port group " + name_ +
               " cannot be enforced: this kernel has no bridge VLAN filtering, so " + group.bridge +
               " would pass every VLAN");
      if (enforced && !bridge->bridge->vlanFiltering)
        Refuse("The VLAN id " + std::to_string(vlanId) + " of port group " + name_ +
               " cannot be enforced: " + group.bridge +
               " does not filter VLANs; turning filtering on (ip link set " + group.bridge +
               " type bridge vlan_filtering 1) drops the VLANs no port group names, so it is "
               "left to you");
      KernelView& kernel = ctx_.kernel;
      if (enforced)
        for (const std::string& port : ports)
          plan.Add(
              "bridge vlan add vid " + std::to_string(vlanId) + " dev " + port +
                  (port == group.bridge ? " self" : ""),
              [&kernel, port, vlanId] { kernel.AddBridgeVlan(port, vlanId); },
              "bridge vlan del vid " + std::to_string(vlanId) + " dev " + port,
              [&kernel, port, vlanId] { kernel.DeleteBridgeVlan(port, vlanId); });
      const std::string name = name_;
      EditGroups(ctx_, plan, "keep VLAN " + std::to_string(vlanId) + " for port group " + name_,
                 [name, vlanId](std::vector<StateRecord>& records) {
                   for (StateRecord& record : records)
                     if (record[2] == name)
                       record[3] = std::to_string(vlanId);
                 });
      // The old id goes from the ports where no other port group keeps it.
      const uint16_t old = group.vlan;
      auto groups = Groups(ctx_);
      const bool shared = std::any_of(groups.begin(), groups.end(), [&](const GroupRecord& g) {
        return g.name != name_ && g.bridgeIndex == group.bridgeIndex && g.vlan == old;
      });
      if (old != 0 && !shared && bridge && bridge->bridge && bridge->bridge->vlanFiltering)
        for (const std::string& port : ports)
          plan.Add(
              "bridge vlan del vid " + std::to_string(old) + " dev " + port,
              [&kernel, port, old] { kernel.DeleteBridgeVlan(port, old); },
              "bridge vlan add vid " + std::to_string(old) + " dev " + port,
              [&kernel, port, old] { kernel.AddBridgeVlan(port, old); });
    });
    ctx_.Run(std::move(plan));
  }
  std::unique_ptr<VirtualSwitch> GetVirtualSwitch() const override {
    return FindBridge(ctx_, Record().bridge);
  }

private:
  GroupRecord Record() const {
    for (GroupRecord& group : Groups(ctx_))
      if (group.name == name_)
        return group;
    Refuse("There is no port group named " + name_ + " on " + ctx_.spec);
  }
  Context& ctx_;     ///< The host.
  std::string name_; ///< As asked for.
};

class Bridge final : public TvkCtl::Network::PortsetImpl, public VirtualSwitch {
public:
  Bridge(Context& ctx, LinuxNet::Link link) : ctx_(ctx), link_(std::move(link)) {}

  std::string GetIdentifier() const override { return link_.name; }
  std::string GetName() const override { return link_.name; }
  std::string GetClassName() const override { return "bridge"; }
  uint32_t GetNumPorts() const override { return kBridgePorts; }
  uint32_t GetConfiguredPorts() const override { return kBridgePorts; }
  uint32_t GetUsedPorts() const override { return static_cast<uint32_t>(Ports().size()); }
  std::vector<std::string> GetUplinks() const override {
    std::vector<std::string> uplinks;
    for (const LinuxNet::Link& link : Kernel([&] { return ctx_.kernel.Links(); }))
      if (link.master == link_.index && IsNic(link))
        uplinks.push_back(link.name);
    return uplinks;
  }
  std::vector<std::unique_ptr<Port>> GetPorts() const override { Ops::Unavailable("GetPorts"); }
  std::vector<VlanStats> GetVlanStats(const std::string&) const override {
    Ops::Unavailable("GetVlanStats");
  }
  void SetVlanStatsEnabled(const std::string&, bool) override {
    Ops::Unavailable("SetVlanStatsEnabled");
  }

  uint32_t GetMtu() const override { return link_.mtu; }
  /// The ports first, then the bridge: a bridge's MTU follows its ports'.
  /// Every port's bounds are checked before any MTU changes; a port that
  /// still refuses puts back the ones changed before it.
  void SetMtu(uint32_t mtu) override {
    Plan plan;
    Kernel([&] {
      std::vector<LinuxNet::Link> links = ctx_.kernel.Links();
      const LinuxNet::Link* bridge = FindIn(links, link_.name);
      if (!bridge)
        Refuse("The switch " + link_.name + " is gone");
      std::vector<const LinuxNet::Link*> changed;
      for (const LinuxNet::Link& port : links)
        if (port.master == bridge->index)
          changed.push_back(&port);
      changed.push_back(bridge);
      for (const LinuxNet::Link* link : changed) {
        CheckMtu(*link, links, mtu);
        if (link->mtu == mtu)
          continue;
        LinuxNet::LinkChange change;
        change.mtu = mtu;
        Steps::ChangeLink(plan, ctx_.kernel, *link, change);
      }
    });
    ctx_.Run(std::move(plan));
    link_.mtu = mtu;
  }
  uint32_t GetCdpStatus() const override { return 0; }
  void SetCdpStatus(uint32_t status) override {
    static const char* const names[] = {"down", "listen", "advertise", "both"};
    if (status != 0)
      Refuse("The CDP status (--cdp-status) " + std::string(status < 4 ? names[status] : "?") +
             " is not available on a Linux host: a Linux bridge neither listens for nor "
             "advertises CDP, so its status is down");
  }
  bool IsBeaconEnabled() const override { return false; }
  uint32_t GetBeaconInterval() const override { return 0; }
  uint32_t GetBeaconThreshold() const override { return 0; }
  std::vector<std::string> GetBeaconRequiredBy() const override { return {}; }
  std::vector<std::unique_ptr<PortGroup>> GetPortGroups() const override {
    return ListPortGroups(ctx_, link_.name);
  }
  /// A NIC becomes a port of the bridge. Refused for a NIC that carries
  /// addresses (they would stop working on a bridge port) and, on a bridge
  /// without spanning tree, for a second uplink: two uplinks on one network
  /// make a forwarding loop.
  void AddUplink(const std::string& name, bool) override {
    Plan plan;
    Kernel([&] {
      std::vector<LinuxNet::Link> links = ctx_.kernel.Links();
      const LinuxNet::Link* nic = FindIn(links, name);
      const LinuxNet::Link* bridge = FindIn(links, link_.name);
      if (!nic || !IsNic(*nic))
        Refuse("There is no physical NIC named " + name + " on " + ctx_.spec);
      if (!bridge)
        Refuse("The switch " + link_.name + " is gone");
      if (nic->master != 0)
        HostCtl::Lib::ThrowExists(
            "The NIC " + name + " is an uplink of another switch already",
            HostCtl::Lib::Differs("switch", LinkName(links, nic->master), link_.name));
      std::string carried;
      for (const LinuxNet::Address& a : ctx_.kernel.Addresses(Family::None))
        if (a.index == nic->index && !Model::IsKernelsAddress(a))
          carried += (carried.empty() ? "" : ", ") + a.local.ToString() + "/" +
                     std::to_string(a.prefixLength);
      if (!carried.empty())
        Refuse("The NIC " + name + " carries the addresses " + carried +
               ", which stop working on a port of " + link_.name + "; remove them first");
      std::string uplinks;
      for (const LinuxNet::Link& link : links)
        if (link.master == bridge->index && IsNic(link))
          uplinks += (uplinks.empty() ? "" : ", ") + link.name;
      if (!uplinks.empty() && bridge->bridge && bridge->bridge->stpState == 0)
        Refuse("The switch " + link_.name + " has spanning tree off and the uplink " + uplinks +
               " already: a second uplink on the same network makes a forwarding loop. Turn "
               "spanning tree on first (ip link set " +
               link_.name + " type bridge stp_state 1)");
      LinuxNet::LinkChange change;
      change.master = link_.name;
      Steps::ChangeLink(plan, ctx_.kernel, *nic, change);
    });
    ctx_.Run(std::move(plan));
  }
  void RemoveUplink(const std::string& name, bool) override {
    std::vector<std::string> uplinks = GetUplinks();
    if (std::find(uplinks.begin(), uplinks.end(), name) == uplinks.end())
      HostCtl::Lib::ThrowMissing("The NIC " + name + " is not an uplink of " + link_.name);
    Plan plan;
    Kernel([&] {
      std::optional<LinuxNet::Link> nic = ctx_.kernel.FindLink(name);
      if (!nic)
        Refuse("There is no physical NIC named " + name + " on " + ctx_.spec);
      LinuxNet::LinkChange change;
      change.master = "";
      Steps::ChangeLink(plan, ctx_.kernel, *nic, change);
    });
    ctx_.Run(std::move(plan));
  }
  std::unique_ptr<PortGroup> AddPortGroup(const std::string& name) override {
    if (!IsStateField(name))
      Refuse("Invalid port group name \"" + name + "\"");
    for (const GroupRecord& group : Groups(ctx_))
      if (group.name == name)
        HostCtl::Lib::ThrowExists("A port group named " + name + " exists already on " +
                                      group.bridge,
                                  HostCtl::Lib::Differs("switch", group.bridge, link_.name));
    Plan plan;
    const std::string index = std::to_string(link_.index), bridge = link_.name;
    EditGroups(ctx_, plan, "keep port group " + name + " on " + bridge,
               [index, bridge, name](std::vector<StateRecord>& records) {
                 for (const StateRecord& record : records)
                   if (record[2] == name)
                     Refuse("A port group named " + name + " exists already on " + record[1]);
                 records.push_back({index, bridge, name, "0"});
               });
    ctx_.Run(std::move(plan));
    return std::make_unique<Group>(ctx_, name);
  }
  void RemovePortGroup(const std::string& name) override {
    auto groups = Groups(ctx_);
    auto found = std::find_if(groups.begin(), groups.end(), [&](const GroupRecord& g) {
      return g.name == name && g.bridgeIndex == link_.index;
    });
    if (found == groups.end())
      HostCtl::Lib::ThrowMissing("There is no port group named " + name + " on " + link_.name);
    if (found->vlan != 0) {
      // Its VLAN id leaves the ports first (where no other group keeps it).
      Group(ctx_, name).SetVlanId(0);
    }
    Plan plan;
    EditGroups(ctx_, plan, "forget port group " + name, [name](std::vector<StateRecord>& records) {
      std::erase_if(records, [&](const StateRecord& r) { return r[2] == name; });
    });
    ctx_.Run(std::move(plan));
  }
  NicTeamingPolicy GetNicTeamingPolicy() const override { Ops::Unavailable("GetNicTeamingPolicy"); }
  NicTeamingPolicy GetConfiguredNicTeamingPolicy() const override {
    Ops::Unavailable("GetConfiguredNicTeamingPolicy");
  }
  void SetNicTeamingPolicy(const NicTeamingPolicy&) override {
    Ops::Unavailable("SetNicTeamingPolicy");
  }
  PortSecurityPolicy GetPortSecurityPolicy() const override {
    Ops::Unavailable("GetPortSecurityPolicy");
  }
  void SetPortSecurityPolicy(const PortSecurityPolicy&) override {
    Ops::Unavailable("SetPortSecurityPolicy");
  }
  ShapingPolicy GetTrafficShapingPolicy() const override {
    Ops::Unavailable("GetTrafficShapingPolicy");
  }
  void SetTrafficShapingPolicy(const ShapingPolicy&) override {
    Ops::Unavailable("SetTrafficShapingPolicy");
  }
  NicCapabilities GetNicCapabilities() const override { Ops::Unavailable("GetNicCapabilities"); }

private:
  std::vector<std::string> Ports() const {
    std::vector<std::string> ports;
    for (const LinuxNet::Link& link : Kernel([&] { return ctx_.kernel.Links(); }))
      if (link.master == link_.index)
        ports.push_back(link.name);
    return ports;
  }
  /// Refuses an MTU that \p link cannot take: outside the bounds the
  /// kernel reports, or above the MTU of the link a macvlan or VLAN sits on.
  static void CheckMtu(const LinuxNet::Link& link, const std::vector<LinuxNet::Link>& links,
                       uint32_t mtu) {
    if (link.maxMtu && mtu > link.maxMtu)
      Refuse(link.name + ": the MTU " + std::to_string(mtu) + " is above its greatest, " +
             std::to_string(link.maxMtu) + "; nothing was changed");
    if (link.minMtu && mtu < link.minMtu)
      Refuse(link.name + ": the MTU " + std::to_string(mtu) + " is below its least, " +
             std::to_string(link.minMtu) + "; nothing was changed");
    const bool stacked = link.kind == "macvlan" || link.kind == "macvtap" ||
                         link.kind == "ipvlan" || link.kind == "vlan";
    if (stacked && link.link && !link.linkInOtherNamespace)
      for (const LinuxNet::Link& lower : links)
        if (lower.index == link.link && mtu > lower.mtu)
          Refuse(link.name + ": the MTU " + std::to_string(mtu) + " is above that of " +
                 lower.name + " (" + std::to_string(lower.mtu) + "), which " + link.name +
                 " is a " + link.kind + " on; nothing was changed");
  }
  Context& ctx_;        ///< The host.
  LinuxNet::Link link_; ///< The bridge.
};

class Switches final : public Ops::Switches {
public:
  explicit Switches(Context& ctx) : ctx_(ctx) {}

  std::vector<std::unique_ptr<Portset>> GetAllSwitches() override {
    std::vector<std::unique_ptr<Portset>> all;
    for (auto& bridge : GetVirtualSwitches(PortsetGetRegular))
      all.push_back(std::move(bridge));
    return all;
  }
  std::vector<std::unique_ptr<VirtualSwitch>> GetVirtualSwitches(PortsetGetType type) override {
    std::vector<std::unique_ptr<VirtualSwitch>> bridges;
    if (type != PortsetGetRegular)
      return bridges;
    for (LinuxNet::Link& link : Kernel([&] { return ctx_.kernel.Links(); }))
      if (IsBridge(link))
        bridges.push_back(std::make_unique<Bridge>(ctx_, std::move(link)));
    return bridges;
  }
  std::unique_ptr<VirtualSwitch> GetVirtualSwitchByName(const std::string& name,
                                                        PortsetGetType type) override {
    return type == PortsetGetRegular ? FindBridge(ctx_, name) : nullptr;
  }
  /// \p ports 0 is the host's default, the bridge's 1024 ports.
  std::unique_ptr<VirtualSwitch>
  AddVirtualSwitchWithPolicy(const NicTeamingPolicy&, const PortSecurityPolicy&,
                             const ShapingPolicy&, const NicCapabilities&, const std::string& name,
                             uint32_t ports) override {
    if (ports != 0 && ports != kBridgePorts)
      Refuse("A Linux bridge has room for " + std::to_string(kBridgePorts) +
             " ports, which is the only number of ports it takes; it cannot hold " +
             std::to_string(ports));
    if (!LinuxNet::IsValidLinkName(name))
      Refuse("\"" + name +
             "\" cannot name a Linux bridge: a link name is 1 to 15 bytes, "
             "without '/', ':' or blanks, and not \".\" or \"..\"");
    if (std::optional<LinuxNet::Link> held = FindLink(ctx_, name))
      HostCtl::Lib::ThrowExists("A link named " + name + " exists already",
                                IsBridge(*held) ? "" : "it is not a bridge");
    Plan plan;
    KernelView& kernel = ctx_.kernel;
    plan.Add(
        "ip link add " + name + " type bridge", [&kernel, name] { kernel.CreateBridge(name); },
        "ip link del " + name, [&kernel, name] { kernel.DeleteLink(name); });
    LinuxNet::LinkChange up;
    up.up = true;
    plan.Add(Model::LinkText(name, up), [&kernel, name, up] { kernel.ChangeLink(name, up); }, "",
             {});
    ctx_.Run(std::move(plan));
    return FindBridge(ctx_, name);
  }
  /// Refused while the bridge carries addresses or a default route, as the
  /// simulated host refuses a switch that kernel interfaces use.
  void RemoveVirtualSwitch(const std::string& name) override {
    Plan plan;
    Kernel([&] {
      std::optional<LinuxNet::Link> bridge = ctx_.kernel.FindLink(name);
      if (!bridge || !IsBridge(*bridge))
        HostCtl::Lib::ThrowMissing("There is no standard switch named " + name + " on " +
                                   ctx_.spec);
      std::string carried;
      for (const LinuxNet::Address& a : ctx_.kernel.Addresses(Family::None))
        if (a.index == bridge->index && !Model::IsKernelsAddress(a))
          carried += (carried.empty() ? "" : ", ") + a.local.ToString() + "/" +
                     std::to_string(a.prefixLength);
      if (!carried.empty())
        Refuse("Unable to remove virtual switch " + name + ": it carries the addresses " + carried);
      for (const LinuxNet::Route& r : ctx_.kernel.Routes(Family::None, LinuxNet::kAllTables))
        if (r.destination.length == 0 && Model::Through(r, bridge->index))
          Refuse("Unable to remove virtual switch " + name + ": the default route " +
                 Model::RouteName(LinuxNet::SpecOf(r)) + " goes through it");
      // The records first: they can be put back exactly; the bridge is the
      // last step, which nothing after it can fail.
      const int index = bridge->index;
      auto previous = std::make_shared<std::vector<StateRecord>>();
      Steps::EditState(
          plan, ctx_.host->State(), kGroupKind, "forget the port groups of " + name,
          [index, previous](std::vector<StateRecord>& records) {
            *previous = records;
            std::erase_if(records, [&](const StateRecord& r) {
              return !r.empty() && r[0] == std::to_string(index);
            });
          },
          [previous](std::vector<StateRecord>& records) { records = *previous; });
      KernelView& kernel = ctx_.kernel;
      plan.Add("ip link del " + name, [&kernel, name] { kernel.DeleteLink(name); }, "", {});
    });
    ctx_.Run(std::move(plan));
  }
  bool IsLegacySwitch(const std::string& name) override {
    return FindBridge(ctx_, name) != nullptr;
  }
  bool IsDVSwitch(const std::string&) override { return false; }
  bool IsOpaqueSwitch(const std::string&) override { return false; }

private:
  Context& ctx_; ///< The host.
};

} // namespace

std::unique_ptr<VirtualSwitch> FindBridge(Context& ctx, const std::string& name) {
  std::optional<LinuxNet::Link> link = FindLink(ctx, name);
  if (!link || !IsBridge(*link))
    return nullptr;
  return std::make_unique<Bridge>(ctx, std::move(*link));
}

std::unique_ptr<PortGroup> FindPortGroup(Context& ctx, const std::string& name) {
  for (const GroupRecord& group : Groups(ctx))
    if (group.name == name)
      return std::make_unique<Group>(ctx, name);
  return nullptr;
}

std::vector<std::unique_ptr<PortGroup>> ListPortGroups(Context& ctx, const std::string& bridge) {
  std::vector<std::unique_ptr<PortGroup>> groups;
  for (const GroupRecord& group : Groups(ctx))
    if (bridge.empty() || group.bridge == bridge)
      groups.push_back(std::make_unique<Group>(ctx, group.name));
  return groups;
}

std::unique_ptr<Ops::Switches> MakeSwitches(Context& ctx) {
  return std::make_unique<Switches>(ctx);
}

std::unique_ptr<Ops::PortGroup> MakePortGroup(Context& ctx, const std::string& name) {
  return std::make_unique<Group>(ctx, name);
}

} // namespace LinuxHost
