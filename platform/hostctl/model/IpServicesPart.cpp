//===- model/IpServicesPart.cpp - Routes, DNS, hosts, neighbours, IPsec ---===//
//
// The IP services part owns the per-netstack routing tables, configured
// default gateways, resolver configurations, neighbour caches and
// connections, and the host-wide hosts table and IPsec databases. Rows of a
// netstack or of an interface go away with it (foreign keys with cascade).
//
// Host description keys (all top-level arrays of objects):
//   routes          {netstack, network ("a/len" or "default"), gateway,
//                    interface (chosen from the subnets when absent), source
//                    ("user", "config", "dhcp"), system}
//   defaultGateways {netstack, ipv4, ipv6}: the configured default gateways
//   dns             {netstack, servers [..], searchDomains [..]}
//   hostsEntries    {address, hostname, aliases [..], comment, system}
//   neighbors       {interface, address, mac, expiry, type, state}
//   connections     {netstack, protocol ("tcp", "udp", "ip"), recvQueue,
//                    sendQueue, localAddress, localPort, foreignAddress,
//                    foreignPort, worldId, state, ccAlgorithm}
//   serviceWorlds   {id, name}: worlds of host services that own sockets
//   ipsecSAs        {name, source, destination, spi, mode, encryption,
//                    encryptionKey, integrity, integrityKey, state, lifetime}
//   ipsecSPs        {name, source, sourcePort, destination, destinationPort,
//                    protocol, direction, action, mode, saName}
//
//===----------------------------------------------------------------------===//
#include "model/IpServicesModel.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Misc.h"
#include "HostCtl/Network/IpAddress.h"
#include "HostCtl/Values/IpSec.h"
#include "HostCtl/Values/Names.h"
#include "HostCtl/Values/Routes.h"
#include "model/JsonRead.h"
#include "model/Part.h"

#include <algorithm>

namespace Model {

using HostCtl::Lib::HostCtlException;
using HostCtl::Network::Ipv4Address;
using HostCtl::Network::Ipv4Network;
using HostCtl::Network::Ipv6Address;
using HostCtl::Network::Ipv6Network;
using nlohmann::ordered_json;
namespace Values = HostCtl::Values;

namespace {

// The address columns of routes, hosts and neighbours (network, gateway, address) are declared
// without a type, so SQLite gives them no affinity and keeps the bound integer or 16-byte blob as
// it is; the other tables keep addresses as canonical text. The UNIQUE key of ipsvc_route includes
// system, so a system and a non-system route to the same network can both exist. The partial index
// on ipsvc_ipsec_sa leaves SAs named "auto" out of the name check, while UNIQUE(destination, spi)
// still applies to them.
const char* const kIpServicesSchema = R"sql(
-- Static and default routes of a netstack, one row each; the routes of the
-- interfaces' own subnets are not stored (they follow the interfaces).
-- Addresses are numbers: for family 4 the address's value, for family 6 its
-- 16 bytes. `source` is "user", "config" or "dhcp".
CREATE TABLE ipsvc_route(
  id INTEGER PRIMARY KEY,
  netstack TEXT NOT NULL REFERENCES netstack(key) ON DELETE CASCADE,
  family INTEGER NOT NULL,
  system INTEGER NOT NULL,
  network NOT NULL,
  prefix INTEGER NOT NULL,
  gateway NOT NULL,
  interface TEXT NOT NULL REFERENCES tvknic(name) ON DELETE CASCADE,
  source TEXT NOT NULL,
  UNIQUE(netstack, family, system, network, prefix)
);
CREATE INDEX ipsvc_route_list ON ipsvc_route(netstack, family, system, id);
CREATE INDEX ipsvc_route_by_interface ON ipsvc_route(interface);

-- Resolver configuration of a netstack, in order. The key columns come
-- first: SQLite 3.40's integrity check misreads a NOT NULL column placed
-- between the key columns of a WITHOUT ROWID table. The order index makes an
-- addition at the end cost O(log n); the domain index finds a domain in any
-- case.
CREATE TABLE ipsvc_dns_server(
  netstack TEXT NOT NULL REFERENCES netstack(key) ON DELETE CASCADE,
  address TEXT NOT NULL,
  ord INTEGER NOT NULL,
  PRIMARY KEY(netstack, address)
) WITHOUT ROWID;
CREATE UNIQUE INDEX ipsvc_dns_server_by_ord ON ipsvc_dns_server(netstack, ord);
CREATE TABLE ipsvc_dns_search(
  netstack TEXT NOT NULL REFERENCES netstack(key) ON DELETE CASCADE,
  domain TEXT NOT NULL,
  ord INTEGER NOT NULL,
  PRIMARY KEY(netstack, domain)
) WITHOUT ROWID;
CREATE UNIQUE INDEX ipsvc_dns_search_by_ord ON ipsvc_dns_search(netstack, ord);
CREATE INDEX ipsvc_dns_search_by_domain ON ipsvc_dns_search(netstack, domain COLLATE NOCASE);

-- The hosts table; the address is a number as in ipsvc_route (an IPv6
-- address is the blob), `aliases` are separated by blanks. System entries are
-- the host's own and are not shown to or removable by users.
CREATE TABLE ipsvc_hosts(
  id INTEGER PRIMARY KEY,
  address NOT NULL,
  hostname TEXT NOT NULL,
  aliases TEXT NOT NULL DEFAULT '',
  comment TEXT NOT NULL DEFAULT '',
  system INTEGER NOT NULL
);
CREATE UNIQUE INDEX ipsvc_hosts_key ON ipsvc_hosts(address, hostname COLLATE NOCASE);
CREATE INDEX ipsvc_hosts_list ON ipsvc_hosts(system, id);

-- Neighbour caches; the netstack is the interface's. The address is a number
-- as in ipsvc_route. `type` and `state` index
-- Values::NeighborTypeNames() and NeighborStateNames().
CREATE TABLE ipsvc_neighbor(
  id INTEGER PRIMARY KEY,
  family INTEGER NOT NULL,
  interface TEXT NOT NULL REFERENCES tvknic(name) ON DELETE CASCADE,
  address NOT NULL,
  mac TEXT NOT NULL,
  expiry INTEGER NOT NULL,
  type INTEGER NOT NULL,
  state INTEGER NOT NULL,
  UNIQUE(interface, family, address)
);
CREATE INDEX ipsvc_neighbor_by_address ON ipsvc_neighbor(family, address);

-- Sockets of a netstack; `protocol` 0 tcp, 1 udp, 2 raw ip.
CREATE TABLE ipsvc_connection(
  id INTEGER PRIMARY KEY,
  netstack TEXT NOT NULL REFERENCES netstack(key) ON DELETE CASCADE,
  protocol INTEGER NOT NULL,
  recv_queue INTEGER NOT NULL DEFAULT 0,
  send_queue INTEGER NOT NULL DEFAULT 0,
  local_address TEXT NOT NULL,
  local_port INTEGER NOT NULL,
  foreign_address TEXT NOT NULL,
  foreign_port INTEGER NOT NULL,
  world_id INTEGER NOT NULL,
  state INTEGER NOT NULL,
  ccalgo TEXT NOT NULL
);

-- Worlds of host services (the VMs are in the core table `world`).
CREATE TABLE ipsvc_world(id INTEGER PRIMARY KEY, name TEXT NOT NULL);

-- IPsec databases. SAs named "auto" come from key exchange and may repeat.
-- An SP whose SA was removed keeps sa_lost = 1 and no SA name.
CREATE TABLE ipsvc_ipsec_sa(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL,
  source TEXT NOT NULL,
  destination TEXT NOT NULL,
  spi INTEGER NOT NULL,
  mode INTEGER NOT NULL,
  encryption INTEGER NOT NULL,
  integrity INTEGER NOT NULL,
  encryption_key TEXT NOT NULL,
  integrity_key TEXT NOT NULL,
  state INTEGER NOT NULL,
  lifetime INTEGER NOT NULL,
  UNIQUE(destination, spi)
);
CREATE UNIQUE INDEX ipsvc_ipsec_sa_name ON ipsvc_ipsec_sa(name) WHERE name <> 'auto';
CREATE TABLE ipsvc_ipsec_sp(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE,
  source TEXT NOT NULL,
  source_prefix INTEGER NOT NULL,
  source_port INTEGER NOT NULL,
  destination TEXT NOT NULL,
  destination_prefix INTEGER NOT NULL,
  destination_port INTEGER NOT NULL,
  protocol INTEGER NOT NULL,
  direction INTEGER NOT NULL,
  action INTEGER NOT NULL,
  mode INTEGER NOT NULL,
  sa_name TEXT NOT NULL,
  sa_lost INTEGER NOT NULL
);
)sql";

/// Runs \p fn, turning a refusal of the host into an ImportError on \p key.
template <typename Fn> void AsField(const JsonObject& object, const char* key, Fn&& fn) {
  // Only HostCtlException is converted; any other exception propagates out of fn unchanged. The
  // refusal's message is kept and attached to key, which need not be the field at fault
  // (ImportRoute reports gateway errors under "network").
  try {
    fn();
  } catch (const HostCtlException& e) {
    object.Fail(key, e.what());
  }
}

/// The index of \p text in \p table; fails on \p key otherwise.
template <typename Table>
int CodeOf(const JsonObject& object, const char* key, const Table& table, const std::string& text) {
  // Matching is an exact, case-sensitive comparison. The position found is the code that the
  // tables store and that the exporters turn back into a name with at(). With kProtocols and "udp"
  // the result is 1. With "UDP" the refusal reads "expected one of tcp, udp, ip", the names joined
  // in table order.
  auto it = std::find(std::begin(table), std::end(table), text);
  if (it == std::end(table)) {
    std::string known;
    for (const auto& name : table)
      known += (known.empty() ? "" : ", ") + std::string(name);
    object.Fail(key, "expected one of " + known);
  }
  return static_cast<int>(it - std::begin(table));
}

// The position of each name is the protocol code stored in ipsvc_connection and read back by
// EmitConnections, so reordering or inserting names changes what existing rows mean.
const std::vector<std::string> kProtocols = {"tcp", "udp", "ip"};

// A route element needs network and gateway. netstack defaults to the default netstack, interface
// to "" (left for InsertRoute to choose from the connected subnets) and source to the user source.
// The source is checked against the sources a description may give before any address is parsed.
void ImportRoute(const JsonObject& route, Store& store) {
  std::string netstack = route.String("netstack", IpSvc::kDefaultNetstack);
  std::string network = route.String("network");
  std::string gateway = route.String("gateway");
  std::string interfaceName = route.String("interface", "");
  std::string source = route.String("source", Values::kRouteSourceUser);
  bool system = route.Bool("system", false);
  if (!IpSvc::IsStoredRouteSource(source))
    route.Fail("source", "expected one of user, config, dhcp");
  bool ipv6 = network == "default" ? gateway.find(':') != std::string::npos
                                   : network.find(':') != std::string::npos;
  // A HostCtlException from parsing the network, parsing the gateway or InsertRoute itself is
  // reported on "network", so a bad gateway also shows up under that key.
  AsField(route, "network", [&] {
    if (ipv6) {
      Ipv6Network net = network == "default" ? Values::kDefaultIpv6Route : Ipv6Network(network);
      IpSvc::InsertRoute(store, netstack, net, Ipv6Address(gateway), interfaceName, source, system);
    } else {
      Ipv4Network net = network == "default" ? Values::kDefaultIpv4Route : Ipv4Network(network);
      IpSvc::InsertRoute(store, netstack, net, Ipv4Address(gateway), interfaceName, source, system);
    }
  });
}

// The netstack is checked first, so a missing one is reported on "netstack" before any gateway is
// looked at. Each family is written only when its key is present, so an element with neither key
// stores nothing beyond that check.
void ImportGateway(const JsonObject& gateways, Store& store) {
  std::string netstack = gateways.String("netstack", IpSvc::kDefaultNetstack);
  AsField(gateways, "netstack", [&] { IpSvc::RequireNetstack(store, netstack); });
  if (gateways.Has("ipv4"))
    AsField(gateways, "ipv4", [&] {
      // The gateway is stored as the canonical text of the parsed address, with the family passed
      // as 4 or 6; EmitGateways writes that text back unchanged.
      IpSvc::PutConfiguredGateway(store, netstack, 4,
                                  Ipv4Address(gateways.String("ipv4")).GetStringAddress());
    });
  if (gateways.Has("ipv6"))
    AsField(gateways, "ipv6", [&] {
      IpSvc::PutConfiguredGateway(store, netstack, 6,
                                  Ipv6Address(gateways.String("ipv6")).GetStringAddress());
    });
}

// Each dns element describes the whole resolver of one netstack. Servers and search domains are
// checked completely before the store is read or written. The element is refused if the netstack
// already has a stored server or domain.
void ImportDnsOfNetstack(const JsonObject& dns, Store& store) {
  std::string netstack = dns.String("netstack", IpSvc::kDefaultNetstack);
  AsField(dns, "netstack", [&] { IpSvc::RequireNetstack(store, netstack); });
  std::vector<std::string> servers;
  for (const std::string& server : dns.Strings("servers")) {
    AsField(dns, "servers", [&] {
      // Servers are canonicalised before the duplicate test, so two spellings of the same address
      // count as one server listed twice.
      servers.push_back(HostCtl::Network::IpAddress::FromString(server).GetStringAddress());
    });
    // Only the newest server is compared against those collected so far, so the refusal names the
    // second occurrence.
    if (std::count(servers.begin(), servers.end(), servers.back()) > 1)
      dns.Fail("servers", servers.back() + " is listed twice");
  }
  std::vector<std::string> domains = dns.Strings("searchDomains");
  for (const std::string& domain : domains) {
    AsField(dns, "searchDomains", [&] { IpSvc::CheckSearchDomain(domain); });
    // Domains are compared as given, without canonicalising. The count runs over the whole list,
    // so the first of two equal domains is already refused.
    if (std::count(domains.begin(), domains.end(), domain) > 1)
      dns.Fail("searchDomains", domain + " is listed twice");
  }
  std::vector<std::string> stored;
  std::vector<std::string> ignored;
  // Both lists are loaded only to see whether an earlier element already filled this netstack;
  // their contents are not otherwise used.
  IpSvc::LoadDns(store, netstack, stored, ignored);
  if (!stored.empty() || !ignored.empty())
    dns.Fail("netstack", "netstack " + netstack + " is described twice");
  // SaveDns receives the lists in description order, which the ord columns keep and LoadDns
  // returns on export.
  IpSvc::SaveDns(store, netstack, servers, domains);
}

// address and hostname are required, while aliases and comment are optional. The system flag is
// read only inside the insert.
void ImportHostsEntry(const JsonObject& entry, Store& store) {
  const std::string address = entry.String("address");
  const std::string hostname = entry.String("hostname");
  const std::vector<std::string> aliases = entry.Strings("aliases");
  const std::string comment = entry.String("comment", "");
  // The refusal names the field the host refuses first.
  const auto validName = [](const std::string& name) { return Values::IsValidHostName(name); };
  // When all four checks pass but InsertHostsEntry still refuses, the refusal stays on "address".
  // An example is an address and hostname already present, which the unique index compares without
  // regard to the hostname's case.
  const char* key = "address";
  if (!Ipv4Address::IsValidAddress(address) && !Ipv6Address::IsValidAddress(address))
    key = "address";
  else if (!validName(hostname))
    key = "hostname";
  else if (!std::all_of(aliases.begin(), aliases.end(), validName))
    key = "aliases";
  else if (comment.find_first_of("\r\n") != std::string::npos)
    key = "comment";
  AsField(entry, key, [&] {
    IpSvc::InsertHostsEntry(store, address, hostname, aliases, comment,
                            entry.Bool("system", false));
  });
}

// A neighbour element is checked field by field, each refusal on its own key, before a single
// insert. The interface must be a row of tvknic under exactly that name.
void ImportNeighbor(const JsonObject& neighbor, Store& store) {
  const auto& types = Values::NeighborTypeNames();
  const auto& states = Values::NeighborStateNames();
  std::string interfaceName = neighbor.String("interface");
  Statement nic = store.Prepare("SELECT 1 FROM tvknic WHERE name = ?");
  nic.Bind(1, interfaceName);
  if (!nic.Step())
    neighbor.Fail("interface", "no kernel interface is named " + interfaceName);
  std::string text = neighbor.String("address");
  int family = 4;
  std::string address;
  // IPv4 is tried first. The canonical text kept here is used only to parse the address again when
  // it is bound in numeric form, and to name the address in a duplicate refusal.
  if (Ipv4Address::IsValidAddress(text)) {
    address = Ipv4Address(text).GetStringAddress();
  } else if (Ipv6Address::IsValidAddress(text)) {
    address = Ipv6Address(text).GetStringAddress();
    family = 6;
  } else {
    neighbor.Fail("address", "expected an IPv4 or IPv6 address");
  }
  std::string mac = neighbor.String("mac");
  if (!HostCtl::Network::MacAddress::IsValid(mac))
    neighbor.Fail("mac", "expected a unicast MAC address such as 00:50:56:01:02:03");
  // type defaults to the second name of the type table; the code stored is its position in that
  // table, which NeighborObject reads back.
  int type = CodeOf(neighbor, "type", types, neighbor.String("type", types[1]));
  int state = 0;
  if (neighbor.Has("state")) {
    // A state is accepted only for IPv6 neighbours. IPv4 rows keep code 0 and NeighborObject never
    // writes a state for them, so a description round-trips either way.
    if (family == 4)
      neighbor.Fail("state", "only IPv6 neighbours have a state");
    state = CodeOf(neighbor, "state", states, neighbor.String("state"));
  }
  Statement insert = store.Prepare(
      "INSERT INTO ipsvc_neighbor(family, interface, address, mac, expiry, type, state) "
      "VALUES(?, ?, ?, ?, ?, ?, ?)");
  // BindAll fills the first two parameters, family and interface. The address follows at parameter
  // 3 as the integer or blob that the UNIQUE(interface, family, address) key compares.
  insert.BindAll(family, interfaceName);
  if (family == 6)
    IpSvc::BindAddress(insert, 3, Ipv6Address(address));
  else
    IpSvc::BindAddress(insert, 3, Ipv4Address(address));
  // expiry is limited to 0..31536000 (86400 seconds times 365) and defaults to 0. The MAC is
  // stored in the form MacAddress gives it, not as typed.
  insert.Bind(4, HostCtl::Network::MacAddress(mac).GetStringAddress())
      .Bind(5, neighbor.Int("expiry", 0, int64_t{86400} * 365, 0))
      .Bind(6, type)
      .Bind(7, state);
  // A HostCtlException from the insert is reported as the same address listed twice on this
  // interface. A StoreFailure is rethrown first, so it keeps its own message instead of being
  // reworded.
  AsField(neighbor, "address", [&] {
    try {
      insert.Run();
    } catch (const StoreFailure&) {
      throw;
    } catch (const HostCtlException&) {
      throw HostCtlException(address + " is listed twice on " + interfaceName);
    }
  });
}

void ImportServiceWorld(const JsonObject& world, Store& store) {
  // id is required and limited to 1..INT32_MAX; as the INTEGER PRIMARY KEY it is both the row id
  // and the duplicate test below.
  int64_t id = world.Int("id", 1, INT32_MAX);
  Statement insert = store.Prepare("INSERT INTO ipsvc_world(id, name) VALUES(?, ?)");
  insert.BindAll(id, world.String("name"));
  AsField(world, "id", [&] {
    try {
      insert.Run();
    } catch (const StoreFailure&) {
      throw;
    } catch (const HostCtlException&) {
      throw HostCtlException("world " + std::to_string(id) + " is listed twice");
    }
  });
}

// Connections are kept as described: the netstack must exist, addresses of either family are
// stored as canonical text, and no key stops two equal rows. Numeric fields default to 0 within
// their ranges: ports 0..65535, state 0..UINT32_MAX, queues and worldId 0..INT32_MAX.
void ImportConnection(const JsonObject& connection, Store& store) {
  std::string netstack = connection.String("netstack", IpSvc::kDefaultNetstack);
  AsField(connection, "netstack", [&] { IpSvc::RequireNetstack(store, netstack); });
  int protocol = CodeOf(connection, "protocol", kProtocols, connection.String("protocol"));
  std::string local;
  std::string foreign;
  AsField(connection, "localAddress", [&] {
    local = HostCtl::Network::IpAddress::FromString(connection.String("localAddress"))
                .GetStringAddress();
  });
  AsField(connection, "foreignAddress", [&] {
    foreign = HostCtl::Network::IpAddress::FromString(connection.String("foreignAddress"))
                  .GetStringAddress();
  });
  store
      .Prepare("INSERT INTO ipsvc_connection(netstack, protocol, recv_queue, send_queue, "
               "local_address, local_port, foreign_address, foreign_port, world_id, state, "
               "ccalgo) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .BindAll(netstack, protocol, connection.Int("recvQueue", 0, INT32_MAX, 0),
               connection.Int("sendQueue", 0, INT32_MAX, 0), local,
               connection.Int("localPort", 0, 65535, 0), foreign,
               connection.Int("foreignPort", 0, 65535, 0),
               connection.Int("worldId", 0, INT32_MAX, 0),
               connection.Int("state", 0, UINT32_MAX, 0), connection.String("ccAlgorithm", ""))
      .Run();
}

// Only field syntax and the code tables are checked here. Addresses and keys are passed as text to
// InsertSa, whose refusals are reported on "name".
void ImportSa(const JsonObject& object, Store& store) {
  HostCtl::Network::IpSecSadParam sa;
  sa.name = object.String("name");
  sa.srcAddress = object.String("source");
  sa.dstAddress = object.String("destination");
  // spi is required and must be at least 256; the cast to uint32_t is exact because the range ends
  // at UINT32_MAX.
  sa.spi = static_cast<uint32_t>(object.Int("spi", 256, UINT32_MAX));
  // An SA accepts only the first two names of the mode table and defaults to the first. Because
  // the subset is a prefix, the index found equals the index in the full table that EmitSas reads
  // back. The third mode name, which SPs use as their default, is refused here.
  sa.mode = CodeOf(
      object, "mode",
      std::vector<std::string>(Values::kIpSecSaMode.begin(), Values::kIpSecSaMode.begin() + 2),
      object.String("mode", Values::kIpSecSaMode[0]));
  sa.encryptionAlgorithm =
      CodeOf(object, "encryption", Values::kIpSecEncryption, object.String("encryption"));
  sa.encryptionKey = object.String("encryptionKey", "");
  sa.integrityAlgorithm =
      CodeOf(object, "integrity", Values::kIpSecIntegrity, object.String("integrity"));
  sa.integrityKey = object.String("integrityKey");
  // state defaults to the second name of the SA state table; lifetime is 0..INT64_MAX with default
  // 0.
  sa.state = CodeOf(object, "state", Values::kIpSecSaState,
                    object.String("state", Values::kIpSecSaState[1]));
  sa.lifetime = static_cast<uint64_t>(object.Int("lifetime", 0, INT64_MAX, 0));
  AsField(object, "name", [&] { IpSvc::InsertSa(store, sa); });
}

// SPs are imported after SAs (see kImportKinds), so saName can name an SA from the same
// description when InsertSp checks it.
void ImportSp(const JsonObject& object, Store& store) {
  HostCtl::Network::IpSecSpdParam sp;
  sp.name = object.String("name");
  // A source or destination is either "any" or network text parsed as an Ipv6Network. The parsed
  // network's address text and prefix length go into the given fields.
  auto network = [&](const char* key, std::string& address, int& prefix) {
    std::string text = object.String(key);
    // For "any" the address and prefix fields keep the values the IpSecSpdParam was constructed
    // with.
    if (text == "any")
      return;
    AsField(object, key, [&] {
      Ipv6Network parsed(text);
      address = parsed.GetAddress().GetStringAddress();
      prefix = parsed.GetNetmask();
    });
  };
  network("source", sp.srcAddress, sp.srcPrefixLength);
  network("destination", sp.dstAddress, sp.dstPrefixLength);
  sp.srcPort = static_cast<uint32_t>(object.Int("sourcePort", 0, 65535, 0));
  sp.dstPort = static_cast<uint32_t>(object.Int("destinationPort", 0, 65535, 0));
  // The defaults are the first protocol name, the second direction name, the first action name and
  // the third name of the mode table, which ImportSa does not accept for SAs.
  sp.ulProto = CodeOf(object, "protocol", Values::kIpSecProtocol,
                      object.String("protocol", Values::kIpSecProtocol[0]));
  sp.direction = CodeOf(object, "direction", Values::kIpSecDirection,
                        object.String("direction", Values::kIpSecDirection[1]));
  sp.action = CodeOf(object, "action", Values::kIpSecAction,
                     object.String("action", Values::kIpSecAction[0]));
  sp.mode =
      CodeOf(object, "mode", Values::kIpSecSaMode, object.String("mode", Values::kIpSecSaMode[2]));
  sp.saName = object.String("saName", "");
  AsField(object, "name", [&] { IpSvc::InsertSp(store, sp); });
}

/// One kind of object of the IP services that the part imports from the
/// whole document: its top-level key and the reader of one element.
struct ImportKind {
  const char* key;                                                ///< Top-level key of the array.
  void (*importElement)(const JsonObject& element, Store& store); ///< Reads one element.
};

/// The kinds in import order (SPs name SAs). Routes, hosts entries and
/// neighbours are streamed (the part's `streamed` list) and come after.
const ImportKind kImportKinds[] = {
    {"defaultGateways", ImportGateway},
    {"dns", ImportDnsOfNetstack},
    {"serviceWorlds", ImportServiceWorld},
    {"connections", ImportConnection},
    {"ipsecSAs", ImportSa},
    {"ipsecSPs", ImportSp},
};

// Only the kinds in kImportKinds are read here, in table order and each array front to back.
// Routes, hosts entries and neighbours are imported element by element through the Part's streamed
// list.
void ImportIpServices(const ordered_json& host, Store& store) {
  JsonObject root(host, "");
  for (const ImportKind& kind : kImportKinds)
    for (const JsonObject& element : root.Objects(kind.key))
      kind.importElement(element, store);
}

/// The routes, in the order they were added.
// The large collections are read whole or row by row (a change's report
// reads only the rows it wrote): the columns and the element are shared.
const char* const kRouteColumns =
    "SELECT netstack, family, network, prefix, gateway, interface, source, system FROM ipsvc_route";

ordered_json RouteObject(const Statement& route) {
  enum { kNetstack, kFamily, kNetwork, kPrefix, kGateway, kInterface, kSource, kSystem };
  ordered_json object = {{"netstack", route.Text(kNetstack)}};
  bool ipv6 = route.Int(kFamily) == 6;
  auto address = [&](int column) {
    return ipv6 ? IpSvc::Ipv6Column(route, column).GetStringAddress()
                : IpSvc::Ipv4Column(route, column).GetStringAddress();
  };
  // A route of prefix length 0 is a default route (host bits are refused).
  int64_t prefix = route.Int(kPrefix);
  object["network"] =
      prefix == 0 ? std::string("default") : address(kNetwork) + "/" + std::to_string(prefix);
  object["gateway"] = address(kGateway);
  object["interface"] = route.Text(kInterface);
  object["source"] = route.Text(kSource);
  // system is written only when true, the import default being false.
  if (route.Bool(kSystem))
    object["system"] = true;
  return object;
}

/// Every element of \p table's collection, made by \p object, in id order.
template <ordered_json (*object)(const Statement&)>
void EmitAll(Store& store, const char* columns, const ExportStreams::Emit& emit) {
  // ORDER BY id is appended to the column query (as EmitIds appends WHERE), so the columns string
  // must be a bare SELECT ... FROM with no clause of its own.
  Statement rows = store.Prepare((std::string(columns) + " ORDER BY id").c_str());
  while (rows.Step())
    emit(object(rows));
}

/// The elements of the rows of \p ids that exist.
template <ordered_json (*object)(const Statement&)>
void EmitIds(Store& store, const char* columns, const std::vector<int64_t>& ids,
             const ExportStreams::Emit& emit) {
  // A statement is prepared per id, and ids whose rows no longer exist are skipped. The output
  // follows the order of ids, not the table.
  for (int64_t id : ids) {
    Statement row = store.Prepare((std::string(columns) + " WHERE id = ?").c_str());
    row.Bind(1, id);
    if (row.Step())
      emit(object(row));
  }
}

void EmitRoutes(Store& store, const ExportStreams::Emit& emit) {
  EmitAll<RouteObject>(store, kRouteColumns, emit);
}
void EmitRouteIds(Store& store, const std::vector<int64_t>& ids, const ExportStreams::Emit& emit) {
  EmitIds<RouteObject>(store, kRouteColumns, ids, emit);
}

/// The hosts entries, in the order they were added.
const char* const kHostsColumns =
    "SELECT address, hostname, aliases, comment, system FROM ipsvc_hosts";

// Empty aliases, an empty comment and a false system flag are left out, matching the import
// defaults. Aliases are split on the blanks they are stored with.
ordered_json HostsObject(const Statement& entry) {
  enum { kAddress, kHostname, kAliases, kComment, kSystem };
  ordered_json object = {{"address", IpSvc::AddressText(entry, kAddress)},
                         {"hostname", entry.Text(kHostname)}};
  std::vector<std::string> aliases = HostCtl::Misc::StringTokenize(entry.Text(kAliases), " ");
  if (!aliases.empty())
    object["aliases"] = aliases;
  if (std::string comment = entry.Text(kComment); !comment.empty())
    object["comment"] = comment;
  if (entry.Bool(kSystem))
    object["system"] = true;
  return object;
}

void EmitHostsEntries(Store& store, const ExportStreams::Emit& emit) {
  EmitAll<HostsObject>(store, kHostsColumns, emit);
}
void EmitHostsIds(Store& store, const std::vector<int64_t>& ids, const ExportStreams::Emit& emit) {
  EmitIds<HostsObject>(store, kHostsColumns, ids, emit);
}

/// The neighbour caches, in the order the entries were added.
const char* const kNeighborColumns =
    "SELECT family, interface, address, mac, expiry, type, state FROM ipsvc_neighbor";

// The address is decoded by family as in RouteObject. Type and state names come from the same
// tables ImportNeighbor indexed, and state appears only for IPv6.
ordered_json NeighborObject(const Statement& neighbor) {
  enum { kFamily, kInterface, kAddress, kMac, kExpiry, kType, kState };
  bool ipv6 = neighbor.Int(kFamily) == 6;
  ordered_json object = {
      {"interface", neighbor.Text(kInterface)},
      {"address", ipv6 ? IpSvc::Ipv6Column(neighbor, kAddress).GetStringAddress()
                       : IpSvc::Ipv4Column(neighbor, kAddress).GetStringAddress()},
      {"mac", neighbor.Text(kMac)},
      {"expiry", neighbor.Int(kExpiry)},
      {"type", Values::NeighborTypeNames().at(neighbor.Int(kType))}};
  if (ipv6)
    object["state"] = Values::NeighborStateNames().at(neighbor.Int(kState));
  return object;
}

void EmitNeighbors(Store& store, const ExportStreams::Emit& emit) {
  EmitAll<NeighborObject>(store, kNeighborColumns, emit);
}
void EmitNeighborIds(Store& store, const std::vector<int64_t>& ids,
                     const ExportStreams::Emit& emit) {
  EmitIds<NeighborObject>(store, kNeighborColumns, ids, emit);
}

/// The configured default gateways, one object per netstack that has any.
void EmitGateways(Store& store, const ExportStreams::Emit& emit) {
  // Only netstacks with at least one configured gateway are written, ordered by key; a family
  // whose column is NULL is left out of the object.
  Statement gateway = store.Prepare("SELECT key, gateway4, gateway6 FROM netstack WHERE gateway4 "
                                    "IS NOT NULL OR gateway6 IS NOT NULL ORDER BY key");
  enum { kNetstack, kIpv4, kIpv6 };
  while (gateway.Step()) {
    ordered_json object = {{"netstack", gateway.Text(kNetstack)}};
    if (!gateway.IsNull(kIpv4))
      object["ipv4"] = gateway.Text(kIpv4);
    if (!gateway.IsNull(kIpv6))
      object["ipv6"] = gateway.Text(kIpv6);
    emit(object);
  }
}

/// The resolver configuration of each netstack that has one.
void EmitDns(Store& store, const ExportStreams::Emit& emit) {
  // The netstacks that have a server or a search domain, in the order of the netstack table's ord
  // column. servers and searchDomains are both written even when one of them is empty.
  Statement netstacks = store.Prepare(
      "SELECT key FROM netstack WHERE key IN (SELECT netstack FROM ipsvc_dns_server UNION "
      "SELECT netstack FROM ipsvc_dns_search) ORDER BY ord");
  enum { kKey };
  while (netstacks.Step()) {
    std::string netstack = netstacks.Text(kKey);
    std::vector<std::string> servers;
    std::vector<std::string> domains;
    IpSvc::LoadDns(store, netstack, servers, domains);
    emit({{"netstack", netstack}, {"servers", servers}, {"searchDomains", domains}});
  }
}

/// The worlds of host services.
void EmitServiceWorlds(Store& store, const ExportStreams::Emit& emit) {
  Statement world = store.Prepare("SELECT id, name FROM ipsvc_world ORDER BY id");
  enum { kId, kName };
  while (world.Step())
    emit({{"id", world.Int(kId)}, {"name", world.Text(kName)}});
}

/// The sockets of every netstack, in the order they were described.
void EmitConnections(Store& store, const ExportStreams::Emit& emit) {
  // ORDER BY id gives description order. protocol is turned back into a name with kProtocols.at,
  // which throws std::out_of_range for a code outside 0..2.
  Statement connection = store.Prepare(
      "SELECT netstack, protocol, recv_queue, send_queue, local_address, local_port, "
      "foreign_address, foreign_port, world_id, state, ccalgo FROM ipsvc_connection ORDER BY id");
  enum {
    kNetstack,
    kProtocol,
    kRecvQueue,
    kSendQueue,
    kLocalAddress,
    kLocalPort,
    kForeignAddress,
    kForeignPort,
    kWorldId,
    kState,
    kCcAlgorithm
  };
  while (connection.Step())
    emit({{"netstack", connection.Text(kNetstack)},
          {"protocol", kProtocols.at(connection.Int(kProtocol))},
          {"recvQueue", connection.Int(kRecvQueue)},
          {"sendQueue", connection.Int(kSendQueue)},
          {"localAddress", connection.Text(kLocalAddress)},
          {"localPort", connection.Int(kLocalPort)},
          {"foreignAddress", connection.Text(kForeignAddress)},
          {"foreignPort", connection.Int(kForeignPort)},
          {"worldId", connection.Int(kWorldId)},
          {"state", connection.Int(kState)},
          {"ccAlgorithm", connection.Text(kCcAlgorithm)}});
}

/// The IPsec security associations.
void EmitSas(Store& store, const ExportStreams::Emit& emit) {
  Statement sa = store.Prepare(
      "SELECT name, source, destination, spi, mode, encryption, encryption_key, integrity, "
      "integrity_key, state, lifetime FROM ipsvc_ipsec_sa ORDER BY id");
  enum {
    kName,
    kSource,
    kDestination,
    kSpi,
    kMode,
    kEncryption,
    kEncryptionKey,
    kIntegrity,
    kIntegrityKey,
    kState,
    kLifetime
  };
  while (sa.Step()) {
    ordered_json object = {{"name", sa.Text(kName)},
                           {"source", sa.Text(kSource)},
                           {"destination", sa.Text(kDestination)},
                           {"spi", sa.Int(kSpi)},
                           {"mode", Values::kIpSecSaMode.at(sa.Int(kMode))},
                           {"encryption", Values::kIpSecEncryption.at(sa.Int(kEncryption))}};
    // encryptionKey is left out when empty, the import default; integrityKey is always written
    // because the import requires it.
    if (std::string key = sa.Text(kEncryptionKey); !key.empty())
      object["encryptionKey"] = key;
    object["integrity"] = Values::kIpSecIntegrity.at(sa.Int(kIntegrity));
    object["integrityKey"] = sa.Text(kIntegrityKey);
    object["state"] = Values::kIpSecSaState.at(sa.Int(kState));
    object["lifetime"] = sa.Int(kLifetime);
    emit(object);
  }
}

/// The IPsec security policies.
void EmitSps(Store& store, const ExportStreams::Emit& emit) {
  // Source and destination are written as address text, "/" and prefix, the form ImportSp parses.
  Statement sp = store.Prepare(
      "SELECT name, source, source_prefix, source_port, destination, destination_prefix, "
      "destination_port, protocol, direction, action, mode, sa_name, sa_lost FROM ipsvc_ipsec_sp "
      "ORDER BY id");
  enum {
    kName,
    kSource,
    kSourcePrefix,
    kSourcePort,
    kDestination,
    kDestinationPrefix,
    kDestinationPort,
    kProtocol,
    kDirection,
    kAction,
    kMode,
    kSaName,
    kSaLost
  };
  while (sp.Step()) {
    ordered_json object = {
        {"name", sp.Text(kName)},
        {"source", sp.Text(kSource) + "/" + std::to_string(sp.Int(kSourcePrefix))},
        {"sourcePort", sp.Int(kSourcePort)},
        {"destination", sp.Text(kDestination) + "/" + std::to_string(sp.Int(kDestinationPrefix))},
        {"destinationPort", sp.Int(kDestinationPort)},
        {"protocol", Values::kIpSecProtocol.at(sp.Int(kProtocol))},
        {"direction", Values::kIpSecDirection.at(sp.Int(kDirection))},
        {"action", Values::kIpSecAction.at(sp.Int(kAction))},
        {"mode", Values::kIpSecSaMode.at(sp.Int(kMode))}};
    // An SP whose SA was lost is written with the saName "UNKNOWN"; otherwise saName appears only
    // when non-empty.
    if (sp.Bool(kSaLost))
      object["saName"] = "UNKNOWN";
    else if (std::string name = sp.Text(kSaName); !name.empty())
      object["saName"] = name;
    emit(object);
  }
}

/// One kind of object of the IP services in the host description: its
/// top-level key, whether the host has any (an array is left out when
/// empty), and its writer.
struct ExportKind {
  const char* key; ///< Top-level key of the array.
  const char* any; ///< SQL that tells whether there is an element.
  void (*emit)(Store& store, const ExportStreams::Emit& emit); ///< Writes the elements.
  /// Writes the elements of some rows (null: read whole).
  void (*emitIds)(Store& store, const std::vector<int64_t>& ids, const ExportStreams::Emit& emit);
};

/// The kinds in the order of the description.
const ExportKind kExportKinds[] = {
    {"routes", "SELECT EXISTS(SELECT 1 FROM ipsvc_route)", EmitRoutes, EmitRouteIds},
    {"defaultGateways",
     "SELECT EXISTS(SELECT 1 FROM netstack WHERE gateway4 IS NOT NULL OR gateway6 IS NOT NULL)",
     EmitGateways, nullptr},
    {"dns",
     "SELECT EXISTS(SELECT 1 FROM ipsvc_dns_server) OR EXISTS(SELECT 1 FROM ipsvc_dns_search)",
     EmitDns, nullptr},
    {"hostsEntries", "SELECT EXISTS(SELECT 1 FROM ipsvc_hosts)", EmitHostsEntries, EmitHostsIds},
    {"neighbors", "SELECT EXISTS(SELECT 1 FROM ipsvc_neighbor)", EmitNeighbors, EmitNeighborIds},
    {"serviceWorlds", "SELECT EXISTS(SELECT 1 FROM ipsvc_world)", EmitServiceWorlds, nullptr},
    {"connections", "SELECT EXISTS(SELECT 1 FROM ipsvc_connection)", EmitConnections, nullptr},
    {"ipsecSAs", "SELECT EXISTS(SELECT 1 FROM ipsvc_ipsec_sa)", EmitSas, nullptr},
    {"ipsecSPs", "SELECT EXISTS(SELECT 1 FROM ipsvc_ipsec_sp)", EmitSps, nullptr},
};

// A kind is skipped unless the streams want its key, and its array is written only when its any
// query reports a row, so empty tables add no key. Kinds with emitIds can also be written for
// chosen rows through RowsById; the others pass nullptr and are read whole.
void ExportIpServices(ordered_json& host, Store& store, ExportStreams& streams) {
  for (const ExportKind& kind : kExportKinds) {
    if (!streams.Wanted(kind.key))
      continue;
    Statement any = store.Prepare(kind.any);
    enum { kAny };
    if (any.Step() && any.Bool(kAny))
      streams.Put(host, kind.key, kind.emit,
                  kind.emitIds ? ExportStreams::RowsById(kind.emitIds) : nullptr);
  }
}

} // namespace

// The extern declaration gives the const object external linkage, which a namespace-scope const
// would otherwise lack in C++, so other files can refer to it.
extern const Part kIpServicesPart;
// The key lists name the same fields the importers read and the exporters write, with the
// top-level arrays under "". routes, hostsEntries and neighbors are imported by the streamed
// readers rather than by ImportIpServices. The final list names this part's tables together with
// netstack, tvknic and setting, which this schema does not create.
const Part kIpServicesPart = {
    "ipsvc",
    kIpServicesSchema,
    {{"",
      {"routes", "defaultGateways", "dns", "hostsEntries", "neighbors", "connections",
       "serviceWorlds", "ipsecSAs", "ipsecSPs"}},
     {"routes", {"netstack", "network", "gateway", "interface", "source", "system"}},
     {"defaultGateways", {"netstack", "ipv4", "ipv6"}},
     {"dns", {"netstack", "servers", "searchDomains"}},
     {"hostsEntries", {"address", "hostname", "aliases", "comment", "system"}},
     {"neighbors", {"interface", "address", "mac", "expiry", "type", "state"}},
     {"connections",
      {"netstack", "protocol", "recvQueue", "sendQueue", "localAddress", "localPort",
       "foreignAddress", "foreignPort", "worldId", "state", "ccAlgorithm"}},
     {"serviceWorlds", {"id", "name"}},
     {"ipsecSAs",
      {"name", "source", "destination", "spi", "mode", "encryption", "encryptionKey", "integrity",
       "integrityKey", "state", "lifetime"}},
     {"ipsecSPs",
      {"name", "source", "sourcePort", "destination", "destinationPort", "protocol", "direction",
       "action", "mode", "saName"}}},
    ImportIpServices,
    ExportIpServices,
    {{"routes", ImportRoute}, {"hostsEntries", ImportHostsEntry}, {"neighbors", ImportNeighbor}},
    {"ipsvc_connection", "ipsvc_dns_search", "ipsvc_dns_server", "ipsvc_hosts", "ipsvc_ipsec_sa",
     "ipsvc_ipsec_sp", "ipsvc_neighbor", "ipsvc_route", "ipsvc_world", "netstack", "tvknic",
     "setting"},
};

} // namespace Model
