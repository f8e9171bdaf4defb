//===- sim/HostsTable.h - The host's name table ---------------------------===//
//
// The host's table of IP address to host name associations. Users add and
// remove their own entries; the host's system entries (its own names and the
// loopback names) are kept beside them and are neither listed nor removable
// through the user operations.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "backend/Backend.h"
#include "sim/HostStore.h"

#include <memory>
#include <string>
#include <vector>

namespace Sim {

using TvkCtl::Network::HostsFileEntry;

class HostsTable : public HostCtl::Backend::HostsTable, private UsesStore {
public:
  explicit HostsTable(StorePtr store);
  ~HostsTable();

#define HOST_OP HOST_OP_OVERRIDE
#include "backend/HostsTable.def"
};

} // namespace Sim
