//===- HostCtl/Values/Routes.h - Route sources and neighbour codes ---------===//
//
// What every host and the simulated host's store agree on for routes and
// neighbour caches: where a route came from, the networks of the default
// routes and the texts of the neighbour codes.
//
// A value header, as every header of HostCtl/Values: it names no handle and
// no backend, so that the store (model/) may include it.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "HostCtl/Network/Address.h"

#include <string>
#include <vector>

namespace HostCtl::Values {

/// Sources of routes.
inline constexpr const char* kRouteSourceUser = "user";           ///< Added by a user.
inline constexpr const char* kRouteSourceConfig = "config";       ///< The configured gateway.
inline constexpr const char* kRouteSourceDhcp = "dhcp";           ///< Learnt from a DHCP lease.
inline constexpr const char* kRouteSourceConnected = "connected"; ///< An interface's own subnet.

/// The network of the default route: 0.0.0.0/0.
extern const Network::Ipv4Network kDefaultIpv4Route;
/// The network of the default route: ::/0.
extern const Network::Ipv6Network kDefaultIpv6Route;

/// Texts of the neighbour type and IPv6 state codes, indexed by code.
const std::vector<std::string>& NeighborTypeNames();
const std::vector<std::string>& NeighborStateNames();

} // namespace HostCtl::Values
