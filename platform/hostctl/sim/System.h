//===- sim/System.h - System information of the host ----------------------===//
#pragma once

#include "HostCtl/System/SystemInfo.h"
#include "backend/Backend.h"
#include "sim/HostStore.h"

namespace Sim {

/// The system-information root of the simulated host.
class System : public HostCtl::Backend::System, private UsesStore {
public:
  explicit System(StorePtr store);
  ~System() override;

#define HOST_OP HOST_OP_OVERRIDE
#include "backend/System.def"
};

} // namespace Sim
