//===- sim/Routing.h - Routing of one netstack ----------------------------===//
//
// The routing service of one netstack instance: its IPv4 and IPv6 routing
// tables (static routes, the routes of the interfaces' own subnets and the
// default route), its running and configured default gateways, and its
// neighbour caches. Every operation reads or changes the host at once.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "HostCtl/Network/PortsetGetType.h"
#include "HostCtl/Network/Routing.h"
#include "backend/Backend.h"
#include "sim/HostStore.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Sim {

/// The sources of the routes of one listing, by network key. A listing can
/// hold millions of routes but only a few distinct sources, so each route
/// costs one sorted (key, source number) pair: 16 bytes instead of a hash
/// node with its own string.
class RouteSources {
public:
  void Clear();
  /// Adds the source of the route with \p key; the first one of a key stays.
  void Add(uint64_t key, const std::string& source);
  /// The source added first for \p key, or nullptr.
  const std::string* Find(uint64_t key);

private:
  std::vector<std::pair<uint64_t, uint32_t>> entries_; ///< Key, index into names_.
  std::vector<std::string> names_;                     ///< Distinct sources.
  std::unordered_map<std::string, uint32_t> numbers_;  ///< Index of each name.
  bool sorted_ = true; ///< entries_ is in key order (stable: first added first).
};

class Routing : public HostCtl::Backend::Routing, private UsesStore {
public:
  /// The service of netstack \p netstackKey (checked when first used).
  Routing(StorePtr store, std::string netstackKey);

  void SetNetstackInstanceKey(const std::string& key) override;
  const std::string& GetNetstackInstanceKey() const { return netstack_; }
  /// Drops what the service remembers of earlier reads.
  void Refresh() override;

#define HOST_OP HOST_OP_OVERRIDE
#include "backend/Routing.def"

private:
  std::string netstack_; ///< Key of the netstack instance.
  /// The key of \p network in sources_: its address and prefix length.
  static uint64_t SourceKey(const HostCtl::Network::Ipv4Network& network);
  /// Sources of the routes the last IPv4 listing returned, by SourceKey.
  RouteSources sources_;
};

} // namespace Sim
