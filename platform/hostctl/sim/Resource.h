//===- sim/Resource.h - Worlds of the host --------------------------------===//
#pragma once

#include "backend/Backend.h"
#include "sim/HostStore.h"

#include <cstdint>
#include <map>
#include <string>

namespace Sim {

class Resource : public HostCtl::Backend::Resource, private UsesStore {
public:
  explicit Resource(StorePtr store);
  ~Resource();

#define HOST_OP HOST_OP_OVERRIDE
#include "backend/Resource.def"

private:
  bool loaded_ = false;                  ///< names_ has been read.
  std::map<int64_t, std::string> names_; ///< World names by id.
};

} // namespace Sim
