//===- sim/Network.h - Network root of the host ---------------------------===//
#pragma once

#include "HostCtl/Network/Connection.h"
#include "HostCtl/Network/NetworkInfo.h"
#include "backend/Backend.h"
#include "sim/HostStore.h"

namespace Sim {

// Shares one store handle through the private UsesStore base.
class Network : public HostCtl::Backend::Network, private UsesStore {
public:
  explicit Network(StorePtr store);
  ~Network() override;

// Declares each operation in backend/Network.def as an override; the definitions are split between
// Network.cpp and Netstack.cpp.
#define HOST_OP HOST_OP_OVERRIDE
#include "backend/Network.def"

  // --- Kernel interfaces.
  std::unique_ptr<HostCtl::Network::TvKernelNicInfo> GetTvKernelNicInfo() override;
};

} // namespace Sim
