//===- SystemRoots.cpp - Handles on the system roots and host entry points -===//
#include "HostCtl/Host.h"
#include "HostCtl/SmartNic.h"
#include "TvkCtl/Resource/ResourceInfoImpl.h"
#include "TvkCtl/Resource/WorldImpl.h"
#include "TvkCtl/System/ModuleImpl.h"
#include "TvkCtl/System/SystemInfoImpl.h"
#include "TvkCtl/Util.h"
#include "backend/Backend.h"

namespace TvkCtl::System {

using HostCtl::Backend::Current;

SystemInfoImpl::SystemInfoImpl() : ops_(Current().MakeSystem()) {}
SystemInfoImpl::~SystemInfoImpl() = default;

#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  HOST_OP_FORWARD(SystemInfoImpl, Ret, Name, Params, Args, Qual)
#include "backend/System.def"

// MakeModule reads name_ because name has already been moved from; this holds only while name_ is
// declared before ops_, since members initialize in declaration order, not in the order of this
// list.
ModuleImpl::ModuleImpl(std::string name)
    : name_(std::move(name)), ops_(Current().MakeModule(name_)) {}
ModuleImpl::~ModuleImpl() = default;

#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  HOST_OP_FORWARD(ModuleImpl, Ret, Name, Params, Args, Qual)
#include "backend/Module.def"

} // namespace TvkCtl::System

namespace TvkCtl::Resource {

ResourceInfoImpl::ResourceInfoImpl() : ops_(HostCtl::Backend::Current().MakeResource()) {}
ResourceInfoImpl::~ResourceInfoImpl() = default;

#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  HOST_OP_FORWARD(ResourceInfoImpl, Ret, Name, Params, Args, Qual)
#include "backend/Resource.def"

// Keeps only the id; no backend is consulted until a method such as GetWorldName is called.
WorldImpl::WorldImpl(int64_t worldId) : worldId_(worldId) {}

std::string WorldImpl::GetWorldName() const {
  // Looked up through the current backend on each call, so the name is the one at call time, not
  // at construction.
  return HostCtl::Backend::Current().GetWorldName(worldId_);
}

} // namespace TvkCtl::Resource

namespace TvkCtl::Util {

// Builds the option from the pool number: pool 3 gives "++respool=host/system/tvkservices/child3",
// and pool -1 gives a name ending in "child-1", since std::to_string keeps the sign.
std::string MakeChildRpTvkOption(int pool) {
  return "++respool=host/system/tvkservices/child" + std::to_string(pool);
}

int TvkCtl_Exec(const std::string& command, bool background, bool wait, bool captureOutput) {
  // The four flags and the returned int pass through unchanged; how background, wait and
  // captureOutput combine is left to the backend.
  return HostCtl::Backend::Current().Exec(command, background, wait, captureOutput);
}

} // namespace TvkCtl::Util

namespace HostCtl {

namespace {

/// The host object: its roots are the session's host's.
class SessionHost : public Host {
public:
  std::unique_ptr<Network::NetworkInfo> GetNetworkInfo() override {
    return Backend::Current().MakeNetwork();
  }
  std::unique_ptr<System::SystemInfo> GetSystemInfo() override {
    return Backend::Current().MakeSystem();
  }
};

} // namespace

// SessionHost holds no state, so each Get call on it builds a fresh root from the backend current
// at that call.
std::unique_ptr<Host> HostFactory::GetHost() {
  return std::make_unique<SessionHost>();
}

std::unique_ptr<SmartNic::SmartNic>
SmartNic::SmartNicInfo::GetSmartNicByPnic(const std::string& pnicName) {
  return Backend::Current().GetSmartNicByPnic(pnicName);
}

} // namespace HostCtl
