//===- model/IpPart.cpp - Netstacks, kernel interfaces and their addresses --===//
//
// The IP part fills the core tables netstack, tvknic and tvknic_ipv6 and keeps
// its own side tables: the further attributes of each kernel interface (TSO,
// queues, DHCP DNS and IPv6 switches, opaque network), its tags and its
// multicast memberships. It reads the description keys "netstacks",
// "interfaces" and "kernel" (the kernel's IPv6 switch, kept in the settings
// tvk.ipv6.running and tvk.ipv6.configured). Each interface gets a port on
// its connection point (client_kind 'tvknic').
//
//===----------------------------------------------------------------------===//
#include "model/IpModel.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Network/Address.h"
#include "HostCtl/Values/Limits.h"
#include "HostCtl/Values/Names.h"
#include "model/CoreModel.h"
#include "model/JsonRead.h"
#include "model/Part.h"
#include "model/RecordFields.h"

#include <algorithm>
#include <iterator>

namespace Model {

using HostCtl::Lib::HostCtlException;
using HostCtl::Network::Ipv4Address;
using HostCtl::Network::Ipv6Address;
using HostCtl::Network::MacAddress;
namespace Values = HostCtl::Values;
using nlohmann::ordered_json;

namespace Ip {

// Keys that ImportNetstacks marks as predefined when a description names them. Listing a key here
// does not create that netstack.
const std::vector<std::string>& PredefinedNetstacks() {
  static const std::vector<std::string> keys = {"driftway", "twinRun", "AmbrelProvisioning",
                                                "mirrorPath"};
  return keys;
}

// The only names ImportNetstacks accepts for "ccAlgorithm". A stack without the key gets
// "newreno".
const std::vector<std::string>& CongestionControlAlgorithms() {
  static const std::vector<std::string> names = {"newreno", "cubic", "htcp"};
  return names;
}

// The only values a netstack's "ecn" may take. An absent key is stored as "enabled".
const std::vector<std::string>& EcnModes() {
  static const std::vector<std::string> modes = {"disabled", "enabled", "echo-only"};
  return modes;
}

// Tag names in tag-type order: the name at index i is tag type i + 1. ImportInterface stores tags
// as that number and ExportInterfaces turns the number back into the name, so the two must share
// this order.
const std::vector<std::string>& TagNames() {
  // The names every host uses.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    // Asks NicTagName for type 1, 2, … and stops at the first type for which it returns null. The
    // list therefore has exactly the names before that first null.
    for (int type = 1; const char* name = Values::NicTagName(type); ++type)
      all.emplace_back(name);
    return all;
  }();
  return names;
}

// A netstack key has 1 to 32 characters, each an ASCII letter, digit, '-' or '_'. The tests are
// byte ranges, so an empty key or any non-ASCII byte is refused.
bool IsValidNetstackKey(const std::string& key) {
  if (key.empty() || key.size() > 32)
    return false;
  return std::all_of(key.begin(), key.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

bool IsValidTvkNicName(const std::string& name) {
  return TvkNicNumber(name) >= 0;
}

// Returns N for "tvkN" with N from 0 to 255 without leading zeros, and -1 otherwise. The length
// limit of 4 to 6 allows at most three digits, so the int cannot overflow. Examples: "tvk7" gives
// 7, "tvk01" gives -1, "tvk256" gives -1 and "tvk" gives -1.
int TvkNicNumber(const std::string& name) {
  if (name.size() < 4 || name.size() > 6 || name.compare(0, 3, "tvk") != 0)
    return -1;
  // "tvk0" alone is accepted, but a 0 followed by more digits is refused, so each number has only
  // one spelling.
  if (name[3] == '0' && name.size() > 4)
    return -1;
  int number = 0;
  for (std::size_t i = 3; i < name.size(); ++i) {
    if (name[i] < '0' || name[i] > '9')
      return -1;
    number = number * 10 + (name[i] - '0');
  }
  // Three digits can reach 999, so values above 255 are refused here rather than by the length
  // check.
  return number <= 255 ? number : -1;
}

// Returns a readable problem, or an empty string when the static address, netmask and gateway fit
// together. The checks run in the order netmask, address class, host part, gateway, and only the
// first failure is reported.
std::string CheckStaticIpv4(uint32_t address, uint32_t netmask, uint32_t gateway) {
  Ipv4Address mask(netmask);
  // A zero netmask is refused by its own test, whatever IsNetmask says of it.
  if (netmask == 0 || !mask.IsNetmask())
    return "netmask " + mask.GetStringAddress() + " is not a valid netmask";
  std::string text = Ipv4Address(address).GetStringAddress();
  if (address == 0 || address == 0xffffffffu || (address >> 24) == 127 || (address >> 28) == 0xe ||
      (address >> 28) == 0xf)
    return "address " + text + " is not a unicast address";
  if (netmask != 0xffffffffu && netmask != 0xfffffffeu &&
      ((address & ~netmask) == 0 || (address & ~netmask) == ~netmask))
    return "address " + text + " is the network or broadcast address of its subnet";
  if (gateway != 0) {
    std::string gw = Ipv4Address(gateway).GetStringAddress();
    if (gateway == address)
      return "gateway " + gw + " is the interface's own address";
    if ((gateway & netmask) != (address & netmask))
      return "gateway " + gw + " is not in the subnet of " + text + "/" +
             std::to_string(mask.PrefixLength());
  }
  return "";
}

namespace {
// 32-bit FNV-1a over the bytes of the text: each byte is XORed into the hash, which is then
// multiplied by the prime, wrapping modulo 2^32. The same text always gives the same hash.
uint32_t Fnv1a(const std::string& text) {
  uint32_t hash = 2166136261u;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}
} // namespace

// Derives a DHCP lease from the MAC text alone, so one MAC gets the same lease on every import.
// The hash is taken over the spelling, so callers pass the form GetStringAddress writes.
DhcpLease LeaseFor(const std::string& mac) {
  uint32_t h = Fnv1a(mac);
  DhcpLease lease;
  // The second octet is 64 + h % 64 (64 to 127) and the third is bits 8 to 15 of h. With h =
  // 0x12345678: 0x78 = 120, 120 % 64 = 56, giving 64 + 56 = 120. The third octet is 0x56 = 86, so
  // the subnet is 10.120.86.0.
  uint32_t subnet = (10u << 24) | ((64u + h % 64u) << 16) | (((h >> 8) & 0xffu) << 8);
  // The host part 2 + (h >> 16) % 250 lies in 2 to 251, away from .0, the gateway .1 and .255.
  // With h = 0x12345678: h >> 16 = 4660, 4660 % 250 = 160, plus 2 gives 162, so the address is
  // 10.120.86.162.
  lease.address = subnet | (2u + (h >> 16) % 250u);
  lease.netmask = 0xffffff00u;
  lease.gateway = subnet | 1u;
  return lease;
}

// A MAC counts as in use when a row of tvknic or pnic holds it. The match is on stored text, so
// the MAC passed in must be in the same normalized form as the stored ones.
bool MacInUse(Store& store, const std::string& mac) {
  Statement row = store.Prepare(
      "SELECT 1 FROM tvknic WHERE mac = ?1 UNION ALL SELECT 1 FROM pnic WHERE mac = ?1");
  row.Bind(1, mac);
  return row.Step();
}

// Walks a 24-bit counter from seed, builds a MAC from three fixed bytes plus the counter, and
// returns the first MAC not in use. Each candidate costs one query. ImportInterface seeds with the
// tvk number shifted left by 8, so each interface starts its search at its own block of 256
// counter values.
std::string FreshMac(Store& store, uint32_t seed) {
  for (uint32_t i = 0; i < 0x1000000u; ++i) {
    // The mask wraps seed + i within 24 bits. A seed near 0xffffff continues from 0, and all 2^24
    // values are tried exactly once.
    uint32_t v = (seed + i) & 0xffffffu;
    std::array<uint8_t, 6> bytes = {0x02,
                                    0x4f,
                                    0x53,
                                    static_cast<uint8_t>(v >> 16),
                                    static_cast<uint8_t>(v >> 8),
                                    static_cast<uint8_t>(v)};
    std::string mac = MacAddress(bytes).GetStringAddress();
    if (!MacInUse(store, mac))
      return mac;
  }
  // Reached only when all 2^24 candidates are held by tvknic or pnic rows.
  throw HostCtlException("No free MAC address is left for a Tarvik network interface");
}

// Reads the connection point through the interface's port row. The inner joins drop an interface
// with no port or no switch, so those cases return kind 0 with default fields. Kinds: 1 port
// group, 2 DVPort, 3 opaque switch.
Attachment AttachmentOf(Store& store, const std::string& name) {
  Attachment a;
  Statement row = store.Prepare(
      "SELECT p.portset_id, s.name, s.kind, p.portgroup_id, pg.name, p.dvport_key, "
      "coalesce(d.connection_id, 0), t.opaque_id, t.opaque_type, t.external_id, s.mtu "
      "FROM tvknic t JOIN port p ON p.id = t.port_id JOIN portset s ON s.id = p.portset_id "
      "LEFT JOIN portgroup pg ON pg.id = p.portgroup_id "
      "LEFT JOIN dvport d ON d.portset_id = p.portset_id AND d.port_key = p.dvport_key "
      "WHERE t.name = ?");
  // Column positions in the SELECT above; they must stay in the order of its column list.
  enum {
    kPortsetId,
    kPortsetName,
    kKind,
    kPortgroupId,
    kPortgroupName,
    kDvportKey,
    kConnectionId,
    kOpaqueId,
    kOpaqueType,
    kExternalId,
    kMtu
  };
  row.Bind(1, name);
  if (!row.Step())
    return a;
  a.portsetId = row.Int(kPortsetId);
  a.portsetName = row.Text(kPortsetName);
  std::string kind = row.Text(kKind);
  a.portsetMtu = row.Int(kMtu);
  // The order of the tests decides the kind: a port group wins over a DVPort key, and kind 3
  // applies only when both are null and the switch kind is "opaque". A port on another kind of
  // switch with neither stays kind 0, though its switch fields are filled.
  if (!row.IsNull(kPortgroupId)) {
    a.kind = 1;
    a.portgroupId = row.Int(kPortgroupId);
    a.portgroupName = row.Text(kPortgroupName);
  } else if (!row.IsNull(kDvportKey)) {
    a.kind = 2;
    a.dvportKey = row.Text(kDvportKey);
    // connection_id comes from the left-joined dvport row and is 0 when that row is missing.
    a.connectionId = row.Int<uint32_t>(kConnectionId);
  } else if (kind == "opaque") {
    a.kind = 3;
    a.opaqueId = row.Text(kOpaqueId);
    a.opaqueType = row.Text(kOpaqueType);
    a.externalId = row.Text(kExternalId);
  }
  return a;
}

// Reports who already holds a connection point, or nullopt. For a port group this is the first
// kernel interface on it. For a DVPort it is whichever client holds the port, written "kind
// client" unless that client is a kernel interface. Kinds 0 and 3 always give nullopt.
std::optional<std::string> InterfaceOnPoint(Store& store, const Attachment& attachment) {
  if (attachment.kind == 1) {
    // Only 'tvknic' clients are looked for, so other clients on the port group never block an
    // interface, but a second kernel interface is blocked.
    Statement row = store.Prepare(
        "SELECT client FROM port WHERE portgroup_id = ? AND client_kind = 'tvknic' LIMIT 1");
    enum { kClient };
    row.Bind(1, attachment.portgroupId);
    if (row.Step())
      return row.Text(kClient);
  } else if (attachment.kind == 2) {
    Statement row = store.Prepare(
        "SELECT client, client_kind FROM port WHERE portset_id = ? AND dvport_key = ? LIMIT 1");
    enum { kRowClient, kRowClientKind };
    row.BindAll(attachment.portsetId, attachment.dvportKey);
    if (row.Step())
      return row.Text(kRowClientKind) == "tvknic"
                 ? row.Text(kRowClient)
                 : row.Text(kRowClientKind) + " " + row.Text(kRowClient);
  }
  return std::nullopt;
}

// Inserts the port row that ties interface name to its switch and returns its id. It uses portId
// when given, otherwise AllocatePortId. Checks run in order: the switch exists, the switch has a
// free port, the point is not already held. Storing the id in tvknic.port_id is left to the
// caller.
int64_t AttachPort(Store& store, const std::string& name, const Attachment& attachment,
                   std::optional<int64_t> portId) {
  Statement limits =
      store.Prepare("SELECT s.num_ports, (SELECT count(*) FROM port p WHERE p.portset_id = s.id) "
                    "AS used FROM portset s WHERE s.id = ?");
  enum { kNumPorts, kUsed };
  limits.Bind(1, attachment.portsetId);
  if (!limits.Step())
    throw HostCtlException("The switch of the connection point does not exist");
  // Every port of the switch counts, whatever its client. With num_ports 128 and 128 port rows,
  // the switch is full.
  if (limits.Int(kUsed) >= limits.Int(kNumPorts))
    throw HostCtlException("Switch " + attachment.portsetName + " has no free port (" +
                           std::to_string(limits.Int(kNumPorts)) + " ports in use)");
  if (auto user = InterfaceOnPoint(store, attachment)) {
    if (attachment.kind == 1)
      throw HostCtlException("Port group " + attachment.portgroupName +
                             " is already used by Tarvik network interface " + *user);
    throw HostCtlException("DVPort " + attachment.dvportKey + " of " + attachment.portsetName +
                           " is already used by " + *user);
  }
  int64_t id = portId ? *portId : AllocatePortId(store);
  Statement insert =
      store.Prepare("INSERT INTO port(id, portset_id, portgroup_id, dvport_key, client_kind, "
                    "client) VALUES(?, ?, ?, ?, 'tvknic', ?)");
  // BindAll fills parameters 1 and 2. Parameters 3 and 4 are bound one by one because each is null
  // except for its own kind.
  insert.BindAll(id, attachment.portsetId);
  if (attachment.kind == 1)
    insert.Bind(3, attachment.portgroupId);
  else
    insert.BindNull(3);
  if (attachment.kind == 2)
    insert.Bind(4, attachment.dvportKey);
  else
    insert.BindNull(4);
  insert.Bind(5, name);
  insert.Run();
  return id;
}

// Removes the interface, its side rows and then its port. The port id is read first because the
// loop deletes the tvknic row that holds it. An unknown name makes every delete match nothing.
void DeleteInterface(Store& store, const std::string& name) {
  Statement port = store.Prepare("SELECT port_id FROM tvknic WHERE name = ?");
  enum { kPortId };
  port.Bind(1, name);
  std::optional<int64_t> portId;
  if (port.Step() && !port.IsNull(kPortId))
    portId = port.Int(kPortId);
  // Side tables are cleared before tvknic, so their rows never refer to a missing interface,
  // whether or not the cascades are enforced.
  for (const char* sql :
       {"DELETE FROM tvknic_tag WHERE nic = ?", "DELETE FROM tvknic_mcast WHERE nic = ?",
        "DELETE FROM tvknic_ipv6 WHERE nic = ?", "DELETE FROM tvknic WHERE name = ?"})
    store.Prepare(sql).Bind(1, name).Run();
  if (portId)
    store.Prepare("DELETE FROM port WHERE id = ?").Bind(1, *portId).Run();
}

} // namespace Ip

namespace {

// The two side tables this part creates. Their ord columns keep the description's order, and
// export reads them back ordered by ord.
const char* const kIpSchema = R"sql(
-- Tags of kernel interfaces (tag types 1 to 12), in the order they were added.
CREATE TABLE tvknic_tag(
  nic TEXT NOT NULL REFERENCES tvknic(name) ON DELETE CASCADE,
  tag INTEGER NOT NULL,
  ord INTEGER NOT NULL,
  PRIMARY KEY(nic, tag)
) WITHOUT ROWID;

-- Multicast group memberships of kernel interfaces.
CREATE TABLE tvknic_mcast(
  nic TEXT NOT NULL REFERENCES tvknic(name) ON DELETE CASCADE,
  grp TEXT NOT NULL,
  link_layer TEXT NOT NULL,
  refcount INTEGER NOT NULL DEFAULT 1,
  ord INTEGER NOT NULL,
  PRIMARY KEY(nic, grp)
) WITHOUT ROWID;
)sql";

// Linear search, used on the short fixed lists above.
bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

/// Keys of a netstack kept one per column: the current value of each
/// setting is the configured one unless the description says otherwise.
constexpr ColumnField kNetstackConnections[] = {
    ColumnField::Integer("maxConnections", "max_conn", 1000, 100000, 11000),
    ColumnField::Integer("currentMaxConnections", "cur_max_conn", 1000, 100000, 11000)
        .FallingBackTo(0),
};
constexpr ColumnField kNetstackIpv6[] = {
    ColumnField::Boolean("ipv6", "ipv6", true),
    ColumnField::Boolean("currentIpv6", "cur_ipv6", true).FallingBackTo(0),
};

// Inserts each described netstack in turn and fails on the first bad field. The default netstack
// gets ord 0 and the others 1, 2, … in order, so export (ORDER BY ord, key) writes the default
// first. If the description has no default netstack, one is added, so interfaces that omit
// "netstack" still find theirs.
void ImportNetstacks(const JsonObject& root, Store& store) {
  static const std::string kInsert = "INSERT INTO netstack(" + ColumnList(kNetstackConnections) +
                                     ", " + ColumnList(kNetstackIpv6) +
                                     ", key, ord, name, state, ccalgo, ecn, predefined) VALUES(" +
                                     ParameterList(kNetstackConnections) + ", " +
                                     ParameterList(kNetstackIpv6) + ", ?, ?, ?, ?, ?, ?, ?)";
  // ord advances only for non-default stacks. Example: [a, default, b] gives a = 1, default = 0, b
  // = 2.
  int ord = 1;
  bool haveDefault = false;
  auto stacks = root.Objects("netstacks");
  for (const JsonObject& stack : stacks) {
    std::string key = stack.String("key");
    if (!Ip::IsValidNetstackKey(key))
      stack.Fail("key", "expected 1 to 32 letters, digits, \"-\" or \"_\"");
    bool enabled = stack.Bool("enabled", true);
    bool isDefault = key == Ip::kDefaultNetstack;
    if (isDefault && !enabled)
      stack.Fail("enabled", "the default netstack is always enabled");
    haveDefault = haveDefault || isDefault;
    std::string cc = stack.String("ccAlgorithm", "newreno");
    if (!Contains(Ip::CongestionControlAlgorithms(), cc))
      stack.Fail("ccAlgorithm", "expected one of newreno, cubic, htcp");
    std::string ecn = stack.String("ecn", "enabled");
    if (!Contains(Ip::EcnModes(), ecn))
      stack.Fail("ecn", "expected one of disabled, enabled, echo-only");
    // Prepared once per stack; the SQL text is built once because the column lists are constant.
    Statement insert = store.Prepare(kInsert.c_str());
    // BindFields returns the next free parameter, so the fixed columns follow however many fields
    // each group has. The bind order must match the column order in kInsert.
    int next = BindFields(stack, kNetstackConnections, insert, 1);
    next = BindFields(stack, kNetstackIpv6, insert, next);
    insert.Bind(next, key);
    insert.Bind(next + 1, isDefault ? 0 : ord++);
    insert.Bind(next + 2, stack.String("name", key));
    insert.Bind(next + 3, enabled ? Values::kNetstackEnabled : Values::kNetstackDisabled);
    insert.Bind(next + 4, cc);
    insert.Bind(next + 5, ecn);
    insert.Bind(next + 6, Contains(Ip::PredefinedNetstacks(), key));
    // Any failure of this insert is reported on "key" as a key used by another netstack.
    try {
      insert.Run();
    } catch (const HostCtlException&) {
      stack.Fail("key", "\"" + key + "\" is used by another netstack");
    }
  }
  // Only these columns are given; the others take their table defaults.
  if (!haveDefault)
    store.Prepare("INSERT INTO netstack(key, ord, name, state, predefined) VALUES(?, 0, ?, ?, 0)")
        .BindAll(Ip::kDefaultNetstack, Ip::kDefaultNetstack, Values::kNetstackEnabled)
        .Run();
}

/// Reads the connection point of one interface into \p a (kind 0 for none).
Ip::Attachment ReadConnectionPoint(const JsonObject& nic, Store& store) {
  Ip::Attachment a;
  bool pg = nic.Has("portgroup"), dvs = nic.Has("dvs"), opaque = nic.Has("opaqueSwitch");
  // Giving two or three connection points fails. The failure is reported on "portgroup" if it is
  // among them, otherwise on "dvs".
  if (int(pg) + int(dvs) + int(opaque) > 1)
    nic.Fail(pg ? "portgroup" : "dvs",
             "give at most one connection point: portgroup, dvs with dvport, or opaqueSwitch");
  if (pg) {
    Statement row = store.Prepare(
        "SELECT pg.id, pg.portset_id, s.name FROM portgroup pg JOIN portset s ON s.id = "
        "pg.portset_id WHERE pg.name = ?");
    enum { kId, kPortsetId, kName };
    row.Bind(1, nic.String("portgroup"));
    if (!row.Step())
      nic.Fail("portgroup", "no port group of that name");
    a.kind = 1;
    a.portgroupId = row.Int(kId);
    a.portsetId = row.Int(kPortsetId);
    a.portsetName = row.Text(kName);
    a.portgroupName = nic.String("portgroup");
  } else if (dvs) {
    Statement row = store.Prepare("SELECT id FROM portset WHERE name = ? AND kind = 'dvs'");
    enum { kRowId };
    row.Bind(1, nic.String("dvs"));
    if (!row.Step())
      nic.Fail("dvs", "no distributed switch of that name");
    a.kind = 2;
    a.portsetId = row.Int(kRowId);
    a.portsetName = nic.String("dvs");
    // "dvport" is read only when "dvs" is given, and its key must exist on that switch.
    a.dvportKey = nic.String("dvport");
    Statement port = store.Prepare("SELECT 1 FROM dvport WHERE portset_id = ? AND port_key = ?");
    port.BindAll(a.portsetId, a.dvportKey);
    if (!port.Step())
      nic.Fail("dvport", "no port of that key on the distributed switch");
  } else if (opaque) {
    Statement row = store.Prepare("SELECT id FROM portset WHERE name = ? AND kind = 'opaque'");
    enum { kRowId };
    row.Bind(1, nic.String("opaqueSwitch"));
    if (!row.Step())
      nic.Fail("opaqueSwitch", "no opaque switch of that name");
    a.kind = 3;
    a.portsetId = row.Int(kRowId);
    a.portsetName = nic.String("opaqueSwitch");
    // "opaqueNetworkId" is required for an opaque switch; type and external id default to empty
    // strings.
    a.opaqueId = nic.String("opaqueNetworkId");
    a.opaqueType = nic.String("opaqueNetworkType", "");
    a.externalId = nic.String("externalId", "");
  }
  return a;
}

uint32_t ReadIpv4(const JsonObject& nic, const char* key) {
  std::string text = nic.String(key, "0.0.0.0");
  uint32_t value = 0;
  if (!Ipv4Address::Parse(text, value))
    nic.Fail(key, "expected a dotted IPv4 address");
  return value;
}

/// Keys of an interface kept one per column: its link settings, which
/// export writes first. Import checks the MTU with the MAC address, before
/// the IPv4 settings, and the two flags after the IPv6 gateway, "system"
/// before "enabled".
constexpr ColumnField kInterfaceLink[] = {
    ColumnField::Integer("mtu", "mtu", 1280, 9000, 1500),
    ColumnField::Boolean("enabled", "enabled", true).CheckedAt(1),
    ColumnField::Boolean("system", "system", false).OmittedWhenFallback(),
};
/// Its offloads and queues, which
/// export writes after its connection point, and its DHCP and IPv6
/// settings, which it writes after its IPv4 address.
constexpr ColumnField kInterfaceQueues[] = {
    ColumnField::Integer("tsoMss", "tso_mss", 536, 65535, 65535),
    ColumnField::Integer("rxQueues", "rx_queues", 1, 1000, 1),
};
constexpr ColumnField kInterfaceIpv6[] = {
    ColumnField::Boolean("dhcpDns", "dhcp_dns", false),
    ColumnField::Boolean("ipv6Enabled", "ipv6_enabled", true),
    ColumnField::Boolean("dhcpv6", "ipv6_dhcp", false),
    ColumnField::Boolean("routerAdv", "ipv6_ra", false),
    ColumnField::Boolean("ipv6DhcpDns", "ipv6_dhcp_dns", false),
};

// Validates and inserts one interface. The steps depend on one another: name, netstack, MAC and
// IPv4 are checked; the tvknic row is inserted and then updated; the port is attached; and IPv6
// addresses, tags and multicast groups are added once the row exists. This order also decides
// which bad field is reported first.
void ImportInterface(const JsonObject& nic, int ord, Store& store) {
  std::string name = nic.String("name");
  if (!Ip::IsValidTvkNicName(name))
    nic.Fail("name", "expected tvk0 to tvk255");
  // ImportIp imports netstacks first, so the referenced key must already be in the table.
  std::string netstack = nic.String("netstack", Ip::kDefaultNetstack);
  Statement stack = store.Prepare("SELECT 1 FROM netstack WHERE key = ?");
  stack.Bind(1, netstack);
  if (!stack.Step())
    nic.Fail("netstack", "no netstack \"" + netstack + "\"");
  std::string mac;
  if (nic.Has("mac")) {
    if (!MacAddress::IsValid(nic.String("mac")))
      nic.Fail("mac", "expected a unicast MAC address");
    // Kept in GetStringAddress form, so MacInUse compares and LeaseFor hashes one spelling.
    mac = MacAddress(nic.String("mac")).GetStringAddress();
    if (Ip::MacInUse(store, mac))
      nic.Fail("mac", mac + " is used by another interface or NIC");
  } else {
    // With no "mac", the seed is the tvk number shifted left by 8. For example, tvk2 starts
    // FreshMac at counter 0x000200.
    mac = Ip::FreshMac(store, static_cast<uint32_t>(Ip::TvkNicNumber(name)) << 8);
  }
  // Kept for the comparison with the switch MTU further down, once the connection point is known.
  int64_t mtu = ReadField(nic, kInterfaceLink[0]);

  std::string mode = nic.String("ipv4Type", "none");
  if (mode != "none" && mode != "static" && mode != "dhcp")
    nic.Fail("ipv4Type", "expected static, dhcp or none");
  uint32_t address = ReadIpv4(nic, "ipv4Address");
  uint32_t netmask = ReadIpv4(nic, "ipv4Netmask");
  uint32_t gateway = ReadIpv4(nic, "ipv4Gateway");
  // For dhcp, the given IPv4 keys are parsed but replaced by the lease derived from the MAC. For
  // none, all three are stored as 0.0.0.0.
  if (mode == "static") {
    std::string problem = Ip::CheckStaticIpv4(address, netmask, gateway);
    if (!problem.empty())
      nic.Fail("ipv4Address", problem);
  } else if (mode == "dhcp") {
    Ip::DhcpLease lease = Ip::LeaseFor(mac);
    address = lease.address;
    netmask = lease.netmask;
    gateway = lease.gateway;
  } else {
    address = netmask = gateway = 0;
  }
  // "::" stands for no IPv6 gateway, and ExportInterfaces leaves the key out when that is the
  // stored value.
  std::string ipv6Gateway = nic.String("ipv6Gateway", "::");
  if (!Ipv6Address::IsValidAddress(ipv6Gateway))
    nic.Fail("ipv6Gateway", "expected an IPv6 address");

  static const std::string kInsert =
      "INSERT INTO tvknic(name, ord, netstack, mac, " + ColumnList(kInterfaceLink) +
      ", ipv4_mode, ipv4_address, ipv4_netmask, ipv4_gateway) VALUES(?, ?, ?, ?, " +
      ParameterList(kInterfaceLink) + ", ?, ?, ?, ?)";
  Statement insert = store.Prepare(kInsert.c_str());
  // Parameters 1 to 4, so BindFields starts at 5.
  insert.BindAll(name, ord, netstack, mac);
  // The MTU, read above, reads the same again.
  int next = BindFields(nic, kInterfaceLink, insert, 5);
  insert.Bind(next, mode);
  insert.Bind(next + 1, Ipv4Address(address).GetStringAddress());
  insert.Bind(next + 2, Ipv4Address(netmask).GetStringAddress());
  insert.Bind(next + 3, Ipv4Address(gateway).GetStringAddress());
  // Any failure of this insert is reported on "name" as a name already used.
  try {
    insert.Run();
  } catch (const HostCtlException&) {
    nic.Fail("name", "\"" + name + "\" is used by another interface");
  }

  // Read after the insert, so a repeated name is reported before any connection-point error.
  Ip::Attachment point = ReadConnectionPoint(nic, store);
  static const std::string kUpdate = "UPDATE tvknic SET " + ColumnList(kInterfaceQueues, "", true) +
                                     ", " + ColumnList(kInterfaceIpv6, "", true) +
                                     ", ipv6_gateway = ?, opaque_id = ?, opaque_type = ?, "
                                     "external_id = ? WHERE name = ?";
  // Sets the queue, DHCP and IPv6 settings, the IPv6 gateway and the opaque fields. The opaque
  // fields are empty strings unless the point is an opaque switch.
  Statement update = store.Prepare(kUpdate.c_str());
  next = BindFields(nic, kInterfaceQueues, update, 1);
  next = BindFields(nic, kInterfaceIpv6, update, next);
  update.Bind(next, Ipv6Address(ipv6Gateway).GetStringAddress());
  update.Bind(next + 1, point.opaqueId);
  update.Bind(next + 2, point.opaqueType);
  update.Bind(next + 3, point.externalId);
  update.Bind(next + 4, name);
  update.Run();
  // With kind 0, no port is attached, port_id stays unset and export writes no "portId".
  if (point.kind != 0) {
    // An interface MTU above its switch's MTU is refused on "mtu". For example, mtu 9000 on a
    // switch with MTU 1500 fails.
    if (point.portsetId != 0 && mtu > 0) {
      Statement switchMtu = store.Prepare("SELECT mtu FROM portset WHERE id = ?");
      enum { kMtu };
      switchMtu.Bind(1, point.portsetId);
      if (switchMtu.Step() && mtu > switchMtu.Int(kMtu))
        nic.Fail("mtu", "above the MTU " + std::to_string(switchMtu.Int(kMtu)) + " of switch " +
                            point.portsetName);
    }
    std::optional<int64_t> portId;
    // A given "portId" must lie in 1 to INT32_MAX and be free. An absent one lets AttachPort
    // allocate the id.
    if (nic.Has("portId")) {
      portId = nic.Int("portId", 1, INT32_MAX);
      Statement used = store.Prepare("SELECT 1 FROM port WHERE id = ?");
      used.Bind(1, *portId);
      if (used.Step())
        nic.Fail("portId", "port " + std::to_string(*portId) + " is in use");
    }
    int64_t id = 0;
    // AttachPort's message is reported on the key of the connection point: "portgroup" for kind 1,
    // "dvport" for kind 2, "opaqueSwitch" otherwise.
    try {
      id = Ip::AttachPort(store, name, point, portId);
    } catch (const HostCtlException& e) {
      nic.Fail(point.kind == 1   ? "portgroup"
               : point.kind == 2 ? "dvport"
                                 : "opaqueSwitch",
               e.what());
    }
    // AttachmentOf and DeleteInterface find the port through this link.
    store.Prepare("UPDATE tvknic SET port_id = ? WHERE name = ?").BindAll(id, name).Run();
  }

  // Each list numbers its rows from 0 in description order, for the ord column.
  int index = 0;
  for (const JsonObject& entry : nic.Objects("ipv6Addresses")) {
    std::string text = entry.String("address");
    if (!Ipv6Address::IsValidAddress(text))
      entry.Fail("address", "expected an IPv6 address");
    Statement add = store.Prepare("INSERT INTO tvknic_ipv6(nic, address, prefix, type, status, "
                                  "ord) VALUES(?,?,?,?,?,?)");
    // "prefix" is required and lies in 0 to 128; type and status default to 0 and lie in 0 to 255.
    // The address is stored normalized, so one address given in two spellings is refused as listed
    // twice.
    add.BindAll(name, Ipv6Address(text).GetStringAddress(), entry.Int("prefix", 0, 128),
                entry.Int("type", 0, 255, 0), entry.Int("status", 0, 255, 0), index++);
    try {
      add.Run();
    } catch (const HostCtlException&) {
      entry.Fail("address", "listed twice");
    }
  }
  index = 0;
  // A tag is stored as its index in TagNames plus 1. INSERT OR IGNORE makes a repeated tag do
  // nothing and keep its first position, while index still advances.
  for (const std::string& tag : nic.Strings("tags")) {
    auto it = std::find(Ip::TagNames().begin(), Ip::TagNames().end(), tag);
    if (it == Ip::TagNames().end())
      nic.Fail("tags", "\"" + tag + "\" is not a tag");
    store.Prepare("INSERT OR IGNORE INTO tvknic_tag(nic, tag, ord) VALUES(?,?,?)")
        .BindAll(name, static_cast<int>(it - Ip::TagNames().begin()) + 1, index++)
        .Run();
  }
  index = 0;
  for (const JsonObject& group : nic.Objects("multicast")) {
    std::string groupAddress = group.String("group");
    const bool ipv4 = Ipv4Address::IsValidAddress(groupAddress);
    if (!ipv4 && !Ipv6Address::IsValidAddress(groupAddress))
      group.Fail("group", "expected an IPv4 or IPv6 group address");
    // Kept in the one form the host writes, so that a group given twice in
    // two spellings is refused as listed twice.
    groupAddress = ipv4 ? Ipv4Address(groupAddress).GetStringAddress()
                        : Ipv6Address(groupAddress).GetStringAddress();
    std::string link = group.String("linkLayer");
    std::array<uint8_t, 6> bytes{};
    // The link-layer address is stored in the form GetStringAddress writes.
    if (!MacAddress::Parse(link, bytes))
      group.Fail("linkLayer", "expected a MAC address");
    Statement add = store.Prepare(
        "INSERT INTO tvknic_mcast(nic, grp, link_layer, refcount, ord) VALUES(?,?,?,?,?)");
    // refcount lies in 1 to UINT32_MAX and defaults to 1.
    add.BindAll(name, groupAddress, MacAddress(bytes).GetStringAddress(),
                group.Int("refcount", 1, UINT32_MAX, 1), index++);
    try {
      add.Run();
    } catch (const HostCtlException&) {
      group.Fail("group", "listed twice");
    }
  }
}

// Netstacks come first because interfaces refer to them. The IPv6 settings are written even
// without "kernel", both on by default. ipv6Configured defaults to the value of ipv6Running, so
// {"ipv6Running": false} stores "0" for both.
void ImportIp(const ordered_json& host, Store& store) {
  JsonObject root(host, "");
  ImportNetstacks(root, store);
  bool running = true, configured = true;
  if (auto kernel = root.Object("kernel")) {
    // A misspelt key would otherwise leave its setting at the default.
    for (const auto& [key, value] : kernel->Json().items())
      if (key != "ipv6Running" && key != "ipv6Configured")
        kernel->Fail(key.c_str(), "unknown field");
    running = kernel->Bool("ipv6Running", true);
    configured = kernel->Bool("ipv6Configured", running);
  }
  // Stored as "1" or "0"; ExportIp reads any value other than "0" as true.
  PutSetting(store, Ip::kIpv6RunningSetting, running ? "1" : "0");
  PutSetting(store, Ip::kIpv6ConfiguredSetting, configured ? "1" : "0");
  int ord = 0;
  for (const JsonObject& nic : root.Objects("interfaces"))
    ImportInterface(nic, ord++, store);
}

// Writes the netstacks ordered by ord, then key, so the default netstack (ord 0) comes first and
// the others follow in import order. "enabled" is true only when state equals kNetstackEnabled.
void ExportNetstacks(ordered_json& host, Store& store) {
  ordered_json stacks = ordered_json::array();
  static const std::string kSelectStacks =
      "SELECT key, name, state, " + ColumnList(kNetstackConnections) + ", ccalgo, " +
      ColumnList(kNetstackIpv6) + ", ecn FROM netstack ORDER BY ord, key";
  Statement rows = store.Prepare(kSelectStacks.c_str());
  // Column positions in kSelectStacks. Each position after a field group skips that group's size,
  // so the enum follows the column list as groups grow.
  enum {
    kKey,
    kName,
    kState,
    kConnections,
    kCcalgo = kConnections + static_cast<int>(std::size(kNetstackConnections)),
    kIpv6,
    kEcn = kIpv6 + static_cast<int>(std::size(kNetstackIpv6))
  };
  while (rows.Step()) {
    ordered_json stack = ordered_json::object();
    stack["key"] = rows.Text(kKey);
    stack["name"] = rows.Text(kName);
    stack["enabled"] = rows.Int(kState) == Values::kNetstackEnabled;
    PutFields(stack, kNetstackConnections, rows, kConnections);
    stack["ccAlgorithm"] = rows.Text(kCcalgo);
    PutFields(stack, kNetstackIpv6, rows, kIpv6);
    stack["ecn"] = rows.Text(kEcn);
    stacks.push_back(std::move(stack));
  }
  host["netstacks"] = std::move(stacks);
}

// Writes one object per interface in import order, with keys in the order of the "interfaces" list
// in kIpPart. Static addresses appear only for mode static. Empty lists and a "::" gateway are
// omitted, and "interfaces" itself is omitted when there are none.
void ExportInterfaces(ordered_json& host, Store& store) {
  ordered_json nics = ordered_json::array();
  static const std::string kSelect =
      "SELECT t.name, t.netstack, t.mac, " + ColumnList(kInterfaceLink, "t.") +
      ", t.ipv4_mode, t.ipv4_address, t.ipv4_netmask, t.ipv4_gateway, " +
      ColumnList(kInterfaceQueues, "t.") + ", " + ColumnList(kInterfaceIpv6, "t.") +
      ", t.ipv6_gateway, t.port_id FROM tvknic t ORDER BY t.ord";
  Statement nic = store.Prepare(kSelect.c_str());
  // Column positions in kSelect, with the group offsets computed as in ExportNetstacks.
  enum {
    kNicName,
    kNicNetstack,
    kNicMac,
    kNicLink,
    kNicIpv4Mode = kNicLink + static_cast<int>(std::size(kInterfaceLink)),
    kNicIpv4Address,
    kNicIpv4Netmask,
    kNicIpv4Gateway,
    kNicQueues,
    kNicIpv6Settings = kNicQueues + static_cast<int>(std::size(kInterfaceQueues)),
    kNicIpv6Gateway = kNicIpv6Settings + static_cast<int>(std::size(kInterfaceIpv6)),
    kNicPortId
  };
  while (nic.Step()) {
    std::string name = nic.Text(kNicName);
    ordered_json out = ordered_json::object();
    out["name"] = name;
    out["netstack"] = nic.Text(kNicNetstack);
    out["mac"] = nic.Text(kNicMac);
    PutFields(out, kInterfaceLink, nic, kNicLink);
    // One extra query per interface for its connection point, and one each for its addresses, tags
    // and groups.
    Ip::Attachment a = Ip::AttachmentOf(store, name);
    if (a.kind == 1) {
      out["portgroup"] = a.portgroupName;
    } else if (a.kind == 2) {
      out["dvs"] = a.portsetName;
      out["dvport"] = a.dvportKey;
    } else if (a.kind == 3) {
      out["opaqueSwitch"] = a.portsetName;
      out["opaqueNetworkId"] = a.opaqueId;
      out["opaqueNetworkType"] = a.opaqueType;
      out["externalId"] = a.externalId;
    }
    if (!nic.IsNull(kNicPortId))
      out["portId"] = nic.Int(kNicPortId);
    PutFields(out, kInterfaceQueues, nic, kNicQueues);
    std::string mode = nic.Text(kNicIpv4Mode);
    out["ipv4Type"] = mode;
    // For dhcp the stored lease is left out, since import derives it again from the MAC. For none
    // the stored zeros are left out.
    if (mode == "static") {
      out["ipv4Address"] = nic.Text(kNicIpv4Address);
      out["ipv4Netmask"] = nic.Text(kNicIpv4Netmask);
      out["ipv4Gateway"] = nic.Text(kNicIpv4Gateway);
    }
    PutFields(out, kInterfaceIpv6, nic, kNicIpv6Settings);
    if (nic.Text(kNicIpv6Gateway) != "::")
      out["ipv6Gateway"] = nic.Text(kNicIpv6Gateway);
    ordered_json addresses = ordered_json::array();
    Statement v6 = store.Prepare(
        "SELECT address, prefix, type, status FROM tvknic_ipv6 WHERE nic = ? ORDER BY ord");
    enum { kAddress, kPrefix, kType, kStatus };
    v6.Bind(1, name);
    while (v6.Step())
      addresses.push_back({{"address", v6.Text(kAddress)},
                           {"prefix", v6.Int(kPrefix)},
                           {"type", v6.Int(kType)},
                           {"status", v6.Int(kStatus)}});
    if (!addresses.empty())
      out["ipv6Addresses"] = std::move(addresses);
    ordered_json tags = ordered_json::array();
    Statement tag = store.Prepare("SELECT tag FROM tvknic_tag WHERE nic = ? ORDER BY ord");
    enum { kTag };
    tag.Bind(1, name);
    while (tag.Step())
      tags.push_back(Ip::TagNames().at(static_cast<std::size_t>(tag.Int(kTag) - 1)));
    if (!tags.empty())
      out["tags"] = std::move(tags);
    ordered_json groups = ordered_json::array();
    Statement mc = store.Prepare(
        "SELECT grp, link_layer, refcount FROM tvknic_mcast WHERE nic = ? ORDER BY ord");
    enum { kGrp, kLinkLayer, kRefcount };
    mc.Bind(1, name);
    while (mc.Step())
      groups.push_back({{"group", mc.Text(kGrp)},
                        {"linkLayer", mc.Text(kLinkLayer)},
                        {"refcount", mc.Int(kRefcount)}});
    if (!groups.empty())
      out["multicast"] = std::move(groups);
    nics.push_back(std::move(out));
  }
  if (!nics.empty())
    host["interfaces"] = std::move(nics);
}

// Each of the three keys is exported only when streams asks for it.
void ExportIp(ordered_json& host, Store& store, ExportStreams& streams) {
  if (streams.Wanted("netstacks"))
    ExportNetstacks(host, store);
  if (streams.Wanted("kernel"))
    host["kernel"] = {{"ipv6Running", GetSetting(store, Ip::kIpv6RunningSetting) != "0"},
                      {"ipv6Configured", GetSetting(store, Ip::kIpv6ConfiguredSetting) != "0"}};
  if (streams.Wanted("interfaces"))
    ExportInterfaces(host, store);
}

// Hands the "portId" key of the "interfaces" entries to CollectIntegers along with ids.
void ClaimInterfacePorts(const ordered_json& host, std::vector<int64_t>& ids) {
  CollectIntegers(host, "interfaces", "portId", ids);
}

} // namespace

// A namespace-scope const has internal linkage by default; this extern declaration gives kIpPart
// external linkage, so other files can refer to it.
extern const Part kIpPart;
// The key lists give, for each path ("" being the document root and dotted paths the nested
// arrays), the keys its objects may hold. The "interfaces" list is in the order ExportInterfaces
// writes them.
const Part kIpPart = {
    "ip",
    kIpSchema,
    {{"", {"netstacks", "interfaces", "kernel"}},
     {"netstacks",
      {"key", "name", "enabled", "maxConnections", "currentMaxConnections", "ccAlgorithm", "ipv6",
       "currentIpv6", "ecn"}},
     {"interfaces",
      {"name",
       "netstack",
       "mac",
       "mtu",
       "enabled",
       "system",
       "portgroup",
       "dvs",
       "dvport",
       "opaqueSwitch",
       "opaqueNetworkId",
       "opaqueNetworkType",
       "externalId",
       "portId",
       "tsoMss",
       "rxQueues",
       "ipv4Type",
       "ipv4Address",
       "ipv4Netmask",
       "ipv4Gateway",
       "dhcpDns",
       "ipv6Enabled",
       "dhcpv6",
       "routerAdv",
       "ipv6DhcpDns",
       "ipv6Gateway",
       "ipv6Addresses",
       "tags",
       "multicast"}},
     {"interfaces.ipv6Addresses", {"address", "prefix", "type", "status"}},
     {"interfaces.multicast", {"group", "linkLayer", "refcount"}}},
    ImportIp,
    ExportIp,
    {},
    {"dvport", "netstack", "pnic", "port", "portgroup", "portset", "tvknic", "tvknic_ipv6",
     "tvknic_mcast", "tvknic_tag", "setting"},
    ClaimInterfacePorts,
};

} // namespace Model
