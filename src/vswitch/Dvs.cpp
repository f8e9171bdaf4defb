//===- Dvs.cpp - Distributed switch list ----------------------------------===//
//
// network vswitch dvs corvex list: the distributed switches of the host with
// their distributed ports.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "vswitch.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Network/NetworkInfo.h"
#include "TvkCtl/Network/NetworkInfoImpl.h"
#include "TvkCtl/Network/Switching.h"
#include "common/PolicyParams.h"

#include <algorithm>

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

// Optional filter. When it is absent or empty, every distributed switch is listed.
const std::string kParamKrxName = "krx-name";

const std::string kStructKrx = "KRX";
const std::string kStructDVPort = "DVPort";
const std::string kFieldName = "Name";
const std::string kFieldKrxId = "KRX ID";
const std::string kFieldClass = "Class";
const std::string kFieldNumPorts = "Num Ports";
const std::string kFieldUsedPorts = "Used Ports";
const std::string kFieldConfiguredPorts = "Configured Ports";
const std::string kFieldMtu = "MTU";
const std::string kFieldCdpStatus = "CDP Status";
const std::string kFieldBeaconTimeout = "Beacon Timeout";
const std::string kFieldUplinks = "Uplinks";
const std::string kFieldCorvexBranded = "Corvex Branded";
const std::string kFieldDVPort = "DVPort";
const std::string kFieldPortId = "Port ID";
const std::string kFieldInUse = "In Use";
const std::string kFieldDVPortgroupId = "DVPortgroup ID";
const std::string kFieldClient = "Client";

} // namespace

// network vswitch dvs corvex list

constexpr ParameterDef kListParameters[] = {
    {kParamKrxName, "v", Fabrik::CallSpec::String, false,
     "Limit the output of this command to only kRX with the given name."}};

// Shape of one distributed port. It is both the element type of the KRX DVPort list and the shape
// of each row DVPortList builds.
static std::shared_ptr<MetaStruct> DVPortStructure() {
  auto structure = MetaStruct::New(kStructDVPort);
  structure->SetField(kFieldPortId, MetaString::New());
  structure->SetField(kFieldInUse, MetaBool::New());
  structure->SetField(kFieldDVPortgroupId, MetaString::New());
  // Client is a list of strings, filled with the names IsInUse reports.
  structure->SetField(kFieldClient, MetaList::New(Fabrik::MetaObj::String));
  return structure;
}

// The field names and types must match what ListDvs sets. DVPort nests a list whose elements have
// DVPortStructure's shape.
static std::shared_ptr<MetaStruct> KrxStructure() {
  auto structure = MetaStruct::New(kStructKrx);
  structure->SetField(kFieldName, MetaString::New());
  structure->SetField(kFieldKrxId, MetaString::New());
  structure->SetField(kFieldClass, MetaString::New());
  structure->SetField(kFieldNumPorts, MetaInt::New());
  structure->SetField(kFieldUsedPorts, MetaInt::New());
  structure->SetField(kFieldConfiguredPorts, MetaInt::New());
  structure->SetField(kFieldMtu, MetaInt::New());
  structure->SetField(kFieldCdpStatus, MetaString::New());
  structure->SetField(kFieldBeaconTimeout, MetaInt::New());
  structure->SetField(kFieldUplinks, MetaList::New(Fabrik::MetaObj::String));
  structure->SetField(kFieldCorvexBranded, MetaBool::New());
  structure->SetField(kFieldDVPort, MetaList::New(Fabrik::MetaObj::Struct, DVPortStructure()));
  return structure;
}

// Converts ports to rows. Entries that are not DVPortImpl, null ones included (dynamic_cast of a
// null pointer gives null), are skipped without an error.
static std::shared_ptr<MetaList> DVPortList(const std::vector<std::unique_ptr<DVPort>>& ports) {
  auto list = MetaList::New(Fabrik::MetaObj::Struct, DVPortStructure());
  for (const auto& port : ports) {
    auto* impl = dynamic_cast<TvkCtl::Network::DVPortImpl*>(port.get());
    if (!impl)
      continue;
    std::vector<std::string> clients;
    // IsInUse both returns the in-use flag and fills clients, so In Use and Client come from one
    // query.
    bool inUse = impl->IsInUse(clients);
    auto row = DVPortStructure();
    row->SetField(kFieldPortId, impl->GetPortId());
    row->SetField(kFieldInUse, inUse);
    row->SetField(kFieldDVPortgroupId, impl->GetDVPortgroupId());
    row->SetField(kFieldClient, clients);
    list->Add(row);
  }
  return list;
}

static void ListDvs(const Input& input, Output& output) {
  try {
    std::string name;
    // An empty krx-name acts like no name, since only a non-empty name takes the single-switch
    // path.
    if (input.HasParameter(kParamKrxName))
      name = input.GetParameter(kParamKrxName);
    std::vector<std::unique_ptr<DVSwitch>> switches;
    if (name.empty()) {
      TvkCtl::Network::VirtualSwitchInfoImpl info;
      // Without a name, every distributed switch the host reports is listed.
      switches = info.GetDVSwitches();
    } else {
      // The lookup by name can give null. That entry then fails the dynamic_cast below and
      // produces "Unable to access all kRX".
      switches.push_back(NetworkFactory::GetDVSwitchByName(name));
    }
    TvkCtl::Network::NetworkInfoImpl network;
    std::vector<std::string> nics;
    // Names of the regular physical NICs, used below to filter each switch's uplinks.
    for (const auto& nic : network.GetPnics(PnicGetRegular))
      if (nic)
        nics.push_back(nic->GetName());
    auto list = MetaList::New(Fabrik::MetaObj::Struct, KrxStructure());
    for (const auto& entry : switches) {
      auto* dvs = dynamic_cast<TvkCtl::Network::DVSwitchImpl*>(entry.get());
      // The break stops at the first entry that is not a DVSwitchImpl. Rows already added are kept
      // and the root is still set, so the output can carry a partial list together with this
      // error.
      if (!dvs) {
        output.AddErrorMessage("Unable to access all kRX");
        break;
      }
      auto row = KrxStructure();
      row->SetField(kFieldName, dvs->GetDvsName());
      row->SetField(kFieldKrxId, dvs->GetDvsId());
      row->SetField(kFieldClass, dvs->GetClassName());
      row->SetField(kFieldNumPorts, static_cast<long>(dvs->GetNumPorts()));
      row->SetField(kFieldUsedPorts, static_cast<long>(dvs->GetUsedPorts()));
      row->SetField(kFieldConfiguredPorts, static_cast<long>(dvs->GetNumConfiguredPorts()));
      row->SetField(kFieldMtu, static_cast<long>(dvs->GetMTU()));
      row->SetField(kFieldCdpStatus, dvs->GetCdpStatusString());
      row->SetField(kFieldBeaconTimeout, static_cast<long>(dvs->GetBeaconTimeout()));
      row->SetField(kFieldCorvexBranded, dvs->IsCorvexBranded());
      // The DVPort list is built through DVPortList, so ports that are not DVPortImpl are missing
      // from it.
      row->SetField(kFieldDVPort, DVPortList(dvs->GetDVPorts()));
      std::vector<std::string> uplinks = dvs->GetUplinks();
      // Keeps only uplinks that name a regular physical NIC, in their original order. Uplinks
      // {"u1","u2","u3"} with NICs {"u2"} give {"u2"}.
      uplinks.erase(std::remove_if(uplinks.begin(), uplinks.end(),
                                   [&](const std::string& uplink) {
                                     return std::find(nics.begin(), nics.end(), uplink) ==
                                            nics.end();
                                   }),
                    uplinks.end());
      row->SetField(kFieldUplinks, uplinks);
      list->Add(row);
    }
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    // An exception replaces the whole result with its message; no root is set.
    output.AddErrorMessage(e.what());
  }
}

constexpr TextRef kKrxColumns[] = {kFieldName,     kFieldKrxId,         kFieldClass,
                                   kFieldNumPorts, kFieldUsedPorts,     kFieldConfiguredPorts,
                                   kFieldMtu,      kFieldCdpStatus,     kFieldBeaconTimeout,
                                   kFieldUplinks,  kFieldCorvexBranded, kFieldDVPort};
// Each KRX record is headed by its Name field, given as a %-delimited placeholder, then shows the
// columns in kKrxColumns order.
constexpr OutputDefault kListOutput[] = {
    {{"header:", kStructKrx}, {"%", kFieldName, "%"}},
    {{"table-columns"}, {}, kKrxColumns},
};

constexpr CommandDef kVirtualSwitchDVSCorvexListCommand = {
    .description =
        "List the Corvex Ambrel Distributed Switch currently configured on the Ostra host.",
    .formatter = "simple",
    .output = kListOutput,
    .parameters = kListParameters,
    .result = ResultDef::ListOf(KrxStructure),
    .run = ListDvs,
};
CORVEX_DEFINE_COMMAND(VirtualSwitchDVSCorvexList, kVirtualSwitchDVSCorvexListCommand)

std::shared_ptr<MetaStruct> VirtualSwitchDVSCorvexList::GetDVPortStructure() {
  // Gives code outside this file the same DVPort shape that the KRX rows use.
  return DVPortStructure();
}

std::shared_ptr<MetaList>
VirtualSwitchDVSCorvexList::GetDVPortList(const std::vector<std::unique_ptr<DVPort>>& ports) {
  // Same conversion as the list command, including the silent skipping of entries that are not
  // DVPortImpl.
  return DVPortList(ports);
}

} // namespace CorvexCli::NetworkNamespace
