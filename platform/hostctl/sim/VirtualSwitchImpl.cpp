//===- VirtualSwitchImpl.cpp - Standard switches of the host --------------===//
//
// Standard switches: settings, uplinks, port groups and policies, and their
// creation and removal through the switch service. The host refuses what a
// real one refuses: unknown or claimed uplinks, port counts beyond its
// limits, duplicate names, and removing what is still in use.
//
//===----------------------------------------------------------------------===//
#include "HostCtl/Lib.h"
#include "HostCtl/Presence.h"
#include "model/CoreModel.h"
#include "model/SwitchingModel.h"
#include "sim/SwitchingStore.h"

#include <algorithm>
#include <set>

namespace Sim {

using HostCtl::Lib::HostCtlException;
using namespace HostCtl::Network;
using Model::Statement;
using Model::Store;

namespace {

/// The one column that \p sql selects of switch \p id, as text.
std::string ReadColumn(Store& store, int64_t id, const char* sql) {
  // Runs \p sql with \p id bound to its first parameter and returns column 0 of the first row, so
  // the query must select exactly one column. No row at all is reported as the switch being gone,
  // not as an empty string.
  Statement row = store.Prepare(sql);
  enum { kValue };
  row.Bind(1, id);
  // Step() returning false means the query matched no row for this id.
  if (!row.Step())
    throw HostCtlException("The virtual switch no longer exists");
  return row.Text(kValue);
}

/// The one column that \p sql selects of switch \p id, as a number.
int64_t ReadInt(Store& store, int64_t id, const char* sql) {
  // Same as ReadColumn, but reads the column as an integer.
  Statement row = store.Prepare(sql);
  enum { kValue };
  row.Bind(1, id);
  if (!row.Step())
    throw HostCtlException("The virtual switch no longer exists");
  return row.Int(kValue);
}

// Names of the physical NICs attached to switch \p id, in `ord` order. AddUplink gives each new
// uplink the next `ord`, so this is the order they were added in; the result is empty when the
// switch has no uplinks.
std::vector<std::string> Uplinks(Store& store, int64_t id) {
  std::vector<std::string> names;
  Statement rows = store.Prepare("SELECT nic FROM uplink WHERE portset_id = ? ORDER BY ord");
  enum { kNic };
  rows.Bind(1, id);
  while (rows.Step())
    names.push_back(rows.Text(kNic));
  return names;
}

/// Refuses an uplink order that names something other than the uplinks of
/// the switch, or one uplink twice.
void CheckTeamOrder(const NicTeamingPolicy& policy, const std::vector<std::string>& uplinks,
                    const std::string& owner) {
  // A policy with no explicit uplink order passes untouched, and its active-uplink count is not
  // checked either.
  if (!policy.IsSet(NicTeamingPolicy::MASK_UPLINK_ORDER))
    return;
  // insert().second is false for a name seen before, which is how a repeated name is caught.
  std::set<std::string> seen;
  for (const std::string& name : policy.GetUplinkOrder()) {
    // Example: with uplinks {vmnic0, vmnic1}, the order {vmnic1, vmnic2} throws on vmnic2.
    if (std::find(uplinks.begin(), uplinks.end(), name) == uplinks.end())
      throw HostCtlException("Unable to set the teaming policy of " + owner + ": " + name +
                             " is not an uplink of its virtual switch");
    if (!seen.insert(name).second)
      throw HostCtlException("Unable to set the teaming policy of " + owner + ": " + name +
                             " appears more than once");
  }
  // The active count is only checked once every name in the order has passed.
  if (policy.GetMaxActiveUplinks() < 0)
    throw HostCtlException("Unable to set the teaming policy of " + owner +
                           ": the number of active uplinks is negative");
}

/// Takes uplink \p nic out of a teaming order; true when the order changed.
bool DropFromOrder(NicTeamingPolicy& policy, const std::string& nic) {
  // A policy that leaves the order unset has nothing to drop, and nothing is rewritten.
  if (!policy.IsSet(NicTeamingPolicy::MASK_UPLINK_ORDER))
    return false;
  std::vector<std::string> order = policy.GetUplinkOrder();
  auto it = std::find(order.begin(), order.end(), nic);
  if (it == order.end())
    return false;
  // The first `active` names in the order are the active ones. Removing one of them lowers the
  // count, so the names after the boundary stay standby. Example: order {a, b, c} with active 2;
  // dropping b (index 1 < 2) gives {a, c} with active 1, while dropping c (index 2) gives {a, b}
  // with active still 2.
  int32_t active = policy.GetMaxActiveUplinks();
  if (it - order.begin() < active)
    --active;
  order.erase(it);
  policy.SetUplinkOrder(std::move(order));
  policy.SetMaxActiveUplinks(active);
  return true;
}

// Compact JSON text, the form the policy columns are stored in.
std::string Dump(const nlohmann::ordered_json& json) {
  return json.dump();
}

} // namespace

// --- Policies of a standard switch, for the port groups too.

NicTeamingPolicy SwitchConfiguredTeaming(Store& store, int64_t portsetId) {
  // The teaming exactly as stored. An uplink order that was never set stays unset here.
  return Model::ParseTeaming(
      ReadColumn(store, portsetId, "SELECT teaming FROM vswitch WHERE portset_id = ?"));
}

// The teaming in effect. When no explicit order is stored, every uplink is listed in `ord` order
// and all of them are active. Example: uplinks vmnic0 and vmnic1 give the order {vmnic0, vmnic1}
// with 2 active.
NicTeamingPolicy SwitchTeaming(Store& store, int64_t portsetId) {
  NicTeamingPolicy policy = SwitchConfiguredTeaming(store, portsetId);
  if (!policy.IsSet(NicTeamingPolicy::MASK_UPLINK_ORDER)) {
    std::vector<std::string> uplinks = Uplinks(store, portsetId);
    auto count = static_cast<int32_t>(uplinks.size());
    policy.SetUplinkOrder(std::move(uplinks));
    policy.SetMaxActiveUplinks(count);
  }
  return policy;
}

// The stored security policy of the switch, parsed.
PortSecurityPolicy SwitchSecurity(Store& store, int64_t portsetId) {
  return Model::ParseSecurity(
      ReadColumn(store, portsetId, "SELECT security FROM vswitch WHERE portset_id = ?"));
}

// The stored shaping policy of the switch, parsed.
ShapingPolicy SwitchShaping(Store& store, int64_t portsetId) {
  return Model::ParseShaping(
      ReadColumn(store, portsetId, "SELECT shaping FROM vswitch WHERE portset_id = ?"));
}

/// Refuses a shaping policy in force that is enabled without all its rates,
/// or whose peak is below its average.
void CheckShapingInForce(const ShapingPolicy& policy, const std::string& owner) {
  // A disabled policy is accepted whatever its rates are.
  if (!policy.IsEnabled())
    return;
  if (!policy.IsSet(ShapingPolicy::MASK_AVERAGE) || !policy.IsSet(ShapingPolicy::MASK_PEAK) ||
      !policy.IsSet(ShapingPolicy::MASK_BURST))
    throw HostCtlException("Unable to enable traffic shaping on " + owner +
                           ": the average bandwidth, peak bandwidth and burst size must be set");
  // Example: peak 1000 with average 2000 throws; equal values are accepted.
  if (policy.GetPeakBps() < policy.GetAverageBps())
    throw HostCtlException("Unable to set the shaping policy of " + owner +
                           ": the peak bandwidth must not be lower than the average bandwidth");
}

// --- VirtualSwitchImpl.

VirtualSwitchImpl::VirtualSwitchImpl(StorePtr store, PortsetData data)
    : PortsetImpl(std::move(store), std::move(data)) {}
VirtualSwitchImpl::~VirtualSwitchImpl() = default;

uint32_t VirtualSwitchImpl::GetMtu() const {
  Store& store = HostStore();
  // CheckFault can throw for this operation name and switch name. It runs before the store is read
  // or written, so a throw leaves nothing changed.
  store.CheckFault("GetMtu", data_.name);
  return store.Read([&] {
    // The MTU is kept on the portset row, not in the vswitch table, and is narrowed to uint32_t.
    return static_cast<uint32_t>(ReadInt(store, data_.id, "SELECT mtu FROM portset WHERE id = ?"));
  });
}

void VirtualSwitchImpl::SetMtu(uint32_t mtu) {
  Store& store = HostStore();
  store.CheckFault("SetMtu", data_.name);
  // The range is checked before the write starts, so an out-of-range MTU never opens a write.
  if (mtu < MIN_MTU || mtu > MAX_MTU)
    throw HostCtlException("Unable to set the MTU of " + data_.name + " to " + std::to_string(mtu) +
                           ": the MTU must be between " + std::to_string(MIN_MTU) + " and " +
                           std::to_string(MAX_MTU));
  store.Write([&] {
    // RequirePortset runs first inside each write, before any statement changes the store.
    RequirePortset(store, data_);
    store.Prepare("UPDATE portset SET mtu = ? WHERE id = ?").BindAll(mtu, data_.id).Run();
  });
}

uint32_t VirtualSwitchImpl::GetCdpStatus() const {
  Store& store = HostStore();
  store.CheckFault("GetCdpStatus", data_.name);
  return store.Read([&] {
    return static_cast<uint32_t>(
        ReadInt(store, data_.id, "SELECT cdp FROM vswitch WHERE portset_id = ?"));
  });
}

void VirtualSwitchImpl::SetCdpStatus(uint32_t status) {
  Store& store = HostStore();
  store.CheckFault("SetCdpStatus", data_.name);
  // Only 0 to 3 are accepted; for example, 4 throws.
  if (status > 3)
    throw HostCtlException("Unable to set the CDP status of " + data_.name + ": " +
                           std::to_string(status) + " is not a CDP status");
  store.Write([&] {
    RequirePortset(store, data_);
    store.Prepare("UPDATE vswitch SET cdp = ? WHERE portset_id = ?")
        .BindAll(status, data_.id)
        .Run();
  });
}

std::vector<std::string> VirtualSwitchImpl::GetBeaconRequiredBy() const {
  Store& store = HostStore();
  store.CheckFault("GetBeaconRequiredBy", data_.name);
  return store.Read([&] {
    std::vector<std::string> names;
    // The switch's effective teaming is both its own answer and the base that each port group's
    // stored policy is merged over.
    NicTeamingPolicy own = SwitchTeaming(store, data_.id);
    if (own.GetLinkCriteria().IsBeacon())
      names.push_back(data_.name);
    Statement rows = store.Prepare(
        "SELECT g.name, p.teaming FROM portgroup g JOIN portgroup_policy p ON p.portgroup_id = "
        "g.id WHERE g.portset_id = ? ORDER BY g.ord");
    enum { kName, kTeaming };
    rows.Bind(1, data_.id);
    while (rows.Step())
      if (Model::ParseTeaming(rows.Text(kTeaming)).MergedOver(own).GetLinkCriteria().IsBeacon())
        names.push_back(rows.Text(kName));
    return names;
  });
}

bool VirtualSwitchImpl::IsBeaconEnabled() const {
  // True when the switch itself or any of its port groups uses beacon probing.
  return !GetBeaconRequiredBy().empty();
}

uint32_t VirtualSwitchImpl::GetBeaconInterval() const {
  Store& store = HostStore();
  store.CheckFault("GetBeaconInterval", data_.name);
  return store.Read([&] {
    return static_cast<uint32_t>(
        ReadInt(store, data_.id, "SELECT beacon_interval FROM vswitch WHERE portset_id = ?"));
  });
}

uint32_t VirtualSwitchImpl::GetBeaconThreshold() const {
  Store& store = HostStore();
  store.CheckFault("GetBeaconThreshold", data_.name);
  return store.Read([&] {
    return static_cast<uint32_t>(
        ReadInt(store, data_.id, "SELECT beacon_threshold FROM vswitch WHERE portset_id = ?"));
  });
}

std::vector<std::unique_ptr<HostCtl::Network::PortGroup>> VirtualSwitchImpl::GetPortGroups() const {
  Store& store = HostStore();
  store.CheckFault("GetPortGroups", data_.name);
  return store.Read([&] {
    std::vector<std::unique_ptr<HostCtl::Network::PortGroup>> groups;
    // Groups come back in `ord` order, each built from only its name and the shared store.
    Statement rows = store.Prepare("SELECT name FROM portgroup WHERE portset_id = ? ORDER BY ord");
    enum { kName };
    rows.Bind(1, data_.id);
    while (rows.Step())
      groups.push_back(std::make_unique<PortGroup>(SharedStore(), rows.Text(kName)));
    return groups;
  });
}

void VirtualSwitchImpl::AddUplink(const std::string& name, bool /*teamAdd*/) {
  Store& store = HostStore();
  store.CheckFault("AddUplink", data_.name);
  store.Write([&] {
    RequirePortset(store, data_);
    // The uplink must be a physical NIC the host knows by that name.
    Statement nic = store.Prepare("SELECT 1 FROM pnic WHERE name = ?");
    nic.Bind(1, name);
    if (!nic.Step())
      throw HostCtlException("Unable to add uplink " + name + " to " + data_.name +
                             ": the host has no physical NIC of that name");
    // This lookup covers every switch, so a NIC that is already an uplink anywhere is refused,
    // including on this switch. The Differs text tells which switch holds it.
    Statement owner = store.Prepare(
        "SELECT p.name FROM uplink u JOIN portset p ON p.id = u.portset_id WHERE u.nic = ?");
    enum { kName };
    owner.Bind(1, name);
    if (owner.Step())
      HostCtl::Lib::ThrowExists("Unable to add uplink " + name + " to " + data_.name +
                                    ": it is already an uplink of " + owner.Text(kName),
                                HostCtl::Lib::Differs("switch", owner.Text(kName), data_.name));
    // One row gives both the ports in use and the capacity; ?1 binds the same id in both places.
    // Uplink port rows count toward the ports in use.
    Statement ports = store.Prepare(
        "SELECT (SELECT count(*) FROM port WHERE portset_id = ?1) AS used, num_ports FROM "
        "portset WHERE id = ?1");
    enum { kUsed, kNumPorts };
    ports.Bind(1, data_.id);
    ports.Step();
    // Example: a switch with num_ports 8 and 8 port rows refuses another uplink.
    if (ports.Int(kUsed) >= ports.Int(kNumPorts))
      throw HostCtlException("Unable to add uplink " + name + " to " + data_.name +
                             ": all of its ports are in use");
    // The new uplink's `ord` is the switch's highest plus one. coalesce gives -1 when the switch
    // has none, so the first uplink gets 0.
    store
        .Prepare("INSERT INTO uplink(portset_id, nic, ord) VALUES(?1, ?2, (SELECT "
                 "coalesce(max(ord), -1) + 1 FROM uplink WHERE portset_id = ?1))")
        .BindAll(data_.id, name)
        .Run();
    // Each uplink also takes a port row with a fresh id, which is what makes it count against
    // num_ports. RemoveUplink deletes this row.
    store
        .Prepare("INSERT INTO port(id, portset_id, client_kind, client) "
                 "VALUES(?, ?, 'uplink', ?)")
        .BindAll(Model::AllocatePortId(store), data_.id, name)
        .Run();
  });
}

void VirtualSwitchImpl::RemoveUplink(const std::string& name, bool /*force*/) {
  Store& store = HostStore();
  store.CheckFault("RemoveUplink", data_.name);
  store.Write([&] {
    RequirePortset(store, data_);
    store.Prepare("DELETE FROM uplink WHERE portset_id = ? AND nic = ?")
        .BindAll(data_.id, name)
        .Run();
    // Changes() counts the rows the DELETE just removed; zero means the NIC was not an uplink of
    // this switch.
    if (store.Changes() == 0)
      HostCtl::Lib::ThrowMissing("Unable to remove uplink " + name + " from " + data_.name +
                                 ": it is not an uplink of this virtual switch");
    // Removes the port row that AddUplink added with the uplink.
    store.Prepare("DELETE FROM port WHERE portset_id = ? AND client_kind = 'uplink' AND client = ?")
        .BindAll(data_.id, name)
        .Run();
    // The configured policy is edited, not the effective one, so an order that was never set stays
    // unset and keeps following the uplinks.
    NicTeamingPolicy own = SwitchConfiguredTeaming(store, data_.id);
    if (DropFromOrder(own, name))
      store.Prepare("UPDATE vswitch SET teaming = ? WHERE portset_id = ?")
          .BindAll(Dump(Model::TeamingToJson(own)), data_.id)
          .Run();
    // Updated policies are collected first and written only after `rows` has finished stepping, so
    // portgroup_policy is never changed while it is still being read.
    std::vector<std::pair<int64_t, NicTeamingPolicy>> changed;
    Statement rows = store.Prepare(
        "SELECT g.id, p.teaming FROM portgroup g JOIN portgroup_policy p ON p.portgroup_id = "
        "g.id WHERE g.portset_id = ?");
    enum { kId, kTeaming };
    rows.Bind(1, data_.id);
    while (rows.Step()) {
      NicTeamingPolicy policy = Model::ParseTeaming(rows.Text(kTeaming));
      if (DropFromOrder(policy, name))
        changed.emplace_back(rows.Int(kId), std::move(policy));
    }
    for (const auto& [id, policy] : changed)
      store.Prepare("UPDATE portgroup_policy SET teaming = ? WHERE portgroup_id = ?")
          .BindAll(Dump(Model::TeamingToJson(policy)), id)
          .Run();
  });
}

std::unique_ptr<HostCtl::Network::PortGroup>
VirtualSwitchImpl::AddPortGroup(const std::string& name) {
  Store& store = HostStore();
  store.CheckFault("AddPortGroup", data_.name);
  // An empty name is refused before any write starts.
  if (name.empty())
    throw HostCtlException("Unable to add a port group to " + data_.name +
                           ": the port group name is empty");
  // The limit counts bytes, not characters.
  if (name.size() > 127)
    throw HostCtlException("Unable to add a port group to " + data_.name +
                           ": the port group name is longer than 127 bytes");
  store.Write([&] {
    RequirePortset(store, data_);
    // The lookup spans all switches, so port group names are unique across the host, not per
    // switch.
    Statement owner = store.Prepare(
        "SELECT p.name FROM portgroup g JOIN portset p ON p.id = g.portset_id WHERE g.name = ?");
    enum { kName };
    owner.Bind(1, name);
    if (owner.Step())
      HostCtl::Lib::ThrowExists("Unable to add port group " + name + " to " + data_.name +
                                    ": a port group of that name already exists on " +
                                    owner.Text(kName),
                                HostCtl::Lib::Differs("switch", owner.Text(kName), data_.name));
    // A new group starts with VLAN 0 and not marked system. Its `ord` is the highest over all port
    // groups plus one, not per switch.
    store
        .Prepare("INSERT INTO portgroup(name, portset_id, vlan_id, system, ord) VALUES(?1, ?2, 0, "
                 "0, (SELECT coalesce(max(ord), -1) + 1 FROM portgroup))")
        .BindAll(name, data_.id)
        .Run();
    // LastInsertId() is the id of the port group row just inserted; this gives it a policy row
    // keyed by that id.
    store.Prepare("INSERT INTO portgroup_policy(portgroup_id) VALUES(?)")
        .Bind(1, store.LastInsertId())
        .Run();
  });
  // The returned object is built after the write, from the name and the shared store.
  return std::make_unique<PortGroup>(SharedStore(), name);
}

void VirtualSwitchImpl::RemovePortGroup(const std::string& name) {
  Store& store = HostStore();
  store.CheckFault("RemovePortGroup", data_.name);
  store.Write([&] {
    RequirePortset(store, data_);
    // The name is looked up only on this switch; `clients` counts the port rows that reference the
    // group.
    Statement row = store.Prepare(
        "SELECT id, (SELECT count(*) FROM port WHERE portgroup_id = portgroup.id) AS clients "
        "FROM portgroup WHERE name = ? AND portset_id = ?");
    enum { kId, kClients };
    row.BindAll(name, data_.id);
    if (!row.Step())
      HostCtl::Lib::ThrowMissing("Unable to remove port group " + name + ": " + data_.name +
                                 " has no port group of that name");
    int64_t id = row.Int(kId);
    int64_t clients = row.Int(kClients);
    // Example: one client gives "in use by 1 client", and three give "3 clients".
    if (clients > 0)
      throw HostCtlException("Unable to remove port group " + name + ": it is in use by " +
                             std::to_string(clients) + (clients == 1 ? " client" : " clients"));
    // Only the portgroup row is deleted here.
    store.Prepare("DELETE FROM portgroup WHERE id = ?").Bind(1, id).Run();
  });
}

NicTeamingPolicy VirtualSwitchImpl::GetNicTeamingPolicy() const {
  Store& store = HostStore();
  store.CheckFault("GetNicTeamingPolicy", data_.name);
  // Effective teaming, with the default uplink order filled in.
  return store.Read([&] { return SwitchTeaming(store, data_.id); });
}

NicTeamingPolicy VirtualSwitchImpl::GetConfiguredNicTeamingPolicy() const {
  Store& store = HostStore();
  store.CheckFault("GetConfiguredNicTeamingPolicy", data_.name);
  // Stored teaming, with no order filled in.
  return store.Read([&] { return SwitchConfiguredTeaming(store, data_.id); });
}

void VirtualSwitchImpl::SetNicTeamingPolicy(const NicTeamingPolicy& policy) {
  Store& store = HostStore();
  store.CheckFault("SetNicTeamingPolicy", data_.name);
  store.Write([&] {
    RequirePortset(store, data_);
    // The order is checked against the switch's uplinks as they are inside this same write.
    CheckTeamOrder(policy, Uplinks(store, data_.id), data_.name);
    // Merging over the defaults stores every field, so any field the caller left unset is reset to
    // the default. The order bit is then cleared when the caller gave no order, so SwitchTeaming
    // keeps deriving the order from the uplinks.
    NicTeamingPolicy stored = policy.MergedOver(NicTeamingPolicy::GetDefaultPolicy());
    if (!policy.IsSet(NicTeamingPolicy::MASK_UPLINK_ORDER))
      stored.SetSetMask(stored.GetSetMask() & ~NicTeamingPolicy::MASK_UPLINK_ORDER);
    store.Prepare("UPDATE vswitch SET teaming = ? WHERE portset_id = ?")
        .BindAll(Dump(Model::TeamingToJson(stored)), data_.id)
        .Run();
  });
}

PortSecurityPolicy VirtualSwitchImpl::GetPortSecurityPolicy() const {
  Store& store = HostStore();
  store.CheckFault("GetPortSecurityPolicy", data_.name);
  return store.Read([&] { return SwitchSecurity(store, data_.id); });
}

void VirtualSwitchImpl::SetPortSecurityPolicy(const PortSecurityPolicy& policy) {
  Store& store = HostStore();
  store.CheckFault("SetPortSecurityPolicy", data_.name);
  store.Write([&] {
    RequirePortset(store, data_);
    // Security merges over the current stored policy, so the fields the caller leaves unset keep
    // their old values.
    PortSecurityPolicy stored = policy.MergedOver(SwitchSecurity(store, data_.id));
    store.Prepare("UPDATE vswitch SET security = ? WHERE portset_id = ?")
        .BindAll(Dump(Model::SecurityToJson(stored)), data_.id)
        .Run();
  });
}

ShapingPolicy VirtualSwitchImpl::GetTrafficShapingPolicy() const {
  Store& store = HostStore();
  store.CheckFault("GetTrafficShapingPolicy", data_.name);
  return store.Read([&] { return SwitchShaping(store, data_.id); });
}

void VirtualSwitchImpl::SetTrafficShapingPolicy(const ShapingPolicy& policy) {
  Store& store = HostStore();
  store.CheckFault("SetTrafficShapingPolicy", data_.name);
  store.Write([&] {
    RequirePortset(store, data_);
    // Merging over the stored policy before the check means that enabling shaping only needs rates
    // that are set either now or already.
    ShapingPolicy stored = policy.MergedOver(SwitchShaping(store, data_.id));
    CheckShapingInForce(stored, data_.name);
    store.Prepare("UPDATE vswitch SET shaping = ? WHERE portset_id = ?")
        .BindAll(Dump(Model::ShapingToJson(stored)), data_.id)
        .Run();
  });
}

NicCapabilities VirtualSwitchImpl::GetNicCapabilities() const {
  Store& store = HostStore();
  store.CheckFault("GetNicCapabilities", data_.name);
  return store.Read([&] {
    // With no callback and exceptions disabled, text that does not parse gives a discarded value
    // instead of throwing; it is not an object, so the defaults are returned.
    nlohmann::ordered_json json = nlohmann::ordered_json::parse(
        ReadColumn(store, data_.id, "SELECT capabilities FROM vswitch WHERE portset_id = ?"),
        nullptr, false);
    if (!json.is_object())
      return NicCapabilities::GetDefaultPolicy();
    // The capabilities are read from the object's "capabilities" member.
    return Model::CapabilitiesFromJson(Model::JsonObject(json, "capabilities"));
  });
}

// --- Creation and removal of standard switches.

/// Creates standard switch \p name with \p ports ports and the given policies.
std::unique_ptr<VirtualSwitch> Switches::AddVirtualSwitchWithPolicy(
    const NicTeamingPolicy& teaming, const PortSecurityPolicy& security,
    const ShapingPolicy& shaping, const NicCapabilities& capabilities, const std::string& name,
    uint32_t ports) {
  Store& store = HostStore();
  // The fault check uses the new switch's name.
  store.CheckFault("AddVirtualSwitchWithPolicy", name);
  if (name.empty())
    throw HostCtlException("Unable to add a virtual switch: the name is empty");
  if (name.size() > 127)
    throw HostCtlException("Unable to add virtual switch " + name +
                           ": the name is longer than 127 bytes");
  // A port count of 0 asks for the default count.
  if (ports == 0)
    ports = Portset::DEF_NUM_PORTS;
  // MAX_PORTS bounds a single switch; the host-wide total is checked later, inside the write.
  if (ports < 1 || ports > VirtualSwitch::MAX_PORTS)
    throw HostCtlException("Unable to add virtual switch " + name + " with " +
                           std::to_string(ports) + " ports: a virtual switch has 1 to " +
                           std::to_string(VirtualSwitch::MAX_PORTS) + " ports");
  // An explicit but empty order is allowed; any named uplink is refused, since a new switch has
  // none.
  if (teaming.IsSet(NicTeamingPolicy::MASK_UPLINK_ORDER) && !teaming.GetUplinkOrder().empty())
    throw HostCtlException("Unable to add virtual switch " + name +
                           ": a new virtual switch has no uplinks to order");
  // Shaping is merged over the defaults and checked before the write starts, so a bad policy opens
  // no write.
  ShapingPolicy shapingStored = shaping.MergedOver(ShapingPolicy::GetDefaultPolicy());
  CheckShapingInForce(shapingStored, name);
  int64_t id = store.Write([&] {
    // For an existing name, the message says whether the holder is another kind of switch or a
    // standard switch with a different port count.
    if (FindPortset(store, name)) {
      Statement held = store.Prepare("SELECT kind, num_ports FROM portset WHERE name = ?");
      held.Bind(1, name);
      std::string difference = "it is not a standard switch";
      // Column 0 is `kind` and column 1 is `num_ports`.
      if (held.Step() && held.Text(0) == "standard")
        difference = HostCtl::Lib::Differs("number of ports", std::to_string(held.Int(1)),
                                           std::to_string(ports));
      HostCtl::Lib::ThrowExists("Unable to add virtual switch " + name +
                                    ": a virtual switch of that name already exists",
                                difference);
    }
    // Sums the ports reserved by all standard switches on the host; coalesce gives 0 when there
    // are none.
    Statement used =
        store.Prepare("SELECT coalesce(sum(num_ports), 0) AS ports FROM portset WHERE kind = "
                      "'standard'");
    enum { kPorts };
    used.Step();
    int64_t allocated = used.Int(kPorts);
    // A total exactly equal to MAX_HOST_PORTS is accepted; one port more is refused.
    if (allocated + ports > VirtualSwitch::MAX_HOST_PORTS)
      throw HostCtlException("Unable to add virtual switch " + name + " with " +
                             std::to_string(ports) + " ports: " + std::to_string(allocated) +
                             " of the host's " + std::to_string(VirtualSwitch::MAX_HOST_PORTS) +
                             " ports are already allocated");
    // A new switch starts with MTU 1500, not marked system, and with an `ord` one past the highest
    // over all portsets.
    store
        .Prepare("INSERT INTO portset(name, kind, system, ord, num_ports, mtu) VALUES(?, "
                 "'standard', 0, (SELECT coalesce(max(ord), -1) + 1 FROM portset), ?, 1500)")
        .BindAll(name, ports)
        .Run();
    int64_t newId = store.LastInsertId();
    NicTeamingPolicy teamingStored = teaming.MergedOver(NicTeamingPolicy::GetDefaultPolicy());
    // The order bit is always cleared, so the new switch's order follows its uplinks as they are
    // added.
    teamingStored.SetSetMask(teamingStored.GetSetMask() & ~NicTeamingPolicy::MASK_UPLINK_ORDER);
    // The switch starts with CDP status 1, beacon interval 1 and beacon threshold 3. Capabilities
    // are stored as given, without merging over defaults.
    store
        .Prepare("INSERT INTO vswitch(portset_id, cdp, beacon_interval, beacon_threshold, "
                 "teaming, security, shaping, capabilities) VALUES(?, 1, 1, 3, ?, ?, ?, ?)")
        .BindAll(newId, Dump(Model::TeamingToJson(teamingStored)),
                 Dump(Model::SecurityToJson(
                     security.MergedOver(PortSecurityPolicy::GetDefaultPolicy()))),
                 Dump(Model::ShapingToJson(shapingStored)),
                 Dump(Model::CapabilitiesToJson(capabilities)))
        .Run();
    return newId;
  });
  // The returned switch is built from the new id with the standard kind and not marked system.
  return std::make_unique<VirtualSwitchImpl>(SharedStore(),
                                             PortsetData{id, name, PortsetKind::Standard, false});
}

/// Removes standard switch \p name; refused while kernel interfaces or VM
/// ports use its port groups.
void Switches::RemoveVirtualSwitch(const std::string& name) {
  Store& store = HostStore();
  store.CheckFault("RemoveVirtualSwitch", name);
  store.Write([&] {
    // Every check and the deletion run inside one write.
    auto data = FindPortset(store, name);
    if (!data)
      throw HostCtlException("Unable to remove virtual switch " + name +
                             ": the host has no virtual switch of that name");
    if (data->kind != PortsetKind::Standard)
      throw HostCtlException("Unable to remove virtual switch " + name +
                             ": it is not a standard virtual switch");
    if (data->system)
      throw HostCtlException("Unable to remove virtual switch " + name +
                             ": it is a system switch, which the host keeps");
    // Uplink ports do not block removal; all port rows of the switch are deleted below.
    Statement clients = store.Prepare(
        "SELECT client_kind, client FROM port WHERE portset_id = ? AND client_kind != 'uplink' "
        "ORDER BY client_kind, client");
    enum { kClientKind, kClient };
    clients.Bind(1, data->id);
    std::string tvknics;
    std::string vms;
    while (clients.Step()) {
      // Any client kind other than "tvknic" is counted as a virtual machine port. Names are joined
      // as "a, b" in kind-then-name order.
      std::string& list = clients.Text(kClientKind) == "tvknic" ? tvknics : vms;
      list += (list.empty() ? "" : ", ") + clients.Text(kClient);
    }
    // Kernel interfaces are reported first; VM ports are only named when no interfaces remain.
    if (!tvknics.empty())
      throw HostCtlException("Unable to remove virtual switch " + name +
                             ": kernel interfaces are connected to its port groups (" + tvknics +
                             ")");
    if (!vms.empty())
      throw HostCtlException("Unable to remove virtual switch " + name +
                             ": virtual machine ports are connected to it (" + vms + ")");
    // The switch's port rows are deleted before its portset row.
    store.Prepare("DELETE FROM port WHERE portset_id = ?").Bind(1, data->id).Run();
    store.Prepare("DELETE FROM portset WHERE id = ?").Bind(1, data->id).Run();
  });
}

} // namespace Sim
