//===- Firewall.cpp - Firewall state commands -----------------------------===//
//
// network firewall get, set, load, refresh and unload: the firewall's global
// enabled flag and default action, its kernel module and the loading of the
// ruleset configuration.
//
//===----------------------------------------------------------------------===//
#include "firewall.h"
#include "common/CommandDef.h"
#include "common/FieldTable.h"

#include "HostCtl/Lib.h"
#include "TvkCtl/System/ModuleImpl.h"
#include "TvkCtl/System/SystemInfoImpl.h"
#include "common/ParameterTable.h"

namespace CorvexCli::NetworkNamespace {

using Fabrik::CallSpec::Input;
using Fabrik::CallSpec::InputSpec;
using Fabrik::CallSpec::Output;
using Fabrik::CallSpec::OutputSpec;
using Fabrik::MetaObj::MetaBool;
using Fabrik::MetaObj::MetaString;
using Fabrik::MetaObj::MetaStruct;
using HostCtl::Lib::HostCtlException;
using HostCtl::System::FirewallModuleName;
using TvkCtl::System::ModuleImpl;
using TvkCtl::System::SystemInfoImpl;

namespace {

// Field names of the structure returned by get; kEnabledField and kDefaultActionField name the
// fields, kEnabledParam and kDefaultActionParam the options of set.
const std::string kFirewallStruct = "Firewall";
const std::string kLoadedField = "Loaded";
const std::string kEnabledField = "Enabled";
const std::string kDefaultActionField = "DefaultAction";
const std::string kEnabledParam = "enabled";
const std::string kDefaultActionParam = "default-action";

// Both options are optional in the table; RunFirewallSet itself demands at least one.
const ParameterDef kSetParameters[] = {
    {kEnabledParam, "e", Fabrik::CallSpec::Boolean, false,
     "Set to true to enable the firewall, set to false to disable the firewall."},
    {kDefaultActionParam, "d", Fabrik::CallSpec::Boolean, false,
     "Set to true to set defaultaction PASS, set to false to DROP."},
};

} // namespace

// network firewall get

static std::shared_ptr<MetaStruct> FirewallGetStructure() {
  auto structure = MetaStruct::New(kFirewallStruct);
  structure->SetField(kLoadedField, MetaBool::New());
  structure->SetField(kEnabledField, MetaBool::New());
  structure->SetField(kDefaultActionField, MetaString::New());
  return structure;
}

static void RunFirewallGet(const Input& /*input*/, Output& output) {
  try {
    SystemInfoImpl system;
    ModuleImpl module(FirewallModuleName);
    auto result = FirewallGetStructure();
    // When the module is not loaded, the host is not queried, so get reports Loaded false, Enabled
    // false and DefaultAction PASS.
    bool loaded = module.IsLoaded();
    bool enabled = false;
    bool pass = true;
    if (loaded) {
      enabled = system.IsFirewallEnabled();
      pass = system.GetFirewallDefaultAction();
    }
    result->SetField(kLoadedField, loaded);
    result->SetField(kEnabledField, enabled);
    result->SetField(kDefaultActionField, pass ? "PASS" : "DROP");
    output.SetRootObject(result);
  } catch (const HostCtlException& e) {
    // The host's message is appended after a fixed first line.
    output.AddErrorMessage(std::string("Unable to get firewall status.\n") + e.what());
  }
}

constexpr CommandDef kFirewallGetCommand = {
    .description = "Get the firewall status.",
    .formatter = "simple",
    .result = ResultDef::StructureOf(FirewallGetStructure),
    .run = RunFirewallGet,
};
CORVEX_DEFINE_COMMAND(FirewallGet, kFirewallGetCommand)

// network firewall set

static void RunFirewallSet(const Input& input, Output& output) {
  // Constructed outside the try, so a HostCtlException from here is not caught by this command.
  SystemInfoImpl system;
  bool hasEnabled = input.HasParameter(kEnabledParam);
  bool hasAction = input.HasParameter(kDefaultActionParam);
  // The options are checked before the module, so with neither option the module is never touched.
  if (!hasEnabled && !hasAction) {
    output.AddErrorMessage("Need parameter --enabled or --default-action");
    return;
  }
  try {
    ModuleImpl module(FirewallModuleName);
    if (!module.IsLoaded()) {
      output.AddErrorMessage("Firewall module is not loaded");
      return;
    }
    // Both current values are read first so only differing ones are written; for example,
    // --enabled true on an enabled firewall calls nothing and still answers true.
    bool enabled = system.IsFirewallEnabled();
    bool pass = system.GetFirewallDefaultAction();
    if (hasEnabled) {
      bool requested = input.GetParameterBool(kEnabledParam);
      if (requested != enabled)
        system.SetFirewallEnabled(requested);
    }
    if (hasAction) {
      bool requested = input.GetParameterBool(kDefaultActionParam);
      if (requested != pass)
        system.SetFirewallDefaultAction(requested);
    }
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kFirewallSetCommand = {
    .description = "Set firewall enabled status and default action.",
    .parameters = kSetParameters,
    .run = RunFirewallSet,
};
CORVEX_DEFINE_COMMAND(FirewallSet, kFirewallSetCommand)

// network firewall load

static void RunFirewallLoad(const Input& /*input*/, Output& output) {
  try {
    SystemInfoImpl system;
    ModuleImpl module(FirewallModuleName);
    // The module is loaded before the rulesets, which the second call needs in place.
    module.Load("", false);
    system.LoadFirewallRulesets();
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kFirewallLoadCommand = {
    .description = "Load firewall module and rulesets configuration.",
    .run = RunFirewallLoad,
};
CORVEX_DEFINE_COMMAND(FirewallLoad, kFirewallLoadCommand)

// network firewall refresh

static void RunFirewallRefresh(const Input& /*input*/, Output& output) {
  try {
    SystemInfoImpl system;
    // Refresh only reloads the rulesets; unlike load it does not load or check the module.
    system.LoadFirewallRulesets();
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kFirewallRefreshCommand = {
    .description = "Load ruleset configuration for firewall.",
    .run = RunFirewallRefresh,
};
CORVEX_DEFINE_COMMAND(FirewallRefresh, kFirewallRefreshCommand)

// network firewall unload

static void RunFirewallUnload(const Input& /*input*/, Output& output) {
  SystemInfoImpl system;
  try {
    ModuleImpl module(FirewallModuleName);
    // Filters are destroyed before the module is unloaded. When the module is not loaded this is a
    // no-op that still answers true.
    if (module.IsLoaded()) {
      system.DestroyFirewallFilters();
      module.Unload();
    }
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kFirewallUnloadCommand = {
    .description = "Allow unload firewall module.",
    .run = RunFirewallUnload,
};
CORVEX_DEFINE_COMMAND(FirewallUnload, kFirewallUnloadCommand)

} // namespace CorvexCli::NetworkNamespace
