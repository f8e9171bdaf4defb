//===- PortsetImpl.cpp - Switch identity, ports and the switch service ----===//
#include "HostCtl/Lib.h"
#include "HostCtl/Network/NetworkInfo.h"
#include "model/Store.h"
#include "sim/Network.h"
#include "sim/SwitchingStore.h"

namespace Sim {

using HostCtl::Lib::HostCtlException;
using namespace HostCtl::Network;
using Model::Statement;
using Model::Store;

namespace {

// Any kind text other than "dvs" or "opaque", including an empty or unknown value, reads as a
// standard switch.
PortsetKind KindOf(const std::string& text) {
  if (text == "dvs")
    return PortsetKind::Distributed;
  if (text == "opaque")
    return PortsetKind::Opaque;
  return PortsetKind::Standard;
}

/// The columns ReadPortset reads: "SELECT id, name, kind, system FROM portset".
enum PortsetColumn { kRowPortsetId, kRowPortsetName, kRowPortsetKind, kRowPortsetSystem };

/// The next row of a statement that selects the PortsetColumn columns.
std::optional<PortsetData> ReadPortset(Statement& row) {
  // Each call consumes one row, so ListPortsets can loop on it until it returns nullopt. The
  // statement's select list must follow PortsetColumn order, or the fields are filled from the
  // wrong columns.
  if (!row.Step())
    return std::nullopt;
  PortsetData data;
  data.id = row.Int(kRowPortsetId);
  data.name = row.Text(kRowPortsetName);
  // The kind goes through KindOf, so a row with unrecognised kind text comes back as Standard.
  data.kind = KindOf(row.Text(kRowPortsetKind));
  data.system = row.Bool(kRowPortsetSystem);
  return data;
}

/// Switches of \p kind ("standard", "dvs", "opaque"); \p system -1 for both.
std::vector<PortsetData> ListPortsets(Store& store, const char* kind, int system) {
  std::vector<PortsetData> list;
  // The clause "(? < 0 OR system = ?)" lets one statement serve both cases. With system -1 the
  // first test holds and every switch of the kind passes; with 0 or 1 only rows whose system
  // column equals it pass. For example, ListPortsets(store, "dvs", -1) returns every distributed
  // switch in ord order.
  Statement rows = store.Prepare("SELECT id, name, kind, system FROM portset WHERE kind = ? AND "
                                 "(? < 0 OR system = ?) ORDER BY ord");
  // Each ? is a separate positional parameter, so system is bound twice: kind first, then system
  // for each of the two tests.
  rows.BindAll(kind, system, system);
  while (auto data = ReadPortset(rows))
    list.push_back(std::move(*data));
  return list;
}

} // namespace

// Matches the exact name against switches of every kind; nullopt when no row has it.
std::optional<PortsetData> FindPortset(Store& store, const std::string& name) {
  Statement row = store.Prepare("SELECT id, name, kind, system FROM portset WHERE name = ?");
  row.Bind(1, name);
  return ReadPortset(row);
}

// Looks a switch up by row id instead of name; nullopt once the row is gone.
std::optional<PortsetData> FindPortsetById(Store& store, int64_t id) {
  Statement row = store.Prepare("SELECT id, name, kind, system FROM portset WHERE id = ?");
  row.Bind(1, id);
  return ReadPortset(row);
}

// A dvswitch uuid is tried first. If no uuid matches, the text is tried as a switch name, but only
// a standard switch may be found that way. A distributed or opaque switch whose name equals the
// text yields nullopt, so such switches are reachable here only by uuid.
std::optional<PortsetData> FindPortsetByIdentifier(Store& store, const std::string& id) {
  Statement row = store.Prepare("SELECT p.id, p.name, p.kind, p.system FROM portset p "
                                "JOIN dvswitch d ON d.portset_id = p.id WHERE d.uuid = ?");
  row.Bind(1, id);
  if (auto data = ReadPortset(row))
    return data;
  auto data = FindPortset(store, id);
  if (data && data->kind != PortsetKind::Standard)
    return std::nullopt;
  return data;
}

// Only Standard gets a VirtualSwitchImpl; Distributed and Opaque both become DVSwitchImpl.
std::unique_ptr<Portset> MakePortset(const StorePtr& store, PortsetData data) {
  if (data.kind == PortsetKind::Standard)
    return std::make_unique<VirtualSwitchImpl>(store, std::move(data));
  return std::make_unique<DVSwitchImpl>(store, std::move(data));
}

// Checks the id alone; the name in data serves only the message. It throws when the row was
// deleted after data was read.
void RequirePortset(Store& store, const PortsetData& data) {
  Statement row = store.Prepare("SELECT 1 FROM portset WHERE id = ?");
  row.Bind(1, data.id);
  if (!row.Step())
    throw HostCtlException("The virtual switch " + data.name + " no longer exists");
}

// --- PortsetImpl.

PortsetImpl::PortsetImpl(StorePtr store, PortsetData data)
    : UsesStore(std::move(store)), data_(std::move(data)) {}
PortsetImpl::~PortsetImpl() = default;

// Existence by name, of any kind, read in one read transaction after the fault check.
bool PortsetImpl::IsValidVirtualSwitch(Store& store, const std::string& name) {
  store.CheckFault("IsValidVirtualSwitch", name);
  return store.Read([&] { return FindPortset(store, name).has_value(); });
}

// Standard switches are identified by their name. Other kinds use their dvswitch uuid, falling
// back to the name when the switch has no dvswitch row.
std::string PortsetImpl::GetIdentifier() const {
  if (data_.kind == PortsetKind::Standard)
    return data_.name;
  Store& store = HostStore();
  return store.Read([&] {
    Statement row = store.Prepare("SELECT uuid FROM dvswitch WHERE portset_id = ?");
    enum { kUuid };
    row.Bind(1, data_.id);
    return row.Step() ? row.Text(kUuid) : data_.name;
  });
}

std::string PortsetImpl::GetName() const {
  return data_.name;
}

// Standard switches have a fixed class name. Other kinds take dvswitch.class_name, or "corvex-dvs"
// when there is no dvswitch row.
std::string PortsetImpl::GetClassName() const {
  if (data_.kind == PortsetKind::Standard)
    return "corvex-vswitch";
  Store& store = HostStore();
  return store.Read([&] {
    Statement row = store.Prepare("SELECT class_name FROM dvswitch WHERE portset_id = ?");
    enum { kClassName };
    row.Bind(1, data_.id);
    return row.Step() ? row.Text(kClassName) : std::string("corvex-dvs");
  });
}

// Gives 0 instead of throwing when the switch row no longer exists.
uint32_t PortsetImpl::GetNumPorts() const {
  Store& store = HostStore();
  store.CheckFault("GetNumPorts", data_.name);
  return store.Read([&] {
    Statement row = store.Prepare("SELECT num_ports FROM portset WHERE id = ?");
    enum { kNumPorts };
    row.Bind(1, data_.id);
    return row.Step() ? row.Int<uint32_t>(kNumPorts) : 0u;
  });
}

// For non-standard switches the count comes from the DVSwitch interface. The reference
// dynamic_cast throws std::bad_cast if this object is not a DVSwitch.
uint32_t PortsetImpl::GetConfiguredPorts() const {
  if (data_.kind != PortsetKind::Standard)
    return dynamic_cast<const DVSwitch&>(*this).GetNumConfiguredPorts();
  return GetNumPorts();
}

// Counts every port of the switch, whatever its client kind. The per-group client counts count
// only tvknic and vm ports.
uint32_t PortsetImpl::GetUsedPorts() const {
  Store& store = HostStore();
  store.CheckFault("GetUsedPorts", data_.name);
  return store.Read([&] {
    Statement row = store.Prepare("SELECT count(*) FROM port WHERE portset_id = ?");
    enum { kCount };
    row.Bind(1, data_.id);
    // count(*) always yields exactly one row, so the result of Step is not checked.
    row.Step();
    return row.Int<uint32_t>(kCount);
  });
}

// Uplink NICs in ord order; empty when the switch has none or no longer exists.
std::vector<std::string> PortsetImpl::GetUplinks() const {
  Store& store = HostStore();
  store.CheckFault("GetUplinks", data_.name);
  return store.Read([&] {
    std::vector<std::string> names;
    Statement rows = store.Prepare("SELECT nic FROM uplink WHERE portset_id = ? ORDER BY ord");
    enum { kNic };
    rows.Bind(1, data_.id);
    while (rows.Step())
      names.push_back(rows.Text(kNic));
    return names;
  });
}

// Builds one PortImpl per port row. The LEFT JOIN keeps ports that belong to no port group, and
// coalesce turns their group name, and a null dvport key, into empty strings.
std::vector<std::unique_ptr<Port>> PortsetImpl::GetPorts() const {
  Store& store = HostStore();
  store.CheckFault("GetPorts", data_.name);
  return store.Read([&] {
    std::vector<std::unique_ptr<Port>> ports;
    Statement rows = store.Prepare(
        "SELECT p.id, p.portset_id, coalesce(g.name, ''), coalesce(p.dvport_key, ''), "
        "p.client_kind, p.client, p.world_id, p.port_type FROM port p "
        "LEFT JOIN portgroup g ON g.id = p.portgroup_id WHERE p.portset_id = ? ORDER BY p.id");
    enum { kId, kPortsetId, kName, kDvportKey, kClientKind, kClient, kWorldId, kPortType };
    rows.Bind(1, data_.id);
    while (rows.Step()) {
      PortData port;
      port.id = rows.Int(kId);
      port.portsetId = rows.Int(kPortsetId);
      port.portGroup = rows.Text(kName);
      port.dvPortId = rows.Text(kDvportKey);
      port.clientKind = rows.Text(kClientKind);
      port.client = rows.Text(kClient);
      port.worldId = rows.Int(kWorldId);
      port.type = rows.Int<int>(kPortType);
      // Each PortImpl shares the store but keeps the row data read here, so later changes to the
      // port are not reflected in it.
      ports.push_back(std::make_unique<PortImpl>(SharedStore(), std::move(port)));
    }
    return ports;
  });
}

// --- PortImpl.

PortImpl::PortImpl(StorePtr store, PortData data)
    : UsesStore(std::move(store)), data_(std::move(data)) {}
PortImpl::~PortImpl() = default;

// The PortImpl getters return the data taken in GetPorts and never touch the store.
int64_t PortImpl::GetId() const {
  return data_.id;
}
int64_t PortImpl::GetWorldLeader() const {
  return data_.worldId;
}
std::string PortImpl::GetPortGroupName() const {
  return data_.portGroup;
}
std::string PortImpl::GetDVPortID() const {
  return data_.dvPortId;
}
int PortImpl::GetType() const {
  return data_.type;
}

// --- Switches: listing and lookup.

Switches::Switches(StorePtr store) : UsesStore(std::move(store)) {}
Switches::~Switches() = default;

/// Every switch of every kind, standard switches first, in host order.
std::vector<std::unique_ptr<Portset>> Switches::GetAllSwitches() {
  // All three kinds are listed in one read transaction, so the result is a consistent view.
  Store& store = HostStore();
  store.CheckFault("GetAllSwitches", "*");
  std::vector<std::unique_ptr<Portset>> switches;
  store.Read([&] {
    // There are three queries: standard, then dvs, then opaque, each in ord order. A switch whose
    // kind text is none of these three is never listed here, even though KindOf would read it as
    // Standard.
    for (const char* kind : {"standard", "dvs", "opaque"})
      for (PortsetData& data : ListPortsets(store, kind, -1))
        switches.push_back(MakePortset(SharedStore(), std::move(data)));
  });
  return switches;
}

/// Standard switches of the selector's kind.
std::vector<std::unique_ptr<VirtualSwitch>> Switches::GetVirtualSwitches(PortsetGetType type) {
  Store& store = HostStore();
  store.CheckFault("GetVirtualSwitches", "*");
  std::vector<std::unique_ptr<VirtualSwitch>> switches;
  store.Read([&] {
    // The selector maps to 1 for system switches and 0 otherwise, never -1, so ordinary and system
    // switches are never listed together.
    for (PortsetData& data : ListPortsets(store, "standard", type == PortsetGetSystem ? 1 : 0))
      switches.push_back(std::make_unique<VirtualSwitchImpl>(SharedStore(), std::move(data)));
  });
  return switches;
}

std::unique_ptr<VirtualSwitch> Switches::GetVirtualSwitchByName(const std::string& name,
                                                                PortsetGetType type) {
  Store& store = HostStore();
  store.CheckFault("GetVirtualSwitchByName", name);
  auto data = store.Read([&] { return FindPortset(store, name); });
  // Null for an unknown name, for a non-standard switch, or for a standard switch whose system
  // flag does not match the selector. For example, a system switch asked for with the ordinary
  // selector gives null.
  if (!data || data->kind != PortsetKind::Standard || data->system != (type == PortsetGetSystem))
    return nullptr;
  return std::make_unique<VirtualSwitchImpl>(SharedStore(), std::move(*data));
}

namespace {
// Serves both GetDVSwitches ("dvs") and GetOpaqueDVSwitches ("opaque"). It takes the StorePtr
// rather than a Store so that each DVSwitchImpl can share it.
std::vector<std::unique_ptr<DVSwitch>> ListDistributed(const StorePtr& shared,
                                                       const char* operation, const char* kind) {
  Store& store = shared->Get();
  store.CheckFault(operation, "*");
  std::vector<std::unique_ptr<DVSwitch>> switches;
  store.Read([&] {
    for (PortsetData& data : ListPortsets(store, kind, -1))
      switches.push_back(std::make_unique<DVSwitchImpl>(shared, std::move(data)));
  });
  return switches;
}

// The name is tried first. A standard switch of that name is passed over and the lookup falls
// through to dvswitch.display_name, where the lowest ord wins among several matches.
std::unique_ptr<DVSwitch> FindDistributed(const StorePtr& shared, const char* operation,
                                          const std::string& name) {
  Store& store = shared->Get();
  store.CheckFault(operation, name);
  auto data = store.Read([&]() -> std::optional<PortsetData> {
    auto found = FindPortset(store, name);
    if (found && found->kind != PortsetKind::Standard)
      return found;
    Statement row = store.Prepare("SELECT p.id, p.name, p.kind, p.system FROM portset p JOIN "
                                  "dvswitch d ON d.portset_id = p.id WHERE d.display_name = ? "
                                  "ORDER BY p.ord LIMIT 1");
    row.Bind(1, name);
    return ReadPortset(row);
  });
  if (!data)
    return nullptr;
  return std::make_unique<DVSwitchImpl>(shared, std::move(*data));
}

// False both for an unknown name and for a switch of another kind.
bool IsKind(Store& store, const char* operation, const std::string& name, PortsetKind kind) {
  store.CheckFault(operation, name);
  auto data = store.Read([&] { return FindPortset(store, name); });
  return data && data->kind == kind;
}
} // namespace

std::vector<std::unique_ptr<DVSwitch>> Switches::GetDVSwitches() {
  return ListDistributed(SharedStore(), "GetDVSwitches", "dvs");
}

std::vector<std::unique_ptr<DVSwitch>> Switches::GetOpaqueDVSwitches() {
  return ListDistributed(SharedStore(), "GetOpaqueDVSwitches", "opaque");
}

/// The distributed or opaque switch of that name (or display name), or null.
std::unique_ptr<DVSwitch> Switches::GetDVSwitchByName(const std::string& name) {
  return FindDistributed(SharedStore(), "GetDVSwitchByName", name);
}

// Each of these three checks is IsKind with one fixed kind, under its own fault-check operation
// name.
bool Switches::IsLegacySwitch(const std::string& name) {
  return IsKind(HostStore(), "IsLegacySwitch", name, PortsetKind::Standard);
}

bool Switches::IsDVSwitch(const std::string& name) {
  return IsKind(HostStore(), "IsDVSwitch", name, PortsetKind::Distributed);
}

bool Switches::IsOpaqueSwitch(const std::string& name) {
  return IsKind(HostStore(), "IsOpaqueSwitch", name, PortsetKind::Opaque);
}

// --- Lookups of the network root and factory.

std::vector<std::unique_ptr<HostCtl::Network::PortGroup>>
Network::GetAllPortGroups(PortsetGetType type) {
  // One query lists the port groups with their client counts, using the same tvknic/vm rule as
  // PortGroup::GetActiveClients. The filter is the port group's own system flag, and the order is
  // switch ord, then group ord. Each PortGroup gets the row as PortGroupData, so its name, switch
  // name, VLAN ID and client count come from this listing.
  Store& store = HostStore();
  store.CheckFault("GetAllPortGroups", "*");
  std::vector<std::unique_ptr<HostCtl::Network::PortGroup>> groups;
  store.Read([&] {
    Statement rows = store.Prepare(
        "SELECT g.name, p.name, g.vlan_id, (SELECT count(*) FROM port WHERE portgroup_id = g.id "
        "AND client_kind IN ('tvknic', 'vm')) AS clients FROM portgroup g JOIN portset p ON p.id "
        "= g.portset_id WHERE g.system = ? ORDER BY p.ord, g.ord");
    enum { kGroupName, kSwitchName, kVlanId, kClients };
    rows.Bind(1, type == PortsetGetSystem ? 1 : 0);
    while (rows.Step())
      groups.push_back(std::make_unique<PortGroup>(
          SharedStore(), PortGroupData{rows.Text(kGroupName), rows.Text(kSwitchName),
                                       rows.Int<uint16_t>(kVlanId), rows.Int<uint32_t>(kClients)}));
  });
  return groups;
}

// --- Lookups of the network factory.

std::unique_ptr<DVSwitch> GetDVSwitchByName(const StorePtr& shared, const std::string& name) {
  return FindDistributed(shared, "GetDVSwitchByName", name);
}

// Uses the same name lookup and the same kind and system checks as
// Switches::GetVirtualSwitchByName, but with the caller's StorePtr.
std::unique_ptr<VirtualSwitch> GetVirtualSwitchById(const StorePtr& shared, const std::string& name,
                                                    PortsetGetType type) {
  Model::Store& store = shared->Get();
  store.CheckFault("GetVirtualSwitchById", name);
  auto data = store.Read([&] { return FindPortset(store, name); });
  if (!data || data->kind != PortsetKind::Standard || data->system != (type == PortsetGetSystem))
    return nullptr;
  return std::make_unique<VirtualSwitchImpl>(shared, std::move(*data));
}

// Only existence is checked, in a transaction of its own. The PortGroup is built from the name
// alone, without listed data, so its getters read the store each time and throw if the group is
// gone by then.
std::unique_ptr<HostCtl::Network::PortGroup> GetPortGroupByName(const StorePtr& shared,
                                                                const std::string& name) {
  Model::Store& store = shared->Get();
  store.CheckFault("GetPortGroupByName", name);
  bool found = store.Read([&] {
    Model::Statement row = store.Prepare("SELECT 1 FROM portgroup WHERE name = ?");
    row.Bind(1, name);
    return row.Step();
  });
  if (!found)
    return nullptr;
  return std::make_unique<PortGroup>(shared, name);
}

// An invalid DVPort gives null. A valid one is handed over to the DVPortImpl wrapper, which takes
// ownership of it.
std::unique_ptr<HostCtl::Network::DVPort> GetDVPort(const StorePtr& shared,
                                                    const DVPortParam& param) {
  auto port = std::make_unique<DVPort>(shared, param);
  if (!port->IsValid())
    return nullptr;
  return std::make_unique<TvkCtl::Network::DVPortImpl>(std::move(port));
}

} // namespace Sim
