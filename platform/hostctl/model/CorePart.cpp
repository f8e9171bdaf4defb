//===- model/CorePart.cpp - Tables shared by every area of the host --------===//
//
// The core part owns the tables that several areas read: host-wide settings,
// declared faults, physical NICs, and the skeleton of the switching world
// (switches, uplinks, port groups, distributed ports, ports, worlds) and of
// the IP world (netstacks, kernel interfaces and their addresses). Other parts
// add side tables keyed by these; they do not change these tables' layout.
//
// Import of the shared tables is done by the part that owns the description
// keys (vswitches by the switching part, interfaces by the IP part, ...); the
// core part imports "faults" and the basic fields of "nics".
//
//===----------------------------------------------------------------------===//
#include "model/CoreModel.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Network/Address.h"
#include "model/JsonRead.h"
#include "model/Part.h"
#include "model/RecordFields.h"

#include <algorithm>

namespace Model {

using nlohmann::ordered_json;

namespace {

// The core schema. Removing a portset row cascades to its uplinks, port groups, distributed ports
// and ports when SQLite enforces foreign keys, but removing a port group does not cascade to the
// ports on it. The WITHOUT ROWID tables (setting, pnic, netstack, uplink, dvport, tvknic,
// tvknic_ipv6) are found only by their text or compound primary keys, while portset, portgroup,
// port and world rows also have integer ids.
const char* const kCoreSchema = R"sql(
-- Host-wide values by key (each area names its own keys; the declared faults
-- are the JSON array under "faults").
CREATE TABLE setting(key TEXT PRIMARY KEY, value NOT NULL) WITHOUT ROWID;

-- Physical NICs. A NIC without PCI function has pci_address NULL and a
-- pseudo-device description. `link_up` is the carrier of the PHY; the
-- effective link is up when the NIC is administratively up and has carrier.
-- `sriov` is set for the physical functions of SR-IOV NICs.
CREATE TABLE pnic(
  name TEXT PRIMARY KEY,
  ord INTEGER NOT NULL,
  pci_address TEXT,
  vendor TEXT NOT NULL,
  device TEXT NOT NULL,
  pseudo_desc TEXT NOT NULL,
  driver TEXT NOT NULL,
  admin_up INTEGER NOT NULL,
  link_up INTEGER NOT NULL,
  speed INTEGER NOT NULL,
  duplex INTEGER NOT NULL,
  mac TEXT NOT NULL,
  mtu INTEGER NOT NULL,
  dpu_id TEXT,
  sriov INTEGER NOT NULL
) WITHOUT ROWID;

-- Netstack instances (TCP/IP stacks of the kernel), with their configured
-- default gateways (NULL for none).
CREATE TABLE netstack(
  key TEXT PRIMARY KEY,
  ord INTEGER NOT NULL,
  name TEXT NOT NULL,
  state INTEGER NOT NULL,
  max_conn INTEGER NOT NULL DEFAULT 11000,
  cur_max_conn INTEGER NOT NULL DEFAULT 11000,
  ccalgo TEXT NOT NULL DEFAULT 'newreno',
  ipv6 INTEGER NOT NULL DEFAULT 1,
  cur_ipv6 INTEGER NOT NULL DEFAULT 1,
  ecn TEXT NOT NULL DEFAULT 'enabled',
  predefined INTEGER NOT NULL DEFAULT 0,
  gateway4 TEXT,
  gateway6 TEXT
) WITHOUT ROWID;

-- Switches of every kind ("portsets"): kind is 'standard', 'dvs' or 'opaque'.
CREATE TABLE portset(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  kind TEXT NOT NULL,
  system INTEGER NOT NULL,
  ord INTEGER NOT NULL,
  num_ports INTEGER NOT NULL,
  mtu INTEGER NOT NULL
);

-- Uplinks of a switch, in order. A distributed switch may name uplinks that
-- are not NICs of this host.
CREATE TABLE uplink(
  portset_id INTEGER NOT NULL REFERENCES portset(id) ON DELETE CASCADE,
  nic TEXT NOT NULL,
  ord INTEGER NOT NULL,
  vlan_stats INTEGER NOT NULL DEFAULT 0,
  PRIMARY KEY(portset_id, nic)
) WITHOUT ROWID;

-- Port groups of standard switches; names are unique on the host. A new port
-- group goes after the last one, found by the order index in O(log n).
CREATE TABLE portgroup(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  portset_id INTEGER NOT NULL REFERENCES portset(id) ON DELETE CASCADE,
  vlan_id INTEGER NOT NULL,
  system INTEGER NOT NULL,
  ord INTEGER NOT NULL
);
CREATE INDEX portgroup_by_portset ON portgroup(portset_id);
CREATE INDEX portgroup_by_ord ON portgroup(ord);

-- Ports of distributed switches, by their port key (a string), with their
-- names and LACP settings.
CREATE TABLE dvport(
  portset_id INTEGER NOT NULL REFERENCES portset(id) ON DELETE CASCADE,
  port_key TEXT NOT NULL,
  portgroup_key TEXT NOT NULL,
  connection_id INTEGER NOT NULL,
  is_uplink INTEGER NOT NULL,
  ord INTEGER NOT NULL,
  name TEXT NOT NULL,
  lacp_enabled INTEGER NOT NULL,
  lacp_mode INTEGER NOT NULL,
  uplink_pg_key TEXT NOT NULL,
  PRIMARY KEY(portset_id, port_key)
) WITHOUT ROWID;

-- Virtual ports in use: each has one client (client_kind 'uplink', 'tvknic'
-- or 'vm') and sits on a port group (standard switch) or a distributed port.
-- A VM's port has its adapter's IPv4 address (a number) and the uplink the
-- team scheduler chose ('' for none); other ports have them NULL. The
-- counters are unsigned 64-bit values kept in signed columns, all NULL for
-- a port whose counters were never set (they read as zero). `filters` holds
-- the port's packet filters in the host's order with their counters, a JSON
-- array in the form of the host description (NULL for none).
CREATE TABLE port(
  id INTEGER PRIMARY KEY,
  portset_id INTEGER NOT NULL REFERENCES portset(id) ON DELETE CASCADE,
  portgroup_id INTEGER REFERENCES portgroup(id),
  dvport_key TEXT,
  client_kind TEXT NOT NULL,
  client TEXT NOT NULL,
  world_id INTEGER NOT NULL DEFAULT 0,
  port_type INTEGER NOT NULL DEFAULT 0,
  ipv4 INTEGER,
  team_uplink TEXT,
  rx_bytes, tx_bytes, rx_packets, rx_multicast, rx_broadcast,
  tx_packets, tx_multicast, tx_broadcast, rx_dropped, tx_dropped,
  filters TEXT
);
CREATE INDEX port_by_portset ON port(portset_id);
CREATE INDEX port_by_portgroup ON port(portgroup_id);
CREATE INDEX port_by_world ON port(world_id);

-- Worlds (processes) of the host that own ports: the VMs.
CREATE TABLE world(id INTEGER PRIMARY KEY, name TEXT NOT NULL);

-- Kernel network interfaces. The ipv4_* columns hold the running IPv4
-- configuration (for DHCP the lease); ipv4_mode is 'static', 'dhcp' or 'none'.
-- Further: TSO segment size, receive queues, the DHCP DNS and IPv6 switches,
-- the IPv6 gateway ('::' for none), and the opaque network of an interface
-- attached to one.
CREATE TABLE tvknic(
  name TEXT PRIMARY KEY,
  ord INTEGER NOT NULL,
  netstack TEXT NOT NULL REFERENCES netstack(key),
  port_id INTEGER REFERENCES port(id),
  mac TEXT NOT NULL,
  mtu INTEGER NOT NULL DEFAULT 1500,
  enabled INTEGER NOT NULL DEFAULT 1,
  system INTEGER NOT NULL DEFAULT 0,
  ipv4_mode TEXT NOT NULL DEFAULT 'none',
  ipv4_address TEXT NOT NULL DEFAULT '0.0.0.0',
  ipv4_netmask TEXT NOT NULL DEFAULT '0.0.0.0',
  ipv4_gateway TEXT NOT NULL DEFAULT '0.0.0.0',
  tso_mss INTEGER NOT NULL DEFAULT 65535,
  rx_queues INTEGER NOT NULL DEFAULT 1,
  dhcp_dns INTEGER NOT NULL DEFAULT 0,
  ipv6_enabled INTEGER NOT NULL DEFAULT 1,
  ipv6_dhcp INTEGER NOT NULL DEFAULT 0,
  ipv6_ra INTEGER NOT NULL DEFAULT 0,
  ipv6_dhcp_dns INTEGER NOT NULL DEFAULT 0,
  ipv6_gateway TEXT NOT NULL DEFAULT '::',
  opaque_id TEXT NOT NULL DEFAULT '',
  opaque_type TEXT NOT NULL DEFAULT '',
  external_id TEXT NOT NULL DEFAULT ''
) WITHOUT ROWID;

-- IPv6 addresses of kernel interfaces, in order.
CREATE TABLE tvknic_ipv6(
  nic TEXT NOT NULL REFERENCES tvknic(name) ON DELETE CASCADE,
  address TEXT NOT NULL,
  prefix INTEGER NOT NULL,
  type INTEGER NOT NULL DEFAULT 0,
  status INTEGER NOT NULL DEFAULT 0,
  ord INTEGER NOT NULL,
  PRIMARY KEY(nic, address, prefix)
) WITHOUT ROWID;
)sql";

/// Keys of a NIC kept one per column: its link state, which import checks
/// and export writes before its MAC address, and its MTU, after it.
constexpr ColumnField kNicLinkState[] = {
    ColumnField::Boolean("adminUp", "admin_up", true),
    ColumnField::Boolean("linkUp", "link_up", true),
    ColumnField::Integer("speed", "speed", 0, 400000, 0),
    ColumnField::Integer("duplex", "duplex", 0, 255, 1),
};
// Kept apart from kNicLinkState so that the MAC's column and parameter can sit between the two
// field lists in the INSERT and SELECT below.
constexpr ColumnField kNicMtu[] = {
    ColumnField::Integer("mtu", "mtu", 68, 9000, 1500),
};

// Imports the declared faults into the "faults" setting, then inserts one pnic row per entry of
// "nics", numbering them by their order in the description.
void ImportCore(const ordered_json& host, Store& store) {
  JsonObject root(host, "");
  // Each fault is rebuilt with exactly these three keys in this order, and "object" defaults to
  // "*" when absent.
  ordered_json faults = ordered_json::array();
  for (const JsonObject& fault : root.Objects("faults"))
    faults.push_back({{"operation", fault.String("operation")},
                      {"object", fault.String("object", "*")},
                      {"message", fault.String("message")}});
  // An absent or empty "faults" array stores nothing, so GetSetting returns nothing and export
  // writes no "faults" key instead of an empty array.
  if (!faults.empty())
    PutSetting(store, kFaultsSetting, faults.dump());
  // The NICs' position in the description; ExportCore sorts by this column, so their order
  // survives a round trip.
  int ord = 0;
  for (const JsonObject& nic : root.Objects("nics")) {
    std::string name = nic.String("name");
    // An empty name is rejected before anything is bound or written for this NIC.
    if (name.empty())
      nic.Fail("name", "must not be empty");
    std::string mac = nic.String("mac");
    if (!HostCtl::Network::MacAddress::IsValid(mac))
      nic.Fail("mac", "expected a unicast MAC address such as 00:50:56:01:02:03");
    // Built once. Parameters 1 to 7 are name through driver and the link-state fields start at 8;
    // sriov is always 0 on import. As the binds below show, BindFields returns the index after the
    // last one it bound. With four link-state fields they take 8 to 11, the MAC 12, the MTU 13 and
    // dpu_id 14.
    static const std::string kInsert =
        "INSERT INTO pnic(name, ord, pci_address, vendor, device, pseudo_desc, driver, " +
        ColumnList(kNicLinkState) + ", mac, " + ColumnList(kNicMtu) +
        ", dpu_id, sriov) VALUES(?, ?, ?, ?, ?, ?, ?, " + ParameterList(kNicLinkState) + ", ?, " +
        ParameterList(kNicMtu) + ", ?, 0)";
    Statement insert = store.Prepare(kInsert.c_str());
    // Binds the name to parameter 1 and the NIC's position to 2; ord advances even when this NIC
    // is rejected later, which only leaves a gap in the order.
    insert.BindAll(name, ord++);
    // A missing pciAddress is stored as NULL, which export reads back as no key; any given value,
    // even an empty one, is kept.
    if (nic.Has("pciAddress"))
      insert.Bind(3, nic.String("pciAddress"));
    else
      insert.BindNull(3);
    insert.Bind(4, nic.String("vendor", ""))
        .Bind(5, nic.String("device", ""))
        .Bind(6, nic.String("pseudoDevice", ""))
        .Bind(7, nic.String("driver", ""));
    int next = BindFields(nic, kNicLinkState, insert, 8);
    insert.Bind(next, HostCtl::Network::MacAddress(mac).GetStringAddress());
    next = BindFields(nic, kNicMtu, insert, next + 1);
    // As with pciAddress, NULL stands for "no dpuId" so that export can omit the key.
    if (nic.Has("dpuId"))
      insert.Bind(next, nic.String("dpuId"));
    else
      insert.BindNull(next);
    // Any HostCtlException from the insert is reported as a second NIC with the same name, the
    // primary key of pnic.
    try {
      insert.Run();
    } catch (const HostCtl::Lib::HostCtlException&) {
      nic.Fail("name", "\"" + name + "\" is used by another NIC");
    }
  }
}

/// The tables whose rows make up a NIC's description, with the NIC part's
/// and the hardware part's.
const std::vector<const char*> kNicTables = {
    "pnic", "pnic_record", "sriov_vf", "pnic_attachment", "pnic_vlan_counter", "uplink"};

// Writes "nics" and, when the setting exists, "faults". While a change is being described, only
// the NICs named by the rows the change wrote are exported.
void ExportCore(ordered_json& host, Store& store, ExportStreams& streams) {
  // Describing a change, only the NICs its rows name: the parts after this
  // one add to the NICs exported here. When a row's NIC is not known, all.
  std::set<std::string> chosen;
  const ChangedRows* changed = streams.Changed();
  // When NamesOf cannot name the NIC of some written row, changed is cleared and every NIC is
  // exported, as for a full description.
  if (changed && !changed->NamesOf(kNicTables, chosen))
    changed = nullptr;
  ordered_json nics = ordered_json::array();
  // The column order here must match the enum below.
  static const std::string kSelect = "SELECT name, pci_address, vendor, device, pseudo_desc, "
                                     "driver, " +
                                     ColumnList(kNicLinkState) + ", mac, " + ColumnList(kNicMtu) +
                                     ", dpu_id FROM pnic ORDER BY ord";
  Statement rows = store.Prepare(kSelect.c_str());
  // Column indexes of the SELECT. kLinkState is 6, so with four link-state fields kMac is 10, kMtu
  // is 11 and kDpuId is 11 + 1 = 12, matching name through dpu_id.
  enum {
    kName,
    kPciAddress,
    kVendor,
    kDevice,
    kPseudoDesc,
    kDriver,
    kLinkState,
    kMac = kLinkState + static_cast<int>(std::size(kNicLinkState)),
    kMtu,
    kDpuId = kMtu + static_cast<int>(std::size(kNicMtu))
  };
  while (rows.Step()) {
    // A NIC that the change's rows do not name is left out.
    if (changed && !chosen.count(rows.Text(kName)))
      continue;
    ordered_json nic = ordered_json::object();
    nic["name"] = rows.Text(kName);
    if (!rows.IsNull(kPciAddress))
      nic["pciAddress"] = rows.Text(kPciAddress);
    nic["vendor"] = rows.Text(kVendor);
    nic["device"] = rows.Text(kDevice);
    // An empty pseudo-device description is omitted; import reads a missing one as "", so both
    // forms import alike.
    if (!rows.Text(kPseudoDesc).empty())
      nic["pseudoDevice"] = rows.Text(kPseudoDesc);
    nic["driver"] = rows.Text(kDriver);
    PutFields(nic, kNicLinkState, rows, kLinkState);
    nic["mac"] = rows.Text(kMac);
    PutFields(nic, kNicMtu, rows, kMtu);
    if (!rows.IsNull(kDpuId))
      nic["dpuId"] = rows.Text(kDpuId);
    nics.push_back(std::move(nic));
  }
  // "nics" is always written, as an empty array when no NIC was chosen or none exists.
  host["nics"] = std::move(nics);
  // The setting holds the array that ImportCore dumped, so it is parsed back into JSON and not
  // written as a string.
  if (std::optional<std::string> faults = GetSetting(store, kFaultsSetting))
    host["faults"] = ordered_json::parse(*faults);
}

} // namespace

// The extern declaration gives this namespace-scope const object external linkage, which a const
// definition alone would not have in C++.
extern const Part kCorePart;
// The key lists give, for each object ("" for the top of the description), the keys this part
// handles; they match the keys ImportCore reads and ExportCore writes.
const Part kCorePart = {
    "core",
    kCoreSchema,
    {{"", {"nics", "faults"}},
     {"nics",
      {"name", "pciAddress", "vendor", "device", "pseudoDevice", "driver", "adminUp", "linkUp",
       "speed", "duplex", "mac", "mtu", "dpuId"}},
     {"faults", {"operation", "object", "message"}}},
    ImportCore,
    ExportCore,
    {},
    {"pnic", "setting"},
};

// Takes one above the largest port id, then steps past ids already claimed. The claimed list must
// be sorted ascending for lower_bound.
int64_t AllocatePortId(Store& store) {
  // With no ports, max(id) is NULL and coalesce gives 33554431 + 1 = 33554432, the first virtual
  // port id.
  Statement next = store.Prepare("SELECT coalesce(max(id), 33554431) + 1 AS next_id FROM port");
  enum { kNextId };
  // An aggregate query always yields exactly one row, so the result of Step needs no check.
  next.Step();
  int64_t id = next.Int(kNextId);
  const std::vector<int64_t>& claimed = store.ClaimedPortIds();
  // Example: max id 33554440 gives 33554441. With claimed {33554441, 33554442, 33554450}, the loop
  // steps to 33554442, then to 33554443, and stops at 33554450.
  for (auto it = std::lower_bound(claimed.begin(), claimed.end(), id);
       it != claimed.end() && *it == id; ++it)
    ++id;
  return id;
}

// Returns nothing when no row has the key; a stored empty string is still returned as a value.
std::optional<std::string> GetSetting(Store& store, std::string_view key) {
  Statement get = store.Prepare("SELECT value FROM setting WHERE key = ?");
  enum { kValue };
  get.Bind(1, key);
  if (!get.Step())
    return std::nullopt;
  return get.Text(kValue);
}

// Inserts the key or, when it exists, replaces its value in place, so each key holds at most one
// value.
void PutSetting(Store& store, std::string_view key, std::string_view value) {
  store
      .Prepare("INSERT INTO setting(key, value) VALUES(?, ?) "
               "ON CONFLICT(key) DO UPDATE SET value = excluded.value")
      .BindAll(key, value)
      .Run();
}

} // namespace Model
