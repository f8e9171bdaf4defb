//===- sim/TvkNicImpl.h - Kernel interfaces of the host -------------------===//
//
// TvkNicImpl is one kernel interface of the simulated host; it caches the
// interface's attributes and reloads them when stale. KernelNics is
// the service that lists, adds and removes interfaces. The tag functions
// translate between tag types and their names.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "HostCtl/Network/TvkNic.h"
#include "TvkCtl/Network/TvkNicImpl.h"
#include "backend/Backend.h"
#include "sim/HostStore.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Sim {

// Tag names are the same on every host.
using TvkCtl::Network::TvkNicTagIdToName;
using TvkCtl::Network::TvkNicTagNameToId;

/// The cached attributes of a kernel interface.
struct TvkNicData {
  std::string name;      ///< Interface name.
  std::string netstack;  ///< Netstack key.
  std::string mac;       ///< MAC address text.
  uint32_t mtu = 0;      ///< MTU.
  uint32_t tsoMss = 0;   ///< TSO maximum segment size.
  uint32_t rxQueues = 0; ///< Receive dispatch queues.
  bool enabled = false;  ///< Administratively enabled.
  int64_t portId = 0;    ///< Port id; 0 without a port.
};

class TvkNicImpl : public HostCtl::Network::TvkNic,
                   public HostCtl::Network::TvkNicAnnounce,
                   private UsesStore {
public:
  /// The interface of that name (read on first use).
  TvkNicImpl(StorePtr store, std::string name);
  TvkNicImpl(StorePtr store, TvkNicData data);
  ~TvkNicImpl() override;

  void Refresh() override;
  std::string GetInterfaceName() override;
  HostCtl::Network::MacAddress GetMacAddress() override;
  uint32_t GetMtu() override;
  void SetMtu(uint32_t mtu) override;
  uint32_t GetTsoMss() override;
  uint32_t GetNumRxQueue() override;
  bool IsEnabled() override;
  void Enable() override;
  void Disable() override;
  std::unique_ptr<HostCtl::Network::ConnectionPoint> GetConnectionPoint() override;
  std::unique_ptr<HostCtl::Network::TvkNicPort> GetPort() override;
  std::string GetNetstackInstanceName() override;
  HostCtl::Network::IpConfig GetIpConfig() override;
  HostCtl::Network::IpConfig GetConfiguredIpConfig() override;
  void SetIpConfig(const HostCtl::Network::IpConfig& config) override;
  void Remove() override;
  void AddTag(HostCtl::Network::TvkNicTagType tag, bool persistOnly) override;
  void RemoveTag(HostCtl::Network::TvkNicTagType tag) override;
  void GetTags(std::vector<HostCtl::Network::TvkNicTagType>& tags) override;
  std::vector<HostCtl::Network::MulticastGroup> GetMulticastGroups() override;

  void Announce() override;

private:
  void Load();
  void SetEnabled(bool enabled);
  TvkNicData data_; ///< Cached attributes.
  bool stale_;      ///< Reload before the next read.
};

class KernelNics : public HostCtl::Network::TvKernelNicInfo, private UsesStore {
public:
  explicit KernelNics(StorePtr store);
  ~KernelNics() override;

#define HOST_OP HOST_OP_OVERRIDE
#include "backend/KernelNics.def"
};

} // namespace Sim
