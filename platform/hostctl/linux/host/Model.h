//===- linux/host/Model.h - The mapping rules, on records ------------------===//
//
// How the host library's concepts are read off the kernel's records: which
// address is an interface's IPv4 address, which default route is its
// gateway, where a route came from, what the kernel takes away with a link
// or an address. Plain functions of linuxnet records, so that unit tests
// check them on records they make up (tests/linux/host).
//
//===----------------------------------------------------------------------===//
#pragma once

#include "LinuxNet/Addresses.h"
#include "LinuxNet/Links.h"
#include "LinuxNet/Neighbours.h"
#include "LinuxNet/Routes.h"
#include "LinuxNet/Xfrm.h"

#include <optional>
#include <string>
#include <vector>

namespace LinuxHost::Model {

/// Whether \p prefix holds \p address (of the same family).
bool Contains(const LinuxNet::IpPrefix& prefix, const LinuxNet::IpAddress& address);
/// The network of \p prefix (host bits cleared).
LinuxNet::IpPrefix NetworkOf(const LinuxNet::IpPrefix& prefix);
/// The directed broadcast address of an IPv4 prefix.
LinuxNet::IpAddress BroadcastOf(const LinuxNet::IpPrefix& prefix);

// --- Interfaces.

/// The IPv4 addresses of link \p index, in the kernel's order.
std::vector<LinuxNet::Address> Ipv4Of(const std::vector<LinuxNet::Address>& addresses, int index);
/// The address shown as an interface's IPv4 address: \p recorded while the
/// link has it (the address ostracli set last), else the link's first
/// primary IPv4 address; null when it has none.
const LinuxNet::Address* InterfaceIpv4(const std::vector<LinuxNet::Address>& addresses, int index,
                                       const std::optional<LinuxNet::IpPrefix>& recorded);
/// Whether \p route goes out through link \p index (one of its hops does).
bool Through(const LinuxNet::Route& route, int index);
/// The default route of the main table through link \p index alone that
/// the model calls the interface's gateway: the first the kernel lists
/// (the lowest metric); null when there is none.
const LinuxNet::Route* InterfaceDefault(const std::vector<LinuxNet::Route>& routes, int index,
                                        LinuxNet::Family family);
/// The netstack's default gateway: the first default route of the main
/// table that has a gateway (the one the kernel uses).
const LinuxNet::Route* NetstackDefault(const std::vector<LinuxNet::Route>& routes,
                                       LinuxNet::Family family);
/// The lowest metric from \p from up that no default route of the main
/// table of \p family has (IPv6 would merge two default routes of one
/// metric into one multipath route; IPv4 would refuse the second).
uint32_t FreeDefaultMetric(const std::vector<LinuxNet::Route>& routes, LinuxNet::Family family,
                           uint32_t from);
/// Whether \p gateway can be reached on link \p index without another
/// router: it is in the prefix of one of the link's \p addresses, or of a
/// route of the main table that goes through the link without a gateway;
/// an IPv6 link-local gateway always is.
bool OnLink(const LinuxNet::IpAddress& gateway, int index,
            const std::vector<LinuxNet::Address>& addresses,
            const std::vector<LinuxNet::Route>& routes);
/// The address a link has with \p gateway on its subnet, or null.
const LinuxNet::Address* SubnetOf(const LinuxNet::IpAddress& gateway,
                                  const std::vector<LinuxNet::Address>& addresses);

// --- Routes and addresses as the host library names them.

/// "connected" for the kernel's own routes, "dhcp" for a DHCP client's,
/// "user" for every other (static, boot, routing daemons).
const char* RouteSource(uint8_t protocol);
/// IPv6 address type code: AUTOCONF for what the kernel or router
/// advertisement made, DHCP for an address that expires, else STATIC.
int Ipv6Type(const LinuxNet::Address& address);
/// IPv6 address status code from the address flags.
int Ipv6Status(const LinuxNet::Address& address);
/// Whether the kernel made \p address (link-local, router advertisement,
/// loopback): it makes it again by itself.
bool IsKernelsAddress(const LinuxNet::Address& address);

// --- What the kernel takes away.

/// Records the kernel drops with a change, to be put back.
struct Dropped {
  std::vector<LinuxNet::Address> addresses;    ///< Addresses, in order.
  std::vector<LinuxNet::Route> routes;         ///< Routes, of every table but local.
  std::vector<LinuxNet::Neighbour> neighbours; ///< Permanent entries.
};
/// What `ip link set DEV down` takes from link \p index: its IPv6 addresses
/// (but the ones the kernel makes again), the routes through it that the
/// kernel does not make again by itself on up (router advertisements' too),
/// and its permanent neighbours.
Dropped DroppedByDown(int index, const std::vector<LinuxNet::Address>& addresses,
                      const std::vector<LinuxNet::Route>& routes,
                      const std::vector<LinuxNet::Neighbour>& neighbours);
/// What the link's last IPv4 address takes along when it goes: the IPv4
/// routes through it that the kernel did not make, and its permanent IPv4
/// neighbours.
Dropped DroppedWithIpv4(int index, const std::vector<LinuxNet::Route>& routes,
                        const std::vector<LinuxNet::Neighbour>& neighbours);

// --- Lines of steps, as ip, bridge and sysctl say them.

std::string RouteText(const char* verb, const LinuxNet::RouteSpec& route);
/// The route as ip names it, without the command ("default via 10.1.0.1
/// dev br0 metric 100").
std::string RouteName(const LinuxNet::RouteSpec& route);
std::string AddressText(const char* verb, const LinuxNet::AddressSpec& address);
std::string NeighbourText(const char* verb, const LinuxNet::NeighbourSpec& neighbour);
/// "ip link set DEV up", "... mtu 9000", "... master br0", "... address X".
std::string LinkText(const std::string& name, const LinuxNet::LinkChange& change);
/// The neighbour to add to make \p neighbour again.
LinuxNet::NeighbourSpec SpecOf(const LinuxNet::Neighbour& neighbour);

// --- IPsec: an add whose name is taken.

/// What the SA \p held, which has the name an add asks for, holds
/// otherwise than the add's \p asked: "its FIELD is HELD, not ASKED" for
/// the first field that differs (addresses, SPI, mode, algorithms,
/// lifetime), "its keys differ" for keys (never echoed), "" when the add
/// asks for the SA as it is. Fields the kernel fills in by itself (reqid,
/// the selector, an integrity algorithm's truncation) are not compared.
std::string SaDifference(const LinuxNet::XfrmState& held, const LinuxNet::XfrmState& asked);
/// As SaDifference, for a policy: its traffic (networks, ports,
/// protocol), direction, action and the SA its template names.
std::string SpDifference(const LinuxNet::XfrmPolicy& held, const LinuxNet::XfrmPolicy& asked);

} // namespace LinuxHost::Model
