//===- Vm.cpp - VM and VM port list commands ------------------------------===//
//
// network vm list and network vm port list: the VMs (worlds) that have ports
// on the host's switches, and the ports of one VM.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "common/FieldTable.h"
#include "datapath.h"

#include "HostCtl/Lib.h"
#include "TvkCtl/Network/PnicImpl.h"
#include "TvkCtl/Network/Switching.h"
#include "TvkCtl/Resource/WorldImpl.h"
#include "common/ParameterTable.h"

#include <algorithm>
#include <cstdlib>
#include <map>

namespace CorvexCli::NetworkNamespace {

using Fabrik::CallSpec::Input;
using Fabrik::CallSpec::InputSpec;
using Fabrik::CallSpec::Output;
using Fabrik::CallSpec::OutputSpec;
using Fabrik::MetaObj::MetaInt;
using Fabrik::MetaObj::MetaList;
using Fabrik::MetaObj::MetaString;
using Fabrik::MetaObj::MetaStruct;
using HostCtl::Lib::HostCtlException;
using HostCtl::Network::Port;
using HostCtl::Network::Portset;
using TvkCtl::Network::DVPortImpl;
using TvkCtl::Network::PortsetImpl;
using TvkCtl::Network::VirtualSwitchInfoImpl;

namespace {

// Serves two commands that walk every switch and port of the host. One groups ports by the world
// id of their leader to list VMs; the other picks the ports of one world and describes each of
// them. Each switch is classified once by name. On standard and opaque switches the port group
// comes from the port itself, and on distributed switches it comes from the distributed port
// record. The VM list reads each world's name from a separate world object and trims a
// fixed-length prefix from it. The port list also looks up the team uplink NIC and the port's
// active filters.
const std::string kWorldIdParam = "world-id";

const std::string kVmStruct = "VM";
const std::string kWorldIdField = "World ID";
const std::string kNameField = "Name";
const std::string kNumPortsField = "Num Ports";
const std::string kNetworksField = "Networks";

const std::string kPortStruct = "Port";
const std::string kPortIdField = "Port ID";
const std::string kVSwitchField = "vSwitch";
const std::string kPortgroupField = "Portgroup";
const std::string kDVPortIdField = "DVPort ID";
const std::string kMacAddressField = "MAC Address";
const std::string kIpAddressField = "IP Address";
const std::string kTeamUplinkField = "Team Uplink";
const std::string kUplinkPortIdField = "Uplink Port ID";
const std::string kActiveFiltersField = "Active Filters";

/// Length of the host's prefix of VM world names.
constexpr std::size_t kWorldNamePrefix = 5;

const ParameterDef kPortListParameters[] = {
    {kWorldIdParam, "w", Fabrik::CallSpec::Integer, true, "World ID of the VM for listing ports."},
};

/// How the VM commands treat a switch.
enum class SwitchKind { Legacy, Distributed, Other };

// Legacy and opaque switches are tested before distributed ones, so a name that matches both
// counts as Legacy; every other switch is Other.
SwitchKind Classify(VirtualSwitchInfoImpl& switches, const std::string& name) {
  if (switches.IsLegacySwitch(name) || switches.IsOpaqueSwitch(name))
    return SwitchKind::Legacy;
  if (switches.IsDVSwitch(name))
    return SwitchKind::Distributed;
  return SwitchKind::Other;
}

/// The port group id of the distributed port \p port uses on \p portset.
std::string DVPortgroupOf(const Portset& portset, const Port& port) {
  // Requires portset to be a PortsetImpl, because a dynamic_cast to a reference throws
  // std::bad_cast instead of yielding null. The group id comes from a DVPortImpl built from the
  // switch identifier and the port's DVPort id.
  const auto& impl = dynamic_cast<const PortsetImpl&>(portset);
  return DVPortImpl(impl.GetIdentifier(), port.GetDVPortID()).GetDVPortgroupId();
}

} // namespace

// Drops the first kWorldNamePrefix characters, so "abcdeVM-1" gives "VM-1". A name of exactly five
// characters gives an empty string. Shorter names also give an empty string here, where substr
// would throw.
std::string VmNameFromWorldName(const std::string& worldName) {
  return worldName.size() < kWorldNamePrefix ? std::string() : worldName.substr(kWorldNamePrefix);
}

// network vm list

static std::shared_ptr<MetaStruct> VMListStructure() {
  auto structure = MetaStruct::New(kVmStruct);
  structure->SetField(kWorldIdField, MetaInt::New());
  structure->SetField(kNameField, MetaString::New());
  structure->SetField(kNumPortsField, MetaInt::New());
  // Networks holds one entry per port, so the same group name can appear more than once.
  structure->SetField(kNetworksField, MetaList::New(Fabrik::MetaObj::String));
  return structure;
}

static void RunVMList(const Input& /*input*/, Output& output) {
  try {
    VirtualSwitchInfoImpl switches;
    // Worlds in ascending id order, each with its ports' networks in the
    // order the ports were found.
    std::map<int64_t, std::vector<std::string>> networks;
    for (const auto& portset : switches.GetAllSwitches()) {
      if (!portset)
        continue;
      // Other switches add nothing to the list. Ports of Legacy switches contribute their port
      // group name, and ports of distributed switches contribute their DV port group id.
      SwitchKind kind = Classify(switches, portset->GetName());
      if (kind == SwitchKind::Other)
        continue;
      for (const auto& port : portset->GetPorts()) {
        int64_t world = port->GetWorldLeader();
        // World 0 means the port belongs to no world, so it creates no entry.
        if (world == 0)
          continue;
        // operator[] creates the world's entry on its first port. For example, world 42 with two
        // ports on group "A" ends with {"A","A"} and Num Ports 2.
        networks[world].push_back(kind == SwitchKind::Legacy ? port->GetPortGroupName()
                                                             : DVPortgroupOf(*portset, *port));
      }
    }
    auto result = MetaList::New(Fabrik::MetaObj::Struct, VMListStructure());
    // Map order yields the rows by ascending world id.
    for (const auto& [world, names] : networks) {
      auto row = VMListStructure();
      row->SetField(kWorldIdField, static_cast<long>(world));
      // A WorldImpl is built for each row to read that world's name.
      row->SetField(kNameField,
                    VmNameFromWorldName(TvkCtl::Resource::WorldImpl(world).GetWorldName()));
      row->SetField(kNumPortsField, static_cast<long>(names.size()));
      row->SetField(kNetworksField, names);
      result->Add(row);
    }
    output.SetRootObject(result);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr TextRef kVMListColumns[] = {kWorldIdField, kNameField, kNumPortsField, kNetworksField};
constexpr OutputDefault kVMListOutput[] = {{{"fields:", kVmStruct}, {}, kVMListColumns}};

constexpr CommandDef kVMListCommand = {
    .description = "List networking information for the VM's that have active ports.",
    .formatter = "table",
    .output = kVMListOutput,
    .result = ResultDef::ListOf(VMListStructure),
    .run = RunVMList,
};
CORVEX_DEFINE_COMMAND(VMList, kVMListCommand)

// network vm port list

static std::shared_ptr<MetaStruct> VMPortListStructure() {
  auto structure = MetaStruct::New(kPortStruct);
  structure->SetField(kPortIdField, MetaInt::New());
  structure->SetField(kVSwitchField, MetaString::New());
  structure->SetField(kPortgroupField, MetaString::New());
  structure->SetField(kDVPortIdField, MetaString::New());
  structure->SetField(kMacAddressField, MetaString::New());
  structure->SetField(kIpAddressField, MetaString::New());
  structure->SetField(kTeamUplinkField, MetaString::New());
  structure->SetField(kUplinkPortIdField, MetaInt::New());
  structure->SetField(kActiveFiltersField, MetaList::New(Fabrik::MetaObj::String));
  return structure;
}

static void RunVMPortList(const Input& input, Output& output) {
  try {
    // Text that does not start with a number parses as 0, which matches no port below, so the run
    // ends in the not-found error.
    long world = std::strtol(input.GetParameter(kWorldIdParam).c_str(), nullptr, 10);
    VirtualSwitchInfoImpl switches;
    auto result = MetaList::New(Fabrik::MetaObj::Struct, VMPortListStructure());
    for (const auto& portset : switches.GetAllSwitches()) {
      if (!portset)
        continue;
      // Unlike the VM list, Other switches are not skipped here; they take the non-Legacy branch
      // below.
      SwitchKind kind = Classify(switches, portset->GetName());
      for (const auto& port : portset->GetPorts()) {
        // World 0 stands for "no world": uplink and kernel ports are no VM's.
        if (world == 0 || port->GetWorldLeader() != world)
          continue;
        auto row = VMPortListStructure();
        row->SetField(kPortIdField, static_cast<long>(port->GetId()));
        if (kind == SwitchKind::Legacy) {
          row->SetField(kVSwitchField, portset->GetName());
          row->SetField(kPortgroupField, port->GetPortGroupName());
          row->SetField(kDVPortIdField, "");
        } else {
          // The pointer form of dynamic_cast yields null for a switch that is not a DVSwitch, and
          // the plain switch name is shown in that case. DVPortgroupOf below still needs a
          // PortsetImpl.
          const auto* dvs = dynamic_cast<const HostCtl::Network::DVSwitch*>(portset.get());
          row->SetField(kVSwitchField, dvs ? dvs->GetDisplayName() : portset->GetName());
          row->SetField(kPortgroupField, DVPortgroupOf(*portset, *port));
          row->SetField(kDVPortIdField, port->GetDVPortID());
        }
        std::vector<HostCtl::Network::MacAddress> macs = port->GetMacAddresses();
        // Only the first MAC address is shown, and a port with none shows an empty string.
        row->SetField(kMacAddressField,
                      macs.empty() ? std::string() : macs.front().GetStringAddress());
        row->SetField(kIpAddressField, port->GetPortClientIpv4Address().GetStringAddress());
        // A port without team uplink, an uplink that is no NIC of the host
        // and a NIC without port show what the host has: nothing.
        std::string uplink = port->GetSchedTeamUplink();
        long uplinkPort = 0;
        // Text that IsValidPnic rejects is shown as it came from the port, with port id 0. A valid
        // NIC is shown by its own name, and its port id is filled in only if the NIC has a port.
        if (!uplink.empty() && TvkCtl::Network::PnicImpl::IsValidPnic(uplink)) {
          TvkCtl::Network::PnicImpl nic(uplink);
          uplink = nic.GetName();
          if (std::unique_ptr<Port> nicPort = nic.GetPort())
            uplinkPort = static_cast<long>(nicPort->GetId());
        }
        row->SetField(kTeamUplinkField, uplink);
        row->SetField(kUplinkPortIdField, uplinkPort);
        // Collects active filter names in first-seen order, each listed once even if several
        // records carry it.
        std::vector<std::string> active;
        for (const auto& filter : port->GetFilterStats())
          if (filter->active &&
              std::find(active.begin(), active.end(), filter->name) == active.end())
            active.push_back(filter->name);
        row->SetField(kActiveFiltersField, active);
        result->Add(row);
      }
    }
    // No row means that no port on any switch has this world id, which is always the case for
    // world 0. The error is reported and no result is set.
    if (result->GetCount() == 0) {
      output.AddErrorMessage("Couldn't find VM with given world ID");
      return;
    }
    output.SetRootObject(result);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr TextRef kVMPortListColumns[] = {
    kPortIdField,    kVSwitchField,    kPortgroupField,    kDVPortIdField,     kMacAddressField,
    kIpAddressField, kTeamUplinkField, kUplinkPortIdField, kActiveFiltersField};
constexpr OutputDefault kVMPortListOutput[] = {{{"fields:", kPortStruct}, {}, kVMPortListColumns}};

constexpr CommandDef kVMPortListCommand = {
    .description = "List of active ports for a given VM.",
    .formatter = "simple",
    .output = kVMPortListOutput,
    .parameters = kPortListParameters,
    .result = ResultDef::ListOf(VMPortListStructure),
    .run = RunVMPortList,
};
CORVEX_DEFINE_COMMAND(VMPortList, kVMPortListCommand)

} // namespace CorvexCli::NetworkNamespace
