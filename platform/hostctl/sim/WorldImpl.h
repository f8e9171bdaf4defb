//===- sim/WorldImpl.h - A world (process) of the host --------------------===//
#pragma once

#include "sim/HostStore.h"

#include <cstdint>
#include <string>

namespace Sim {

/// A world of the host, by id; the VMs are worlds.
class WorldImpl : private UsesStore {
public:
  WorldImpl(StorePtr store, int64_t worldId);
  ~WorldImpl() = default;

  int64_t GetWorldId() const { return worldId_; }
  /// The world's name as the host keeps it; throws HostCtlException when the
  /// host has no world of this id.
  std::string GetWorldName() const;

private:
  int64_t worldId_; ///< World id.
};

} // namespace Sim
