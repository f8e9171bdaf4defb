//===- sim/System.h - System information of the host ----------------------===//
#pragma once

#include "HostCtl/System/SystemInfo.h"
#include "backend/Backend.h"

namespace Sim {

/// The system-information root of the simulated host.
class System : public HostCtl::Backend::System {
public:
  System();
  ~System() override;

#define HOST_OP HOST_OP_OVERRIDE
#include "backend/System.def"
};

} // namespace Sim
