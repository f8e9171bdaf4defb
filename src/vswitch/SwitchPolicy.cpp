//===- SwitchPolicy.cpp - Failover, security and shaping of a switch ------===//
//
// network vswitch standard policy failover | security | shaping get | set.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "vswitch.h"

#include "HostCtl/Lib.h"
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

// The same parameter name as in Standard.cpp, kept as a separate copy in this file's anonymous
// namespace.
const std::string kParamVswitchName = "vswitch-name";

// Result struct names; each is used both for the result structure and as the key of that command's
// output defaults.
const std::string kStructFailover = "VirtualSwitchFailoverPolicy";
const std::string kStructSecurity = "VirtualSwitchSecurityPolicy";
const std::string kStructShaping = "VirtualSwitchTrafficShapingPolicy";

// Prefix of the error for a name that is invalid or names no regular switch; the name is appended.
const std::string kNoLegacySwitch = "Unable to find a legacy virtual switch with the name ";

std::shared_ptr<InputSpec> SwitchNameSpec(const char* description) {
  // Builds a spec with only the required switch name; the set commands add their own parameters to
  // the spec it returns.
  auto spec = InputSpec::New();
  AddParameters(*spec, {{kParamVswitchName, "v", Fabrik::CallSpec::String, true, description}});
  return spec;
}

/// The standard switch the command names, or null with the error added.
std::unique_ptr<VirtualSwitch> FindLegacySwitch(const Input& input, Output& output) {
  // The lookup happens only for a name that passes IsValidVirtualSwitch, so an invalid name and a
  // missing switch get the same message.
  const std::string& name = input.GetParameter(kParamVswitchName);
  TvkCtl::Network::VirtualSwitchInfoImpl info;
  std::unique_ptr<VirtualSwitch> vswitch;
  if (TvkCtl::Network::PortsetImpl::IsValidVirtualSwitch(name))
    vswitch = info.GetVirtualSwitchByName(name, PortsetGetRegular);
  if (!vswitch)
    output.AddErrorMessage(kNoLegacySwitch + name);
  // On null the error has already been added; the caller only has to check the pointer.
  return vswitch;
}

/// Runs \p body on the standard switch the command names (WithPolicyHolder).
template <typename Body> void WithLegacySwitch(const Input& input, Output& output, Body body) {
  // FindLegacySwitch is passed to WithPolicyHolder as the lookup and body as the action; each body
  // below takes a VirtualSwitch&.
  WithPolicyHolder(input, output, FindLegacySwitch, body);
}

} // namespace

// network vswitch standard policy shaping get

static std::shared_ptr<MetaStruct> VirtualSwitchStandardPolicyShapingGetStructure() {
  // The same structure name appears in the result definition and in the output defaults.
  return NewShapingStructure(kStructShaping);
}

static std::shared_ptr<InputSpec> VirtualSwitchStandardPolicyShapingGetInputSpec() {
  return SwitchNameSpec(
      "The name of the virtual switch to use when fetching the switch shaping policy.");
}

static void RunVirtualSwitchStandardPolicyShapingGet(const Input& input, Output& output) {
  WithLegacySwitch(input, output, [&](VirtualSwitch& vswitch) {
    auto result = VirtualSwitchStandardPolicyShapingGetStructure();
    // The policy is first turned into field values by DescribeShaping and then copied into the
    // result structure.
    SetShapingFields(*result, DescribeShaping(vswitch.GetTrafficShapingPolicy()));
    output.SetRootObject(result);
  });
}

static std::string VirtualSwitchStandardPolicyShapingGetColumns() {
  // The columns come from the shared ShapingFieldNames, so this output follows whatever that list
  // holds.
  return JoinFields(ShapingFieldNames());
}

// No header is printed; the average and peak bandwidth are shown in Kbps and the burst size in
// Kib.
constexpr OutputDefault kVirtualSwitchStandardPolicyShapingGetOutput[] = {
    {{"fields:", kStructShaping}, {}, {}, VirtualSwitchStandardPolicyShapingGetColumns},
    {{"header:", kStructShaping}, {"<NONE>"}},
    {{"units:", kStructShaping, ".", kFieldAverageBandwidth}, {"Kbps"}},
    {{"units:", kStructShaping, ".", kFieldPeakBandwidth}, {"Kbps"}},
    {{"units:", kStructShaping, ".", kFieldBurstSize}, {"Kib"}},
};

constexpr CommandDef kVirtualSwitchStandardPolicyShapingGetCommand = {
    .description = "Get the shaping policy settings for the given virtual switch",
    .formatter = "simple",
    .output = kVirtualSwitchStandardPolicyShapingGetOutput,
    .inputSpec = VirtualSwitchStandardPolicyShapingGetInputSpec,
    .result = ResultDef::StructureOf(VirtualSwitchStandardPolicyShapingGetStructure),
    .run = RunVirtualSwitchStandardPolicyShapingGet,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchStandardPolicyShapingGet,
                      kVirtualSwitchStandardPolicyShapingGetCommand)

// network vswitch standard policy shaping set

static std::shared_ptr<InputSpec> VirtualSwitchStandardPolicyShapingSetInputSpec() {
  auto spec = SwitchNameSpec(
      "The name of the virtual switch to use when setting the switch shaping policy.");
  // The shared shaping parameters are appended after the switch name.
  AddShapingParameters(spec);
  return spec;
}

static void RunVirtualSwitchStandardPolicyShapingSet(const Input& input, Output& output) {
  WithLegacySwitch(input, output, [&](VirtualSwitch& vswitch) {
    // Read-modify-write: editing starts from the current policy, so options not given keep their
    // present values.
    ShapingPolicy policy = vswitch.GetTrafficShapingPolicy();
    SetShapingPolicy(input, output, policy, false);
    // The policy is written back only if SetShapingPolicy added no error.
    if (!output.HasError())
      vswitch.SetTrafficShapingPolicy(policy);
    output.SetRootObject(MetaBool::New(true));
  });
}

constexpr CommandDef kVirtualSwitchStandardPolicyShapingSetCommand = {
    .description = "Set the shaping policy settings for the given virtual switch",
    .inputSpec = VirtualSwitchStandardPolicyShapingSetInputSpec,
    .run = RunVirtualSwitchStandardPolicyShapingSet,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchStandardPolicyShapingSet,
                      kVirtualSwitchStandardPolicyShapingSetCommand)

// network vswitch standard policy security get

static std::shared_ptr<MetaStruct> VirtualSwitchStandardPolicySecurityGetStructure() {
  return NewSecurityStructure(kStructSecurity);
}

static std::shared_ptr<InputSpec> VirtualSwitchStandardPolicySecurityGetInputSpec() {
  return SwitchNameSpec(
      "The name of the virtual switch to use when fetching the network security policy.");
}

static void RunVirtualSwitchStandardPolicySecurityGet(const Input& input, Output& output) {
  WithLegacySwitch(input, output, [&](VirtualSwitch& vswitch) {
    auto result = VirtualSwitchStandardPolicySecurityGetStructure();
    // Security fields are set straight from the policy, with no describe step as in shaping and
    // failover.
    SetSecurityFields(*result, vswitch.GetPortSecurityPolicy());
    output.SetRootObject(result);
  });
}

static std::string VirtualSwitchStandardPolicySecurityGetColumns() {
  return JoinFields(SecurityFieldNames());
}

constexpr OutputDefault kVirtualSwitchStandardPolicySecurityGetOutput[] = {
    {{"fields:", kStructSecurity}, {}, {}, VirtualSwitchStandardPolicySecurityGetColumns},
    {{"header:", kStructSecurity}, {"<NONE>"}},
};

constexpr CommandDef kVirtualSwitchStandardPolicySecurityGetCommand = {
    .description = "Get the Security Policy governing the given virtual switch.",
    .formatter = "simple",
    .output = kVirtualSwitchStandardPolicySecurityGetOutput,
    .inputSpec = VirtualSwitchStandardPolicySecurityGetInputSpec,
    .result = ResultDef::StructureOf(VirtualSwitchStandardPolicySecurityGetStructure),
    .run = RunVirtualSwitchStandardPolicySecurityGet,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchStandardPolicySecurityGet,
                      kVirtualSwitchStandardPolicySecurityGetCommand)

// network vswitch standard policy security set

static std::shared_ptr<InputSpec> VirtualSwitchStandardPolicySecuritySetInputSpec() {
  auto spec = SwitchNameSpec(
      "The name of the virtual switch to use when setting the switch security policy.");
  // Three optional booleans; any not given leaves its current setting untouched when the policy is
  // edited below.
  AddParameters(
      *spec,
      {{kParamAllowPromiscuous, "p", Fabrik::CallSpec::Boolean, false,
        "Allow ports on the virtual switch to enter promiscuous mode."},
       {kParamAllowMacChange, "m", Fabrik::CallSpec::Boolean, false,
        "Allow ports on the virtual switch to change their MAC address."},
       {kParamAllowForgedTransmits, "f", Fabrik::CallSpec::Boolean, false,
        "Allow ports on the virtual switch to send packets with forged source information."}});
  return spec;
}

static void RunVirtualSwitchStandardPolicySecuritySet(const Input& input, Output& output) {
  WithLegacySwitch(input, output, [&](VirtualSwitch& vswitch) {
    // Read-modify-write on the current security policy.
    PortSecurityPolicy policy = vswitch.GetPortSecurityPolicy();
    SetSecurityPolicy(input, output, policy);
    // Unlike shaping and failover set, the policy is written back without checking
    // output.HasError().
    vswitch.SetPortSecurityPolicy(policy);
    output.SetRootObject(MetaBool::New(true));
  });
}

constexpr CommandDef kVirtualSwitchStandardPolicySecuritySetCommand = {
    .description = "Set the security policy for a given virtual switch",
    .inputSpec = VirtualSwitchStandardPolicySecuritySetInputSpec,
    .run = RunVirtualSwitchStandardPolicySecuritySet,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchStandardPolicySecuritySet,
                      kVirtualSwitchStandardPolicySecuritySetCommand)

// network vswitch standard policy failover get

static std::shared_ptr<MetaStruct> VirtualSwitchStandardPolicyFailoverGetStructure() {
  return NewFailoverStructure(kStructFailover);
}

static std::shared_ptr<InputSpec> VirtualSwitchStandardPolicyFailoverGetInputSpec() {
  return SwitchNameSpec(
      "The name of the virtual switch to use when fetching the switch failover policy.");
}

static void RunVirtualSwitchStandardPolicyFailoverGet(const Input& input, Output& output) {
  WithLegacySwitch(input, output, [&](VirtualSwitch& vswitch) {
    auto result = VirtualSwitchStandardPolicyFailoverGetStructure();
    // The failover description is built from both the teaming policy and the switch's uplinks.
    SetFailoverFields(*result,
                      DescribeFailover(vswitch.GetNicTeamingPolicy(), vswitch.GetUplinks()));
    output.SetRootObject(result);
  });
}

static std::string VirtualSwitchStandardPolicyFailoverGetColumns() {
  // Columns from the shared FailoverFieldNames list.
  return JoinFields(FailoverFieldNames());
}

constexpr OutputDefault kVirtualSwitchStandardPolicyFailoverGetOutput[] = {
    {{"fields:", kStructFailover}, {}, {}, VirtualSwitchStandardPolicyFailoverGetColumns},
    {{"header:", kStructFailover}, {"<NONE>"}},
};

constexpr CommandDef kVirtualSwitchStandardPolicyFailoverGetCommand = {
    .description = "Get the failover policy settings governing the given virtual switch",
    .formatter = "simple",
    .output = kVirtualSwitchStandardPolicyFailoverGetOutput,
    .inputSpec = VirtualSwitchStandardPolicyFailoverGetInputSpec,
    .result = ResultDef::StructureOf(VirtualSwitchStandardPolicyFailoverGetStructure),
    .run = RunVirtualSwitchStandardPolicyFailoverGet,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchStandardPolicyFailoverGet,
                      kVirtualSwitchStandardPolicyFailoverGetCommand)

// network vswitch standard policy failover set

static std::shared_ptr<InputSpec> VirtualSwitchStandardPolicyFailoverSetInputSpec() {
  auto spec = SwitchNameSpec(
      "The name of the virtual switch to use when configuring the switch failover policy.");
  AddFailoverParameters(spec);
  return spec;
}

static void RunVirtualSwitchStandardPolicyFailoverSet(const Input& input, Output& output) {
  WithLegacySwitch(input, output, [&](VirtualSwitch& vswitch) {
    // Two policies are read: current is passed for reference, while policy, the configured one, is
    // edited, so the edit starts from the configured policy and not from current. The uplinks are
    // passed alongside.
    NicTeamingPolicy current = vswitch.GetNicTeamingPolicy();
    NicTeamingPolicy policy = vswitch.GetConfiguredNicTeamingPolicy();
    std::vector<std::string> uplinks = vswitch.GetUplinks();
    SetFailoverPolicy(input, output, policy, current, uplinks);
    // The edited policy is written back only if SetFailoverPolicy added no error.
    if (!output.HasError())
      vswitch.SetNicTeamingPolicy(policy);
    output.SetRootObject(MetaBool::New(true));
  });
}

// As with the other set commands here, no output defaults are declared; the result is only the
// true flag.
constexpr CommandDef kVirtualSwitchStandardPolicyFailoverSetCommand = {
    .description = "Configure the Failover policy for a virtual switch.",
    .inputSpec = VirtualSwitchStandardPolicyFailoverSetInputSpec,
    .run = RunVirtualSwitchStandardPolicyFailoverSet,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchStandardPolicyFailoverSet,
                      kVirtualSwitchStandardPolicyFailoverSetCommand)

} // namespace CorvexCli::NetworkNamespace
