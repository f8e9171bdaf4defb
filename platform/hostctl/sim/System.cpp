//===- System.cpp - Firewall state and the host object --------------------===//
#include "sim/System.h"

#include "HostCtl/Lib.h"
#include "HostCtl/System/Host.h"
#include "model/FirewallModel.h"
#include "sim/FirewallRulesetImpl.h"

namespace Sim {

using HostCtl::Lib::HostCtlException;
using HostCtl::System::FirewallModuleName;
using HostCtl::System::FirewallRuleset;
using Model::Statement;
using Model::Store;

namespace {

/// Refuses a firewall operation while the firewall module is not loaded.
void RequireModule(Store& store) {
  if (!Model::IsFirewallModuleLoaded(store))
    throw HostCtlException(std::string("The firewall module ") + FirewallModuleName +
                           " is not loaded");
}

/// One column of the firewall's state row.
bool ReadState(Store& store, const char* operation, const char* sql) {
  store.CheckFault(operation, FirewallModuleName);
  return store.Read([&] {
    Statement row = store.Prepare(sql);
    enum { kState };
    if (!row.Step())
      throw HostCtlException("The host has no firewall state");
    return row.Bool(kState);
  });
}

/// Changes one column of the firewall's state row, with the module loaded.
void WriteState(Store& store, const char* operation, const char* sql, bool value) {
  store.CheckFault(operation, FirewallModuleName);
  store.Write([&] {
    RequireModule(store);
    store.Prepare(sql).Bind(1, value).Run();
  });
}

} // namespace

System::System(StorePtr store) : UsesStore(std::move(store)) {}
System::~System() = default;

bool System::IsFirewallEnabled() {
  return ReadState(HostStore(), "IsFirewallEnabled",
                   "SELECT value FROM setting WHERE key = 'firewall.enabled'");
}

bool System::GetFirewallDefaultAction() {
  return ReadState(HostStore(), "GetFirewallDefaultAction",
                   "SELECT value FROM setting WHERE key = 'firewall.defaultPass'");
}

/// Whether the firewall's filters are in place (built by
/// LoadFirewallRulesets, removed by DestroyFirewallFilters).
bool System::AreFirewallFiltersActive() {
  return ReadState(HostStore(), "AreFirewallFiltersActive",
                   "SELECT value FROM setting WHERE key = 'firewall.filtersActive'");
}

void System::SetFirewallEnabled(bool enabled) {
  WriteState(HostStore(), "SetFirewallEnabled",
             "UPDATE setting SET value = ? WHERE key = 'firewall.enabled'", enabled);
}

void System::SetFirewallDefaultAction(bool pass) {
  WriteState(HostStore(), "SetFirewallDefaultAction",
             "UPDATE setting SET value = ? WHERE key = 'firewall.defaultPass'", pass);
}

void System::LoadFirewallRulesets() {
  // The simulated firewall applies ruleset changes at once; loading the
  // configuration puts the filters (back) in place. Without the module there
  // is nothing to load it into: the module reads the configuration when it is
  // loaded, so this changes nothing then.
  Store& store = HostStore();
  store.CheckFault("LoadFirewallRulesets", FirewallModuleName);
  store.Write([&] {
    if (Model::IsFirewallModuleLoaded(store))
      store.Prepare("UPDATE setting SET value = 1 WHERE key = 'firewall.filtersActive'").Run();
  });
}

void System::DestroyFirewallFilters() {
  WriteState(HostStore(), "DestroyFirewallFilters",
             "UPDATE setting SET value = ? WHERE key = 'firewall.filtersActive'", false);
}

std::vector<std::unique_ptr<FirewallRuleset>> System::GetFirewallRulesets() {
  Store& store = HostStore();
  store.CheckFault("GetFirewallRulesets", "*");
  std::vector<std::unique_ptr<FirewallRuleset>> sets;
  store.Read([&] {
    Statement rows = store.Prepare("SELECT id FROM fw_ruleset ORDER BY ord");
    enum { kId };
    while (rows.Step())
      sets.push_back(std::make_unique<FirewallRulesetImpl>(SharedStore(), rows.Text(kId)));
  });
  return sets;
}

std::unique_ptr<FirewallRuleset> System::GetFirewallRulesetById(const std::string& id) {
  HostStore().CheckFault("GetFirewallRulesetById", id);
  return std::make_unique<FirewallRulesetImpl>(SharedStore(), id);
}

} // namespace Sim
