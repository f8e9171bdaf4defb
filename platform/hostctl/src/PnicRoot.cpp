//===- PnicRoot.cpp - Handle on a physical NIC of the host ----------------===//
#include "TvkCtl/Network/PnicImpl.h"

#include "backend/Backend.h"

namespace TvkCtl::Network {

using HostCtl::Backend::Current;

// The backend current at construction makes the operations object for the NIC of this name.
PnicImpl::PnicImpl(const std::string& name) : ops_(Current().MakePnic(name)) {}
PnicImpl::~PnicImpl() = default;

bool PnicImpl::IsValidPnic(const std::string& name) {
  // Name validity is asked of the backend, without making a handle.
  return Current().IsValidPnic(name);
}

std::string PnicImpl::GetHwCapName(int bit) {
  // Capability bit names also come from the current backend.
  return Current().GetHwCapName(bit);
}

#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  HOST_OP_FORWARD(PnicImpl, Ret, Name, Params, Args, Qual)
#include "backend/Pnic.def"

} // namespace TvkCtl::Network
