//===- Netqueue.cpp - NetQueue counts, filter classes and load balancer ---===//
//
// network nic queue count get|set, network nic queue filterclass list and
// network nic queue loadbalancer list|set, plugin list|set, state list|set.
// All of them exchange one PnicNetqueueInfo record with the NIC. The eleven
// load-balancer settings and the six filter classes are tables; the sets
// send a zeroed record whose selection flags and mask name what changes.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "nic.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Network/PnicHwRecords.h"
#include "common/IntFit.h"
#include "nic/HwCommon.h"

#include <algorithm>
#include <functional>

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
using HostCtl::Network::kNetqueueFilterClassCount;
using HostCtl::Network::kNetqueueSettingCount;
using HostCtl::Network::NetworkInfo;
using HostCtl::Network::Pnic;
using HostCtl::Network::PnicNetqueueInfo;
using HostCtl::Network::PnicNetqueuePluginInfo;

namespace {

// Parameter type tags, shortened for the tables below.
constexpr auto kString = Fabrik::CallSpec::String;
constexpr auto kInteger = Fabrik::CallSpec::Integer;
constexpr auto kBoolean = Fabrik::CallSpec::Boolean;

const std::string kVmnic = "vmnic";
const std::string kTx = "tx";
const std::string kRx = "rx";
const std::string kNum = "num";
const std::string kEnable = "enable";
const std::string kModule = "module";
const std::string kPlugin = "plugin";
const std::string kRxqpair = "rxqpair";
const std::string kRxqnofeat = "rxqnofeat";
const std::string kRxqpreempt = "rxqpreempt";
const std::string kRxqlatency = "rxqlatency";
const std::string kRxdynlb = "rxdynlb";
const std::string kDynpoollb = "dynpoollb";
const std::string kMaclearnlb = "maclearnlb";
const std::string kRsslb = "rsslb";
const std::string kLrolb = "lrolb";
const std::string kGeneveoamlb = "geneveoamlb";
const std::string kRsslrolb = "rsslrolb";

// Result struct and column names. Each list's structure, rows and default columns use the same
// constants, so they stay in step.
const std::string kNic = "NIC";
const std::string kCountStruct = "NetqueueCount";
const std::string kTxCount = "Tx netqueue count";
const std::string kRxCount = "Rx netqueue count";
const std::string kSettingsStruct = "Settings";
const std::string kMacOnly = "MacOnly";
const std::string kVlanOnly = "VlanOnly";
const std::string kVlanMac = "VlanMac";
const std::string kVxlan = "Vxlan";
const std::string kGeneve = "Geneve";
const std::string kGenericEncap = "GenericEncap";
const std::string kPluginStruct = "NetqBalPlugin";
const std::string kModuleName = "Module Name";
const std::string kPluginName = "Plugin Name";
const std::string kEnabled = "Enabled";
const std::string kDescription = "Description";
const std::string kStateStruct = "NetqBalState";
const std::string kRxQPair = "RxQPair";
const std::string kRxQNoFeature = "RxQNoFeature";
const std::string kPreEmptibleQ = "PreEmptibleQ";
const std::string kRxQLatency = "RxQLatency";
const std::string kRxDynamicLB = "RxDynamicLB";
const std::string kDynamicQPool = "DynamicQPool";
const std::string kMacLearnLB = "MacLearnLB";
const std::string kRSS = "RSS";
const std::string kLRO = "LRO";
const std::string kGeneveOAM = "GeneveOAM";
const std::string kRSSLRO = "RSSLRO";

/// One load-balancer setting, in record order (its index is its mask bit).
struct LbSetting {
  // Also the struct field name, so the column order of the settings list follows this table.
  const std::string& column; ///< Column of the settings list.
  ParameterDef param;        ///< Parameter of the settings set.
  // When false, the first letter of the cell is N, whatever the NIC reports for support.
  bool supportShown;         ///< The list shows S/U; otherwise N.
};

// Entry i pairs with settingSupported[i], settingAllowed[i] and bit i of settingMask in
// PnicNetqueueInfo. Reordering or inserting rows therefore changes which setting each parameter
// and column controls, for both the list and the set.
const LbSetting kLbSettings[kNetqueueSettingCount] = {
    {kRxQPair,
     {kRxqpair, "", kBoolean, false, "Configure Rx queue pair at netqueue load balancer."},
     true},
    {kRxQNoFeature,
     {kRxqnofeat, "", kBoolean, false, "Configure Rx queue no feature at netqueue load balancer."},
     false},
    {kPreEmptibleQ,
     {kRxqpreempt, "", kBoolean, false, "Configure pre-emptible queue at netqueue load balancer."},
     true},
    {kRxQLatency,
     {kRxqlatency, "", kBoolean, false, "Configure Rx queue latency at netqueue load balancer."},
     true},
    {kRxDynamicLB,
     {kRxdynlb, "", kBoolean, false,
      "Configure RX dynamic load balancing at netqueue load balancer."},
     false},
    {kDynamicQPool,
     {kDynpoollb, "", kBoolean, false, "Configure Dynamic queue pool at netqueue load balancer."},
     true},
    {kMacLearnLB,
     {kMaclearnlb, "", kBoolean, false,
      "Configure Mac learn load balancing at netqueue load balancer."},
     false},
    {kRSS,
     {kRsslb, "", kBoolean, false, "Configure Receive Side Scaling at netqueue load balancer."},
     true},
    {kLRO,
     {kLrolb, "", kBoolean, false, "Configure Large Receive Offload at netqueue load balancer."},
     true},
    {kGeneveOAM,
     {kGeneveoamlb, "", kBoolean, false, "Configure Geneve OAM at netqueue load balancer."},
     true},
    {kRSSLRO,
     {kRsslrolb, "", kBoolean, false,
      "Configure Receive Side Scaling with Large Receive Offload at netqueue load balancer."},
     true},
};

/// Columns of the filter-class list, in record order.
const std::string* const kFilterClassFields[kNetqueueFilterClassCount] = {
    &kMacOnly, &kVlanOnly, &kVlanMac, &kVxlan, &kGeneve, &kGenericEncap};

// vmnic is optional: without it the count list covers every NIC and skips those whose record can't
// be read; with it, a failed read ends the command with its message.
const ParameterDef kCountGetParams[] = {
    {kVmnic, "n", kString, false, "The name of pnic to get netqueue count"}};

// tx and rx are optional flags; num is required and is applied to each flag given.
const ParameterDef kCountSetParams[] = {
    {kVmnic, "n", kString, true, "Name of vmnic to set netqueue count."},
    {kTx, "t", kBoolean, false, "Tx netqueue to set count."},
    {kRx, "r", kBoolean, false, "Rx netqueue to set count."},
    {kNum, "q", kInteger, true, "Number of queues to set."},
};

// The only fixed parameter of the load-balancer set; the eleven setting flags are appended from
// kLbSettings when the input spec is built.
const ParameterDef kLbSetVmnic = {kVmnic, "n", kString, true,
                                  "Name of vmnic to update netqueue load balancer setting."};

const ParameterDef kPluginListParams[] = {
    {kVmnic, "n", kString, false, "The name of pnic to get netqueue plugin details"}};

// All four are required; module and plugin together name one plugin entry.
const ParameterDef kPluginSetParams[] = {
    {kVmnic, "n", kString, true, "Name of vmnic to change netqueue balancer plugin state"},
    {kEnable, "e", kBoolean, true, "Netqueue balancer plugin state"},
    {kModule, "m", kString, true, "Name of netqueue balancer module"},
    {kPlugin, "p", kString, true, "Name of netqueue balancer plugin"},
};

const ParameterDef kStateListParams[] = {
    {kVmnic, "n", kString, false, "The name of pnic to get netqueue balancer state"}};

const ParameterDef kStateSetParams[] = {
    {kVmnic, "n", kString, true, "Name of vmnic to change netqueue balancer state"},
    {kEnable, "e", kBoolean, true, "Netqueue balancer state"},
};

// Not-found message of the plugin and state commands; the count and settings commands use
// NicHw::PnicNotFound instead.
std::string InvalidPnic(const std::string& name) {
  return "Invalid PNIC name " + name;
}

// Each command run gets its own NetworkInfo, released when that run returns.
std::unique_ptr<NetworkInfo> Root() {
  return HostCtl::Network::NetworkFactory::GetNetworkInfo();
}

/// The loop of the count, plugin and state lists: for each selected NIC a
/// zeroed record is filled and handed to \p addRows. A NIC whose record
/// cannot be read ends the command with its message when `vmnic` was given
/// and is left out otherwise. Gives false when the command has failed.
template <typename AddRows>
bool ForEachNetqueue(NetworkInfo& info, const Input& input, NicHw::NotFoundText notFound,
                     Output& output, AddRows addRows) {
  std::vector<std::unique_ptr<Pnic>> nics;
  if (!NicHw::SelectNics(info, input, kVmnic, notFound, output, nics))
    return false;
  // Decides whether a read failure is fatal: a named NIC's failure reports its message and ends
  // the command, while an unnamed listing just drops that NIC.
  bool named = input.HasParameter(kVmnic);
  for (const std::unique_ptr<Pnic>& nic : nics) {
    if (!nic)
      continue;
    // Fresh for each NIC, so nothing from the previous NIC's record carries into this one's rows.
    PnicNetqueueInfo record{};
    try {
      nic->GetNetqueueInfo(record);
    } catch (const HostCtlException& e) {
      if (!named)
        continue;
      output.AddErrorMessage(e.what());
      return false;
    }
    addRows(*nic, record);
  }
  return true;
}

/// The list over every NIC that skips unreadable NICs silently, reusing one
/// record zeroed before the loop.
template <typename AddRow> void ForEachNetqueueQuietly(NetworkInfo& info, AddRow addRow) {
  // Always every NIC; the lists using this take no vmnic parameter.
  std::vector<std::unique_ptr<Pnic>> nics = info.GetPnics(HostCtl::Network::PnicGetAll);
  PnicNetqueueInfo record{};
  for (const std::unique_ptr<Pnic>& nic : nics) {
    if (!nic)
      continue;
    try {
      // A NIC whose read throws is skipped with no message, and the loop moves on to the next.
      nic->GetNetqueueInfo(record);
    } catch (const HostCtlException&) {
      continue;
    }
    addRow(*nic, record);
  }
}

/// Runs a list of the count, plugin or state kind: a list of \p rowShape
/// holding the rows \p addRows adds for each NIC that ForEachNetqueue visits,
/// or no result when that fails.
template <typename AddRows>
void ListNetqueues(const Input& input, Output& output, NicHw::NotFoundText notFound,
                   const std::shared_ptr<MetaStruct>& rowShape, AddRows addRows) {
  try {
    std::unique_ptr<NetworkInfo> info = Root();
    // rowShape only declares the element type; each row is a new structure built inside addRows.
    auto list = MetaList::New(Fabrik::MetaObj::Struct, rowShape);
    // The root object is set only on success. On failure the error message is already in output
    // and no result is given.
    if (ForEachNetqueue(
            *info, input, notFound, output,
            [&](Pnic& nic, const PnicNetqueueInfo& record) { addRows(*list, nic, record); }))
      output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

/// Runs a list over every NIC that leaves unreadable NICs out: one row from
/// \p newRow per readable NIC, holding its name and the values \p fillRow sets.
template <typename FillRow>
void ListEveryNetqueue(Output& output, const std::function<std::shared_ptr<MetaStruct>()>& newRow,
                       FillRow fillRow) {
  try {
    std::unique_ptr<NetworkInfo> info = Root();
    // newRow is called once here for the element shape and again for each NIC, so rows never share
    // a structure.
    auto list = MetaList::New(Fabrik::MetaObj::Struct, newRow());
    ForEachNetqueueQuietly(*info, [&](Pnic& nic, const PnicNetqueueInfo& record) {
      auto row = newRow();
      row->SetField(kNic, nic.GetName());
      fillRow(*row, record);
      list->Add(row);
    });
    // Set even when no NIC could be read, which gives an empty list rather than an error.
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

/// Queue counts are unsigned 32-bit numbers.
const IntFit kQueueFits[] = {{kNum, 0, kUint32Max}};

/// Runs a set: \p fill writes the selections into a zeroed record, which is
/// sent to the NIC `vmnic` names unless \p fill gives false (nothing
/// selected); the result is true either way.
template <typename Fill>
void SetNetqueue(const Input& input, Output& output, NicHw::NotFoundText notFound, Fill fill) {
  try {
    // Checked before any NIC lookup; the count set's cast of num to uint32_t relies on num lying
    // within 0..kUint32Max.
    RequireFit(input, kQueueFits);
    std::unique_ptr<NetworkInfo> info = Root();
    std::unique_ptr<Pnic> nic = NicHw::FindNic(*info, input, kVmnic, notFound, output);
    // FindNic has already added the not-found message, so no root object is set.
    if (!nic)
      return;
    // Zeroed so every selection flag, the mask and the counts start cleared, and only what fill
    // writes is taken as a change.
    PnicNetqueueInfo record{};
    if (fill(record))
      nic->SetNetqueueInfo(record);
    // Reports true whether or not a record was sent, e.g. for a count set given neither -t nor -r.
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

} // namespace

/// The two-letter cell of load-balancer setting \p index.
std::string NetqueueLbSettingCell(std::size_t index, bool supported, bool allowed) {
  // index must be below kNetqueueSettingCount. E.g. index 0 (RxQPair, shown), supported and
  // disallowed, gives "SD"; index 1 (RxQNoFeature, not shown), allowed, gives "NA" whatever
  // supported is.
  std::string cell = kLbSettings[index].supportShown ? (supported ? "S" : "U") : "N";
  return cell + (allowed ? "A" : "D");
}

// network nic queue count get

static std::shared_ptr<MetaStruct> NicQueueCountGetStructure() {
  auto structure = MetaStruct::New(kCountStruct);
  structure->SetField(kNic, MetaString::New());
  structure->SetField(kTxCount, MetaInt::New());
  structure->SetField(kRxCount, MetaInt::New());
  return structure;
}

// One row per selected NIC with its tx and rx queue counts; vmnic narrows the list to one NIC.
static void RunNicQueueCountGet(const Input& input, Output& output) {
  ListNetqueues(input, output, NicHw::PnicNotFound, NicQueueCountGetStructure(),
                [&](MetaList& list, Pnic& nic, const PnicNetqueueInfo& record) {
                  auto row = NicQueueCountGetStructure();
                  row->SetField(kNic, nic.GetName());
                  row->SetField(kTxCount, static_cast<long>(record.txQueueCount));
                  row->SetField(kRxCount, static_cast<long>(record.rxQueueCount));
                  list.Add(row);
                });
}

// Default columns match the three fields of NicQueueCountGetStructure.
constexpr TextRef kNicQueueCountGetColumns[] = {kNic, kTxCount, kRxCount};
constexpr OutputDefault kNicQueueCountGetOutput[] = {
    {{"fields:", kCountStruct}, {}, kNicQueueCountGetColumns}};

constexpr CommandDef kNicQueueCountGetCommand = {
    .description = "Get netqueue count on a nic",
    .formatter = "table",
    .output = kNicQueueCountGetOutput,
    .parameters = kCountGetParams,
    .result = ResultDef::ListOf(NicQueueCountGetStructure),
    .run = RunNicQueueCountGet,
};
CORVEX_DEFINE_COMMAND(NicQueueCountGet, kNicQueueCountGetCommand)

// network nic queue count set

static void RunNicQueueCountSet(const Input& input, Output& output) {
  SetNetqueue(input, output, NicHw::PnicNotFound, [&](PnicNetqueueInfo& record) {
    // E.g. -t -r -q 8 sets both counts to 8 and both flags; -r -q 4 changes only rx, leaving tx
    // zero and unselected.
    uint32_t count = static_cast<uint32_t>(input.GetParameterInt(kNum));
    if (input.HasParameter(kTx)) {
      record.txQueueCount = count;
      record.txCountSelected = true;
    }
    if (input.HasParameter(kRx)) {
      record.rxQueueCount = count;
      record.rxCountSelected = true;
    }
    // False when neither flag was given, so nothing is sent to the NIC.
    return record.txCountSelected || record.rxCountSelected;
  });
}

// No formatter or result shape is declared; the output is the true flag set by SetNetqueue.
constexpr CommandDef kNicQueueCountSetCommand = {
    .description = "Set number of netqueues on a nic",
    .parameters = kCountSetParams,
    .run = RunNicQueueCountSet,
};
CORVEX_DEFINE_COMMAND(NicQueueCountSet, kNicQueueCountSetCommand)

// network nic queue filterclass list

static std::shared_ptr<MetaStruct> NicQueueFilterClassListStructure() {
  // Each filter class is a boolean field after NIC, in kFilterClassFields order.
  auto structure = MetaStruct::New(kSettingsStruct);
  structure->SetField(kNic, MetaString::New());
  for (const std::string* field : kFilterClassFields)
    structure->SetField(*field, MetaBool::New());
  return structure;
}

// The input is unused: this list always covers every NIC and silently leaves out unreadable ones.
static void RunNicQueueFilterClassList(const Input& /*input*/, Output& output) {
  ListEveryNetqueue(
      output, [] { return NicQueueFilterClassListStructure(); },
      [](MetaStruct& row, const PnicNetqueueInfo& record) {
        // Column i shows filterClasses[i], so kFilterClassFields must stay in record order.
        for (std::size_t i = 0; i < kNetqueueFilterClassCount; ++i)
          row.SetField(*kFilterClassFields[i], record.filterClasses[i]);
      });
}

// Gives "NIC,MacOnly,VlanOnly,VlanMac,Vxlan,Geneve,GenericEncap", built from the same array as the
// structure.
static std::string NicQueueFilterClassListColumns() {
  return kNic + "," + NicHw::JoinFields(kFilterClassFields);
}

// Default columns come from a function here instead of a TextRef array, since they are joined at
// run time.
constexpr OutputDefault kNicQueueFilterClassListOutput[] = {
    {{"fields:", kSettingsStruct}, {}, {}, NicQueueFilterClassListColumns}};

constexpr CommandDef kNicQueueFilterClassListCommand = {
    .description =
        "List the netqueue supported filterclass of all physical NICs currently installed "
        "and loaded on the system.",
    .formatter = "table",
    .output = kNicQueueFilterClassListOutput,
    .result = ResultDef::ListOf(NicQueueFilterClassListStructure),
    .run = RunNicQueueFilterClassList,
};
CORVEX_DEFINE_COMMAND(NicQueueFilterClassList, kNicQueueFilterClassListCommand)

// network nic queue loadbalancer list

static std::shared_ptr<MetaStruct> NicQueueLbSettingListStructure() {
  // Each setting column is a string holding the two-letter cell from NetqueueLbSettingCell.
  auto structure = MetaStruct::New(kSettingsStruct);
  structure->SetField(kNic, MetaString::New());
  for (const LbSetting& setting : kLbSettings)
    structure->SetField(setting.column, MetaString::New());
  return structure;
}

static void RunNicQueueLbSettingList(const Input& /*input*/, Output& output) {
  ListEveryNetqueue(
      output, [] { return NicQueueLbSettingListStructure(); },
      [](MetaStruct& row, const PnicNetqueueInfo& record) {
        // One two-letter cell per setting, e.g. "SA" for RSS that is supported and allowed.
        for (std::size_t i = 0; i < kNetqueueSettingCount; ++i)
          row.SetField(kLbSettings[i].column, NetqueueLbSettingCell(i, record.settingSupported[i],
                                                                    record.settingAllowed[i]));
      });
}

// Same order as NicQueueLbSettingListStructure, so the default columns show every setting once.
static std::string NicQueueLbSettingListColumns() {
  std::string fields = kNic;
  for (const LbSetting& setting : kLbSettings) {
    fields += ',';
    fields += setting.column;
  }
  return fields;
}

constexpr OutputDefault kNicQueueLbSettingListOutput[] = {
    {{"fields:", kSettingsStruct}, {}, {}, NicQueueLbSettingListColumns}};

// The letters in the description are the ones NetqueueLbSettingCell produces.
constexpr CommandDef kNicQueueLbSettingListCommand = {
    .description = "List the load balancer settings of all the installed and loaded physical NICs. "
                   "(S:supported, U:unsupported, N:not-applicable, A:allowed, D:disallowed).",
    .formatter = "table",
    .output = kNicQueueLbSettingListOutput,
    .result = ResultDef::ListOf(NicQueueLbSettingListStructure),
    .run = RunNicQueueLbSettingList,
};
CORVEX_DEFINE_COMMAND(NicQueueLbSettingList, kNicQueueLbSettingListCommand)

// network nic queue loadbalancer set

static std::shared_ptr<InputSpec> NicQueueLbSettingSetInputSpec() {
  // vmnic comes first, then one boolean per setting in table order, so adding a kLbSettings row
  // also adds its parameter.
  auto spec = MakeInputSpec({&kLbSetVmnic, 1});
  for (const LbSetting& setting : kLbSettings)
    AddParameters(*spec, {&setting.param, 1});
  return spec;
}

static void RunNicQueueLbSettingSet(const Input& input, Output& output) {
  SetNetqueue(input, output, NicHw::PnicNotFound, [&](PnicNetqueueInfo& record) {
    for (std::size_t i = 0; i < kNetqueueSettingCount; ++i) {
      // Parameter name copied into a string for the Input lookups.
      const std::string param(kLbSettings[i].param.name.View());
      if (!input.HasParameter(param))
        continue;
      // Only settings given on the command line are touched. E.g. --rxqpreempt false sets
      // settingAllowed[2] to false and settingMask to 4, leaving the other ten unselected.
      record.settingAllowed[i] = input.GetParameterBool(param);
      record.settingMask |= 1u << i;
    }
    // When no setting parameter is given, nothing is sent, yet the command still reports true.
    return record.settingMask != 0;
  });
}

// Uses inputSpec instead of parameters because the parameter list is assembled from kLbSettings.
constexpr CommandDef kNicQueueLbSettingSetCommand = {
    .description = "Enable/disable netqueue load balancer setting on a NIC.",
    .inputSpec = NicQueueLbSettingSetInputSpec,
    .run = RunNicQueueLbSettingSet,
};
CORVEX_DEFINE_COMMAND(NicQueueLbSettingSet, kNicQueueLbSettingSetCommand)

// network nic queue loadbalancer state list

static std::shared_ptr<MetaStruct> NicQueueLbStateListStructure() {
  auto structure = MetaStruct::New(kStateStruct);
  structure->SetField(kNic, MetaString::New());
  structure->SetField(kEnabled, MetaBool::New());
  return structure;
}

static void RunNicQueueLbStateList(const Input& input, Output& output) {
  // InvalidPnic gives the message for an unknown vmnic. A NIC whose record read fails is dropped
  // unless it was named.
  ListNetqueues(input, output, InvalidPnic, NicQueueLbStateListStructure(),
                [&](MetaList& list, Pnic& nic, const PnicNetqueueInfo& record) {
                  auto row = NicQueueLbStateListStructure();
                  row->SetField(kNic, nic.GetName());
                  row->SetField(kEnabled, record.balancerEnabled);
                  list.Add(row);
                });
}

constexpr TextRef kNicQueueLbStateListColumns[] = {kNic, kEnabled};
constexpr OutputDefault kNicQueueLbStateListOutput[] = {
    {{"fields:", kStateStruct}, {}, kNicQueueLbStateListColumns}};

constexpr CommandDef kNicQueueLbStateListCommand = {
    .description =
        "Netqueue balancer state of all physical NICs currently installed and loaded on the system",
    .formatter = "table",
    .output = kNicQueueLbStateListOutput,
    .parameters = kStateListParams,
    .result = ResultDef::ListOf(NicQueueLbStateListStructure),
    .run = RunNicQueueLbStateList,
};
CORVEX_DEFINE_COMMAND(NicQueueLbStateList, kNicQueueLbStateListCommand)

// network nic queue loadbalancer state set

static void RunNicQueueLbStateSet(const Input& input, Output& output) {
  // Uses InvalidPnic for an unknown vmnic.
  SetNetqueue(input, output, InvalidPnic, [&](PnicNetqueueInfo& record) {
    // Always selected, so every run sends a record.
    record.balancerEnabled = input.GetParameterBool(kEnable);
    record.balancerStateSelected = true;
    return true;
  });
}

constexpr CommandDef kNicQueueLbStateSetCommand = {
    .description = "Enable/disable netqueue balancer on a NIC",
    .parameters = kStateSetParams,
    .run = RunNicQueueLbStateSet,
};
CORVEX_DEFINE_COMMAND(NicQueueLbStateSet, kNicQueueLbStateSetCommand)

// network nic queue loadbalancer plugin list

static std::shared_ptr<MetaStruct> NicQueueLbPluginListStructure() {
  auto structure = MetaStruct::New(kPluginStruct);
  structure->SetField(kNic, MetaString::New());
  structure->SetField(kModuleName, MetaString::New());
  structure->SetField(kPluginName, MetaString::New());
  structure->SetField(kEnabled, MetaBool::New());
  structure->SetField(kDescription, MetaString::New());
  return structure;
}

// vmnic optionally narrows the list to one NIC; a named NIC whose record can't be read ends the
// command with that error.
static void RunNicQueueLbPluginList(const Input& input, Output& output) {
  ListNetqueues(input, output, InvalidPnic, NicQueueLbPluginListStructure(),
                [&](MetaList& list, Pnic& nic, const PnicNetqueueInfo& record) {
                  // One row per entry in record.plugins; a NIC with no plugins contributes no
                  // rows.
                  for (const PnicNetqueuePluginInfo& plugin : record.plugins) {
                    // A plugin counts as enabled only if an entry in changedPlugins matches both
                    // its module name and its plugin name; description is not compared.
                    bool enabled =
                        std::any_of(record.changedPlugins.begin(), record.changedPlugins.end(),
                                    [&](const PnicNetqueuePluginInfo& on) {
                                      return on.moduleName == plugin.moduleName &&
                                             on.pluginName == plugin.pluginName;
                                    });
                    auto row = NicQueueLbPluginListStructure();
                    row->SetField(kNic, nic.GetName());
                    row->SetField(kModuleName, plugin.moduleName);
                    row->SetField(kPluginName, plugin.pluginName);
                    row->SetField(kEnabled, enabled);
                    row->SetField(kDescription, plugin.description);
                    list.Add(row);
                  }
                });
}

constexpr TextRef kNicQueueLbPluginListColumns[] = {kNic, kModuleName, kPluginName, kEnabled,
                                                    kDescription};
// The second entry sets wrap-last to true for the table.
constexpr OutputDefault kNicQueueLbPluginListOutput[] = {
    {{"fields:", kPluginStruct}, {}, kNicQueueLbPluginListColumns}, {{"wrap-last"}, {"true"}}};

constexpr CommandDef kNicQueueLbPluginListCommand = {
    .description = "Details of netqueue balancer plugins on all physical NICs currently installed "
                   "and loaded on the system",
    .formatter = "table",
    .output = kNicQueueLbPluginListOutput,
    .parameters = kPluginListParams,
    .result = ResultDef::ListOf(NicQueueLbPluginListStructure),
    .run = RunNicQueueLbPluginList,
};
CORVEX_DEFINE_COMMAND(NicQueueLbPluginList, kNicQueueLbPluginListCommand)

// network nic queue loadbalancer plugin set

static void RunNicQueueLbPluginSet(const Input& input, Output& output) {
  // Sends a record whose only selection is the plugin state.
  SetNetqueue(input, output, InvalidPnic, [&](PnicNetqueueInfo& record) {
    // Only the module and plugin names identify the entry; its description is left empty.
    record.changedPlugins.push_back(
        {input.GetParameter(kModule), input.GetParameter(kPlugin), std::string()});
    record.pluginStateSelected = true;
    // A single enable flag for the whole record, applied together with the one entry above.
    record.pluginEnabled = input.GetParameterBool(kEnable);
    return true;
  });
}

// No result shape is declared; the true from SetNetqueue is the output.
constexpr CommandDef kNicQueueLbPluginSetCommand = {
    .description = "Enable/disable netqueue balancer plugin on a NIC",
    .parameters = kPluginSetParams,
    .run = RunNicQueueLbPluginSet,
};
CORVEX_DEFINE_COMMAND(NicQueueLbPluginSet, kNicQueueLbPluginSetCommand)

} // namespace CorvexCli::NetworkNamespace
