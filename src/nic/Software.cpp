//===- Software.cpp - Software simulation of NIC offloads -----------------===//
//
// network nic software list|set. The fourteen features are one table in the
// order of the result structure and of the set parameters; each row names
// the feature's flag index (its mask bit) in the host record.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "nic.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Network/PnicHwRecords.h"
#include "nic/HwCommon.h"

namespace CorvexCli::NetworkNamespace {

using Fabrik::CallSpec::Input;
using Fabrik::CallSpec::InputSpec;
using Fabrik::CallSpec::Output;
using Fabrik::CallSpec::OutputSpec;
using Fabrik::MetaObj::MetaBool;
using Fabrik::MetaObj::MetaList;
using Fabrik::MetaObj::MetaString;
using Fabrik::MetaObj::MetaStruct;
using HostCtl::Lib::HostCtlException;
using HostCtl::Network::kSoftwareFeatureCount;
using HostCtl::Network::Pnic;
using HostCtl::Network::PnicSoftwareSimulation;

namespace {

constexpr auto kString = Fabrik::CallSpec::String;
constexpr auto kStringList = Fabrik::CallSpec::StringList;
constexpr auto kBoolean = Fabrik::CallSpec::Boolean;

// vmnic is a string list in the list command and a single string in the set command.
const std::string kVmnic = "vmnic";
const std::string kIpv4cso = "ipv4cso";
const std::string kIpv4tso = "ipv4tso";
const std::string kSg = "sg";
const std::string kObo = "obo";
const std::string kVxlanencap = "vxlanencap";
const std::string kGeneveoffload = "geneveoffload";
const std::string kIpv6tso = "ipv6tso";
const std::string kIpv6tsoext = "ipv6tsoext";
const std::string kIpv6cso = "ipv6cso";
const std::string kIpv6csoext = "ipv6csoext";
const std::string kHighdma = "highdma";
const std::string kSgsp = "sgsp";
const std::string kTagging = "tagging";
const std::string kUntagging = "untagging";

const std::string kSettingsStruct = "Settings";
const std::string kNic = "NIC";
const std::string kIpv4CsoField = "IPv4 CSO";
const std::string kIpv4TsoField = "IPv4 TSO";
const std::string kSgField = "Scatter Gather";
const std::string kOboField = "Offset Based Offload";
const std::string kVxlanField = "VXLAN Encap";
const std::string kGeneveField = "Geneve Offload";
const std::string kIpv6TsoField = "IPv6 TSO";
const std::string kIpv6TsoExtField = "IPv6 TSO Ext";
const std::string kIpv6CsoField = "IPv6 CSO";
const std::string kIpv6CsoExtField = "IPv6 CSO Ext";
const std::string kHighDmaField = "High DMA";
const std::string kSgMpField = "Scatter Gather MP";
const std::string kTaggingField = "VLAN Tagging";
const std::string kUntaggingField = "VLAN Untagging";
// Cell texts of the list; N/A fills every feature column of a NIC whose read throws.
const std::string kOn = "on";
const std::string kOff = "off";
const std::string kNotAvailable = "N/A";

/// One simulated feature, in the order of the result and the parameters.
struct Feature {
  const std::string& column; ///< Result field.
  ParameterDef param;        ///< Set parameter.
  std::size_t index;         ///< Flag index and mask bit in the record.
};

// Rows follow the Settings field order and the set parameter order, not the flag index order.
// Geneve sits sixth with index 13 and the rows after it take indices 5 through 12, so the index
// column, not the row position, picks the record flag and the mask bit.
const Feature kFeatures[kSoftwareFeatureCount] = {
    {kIpv4CsoField,
     {kIpv4cso, "", kBoolean, false, "Configure IPv4 checksum offload software simulation."},
     0},
    {kIpv4TsoField,
     {kIpv4tso, "", kBoolean, false,
      "Configure IPv4 TCP segmentation offload software simulation."},
     1},
    {kSgField, {kSg, "", kBoolean, false, "Configure scatter gather software simulation."}, 2},
    {kOboField,
     {kObo, "", kBoolean, false,
      "Configure offset based encapsulation offload software simulation."},
     3},
    {kVxlanField,
     {kVxlanencap, "", kBoolean, false,
      "Configure VXLAN encapsulation offload software simulation."},
     4},
    {kGeneveField,
     {kGeneveoffload, "", kBoolean, false,
      "Configure Geneve encapsulation offload software simulation."},
     13},
    {kIpv6TsoField,
     {kIpv6tso, "", kBoolean, false,
      "Configure IPv6 TCP segmentation offload software simulation."},
     5},
    {kIpv6TsoExtField,
     {kIpv6tsoext, "", kBoolean, false,
      "Configure IPv6 extend header TCP segmentation offload software simulation."},
     6},
    {kIpv6CsoField,
     {kIpv6cso, "", kBoolean, false, "Configure IPv6 checksum offload software simulation."},
     7},
    {kIpv6CsoExtField,
     {kIpv6csoext, "", kBoolean, false,
      "Configure IPv6 extend header checksum offload software simulation."},
     8},
    {kHighDmaField, {kHighdma, "", kBoolean, false, "Configure high DMA software simulation."}, 9},
    {kSgMpField,
     {kSgsp, "", kBoolean, false,
      "Configure scatter gather span multiple pages software simulation."},
     10},
    {kTaggingField,
     {kTagging, "", kBoolean, false, "Configure TX VLAN tagging software simulation."},
     11},
    {kUntaggingField,
     {kUntagging, "", kBoolean, false, "Configure RX VLAN untagging software simulation."},
     12},
};

// The list parameter is a string list handed to SelectNicList, so several NICs can be named at
// once.
const ParameterDef kListParams[] = {
    {kVmnic, "n", kStringList, false,
     "Limit the output to only the physical NICS with the specified names."}};

// The set command's NIC parameter is declared alone; the fourteen feature parameters are added
// from kFeatures when the input spec is built.
const ParameterDef kSetVmnic = {
    kVmnic, "n", kString, true,
    "Name of the vmnic whose software similation settings should be updated."};

// Missing-NIC text for the list, for example "Can't find PNIC with name vmnic9"; the set uses
// NicHw::PnicNotFound instead.
std::string CantFindPnic(const std::string& name) {
  return "Can't find PNIC with name " + name;
}

} // namespace

// network nic software list

static std::shared_ptr<MetaStruct> NicSoftwareListStructure() {
  // Settings holds NIC and then one string field per feature, in kFeatures order.
  auto structure = MetaStruct::New(kSettingsStruct);
  structure->SetField(kNic, MetaString::New());
  for (const Feature& feature : kFeatures)
    structure->SetField(feature.column, MetaString::New());
  return structure;
}

static void RunNicSoftwareList(const Input& input, Output& output) {
  try {
    std::unique_ptr<HostCtl::Network::NetworkInfo> info =
        HostCtl::Network::NetworkFactory::GetNetworkInfo();
    auto list = MetaList::New(Fabrik::MetaObj::Struct, NicSoftwareListStructure());
    std::vector<std::unique_ptr<Pnic>> nics;
    if (!NicHw::SelectNicList(*info, input, kVmnic, CantFindPnic, output, nics))
      return;
    // One record is read into for every NIC and is not cleared between them.
    PnicSoftwareSimulation record{};
    for (const std::unique_ptr<Pnic>& nic : nics) {
      if (!nic)
        continue;
      auto row = NicSoftwareListStructure();
      row->SetField(kNic, nic->GetName());
      try {
        // record.features is read by each row's index, so the fourteen values come out in table
        // order whatever their indices.
        nic->GetSoftwareSimulation(record);
        for (const Feature& feature : kFeatures)
          row->SetField(feature.column, record.features[feature.index] ? kOn : kOff);
      } catch (const HostCtlException&) {
        // A read failure marks only this NIC's row N/A, and the loop continues with the next NIC.
        for (const Feature& feature : kFeatures)
          row->SetField(feature.column, kNotAvailable);
      }
      list->Add(row);
    }
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    // Errors outside the per-NIC read end the command with the exception text and no root object.
    output.AddErrorMessage(e.what());
  }
}

static std::string NicSoftwareListColumns() {
  // The result is NIC followed by each feature column, separated by commas, for example "NIC,IPv4
  // CSO,IPv4 TSO,Scatter Gather" and so on through VLAN Untagging.
  std::string fields = kNic;
  for (const Feature& feature : kFeatures) {
    fields += ',';
    fields += feature.column;
  }
  return fields;
}

constexpr OutputDefault kNicSoftwareListOutput[] = {
    {{"fields:", kSettingsStruct}, {}, {}, NicSoftwareListColumns}};

constexpr CommandDef kNicSoftwareListCommand = {
    .description = "List software simulation settings of physical NICs currently installed and "
                   "loaded on the system.",
    .formatter = "table",
    .output = kNicSoftwareListOutput,
    .parameters = kListParams,
    .result = ResultDef::ListOf(NicSoftwareListStructure),
    .run = RunNicSoftwareList,
};
CORVEX_DEFINE_COMMAND(NicSoftwareList, kNicSoftwareListCommand)

// network nic software set

static std::shared_ptr<InputSpec> NicSoftwareSetInputSpec() {
  // The input spec is assembled at run time from kSetVmnic and then each feature's parameter in
  // turn, so the parameter order is the kFeatures order.
  auto spec = MakeInputSpec({&kSetVmnic, 1});
  for (const Feature& feature : kFeatures)
    AddParameters(*spec, {&feature.param, 1});
  return spec;
}

static void RunNicSoftwareSet(const Input& input, Output& output) {
  try {
    std::unique_ptr<HostCtl::Network::NetworkInfo> info =
        HostCtl::Network::NetworkFactory::GetNetworkInfo();
    std::unique_ptr<Pnic> nic = NicHw::FindNic(*info, input, kVmnic, NicHw::PnicNotFound, output);
    if (!nic)
      return;
    // The record starts with no mask bits, and a bit is set only for a feature given on the
    // command line, so the mask names exactly the features given.
    PnicSoftwareSimulation record{};
    for (const Feature& feature : kFeatures) {
      const std::string param(feature.param.name.View());
      if (!input.HasParameter(param))
        continue;
      record.features[feature.index] = input.GetParameterBool(param);
      // Mask bits come from the feature index, not the row position: geneveoffload=true sets
      // features[13] and bit 1u << 13, which is 0x2000.
      record.mask |= 1u << feature.index;
    }
    // With no feature given, the NIC is not written at all, yet the command still reports true.
    if (record.mask != 0)
      nic->SetSoftwareSimulation(record);
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kNicSoftwareSetCommand = {
    .description = "Enable and disable software simulation settings on a NIC.",
    .inputSpec = NicSoftwareSetInputSpec,
    .run = RunNicSoftwareSet,
};
CORVEX_DEFINE_COMMAND(NicSoftwareSet, kNicSoftwareSetCommand)

} // namespace CorvexCli::NetworkNamespace
