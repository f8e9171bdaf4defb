//===- model/SwitchingPart.cpp - Switches, port groups, policies, LACP ----===//
//
// The switching part fills the shared switching tables (portset, uplink,
// portgroup, dvport, and the uplink rows of port) from the "vswitches",
// "dvswitches" and "opaqueSwitches" keys of the host description, and keeps
// side tables of its own: the settings and policies of standard switches,
// the policy overrides of port groups, the identity of distributed switches,
// the LACP settings of their uplink ports, their LAGs and the LACP runtime
// state of each NIC of a LAG.
//
//===----------------------------------------------------------------------===//
#include "HostCtl/Lib.h"
#include "HostCtl/Network/Lacp.h"
#include "HostCtl/Network/Policy.h"
#include "HostCtl/Values/Limits.h"
#include "model/CoreModel.h"
#include "model/JsonRead.h"
#include "model/Part.h"
#include "model/SwitchingModel.h"

#include <algorithm>
#include <cstddef>
#include <map>
#include <set>

namespace Model {

using HostCtl::Network::NicCapabilities;
using HostCtl::Network::NicTeamingPolicy;
using HostCtl::Network::PortSecurityPolicy;
using HostCtl::Network::ShapingPolicy;
using nlohmann::ordered_json;

namespace {

// Side tables of the switching part, keyed by the shared portset or portgroup id, so each switch
// or group has at most one row here. Policy columns hold compact JSON text written by Dump and
// read back with ordered_json::parse. LAGs are keyed by (portset_id, lag_id), so a LAG id only has
// to be unique within its switch.
const char* const kSwitchingSchema = R"sql(
-- Settings and policies of standard switches. Policies are JSON documents in
-- the form of the host description (a field is present when it is set).
CREATE TABLE vswitch(
  portset_id INTEGER PRIMARY KEY REFERENCES portset(id) ON DELETE CASCADE,
  cdp INTEGER NOT NULL,
  beacon_interval INTEGER NOT NULL,
  beacon_threshold INTEGER NOT NULL,
  teaming TEXT NOT NULL,
  security TEXT NOT NULL,
  shaping TEXT NOT NULL,
  capabilities TEXT NOT NULL
);

-- Policy overrides of port groups (only the overridden fields are present).
CREATE TABLE portgroup_policy(
  portgroup_id INTEGER PRIMARY KEY REFERENCES portgroup(id) ON DELETE CASCADE,
  teaming TEXT NOT NULL DEFAULT '{}',
  security TEXT NOT NULL DEFAULT '{}',
  shaping TEXT NOT NULL DEFAULT '{}'
);

-- Identity and settings of distributed and opaque switches.
CREATE TABLE dvswitch(
  portset_id INTEGER PRIMARY KEY REFERENCES portset(id) ON DELETE CASCADE,
  uuid TEXT NOT NULL UNIQUE,
  display_name TEXT NOT NULL,
  class_name TEXT NOT NULL,
  configured_ports INTEGER NOT NULL,
  cdp TEXT NOT NULL,
  beacon_timeout INTEGER NOT NULL,
  branded INTEGER NOT NULL,
  lacp_on_dpu INTEGER NOT NULL
);

-- Link aggregation groups of distributed switches. `nics` holds the LACP
-- runtime state of each NIC of the LAG, a JSON array of objects in the form
-- of the host description (bit 1 of actorState is the short timeout).
CREATE TABLE lag(
  portset_id INTEGER NOT NULL REFERENCES portset(id) ON DELETE CASCADE,
  lag_id INTEGER NOT NULL,
  name TEXT NOT NULL,
  mode INTEGER NOT NULL,
  load_balancing INTEGER NOT NULL,
  uplink_count INTEGER NOT NULL,
  ord INTEGER NOT NULL,
  nics TEXT NOT NULL,
  PRIMARY KEY(portset_id, lag_id)
) WITHOUT ROWID;

)sql";

/// CDP status names of standard switches, by index.
const char* const kCdpNames[] = {"down", "listen", "advertise", "both"};

// Pairs a load-balancing name of the description with its teaming policy type; the table serves
// both directions, name to type on import and type to name on export.
struct TeamName {
  const char* name;                      ///< Name in the description.
  NicTeamingPolicy::TeamPolicyType type; ///< Value.
};
// Four entries, searched linearly; TeamTypeName falls back to "srcport" for a type missing here.
const TeamName kTeamNames[] = {
    {"iphash", NicTeamingPolicy::TEAM_IP_HASH},
    {"srcmac", NicTeamingPolicy::TEAM_SRC_MAC},
    {"srcport", NicTeamingPolicy::TEAM_SRC_PORT},
    {"explicit", NicTeamingPolicy::TEAM_EXPLICIT},
};

/// Fields of one LACP NIC record, in column order after `state`.
struct LacpField {
  // Key read from each LAG NIC object and written under the same key into the stored JSON entry.
  const char* key; ///< Description key.
  // Inclusive upper bound passed to JsonObject::Int with lower bound 0: 65535 is the 16-bit
  // maximum, 255 the 8-bit one, 4294967295 the 32-bit one.
  int64_t max;     ///< Largest value.
};
// Read in this order in ImportLags, so the stored entry and its export list these keys in this
// order too; a missing key becomes 0.
const LacpField kLacpFields[] = {
    {"actorPortNumber", 65535},   {"actorPortPriority", 65535},
    {"actorAdminKey", 65535},     {"actorOperKey", 65535},
    {"actorState", 255},          {"partnerAge", 4294967295},
    {"partnerPortNumber", 65535}, {"partnerPortPriority", 65535},
    {"partnerOperKey", 65535},    {"partnerState", 255},
};
// Counters of each LAG NIC, read through JsonObject::Counter rather than with a range, and stored
// after partnerDeviceId.
const char* const kLacpCounters[] = {"rxLacpdus", "txLacpdus", "rxErrors", "txErrors"};

// Compact JSON text for a TEXT column; the exporters parse it back with ordered_json::parse, which
// keeps key order.
std::string Dump(const ordered_json& json) {
  return json.dump();
}

// Maps the CDP name to its index in kCdpNames, for example "advertise" to 2; a missing key means
// "listen", so 1. Any other name fails the import at \p key.
int CdpIndex(const JsonObject& object, const char* key) {
  std::string name = object.String(key, "listen");
  for (int i = 0; i < 4; ++i)
    if (name == kCdpNames[i])
      return i;
  // Fail ends the import here, so the function never returns past the loop.
  object.Fail(key, "expected one of down, listen, advertise, both");
}

/// Whether NIC \p nic is an uplink of any switch already imported.
bool IsClaimedUplink(Store& store, const std::string& nic) {
  // Matches uplinks of every switch already inserted, standard or distributed, so a NIC is an
  // uplink of at most one switch across the whole host.
  Statement row = store.Prepare("SELECT 1 FROM uplink WHERE nic = ?");
  row.Bind(1, nic);
  return row.Step();
}

// True when the NIC part has a pnic row of that name; only standard switch uplinks are checked
// against it.
bool IsHostNic(Store& store, const std::string& nic) {
  Statement row = store.Prepare("SELECT 1 FROM pnic WHERE name = ?");
  row.Bind(1, nic);
  return row.Step();
}

// Validates the switch name (1 to 127 bytes, unused by any portset of any kind), inserts the
// shared portset row and returns its id for the side tables.
int64_t InsertPortset(Store& store, const JsonObject& object, const std::string& name,
                      const char* kind, int ord, int64_t numPorts, int64_t mtu, bool system) {
  if (name.empty())
    object.Fail("name", "must not be empty");
  if (name.size() > 127)
    object.Fail("name", "must not be longer than 127 bytes");
  // The lookup has no kind filter, so a standard and a distributed switch cannot share a name.
  Statement exists = store.Prepare("SELECT 1 FROM portset WHERE name = ?");
  exists.Bind(1, name);
  if (exists.Step())
    object.Fail("name", "\"" + name + "\" is used by another switch");
  store
      .Prepare("INSERT INTO portset(name, kind, system, ord, num_ports, mtu) "
               "VALUES(?, ?, ?, ?, ?, ?)")
      .BindAll(name, kind, system, ord, numPorts, mtu)
      .Run();
  // The id of the portset row just inserted, which the callers use as portset_id everywhere else.
  return store.LastInsertId();
}

/// Inserts the port that uplink \p nic uses on switch \p portsetId.
void InsertUplinkPort(Store& store, int64_t portsetId, const std::string& nic,
                      const std::string* dvportKey) {
  // The port an uplink occupies has no port group, and its client is the NIC name with client_kind
  // 'uplink'; ExportDistributed finds it again by dvport_key.
  Statement insert = store.Prepare("INSERT INTO port(id, portset_id, portgroup_id, dvport_key, "
                                   "client_kind, client) VALUES(?, ?, NULL, ?, 'uplink', ?)");
  // The id comes from AllocatePortId, which passes over ids the description claims for records not
  // yet imported; parameters 3 and 4 are bound below.
  insert.BindAll(AllocatePortId(store), portsetId);
  if (dvportKey)
    insert.Bind(3, *dvportKey);
  else
    insert.BindNull(3);
  insert.Bind(4, nic).Run();
}

/// Checks that every uplink a teaming order names is in \p uplinks.
void CheckOrder(const JsonObject& object, const NicTeamingPolicy& policy,
                const std::vector<std::string>& uplinks) {
  // A name outside the switch's uplinks or a repeated one fails, whether it sits in the active or
  // the standby part, since the uplink order holds both.
  std::set<std::string> seen;
  for (const std::string& name : policy.GetUplinkOrder()) {
    if (std::find(uplinks.begin(), uplinks.end(), name) == uplinks.end())
      object.Fail("activeUplinks", "\"" + name + "\" is not an uplink of the switch");
    if (!seen.insert(name).second)
      object.Fail("activeUplinks", "\"" + name + "\" is listed twice");
  }
}

// Inserts each port group of \p vswitch, then its policy row holding only the fields the
// description gives. Unlike the switch's own policies they are not merged over defaults, so an
// absent policy is stored as an empty object. \p ord runs across all standard switches, so it is
// the group's position among every port group of the host.
void ImportPortGroups(Store& store, const JsonObject& vswitch, int64_t portsetId,
                      const std::vector<std::string>& uplinks, int& ord) {
  for (const JsonObject& pg : vswitch.Objects("portgroups")) {
    std::string name = pg.String("name");
    if (name.empty())
      pg.Fail("name", "must not be empty");
    if (name.size() > 127)
      pg.Fail("name", "must not be longer than 127 bytes");
    // No portset filter: port group names are unique across the host, not just within a switch.
    Statement exists = store.Prepare("SELECT 1 FROM portgroup WHERE name = ?");
    exists.Bind(1, name);
    if (exists.Step())
      pg.Fail("name", "\"" + name + "\" is used by another port group");
    store
        .Prepare("INSERT INTO portgroup(name, portset_id, vlan_id, system, ord) "
                 "VALUES(?, ?, ?, ?, ?)")
        .BindAll(name, portsetId,
                 pg.Int("vlanId", HostCtl::Values::kMinVlanId, HostCtl::Values::kMaxVlanId, 0),
                 pg.Bool("system", false), ord++)
        .Run();
    // The new portgroup id, which becomes portgroup_policy's primary key; so a policy row's id
    // equals its group's id, which PortGroupsWritten relies on.
    int64_t id = store.LastInsertId();
    // Default-constructed policies are written when a key is absent.
    NicTeamingPolicy teaming;
    PortSecurityPolicy security;
    ShapingPolicy shaping;
    if (auto object = pg.Object("teaming")) {
      teaming = TeamingFromJson(*object);
      // The teaming order may only name uplinks of the group's own switch.
      CheckOrder(*object, teaming, uplinks);
    }
    if (auto object = pg.Object("security"))
      security = SecurityFromJson(*object);
    if (auto object = pg.Object("shaping"))
      shaping = ShapingFromJson(*object);
    store
        .Prepare("INSERT INTO portgroup_policy(portgroup_id, teaming, security, shaping) "
                 "VALUES(?, ?, ?, ?)")
        .BindAll(id, Dump(TeamingToJson(teaming)), Dump(SecurityToJson(security)),
                 Dump(ShapingToJson(shaping)))
        .Run();
  }
}

// Imports the standard switches in description order: the portset row, uplink rows and their
// ports, the vswitch row of settings and policies, then its port groups. Each check fails the
// import at the first violation.
void ImportStandard(const JsonObject& root, Store& store) {
  // ord orders the standard portsets, pgOrd every port group of all standard switches, and
  // hostPorts sums ports over all standard switches.
  int ord = 0;
  int pgOrd = 0;
  int64_t hostPorts = 0;
  for (const JsonObject& vs : root.Objects("vswitches")) {
    std::string name = vs.String("name");
    int64_t ports =
        vs.Int("ports", 1, HostCtl::Values::kMaxSwitchPorts, HostCtl::Values::kDefaultSwitchPorts);
    hostPorts += ports;
    // The check is on the running total, so the switch that first pushes the sum over
    // kMaxHostPorts is the one blamed.
    if (hostPorts > HostCtl::Values::kMaxHostPorts)
      vs.Fail("ports", "the standard switches of a host have at most " +
                           std::to_string(HostCtl::Values::kMaxHostPorts) + " ports together");
    int64_t mtu = vs.Int("mtu", HostCtl::Values::kMinMtu, HostCtl::Values::kMaxMtu, 1500);
    int64_t id =
        InsertPortset(store, vs, name, "standard", ord++, ports, mtu, vs.Bool("system", false));
    std::vector<std::string> uplinks = vs.Strings("uplinks");
    // For example a switch with 2 ports and 3 uplinks fails; equal counts pass.
    if (static_cast<int64_t>(uplinks.size()) > ports)
      vs.Fail("uplinks", "more uplinks than ports");
    int uplinkOrd = 0;
    for (const std::string& nic : uplinks) {
      // Order matters: an unknown NIC is reported before a taken one, and uplinks are inserted one
      // by one, so a NIC listed twice on one switch fails as already an uplink.
      if (!IsHostNic(store, nic))
        vs.Fail("uplinks", "\"" + nic + "\" is not a NIC of the host");
      if (IsClaimedUplink(store, nic))
        vs.Fail("uplinks", "\"" + nic + "\" is already an uplink of a switch");
      store.Prepare("INSERT INTO uplink(portset_id, nic, ord) VALUES(?, ?, ?)")
          .BindAll(id, nic, uplinkOrd++)
          .Run();
      // A standard uplink port has no dvport key.
      InsertUplinkPort(store, id, nic, nullptr);
    }
    // Start from the defaults so that only the fields the description sets replace them; the
    // merged, complete policies are what is stored.
    NicTeamingPolicy teaming = NicTeamingPolicy::GetDefaultPolicy();
    PortSecurityPolicy security = PortSecurityPolicy::GetDefaultPolicy();
    ShapingPolicy shaping = ShapingPolicy::GetDefaultPolicy();
    NicCapabilities caps = NicCapabilities::GetDefaultPolicy();
    if (auto object = vs.Object("teaming")) {
      // The order is checked after the merge, against this switch's uplinks.
      teaming = TeamingFromJson(*object).MergedOver(teaming);
      CheckOrder(*object, teaming, uplinks);
    }
    if (auto object = vs.Object("security"))
      security = SecurityFromJson(*object).MergedOver(security);
    if (auto object = vs.Object("shaping"))
      shaping = ShapingFromJson(*object).MergedOver(shaping);
    if (auto object = vs.Object("capabilities"))
      caps = CapabilitiesFromJson(*object);
    // CDP is stored as its index; beaconInterval ranges 1..3600 with default 1, beaconThreshold
    // 1..60 with default 3.
    store
        .Prepare("INSERT INTO vswitch(portset_id, cdp, beacon_interval, beacon_threshold, "
                 "teaming, security, shaping, capabilities) VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .BindAll(id, CdpIndex(vs, "cdp"), vs.Int("beaconInterval", 1, 3600, 1),
                 vs.Int("beaconThreshold", 1, 60, 3), Dump(TeamingToJson(teaming)),
                 Dump(SecurityToJson(security)), Dump(ShapingToJson(shaping)),
                 Dump(CapabilitiesToJson(caps)))
        .Run();
    // Port groups are inserted after the vswitch row so their teaming orders can be checked
    // against the uplinks read above.
    ImportPortGroups(store, vs, id, uplinks, pgOrd);
  }
}

// Inserts the LAGs of distributed switch \p id in description order; ord restarts at 0 for each
// switch. Each LAG's NICs are validated and folded into one JSON array stored in the nics column.
void ImportLags(Store& store, const JsonObject& dvs, int64_t id) {
  int ord = 0;
  for (const JsonObject& lag : dvs.Objects("lags")) {
    // The id is required (no default) and ranges over 32-bit unsigned values.
    int64_t lagId = lag.Int("id", 0, 4294967295);
    std::string mode = lag.String("mode", "active");
    if (mode != "active" && mode != "passive")
      lag.Fail("mode", "expected active or passive");
    Statement exists = store.Prepare("SELECT 1 FROM lag WHERE portset_id = ? AND lag_id = ?");
    exists.BindAll(id, lagId);
    if (exists.Step())
      lag.Fail("id", "is used by another LAG of the switch");
    std::string name = lag.String("name");
    // The name must be non-empty and strictly shorter than LagConfig's lagName array, so it fits
    // with room left over.
    if (name.empty() || name.size() >= sizeof(HostCtl::Network::LagConfig::lagName))
      lag.Fail("name", "expected 1 to 63 bytes");
    ordered_json nics = ordered_json::array();
    std::set<std::string> names;
    for (const JsonObject& nic : lag.Objects("nics")) {
      std::string nicName = nic.String("name");
      // NIC name 1..31 bytes; state and partnerDeviceId may be empty but stay under 32 bytes.
      if (nicName.empty() || nicName.size() >= 32)
        nic.Fail("name", "expected 1 to 31 bytes");
      std::string state = nic.String("state", "");
      if (state.size() >= 32)
        nic.Fail("state", "expected at most 31 bytes");
      std::string device = nic.String("partnerDeviceId", "");
      if (device.size() >= 32)
        nic.Fail("partnerDeviceId", "expected at most 31 bytes");
      // Names only repeat-checked within this LAG, not against uplinks or other LAGs.
      if (!names.insert(nicName).second)
        nic.Fail("name", "\"" + nicName + "\" is listed twice in the LAG");
      // ordered_json keeps insertion order, so entries store name, state, the LACP fields,
      // partnerDeviceId, then the counters, and ExportLags returns them verbatim.
      ordered_json entry = {{"name", nicName}, {"state", state}};
      for (const LacpField& field : kLacpFields)
        entry[field.key] = nic.Int(field.key, 0, field.max, 0);
      entry["partnerDeviceId"] = device;
      for (const char* counter : kLacpCounters)
        entry[counter] = nic.Counter(counter);
      nics.push_back(std::move(entry));
    }
    store
        .Prepare("INSERT INTO lag(portset_id, lag_id, name, mode, load_balancing, uplink_count, "
                 "ord, nics) VALUES(?, ?, ?, ?, ?, ?, ?, ?)")
        .BindAll(id, lagId, name, mode == "active" ? 1 : 2, lag.Int("loadBalancing", 0, 20, 0),
                 lag.Int("uplinkCount", 0, 32, 0), ord++, nics.dump())
        .Run();
  }
}

// Imports the switches under \p key as portsets of \p kind: the portset, its dvswitch identity
// row, uplink rows, dvports (with an uplink port for each dvport naming a NIC), then LAGs. \p ord
// continues across calls so both kinds share one portset order.
void ImportDistributed(const JsonObject& root, Store& store, const char* key, const char* kind,
                       int& ord) {
  for (const JsonObject& dvs : root.Objects(key)) {
    std::string name = dvs.String("name");
    // numPorts ranges 0..65536 with default 512, unlike the standard switches' ports setting.
    int64_t numPorts = dvs.Int("numPorts", 0, 65536, 512);
    int64_t id =
        InsertPortset(store, dvs, name, kind, ord++, numPorts,
                      dvs.Int("mtu", HostCtl::Values::kMinMtu, HostCtl::Values::kMaxMtu, 1500),
                      dvs.Bool("system", false));
    std::string uuid = dvs.String("uuid");
    Statement uuidUsed = store.Prepare("SELECT 1 FROM dvswitch WHERE uuid = ?");
    uuidUsed.Bind(1, uuid);
    // The UUID is checked only after the portset row exists; a failure here aborts the import like
    // any other.
    if (uuid.empty() || uuidUsed.Step())
      dvs.Fail("uuid", "must be present and unique");
    store
        .Prepare("INSERT INTO dvswitch(portset_id, uuid, display_name, class_name, "
                 "configured_ports, cdp, beacon_timeout, branded, lacp_on_dpu) "
                 "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .BindAll(id, uuid, dvs.String("displayName", name), dvs.String("class", "corvex-dvs"),
                 dvs.Int("configuredPorts", 0, 65536, 0), dvs.String("cdp", "listen"),
                 dvs.Int("beaconTimeout", -1, 3600, -1), dvs.Bool("branded", true),
                 dvs.Bool("lacpOnDpu", false))
        .Run();
    // Uplinks here must be non-empty and not claimed by another switch; being a host NIC is not
    // required. Only uplink rows are written; ports for them come from dvports naming a nic.
    std::vector<std::string> uplinks = dvs.Strings("uplinks");
    int uplinkOrd = 0;
    for (const std::string& nic : uplinks) {
      if (nic.empty())
        dvs.Fail("uplinks", "an uplink name must not be empty");
      if (IsClaimedUplink(store, nic))
        dvs.Fail("uplinks", "\"" + nic + "\" is already an uplink of a switch");
      store.Prepare("INSERT INTO uplink(portset_id, nic, ord) VALUES(?, ?, ?)")
          .BindAll(id, nic, uplinkOrd++)
          .Run();
    }
    int portOrd = 0;
    std::set<std::string> uplinkPorts;
    // Port keys must be non-empty and unique within the switch; ord keeps description order for
    // export.
    for (const JsonObject& port : dvs.Objects("dvports")) {
      std::string portKey = port.String("key");
      if (portKey.empty())
        port.Fail("key", "must not be empty");
      Statement exists =
          store.Prepare("SELECT 1 FROM dvport WHERE portset_id = ? AND port_key = ?");
      exists.BindAll(id, portKey);
      if (exists.Step())
        port.Fail("key", "\"" + portKey + "\" is used by another port of the switch");
      // A dvport that names a nic is an uplink even without "uplink": true.
      bool isUplink = port.Bool("uplink", false) || port.Has("nic");
      store
          .Prepare("INSERT INTO dvport(portset_id, port_key, portgroup_key, connection_id, "
                   "is_uplink, ord, name, lacp_enabled, lacp_mode, uplink_pg_key) "
                   "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
          .BindAll(id, portKey, port.String("portgroupKey", ""),
                   port.Int("connectionId", 0, 4294967295, 0), isUplink, portOrd++,
                   port.String("name", ""), port.Bool("lacpEnabled", false),
                   port.Int("lacpMode", 0, 2, 0), port.String("uplinkPortgroupKey", ""))
          .Run();
      if (port.Has("nic")) {
        std::string nic = port.String("nic");
        if (std::find(uplinks.begin(), uplinks.end(), nic) == uplinks.end())
          port.Fail("nic", "\"" + nic + "\" is not an uplink of the switch");
        // Each uplink NIC gets at most one uplink port per switch; an uplink named by no dvport
        // gets no port row.
        if (!uplinkPorts.insert(nic).second)
          port.Fail("nic", "\"" + nic + "\" already has an uplink port");
        // The port carries this dvport's key, which the export subquery uses to find the nic
        // again.
        InsertUplinkPort(store, id, nic, &portKey);
      }
    }
    // LAGs come last, after every row of the switch they belong to.
    ImportLags(store, dvs, id);
  }
}

// Standard switches are imported first, then distributed, then opaque, so the uplink claim checks
// of later switches see earlier ones.
void ImportSwitching(const ordered_json& host, Store& store) {
  JsonObject root(host, "");
  ImportStandard(root, store);
  // A single counter for both calls: with two dvswitches, they get ord 0 and 1 and the first
  // opaque switch gets 2.
  int ord = 0;
  ImportDistributed(root, store, "dvswitches", "dvs", ord);
  ImportDistributed(root, store, "opaqueSwitches", "opaque", ord);
  // The NIC part checked that a NIC that turns VLAN statistics on is an
  // uplink of a switch of the description; its uplink row exists now.
  for (const JsonObject& nic : root.Objects("nics"))
    if (nic.Bool("vlanStats", false))
      store.Prepare("UPDATE uplink SET vlan_stats = 1 WHERE nic = ?")
          .Bind(1, nic.String("name"))
          .Run();
}

// Uplink NIC names of switch \p id in the order the description gave them.
std::vector<std::string> UplinksOf(Store& store, int64_t id) {
  std::vector<std::string> names;
  Statement rows = store.Prepare("SELECT nic FROM uplink WHERE portset_id = ? ORDER BY ord");
  enum { kNic };
  rows.Bind(1, id);
  while (rows.Step())
    names.push_back(rows.Text(kNic));
  return names;
}

/// The port groups of a switch, in the columns their description is made of.
constexpr const char* kPortGroupsOfSwitch =
    "SELECT g.name, g.vlan_id, g.system, p.teaming, p.security, p.shaping, g.portset_id, g.ord "
    "FROM portgroup g JOIN portgroup_policy p ON p.portgroup_id = g.id WHERE g.portset_id = ? "
    "ORDER BY g.ord";
/// The same of one port group by its id.
constexpr const char* kPortGroupById =
    "SELECT g.name, g.vlan_id, g.system, p.teaming, p.security, p.shaping, g.portset_id, g.ord "
    "FROM portgroup g JOIN portgroup_policy p ON p.portgroup_id = g.id WHERE g.id = ?";
// Column indices of kPortGroupsOfSwitch and kPortGroupById; teaming, security and shaping must
// stay adjacent, since PortGroupOf reads them as kPgTeaming + 0, 1, 2.
enum PortGroupColumn {
  kPgName,
  kPgVlanId,
  kPgSystem,
  kPgTeaming,
  kPgSecurity,
  kPgShaping,
  kPgPortset,
  kPgOrd
};

// Builds one port group object from the current row; system appears only when true, and a policy
// is left out when its stored object is empty, that is when nothing is overridden.
ordered_json PortGroupOf(const Statement& rows) {
  ordered_json pg = ordered_json::object();
  pg["name"] = rows.Text(kPgName);
  pg["vlanId"] = rows.Int(kPgVlanId);
  if (rows.Bool(kPgSystem))
    pg["system"] = true;
  const char* keys[] = {"teaming", "security", "shaping"};
  for (int i = 0; i < 3; ++i) {
    // i = 0, 1, 2 reads the teaming, security and shaping columns in turn.
    ordered_json policy = ordered_json::parse(rows.Text(kPgTeaming + i));
    if (!policy.empty())
      pg[keys[i]] = std::move(policy);
  }
  return pg;
}

// Every port group of switch \p id, ordered by ord.
ordered_json ExportPortGroups(Store& store, int64_t id) {
  ordered_json pgs = ordered_json::array();
  Statement rows = store.Prepare(kPortGroupsOfSwitch);
  rows.Bind(1, id);
  while (rows.Step())
    pgs.push_back(PortGroupOf(rows));
  return pgs;
}

/// Switch id -> its port groups that a change wrote (their own rows or
/// their policies), each with its order, as they are now.
using ChangedGroups = std::map<int64_t, std::vector<std::pair<int64_t, ordered_json>>>;

// Reads the port groups whose portgroup or portgroup_policy rows a change wrote, grouped by
// switch. The two id lists can be merged because a policy row's id is its group's id; duplicates
// are removed, so a group written in both tables is read once.
ChangedGroups PortGroupsWritten(Store& store, const ChangedRows& changed) {
  std::vector<int64_t> ids = changed.Of("portgroup");
  const std::vector<int64_t>& policies = changed.Of("portgroup_policy");
  ids.insert(ids.end(), policies.begin(), policies.end());
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  ChangedGroups groups;
  Statement row = store.Prepare(kPortGroupById);
  for (int64_t id : ids) {
    row.Bind(1, id);
    // A group deleted by the change has no row now and is left out.
    if (row.Step())
      groups[row.Int(kPgPortset)].emplace_back(row.Int(kPgOrd), PortGroupOf(row));
    // Resets the cached statement before the next id is bound; without it the next Step would not
    // run the query anew.
    row.Reset();
  }
  // Ids were sorted, not ords; each switch's list is re-sorted by ord to match the full export's
  // order.
  for (auto& [portset, list] : groups)
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  return groups;
}

/// The standard switches. Describing a change (\p changed), only the
/// switches it wrote rows of are read, when that is known (\p switches,
/// their ids; a port group's policy row names no switch: its group's switch
/// is read), and of their port groups only those the change wrote: the
/// others are the same on both sides. A switch whose row was added, removed
/// or renamed has all of its port groups, since it is then shown whole.
void ExportStandard(ordered_json& host, Store& store, const ChangedRows* changed,
                    const std::set<std::string>* switches) {
  // Computed once per export, before the switch loop that reads it.
  ChangedGroups written;
  if (changed)
    written = PortGroupsWritten(store, *changed);
  ordered_json list = ordered_json::array();
  Statement rows = store.Prepare(
      "SELECT p.id, p.name, p.system, p.num_ports, p.mtu, v.cdp, v.beacon_interval, "
      "v.beacon_threshold, v.teaming, v.security, v.shaping, v.capabilities FROM portset p "
      "JOIN vswitch v ON v.portset_id = p.id WHERE p.kind = 'standard' ORDER BY p.ord");
  enum {
    kId,
    kName,
    kSystem,
    kNumPorts,
    kMtu,
    kCdp,
    kBeaconInterval,
    kBeaconThreshold,
    kTeaming,
    kSecurity,
    kShaping,
    kCapabilities
  };
  while (rows.Step()) {
    int64_t id = rows.Int(kId);
    // \p switches holds ids as decimal strings; a switch is also read when one of its port groups
    // was written, even though no switch row of it was.
    if (switches && !switches->count(std::to_string(id)) && !written.count(id))
      continue;
    ordered_json vs = ordered_json::object();
    vs["name"] = rows.Text(kName);
    if (rows.Bool(kSystem))
      vs["system"] = true;
    vs["ports"] = rows.Int(kNumPorts);
    vs["mtu"] = rows.Int(kMtu);
    // The stored index is masked into 0..3 before it indexes kCdpNames.
    vs["cdp"] = kCdpNames[rows.Int(kCdp) & 3];
    vs["beaconInterval"] = rows.Int(kBeaconInterval);
    vs["beaconThreshold"] = rows.Int(kBeaconThreshold);
    vs["uplinks"] = UplinksOf(store, id);
    vs["teaming"] = ordered_json::parse(rows.Text(kTeaming));
    vs["security"] = ordered_json::parse(rows.Text(kSecurity));
    vs["shaping"] = ordered_json::parse(rows.Text(kShaping));
    vs["capabilities"] = ordered_json::parse(rows.Text(kCapabilities));
    // Without a change, or when the switch itself was added, removed or renamed, every port group
    // is shown.
    if (!changed || changed->Reshaped("portset", id)) {
      vs["portgroups"] = ExportPortGroups(store, id);
    } else {
      ordered_json pgs = ordered_json::array();
      // operator[] adds an empty list for a switch none of whose groups were written, so it is
      // exported with no port groups.
      for (auto& [ord, pg] : written[id])
        pgs.push_back(std::move(pg));
      vs["portgroups"] = std::move(pgs);
    }
    list.push_back(std::move(vs));
  }
  // The key is left out altogether when no switch is exported.
  if (!list.empty())
    host["vswitches"] = std::move(list);
}

// LAGs of switch \p id in ord order; the nics column is parsed back into the array ImportLags
// built.
ordered_json ExportLags(Store& store, int64_t id) {
  ordered_json lags = ordered_json::array();
  Statement rows = store.Prepare("SELECT lag_id, name, mode, load_balancing, uplink_count, nics "
                                 "FROM lag WHERE portset_id = ? ORDER BY ord");
  enum { kLagId, kName, kMode, kLoadBalancing, kUplinkCount, kNics };
  rows.Bind(1, id);
  while (rows.Step()) {
    ordered_json lag = ordered_json::object();
    lag["id"] = rows.Int(kLagId);
    lag["name"] = rows.Text(kName);
    lag["mode"] = rows.Int(kMode) == 2 ? "passive" : "active";
    lag["loadBalancing"] = rows.Int(kLoadBalancing);
    lag["uplinkCount"] = rows.Int(kUplinkCount);
    ordered_json nics = ordered_json::parse(rows.Text(kNics));
    lag["nics"] = std::move(nics);
    lags.push_back(std::move(lag));
  }
  return lags;
}

/// The distributed or opaque switches. Describing a change that tells which
/// switches its rows belong to (\p switches, their ids), only those are
/// read: every row a switch is made of names it, and the others are the same
/// on both sides.
void ExportDistributed(ordered_json& host, Store& store, const char* key, const char* kind,
                       const std::set<std::string>* switches) {
  ordered_json list = ordered_json::array();
  // The same query serves both kinds, bound to \p kind below; ord orders them within a kind.
  Statement rows = store.Prepare(
      "SELECT p.id, p.name, p.system, p.num_ports, p.mtu, d.uuid, d.display_name, d.class_name, "
      "d.configured_ports, d.cdp, d.beacon_timeout, d.branded, d.lacp_on_dpu FROM portset p "
      "JOIN dvswitch d ON d.portset_id = p.id WHERE p.kind = ? ORDER BY p.ord");
  enum {
    kId,
    kName,
    kSystem,
    kNumPorts,
    kMtu,
    kUuid,
    kDisplayName,
    kClassName,
    kConfiguredPorts,
    kCdp,
    kBeaconTimeout,
    kBranded,
    kLacpOnDpu
  };
  rows.Bind(1, kind);
  while (rows.Step()) {
    int64_t id = rows.Int(kId);
    // Unlike ExportStandard there is no per-group filter: a listed switch is exported whole.
    if (switches && !switches->count(std::to_string(id)))
      continue;
    ordered_json dvs = ordered_json::object();
    dvs["name"] = rows.Text(kName);
    if (rows.Bool(kSystem))
      dvs["system"] = true;
    dvs["numPorts"] = rows.Int(kNumPorts);
    dvs["mtu"] = rows.Int(kMtu);
    dvs["uuid"] = rows.Text(kUuid);
    dvs["displayName"] = rows.Text(kDisplayName);
    dvs["class"] = rows.Text(kClassName);
    dvs["configuredPorts"] = rows.Int(kConfiguredPorts);
    dvs["cdp"] = rows.Text(kCdp);
    dvs["beaconTimeout"] = rows.Int(kBeaconTimeout);
    dvs["branded"] = rows.Bool(kBranded);
    dvs["lacpOnDpu"] = rows.Bool(kLacpOnDpu);
    dvs["uplinks"] = UplinksOf(store, id);
    ordered_json ports = ordered_json::array();
    // The nic column is the client of the uplink port linked to this dvport, or NULL when the
    // dvport has none.
    Statement port = store.Prepare(
        "SELECT d.port_key, d.portgroup_key, d.connection_id, d.is_uplink, d.name, "
        "d.lacp_enabled, d.lacp_mode, d.uplink_pg_key, "
        "(SELECT client FROM port WHERE portset_id = d.portset_id AND dvport_key = d.port_key "
        " AND client_kind = 'uplink') AS nic FROM dvport d "
        "WHERE d.portset_id = ? ORDER BY d.ord");
    enum {
      kPortKey,
      kPortgroupKey,
      kConnectionId,
      kIsUplink,
      kPortName,
      kLacpEnabled,
      kLacpMode,
      kUplinkPgKey,
      kNic
    };
    port.Bind(1, id);
    while (port.Step()) {
      ordered_json entry = ordered_json::object();
      entry["key"] = port.Text(kPortKey);
      entry["name"] = port.Text(kPortName);
      entry["portgroupKey"] = port.Text(kPortgroupKey);
      entry["connectionId"] = port.Int(kConnectionId);
      entry["uplink"] = port.Bool(kIsUplink);
      // nic is written only for a dvport that carries an uplink port, matching the import, which
      // adds that port only when nic is given.
      if (!port.IsNull(kNic))
        entry["nic"] = port.Text(kNic);
      entry["lacpEnabled"] = port.Bool(kLacpEnabled);
      entry["lacpMode"] = port.Int(kLacpMode);
      entry["uplinkPortgroupKey"] = port.Text(kUplinkPgKey);
      ports.push_back(std::move(entry));
    }
    dvs["dvports"] = std::move(ports);
    dvs["lags"] = ExportLags(store, id);
    list.push_back(std::move(dvs));
  }
  if (!list.empty())
    host[key] = std::move(list);
}

// Exports all switches, or when describing a change whose switches are known, only those; standard
// switches also pass the change on to filter their port groups.
void ExportSwitching(ordered_json& host, Store& store, ExportStreams& streams) {
  const ChangedRows* changed = streams.Changed();
  // The switches whose rows a described change wrote, when that is known.
  std::set<std::string> written;
  const std::set<std::string>* switches =
      changed && changed->FacetValues("switch", written) ? &written : nullptr;
  ExportStandard(host, store, changed, switches);
  ExportDistributed(host, store, "dvswitches", "dvs", switches);
  ExportDistributed(host, store, "opaqueSwitches", "opaque", switches);
}

// --- Policy documents.

void ReadTeamOrder(const JsonObject& object, NicTeamingPolicy& policy) {
  // With neither key present the uplink order is left as it was, so the policy carries no uplink
  // order of its own.
  if (!object.Has("activeUplinks") && !object.Has("standbyUplinks"))
    return;
  std::vector<std::string> order = object.Strings("activeUplinks");
  // Active uplinks come first and their count becomes the maximum active; for active [a, b] and
  // standby [c] the order is [a, b, c] with 2 active.
  auto active = static_cast<int32_t>(order.size());
  for (std::string& name : object.Strings("standbyUplinks"))
    order.push_back(std::move(name));
  policy.SetUplinkOrder(std::move(order));
  policy.SetMaxActiveUplinks(active);
}

} // namespace

// The extern declaration gives this namespace-scope const object external linkage, which const
// alone would not.
extern const Part kSwitchingPart;
// The key lists per dotted path match the keys the import reads and the export writes; the last
// list names every table this part reads or writes, including shared ones such as pnic, port and
// uplink that it does not create.
const Part kSwitchingPart = {
    "switching",
    kSwitchingSchema,
    {{"", {"vswitches", "dvswitches", "opaqueSwitches"}},
     {"vswitches",
      {"name", "system", "ports", "mtu", "cdp", "beaconInterval", "beaconThreshold", "uplinks",
       "teaming", "security", "shaping", "capabilities", "portgroups"}},
     {"vswitches.portgroups", {"name", "vlanId", "system", "teaming", "security", "shaping"}},
     {"dvswitches",
      {"name", "system", "numPorts", "mtu", "uuid", "displayName", "class", "configuredPorts",
       "cdp", "beaconTimeout", "branded", "lacpOnDpu", "uplinks", "dvports", "lags"}},
     {"dvswitches.dvports",
      {"key", "name", "portgroupKey", "connectionId", "uplink", "nic", "lacpEnabled", "lacpMode",
       "uplinkPortgroupKey"}},
     {"dvswitches.lags", {"id", "name", "mode", "loadBalancing", "uplinkCount", "nics"}},
     {"dvswitches.lags.nics",
      {"name", "state", "actorPortNumber", "actorPortPriority", "actorAdminKey", "actorOperKey",
       "actorState", "partnerAge", "partnerPortNumber", "partnerPortPriority", "partnerOperKey",
       "partnerState", "partnerDeviceId", "rxLacpdus", "txLacpdus", "rxErrors", "txErrors"}},
     {"opaqueSwitches",
      {"name", "system", "numPorts", "mtu", "uuid", "displayName", "class", "configuredPorts",
       "cdp", "beaconTimeout", "branded", "lacpOnDpu", "uplinks", "dvports", "lags"}},
     {"opaqueSwitches.dvports",
      {"key", "name", "portgroupKey", "connectionId", "uplink", "nic", "lacpEnabled", "lacpMode",
       "uplinkPortgroupKey"}},
     {"opaqueSwitches.lags", {"id", "name", "mode", "loadBalancing", "uplinkCount", "nics"}},
     {"opaqueSwitches.lags.nics",
      {"name", "state", "actorPortNumber", "actorPortPriority", "actorAdminKey", "actorOperKey",
       "actorState", "partnerAge", "partnerPortNumber", "partnerPortPriority", "partnerOperKey",
       "partnerState", "partnerDeviceId", "rxLacpdus", "txLacpdus", "rxErrors", "txErrors"}}},
    ImportSwitching,
    ExportSwitching,
    {},
    {"dvport", "dvswitch", "lag", "pnic", "port", "portgroup", "portgroup_policy", "portset",
     "uplink", "vswitch"},
};

// The description name for \p type, or "srcport" for a type not in kTeamNames.
const char* TeamTypeName(NicTeamingPolicy::TeamPolicyType type) {
  for (const TeamName& entry : kTeamNames)
    if (entry.type == type)
      return entry.name;
  return "srcport";
}

// Writes only the fields whose mask bit is set, so an unset policy becomes an empty object.
ordered_json TeamingToJson(const NicTeamingPolicy& policy) {
  ordered_json out = ordered_json::object();
  if (policy.IsSet(NicTeamingPolicy::MASK_LOAD_BALANCING))
    out["loadBalancing"] = TeamTypeName(policy.GetTeamingPolicy());
  if (policy.IsSet(NicTeamingPolicy::MASK_FAILURE_DETECTION))
    out["failureDetection"] = policy.GetLinkCriteria().IsBeacon() ? "beacon" : "link";
  if (policy.IsSet(NicTeamingPolicy::MASK_NOTIFY_SWITCHES))
    out["notifySwitches"] = policy.GetNotifySwitchOnFailure();
  if (policy.IsSet(NicTeamingPolicy::MASK_FAILBACK))
    out["failback"] = !policy.GetRollingRestoration();
  if (policy.IsSet(NicTeamingPolicy::MASK_UPLINK_ORDER)) {
    const std::vector<std::string>& order = policy.GetUplinkOrder();
    // A negative maximum counts as 0 and one beyond the order's length as all of it; for order [a,
    // b, c] with maximum 2, active is [a, b] and standby [c].
    std::size_t active = static_cast<std::size_t>(std::max(0, policy.GetMaxActiveUplinks()));
    active = std::min(active, order.size());
    auto split = order.begin() + static_cast<std::ptrdiff_t>(active);
    out["activeUplinks"] = std::vector<std::string>(order.begin(), split);
    out["standbyUplinks"] = std::vector<std::string>(split, order.end());
  }
  return out;
}

// Sets only the fields present in \p object, so the result is an override set; known names and
// values are checked and any other fails at its key.
NicTeamingPolicy TeamingFromJson(const JsonObject& object) {
  NicTeamingPolicy policy;
  if (object.Has("loadBalancing")) {
    std::string name = object.String("loadBalancing");
    bool known = false;
    // No break is needed, since each name appears once in the table.
    for (const TeamName& entry : kTeamNames)
      if (name == entry.name) {
        policy.SetTeamingPolicy(entry.type);
        known = true;
      }
    if (!known)
      object.Fail("loadBalancing", "expected one of iphash, srcmac, srcport, explicit");
  }
  // Any value other than link or beacon fails the import.
  if (object.Has("failureDetection")) {
    std::string name = object.String("failureDetection");
    if (name != "link" && name != "beacon")
      object.Fail("failureDetection", "expected link or beacon");
    HostCtl::Network::LinkCriteriaSelectionPolicy criteria;
    criteria.SetBeacon(name == "link");
    policy.SetLinkCriteria(criteria);
  }
  if (object.Has("notifySwitches"))
    policy.SetNotifySwitchOnFailure(object.Bool("notifySwitches"));
  if (object.Has("failback"))
    policy.SetRollingRestoration(!object.Bool("failback"));
  ReadTeamOrder(object, policy);
  return policy;
}

// Like TeamingToJson, writes only the fields whose mask bit is set.
ordered_json SecurityToJson(const PortSecurityPolicy& policy) {
  ordered_json out = ordered_json::object();
  if (policy.IsSet(PortSecurityPolicy::MASK_PROMISCUOUS))
    out["allowPromiscuous"] = policy.GetAllowPromiscuous();
  if (policy.IsSet(PortSecurityPolicy::MASK_MAC_CHANGE))
    out["allowMacChange"] = policy.GetAllowMacAddressChange();
  if (policy.IsSet(PortSecurityPolicy::MASK_FORGED_TRANSMITS))
    out["allowForgedTransmits"] = policy.GetAllowForgedTransmits();
  return out;
}

// Each permission is set only when its key is present.
PortSecurityPolicy SecurityFromJson(const JsonObject& object) {
  PortSecurityPolicy policy;
  if (object.Has("allowPromiscuous"))
    policy.SetAllowPromiscuous(object.Bool("allowPromiscuous"));
  if (object.Has("allowMacChange"))
    policy.SetAllowMacAddressChange(object.Bool("allowMacChange"));
  if (object.Has("allowForgedTransmits"))
    policy.SetAllowForgedTransmits(object.Bool("allowForgedTransmits"));
  return policy;
}

// Only set fields are written; byte counts appear as stored.
ordered_json ShapingToJson(const ShapingPolicy& policy) {
  ordered_json out = ordered_json::object();
  if (policy.IsSet(ShapingPolicy::MASK_ENABLED))
    out["enabled"] = policy.IsEnabled();
  if (policy.IsSet(ShapingPolicy::MASK_AVERAGE))
    out["averageBps"] = policy.GetAverageBps();
  if (policy.IsSet(ShapingPolicy::MASK_PEAK))
    out["peakBps"] = policy.GetPeakBps();
  if (policy.IsSet(ShapingPolicy::MASK_BURST))
    out["burstSize"] = policy.GetBurstSize();
  return out;
}

// The bounds 0..INT64_MAX keep the value non-negative, so the cast to uint64_t keeps it unchanged.
ShapingPolicy ShapingFromJson(const JsonObject& object) {
  ShapingPolicy policy;
  if (object.Has("enabled"))
    policy.SetEnabled(object.Bool("enabled"));
  if (object.Has("averageBps"))
    policy.SetAverageBps(static_cast<uint64_t>(object.Int("averageBps", 0, INT64_MAX)));
  if (object.Has("peakBps"))
    policy.SetPeakBps(static_cast<uint64_t>(object.Int("peakBps", 0, INT64_MAX)));
  if (object.Has("burstSize"))
    policy.SetBurstSize(static_cast<uint64_t>(object.Int("burstSize", 0, INT64_MAX)));
  return policy;
}

// Always writes all three flags, unlike the policies, so stored capabilities are complete.
ordered_json CapabilitiesToJson(const NicCapabilities& caps) {
  return {{"checksumOffload", caps.GetChecksumOffload()},
          {"tcpSegmentation", caps.GetTcpSegmentation()},
          {"zeroCopyTransmit", caps.GetZeroCopyTransmit()}};
}

// Starts from the defaults, so each missing key keeps its default value.
NicCapabilities CapabilitiesFromJson(const JsonObject& object) {
  NicCapabilities caps = NicCapabilities::GetDefaultPolicy();
  caps.SetChecksumOffload(object.Bool("checksumOffload", caps.GetChecksumOffload()));
  caps.SetTcpSegmentation(object.Bool("tcpSegmentation", caps.GetTcpSegmentation()));
  caps.SetZeroCopyTransmit(object.Bool("zeroCopyTransmit", caps.GetZeroCopyTransmit()));
  return caps;
}

namespace {
// With exceptions turned off, parse returns a discarded value on bad text, which is not an object,
// so bad JSON and a non-object both throw the same HostCtlException.
ordered_json ParseStored(const std::string& text) {
  ordered_json json = ordered_json::parse(text, nullptr, false);
  if (!json.is_object())
    throw HostCtl::Lib::HostCtlException("The host's stored policy is damaged");
  return json;
}

// Rebuilds a policy from a stored column with the description's own readers, named \p what; an
// ImportError they raise is rethrown as a HostCtlException saying the stored policy is damaged.
template <typename Fn> auto FromStored(const std::string& text, const char* what, Fn fn) {
  ordered_json json = ParseStored(text);
  try {
    return fn(JsonObject(json, what));
  } catch (const ImportError& error) {
    throw HostCtl::Lib::HostCtlException(std::string("The host's stored policy is damaged: ") +
                                         error.what());
  }
}
} // namespace

// For teaming text taken from the store; it throws HostCtlException, not ImportError, when the
// text cannot be read.
NicTeamingPolicy ParseTeaming(const std::string& text) {
  return FromStored(text, "teaming", TeamingFromJson);
}

// Reads a stored security policy the same way, with the same error.
PortSecurityPolicy ParseSecurity(const std::string& text) {
  return FromStored(text, "security", SecurityFromJson);
}

// Reads a stored shaping policy the same way, with the same error.
ShapingPolicy ParseShaping(const std::string& text) {
  return FromStored(text, "shaping", ShapingFromJson);
}

} // namespace Model
