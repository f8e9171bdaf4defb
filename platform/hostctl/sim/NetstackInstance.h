//===- sim/NetstackInstance.h - A netstack of the host --------------------===//
//
// NetstackInstance is either a netstack instance of the host (as
// Network hands it out) or a new instance not yet added to the host
// (built with its settings and passed to Network::AddNetstackInstance).
// It caches the instance's settings; the getters reload them first when the
// object is stale.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "HostCtl/Network/NetstackInstance.h"
#include "backend/Backend.h"
#include "sim/HostStore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Sim {

/// The settings of one netstack instance as the host stores them.
struct NetstackData {
  std::string key;                ///< Instance key.
  std::string name;               ///< Display name.
  uint32_t state = 0;             ///< STATE_ENABLED or STATE_DISABLED.
  uint32_t maxConnections = 0;    ///< Configured maximum connections.
  uint32_t curMaxConnections = 0; ///< Running maximum connections.
  std::string ccAlgorithm;        ///< Congestion control algorithm.
  bool ipv6 = true;               ///< Configured IPv6 switch.
  bool curIpv6 = true;            ///< Running IPv6 switch.
  std::string ecn;                ///< ECN mode.
};

class NetstackInstance : public HostCtl::Network::NetstackInstance, private UsesStore {
public:
  /// Smallest and largest maximum connection count the kernel accepts.
  static constexpr uint32_t MIN_MAX_CONNECTIONS = 1000;
  static constexpr uint32_t MAX_MAX_CONNECTIONS = 100000;

  /// A new instance, not yet on the host. \p layoutVersion is the version of
  /// the settings layout (2 is the current one); \p store is the host's it
  /// is meant for.
  NetstackInstance(StorePtr store, std::string key, uint32_t maxConnections,
                   std::string ccAlgorithm, bool ipv6Enabled, uint32_t layoutVersion,
                   std::string ecn);
  /// An instance of the host, with its settings as read.
  NetstackInstance(StorePtr store, NetstackData data);
  ~NetstackInstance() override;

  /// The supported congestion control algorithms.
  static std::vector<std::string> GetCongestionControlAlgorithmList();

  /// Marks the cached settings stale; the next getter reloads them.
  void Invalidate() { stale_ = true; }
  const NetstackData& GetData() const { return data_; }

#define HOST_OP HOST_OP_OVERRIDE
#include "backend/NetstackInstance.def"

private:
  void Refresh();
  NetstackData data_;  ///< Cached settings.
  bool onHost_;        ///< The instance was read from the host.
  bool stale_ = false; ///< Reload before the next read.
};

} // namespace Sim
