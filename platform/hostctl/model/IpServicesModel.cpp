//===- model/IpServicesModel.cpp - Rules of routes, DNS, hosts and IPsec --===//
#include "model/IpServicesModel.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Presence.h"
#include "HostCtl/Values/IpSec.h"
#include "HostCtl/Values/Names.h"
#include "HostCtl/Values/Routes.h"
#include "model/CoreModel.h"

#include <algorithm>
#include <cctype>

namespace Model::IpSvc {

using HostCtl::Lib::HostCtlException;
using HostCtl::Network::IpAddress;
using HostCtl::Network::IpSecSadParam;
using HostCtl::Network::IpSecSpdParam;
using HostCtl::Network::Ipv4Address;
using HostCtl::Network::Ipv4Network;
using HostCtl::Network::Ipv6Address;
using HostCtl::Network::Ipv6Network;
namespace Values = HostCtl::Values;

namespace {

/// The text of a route's destination for messages.
std::string Destination(const Ipv4Network& network) {
  // The default-route constants are compared by value, so a stored default route shows as the word
  // "default" in messages instead of its network text.
  return network == Values::kDefaultIpv4Route ? std::string("default") : network.GetStringAddress();
}
std::string Destination(const Ipv6Network& network) {
  return network == Values::kDefaultIpv6Route ? std::string("default") : network.GetStringAddress();
}

/// Refuses an interface name that is not an interface of \p netstack.
void RequireInterfaceOf(Store& store, const std::string& netstack, const std::string& name) {
  // The interface is looked up by name alone, so two different errors are possible. No row means
  // the interface does not exist. A row on another netstack is refused separately.
  Statement row = store.Prepare("SELECT netstack FROM tvknic WHERE name = ?");
  enum { kNetstack };
  row.Bind(1, name);
  if (!row.Step())
    throw HostCtlException("Interface " + name + " does not exist");
  if (row.Text(kNetstack) != netstack)
    throw HostCtlException("Interface " + name + " is not on netstack " + netstack);
}

// Writes one route row without checks; InsertRoute validates everything first. Addresses go
// through BindAddress, so IPv4 is stored as an integer and IPv6 as a 16-byte blob. These are the
// same encodings RouteExists and RouteDifference bind, which is why their SQL equality tests match
// stored rows.
template <typename Address>
void StoreRoute(Store& store, const std::string& netstack, int family, const Address& network,
                int prefix, const Address& gateway, const std::string& interfaceName,
                const std::string& source, bool system) {
  Statement insert =
      store.Prepare("INSERT INTO ipsvc_route(netstack, family, system, network, prefix, gateway, "
                    "interface, source) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
  // BindAll fills placeholders ?1 to ?3 in order. The remaining placeholders are bound by explicit
  // index because addresses need BindAddress.
  insert.BindAll(netstack, family, system);
  BindAddress(insert, 4, network);
  insert.Bind(5, prefix);
  BindAddress(insert, 6, gateway);
  insert.Bind(7, interfaceName).Bind(8, source).Run();
}

/// What the route of \p network in \p netstack holds otherwise than a route
/// through \p gateway (and \p interfaceName, when one was named): "" when
/// it is the same route.
template <typename Address>
std::string RouteDifference(Store& store, const std::string& netstack, int family, bool system,
                            const Address& network, int prefix, const Address& gateway,
                            const std::string& interfaceName) {
  // Column 0 is true when the stored gateway equals ?6. Column 1 is true when the stored interface
  // equals ?7, or when ?7 is empty so any interface matches. The WHERE clause uses the same key as
  // RouteExists, so at most the route that caused the refusal is found.
  Statement row = store.Prepare(
      "SELECT gateway = ?6, interface = ?7 OR ?7 = '' FROM ipsvc_route WHERE netstack = ?1 AND "
      "family = ?2 AND system = ?3 AND network = ?4 AND prefix = ?5");
  row.BindAll(netstack, family, system);
  BindAddress(row, 4, network);
  row.Bind(5, prefix);
  BindAddress(row, 6, gateway);
  row.Bind(7, interfaceName);
  // InsertRoute calls this only after RouteExists or IsConnectedNetwork reported a match. No
  // stored row therefore means the clash came from a directly connected network.
  if (!row.Step())
    return "the network is reached through an interface of the netstack";
  // The gateway is checked before the interface, so when both differ only the gateway difference
  // is reported.
  if (!row.Bool(0))
    return "it goes through another gateway";
  if (!row.Bool(1))
    return "it goes through another interface";
  return "";
}

// A route is identified by netstack, family, system flag, network and prefix only. Gateway and
// interface play no part, so a second route to the same destination is refused whatever its next
// hop. A system route and a user route to the same destination do not clash here.
template <typename Address>
bool RouteExists(Store& store, const std::string& netstack, int family, bool system,
                 const Address& network, int prefix) {
  Statement row = store.Prepare("SELECT 1 FROM ipsvc_route WHERE netstack = ?1 AND family = ?2 "
                                "AND system = ?3 AND network = ?4 AND prefix = ?5");
  row.BindAll(netstack, family, system);
  BindAddress(row, 4, network);
  row.Bind(5, prefix);
  return row.Step();
}

// Checks only the characters from index from to the end. An empty range passes, so the caller must
// make sure digits follow; CheckKey calls this only when the key is longer than two characters.
bool IsHexDigits(const std::string& text, std::size_t from) {
  return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(from), text.end(),
                     [](unsigned char c) { return std::isxdigit(c) != 0; });
}

/// Refuses a key that does not have \p bytes bytes, given as ASCII text or as
/// "0x" followed by hex digits.
void CheckKey(const std::string& what, const std::string& algorithm, const std::string& key,
              int bytes) {
  // A key length of zero means the algorithm takes no key. An empty key is then accepted and
  // anything else is refused.
  if (bytes == 0) {
    if (!key.empty())
      throw HostCtlException("The " + algorithm + " " + what + " algorithm takes no key");
    return;
  }
  // For example, with 16 bytes the message asks for 16 ASCII characters or 0x followed by 32 hex
  // digits.
  std::string expected = "The " + what + " key of " + algorithm + " must be " +
                         std::to_string(bytes) + " ASCII characters or 0x followed by " +
                         std::to_string(bytes * 2) + " hex digits";
  // Requiring more than two characters means "0x" on its own is judged as ASCII text, not as hex.
  // With a 2-byte key, "0x" is accepted as two printable characters.
  bool hex = key.size() > 2 && key[0] == '0' && (key[1] == 'x' || key[1] == 'X');
  if (hex) {
    // The hex form must have exactly two characters per byte after the prefix. With 16 bytes the
    // key must be 34 characters long, and every character after "0x" must be a hex digit in either
    // case.
    if (key.size() != 2 + static_cast<std::size_t>(bytes) * 2 || !IsHexDigits(key, 2))
      throw HostCtlException(expected);
    return;
  }
  // Only 0x20 to 0x7e (space through tilde) count as printable. Control characters and every byte
  // from 0x7f up, including UTF-8 sequences, are refused.
  bool printable =
      std::all_of(key.begin(), key.end(), [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
  if (key.size() != static_cast<std::size_t>(bytes) || !printable)
    throw HostCtlException(expected);
}

/// Canonical text of an IPv6 address; throws on malformed text.
std::string CanonicalIpv6(const std::string& text) {
  // Round-tripping through Ipv6Address gives one text form for equal addresses. That makes the SQL
  // text comparisons on source and destination in InsertSa and InsertSp treat differently written
  // forms of the same address as equal.
  return Ipv6Address(text).GetStringAddress();
}

} // namespace

void BindAddress(Statement& statement, int index, const Ipv4Address& address) {
  statement.Bind(index, static_cast<int64_t>(address.GetValue()));
}

void BindAddress(Statement& statement, int index, const Ipv6Address& address) {
  // IPv6 addresses are stored as their 16 raw bytes. AddressText tells the two families apart by
  // this blob form.
  statement.BindBlob(index, address.GetBytes().data(), 16);
}

// Dispatching on the family lets one column, such as the hosts address, hold integers for IPv4 and
// blobs for IPv6.
void BindAddress(Statement& statement, int index, const IpAddress& address) {
  if (address.IsIpv4())
    BindAddress(statement, index, address.GetIpv4());
  else
    BindAddress(statement, index, address.GetIpv6());
}

// Text that does not parse throws the same "Invalid IP address" error as HostsAddress.
void BindAddress(Statement& statement, int index, const std::string& text) {
  BindAddress(statement, index, HostsAddress(text));
}

// Parse reports failure with an empty optional. This turns it into a HostCtlException that quotes
// the text.
IpAddress HostsAddress(const std::string& text) {
  std::optional<IpAddress> address = IpAddress::Parse(text);
  if (!address)
    throw HostCtlException("Invalid IP address '" + text + "'");
  return *address;
}

// Reverses the mixed encoding of BindAddress. If Blob reports success the column is read as an
// IPv6 blob; otherwise it is read as an IPv4 integer.
std::string AddressText(const Statement& row, int column) {
  std::array<uint8_t, 16> bytes{};
  if (row.Blob(column, bytes.data(), bytes.size()))
    return Ipv6Address(bytes).GetStringAddress();
  return Ipv4Column(row, column).GetStringAddress();
}

Ipv4Address Ipv4Column(const Statement& row, int column) {
  return Ipv4Address(row.Int<uint32_t>(column));
}

// The result of Blob is not checked, so the caller must already know the column holds an IPv6
// address.
Ipv6Address Ipv6Column(const Statement& row, int column) {
  std::array<uint8_t, 16> bytes{};
  row.Blob(column, bytes.data(), bytes.size());
  return Ipv6Address(bytes);
}

// Only existence is checked; nothing else about the netstack row is read.
void RequireNetstack(Store& store, const std::string& netstack) {
  Statement row = store.Prepare("SELECT 1 FROM netstack WHERE key = ?");
  row.Bind(1, netstack);
  if (!row.Step())
    throw HostCtlException("Netstack instance " + netstack + " does not exist");
}

// A kernel setting of "0" overrides every netstack. With no setting, the netstack's cur_ipv6 flag
// decides. A netstack with no row gives false.
bool Ipv6Running(Store& store, const std::string& netstack) {
  std::optional<std::string> kernel = GetSetting(store, "tvk.ipv6.running");
  if (kernel && *kernel == "0")
    return false;
  Statement row = store.Prepare("SELECT cur_ipv6 FROM netstack WHERE key = ?");
  enum { kCurIpv6 };
  row.Bind(1, netstack);
  return row.Step() && row.Bool(kCurIpv6);
}

// The kernel setting is tested here before Ipv6Running so the error can say whether the kernel or
// the netstack has IPv6 off.
void RequireIpv6(Store& store, const std::string& netstack) {
  std::optional<std::string> kernel = GetSetting(store, "tvk.ipv6.running");
  if (kernel && *kernel == "0")
    throw HostCtlException("IPv6 is disabled in the kernel");
  if (!Ipv6Running(store, netstack))
    throw HostCtlException("IPv6 is disabled on netstack " + netstack);
}

std::vector<ConnectedSubnet<Ipv4Network>>
ConnectedIpv4Subnets(Store& store, const std::string& netstack, std::optional<bool> system) {
  static constexpr const char* kAll =
      "SELECT name, ipv4_address, ipv4_netmask FROM tvknic WHERE netstack = ? AND enabled = 1 "
      "AND ipv4_address <> '0.0.0.0' ORDER BY ord";
  static constexpr const char* kOfKind =
      "SELECT name, ipv4_address, ipv4_netmask FROM tvknic WHERE netstack = ? AND system = ? "
      "AND enabled = 1 AND ipv4_address <> '0.0.0.0' ORDER BY ord";
  enum { kName, kIpv4Address, kIpv4Netmask };
  Statement rows = store.Prepare(system ? kOfKind : kAll);
  rows.Bind(1, netstack);
  if (system)
    rows.Bind(2, *system);
  std::vector<ConnectedSubnet<Ipv4Network>> subnets;
  while (rows.Step()) {
    uint32_t address = 0;
    uint32_t mask = 0;
    // Rows whose address or netmask does not parse, whose mask is zero, or whose mask fails
    // IsNetmask are skipped silently rather than failing the whole listing.
    if (!Ipv4Address::Parse(rows.Text(kIpv4Address), address) ||
        !Ipv4Address::Parse(rows.Text(kIpv4Netmask), mask) || mask == 0 ||
        !Ipv4Address(mask).IsNetmask())
      continue;
    subnets.push_back(
        {rows.Text(kName), Ipv4Network::NetworkOf(Ipv4Address(address), Ipv4Address(mask))});
  }
  return subnets;
}

std::vector<ConnectedSubnet<Ipv6Network>>
ConnectedIpv6Subnets(Store& store, const std::string& netstack, std::optional<bool> system) {
  // Only enabled interfaces count, and addresses with status 3 are left out. Results are ordered
  // by interface ord and then address ord.
  static constexpr const char* kAll =
      "SELECT t.name, a.address, a.prefix FROM tvknic_ipv6 a JOIN tvknic t ON t.name = a.nic "
      "WHERE t.netstack = ? AND t.enabled = 1 AND a.status <> 3 ORDER BY t.ord, a.ord";
  static constexpr const char* kOfKind =
      "SELECT t.name, a.address, a.prefix FROM tvknic_ipv6 a JOIN tvknic t ON t.name = a.nic "
      "WHERE t.netstack = ? AND t.system = ? AND t.enabled = 1 AND a.status <> 3 ORDER BY "
      "t.ord, a.ord";
  enum { kName, kAddress, kPrefix };
  Statement rows = store.Prepare(system ? kOfKind : kAll);
  rows.Bind(1, netstack);
  if (system)
    rows.Bind(2, *system);
  std::vector<ConnectedSubnet<Ipv6Network>> subnets;
  while (rows.Step()) {
    std::array<uint8_t, 16> bytes{};
    // An address that does not parse is skipped. The prefix length is taken unchecked from the
    // prefix column.
    if (!Ipv6Address::Parse(rows.Text(kAddress), bytes))
      continue;
    subnets.push_back(
        {rows.Text(kName), Ipv6Network::NetworkOf(Ipv6Address(bytes), rows.Int<int>(kPrefix))});
  }
  return subnets;
}

// Matches only equal networks, not containment. A route to a subnet lying inside a connected
// network is therefore not refused by this test.
bool IsConnectedNetwork(Store& store, const std::string& netstack, const Ipv4Network& network) {
  for (const auto& subnet : ConnectedIpv4Subnets(store, netstack))
    if (subnet.network == network)
      return true;
  return false;
}

bool IsConnectedNetwork(Store& store, const std::string& netstack, const Ipv6Network& network) {
  for (const auto& subnet : ConnectedIpv6Subnets(store, netstack))
    if (subnet.network == network)
      return true;
  return false;
}

namespace {

/// The interface of the longest of \p subnets that holds \p gateway.
template <typename Network, typename Address>
std::string LongestMatch(const std::vector<ConnectedSubnet<Network>>& subnets,
                         const std::string& netstack, const Address& gateway) {
  const ConnectedSubnet<Network>* best = nullptr;
  for (const auto& subnet : subnets)
    if (IsRoutedSubnet(subnet.network) && subnet.network.Contains(gateway) &&
        (!best || subnet.network.GetPrefixLength() > best->network.GetPrefixLength()))
      best = &subnet;
  // If no subnet holds the gateway, the route cannot be placed on any interface, so it is refused
  // with the gateway named in the message.
  if (!best)
    throw HostCtlException("The gateway " + gateway.GetStringAddress() +
                           " is not reachable through any interface of netstack " + netstack);
  return best->interfaceName;
}

} // namespace

// Builds candidates from all connected IPv4 subnets of the netstack, of either kind.
std::string ReachingInterface(Store& store, const std::string& netstack,
                              const Ipv4Address& gateway) {
  return LongestMatch(ConnectedIpv4Subnets(store, netstack), netstack, gateway);
}

std::string ReachingInterface(Store& store, const std::string& netstack,
                              const Ipv6Address& gateway) {
  return LongestMatch(ConnectedIpv6Subnets(store, netstack), netstack, gateway);
}

// Checks run in this order: netstack exists, network is masked, interface is resolved or verified,
// no duplicate, then the row is stored. interfaceName is taken by value so it can be replaced by
// the resolved interface, which is then both stored and compared.
void InsertRoute(Store& store, const std::string& netstack, const Ipv4Network& network,
                 const Ipv4Address& gateway, std::string interfaceName, const std::string& source,
                 bool system) {
  RequireNetstack(store, netstack);
  if (!network.IsMasked())
    throw HostCtlException("Invalid route network " + network.GetStringAddress() +
                           ": the address has bits set beyond the prefix length");
  // Without an interface, one is derived from the gateway, so a zero gateway is refused. When an
  // interface is named, the gateway is not checked at all.
  if (interfaceName.empty()) {
    if (gateway.GetValue() == 0)
      throw HostCtlException("A route needs a gateway other than 0.0.0.0");
    interfaceName = ReachingInterface(store, netstack, gateway);
  } else {
    RequireInterfaceOf(store, netstack, interfaceName);
  }
  int prefix = network.GetPrefixLength();
  // A route clashes with a stored route of the same kind. A user route (system false) also clashes
  // with a network that is already directly connected. RouteDifference then explains how the
  // existing route differs.
  if (RouteExists(store, netstack, 4, system, network.GetNetwork(), prefix) ||
      (!system && IsConnectedNetwork(store, netstack, network)))
    HostCtl::Lib::ThrowExists("A route to " + Destination(network) +
                                  " already exists in netstack " + netstack,
                              RouteDifference(store, netstack, 4, system, network.GetNetwork(),
                                              prefix, gateway, interfaceName));
  StoreRoute(store, netstack, 4, network.GetNetwork(), prefix, gateway, interfaceName, source,
             system);
}

void InsertRoute(Store& store, const std::string& netstack, const Ipv6Network& network,
                 const Ipv6Address& gateway, std::string interfaceName, const std::string& source,
                 bool system) {
  RequireNetstack(store, netstack);
  // The IPv6 prefix length comes from GetNetmask and is read before the masking check. It is used
  // only after that check passes.
  int prefix = network.GetNetmask();
  if (!network.IsMasked())
    throw HostCtlException("Invalid route network " + network.GetStringAddress() +
                           ": the address has bits set beyond the prefix length");
  if (interfaceName.empty()) {
    if (gateway.IsUnspecified())
      throw HostCtlException("A route needs a gateway other than ::");
    interfaceName = ReachingInterface(store, netstack, gateway);
  } else {
    RequireInterfaceOf(store, netstack, interfaceName);
  }
  // For IPv6 the network address comes from GetAddress, where the IPv4 overload uses GetNetwork.
  // Both feed the same stored network column.
  if (RouteExists(store, netstack, 6, system, network.GetAddress(), prefix) ||
      (!system && IsConnectedNetwork(store, netstack, network)))
    HostCtl::Lib::ThrowExists("A route to " + Destination(network) +
                                  " already exists in netstack " + netstack,
                              RouteDifference(store, netstack, 6, system, network.GetAddress(),
                                              prefix, gateway, interfaceName));
  StoreRoute(store, netstack, 6, network.GetAddress(), prefix, gateway, interfaceName, source,
             system);
}

// The comparison is exact, so any other source string, including one differing only in case, gives
// false.
bool IsStoredRouteSource(const std::string& source) {
  return source == Values::kRouteSourceUser || source == Values::kRouteSourceConfig ||
         source == Values::kRouteSourceDhcp;
}

// Family 4 selects gateway4 and any other value selects gateway6. A netstack with no row yields an
// empty string.
std::string ConfiguredGateway(Store& store, const std::string& netstack, int family) {
  Statement row = store.Prepare(family == 4 ? "SELECT gateway4 FROM netstack WHERE key = ?"
                                            : "SELECT gateway6 FROM netstack WHERE key = ?");
  enum { kGateway };
  row.Bind(1, netstack);
  return row.Step() ? row.Text(kGateway) : std::string();
}

void PutConfiguredGateway(Store& store, const std::string& netstack, int family,
                          const std::string& gateway) {
  Statement update = store.Prepare(family == 4 ? "UPDATE netstack SET gateway4 = ? WHERE key = ?"
                                               : "UPDATE netstack SET gateway6 = ? WHERE key = ?");
  // An empty gateway is stored as NULL rather than an empty string. Updating a missing netstack
  // changes no row and raises no error.
  if (gateway.empty())
    update.BindNull(1);
  else
    update.Bind(1, gateway);
  update.Bind(2, netstack).Run();
}

// Both output vectors are cleared first, so they hold only this netstack's entries, each list in
// ord order.
void LoadDns(Store& store, const std::string& netstack, std::vector<std::string>& servers,
             std::vector<std::string>& domains) {
  RequireNetstack(store, netstack);
  servers.clear();
  domains.clear();
  Statement server =
      store.Prepare("SELECT address FROM ipsvc_dns_server WHERE netstack = ? ORDER BY ord");
  enum { kAddress };
  server.Bind(1, netstack);
  while (server.Step())
    servers.push_back(server.Text(kAddress));
  Statement domain =
      store.Prepare("SELECT domain FROM ipsvc_dns_search WHERE netstack = ? ORDER BY ord");
  enum { kDomain };
  domain.Bind(1, netstack);
  while (domain.Step())
    domains.push_back(domain.Text(kDomain));
}

// Replaces both lists wholesale. All entries are deleted, then reinserted with ord counting from 0
// in vector order, so LoadDns returns them in the same order. Entries are not validated or
// deduplicated here.
void SaveDns(Store& store, const std::string& netstack, const std::vector<std::string>& servers,
             const std::vector<std::string>& domains) {
  RequireNetstack(store, netstack);
  store.Prepare("DELETE FROM ipsvc_dns_server WHERE netstack = ?").Bind(1, netstack).Run();
  store.Prepare("DELETE FROM ipsvc_dns_search WHERE netstack = ?").Bind(1, netstack).Run();
  int ord = 0;
  for (const std::string& server : servers)
    store.Prepare("INSERT INTO ipsvc_dns_server(netstack, ord, address) VALUES(?, ?, ?)")
        .BindAll(netstack, ord++, server)
        .Run();
  ord = 0;
  for (const std::string& domain : domains)
    store.Prepare("INSERT INTO ipsvc_dns_search(netstack, ord, domain) VALUES(?, ?, ?)")
        .BindAll(netstack, ord++, domain)
        .Run();
}

// Search domains match case-insensitively, so "Example.COM" finds "example.com". Server addresses
// must match the stored text exactly.
bool HasDnsEntry(Store& store, const std::string& netstack, bool domain, const std::string& value) {
  RequireNetstack(store, netstack);
  Statement find =
      domain ? store.Prepare("SELECT 1 FROM ipsvc_dns_search WHERE netstack = ? AND "
                             "domain = ? COLLATE NOCASE")
             : store.Prepare("SELECT 1 FROM ipsvc_dns_server WHERE netstack = ? AND address = ?");
  return find.BindAll(netstack, value).Step();
}

void AppendDnsEntry(Store& store, const std::string& netstack, bool domain,
                    const std::string& value) {
  // ?1 appears twice, so the maximum ord is taken within the same netstack. coalesce makes the
  // first entry 0, and existing ords 0, 1 and 2 give 3. Unlike the other DNS functions, this does
  // not call RequireNetstack.
  Statement insert =
      domain
          ? store.Prepare("INSERT INTO ipsvc_dns_search(netstack, domain, ord) SELECT ?1, ?2, "
                          "coalesce(max(ord), -1) + 1 FROM ipsvc_dns_search WHERE netstack = ?1")
          : store.Prepare("INSERT INTO ipsvc_dns_server(netstack, address, ord) SELECT ?1, ?2, "
                          "coalesce(max(ord), -1) + 1 FROM ipsvc_dns_server WHERE netstack = ?1");
  insert.BindAll(netstack, value).Run();
}

void RemoveDnsEntry(Store& store, const std::string& netstack, bool domain,
                    const std::string& value) {
  // Deleting leaves gaps in ord. That does no harm because readers only sort by ord and
  // AppendDnsEntry continues from the maximum.
  Statement remove =
      domain ? store.Prepare("DELETE FROM ipsvc_dns_search WHERE netstack = ? AND "
                             "domain = ? COLLATE NOCASE")
             : store.Prepare("DELETE FROM ipsvc_dns_server WHERE netstack = ? AND address = ?");
  remove.BindAll(netstack, value).Run();
}

void ClearDnsServers(Store& store, const std::string& netstack) {
  // Only servers are removed; the search domains of the netstack stay.
  store.Prepare("DELETE FROM ipsvc_dns_server WHERE netstack = ?").Bind(1, netstack).Run();
}

void CheckSearchDomain(const std::string& domain) {
  // Uses the same name validator that InsertHostsEntry applies to host names and aliases.
  if (!Values::IsValidHostName(domain))
    throw HostCtlException("Invalid search domain '" + domain +
                           "': expected a domain name made of letters, digits, hyphens and dots");
}

void InsertHostsEntry(Store& store, const std::string& ip, const std::string& hostname,
                      const std::vector<std::string>& aliases, const std::string& comment,
                      bool system) {
  // The address is parsed first. Its text form is used only in messages, while the stored and
  // compared value is the binary encoding from BindAddress.
  const IpAddress parsed = HostsAddress(ip);
  const std::string address = parsed.GetStringAddress();
  if (!Values::IsValidHostName(hostname))
    throw HostCtlException("Invalid host name '" + hostname + "'");
  std::string joined;
  // Every alias is validated before anything is written. Aliases are joined with single spaces,
  // and that joined string is what gets stored and compared.
  for (const std::string& alias : aliases) {
    if (!Values::IsValidHostName(alias))
      throw HostCtlException("Invalid alias '" + alias + "'");
    joined += (joined.empty() ? "" : " ") + alias;
  }
  // Both carriage return and line feed are refused anywhere in the comment.
  if (comment.find_first_of("\r\n") != std::string::npos)
    throw HostCtlException("The comment must be a single line");
  // An entry is identified by its address and its host name compared without case. Aliases,
  // comment and system flag are not part of the key.
  Statement existing = store.Prepare("SELECT aliases, comment FROM ipsvc_hosts WHERE address = ? "
                                     "AND hostname = ? COLLATE NOCASE");
  BindAddress(existing, 1, parsed);
  existing.Bind(2, hostname);
  if (existing.Step()) {
    // Alias lists are quoted so an empty list shows as "". The comment is compared only when the
    // alias lists are equal, so at most one difference is reported.
    std::string difference =
        HostCtl::Lib::Differs("alias list", "\"" + existing.Text(0) + "\"", "\"" + joined + "\"");
    if (difference.empty())
      difference =
          HostCtl::Lib::Differs("comment", "\"" + existing.Text(1) + "\"", "\"" + comment + "\"");
    HostCtl::Lib::ThrowExists("An entry for " + address + " " + hostname + " already exists",
                              difference);
  }
  Statement insert = store.Prepare("INSERT INTO ipsvc_hosts(address, hostname, aliases, comment, "
                                   "system) VALUES(?, ?, ?, ?, ?)");
  BindAddress(insert, 1, parsed);
  insert.Bind(2, hostname).Bind(3, joined).Bind(4, comment).Bind(5, system).Run();
}

// Checks run in this order: name, addresses, code ranges, keys, SPI, name clash, destination and
// SPI clash, then insert. The code ranges are checked before the algorithm tables are indexed with
// those codes.
void InsertSa(Store& store, const IpSecSadParam& sa) {
  if (sa.name.empty())
    throw HostCtlException("An SA needs a name");
  if (sa.name.size() > 127)
    throw HostCtlException("An SA name is at most 127 bytes long");
  if (sa.name == "UNKNOWN")
    throw HostCtlException("The SA name UNKNOWN is reserved");
  // Both addresses must parse as IPv6, otherwise the Ipv6Address constructor throws. Canonical
  // text is stored so later comparisons match equal addresses.
  std::string source = CanonicalIpv6(sa.srcAddress);
  std::string destination = CanonicalIpv6(sa.dstAddress);
  auto inRange = [](int code, std::size_t size) {
    return code >= 0 && static_cast<std::size_t>(code) < size;
  };
  // Mode must be 0 or 1. Each other code must be a valid index into its table of names.
  if (!inRange(sa.mode, 2) || !inRange(sa.encryptionAlgorithm, Values::kIpSecEncryption.size()) ||
      !inRange(sa.integrityAlgorithm, Values::kIpSecIntegrity.size()) ||
      !inRange(sa.state, Values::kIpSecSaState.size()))
    throw HostCtlException("Invalid code in the SA " + sa.name);
  CheckKey("encryption", Values::kIpSecEncryption[sa.encryptionAlgorithm], sa.encryptionKey,
           Values::IpSecEncryptionKeyLength(sa.encryptionAlgorithm));
  CheckKey("integrity", Values::kIpSecIntegrity[sa.integrityAlgorithm], sa.integrityKey,
           Values::IpSecIntegrityKeyLength(sa.integrityAlgorithm));
  // For example, SPI 255 is refused and SPI 256 is accepted.
  if (sa.spi < 256)
    throw HostCtlException("SPI values 0 to 255 are reserved");
  // The name "auto" skips the name clash check, so several SAs may be called "auto". They still
  // have to differ in destination or SPI.
  if (sa.name != "auto") {
    Statement named = store.Prepare("SELECT 1 FROM ipsvc_ipsec_sa WHERE name = ?");
    named.Bind(1, sa.name);
    if (named.Step()) {
      // The keys are compared, never echoed.
      Statement held = store.Prepare(
          "SELECT source = ?2 AND destination = ?3 AND spi = ?4 AND mode = ?5 AND encryption = ?6 "
          "AND integrity = ?7 AND encryption_key = ?8 AND integrity_key = ?9 AND state = ?10 AND "
          "lifetime = ?11 FROM ipsvc_ipsec_sa WHERE name = ?1");
      held.BindAll(sa.name, source, destination, static_cast<int64_t>(sa.spi), sa.mode,
                   sa.encryptionAlgorithm, sa.integrityAlgorithm, sa.encryptionKey, sa.integrityKey,
                   sa.state, static_cast<int64_t>(sa.lifetime));
      HostCtl::Lib::ThrowExists("An SA named " + sa.name + " already exists",
                                held.Step() && held.Bool(0) ? "" : "its settings or keys differ");
    }
  }
  // Each destination and SPI pair may belong to one SA only, whatever the names. Because the
  // destination is canonical, "::1" and "0:0:0:0:0:0:0:1" collide.
  Statement same =
      store.Prepare("SELECT name FROM ipsvc_ipsec_sa WHERE destination = ? AND spi = ?");
  enum { kName };
  same.BindAll(destination, static_cast<int64_t>(sa.spi));
  if (same.Step())
    throw HostCtlException("The SA " + same.Text(kName) + " already uses destination " +
                           destination + " with that SPI");
  store
      .Prepare("INSERT INTO ipsvc_ipsec_sa(name, source, destination, spi, mode, encryption, "
               "integrity, encryption_key, integrity_key, state, lifetime) "
               "VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .BindAll(sa.name, source, destination, static_cast<int64_t>(sa.spi), sa.mode,
               sa.encryptionAlgorithm, sa.integrityAlgorithm, sa.encryptionKey, sa.integrityKey,
               sa.state, static_cast<int64_t>(sa.lifetime))
      .Run();
}

// Follows the same order as InsertSa: name, addresses, codes, prefixes, ports, name clash, SA
// reference, traffic clash, then insert.
void InsertSp(Store& store, const IpSecSpdParam& sp) {
  if (sp.name.empty())
    throw HostCtlException("An SP needs a name");
  if (sp.name.size() > 127)
    throw HostCtlException("An SP name is at most 127 bytes long");
  std::string source = CanonicalIpv6(sp.srcAddress);
  std::string destination = CanonicalIpv6(sp.dstAddress);
  auto inRange = [](int code, std::size_t size) {
    return code >= 0 && static_cast<std::size_t>(code) < size;
  };
  if (!inRange(sp.ulProto, Values::kIpSecProtocol.size()) ||
      !inRange(sp.direction, Values::kIpSecDirection.size()) ||
      !inRange(sp.action, Values::kIpSecAction.size()) ||
      !inRange(sp.mode, Values::kIpSecSaMode.size()))
    throw HostCtlException("Invalid code in the SP " + sp.name);
  // Both prefix lengths must lie between 0 and 128, the bit length of an IPv6 address.
  if (sp.srcPrefixLength < 0 || sp.srcPrefixLength > 128 || sp.dstPrefixLength < 0 ||
      sp.dstPrefixLength > 128)
    throw HostCtlException("Invalid prefix length in the SP " + sp.name);
  if (sp.srcPort > 65535 || sp.dstPort > 65535)
    throw HostCtlException("Ports must be in the range 0 to 65535");
  // The protocol code was range-checked above, so indexing the protocol table here is within
  // bounds.
  const std::string& proto = Values::kIpSecProtocol[sp.ulProto];
  // Zero ports are allowed with any protocol. For example, a nonzero port with a protocol other
  // than tcp or udp is refused.
  if ((sp.srcPort != 0 || sp.dstPort != 0) && proto != "tcp" && proto != "udp")
    throw HostCtlException("Ports can only be given with the tcp or udp protocol");
  Statement named = store.Prepare("SELECT 1 FROM ipsvc_ipsec_sp WHERE name = ?");
  named.Bind(1, sp.name);
  // As for SAs, all eleven settings are compared in SQL. An empty difference is passed only when
  // they all match.
  if (named.Step()) {
    Statement held = store.Prepare(
        "SELECT source = ?2 AND source_prefix = ?3 AND source_port = ?4 AND destination = ?5 AND "
        "destination_prefix = ?6 AND destination_port = ?7 AND protocol = ?8 AND direction = ?9 "
        "AND action = ?10 AND mode = ?11 AND sa_name = ?12 FROM ipsvc_ipsec_sp WHERE name = ?1");
    held.BindAll(sp.name, source, sp.srcPrefixLength, static_cast<int64_t>(sp.srcPort), destination,
                 sp.dstPrefixLength, static_cast<int64_t>(sp.dstPort), sp.ulProto, sp.direction,
                 sp.action, sp.mode, sp.saName);
    HostCtl::Lib::ThrowExists("An SP named " + sp.name + " already exists",
                              held.Step() && held.Bool(0) ? "" : "its settings differ");
  }
  // The name "UNKNOWN" is stored as an empty sa_name with sa_lost set, without a lookup. Any other
  // non-empty name must belong to an existing SA, and "auto" is refused even if SA rows named
  // "auto" exist. An empty name needs no SA.
  bool lost = sp.saName == "UNKNOWN";
  if (!sp.saName.empty() && !lost) {
    Statement sa = store.Prepare("SELECT 1 FROM ipsvc_ipsec_sa WHERE name = ?");
    sa.Bind(1, sp.saName);
    if (!sa.Step() || sp.saName == "auto")
      throw HostCtlException("No SA named " + sp.saName + " exists");
  }
  // The traffic selector is the two addresses, prefixes and ports together with protocol and
  // direction. Action, mode and SA are not part of it, so two SPs that differ only in direction
  // may coexist.
  Statement same = store.Prepare(
      "SELECT name FROM ipsvc_ipsec_sp WHERE source = ? AND source_prefix = ? AND source_port = "
      "? AND destination = ? AND destination_prefix = ? AND destination_port = ? AND protocol = "
      "? AND direction = ?");
  enum { kName };
  same.BindAll(source, sp.srcPrefixLength, static_cast<int64_t>(sp.srcPort), destination,
               sp.dstPrefixLength, static_cast<int64_t>(sp.dstPort), sp.ulProto, sp.direction);
  if (same.Step())
    throw HostCtlException("The SP " + same.Text(kName) +
                           " already covers that traffic in that direction");
  // The final value writes sa_lost as a boolean so later reads can tell a lost SA from an empty
  // one.
  store
      .Prepare("INSERT INTO ipsvc_ipsec_sp(name, source, source_prefix, source_port, "
               "destination, destination_prefix, destination_port, protocol, direction, action, "
               "mode, sa_name, sa_lost) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .BindAll(sp.name, source, sp.srcPrefixLength, static_cast<int64_t>(sp.srcPort), destination,
               sp.dstPrefixLength, static_cast<int64_t>(sp.dstPort), sp.ulProto, sp.direction,
               sp.action, sp.mode, lost ? std::string() : sp.saName, lost)
      .Run();
}

} // namespace Model::IpSvc
