//===- Backend.cpp - Operations a backend has not overridden ---------------===//
//
// Every default throws NotAvailableException naming the operation, except the
// Make functions, which hand out these defaults, the few operations whose
// doing nothing is the honest answer (documented in Backend.h), and the
// network root's kernel-interface service, which is the handle over the
// backend's own kernel interfaces.
//
//===----------------------------------------------------------------------===//
#include "backend/Backend.h"

#include "HostCtl/Lib.h"
#include "TvkCtl/Network/TvkNicImpl.h"

namespace HostCtl::Backend {

using namespace HostCtl::Network;

#define NOT_AVAILABLE(op) Unavailable(#op)
/// A table line of \p Class as its default.
#define NOT_AVAILABLE_IN(Class, Ret, Name, Params, Qual)                                           \
  Ret Class::Name Params Qual {                                                                    \
    Unavailable(#Name);                                                                            \
  }

// --- Network root.
Network::~Network() = default;
#define HOST_OP(Ret, Name, Params, Args, Qual) NOT_AVAILABLE_IN(Network, Ret, Name, Params, Qual)
#include "backend/Network.def"
std::unique_ptr<TvKernelNicInfo> Network::GetTvKernelNicInfo() {
  // The kernel-interface service of the same host: the handle over this
  // backend's kernel interfaces, which are not available where it has none.
  return std::make_unique<TvkCtl::Network::TvKernelNicInfoImpl>();
}

// --- Kernel interfaces.
KernelNics::~KernelNics() = default;
#define HOST_OP(Ret, Name, Params, Args, Qual) NOT_AVAILABLE_IN(KernelNics, Ret, Name, Params, Qual)
#include "backend/KernelNics.def"

// --- New netstack instances.
NetstackInstance::~NetstackInstance() = default;
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  NOT_AVAILABLE_IN(NetstackInstance, Ret, Name, Params, Qual)
#include "backend/NetstackInstance.def"

// --- Routing.
Routing::~Routing() = default;
#define HOST_OP(Ret, Name, Params, Args, Qual) NOT_AVAILABLE_IN(Routing, Ret, Name, Params, Qual)
#include "backend/Routing.def"
void Routing::SetNetstackInstanceKey(const std::string&) {}
void Routing::Refresh() {}

// --- Switches.
Switches::~Switches() = default;
#define HOST_OP(Ret, Name, Params, Args, Qual) NOT_AVAILABLE_IN(Switches, Ret, Name, Params, Qual)
#include "backend/Switches.def"

// --- Port groups.
PortGroup::~PortGroup() = default;
#define HOST_OP(Ret, Name, Params, Args, Qual) NOT_AVAILABLE_IN(PortGroup, Ret, Name, Params, Qual)
#include "backend/PortGroup.def"

// --- Distributed ports.
DVPort::~DVPort() = default;
#define HOST_OP(Ret, Name, Params, Args, Qual) NOT_AVAILABLE_IN(DVPort, Ret, Name, Params, Qual)
#include "backend/DVPort.def"

// --- Physical NICs.
Pnic::~Pnic() = default;
#define HOST_OP(Ret, Name, Params, Args, Qual) NOT_AVAILABLE_IN(Pnic, Ret, Name, Params, Qual)
#include "backend/Pnic.def"

// --- DCB.
Dcb::~Dcb() = default;
#define HOST_OP(Ret, Name, Params, Args, Qual) NOT_AVAILABLE_IN(Dcb, Ret, Name, Params, Qual)
#include "backend/Dcb.def"

// --- DNS.
Dns::~Dns() = default;
#define HOST_OP(Ret, Name, Params, Args, Qual) NOT_AVAILABLE_IN(Dns, Ret, Name, Params, Qual)
#include "backend/Dns.def"

// --- Hosts table.
HostsTable::~HostsTable() = default;
#define HOST_OP(Ret, Name, Params, Args, Qual) NOT_AVAILABLE_IN(HostsTable, Ret, Name, Params, Qual)
#include "backend/HostsTable.def"

// --- IPsec.
IpSec::~IpSec() = default;
#define HOST_OP(Ret, Name, Params, Args, Qual) NOT_AVAILABLE_IN(IpSec, Ret, Name, Params, Qual)
#include "backend/IpSec.def"

// --- System.
System::~System() = default;
#define HOST_OP(Ret, Name, Params, Args, Qual) NOT_AVAILABLE_IN(System, Ret, Name, Params, Qual)
#include "backend/System.def"

// --- Modules and worlds.
Module::~Module() = default;
#define HOST_OP(Ret, Name, Params, Args, Qual) NOT_AVAILABLE_IN(Module, Ret, Name, Params, Qual)
#include "backend/Module.def"

Resource::~Resource() = default;
#define HOST_OP(Ret, Name, Params, Args, Qual) NOT_AVAILABLE_IN(Resource, Ret, Name, Params, Qual)
#include "backend/Resource.def"

// --- The backend.
Backend::~Backend() = default;
std::unique_ptr<Network> Backend::MakeNetwork() {
  return std::make_unique<Network>();
}
std::unique_ptr<TvKernelNicInfo> Backend::MakeKernelNics() {
  return std::make_unique<KernelNics>();
}
std::unique_ptr<HostCtl::Network::NetstackInstance>
Backend::MakeNewNetstackInstance(const std::string&, uint32_t, const std::string&, bool, uint32_t,
                                 const std::string&) {
  return std::make_unique<NetstackInstance>();
}
std::unique_ptr<Routing> Backend::MakeRouting(const std::string&) {
  return std::make_unique<Routing>();
}
std::unique_ptr<Switches> Backend::MakeSwitches() {
  return std::make_unique<Switches>();
}
std::unique_ptr<PortGroup> Backend::MakePortGroup(const std::string&) {
  return std::make_unique<PortGroup>();
}
std::unique_ptr<DVPort> Backend::MakeDVPort(const DVPortParam&) {
  return std::make_unique<DVPort>();
}
std::unique_ptr<DVPort> Backend::MakeDVPort(const std::string&, const std::string&) {
  return std::make_unique<DVPort>();
}
std::unique_ptr<Pnic> Backend::MakePnic(const std::string&) {
  return std::make_unique<Pnic>();
}
std::unique_ptr<Dcb> Backend::MakeDcb(const std::string&) {
  return std::make_unique<Dcb>();
}
std::unique_ptr<Dns> Backend::MakeDns(const std::string&) {
  return std::make_unique<Dns>();
}
std::unique_ptr<HostsTable> Backend::MakeHostsTable() {
  return std::make_unique<HostsTable>();
}
std::unique_ptr<IpSec> Backend::MakeIpSec() {
  return std::make_unique<IpSec>();
}
std::unique_ptr<System> Backend::MakeSystem() {
  return std::make_unique<System>();
}
std::unique_ptr<Module> Backend::MakeModule(const std::string&) {
  return std::make_unique<Module>();
}
std::unique_ptr<Resource> Backend::MakeResource() {
  return std::make_unique<Resource>();
}

std::unique_ptr<DVSwitch> Backend::GetDVSwitchByName(const std::string&) {
  NOT_AVAILABLE(GetDVSwitchByName);
}
std::unique_ptr<VirtualSwitch> Backend::GetVirtualSwitchById(const std::string&, PortsetGetType) {
  NOT_AVAILABLE(GetVirtualSwitchById);
}
std::unique_ptr<HostCtl::Network::PortGroup> Backend::GetPortGroupByName(const std::string&) {
  NOT_AVAILABLE(GetPortGroupByName);
}
std::unique_ptr<HostCtl::Network::DVPort> Backend::GetDVPort(const DVPortParam&) {
  NOT_AVAILABLE(GetDVPort);
}
std::unique_ptr<HostCtl::SmartNic::SmartNic> Backend::GetSmartNicByPnic(const std::string&) {
  NOT_AVAILABLE(GetSmartNicByPnic);
}
bool Backend::IsValidPnic(const std::string&) {
  NOT_AVAILABLE(IsValidPnic);
}
bool Backend::IsValidVirtualSwitch(const std::string&) {
  NOT_AVAILABLE(IsValidVirtualSwitch);
}
std::string Backend::GetHwCapName(int) {
  NOT_AVAILABLE(GetHwCapName);
}
std::vector<std::string> Backend::GetCongestionControlAlgorithmList() {
  NOT_AVAILABLE(GetCongestionControlAlgorithmList);
}
std::string Backend::GetWorldName(int64_t) {
  NOT_AVAILABLE(GetWorldName);
}
int Backend::Exec(const std::string&, bool, bool, bool) {
  NOT_AVAILABLE(TvkCtl_Exec);
}

bool Backend::HasTransactions() const {
  return false;
}
void Backend::SetLockTimeout(int milliseconds) {}
void Backend::BeginCommand(bool changes) {}
void Backend::EndCommand(bool keep) {}
void Backend::BeginBatch() {}
void Backend::EndBatch(bool commit) {
  if (!commit)
    throw HostCtl::Lib::HostCtlException(
        "Cannot undo the batch: " + Describe() +
        " has no transactions, so the changes of the lines that ran are kept");
}
bool Backend::BatchLost() const {
  return false;
}
void Backend::SetDryRun(bool on) {
  if (on)
    throw HostCtl::Lib::HostCtlException("--dry-run is not available on this host");
}
HostCtl::ChangeReport Backend::TakeChanges() {
  return {};
}
void Backend::NoteCommand(const std::vector<std::string>&, int) {}

} // namespace HostCtl::Backend
