//===- PortGroup.cpp - Port groups of standard switches and their policies ===//
//
// network vswitch standard portgroup add | list | remove | set, and
// portgroup policy failover | security | shaping get | set. A port group's
// policy overrides its switch's field by field; the get commands show the
// values in force with one override flag per field.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "vswitch.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Network/NetworkInfo.h"
#include "TvkCtl/Network/NetworkInfoImpl.h"
#include "TvkCtl/Network/Switching.h"
#include "common/PolicyParams.h"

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
using namespace HostCtl::Network;

namespace {

// Long option names for the input specs below. FindPortGroup, ChangePortGroup and the Run
// functions read values back by these same keys, so renaming one changes both the declared option
// and its lookup.
const std::string kParamPortgroupName = "portgroup-name";
const std::string kParamVswitchName = "vswitch-name";
const std::string kParamType = "type";
const std::string kParamVlanId = "vlan-id";
const std::string kParamUseVswitch = "use-vswitch";

// Struct names serve as the MetaStruct type names and as the keys of the OutputDefault entries,
// such as "fields:" plus kStructPortGroup. A struct and its formatter defaults pair up only while
// the two spellings match.
const std::string kStructPortGroup = "PortGroup";
const std::string kStructFailover = "PortGroupFailoverPolicy";
const std::string kStructSecurity = "PortGroupSecurityPolicy";
const std::string kStructShaping = "PortGroupTrafficShapingPolicy";

// Row fields of portgroup list. kPortGroupColumns repeats them to give the table's column order.
const std::string kFieldName = "Name";
const std::string kFieldVirtualSwitch = "Virtual Switch";
const std::string kFieldActiveClients = "Active Clients";
const std::string kFieldVlanId = "VLAN ID";
// The trailing space is part of the prefix: a value field named X gets the flag field "Override
// Vswitch X". The uplinks flag is spelled out in full because uplink order has no entry in
// kFailoverOverrides.
const std::string kOverride = "Override Vswitch ";
const std::string kFieldOverrideUplinks = "Override Vswitch Uplinks";

// The only value the list command accepts for --type.
const std::string kSystemType = "system";
// Error prefixes with the looked-up name appended directly, so a port group named pg1 gives
// "...with the name pg1".
const std::string kNoPortGroup = "Unable to find a port group with the name ";
const std::string kNoSwitchNamed = "Unable to find a virtual switch with name ";

// Help text for use-vswitch on failover and shaping set. Their Run functions do what it says:
// UnsetAll runs before the other options are applied.
const char* const kUseVswitchDescription =
    "Reset all values for this policy to use parent virtual switch's settings instead of "
    "overriding the settings for the port group. Using this in conjunction with other settings "
    "will first reset all of the fields to use the virtual switch setting and then apply the "
    "other options after the reset.";
// Security set's variant of the use-vswitch help text.
const char* const kUseVswitchDescriptionSecurity =
    "Reset all values for this policy to use parent virtual switch's settings instead of "
    "overriding the settings for the port group.   Using this in conjunction with other "
    "settings will first reset all of the fields to use the virtual switch setting and then "
    "apply the other options after the reset.";

/// A value field of a policy result and the mask bit that says it is overridden.
struct OverrideField {
  // Held by reference to one of the named field-name constants, so each table entry shares that
  // constant's text.
  const std::string& field; ///< Value field; its flag is "Override Vswitch " + field.
  uint32_t bit;             ///< Bit of the configured policy's set mask.
};

// The four arrays are walked in order by AddOverrideFields, SetOverrides and WithOverrides. The
// order of entries here is therefore the order of the flag fields in the result struct and in the
// displayed columns.
const OverrideField kFailoverOverrides[] = {
    {kFieldLoadBalancing, NicTeamingPolicy::MASK_LOAD_BALANCING},
    {kFieldFailureDetection, NicTeamingPolicy::MASK_FAILURE_DETECTION},
    {kFieldNotifySwitches, NicTeamingPolicy::MASK_NOTIFY_SWITCHES},
    {kFieldFailback, NicTeamingPolicy::MASK_FAILBACK},
};
const OverrideField kSecurityOverrides[] = {
    {kFieldAllowPromiscuous, PortSecurityPolicy::MASK_PROMISCUOUS},
    {kFieldAllowMacChange, PortSecurityPolicy::MASK_MAC_CHANGE},
    {kFieldAllowForgedTransmits, PortSecurityPolicy::MASK_FORGED_TRANSMITS},
};
const OverrideField kShapingOverrides[] = {
    {kFieldEnabled, ShapingPolicy::MASK_ENABLED},
    {kFieldAverageBandwidth, ShapingPolicy::MASK_AVERAGE},
    {kFieldPeakBandwidth, ShapingPolicy::MASK_PEAK},
    {kFieldBurstSize, ShapingPolicy::MASK_BURST},
};

/// The shaping rates a port group with shaping on must have from somewhere.
struct RequiredRate {
  // Checked against both the port group's policy and the policy in force.
  ShapingPolicy::MaskBit bit; ///< The rate's mask bit.
  // Added as its own error, so one run can report up to three messages.
  const char* message;        ///< Error when neither side sets it.
};
// Checked in this order (peak, average, burst) by shaping set, and only when the port group itself
// turns shaping on.
const RequiredRate kRequiredRates[] = {
    {ShapingPolicy::MASK_PEAK, "Unable to set shaping policy. A Peak BPS value must be set on "
                               "either this port group or on the parent virtual switch."},
    {ShapingPolicy::MASK_AVERAGE, "Unable to set shaping policy. An Average BPS value must be set "
                                  "on either this port group or on the parent virtual switch."},
    {ShapingPolicy::MASK_BURST, "Unable to set shaping policy. A Burst Size value must be set on "
                                "either this port group or on the parent virtual switch."},
};

// Declares the required portgroup-name option (short form "p") with the caller's help text. Every
// get and set command here starts from this spec.
std::shared_ptr<InputSpec> NameSpec(const char* description) {
  auto spec = InputSpec::New();
  AddParameters(*spec, {{kParamPortgroupName, "p", Fabrik::CallSpec::String, true, description}});
  return spec;
}

/// Declares portgroup-name and use-vswitch of a policy set command.
std::shared_ptr<InputSpec> PolicySetSpec(const char* nameDescription, const char* useDescription) {
  // Built on NameSpec, so portgroup-name is declared first and the optional use-vswitch flag
  // (short form "u") follows.
  auto spec = NameSpec(nameDescription);
  AddParameters(*spec, {{kParamUseVswitch, "u", Fabrik::CallSpec::Flag, false, useDescription}});
  return spec;
}

/// The port group the command names, or null with the error added.
std::unique_ptr<PortGroup> FindPortGroup(const Input& input, Output& output) {
  // Looks up the port group by the portgroup-name value. On a miss the error is added here, and
  // callers only return early.
  const std::string& name = input.GetParameter(kParamPortgroupName);
  std::unique_ptr<PortGroup> group = NetworkFactory::GetPortGroupByName(name);
  if (!group)
    output.AddErrorMessage(kNoPortGroup + name);
  return group;
}

/// Runs \p body on the port group the command names (WithPolicyHolder).
template <typename Body> void WithPortGroup(const Input& input, Output& output, Body body) {
  // FindPortGroup is passed in as the lookup step. Each policy body below is written to take the
  // PortGroup& it produces.
  WithPolicyHolder(input, output, FindPortGroup, body);
}

/// The value fields of a policy result followed by their override flags.
template <std::size_t N>
std::vector<std::string> WithOverrides(const std::vector<std::string>& values,
                                       const OverrideField (&overrides)[N]) {
  // Copies the value fields, then appends one flag per entry. For example, four shaping fields
  // plus four entries give eight names, values first.
  std::vector<std::string> fields = values;
  for (const OverrideField& entry : overrides)
    fields.push_back(kOverride + entry.field);
  return fields;
}

/// Declares one boolean override flag per entry of \p overrides.
template <std::size_t N>
void AddOverrideFields(MetaStruct& structure, const OverrideField (&overrides)[N]) {
  // Declares each flag as a MetaBool. It walks the same array that SetOverrides fills, so every
  // flag written later is a declared field.
  for (const OverrideField& entry : overrides)
    structure.SetField(kOverride + entry.field, MetaBool::New());
}

/// Sets each override flag from the configured policy's set mask.
template <std::size_t N>
void SetOverrides(MetaStruct& result, uint32_t mask, const OverrideField (&overrides)[N]) {
  // A flag is true when its bit is in the mask. A mask holding only MASK_PEAK sets the peak flag
  // true and the other three shaping flags false.
  for (const OverrideField& entry : overrides)
    result.SetField(kOverride + entry.field, (mask & entry.bit) != 0);
}

/// Runs portgroup add or remove on the named switch.
void ChangePortGroup(const Input& input, Output& output, bool add) {
  // A HostCtlException from the lookup, the add or the remove becomes an error message instead of
  // leaving the command.
  try {
    const std::string& group = input.GetParameter(kParamPortgroupName);
    const std::string& name = input.GetParameter(kParamVswitchName);
    // Looks up the switch named by vswitch-name with the PortsetGetRegular selector, the same
    // selector the list command uses when --type is absent.
    std::unique_ptr<VirtualSwitch> vswitch =
        NetworkFactory::GetVirtualSwitchById(name, PortsetGetRegular);
    // A missing switch adds an error and returns without a root object; nothing is changed.
    if (!vswitch) {
      output.AddErrorMessage(kNoSwitchNamed + name);
      return;
    }
    // add chooses between the two switch calls, so add and remove share the lookup and the error
    // handling.
    if (add)
      vswitch->AddPortGroup(group);
    else
      vswitch->RemovePortGroup(group);
    // Reached only if the add or remove threw no HostCtlException.
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

} // namespace

// network vswitch standard portgroup list

static std::shared_ptr<MetaStruct> VirtualSwitchPortGroupListStructure() {
  // Used twice: once as the list's element structure, and once per row so each port group fills
  // its own copy.
  auto structure = MetaStruct::New(kStructPortGroup);
  structure->SetField(kFieldName, MetaString::New());
  structure->SetField(kFieldVirtualSwitch, MetaString::New());
  structure->SetField(kFieldActiveClients, MetaInt::New());
  structure->SetField(kFieldVlanId, MetaInt::New());
  return structure;
}

// --type is optional; leaving it out lists regular port groups.
static std::shared_ptr<InputSpec> VirtualSwitchPortGroupListInputSpec() {
  auto spec = InputSpec::New();
  AddParameters(*spec, {{kParamType, "t", Fabrik::CallSpec::String, false,
                         "List port groups with given type(e.g. system)."}});
  return spec;
}

static void RunVirtualSwitchPortGroupList(const Input& input, Output& output) {
  try {
    // The default selector is regular. A --type value other than "system", such as "regular", adds
    // an error and returns before any network query.
    PortsetGetType selector = PortsetGetRegular;
    if (input.HasParameter(kParamType)) {
      if (input.GetParameter(kParamType) != kSystemType) {
        output.AddErrorMessage("Invalid type value, should be 'system'.");
        return;
      }
      selector = PortsetGetSystem;
    }
    // Created only after --type has been checked, so an invalid type never queries port groups.
    TvkCtl::Network::NetworkInfoImpl info;
    // The element structure declares the row shape even when there are no port groups and the list
    // stays empty.
    auto list = MetaList::New(Fabrik::MetaObj::Struct, VirtualSwitchPortGroupListStructure());
    for (const auto& group : info.GetAllPortGroups(selector)) {
      auto row = VirtualSwitchPortGroupListStructure();
      row->SetField(kFieldName, group->GetName());
      row->SetField(kFieldVirtualSwitch, group->GetPortsetName());
      // Both counts are widened to long to fill the MetaInt fields.
      row->SetField(kFieldActiveClients, static_cast<long>(group->GetActiveClients()));
      row->SetField(kFieldVlanId, static_cast<long>(group->GetVlanId()));
      list->Add(row);
    }
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

// Column order of the table formatter; it follows the row fields of
// VirtualSwitchPortGroupListStructure.
constexpr TextRef kPortGroupColumns[] = {kFieldName, kFieldVirtualSwitch, kFieldActiveClients,
                                         kFieldVlanId};

// Keyed by "fields:" plus the struct name, so these columns apply to PortGroup rows.
constexpr OutputDefault kVirtualSwitchPortGroupListOutput[] = {
    {{"fields:", kStructPortGroup}, {}, kPortGroupColumns}};

constexpr CommandDef kVirtualSwitchPortGroupListCommand = {
    .description = "List all of the port groups currently on the system.",
    .formatter = "table",
    .output = kVirtualSwitchPortGroupListOutput,
    .inputSpec = VirtualSwitchPortGroupListInputSpec,
    .result = ResultDef::ListOf(VirtualSwitchPortGroupListStructure),
    .run = RunVirtualSwitchPortGroupList,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchPortGroupList, kVirtualSwitchPortGroupListCommand)

// network vswitch standard portgroup add

static std::shared_ptr<InputSpec> VirtualSwitchPortGroupAddInputSpec() {
  // Both options are required; ChangePortGroup reads both.
  auto spec = InputSpec::New();
  AddParameters(*spec, {{kParamPortgroupName, "p", Fabrik::CallSpec::String, true,
                         "The name of the port group to add"},
                        {kParamVswitchName, "v", Fabrik::CallSpec::String, true,
                         "The virtual switch to add the port group to."}});
  return spec;
}

// Shares lookup, error handling and the true result with remove through ChangePortGroup.
static void RunVirtualSwitchPortGroupAdd(const Input& input, Output& output) {
  ChangePortGroup(input, output, true);
}

constexpr CommandDef kVirtualSwitchPortGroupAddCommand = {
    .description = "Allows the addition of a standard port group to a virtual switch.",
    .inputSpec = VirtualSwitchPortGroupAddInputSpec,
    .run = RunVirtualSwitchPortGroupAdd,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchPortGroupAdd, kVirtualSwitchPortGroupAddCommand)

// network vswitch standard portgroup remove

static std::shared_ptr<InputSpec> VirtualSwitchPortGroupRemoveInputSpec() {
  auto spec = InputSpec::New();
  AddParameters(*spec, {{kParamPortgroupName, "p", Fabrik::CallSpec::String, true, " "},
                        {kParamVswitchName, "v", Fabrik::CallSpec::String, true, " "}});
  return spec;
}

// Same path as add, with add set to false so RemovePortGroup runs.
static void RunVirtualSwitchPortGroupRemove(const Input& input, Output& output) {
  ChangePortGroup(input, output, false);
}

constexpr CommandDef kVirtualSwitchPortGroupRemoveCommand = {
    .description = "Remove a port group from the given virtual switch",
    .inputSpec = VirtualSwitchPortGroupRemoveInputSpec,
    .run = RunVirtualSwitchPortGroupRemove,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchPortGroupRemove, kVirtualSwitchPortGroupRemoveCommand)

// network vswitch standard portgroup set

static std::shared_ptr<InputSpec> VirtualSwitchPortGroupSetInputSpec() {
  // Help text and Range check take the same PortGroup::MIN_VLAN_ID and MAX_VLAN_ID, so the text
  // shown matches the bounds declared.
  auto spec = NameSpec("The name of the port group to set vlan id for.");
  const std::string vlanDescription =
      "The vlan id for this port group. This value is in the range (" +
      std::to_string(PortGroup::MIN_VLAN_ID) + " - " + std::to_string(PortGroup::MAX_VLAN_ID) + ")";
  // Declared optional in the spec; the Run function checks for it itself.
  AddParameters(*spec, {{kParamVlanId, "v", Fabrik::CallSpec::Integer, false, vlanDescription,
                         ParameterCheck::Range(PortGroup::MIN_VLAN_ID, PortGroup::MAX_VLAN_ID)}});
  return spec;
}

static void RunVirtualSwitchPortGroupSet(const Input& input, Output& output) {
  try {
    // A missing vlan-id is reported before the port group lookup, so a run with neither a valid
    // name nor vlan-id shows only this error.
    if (!input.HasParameter(kParamVlanId)) {
      output.AddErrorMessage("The --vlan-id option is required");
      return;
    }
    // Read before the lookup, then narrowed to uint16_t when it is applied. The spec's Range check
    // declares the accepted span.
    long vlanId = input.GetParameterInt(kParamVlanId);
    // A missing group already has its error from FindPortGroup.
    auto group = FindPortGroup(input, output);
    if (!group)
      return;
    group->SetVlanId(static_cast<uint16_t>(vlanId));
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kVirtualSwitchPortGroupSetCommand = {
    .description = "Set the vlan id for the given port group",
    .inputSpec = VirtualSwitchPortGroupSetInputSpec,
    .run = RunVirtualSwitchPortGroupSet,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchPortGroupSet, kVirtualSwitchPortGroupSetCommand)

// network vswitch standard portgroup policy shaping get

static std::shared_ptr<MetaStruct> VirtualSwitchPortGroupPolicyShapingGetStructure() {
  // The shaping value fields come first, then four override flags in kShapingOverrides order.
  auto structure = NewShapingStructure(kStructShaping);
  AddOverrideFields(*structure, kShapingOverrides);
  return structure;
}

static std::shared_ptr<InputSpec> VirtualSwitchPortGroupPolicyShapingGetInputSpec() {
  return NameSpec("The name of the port group to use when fetching the port group shaping policy.");
}

static void RunVirtualSwitchPortGroupPolicyShapingGet(const Input& input, Output& output) {
  WithPortGroup(input, output, [&](PortGroup& group) {
    // The flags come from the port group's own configured mask, while the values come from the
    // policy in force. Each row shows the effective value and whether the port group overrides it.
    uint32_t mask = group.GetConfiguredTrafficShapingPolicy().GetSetMask();
    auto result = VirtualSwitchPortGroupPolicyShapingGetStructure();
    SetShapingFields(*result, DescribeShaping(group.GetTrafficShapingPolicy()));
    SetOverrides(*result, mask, kShapingOverrides);
    output.SetRootObject(result);
  });
}

static std::string VirtualSwitchPortGroupPolicyShapingGetColumns() {
  // Column list: shaping field names, then one override flag each, matching the structure's field
  // order.
  return JoinFields(WithOverrides(ShapingFieldNames(), kShapingOverrides));
}

// Fields, no header, and units for the two bandwidth rates (Kbps) and the burst size (Kib).
constexpr OutputDefault kVirtualSwitchPortGroupPolicyShapingGetOutput[] = {
    {{"fields:", kStructShaping}, {}, {}, VirtualSwitchPortGroupPolicyShapingGetColumns},
    {{"header:", kStructShaping}, {"<NONE>"}},
    {{"units:", kStructShaping, ".", kFieldAverageBandwidth}, {"Kbps"}},
    {{"units:", kStructShaping, ".", kFieldPeakBandwidth}, {"Kbps"}},
    {{"units:", kStructShaping, ".", kFieldBurstSize}, {"Kib"}},
};

constexpr CommandDef kVirtualSwitchPortGroupPolicyShapingGetCommand = {
    .description = "Get the network shaping policy settings governing the given port group",
    .formatter = "simple",
    .output = kVirtualSwitchPortGroupPolicyShapingGetOutput,
    .inputSpec = VirtualSwitchPortGroupPolicyShapingGetInputSpec,
    .result = ResultDef::StructureOf(VirtualSwitchPortGroupPolicyShapingGetStructure),
    .run = RunVirtualSwitchPortGroupPolicyShapingGet,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchPortGroupPolicyShapingGet,
                      kVirtualSwitchPortGroupPolicyShapingGetCommand)

// network vswitch standard portgroup policy shaping set

static std::shared_ptr<InputSpec> VirtualSwitchPortGroupPolicyShapingSetInputSpec() {
  auto spec = PolicySetSpec("The name of the port group to set shaping policy for.",
                            kUseVswitchDescription);
  AddShapingParameters(spec);
  return spec;
}

static void RunVirtualSwitchPortGroupPolicyShapingSet(const Input& input, Output& output) {
  WithPortGroup(input, output, [&](PortGroup& group) {
    // Starts from the port group's own configured policy, not the one in force. Fields the command
    // does not touch stay unset and keep following the switch.
    ShapingPolicy policy = group.GetConfiguredTrafficShapingPolicy();
    // With use-vswitch, every field is cleared first. Options given on the same command line are
    // then applied on top.
    if (input.IsFlagSet(kParamUseVswitch))
      policy.UnsetAll();
    SetShapingPolicy(input, output, policy, false);
    // The rate check runs only when this port group itself sets shaping to enabled. If enabled is
    // inherited from the switch, nothing is checked here.
    if (policy.IsSet(ShapingPolicy::MASK_ENABLED) && policy.IsEnabled()) {
      // A rate counts as present if either the new policy or the policy in force sets it. Example:
      // the group sets enabled and peak, and the in-force policy has average but no burst; only
      // the burst message is added.
      ShapingPolicy inForce = group.GetTrafficShapingPolicy();
      for (const RequiredRate& rate : kRequiredRates)
        if (!policy.IsSet(rate.bit) && !inForce.IsSet(rate.bit))
          output.AddErrorMessage(rate.message);
    }
    // Parse errors and rate errors both leave the port group's stored policy unchanged.
    if (!output.HasError())
      group.SetTrafficShapingPolicy(policy);
    output.SetRootObject(MetaBool::New(true));
  });
}

constexpr CommandDef kVirtualSwitchPortGroupPolicyShapingSetCommand = {
    .description = "Set the shaping policy settings for the given port group",
    .inputSpec = VirtualSwitchPortGroupPolicyShapingSetInputSpec,
    .run = RunVirtualSwitchPortGroupPolicyShapingSet,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchPortGroupPolicyShapingSet,
                      kVirtualSwitchPortGroupPolicyShapingSetCommand)

// network vswitch standard portgroup policy failover get

static std::shared_ptr<MetaStruct> VirtualSwitchPortGroupPolicyFailoverGetStructure() {
  // Four failover override flags, then the separate uplinks flag.
  // VirtualSwitchPortGroupPolicyFailoverGetColumns lists them in this same order.
  auto structure = NewFailoverStructure(kStructFailover);
  AddOverrideFields(*structure, kFailoverOverrides);
  structure->SetField(kFieldOverrideUplinks, MetaBool::New());
  return structure;
}

static std::shared_ptr<InputSpec> VirtualSwitchPortGroupPolicyFailoverGetInputSpec() {
  return NameSpec(
      "The name of the port group to use when fetching the port group failover policy.");
}

static void RunVirtualSwitchPortGroupPolicyFailoverGet(const Input& input, Output& output) {
  WithPortGroup(input, output, [&](PortGroup& group) {
    // Values come from the policy in force and flags from the configured mask. The uplinks are
    // taken from the parent switch for DescribeFailover.
    NicTeamingPolicy inForce = group.GetNicTeamingPolicy();
    uint32_t mask = group.GetConfiguredNicTeamingPolicy().GetSetMask();
    std::vector<std::string> uplinks = group.GetVirtualSwitch()->GetUplinks();
    auto result = VirtualSwitchPortGroupPolicyFailoverGetStructure();
    SetFailoverFields(*result, DescribeFailover(inForce, uplinks));
    SetOverrides(*result, mask, kFailoverOverrides);
    // Uplink order has its own mask bit outside kFailoverOverrides, so its flag is set here by
    // hand.
    result->SetField(kFieldOverrideUplinks, (mask & NicTeamingPolicy::MASK_UPLINK_ORDER) != 0);
    output.SetRootObject(result);
  });
}

static std::string VirtualSwitchPortGroupPolicyFailoverGetColumns() {
  // The uplinks flag is appended last, after the four kFailoverOverrides flags, to match the
  // structure.
  std::vector<std::string> fields = WithOverrides(FailoverFieldNames(), kFailoverOverrides);
  fields.push_back(kFieldOverrideUplinks);
  return JoinFields(fields);
}

constexpr OutputDefault kVirtualSwitchPortGroupPolicyFailoverGetOutput[] = {
    {{"fields:", kStructFailover}, {}, {}, VirtualSwitchPortGroupPolicyFailoverGetColumns},
    {{"header:", kStructFailover}, {"<NONE>"}},
};

constexpr CommandDef kVirtualSwitchPortGroupPolicyFailoverGetCommand = {
    .description = "Get the network failover policy settings governing the given port group",
    .formatter = "simple",
    .output = kVirtualSwitchPortGroupPolicyFailoverGetOutput,
    .inputSpec = VirtualSwitchPortGroupPolicyFailoverGetInputSpec,
    .result = ResultDef::StructureOf(VirtualSwitchPortGroupPolicyFailoverGetStructure),
    .run = RunVirtualSwitchPortGroupPolicyFailoverGet,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchPortGroupPolicyFailoverGet,
                      kVirtualSwitchPortGroupPolicyFailoverGetCommand)

// network vswitch standard portgroup policy failover set

static std::shared_ptr<InputSpec> VirtualSwitchPortGroupPolicyFailoverSetInputSpec() {
  auto spec = PolicySetSpec("The name of the port group to set failover policy for.",
                            kUseVswitchDescription);
  AddFailoverParameters(spec);
  return spec;
}

static void RunVirtualSwitchPortGroupPolicyFailoverSet(const Input& input, Output& output) {
  WithPortGroup(input, output, [&](PortGroup& group) {
    // The in-force policy and the switch's uplinks go to SetFailoverPolicy alongside the
    // configured policy it edits.
    NicTeamingPolicy current = group.GetNicTeamingPolicy();
    NicTeamingPolicy policy = group.GetConfiguredNicTeamingPolicy();
    std::vector<std::string> uplinks = group.GetVirtualSwitch()->GetUplinks();
    // Clearing happens before SetFailoverPolicy, so options given with use-vswitch are applied
    // after the reset.
    if (input.IsFlagSet(kParamUseVswitch))
      policy.UnsetAll();
    SetFailoverPolicy(input, output, policy, current, uplinks);
    // The configured policy is written back only when neither the lookup nor SetFailoverPolicy
    // added an error.
    if (!output.HasError())
      group.SetNicTeamingPolicy(policy);
    output.SetRootObject(MetaBool::New(true));
  });
}

constexpr CommandDef kVirtualSwitchPortGroupPolicyFailoverSetCommand = {
    .description = "Configure the Failover policy for a port group. These setting may potentially "
                   "override virtual switch settings.",
    .inputSpec = VirtualSwitchPortGroupPolicyFailoverSetInputSpec,
    .run = RunVirtualSwitchPortGroupPolicyFailoverSet,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchPortGroupPolicyFailoverSet,
                      kVirtualSwitchPortGroupPolicyFailoverSetCommand)

// network vswitch standard portgroup policy security get

static std::shared_ptr<MetaStruct> VirtualSwitchPortGroupPolicySecurityGetStructure() {
  // The security value fields come first, then three override flags in kSecurityOverrides order.
  auto structure = NewSecurityStructure(kStructSecurity);
  AddOverrideFields(*structure, kSecurityOverrides);
  return structure;
}

static std::shared_ptr<InputSpec> VirtualSwitchPortGroupPolicySecurityGetInputSpec() {
  return NameSpec("The name of the port group to use when fetching the network security policy.");
}

static void RunVirtualSwitchPortGroupPolicySecurityGet(const Input& input, Output& output) {
  WithPortGroup(input, output, [&](PortGroup& group) {
    // The flags come from the configured mask. The values come from GetPortSecurityPolicy, passed
    // straight to SetSecurityFields with no Describe step.
    uint32_t mask = group.GetConfiguredPortSecurityPolicy().GetSetMask();
    auto result = VirtualSwitchPortGroupPolicySecurityGetStructure();
    SetSecurityFields(*result, group.GetPortSecurityPolicy());
    SetOverrides(*result, mask, kSecurityOverrides);
    output.SetRootObject(result);
  });
}

static std::string VirtualSwitchPortGroupPolicySecurityGetColumns() {
  // Security field names, then one override flag each.
  return JoinFields(WithOverrides(SecurityFieldNames(), kSecurityOverrides));
}

constexpr OutputDefault kVirtualSwitchPortGroupPolicySecurityGetOutput[] = {
    {{"fields:", kStructSecurity}, {}, {}, VirtualSwitchPortGroupPolicySecurityGetColumns},
    {{"header:", kStructSecurity}, {"<NONE>"}},
};

constexpr CommandDef kVirtualSwitchPortGroupPolicySecurityGetCommand = {
    .description = "Get the Security Policy governing the given port group. ",
    .formatter = "simple",
    .output = kVirtualSwitchPortGroupPolicySecurityGetOutput,
    .inputSpec = VirtualSwitchPortGroupPolicySecurityGetInputSpec,
    .result = ResultDef::StructureOf(VirtualSwitchPortGroupPolicySecurityGetStructure),
    .run = RunVirtualSwitchPortGroupPolicySecurityGet,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchPortGroupPolicySecurityGet,
                      kVirtualSwitchPortGroupPolicySecurityGetCommand)

// network vswitch standard portgroup policy security set

static std::shared_ptr<InputSpec> VirtualSwitchPortGroupPolicySecuritySetInputSpec() {
  auto spec = PolicySetSpec("The name of the port group to set security policy for.",
                            kUseVswitchDescriptionSecurity);
  AddSecurityParameters(spec);
  return spec;
}

static void RunVirtualSwitchPortGroupPolicySecuritySet(const Input& input, Output& output) {
  WithPortGroup(input, output, [&](PortGroup& group) {
    // Starting from the configured policy keeps untouched fields inherited; use-vswitch clears
    // them all first.
    PortSecurityPolicy policy = group.GetConfiguredPortSecurityPolicy();
    if (input.IsFlagSet(kParamUseVswitch))
      policy.UnsetAll();
    // A parse error added here stops the write-back below.
    SetSecurityPolicy(input, output, policy);
    if (!output.HasError())
      group.SetPortSecurityPolicy(policy);
    output.SetRootObject(MetaBool::New(true));
  });
}

constexpr CommandDef kVirtualSwitchPortGroupPolicySecuritySetCommand = {
    .description = "Set the security policy for a given port group",
    .inputSpec = VirtualSwitchPortGroupPolicySecuritySetInputSpec,
    .run = RunVirtualSwitchPortGroupPolicySecuritySet,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchPortGroupPolicySecuritySet,
                      kVirtualSwitchPortGroupPolicySecuritySetCommand)

} // namespace CorvexCli::NetworkNamespace
