//===- Backend.cpp - The simulated host as a backend -----------------------===//
//
// Every root of the simulated host is one of its objects; a batch is one
// store transaction.
//
//===----------------------------------------------------------------------===//
#include "sim/Backend.h"

#include "TvkCtl/Network/Switching.h"
#include "model/ChangeLog.h"
#include "model/ChangeRecorder.h"
#include "model/Store.h"
#include "sim/Dcb.h"
#include "sim/Dns.h"
#include "sim/HostStore.h"
#include "sim/HostsTable.h"
#include "sim/IpSec.h"
#include "sim/Module.h"
#include "sim/NetstackInstance.h"
#include "sim/Network.h"
#include "sim/Pnic.h"
#include "sim/Resource.h"
#include "sim/Routing.h"
#include "sim/Switching.h"
#include "sim/System.h"
#include "sim/TvkNicImpl.h"
#include "sim/WorldImpl.h"

#include <algorithm>
#include <utility>

namespace Sim {

StoreRef::StoreRef(std::string path) : path_(std::move(path)) {}
StoreRef::~StoreRef() = default;

Model::Store& StoreRef::Get() const {
  if (path_.empty() || path_ == Model::Store::HostPath())
    return Model::Store::Host();
  if (!own_)
    own_ = std::make_unique<Model::Store>(path_);
  return *own_;
}

namespace {

using namespace HostCtl;
namespace Ops = HostCtl::Backend;

class SimulatedHost final : public Ops::Backend {
public:
  /// The host at \p path ("": the one the process's store is pointed at).
  explicit SimulatedHost(std::string path)
      : store_(std::make_shared<const StoreRef>(std::move(path))) {}

  std::string Describe() const override { return "the simulated host"; }

  std::unique_ptr<Ops::Network> MakeNetwork() override { return std::make_unique<Network>(store_); }
  std::unique_ptr<HostCtl::Network::TvKernelNicInfo> MakeKernelNics() override {
    return std::make_unique<KernelNics>(store_);
  }
  std::unique_ptr<HostCtl::Network::NetstackInstance>
  MakeNewNetstackInstance(const std::string& key, uint32_t maxConnections,
                          const std::string& ccAlgorithm, bool ipv6Enabled, uint32_t layoutVersion,
                          const std::string& ecn) override {
    return std::make_unique<NetstackInstance>(store_, key, maxConnections, ccAlgorithm, ipv6Enabled,
                                              layoutVersion, ecn);
  }
  std::unique_ptr<Ops::Routing> MakeRouting(const std::string& netstack) override {
    return std::make_unique<Routing>(store_, netstack);
  }
  std::unique_ptr<Ops::Switches> MakeSwitches() override {
    return std::make_unique<Switches>(store_);
  }
  std::unique_ptr<Ops::PortGroup> MakePortGroup(const std::string& name) override {
    return std::make_unique<PortGroup>(store_, name);
  }
  std::unique_ptr<Ops::DVPort> MakeDVPort(const HostCtl::Network::DVPortParam& param) override {
    return std::make_unique<DVPort>(store_, param);
  }
  std::unique_ptr<Ops::DVPort> MakeDVPort(const std::string& switchId,
                                          const std::string& dvPortId) override {
    return std::make_unique<DVPort>(store_, switchId, dvPortId);
  }
  std::unique_ptr<Ops::Pnic> MakePnic(const std::string& name) override {
    return std::make_unique<Pnic>(store_, name);
  }
  std::unique_ptr<Ops::Dcb> MakeDcb(const std::string& nic) override {
    return std::make_unique<Dcb>(store_, nic);
  }
  std::unique_ptr<Ops::Dns> MakeDns(const std::string& netstack) override {
    return std::make_unique<Dns>(store_, netstack);
  }
  std::unique_ptr<Ops::HostsTable> MakeHostsTable() override {
    return std::make_unique<HostsTable>(store_);
  }
  std::unique_ptr<Ops::IpSec> MakeIpSec() override { return std::make_unique<IpSec>(store_); }
  std::unique_ptr<Ops::System> MakeSystem() override { return std::make_unique<System>(store_); }
  std::unique_ptr<Ops::Module> MakeModule(const std::string& name) override {
    return std::make_unique<Module>(store_, name);
  }
  std::unique_ptr<Ops::Resource> MakeResource() override {
    return std::make_unique<Resource>(store_);
  }

  std::unique_ptr<HostCtl::Network::DVSwitch> GetDVSwitchByName(const std::string& name) override {
    return Sim::GetDVSwitchByName(store_, name);
  }
  std::unique_ptr<HostCtl::Network::VirtualSwitch>
  GetVirtualSwitchById(const std::string& name, HostCtl::Network::PortsetGetType type) override {
    return Sim::GetVirtualSwitchById(store_, name, type);
  }
  std::unique_ptr<HostCtl::Network::PortGroup>
  GetPortGroupByName(const std::string& name) override {
    return Sim::GetPortGroupByName(store_, name);
  }
  std::unique_ptr<HostCtl::Network::DVPort>
  GetDVPort(const HostCtl::Network::DVPortParam& param) override {
    return Sim::GetDVPort(store_, param);
  }
  std::unique_ptr<SmartNic::SmartNic> GetSmartNicByPnic(const std::string& pnic) override {
    return Sim::GetSmartNicByPnic(store_->Get(), pnic);
  }
  bool IsValidPnic(const std::string& name) override {
    return Pnic::IsValidPnic(store_->Get(), name);
  }
  bool IsValidVirtualSwitch(const std::string& name) override {
    return PortsetImpl::IsValidVirtualSwitch(store_->Get(), name);
  }
  std::string GetHwCapName(int bit) override { return Pnic::GetHwCapName(store_->Get(), bit); }
  std::vector<std::string> GetCongestionControlAlgorithmList() override {
    return NetstackInstance::GetCongestionControlAlgorithmList();
  }
  std::string GetWorldName(int64_t worldId) override {
    return WorldImpl(store_, worldId).GetWorldName();
  }
  int Exec(const std::string& command, bool background, bool wait, bool captureOutput) override {
    return Sim::Exec(store_->Get(), command, background, wait, captureOutput);
  }

  bool HasTransactions() const override { return true; }
  void SetLockTimeout(int milliseconds) override { Model::Store::SetLockTimeout(milliseconds); }

  // A command that changes the host, or a batch, is watched from its start:
  // at its end the recorder tells what it changed, for the dry run's report
  // or for the change log.
  void BeginCommand(bool changes) override {
    if (!batch_)
      notes_.clear();
    if (changes && !recorder_.Active())
      recorder_.Begin(store_->Get(), dryRun_);
    else
      store_->Get().BeginUnit(changes);
    watching_.push_back(changes && !batch_);
  }
  void EndCommand(bool keep) override {
    const bool watched = !watching_.empty() && watching_.back();
    if (!watching_.empty())
      watching_.pop_back();
    if (watched)
      Finish(keep);
    else
      store_->Get().EndUnit(keep);
  }
  void BeginBatch() override {
    notes_.clear();
    recorder_.Begin(store_->Get(), dryRun_);
    batch_ = true;
  }
  void EndBatch(bool commit) override {
    batch_ = false;
    Finish(commit);
  }
  bool BatchLost() const override { return store_->Get().Lost(); }

  void SetDryRun(bool on) override { dryRun_ = on; }
  ChangeReport TakeChanges() override { return std::exchange(collected_, {}); }
  void NoteCommand(const std::vector<std::string>& words, int exitStatus) override {
    notes_.emplace_back(Model::LoggedCommandLine(words), exitStatus);
  }

private:
  /// Ends the watched unit; its report joins the collected ones. The log
  /// entry holds the noted lines (of a batch, one per line) and the worst
  /// exit status among them.
  void Finish(bool keep) {
    std::string command;
    int status = 0;
    for (const auto& [line, lineStatus] : notes_) {
      command += (command.empty() ? "" : "\n") + line;
      status = std::max(status, lineStatus);
    }
    notes_.clear();
    ChangeReport report = recorder_.End(keep, command, status);
    collected_.changes.insert(collected_.changes.end(), report.changes.begin(),
                              report.changes.end());
  }

  StorePtr store_;                                 ///< Handed to every object made.
  Model::ChangeRecorder recorder_;                 ///< Watches the open command or batch.
  bool dryRun_ = false;                            ///< Keep nothing; collect the changes.
  bool batch_ = false;                             ///< A batch is open.
  std::vector<bool> watching_;                     ///< Per open command: the recorder watches it.
  std::vector<std::pair<std::string, int>> notes_; ///< Command lines noted, with their status.
  ChangeReport collected_;                         ///< What dry runs changed, not taken yet.
};

} // namespace

} // namespace Sim

namespace Sim {

namespace {

/// The simulated host serves every --host value that no other backend
/// claims: the path of its database (empty: the store's current choice).
std::unique_ptr<HostCtl::Backend::Backend> MakeSimulatedHost(const std::string& path) {
  if (!path.empty())
    Model::Store::SetPath(path, HostCtl::Backend::CreateIfMissing());
  return std::make_unique<SimulatedHost>(path);
}

/// Registers the simulated host with the session when the program starts,
/// as the Linux host's module does when it is loaded.
[[maybe_unused]] const bool kRegistered = [] {
  HostCtl::Backend::RegisterFactory("", &MakeSimulatedHost);
  return true;
}();

} // namespace

} // namespace Sim
