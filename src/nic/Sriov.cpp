//===- Sriov.cpp - SR-IOV NICs and virtual functions ----------------------===//
//
// network sriovnic list, sriovnic vf list and sriovnic vf stats: the NICs
// with SR-IOV enabled, their virtual functions and the counters of one
// virtual function.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "common/FieldTable.h"
#include "nic.h"
#include "nic/NicText.h"

#include "Fabrik/Call.h"
#include "Fabrik/MetaObj.h"
#include "HostCtl/Lib.h"
#include "HostCtl/Network/Sriov.h"
#include "TvkCtl/Network/NetworkInfoImpl.h"
#include "common/IntFit.h"
#include "common/ParameterTable.h"

#include <cstdlib>

namespace CorvexCli::NetworkNamespace {

using namespace Fabrik;
using HostCtl::Lib::HostCtlException;
using HostCtl::Network::SriovNicVFStats;

namespace {

// Name of the parameter that picks the SR-IOV NIC. RunVfList and RunVfStats both read it back by
// this same string.
const std::string kNicName = "nic-name";
// Parameter name of the VF number. kStatsFits checks the parameter under this name, so the two
// must stay equal.
const std::string kVfId = "vf-id";

/// The VF id goes to the host as a signed 32-bit number; negative ones have
/// their own message.
const IntFit kStatsFits[] = {{kVfId, 0, kInt32Max}};
// Prefix of the error added when the named NIC is not found. The NIC name is appended directly, so
// the trailing space is what separates the two.
const std::string kNoSriovNic = "There is no SRIOV Nic with name ";

// network sriovnic list
const std::string kSriovNic = "SriovNic";
// Each name here is both a SriovNic structure field and a table column. SriovNicListStructure,
// RunSriovNicList and kSriovNicListColumns must all use the same constant.
const std::string kName = "Name";
const std::string kPciDevice = "PCI Device";
const std::string kDriver = "Driver";
const std::string kLink = "Link";
const std::string kSpeed = "Speed";
const std::string kDuplex = "Duplex";
const std::string kMacAddress = "MAC Address";
const std::string kMtu = "MTU";
const std::string kDescription = "Description";

// network sriovnic vf list
const std::string kVfList = "VFList";
// Shared by the VF list record and the VF stats record, so both show the VF number under the same
// field name.
const std::string kVfIdField = "VF ID";
const std::string kActive = "Active";
const std::string kPciAddress = "PCI Address";
// Filled from the VF's ownerWorldId and declared as a string field, not an integer.
const std::string kOwnerWorldId = "Owner World ID";

// network sriovnic vf stats
const std::string kVfStats = "VfStats";
// Field of the stats record that carries the NIC name given on the command line.
const std::string kNicNameField = "NIC Name";

/// The counters of "VfStats", in record order.
struct VfCounter {
  // Used unchanged as the structure field, the row field and the column name, so one string keeps
  // all three in step.
  const char* field;                ///< Field name.
  // Pointer to member that RunVfStats reads with stats.*value. This lets one loop fill every
  // counter without naming each one.
  uint64_t SriovNicVFStats::*value; ///< Counter of the record.
};
// Adding an entry here adds the counter to VfStatsStructure, to each stats row and to
// VfStatsColumns at once. The order of this array is the order of the fields and the columns.
const VfCounter kVfCounters[] = {
    {"Rx Unicast Pkt", &SriovNicVFStats::rxUnicastPkts},
    {"Rx Unicast Bytes", &SriovNicVFStats::rxUnicastBytes},
    {"Rx Multicast Pkts", &SriovNicVFStats::rxMulticastPkts},
    {"Rx Multicast Bytes", &SriovNicVFStats::rxMulticastBytes},
    {"Rx Broadcast Pkts", &SriovNicVFStats::rxBroadcastPkts},
    {"Rx Broadcast Bytes", &SriovNicVFStats::rxBroadcastBytes},
    {"Rx Out of Buffer drops", &SriovNicVFStats::rxOutOfBufferDrops},
    {"Rx Error drops", &SriovNicVFStats::rxErrorDrops},
    {"Rx LRO Pkts", &SriovNicVFStats::rxLroPkts},
    {"Rx LRO Bytes", &SriovNicVFStats::rxLroBytes},
    {"Tx Unicast Pkt", &SriovNicVFStats::txUnicastPkts},
    {"Tx Unicast Bytes", &SriovNicVFStats::txUnicastBytes},
    {"Tx Multicast Pkts", &SriovNicVFStats::txMulticastPkts},
    {"Tx Multicast Bytes", &SriovNicVFStats::txMulticastBytes},
    {"Tx Broadcast Pkts", &SriovNicVFStats::txBroadcastPkts},
    {"Tx Broadcast Bytes", &SriovNicVFStats::txBroadcastBytes},
    {"Tx Errors", &SriovNicVFStats::txErrors},
    {"Tx Discards", &SriovNicVFStats::txDiscards},
    {"Tx TSO Pkts", &SriovNicVFStats::txTsoPkts},
    {"Tx TSO Bytes", &SriovNicVFStats::txTsoBytes},
};

/// The counter fields joined by ",".
std::string VfCounterFields() {
  // Starts empty so the first field is written without a leading separator.
  std::string fields;
  for (const VfCounter& counter : kVfCounters) {
    // The comma goes in only once something is already there. The first two counters give "Rx
    // Unicast Pkt,Rx Unicast Bytes", with no leading or trailing comma.
    if (!fields.empty())
      fields += ',';
    fields += counter.field;
  }
  return fields;
}

} // namespace

long ParseVfId(const std::string& text) {
  // strtol reads in base 10, takes an optional sign and digits, and stops at the first other
  // character. "7" gives 7; "-1" gives -1, which RunVfStats reports as an invalid vf id.
  return std::strtol(text.c_str(), nullptr, 10);
}

// network sriovnic list

static std::shared_ptr<MetaObj::MetaStruct> SriovNicListStructure() {
  // A fresh structure is built each call: one serves as the list's element shape and others as
  // rows. The names and types here must match what RunSriovNicList sets.
  auto structure = MetaObj::MetaStruct::New(kSriovNic);
  // The four string fields share one loop; Speed and MTU are integers.
  for (const std::string* field : {&kName, &kPciDevice, &kDriver, &kLink})
    structure->SetField(*field, MetaObj::MetaString::New());
  structure->SetField(kSpeed, MetaObj::MetaInt::New());
  structure->SetField(kDuplex, MetaObj::MetaString::New());
  structure->SetField(kMacAddress, MetaObj::MetaString::New());
  structure->SetField(kMtu, MetaObj::MetaInt::New());
  structure->SetField(kDescription, MetaObj::MetaString::New());
  return structure;
}

static void RunSriovNicList(const CallSpec::Input& /*input*/, CallSpec::Output& output) {
  try {
    TvkCtl::Network::NetworkInfoImpl info;
    auto list = MetaObj::MetaList::New(MetaObj::Struct, SriovNicListStructure());
    for (const auto& nic : info.GetSriovNics()) {
      // Null entries are skipped, so the table can have fewer rows than the host returned.
      if (!nic)
        continue;
      auto row = SriovNicListStructure();
      row->SetField(kName, nic->GetName());
      // These defaults stand when the NIC has no PCI device. PCI Device then shows "Pseudo" and
      // Description shows "Unknown Unknown".
      std::string pci = "Pseudo";
      std::string vendor = "Unknown";
      std::string device = "Unknown";
      if (auto pciDevice = nic->GetPciDevice()) {
        pci = pciDevice->GetAddress();
        vendor = pciDevice->GetVendorName();
        device = pciDevice->GetDeviceName();
      }
      row->SetField(kPciDevice, pci);
      row->SetField(kDriver, nic->GetDriverName());
      row->SetField(kLink, nic->IsLinkUp() ? "Up" : "Down");
      // Speed and MTU are cast to long, the type every integer field in these files is set with.
      row->SetField(kSpeed, static_cast<long>(nic->GetSpeed()));
      // Only a duplex value of 1 shows as "Full"; any other value, 0 included, shows as "Half".
      row->SetField(kDuplex, nic->GetDuplex() == 1 ? "Full" : "Half");
      row->SetField(kMacAddress, nic->GetMacAddress().GetStringAddress());
      row->SetField(kMtu, static_cast<long>(nic->GetMtu()));
      // Vendor and device are joined by one space; vendor "X" and device "Y" give "X Y".
      row->SetField(kDescription, vendor + " " + device);
      list->Add(row);
    }
    // The root is set only after every row is built. An exception part way through leaves just the
    // error and no table.
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(std::string("Unable to list NICs.  Error was ") + e.what());
  }
}

// Order of the table columns. Each entry must name a field of the SriovNic structure.
constexpr TextRef kSriovNicListColumns[] = {kName,   kPciDevice,  kDriver, kLink,       kSpeed,
                                            kDuplex, kMacAddress, kMtu,    kDescription};
constexpr OutputDefault kSriovNicListOutput[] = {
    {{"fields:", kSriovNic}, {}, kSriovNicListColumns}};

constexpr CommandDef kSriovNicListCommand = {
    .description = "This command will list the SRIOV Enabled NICs (PFs) currently installed and "
                   "loaded on the system.",
    .formatter = "table",
    .output = kSriovNicListOutput,
    .result = ResultDef::ListOf(SriovNicListStructure),
    .run = RunSriovNicList,
};
CORVEX_DEFINE_COMMAND(SriovNicList, kSriovNicListCommand)

// network sriovnic vf list

static std::shared_ptr<MetaObj::MetaStruct> VfListStructure() {
  // The field names and types must match what RunVfList sets on each row.
  auto structure = MetaObj::MetaStruct::New(kVfList);
  structure->SetField(kVfIdField, MetaObj::MetaInt::New());
  structure->SetField(kActive, MetaObj::MetaBool::New());
  structure->SetField(kPciAddress, MetaObj::MetaString::New());
  structure->SetField(kOwnerWorldId, MetaObj::MetaString::New());
  return structure;
}

const ParameterDef kVfListParameters[] = {
    {kNicName, "n", CallSpec::String, true,
     "The name of the SRIOV NIC to configured. This must be one of the cards "
     "listed in the sriovNic list command."}};

static void RunVfList(const CallSpec::Input& input, CallSpec::Output& output) {
  try {
    auto list = MetaObj::MetaList::New(MetaObj::Struct, VfListStructure());
    const std::string& name = input.GetParameter(kNicName);
    TvkCtl::Network::NetworkInfoImpl info;
    // Checking the NIC first turns an unknown name into the kNoSriovNic message, with no result
    // table.
    if (!info.GetSriovNicByName(name)) {
      output.AddErrorMessage(kNoSriovNic + name);
      return;
    }
    for (const HostCtl::Network::SriovNicVFInfo& vf : info.GetSriovNicVFInfo(name)) {
      auto row = VfListStructure();
      // vfId is cast to long to fill the integer VF ID field.
      row->SetField(kVfIdField, static_cast<long>(vf.vfId));
      row->SetField(kActive, vf.active);
      row->SetField(kPciAddress, vf.pciAddress);
      row->SetField(kOwnerWorldId, vf.ownerWorldId);
      list->Add(row);
    }
    // An empty VF list still sets a root, so the table prints with no rows rather than an error.
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(std::string("Unable to get VF Info. Error:") + e.what());
  }
}

constexpr TextRef kVfListColumns[] = {kVfIdField, kActive, kPciAddress, kOwnerWorldId};
constexpr OutputDefault kVfListOutput[] = {{{"fields:", kVfList}, {}, kVfListColumns}};

constexpr CommandDef kVfListCommand = {
    .description = "Get the generic configuration of VFs for SRIOV NIC.",
    .formatter = "table",
    .output = kVfListOutput,
    .parameters = kVfListParameters,
    .result = ResultDef::ListOf(VfListStructure),
    .run = RunVfList,
};
CORVEX_DEFINE_COMMAND(VfList, kVfListCommand)

// network sriovnic vf stats

static std::shared_ptr<MetaObj::MetaStruct> VfStatsStructure() {
  // NIC Name and VF ID come first, then every counter in kVfCounters order.
  auto structure = MetaObj::MetaStruct::New(kVfStats);
  structure->SetField(kNicNameField, MetaObj::MetaString::New());
  structure->SetField(kVfIdField, MetaObj::MetaInt::New());
  for (const VfCounter& counter : kVfCounters)
    structure->SetField(counter.field, MetaObj::MetaInt::New());
  return structure;
}

const ParameterDef kVfStatsParameters[] = {
    {kNicName, "n", CallSpec::String, true,
     "The name of the SRIOV NIC. This must be one of the cards listed in the sriovNic list "
     "command."},
    {kVfId, "v", CallSpec::Integer, true,
     "The VF ID of the virtual function whose stats are to be collected. This must be one of "
     "the VF IDs listed in the sriovnic vf list command."},
};

static void RunVfStats(const CallSpec::Input& input, CallSpec::Output& output) {
  try {
    TvkCtl::Network::NetworkInfoImpl info;
    auto list = MetaObj::MetaList::New(MetaObj::Struct, VfStatsStructure());
    const std::string& name = input.GetParameter(kNicName);
    const std::string& vfText = input.GetParameter(kVfId);
    // A number that does not fit in 32 bits is refused like a negative one,
    // rather than cut to its low bits and taken for another VF.
    long vfId = ParseVfId(vfText);
    // Negative numbers are rejected first with their own message. "-2" gives "Invalid vf id:-2
    // provided. vf id starts from 0".
    if (vfId < 0) {
      output.AddErrorMessage("Invalid vf id:" + vfText + " provided. vf id starts from 0");
      return;
    }
    // OutOfRange checks the raw vf-id parameter against 0..kInt32Max. After the negative test only
    // values above 2147483647, such as 3000000000, are left to catch here.
    if (auto problem = OutOfRange(input, kStatsFits[0])) {
      output.AddErrorMessage(*problem);
      return;
    }
    // The NIC is checked only after the VF id passes, so a bad id is reported even when the NIC
    // name is also wrong.
    if (!info.GetSriovNicByName(name)) {
      output.AddErrorMessage(kNoSriovNic + name);
      return;
    }
    // The {} starts every counter at zero before the host call writes the record.
    SriovNicVFStats stats{};
    // The cast to int keeps the value, because the range check above bounds it by kInt32Max.
    info.GetSriovNicVFStats(stats, name, static_cast<int>(vfId));
    auto row = VfStatsStructure();
    row->SetField(kNicNameField, name);
    row->SetField(kVfIdField, static_cast<long>(vfId));
    for (const VfCounter& counter : kVfCounters)
      row->SetField(counter.field, static_cast<long>(stats.*counter.value));
    // The result is a list with exactly one row, matching ResultDef::ListOf(VfStatsStructure).
    list->Add(row);
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(std::string("Unable to get VF Stats. Error:") + e.what());
  }
}

// The column list is computed at run time from kVfCounters, so counters added there show up with
// no change here. NIC Name and VF ID are not part of this list.
static std::string VfStatsColumns() {
  return VfCounterFields();
}

// The header line is filled from the record's fields. The second entry takes the VfStatsColumns
// callback instead of a fixed column array.
constexpr OutputDefault kVfStatsOutput[] = {
    {{"header:VF"}, {"Statistics for %vf% VF of %NIC Name%"}},
    {{"fields:VFStats"}, {}, {}, VfStatsColumns}};

constexpr CommandDef kVfStatsCommand = {
    .description = "Get statistics for given VF of a SRIOV NIC.",
    .formatter = "simple",
    .output = kVfStatsOutput,
    .parameters = kVfStatsParameters,
    .result = ResultDef::ListOf(VfStatsStructure),
    .run = RunVfStats,
};
CORVEX_DEFINE_COMMAND(VfStats, kVfStatsCommand)

} // namespace CorvexCli::NetworkNamespace
