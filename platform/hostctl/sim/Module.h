//===- sim/Module.h - A kernel module of the host -------------------------===//
//
// Module caches the module's state together with a stale mark; accessors
// refresh the cache first when the mark is set. Load and Unload change the
// host at once and mark the cache stale.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "backend/Backend.h"
#include "sim/HostStore.h"

#include <string>

namespace Sim {

class Module : public HostCtl::Backend::Module, private UsesStore {
public:
  /// The module named \p name; operations on a name that is no module of the
  /// host throw HostCtlException.
  Module(StorePtr store, std::string name);
  ~Module();

  const std::string& GetName() const { return name_; }

#define HOST_OP HOST_OP_OVERRIDE
#include "backend/Module.def"

private:
  std::string name_;    ///< Module name.
  bool loaded_ = false; ///< Cached state.
  bool stale_ = true;   ///< loaded_ must be read again.
};

} // namespace Sim
