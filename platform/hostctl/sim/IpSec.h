//===- sim/IpSec.h - The kernel's IPsec databases -------------------------===//
//
// Adds, removes and lists the security associations and policies of the
// kernel, and translates between the texts users type and the codes of the
// records. Keys are checked against the length each algorithm needs.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "HostCtl/Network/IpSec.h"
#include "backend/Backend.h"
#include "sim/HostStore.h"

#include <array>
#include <string>
#include <vector>

namespace Sim {

class IpSec : public HostCtl::Backend::IpSec, private UsesStore {
public:
  explicit IpSec(StorePtr store);
  ~IpSec();

#define HOST_OP HOST_OP_OVERRIDE
#include "backend/IpSec.def"
};

} // namespace Sim
