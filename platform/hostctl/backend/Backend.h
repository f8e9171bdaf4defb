//===- backend/Backend.h - What a host implementation provides -------------===//
//
// The TvkCtl root classes and the HostCtl factories are handles: each holds
// an operations object made by the session's Backend and forwards every call
// to it. A backend (the simulated host, the Linux kernel, a test's fake)
// derives from Backend and from the operation classes below and overrides
// what it can do. Every operation it leaves alone throws
// HostCtl::Lib::NotAvailableException, so a partial backend never invents a
// result; the session notes that it happened and the command host names the
// command that is not available (HostCtl/Session.h).
//
// This header is internal to the host library and its backends; the plug-in
// never sees it. docs/backends.md tells how to add a backend.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "HostCtl/Changes.h"
#include "HostCtl/Host.h"
#include "HostCtl/Network/Connection.h"
#include "HostCtl/Network/DcbRecords.h"
#include "HostCtl/Network/IpAddress.h"
#include "HostCtl/Network/IpSec.h"
#include "HostCtl/Network/NetworkInfo.h"
#include "HostCtl/Network/PnicHwRecords.h"
#include "HostCtl/Network/PortsetGetType.h"
#include "HostCtl/Network/Routing.h"
#include "HostCtl/SmartNic.h"
#include "HostCtl/System/SystemInfo.h"
#include "TvkCtl/Network/HostsFile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace HostCtl::Backend {

/// Throws NotAvailableException for \p operation on the session's host.
[[noreturn]] void Unavailable(const char* operation);

// Each operation class's operations are one table, backend/CLASS.def: a line
// HOST_OP(return type, name, (parameters), (arguments), qualifier) per
// operation. The table is expanded here into the class's declarations, in
// backend/Backend.cpp into its not-available defaults, in the handle (src/)
// into the forwarding, which does not compile when a line disagrees with the
// public header, and in a backend into its list of overrides. Adding an
// operation is adding its line to the table, its declaration to the public
// header when the handle offers it, and its implementations. What is not an
// operation with a not-available default (a service's Refresh, the netstack
// a routing service works on) is written out beside the table.

/// A line of a table as the declaration of an operation of a public
/// interface, or of one the backend class adds.
#define HOST_OP_OVERRIDE(Ret, Name, Params, Args, Qual) Ret Name Params Qual override;
#define HOST_OP_VIRTUAL(Ret, Name, Params, Args, Qual) virtual Ret Name Params Qual;
/// A table line as the handle \p Handle's forwarding to its operations
/// object ops_; the handle's header declares the operation.
#define HOST_OP_FORWARD(Handle, Ret, Name, Params, Args, Qual)                                     \
  Ret Handle::Name Params Qual {                                                                   \
    return ops_->Name Args;                                                                        \
  }

/// The network root: NICs, SR-IOV, netstacks, kernel interfaces, port
/// groups, ENS contexts and the connections of a netstack.
class Network : public HostCtl::Network::NetworkInfo {
public:
  ~Network() override;

  /// By default the handle over this backend's kernel interfaces
  /// (MakeKernelNics), so that the factory's road and the direct one meet.
  std::unique_ptr<HostCtl::Network::TvKernelNicInfo> GetTvKernelNicInfo() override;

#define HOST_OP HOST_OP_OVERRIDE
#define HOST_OP_EXTRA HOST_OP_VIRTUAL
#include "backend/Network.def"
};

/// The kernel interface service.
class KernelNics : public HostCtl::Network::TvKernelNicInfo {
public:
  ~KernelNics() override;

#define HOST_OP HOST_OP_OVERRIDE
#include "backend/KernelNics.def"
};

/// A netstack instance (a new one, made for NetworkInfo::AddNetstackInstance).
class NetstackInstance : public HostCtl::Network::NetstackInstance {
public:
  ~NetstackInstance() override;

#define HOST_OP HOST_OP_OVERRIDE
#include "backend/NetstackInstance.def"
};

/// The routing service of one netstack (TvkCtl::Network::RoutingInfoImpl).
class Routing {
public:
  virtual ~Routing();

  /// Works on another netstack from now on; the default does nothing.
  virtual void SetNetstackInstanceKey(const std::string& key);
  /// Forgets earlier reads; the default does nothing.
  virtual void Refresh();

#define HOST_OP HOST_OP_VIRTUAL
#include "backend/Routing.def"
};

/// The switch service (TvkCtl::Network::VirtualSwitchInfoImpl).
class Switches {
public:
  virtual ~Switches();

#define HOST_OP HOST_OP_VIRTUAL
#include "backend/Switches.def"
};

/// A port group by name (TvkCtl::Network::PortGroupImpl).
class PortGroup : public virtual HostCtl::Network::PortGroup {
public:
  ~PortGroup() override;

#define HOST_OP HOST_OP_OVERRIDE
#include "backend/PortGroup.def"
};

/// A distributed port (TvkCtl::Network::DVPortImpl).
class DVPort : public virtual HostCtl::Network::DVPort {
public:
  ~DVPort() override;

#define HOST_OP HOST_OP_OVERRIDE
#include "backend/DVPort.def"
};

/// A physical NIC by name (TvkCtl::Network::PnicImpl); a backend's listed
/// NICs may be the same class.
class Pnic : public HostCtl::Network::Pnic {
public:
  ~Pnic() override;

#define HOST_OP HOST_OP_OVERRIDE
#define HOST_OP_EXTRA HOST_OP_VIRTUAL
#include "backend/Pnic.def"
};

/// DCB state of one NIC (TvkCtl::Network::DcbInfoImpl).
class Dcb {
public:
  virtual ~Dcb();

#define HOST_OP HOST_OP_VIRTUAL
#include "backend/Dcb.def"
};

/// Resolver configuration of one netstack (TvkCtl::Network::DnsConfigImpl).
class Dns {
public:
  virtual ~Dns();

#define HOST_OP HOST_OP_VIRTUAL
#include "backend/Dns.def"
};

/// The hosts table (TvkCtl::Network::HostsFile).
class HostsTable {
public:
  virtual ~HostsTable();

#define HOST_OP HOST_OP_VIRTUAL
#include "backend/HostsTable.def"
};

/// The IPsec databases (TvkCtl::Network::IpSecConfigImpl).
class IpSec {
public:
  virtual ~IpSec();

#define HOST_OP HOST_OP_VIRTUAL
#include "backend/IpSec.def"
};

/// The system root: the firewall (TvkCtl::System::SystemInfoImpl).
class System : public HostCtl::System::SystemInfo {
public:
  ~System() override;

#define HOST_OP HOST_OP_OVERRIDE
#define HOST_OP_EXTRA HOST_OP_VIRTUAL
#include "backend/System.def"
};

/// A kernel module by name (TvkCtl::System::ModuleImpl).
class Module {
public:
  virtual ~Module();

#define HOST_OP HOST_OP_VIRTUAL
#include "backend/Module.def"
};

/// World names (TvkCtl::Resource::ResourceInfoImpl and WorldImpl).
class Resource {
public:
  virtual ~Resource();

#define HOST_OP HOST_OP_VIRTUAL
#include "backend/Resource.def"
};

/// One host implementation, made per session from the --host value.
class Backend {
public:
  virtual ~Backend();

  /// The host as a message names it, such as "a Linux host".
  virtual std::string Describe() const = 0;

  // --- Roots. The defaults make operation objects whose every operation is
  // not available, so constructing a root never fails.
  virtual std::unique_ptr<Network> MakeNetwork();
  virtual std::unique_ptr<HostCtl::Network::TvKernelNicInfo> MakeKernelNics();
  virtual std::unique_ptr<HostCtl::Network::NetstackInstance>
  MakeNewNetstackInstance(const std::string& key, uint32_t maxConnections,
                          const std::string& ccAlgorithm, bool ipv6Enabled, uint32_t layoutVersion,
                          const std::string& ecn);
  virtual std::unique_ptr<Routing> MakeRouting(const std::string& netstack);
  virtual std::unique_ptr<Switches> MakeSwitches();
  virtual std::unique_ptr<PortGroup> MakePortGroup(const std::string& name);
  virtual std::unique_ptr<DVPort> MakeDVPort(const HostCtl::Network::DVPortParam& param);
  virtual std::unique_ptr<DVPort> MakeDVPort(const std::string& switchId,
                                             const std::string& dvPortId);
  virtual std::unique_ptr<Pnic> MakePnic(const std::string& name);
  virtual std::unique_ptr<Dcb> MakeDcb(const std::string& nic);
  virtual std::unique_ptr<Dns> MakeDns(const std::string& netstack);
  virtual std::unique_ptr<HostsTable> MakeHostsTable();
  virtual std::unique_ptr<IpSec> MakeIpSec();
  virtual std::unique_ptr<System> MakeSystem();
  virtual std::unique_ptr<Module> MakeModule(const std::string& name);
  virtual std::unique_ptr<Resource> MakeResource();

  // --- Entry points that are no method of a root.
  virtual std::unique_ptr<HostCtl::Network::DVSwitch> GetDVSwitchByName(const std::string& name);
  virtual std::unique_ptr<HostCtl::Network::VirtualSwitch>
  GetVirtualSwitchById(const std::string& name, HostCtl::Network::PortsetGetType type);
  virtual std::unique_ptr<HostCtl::Network::PortGroup> GetPortGroupByName(const std::string& name);
  virtual std::unique_ptr<HostCtl::Network::DVPort>
  GetDVPort(const HostCtl::Network::DVPortParam& param);
  virtual std::unique_ptr<HostCtl::SmartNic::SmartNic> GetSmartNicByPnic(const std::string& pnic);
  virtual bool IsValidPnic(const std::string& name);
  virtual bool IsValidVirtualSwitch(const std::string& name);
  virtual std::string GetHwCapName(int bit);
  virtual std::vector<std::string> GetCongestionControlAlgorithmList();
  /// The world's name; throws when no world has that id.
  virtual std::string GetWorldName(int64_t worldId);
  /// Runs a host command line; see TvkCtl::Util::TvkCtl_Exec.
  virtual int Exec(const std::string& command, bool background, bool wait, bool captureOutput);

  // --- Transactions (HostCtl/Session.h). A backend with transactions runs a
  // command, and a batch, in one; the default has none: every change is kept
  // as it is made, BeginCommand and BeginBatch do nothing, EndCommand cannot
  // undo a command's changes, and EndBatch(false) is refused.
  virtual bool HasTransactions() const;
  /// How long a change waits for another process's lock (no effect without
  /// transactions).
  virtual void SetLockTimeout(int milliseconds);
  virtual void BeginCommand(bool changes);
  virtual void EndCommand(bool keep);
  virtual void BeginBatch();
  virtual void EndBatch(bool commit);
  /// Whether the batch's transaction was lost (never without transactions).
  virtual bool BatchLost() const;
  /// Dry run (HostCtl/Session.h). Default: refused with "--dry-run is not
  /// available on this host"; TakeChanges returns nothing; NoteCommand ignored.
  virtual void SetDryRun(bool on);
  virtual HostCtl::ChangeReport TakeChanges();
  virtual void NoteCommand(const std::vector<std::string>& words, int exitStatus);
};

/// Makes the backend for a --host value that the factory was registered for.
/// Throws HostCtl::Lib::HostCtlException when the host cannot be used.
using Factory = std::unique_ptr<Backend> (*)(const std::string& spec);

/// Installs \p factory for the --host values that \p scheme claims: a scheme
/// ending in ':' ("netns:") claims every value that starts with it, any other
/// ("linux") that value alone, and the empty scheme every value no other
/// scheme claims (a simulated host's path) and a process that chose no host.
/// A null \p factory removes the scheme's. The Linux host's module registers
/// "linux" and "netns:", the simulated host the empty scheme (sim/Backend.cpp).
void RegisterFactory(const std::string& scheme, Factory factory);

/// While a factory runs: whether the host was chosen as the default one, so
/// that a host kept in a file that is missing may be made (the simulated
/// host makes it from the demo profile).
bool CreateIfMissing();

/// A module that registers the factories of a scheme when it is loaded: the
/// session loads it the first time the scheme is asked for, with dlopen, and
/// calls its extern "C" OstraHost_Register().
struct ModuleFile {
  std::string (*path)() = nullptr; ///< Its file, found when first needed.
  std::string name;                ///< As a message names it ("the Linux host module (...)").
};

/// Installs \p module for \p scheme (claimed as RegisterFactory's); a module
/// without a path removes the scheme's.
void RegisterModule(const std::string& scheme, const ModuleFile& module);

/// The session's backend, made from the host chosen with
/// HostCtl::Session::SetHost (else by the empty scheme's factory: the
/// simulated host whose store was pointed at its database, as unit tests do)
/// on first use. Throws HostCtlException when that host cannot be used.
Backend& Current();

/// Drops the session's backend and its choice of host: the next use makes
/// the backend again as if nothing had been chosen (tests).
void ResetCurrent();

} // namespace HostCtl::Backend
