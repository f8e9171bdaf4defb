//===- sim/Dcb.h - DCB state of one NIC -----------------------------------===//
//
// Dcb reads the Data Center Bridging state of one physical NIC of the
// simulated host. Every operation reads the host when called; a NIC that does
// not exist or has no DCB support makes it throw HostCtlException.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "HostCtl/Network/DcbRecords.h"
#include "backend/Backend.h"
#include "sim/HostStore.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Sim {

class Dcb : public HostCtl::Backend::Dcb, private UsesStore {
public:
  /// The DCB state of NIC \p nic; nothing is read until an operation is called.
  Dcb(StorePtr store, std::string nic);
  ~Dcb();

#define HOST_OP HOST_OP_OVERRIDE
#include "backend/Dcb.def"

private:
  std::string nic_; ///< NIC name.
};

} // namespace Sim
