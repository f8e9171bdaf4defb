//===- SwitchingRoots.cpp - Handles on the switching objects of the host --===//
#include "HostCtl/Network/NetworkInfo.h"
#include "TvkCtl/Network/Switching.h"
#include "backend/Backend.h"

namespace TvkCtl::Network {

using HostCtl::Backend::Current;

// Answered by whichever backend Current() returns at the time of the call; the portset keeps
// nothing of it.
bool PortsetImpl::IsValidVirtualSwitch(const std::string& name) {
  return Current().IsValidVirtualSwitch(name);
}

// --- PortGroupImpl.

PortGroupImpl::PortGroupImpl(const std::string& name) : ops_(Current().MakePortGroup(name)) {}
PortGroupImpl::~PortGroupImpl() = default;

#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  HOST_OP_FORWARD(PortGroupImpl, Ret, Name, Params, Args, Qual)
#include "backend/PortGroup.def"

// --- DVPortImpl.

DVPortImpl::DVPortImpl(const HostCtl::Network::DVPortParam& param)
    : ops_(Current().MakeDVPort(param)) {}
// The backend is asked for the port once, here, by switch id and port id, and the handle keeps the
// object it returns in ops_.
DVPortImpl::DVPortImpl(const std::string& switchId, const std::string& dvPortId)
    : ops_(Current().MakeDVPort(switchId, dvPortId)) {}
// Wraps a port object the caller already holds and takes it over; unlike the other constructors it
// does not consult Current().
DVPortImpl::DVPortImpl(std::unique_ptr<HostCtl::Backend::DVPort> port) : ops_(std::move(port)) {}
DVPortImpl::~DVPortImpl() = default;

#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  HOST_OP_FORWARD(DVPortImpl, Ret, Name, Params, Args, Qual)
#include "backend/DVPort.def"

// --- VirtualSwitchInfoImpl.

VirtualSwitchInfoImpl::VirtualSwitchInfoImpl() : ops_(Current().MakeSwitches()) {}
VirtualSwitchInfoImpl::~VirtualSwitchInfoImpl() = default;

#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  HOST_OP_FORWARD(VirtualSwitchInfoImpl, Ret, Name, Params, Args, Qual)
#include "backend/Switches.def"

} // namespace TvkCtl::Network

namespace HostCtl::Network {

// Each factory function below asks Current() at call time and hands the backend's result to the
// caller unchanged; nothing is cached between calls.
std::unique_ptr<NetworkInfo> NetworkFactory::GetNetworkInfo() {
  return HostCtl::Backend::Current().MakeNetwork();
}

std::unique_ptr<DVSwitch> NetworkFactory::GetDVSwitchByName(const std::string& name) {
  return HostCtl::Backend::Current().GetDVSwitchByName(name);
}

// The id travels in name; type is passed through untouched, so the backend alone decides how the
// switch is got.
std::unique_ptr<VirtualSwitch> NetworkFactory::GetVirtualSwitchById(const std::string& name,
                                                                    PortsetGetType type) {
  return HostCtl::Backend::Current().GetVirtualSwitchById(name, type);
}

std::unique_ptr<PortGroup> NetworkFactory::GetPortGroupByName(const std::string& name) {
  return HostCtl::Backend::Current().GetPortGroupByName(name);
}

std::unique_ptr<DVPort> NetworkFactory::GetDVPort(const DVPortParam& param) {
  return HostCtl::Backend::Current().GetDVPort(param);
}

} // namespace HostCtl::Network
