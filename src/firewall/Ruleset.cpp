//===- Ruleset.cpp - Firewall ruleset and rule commands -------------------===//
//
// network firewall ruleset list and set, network firewall ruleset rule list,
// and the ruleset selection that the list commands of the firewall share.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "firewall.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Misc.h"
#include "TvkCtl/System/SystemInfoImpl.h"
#include "common/ParameterTable.h"
#include "firewall/FirewallCommon.h"

namespace CorvexCli::NetworkNamespace {

using Fabrik::CallSpec::Input;
using Fabrik::CallSpec::InputSpec;
using Fabrik::CallSpec::Output;
using Fabrik::CallSpec::OutputSpec;
using Fabrik::MetaObj::MetaBool;
using Fabrik::MetaObj::MetaInt;
using Fabrik::MetaObj::MetaList;
using Fabrik::MetaObj::MetaString;
using Fabrik::MetaObj::MetaStruct;
using HostCtl::Lib::HostCtlException;
using HostCtl::System::FirewallRuleset;
using TvkCtl::System::SystemInfoImpl;

namespace {

// Parameter names. kRulesetIdParam is read by SelectFirewallRulesets as well as by the set
// command, so every ruleset command takes the id as "ruleset-id".
const std::string kRulesetIdParam = "ruleset-id";
const std::string kAllowedAllParam = "allowed-all";
const std::string kEnabledParam = "enabled";

// Field names double as column headings: FirewallRulesetListColumns joins the four Ruleset fields
// with commas, and the rule list output names its columns with the same text.
const std::string kRulesetStruct = "Ruleset";
const std::string kNameField = "Name";
const std::string kEnabledField = "Enabled";
const std::string kEnableConfigurableField = "Enable/Disable configurable";
const std::string kAllowedIpConfigurableField = "Allowed IP configurable";

const std::string kRuleStruct = "FirewallPortRule";
const std::string kRuleRulesetField = "Ruleset";
const std::string kPortTypeField = "Port Type";
const std::string kPortBeginField = "Port Begin";
const std::string kPortEndField = "Port End";
const std::string kDirectionField = "Direction";
const std::string kProtocolField = "Protocol";

// The ruleset id is optional for both list commands; without it every ruleset the system reports
// is selected.
const ParameterDef kListParameters[] = {
    {kRulesetIdParam, "r", Fabrik::CallSpec::String, false,
     "List configuration for specfic ruleset"},
};

const ParameterDef kRuleListParameters[] = {
    {kRulesetIdParam, "r", Fabrik::CallSpec::String, false, "List rules for specfic ruleset"},
};

// Only the id is required here; RunFirewallRulesetSet itself refuses a call that gives neither
// --allowed-all nor --enabled.
const ParameterDef kSetParameters[] = {
    {kRulesetIdParam, "r", Fabrik::CallSpec::String, true, "The label of the ruleset."},
    {kAllowedAllParam, "a", Fabrik::CallSpec::Boolean, false,
     "Set to true to allowed all ip, set to false to use allowed ip list."},
    {kEnabledParam, "e", Fabrik::CallSpec::Boolean, false,
     "Set to true to enable ruleset, set to false to disable it."},
};

} // namespace

// Fills \p selection with either every ruleset the system reports or the one named by
// --ruleset-id, and returns false after adding an error message when the named one cannot be used.
bool SelectFirewallRulesets(HostCtl::System::SystemInfo& system, const Input& input, Output& output,
                            std::vector<std::unique_ptr<FirewallRuleset>>& selection) {
  // With no id, the whole list from the system replaces whatever \p selection held before.
  if (!input.HasParameter(kRulesetIdParam)) {
    selection = system.GetFirewallRulesets();
    return true;
  }
  const std::string& id = input.GetParameter(kRulesetIdParam);
  try {
    // An unknown id still yields an object, and IsValid tells whether it names a real ruleset.
    // Both an invalid object and a thrown HostCtlException end in false with nothing appended.
    std::unique_ptr<FirewallRuleset> ruleset = system.GetFirewallRulesetById(id);
    if (!ruleset->IsValid()) {
      output.AddErrorMessage("Ruleset Not Found: " + id);
      return false;
    }
    // The named ruleset is appended rather than assigned, so any entries already in \p selection
    // stay ahead of it.
    selection.push_back(std::move(ruleset));
  } catch (const HostCtlException&) {
    output.AddErrorMessage("Failed to check loaded status: " + id);
    return false;
  }
  return true;
}

// network firewall ruleset list

static std::shared_ptr<MetaStruct> FirewallRulesetListStructure() {
  // Built anew for each use: the command's result schema, the structure handed to ListRulesets,
  // and one fresh object per row, so rows never share a struct.
  auto structure = MetaStruct::New(kRulesetStruct);
  structure->SetField(kNameField, MetaString::New());
  structure->SetField(kEnabledField, MetaBool::New());
  structure->SetField(kEnableConfigurableField, MetaBool::New());
  structure->SetField(kAllowedIpConfigurableField, MetaBool::New());
  return structure;
}

static void RunFirewallRulesetList(const Input& input, Output& output) {
  // The callback is handed one ruleset at a time and adds exactly one row for it to the list.
  ListRulesets(input, output, FirewallRulesetListStructure(),
               [&](MetaList& list, FirewallRuleset& ruleset) {
                 auto row = FirewallRulesetListStructure();
                 row->SetField(kNameField, ruleset.GetRulesetId());
                 row->SetField(kEnabledField, ruleset.IsEnabled());
                 // The two configurable columns are the negation of the Fixed flags: a ruleset
                 // whose enable state is fixed shows false under "Enable/Disable configurable".
                 row->SetField(kEnableConfigurableField, !ruleset.IsEnableDisableFixed());
                 row->SetField(kAllowedIpConfigurableField, !ruleset.IsAllowedIpFixed());
                 list.Add(row);
               });
}

static std::string FirewallRulesetListColumns() {
  // Yields "Name,Enabled,Enable/Disable configurable,Allowed IP configurable", the column order
  // the table formatter uses.
  return HostCtl::Misc::StrPrintf("%s,%s,%s,%s", kNameField.c_str(), kEnabledField.c_str(),
                                  kEnableConfigurableField.c_str(),
                                  kAllowedIpConfigurableField.c_str());
}

constexpr OutputDefault kFirewallRulesetListOutput[] = {
    {{"fields:", kRulesetStruct}, {}, {}, FirewallRulesetListColumns}};

constexpr CommandDef kFirewallRulesetListCommand = {
    .description = "List the rulesets in firewall.",
    .formatter = "table",
    .output = kFirewallRulesetListOutput,
    .parameters = kListParameters,
    .result = ResultDef::ListOf(FirewallRulesetListStructure),
    .run = RunFirewallRulesetList,
};
CORVEX_DEFINE_COMMAND(FirewallRulesetList, kFirewallRulesetListCommand)

// network firewall ruleset set

static void RunFirewallRulesetSet(const Input& input, Output& output) {
  // Everything inside the try, including the lookup, reports a HostCtlException by its message and
  // leaves the root object unset.
  try {
    SystemInfoImpl system;
    const std::string& id = input.GetParameter(kRulesetIdParam);
    bool hasEnabled = input.HasParameter(kEnabledParam);
    bool hasAllowedAll = input.HasParameter(kAllowedAllParam);
    // At least one of the two flags must be present; giving both applies both.
    if (!hasEnabled && !hasAllowedAll) {
      output.AddErrorMessage("Need parameter --enabled or --allowed-all");
      return;
    }
    // As in SelectFirewallRulesets, an unknown id yields an invalid object rather than an
    // exception.
    std::unique_ptr<FirewallRuleset> ruleset = system.GetFirewallRulesetById(id);
    if (!ruleset->IsValid()) {
      output.AddErrorMessage("Invalid Ruleset Id.");
      return;
    }
    // Both current values are read before either change, so each requested value is compared with
    // the state found at lookup.
    bool enabled = ruleset->IsEnabled();
    bool allowedAll = ruleset->IsAllowedAll();
    // The allowed-all step runs before the enabled step. If the second step throws, the first has
    // already been made and is not undone here.
    if (hasAllowedAll) {
      ruleset->CheckConfigurable(HostCtl::System::FirewallAllowedIpMode, false);
      // The flag as it is already is no change, and no reason to leave
      // --enabled unapplied.
      bool requested = input.GetParameterBool(kAllowedAllParam);
      if (requested != allowedAll)
        ruleset->SetAllowedAll(requested);
    }
    if (hasEnabled) {
      ruleset->CheckConfigurable(HostCtl::System::FirewallEnabledState, false);
      bool requested = input.GetParameterBool(kEnabledParam);
      // Example: the ruleset is enabled and --enabled false is given, so the values differ and
      // Disable is called. With --enabled true nothing is called, but CheckConfigurable above has
      // still run.
      if (requested != enabled) {
        if (enabled)
          ruleset->Disable();
        else
          ruleset->Enable();
      }
    }
    // True is set only once every requested step has returned without throwing.
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kFirewallRulesetSetCommand = {
    .description = "Set firewall ruleset status (allowedAll flag and enabled status).",
    .parameters = kSetParameters,
    .run = RunFirewallRulesetSet,
};
CORVEX_DEFINE_COMMAND(FirewallRulesetSet, kFirewallRulesetSetCommand)

// network firewall ruleset rule list

static std::shared_ptr<MetaStruct> FirewallRulesetRuleListStructure() {
  // Port begin and end are integers; the other rule fields hold text decoded below from the rule's
  // numeric codes.
  auto structure = MetaStruct::New(kRuleStruct);
  structure->SetField(kRuleRulesetField, MetaString::New());
  structure->SetField(kPortTypeField, MetaString::New());
  structure->SetField(kPortBeginField, MetaInt::New());
  structure->SetField(kPortEndField, MetaInt::New());
  structure->SetField(kDirectionField, MetaString::New());
  structure->SetField(kProtocolField, MetaString::New());
  return structure;
}

static void RunFirewallRulesetRuleList(const Input& input, Output& output) {
  ListRulesets(input, output, FirewallRulesetRuleListStructure(),
               [&](MetaList& list, FirewallRuleset& ruleset) {
                 // The id is read once and repeated in every row, so a ruleset with no rules adds
                 // no rows at all.
                 std::string id = ruleset.GetRulesetId();
                 for (const auto& rule : ruleset.GetRules()) {
                   auto row = FirewallRulesetRuleListStructure();
                   row->SetField(kRuleRulesetField, id);
                   // Only portType 1 shows Dst; any other value, 0 or 2 alike, shows Src.
                   row->SetField(kPortTypeField, rule->portType == 1 ? "Dst" : "Src");
                   row->SetField(kPortBeginField, static_cast<long>(rule->portBegin));
                   row->SetField(kPortEndField, static_cast<long>(rule->portEnd));
                   // Direction 0 is Inbound and protocol 0 is TCP; every other value falls to
                   // Outbound and UDP respectively.
                   row->SetField(kDirectionField, rule->direction == 0 ? "Inbound" : "Outbound");
                   row->SetField(kProtocolField, rule->protocol == 0 ? "TCP" : "UDP");
                   list.Add(row);
                 }
               });
}

// This column order (Ruleset, Direction, Protocol, then the ports) differs from the structure's
// field order; it governs only the table.
constexpr OutputDefault kFirewallRulesetRuleListOutput[] = {
    {{"fields:", kRuleStruct}, {"Ruleset,Direction,Protocol,Port Type,Port Begin,Port End"}}};

constexpr CommandDef kFirewallRulesetRuleListCommand = {
    .description = "List the rules of each ruleset in firewall.",
    .formatter = "table",
    .output = kFirewallRulesetRuleListOutput,
    .parameters = kRuleListParameters,
    .result = ResultDef::ListOf(FirewallRulesetRuleListStructure),
    .run = RunFirewallRulesetRuleList,
};
CORVEX_DEFINE_COMMAND(FirewallRulesetRuleList, kFirewallRulesetRuleListCommand)

} // namespace CorvexCli::NetworkNamespace
