//===- Module.cpp - Kernel modules of the simulated host ------------------===//
#include "sim/Module.h"

#include "HostCtl/Lib.h"
#include "HostCtl/System/SystemInfo.h"
#include "model/Store.h"

namespace Sim {

using HostCtl::Lib::HostCtlException;
using Model::Statement;
using Model::Store;

namespace {

/// The module's row: whether it is loaded; throws when the host has no such
/// module.
bool ReadLoaded(Store& store, const std::string& name) {
  Statement row = store.Prepare("SELECT loaded FROM kmodule WHERE name = ?");
  enum { kLoaded };
  row.Bind(1, name);
  if (!row.Step())
    throw HostCtlException("There is no kernel module named " + name);
  return row.Bool(kLoaded);
}

} // namespace

Module::Module(StorePtr store, std::string name)
    : UsesStore(std::move(store)), name_(std::move(name)) {}
Module::~Module() = default;

/// Whether the module is loaded.
bool Module::IsLoaded() {
  HostStore().CheckFault("IsLoaded", name_);
  if (stale_) {
    Refresh();
    stale_ = false;
  }
  return loaded_;
}

/// Re-reads the module's state.
void Module::Refresh() {
  Store& store = HostStore();
  loaded_ = store.Read([&] { return ReadLoaded(store, name_); });
}

/// Loads the module with the option string \p options; loading a loaded
/// module keeps it loaded. \p force loads it even when its options differ
/// from those it was loaded with (the options are then replaced).
void Module::Load(const std::string& options, bool force) {
  Store& store = HostStore();
  store.CheckFault("Load", name_);
  store.Write([&] {
    Statement row = store.Prepare("SELECT loaded, options FROM kmodule WHERE name = ?");
    enum { kLoaded, kOptions };
    row.Bind(1, name_);
    if (!row.Step())
      throw HostCtlException("There is no kernel module named " + name_);
    bool loaded = row.Bool(kLoaded);
    std::string current = row.Text(kOptions);
    if (loaded && current != options && !force)
      throw HostCtlException("Module " + name_ + " is loaded already with other options");
    store.Prepare("UPDATE kmodule SET loaded = 1, options = ? WHERE name = ?")
        .BindAll(options, name_)
        .Run();
  });
  stale_ = true;
}

/// Unloads the module; refused when it is not loaded.
void Module::Unload() {
  Store& store = HostStore();
  store.CheckFault("Unload", name_);
  store.Write([&] {
    if (!ReadLoaded(store, name_))
      throw HostCtlException("Module " + name_ + " is not loaded");
    store.Prepare("UPDATE kmodule SET loaded = 0, options = '' WHERE name = ?")
        .Bind(1, name_)
        .Run();
    // Unloading the firewall module takes its filters with it.
    if (name_ == HostCtl::System::FirewallModuleName)
      store.Prepare("UPDATE setting SET value = 0 WHERE key = 'firewall.filtersActive'").Run();
  });
  stale_ = true;
}

} // namespace Sim
