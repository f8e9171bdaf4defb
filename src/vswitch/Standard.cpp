//===- Standard.cpp - Standard virtual switches and their uplinks ---------===//
//
// network vswitch standard add | list | remove | set, and uplink add | remove.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "vswitch.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Network/NetworkInfo.h"
#include "HostCtl/Presence.h"
#include "TvkCtl/Network/NetworkInfoImpl.h"
#include "TvkCtl/Network/Switching.h"
#include "common/IntFit.h"
#include "common/PolicyParams.h"

#include <algorithm>
#include <cstdint>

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

// Parameter names shared by the parameter definitions and the GetParameter/HasParameter lookups
// below; a definition and its lookup must use the same string.
const std::string kParamVswitchName = "vswitch-name";
const std::string kParamPorts = "ports";
const std::string kParamType = "type";
const std::string kParamMtu = "mtu";
const std::string kParamCdpStatus = "cdp-status";
const std::string kParamUplinkName = "uplink-name";

// Struct and field names of the list result; the same constants key the fields in
// VirtualSwitchStandardListStructure, the values set on each row, and the header and column
// entries of the list output defaults, so changing one here changes all of them together.
const std::string kStructVirtualSwitch = "VirtualSwitch";
const std::string kFieldName = "Name";
const std::string kFieldClass = "Class";
const std::string kFieldNumPorts = "Num Ports";
const std::string kFieldUsedPorts = "Used Ports";
const std::string kFieldConfiguredPorts = "Configured Ports";
const std::string kFieldMtu = "MTU";
const std::string kFieldCdpStatus = "CDP Status";
const std::string kFieldBeaconEnabled = "Beacon Enabled";
const std::string kFieldBeaconInterval = "Beacon Interval";
const std::string kFieldBeaconThreshold = "Beacon Threshold";
const std::string kFieldBeaconRequiredBy = "Beacon Required By";
const std::string kFieldUplinks = "Uplinks";
const std::string kFieldPortgroups = "Portgroups";

// The only value list accepts for --type; any other value is rejected with an error rather than
// ignored, and giving it switches the lookup to PortsetGetSystem.
const std::string kSystemType = "system";

/// The MTU is taken as a signed 32-bit number; negative ones have their own
/// message.
const IntFit kSetFits[] = {{kParamMtu, 0, kInt32Max}};

/// CDP status names, by index.
const std::string kCdpStatus[] = {"down", "listen", "advertise", "both"};
/// The values of --cdp-status.
const EnumChoice kCdpChoices[] = {
    {kCdpStatus[0], "CDP status is 'down'"},
    {kCdpStatus[1], "CDP status is 'listen'"},
    {kCdpStatus[2], "CDP status is 'advertise'"},
    {kCdpStatus[3], "CDP status is 'both'"},
};

// Prefix of the not-found error, with the switch name appended: a missing switch "vs9" gives
// "Unable to find a virtual switch with name vs9".
const std::string kNoSwitchNamed = "Unable to find a virtual switch with name ";

/// Names of the host's physical NICs, in order.
std::vector<std::string> PhysicalNicNames() {
  // A fresh info object is built on each call, and only NICs selected by PnicGetRegular are asked
  // for.
  TvkCtl::Network::NetworkInfoImpl info;
  std::vector<std::string> names;
  // Null entries are skipped, so the result holds the names of the non-null NICs in the order
  // GetPnics returns them.
  for (const auto& nic : info.GetPnics(PnicGetRegular))
    if (nic)
      names.push_back(nic->GetName());
  return names;
}

/// \p uplinks without the names that are not physical NICs, order kept.
std::vector<std::string> PhysicalOnly(std::vector<std::string> uplinks,
                                      const std::vector<std::string>& nics) {
  // Erase-remove: remove_if moves the kept names forward in their original order and erase drops
  // the leftover tail. With uplinks {vmnic0, lag1, vmnic1} and nics {vmnic0, vmnic1} the result is
  // {vmnic0, vmnic1}. Each name is a linear search of nics, so the cost is uplinks times nics.
  uplinks.erase(std::remove_if(uplinks.begin(), uplinks.end(),
                               [&](const std::string& name) {
                                 // True means the name is not among the physical NICs, which marks
                                 // it for removal.
                                 return std::find(nics.begin(), nics.end(), name) == nics.end();
                               }),
                uplinks.end());
  // uplinks was taken by value, so the caller's vector is left as it was.
  return uplinks;
}

/// Runs uplink add or remove: the switch must exist.
void ChangeUplink(const Input& input, Output& output, bool add) {
  // Only HostCtlException is caught and turned into an error message; any other exception leaves
  // this function.
  try {
    const std::string& name = input.GetParameter(kParamVswitchName);
    const std::string& uplink = input.GetParameter(kParamUplinkName);
    // Looked up by GetVirtualSwitchById with PortsetGetRegular, whereas set and the policy
    // commands look switches up by name through VirtualSwitchInfoImpl.
    std::unique_ptr<VirtualSwitch> vswitch =
        NetworkFactory::GetVirtualSwitchById(name, PortsetGetRegular);
    // A null result means no regular switch has that name; nothing is changed and no root object
    // is set.
    if (!vswitch) {
      output.AddErrorMessage(kNoSwitchNamed + name);
      return;
    }
    // The uplink name is passed on without checks of its own; if AddUplink or RemoveUplink throw
    // HostCtlException, the catch below reports it.
    if (add)
      vswitch->AddUplink(uplink, true);
    else
      vswitch->RemoveUplink(uplink, false);
    // The true result is reached only when the uplink call returned without throwing.
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

} // namespace

// network vswitch standard add

const ParameterDef kVirtualSwitchStandardAddParameters[] = {
    {kParamVswitchName, "v", Fabrik::CallSpec::String, true,
     "The name of the virtual switch to create."},
    {kParamPorts, "P", Fabrik::CallSpec::Integer, false,
     "The number of ports to give this newly created virtual switch. Maximum ports per virtual "
     "switch is 4096. If no value is given the default value(128) is used. The number of ports "
     "is limited by the number of already allocated ports on the host. The system wide port "
     "count cannot be greater than 4608.",
     ParameterCheck::Range(1, 4096)},
};

static void RunVirtualSwitchStandardAdd(const Input& input, Output& output) {
  try {
    const std::string& name = input.GetParameter(kParamVswitchName);
    // Checked before any host call: a 127-character name goes on, a 128-character name is rejected
    // here.
    if (name.size() > 127) {
      output.AddErrorMessage("The virtual switch name exceeds the maximum allowed length. ");
      return;
    }
    uint32_t ports = 0; // The host's default (Portset::DEF_NUM_PORTS on a simulated host).
    // The cast to uint32_t expects a non-negative value; the definition of --ports attaches
    // ParameterCheck::Range(1, 4096). Without --ports, 0 is what reaches
    // AddVirtualSwitchWithPolicy.
    if (input.HasParameter(kParamPorts))
      ports = static_cast<uint32_t>(input.GetParameterInt(kParamPorts));
    TvkCtl::Network::VirtualSwitchInfoImpl info;
    // Every new switch starts from the four default policies; none of them can be set by add.
    NicCapabilities capabilities = NicCapabilities::GetDefaultPolicy();
    ShapingPolicy shaping = ShapingPolicy::GetDefaultPolicy();
    PortSecurityPolicy security = PortSecurityPolicy::GetDefaultPolicy();
    NicTeamingPolicy teaming = NicTeamingPolicy::GetDefaultPolicy();
    // The arguments go in the order teaming, security, shaping, capabilities, which is not the
    // order the policies are built in above.
    info.AddVirtualSwitchWithPolicy(teaming, security, shaping, capabilities, name, ports);
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

// add is declared with a parameters array instead of an inputSpec function, so the range check on
// --ports comes with its definition.
constexpr CommandDef kVirtualSwitchStandardAddCommand = {
    .description = "Add a new virtual switch to the Ostra networking system.",
    .parameters = kVirtualSwitchStandardAddParameters,
    .run = RunVirtualSwitchStandardAdd,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchStandardAdd, kVirtualSwitchStandardAddCommand)

// network vswitch standard set

const ParameterDef kVirtualSwitchStandardSetParameters[] = {
    {kParamVswitchName, "v", Fabrik::CallSpec::String, true,
     "The name of virtual switch to apply the configurations."},
    {kParamMtu, "m", Fabrik::CallSpec::Integer, false,
     "The MTU size of the given virtual switch. "},
    {kParamCdpStatus, "c", Fabrik::CallSpec::String, false,
     "The CDP status of the given virtual switch. It can be 'down', 'listen', 'advertise' or "
     "'both'",
     ParameterCheck::OneOf(kCdpChoices)},
};

// set checks the name, then the switch, then each option in turn, and returns on the first error.
static void RunVirtualSwitchStandardSet(const Input& input, Output& output) {
  try {
    const std::string& name = input.GetParameter(kParamVswitchName);
    // A name that fails IsValidVirtualSwitch gets its own message, and no lookup is made for it.
    if (!TvkCtl::Network::PortsetImpl::IsValidVirtualSwitch(name)) {
      output.AddErrorMessage(name + " is not a valid name for a virtual switch");
      return;
    }
    TvkCtl::Network::VirtualSwitchInfoImpl info;
    // Unlike the uplink commands, the lookup here goes through VirtualSwitchInfoImpl by name.
    std::unique_ptr<VirtualSwitch> vswitch = info.GetVirtualSwitchByName(name, PortsetGetRegular);
    if (!vswitch) {
      output.AddErrorMessage(kNoSwitchNamed + name);
      return;
    }
    // MTU checks run in order: a negative value gets the "positive value" message, then OutOfRange
    // tests it against 0..kInt32Max. For example, -5 stops at the first check and 3000000000 at
    // the second; either way the function returns before SetMtu and before any CDP change.
    if (input.HasParameter(kParamMtu)) {
      long mtu = input.GetParameterInt(kParamMtu);
      if (mtu < 0) {
        output.AddErrorMessage("MTU size should be a positive value");
        return;
      }
      if (auto problem = OutOfRange(input, kSetFits[0])) {
        output.AddErrorMessage(*problem);
        return;
      }
      // After both checks the value lies in 0..kInt32Max, so it is unchanged by the cast to
      // uint32_t.
      vswitch->SetMtu(static_cast<uint32_t>(mtu));
    }
    // CDP is applied after the MTU, so when both are given and SetCdpStatus throws, the new MTU
    // has already been set.
    if (input.HasParameter(kParamCdpStatus)) {
      const std::string& status = input.GetParameter(kParamCdpStatus);
      // The status number is the name's position in kCdpStatus: "down" is 0, "listen" 1,
      // "advertise" 2, "both" 3. kCdpChoices, which the definition passes to OneOf, is built from
      // these same names.
      auto it = std::find(std::begin(kCdpStatus), std::end(kCdpStatus), status);
      vswitch->SetCdpStatus(static_cast<uint32_t>(it - std::begin(kCdpStatus)));
    }
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kVirtualSwitchStandardSetCommand = {
    .description = "This command sets the MTU size and CDP status of a given virtual switch.",
    .parameters = kVirtualSwitchStandardSetParameters,
    .run = RunVirtualSwitchStandardSet,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchStandardSet, kVirtualSwitchStandardSetCommand)

// network vswitch standard list

static std::shared_ptr<MetaStruct> VirtualSwitchStandardListStructure() {
  auto structure = MetaStruct::New(kStructVirtualSwitch);
  structure->SetField(kFieldName, MetaString::New());
  structure->SetField(kFieldClass, MetaString::New());
  structure->SetField(kFieldNumPorts, MetaInt::New());
  structure->SetField(kFieldUsedPorts, MetaInt::New());
  structure->SetField(kFieldConfiguredPorts, MetaInt::New());
  structure->SetField(kFieldMtu, MetaInt::New());
  structure->SetField(kFieldCdpStatus, MetaString::New());
  structure->SetField(kFieldBeaconEnabled, MetaBool::New());
  structure->SetField(kFieldBeaconInterval, MetaInt::New());
  structure->SetField(kFieldBeaconThreshold, MetaInt::New());
  // The last three fields are lists of strings; their values are set from string vectors on each
  // row.
  structure->SetField(kFieldBeaconRequiredBy, MetaList::New(Fabrik::MetaObj::String));
  structure->SetField(kFieldUplinks, MetaList::New(Fabrik::MetaObj::String));
  structure->SetField(kFieldPortgroups, MetaList::New(Fabrik::MetaObj::String));
  return structure;
}

// Both parameters are optional: with neither, every regular switch is listed.
static std::shared_ptr<InputSpec> VirtualSwitchStandardListInputSpec() {
  auto spec = InputSpec::New();
  AddParameters(*spec,
                {{kParamVswitchName, "v", Fabrik::CallSpec::String, false,
                  "Limit the output of this command to only virtual switches with the given name."},
                 {kParamType, "t", Fabrik::CallSpec::String, false,
                  "List virtual switches with given type(e.g. system)."}});
  return spec;
}

static void RunVirtualSwitchStandardList(const Input& input, Output& output) {
  try {
    // With no --type the regular switches are listed; "system" lists system switches instead.
    PortsetGetType selector = PortsetGetRegular;
    if (input.HasParameter(kParamType)) {
      if (input.GetParameter(kParamType) != kSystemType) {
        output.AddErrorMessage("Invalid type value, should be 'system'.");
        return;
      }
      selector = PortsetGetSystem;
    }
    TvkCtl::Network::VirtualSwitchInfoImpl info;
    std::vector<std::unique_ptr<VirtualSwitch>> switches;
    // With a name, the single lookup result is pushed even when it is null, so a missing name
    // reaches the loop as a null entry. Without a name, every switch the selector returns is
    // listed.
    if (input.HasParameter(kParamVswitchName))
      switches.push_back(
          info.GetVirtualSwitchByName(input.GetParameter(kParamVswitchName), selector));
    else
      switches = info.GetVirtualSwitches(selector);
    // The NIC names are fetched once, before the loop, and reused to filter every switch's
    // uplinks.
    std::vector<std::string> nics = PhysicalNicNames();
    auto list = MetaList::New(Fabrik::MetaObj::Struct, VirtualSwitchStandardListStructure());
    for (const auto& vswitch : switches) {
      // A null entry adds an error and is skipped while the other rows are still built and the
      // list is still set as the root, so a missing named switch yields that error along with an
      // empty list.
      if (!vswitch) {
        output.AddErrorMessage("Unable to access null portset.");
        continue;
      }
      // Each row is a fresh copy of the structure, so values never carry over from the previous
      // switch.
      auto row = VirtualSwitchStandardListStructure();
      row->SetField(kFieldName, vswitch->GetName());
      row->SetField(kFieldClass, vswitch->GetClassName());
      // The counts are cast to long to match the integer fields.
      row->SetField(kFieldNumPorts, static_cast<long>(vswitch->GetNumPorts()));
      row->SetField(kFieldUsedPorts, static_cast<long>(vswitch->GetUsedPorts()));
      row->SetField(kFieldConfiguredPorts, static_cast<long>(vswitch->GetConfiguredPorts()));
      row->SetField(kFieldMtu, static_cast<long>(vswitch->GetMtu()));
      uint32_t cdp = vswitch->GetCdpStatus();
      // The stored status number is mapped back to its name: 2 gives "advertise", and any value of
      // 4 or more gives an empty string.
      row->SetField(kFieldCdpStatus, cdp < 4 ? kCdpStatus[cdp] : std::string());
      row->SetField(kFieldBeaconEnabled, vswitch->IsBeaconEnabled());
      row->SetField(kFieldBeaconInterval, static_cast<long>(vswitch->GetBeaconInterval()));
      row->SetField(kFieldBeaconThreshold, static_cast<long>(vswitch->GetBeaconThreshold()));
      row->SetField(kFieldBeaconRequiredBy, vswitch->GetBeaconRequiredBy());
      // Only uplinks that are physical NICs of this host are listed; other names returned by
      // GetUplinks are dropped.
      row->SetField(kFieldUplinks, PhysicalOnly(vswitch->GetUplinks(), nics));
      std::vector<std::string> groups;
      // Port group names are listed in the order GetPortGroups returns them.
      for (const auto& group : vswitch->GetPortGroups())
        groups.push_back(group->GetName());
      row->SetField(kFieldPortgroups, groups);
      list->Add(row);
    }
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

// Columns of the fields output, in the same order as the structure's fields.
constexpr TextRef kVirtualSwitchStandardListColumns[] = {kFieldName,
                                                         kFieldClass,
                                                         kFieldNumPorts,
                                                         kFieldUsedPorts,
                                                         kFieldConfiguredPorts,
                                                         kFieldMtu,
                                                         kFieldCdpStatus,
                                                         kFieldBeaconEnabled,
                                                         kFieldBeaconInterval,
                                                         kFieldBeaconThreshold,
                                                         kFieldBeaconRequiredBy,
                                                         kFieldUplinks,
                                                         kFieldPortgroups};
// Each switch is introduced by a header built from its Name field, then its fields are printed in
// the columns listed above.
constexpr OutputDefault kVirtualSwitchStandardListOutput[] = {
    {{"header:", kStructVirtualSwitch}, {"%", kFieldName, "%"}},
    {{"fields:", kStructVirtualSwitch}, {}, kVirtualSwitchStandardListColumns}};

// Declares the simple formatter, the output defaults, the input spec and a result that is a list
// of the structure above.
constexpr CommandDef kVirtualSwitchStandardListCommand = {
    .description = "List the virtual switches current on the Ostra host.",
    .formatter = "simple",
    .output = kVirtualSwitchStandardListOutput,
    .inputSpec = VirtualSwitchStandardListInputSpec,
    .result = ResultDef::ListOf(VirtualSwitchStandardListStructure),
    .run = RunVirtualSwitchStandardList,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchStandardList, kVirtualSwitchStandardListCommand)

// network vswitch standard remove

static std::shared_ptr<InputSpec> VirtualSwitchStandardRemoveInputSpec() {
  // The name is the only parameter, and it is required.
  auto spec = InputSpec::New();
  AddParameters(*spec, {{kParamVswitchName, "v", Fabrik::CallSpec::String, true,
                         "The name of the virtual switch to remove."}});
  return spec;
}

static void RunVirtualSwitchStandardRemove(const Input& input, Output& output) {
  try {
    const std::string& name = input.GetParameter(kParamVswitchName);
    // A name that fails IsValidVirtualSwitch is reported as not found, wrapped by NoteMissing, and
    // nothing is removed.
    if (!TvkCtl::Network::PortsetImpl::IsValidVirtualSwitch(name)) {
      output.AddErrorMessage(
          HostCtl::Lib::NoteMissing("Unable to find virtual switch with the name " + name));
      return;
    }
    TvkCtl::Network::VirtualSwitchInfoImpl info;
    // Errors from the removal come back as HostCtlException and are reported by the catch below.
    info.RemoveVirtualSwitch(name);
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kVirtualSwitchStandardRemoveCommand = {
    .description = "Remove a virtual switch from the Ostra networking system.",
    .inputSpec = VirtualSwitchStandardRemoveInputSpec,
    .run = RunVirtualSwitchStandardRemove,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchStandardRemove, kVirtualSwitchStandardRemoveCommand)

// network vswitch standard uplink add

static std::shared_ptr<InputSpec> VirtualSwitchStandardUplinkAddInputSpec() {
  auto spec = InputSpec::New();
  // Both the switch name and the uplink name are required.
  AddParameters(*spec, {{kParamVswitchName, "v", Fabrik::CallSpec::String, true,
                         "The name of the virtual switch to add an uplink to."},
                        {kParamUplinkName, "u", Fabrik::CallSpec::String, true,
                         "The name of the uplink to add to the virtual switch."}});
  return spec;
}

static void RunVirtualSwitchStandardUplinkAdd(const Input& input, Output& output) {
  // Shares ChangeUplink with uplink remove; true selects AddUplink.
  ChangeUplink(input, output, true);
}

// The description notes that the switch's NIC teaming policy must be changed separately for the
// new uplink to be used.
constexpr CommandDef kVirtualSwitchStandardUplinkAddCommand = {
    .description =
        "Add an uplink to the given virtual switch. Note if this virtual switch has a NIC "
        "teaming policy assigned to it then the policy must also be modified to enable "
        "use of this uplink on this virtual switch",
    .inputSpec = VirtualSwitchStandardUplinkAddInputSpec,
    .run = RunVirtualSwitchStandardUplinkAdd,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchStandardUplinkAdd, kVirtualSwitchStandardUplinkAddCommand)

// network vswitch standard uplink remove

static std::shared_ptr<InputSpec> VirtualSwitchStandardUplinkRemoveInputSpec() {
  auto spec = InputSpec::New();
  AddParameters(*spec, {{kParamVswitchName, "v", Fabrik::CallSpec::String, true,
                         "The name of the virtual switch to remove an uplink from."},
                        {kParamUplinkName, "u", Fabrik::CallSpec::String, true,
                         "The name of the uplink to remove from the virtual switch."}});
  return spec;
}

static void RunVirtualSwitchStandardUplinkRemove(const Input& input, Output& output) {
  // false selects RemoveUplink in the shared ChangeUplink.
  ChangeUplink(input, output, false);
}

// As with uplink add, the teaming policy is left for the user to update.
constexpr CommandDef kVirtualSwitchStandardUplinkRemoveCommand = {
    .description =
        "Remove an uplink from the given virtual switch. Note if this virtual switch has "
        "a NIC teaming policy assigned to it then the policy must also be modified to "
        "disable use of this uplink on this virtual switch",
    .inputSpec = VirtualSwitchStandardUplinkRemoveInputSpec,
    .run = RunVirtualSwitchStandardUplinkRemove,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchStandardUplinkRemove, kVirtualSwitchStandardUplinkRemoveCommand)

} // namespace CorvexCli::NetworkNamespace
