//===- Lacp.cpp - LACP on distributed switches ----------------------------===//
//
// network vswitch dvs corvex lacp config get | stats get | status get |
// timeout set: the link aggregation groups of the host's distributed
// switches, their LACPDU counters, the negotiated LACP state of each NIC,
// and the short or long LACP timeout.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "vswitch.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Misc.h"
#include "HostCtl/Network/NetworkInfo.h"
#include "TvkCtl/Network/Switching.h"
#include "common/IntFit.h"
#include "common/PolicyParams.h"

#include <cstring>
#include <map>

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

// The get commands pick a switch with dvs; timeout set names its switch with krx instead.
const std::string kParamDvs = "dvs";
const std::string kParamTimeout = "timeout";
const std::string kParamNicName = "nic-name";
const std::string kParamLagId = "lag-id";
const std::string kParamKrx = "krx";

/// The LAG id goes to the switch as an unsigned 32-bit number.
const IntFit kTimeoutFits[] = {{kParamLagId, 0, kUint32Max}};

const std::string kStructLacp = "LACP";
const std::string kStructLacpStats = "LACPStats";
const std::string kStructLag = "LAG";
const std::string kStructNicStatus = "NicStatus";
const std::string kStructLocalInfo = "LocalInfo";
const std::string kStructPartnerInfo = "PartnerInfo";

const std::string kFieldDvsName = "DVS Name";
const std::string kFieldLagName = "LAG Name";
const std::string kFieldLagId = "LAG ID";
const std::string kFieldNics = "NICs";
const std::string kFieldMode = "Mode";
const std::string kFieldLoadBalance = "Load balance";
const std::string kFieldDVSwitch = "DVSwitch";
const std::string kFieldNic = "NIC";
const std::string kFieldTxLacpdus = "Tx LACPDUs";
const std::string kFieldTxErrors = "Tx Errors";
const std::string kFieldRxLacpdus = "Rx LACPDUs";
const std::string kFieldRxErrors = "Rx Errors";
const std::string kFieldFlags = "Flags";
const std::string kFieldNicList = "Nic List";
const std::string kFieldNicName = "Nic";
const std::string kFieldState = "State";
const std::string kFieldLocalInformation = "Local Information";
const std::string kFieldPartnerInformation = "Partner Information";
const std::string kFieldPortState = "Port State";
const std::string kFieldAdminKey = "Admin Key";
const std::string kFieldOperKey = "Oper Key";
const std::string kFieldPortPriority = "Port Priority";
const std::string kFieldPortNumber = "Port Number";
const std::string kFieldDeviceId = "Device ID";
const std::string kFieldAge = "Age";

// LAG name shown when LACP is set on the uplink port group rather than as LAGs; the LAG ID is then
// "0".
const std::string kDefaultLagName = "default_uplink_pg_lag";
// Added when no switch is selected: none exists on the host, or the list of switches comes back
// empty.
const std::string kNoDvs =
    "LACP is supported on Corvex DVSwitch only, and there is no DVSwitch configured on host.";
// Used by status and stats when no LAG is reported across all the selected switches.
const std::string kNoRunningLag = "No running LACP group on the host.";
// The switch name is appended directly after the trailing space.
const std::string kNoSuchDvs = "Unable to find DVSwitch ";

/// Names of the bits of an LACP port state, bit 0 first.
const char* const kPortStateBits[] = {"ACT", "FTO", "AGG", "SYN", "COL", "DIST", "DEF", "EXP"};

/// Names of the load-balancing indexes of a LAG.
const char* const kLoadBalanceNames[] = {"None",
                                         "Dst mac",
                                         "Src mac",
                                         "Src and dst mac",
                                         "Dst ip",
                                         "Src ip",
                                         "Src and dst ip",
                                         "Vlan",
                                         "Dst ip and vlan",
                                         "Src ip and vlan",
                                         "Src and dst ip, vlan",
                                         "Dst port",
                                         "Src port",
                                         "Src and dst port",
                                         "Dst ip and dst port",
                                         "Src ip and src port",
                                         "Src and dst ip, port",
                                         "Dst ip and dst port, vlan",
                                         "Src ip and src port, vlan",
                                         "Src and dst ip, port, vlan",
                                         "Src portID"};

/// Legend of the flag letters shown with every LAG.
const std::vector<std::string> kFlagLegend = {
    "S - Device is sending Slow LACPDUs", "F - Device is sending fast LACPDUs",
    "A - Device is in active mode", "P - Device is in passive mode"};

// Only 1 and 2 have names; any other value, 0 included, gives "None". The status command uses its
// own mapping, where every value except 2 shows as Active.
std::string ModeName(uint32_t mode) {
  if (mode == 1)
    return "Active";
  if (mode == 2)
    return "Passive";
  return "None";
}

/// A text field of a runtime record, read up to its NUL or its end.
template <std::size_t N> std::string FieldText(const char (&field)[N]) {
  // strnlen is bounded by N, so a field filling all N bytes with no NUL is taken whole. A char[8]
  // holding "lag1" and then a NUL gives "lag1".
  return std::string(field, strnlen(field, N));
}

std::shared_ptr<InputSpec> DvsSpec() {
  // A new spec with one optional dvs parameter, shared by the three get commands.
  auto spec = InputSpec::New();
  AddParameters(*spec, {{kParamDvs, "s", Fabrik::CallSpec::String, false,
                         "The name of DVS to get configuration on"}});
  return spec;
}

/// The switches a get command works on; false (with an error added) when
/// there are none or the named one does not exist.
bool SelectSwitches(const Input& input, Output& output,
                    std::vector<std::unique_ptr<DVSwitch>>& switches) {
  if (input.HasParameter(kParamDvs)) {
    const std::string& name = input.GetParameter(kParamDvs);
    // A named switch that cannot be found stops the command with kNoSuchDvs and the name.
    std::unique_ptr<DVSwitch> dvs = NetworkFactory::GetDVSwitchByName(name);
    if (!dvs) {
      output.AddErrorMessage(kNoSuchDvs + name);
      return false;
    }
    switches.push_back(std::move(dvs));
  } else {
    TvkCtl::Network::VirtualSwitchInfoImpl info;
    // Without a name, regular switches come first and opaque ones are appended after them, so
    // opaque rows follow regular rows in every list.
    switches = info.GetDVSwitches();
    for (auto& opaque : info.GetOpaqueDVSwitches())
      switches.push_back(std::move(opaque));
  }
  // Reached with an empty vector only on the unnamed path, because a found named switch makes the
  // vector non-empty.
  if (switches.empty()) {
    output.AddErrorMessage(kNoDvs);
    return false;
  }
  return true;
}

/// Runs a LACP list over the switches SelectSwitches picks: \p addRows(list,
/// dvs) adds the rows of each switch, then \p refusal(list) gives the error
/// that stands instead of the result, or "" for none.
template <typename AddRows, typename Refusal>
void ListLacp(const Input& input, Output& output, const std::shared_ptr<MetaStruct>& rowShape,
              AddRows addRows, Refusal refusal) {
  try {
    std::vector<std::unique_ptr<DVSwitch>> switches;
    // On false, SelectSwitches has already added the error, so nothing more is reported.
    if (!SelectSwitches(input, output, switches))
      return;
    auto list = MetaList::New(Fabrik::MetaObj::Struct, rowShape);
    // addRows runs once per switch, in SelectSwitches order, and all of it runs before refusal.
    // Anything addRows tallies, like lagCount in stats, is therefore complete when refusal reads
    // it.
    for (const auto& dvs : switches)
      addRows(*list, *dvs);
    std::string message = refusal(*list);
    // A refusal drops the rows that were built: only the error is output and no root is set.
    if (!message.empty()) {
      output.AddErrorMessage(message);
      return;
    }
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    // An exception from any switch also discards the rows of switches already handled.
    output.AddErrorMessage(e.what());
  }
}

std::shared_ptr<MetaStruct> LocalInfoStructure() {
  auto structure = MetaStruct::New(kStructLocalInfo);
  structure->SetField(kFieldPortState, MetaString::New());
  structure->SetField(kFieldFlags, MetaString::New());
  structure->SetField(kFieldAdminKey, MetaInt::New());
  structure->SetField(kFieldOperKey, MetaInt::New());
  structure->SetField(kFieldPortPriority, MetaInt::New());
  structure->SetField(kFieldPortNumber, MetaInt::New());
  return structure;
}

std::shared_ptr<MetaStruct> PartnerInfoStructure() {
  auto structure = MetaStruct::New(kStructPartnerInfo);
  structure->SetField(kFieldDeviceId, MetaString::New());
  structure->SetField(kFieldPortState, MetaString::New());
  structure->SetField(kFieldFlags, MetaString::New());
  structure->SetField(kFieldAge, MetaString::New());
  structure->SetField(kFieldOperKey, MetaInt::New());
  structure->SetField(kFieldPortPriority, MetaInt::New());
  structure->SetField(kFieldPortNumber, MetaInt::New());
  return structure;
}

// LocalInfo and PartnerInfo are nested as structure fields; NicStatusOf fills new instances of
// each.
std::shared_ptr<MetaStruct> NicStatusStructure() {
  auto structure = MetaStruct::New(kStructNicStatus);
  structure->SetField(kFieldNicName, MetaString::New());
  structure->SetField(kFieldState, MetaString::New());
  structure->SetField(kFieldLocalInformation, LocalInfoStructure());
  structure->SetField(kFieldPartnerInformation, PartnerInfoStructure());
  return structure;
}

// Builds one NicStatus record from a runtime LACP record of a NIC.
std::shared_ptr<MetaStruct> NicStatusOf(const LacpNicInfo& nic, bool onDpu) {
  auto status = NicStatusStructure();
  status->SetField(kFieldNicName, FieldText(nic.nicName));
  std::string state = FieldText(nic.state);
  // When LACP runs on the DPU, the suffix goes on every NIC state, so state "X" becomes "X
  // (running state is on dpu)".
  if (onDpu)
    state += " (running state is on dpu)";
  status->SetField(kFieldState, state);
  auto local = LocalInfoStructure();
  // Actor values fill Local Information, and partner values fill Partner Information below.
  local->SetField(kFieldPortState, LacpPortStateToString(nic.actorState));
  local->SetField(kFieldFlags, FieldText(nic.actorFlags));
  local->SetField(kFieldAdminKey, static_cast<long>(nic.actorAdminKey));
  local->SetField(kFieldOperKey, static_cast<long>(nic.actorOperKey));
  local->SetField(kFieldPortPriority, static_cast<long>(nic.actorPortPriority));
  local->SetField(kFieldPortNumber, static_cast<long>(nic.actorPortNumber));
  status->SetField(kFieldLocalInformation, local);
  auto partner = PartnerInfoStructure();
  partner->SetField(kFieldDeviceId, FieldText(nic.partnerDeviceId));
  partner->SetField(kFieldPortState, LacpPortStateToString(nic.partnerState));
  partner->SetField(kFieldFlags, FieldText(nic.partnerFlags));
  // The partner age arrives in seconds and is shown as hh:mm:ss.
  partner->SetField(kFieldAge, LacpAgeToString(nic.partnerAge));
  partner->SetField(kFieldOperKey, static_cast<long>(nic.partnerOperKey));
  partner->SetField(kFieldPortPriority, static_cast<long>(nic.partnerPortPriority));
  partner->SetField(kFieldPortNumber, static_cast<long>(nic.partnerPortNumber));
  status->SetField(kFieldPartnerInformation, partner);
  return status;
}

} // namespace

std::string LacpPortStateToString(uint8_t state) {
  std::string text;
  // Each set bit from 0 to 7 adds its name and a comma. 0x05 gives "ACT,AGG," and 0 gives "".
  for (int bit = 0; bit < 8; ++bit)
    if (state & (1u << bit))
      text += std::string(kPortStateBits[bit]) + ",";
  return text;
}

std::string LacpAgeToString(uint32_t seconds) {
  // 3725 seconds give 1 hour, 2 minutes and 5 seconds, so "01:02:05". Hours do not wrap at 24:
  // 90000 gives "25:00:00". %02u is only a minimum width, so 360000 gives "100:00:00".
  return HostCtl::Misc::StrPrintf("%02u:%02u:%02u", seconds / 3600, (seconds % 3600) / 60,
                                  seconds % 60);
}

std::string LacpLoadBalanceToString(uint32_t index) {
  // The 21 names cover indexes 0 to 20, so 21 and above give "Unknown". Index 6 gives "Src and dst
  // ip".
  if (index >= std::size(kLoadBalanceNames))
    return "Unknown";
  return kLoadBalanceNames[index];
}

// network vswitch dvs corvex lacp config get

static std::shared_ptr<MetaStruct> LacpGetConfigStructure() {
  auto structure = MetaStruct::New(kStructLacp);
  structure->SetField(kFieldDvsName, MetaString::New());
  structure->SetField(kFieldLagName, MetaString::New());
  // LAG ID is a string here because it comes from a text field of the LAG record or the literal
  // "0". Status and stats use an integer instead.
  structure->SetField(kFieldLagId, MetaString::New());
  structure->SetField(kFieldNics, MetaString::New());
  structure->SetField(kFieldEnabled, MetaBool::New());
  structure->SetField(kFieldMode, MetaString::New());
  structure->SetField(kFieldLoadBalance, MetaString::New());
  return structure;
}

static std::shared_ptr<InputSpec> LacpGetConfigInputSpec() {
  return DvsSpec();
}

static void RunLacpGetConfig(const Input& input, Output& output) {
  ListLacp(
      input, output, LacpGetConfigStructure(),
      [&](MetaList& list, DVSwitch& dvs) {
        std::string displayName = dvs.GetDisplayName();
        std::map<std::string, DVPortParam> uplinkMap = dvs.GetUplinkPortMap();
        // An empty uplink port map switches to port-group mode, where rows come from the uplink
        // ports' LACP settings instead of from LAGs.
        if (uplinkMap.empty()) {
          // LACP may be set on the uplink port group: one row per group key.
          std::map<std::string, DVUplinkPortLacp> byGroup;
          // Only enabled ports go in. emplace keeps the first port for each group key and ignores
          // later ones, and the std::map yields rows in key order.
          for (const DVUplinkPortLacp& port : dvs.GetUplinkPortLacp())
            if (port.lacpEnabled)
              byGroup.emplace(port.uplinkPortgroupKey, port);
          for (const auto& [key, port] : byGroup) {
            auto row = LacpGetConfigStructure();
            row->SetField(kFieldDvsName, displayName);
            row->SetField(kFieldLagName, kDefaultLagName);
            row->SetField(kFieldLagId, "0");
            row->SetField(kFieldEnabled, port.lacpEnabled);
            row->SetField(kFieldMode, port.lacpEnabled ? ModeName(port.mode) : std::string());
            row->SetField(kFieldLoadBalance, "---");
            list.Add(row);
          }
          return;
        }
        // The name of each uplink's port, in NIC-name order.
        std::vector<std::pair<std::string, std::string>> portNames;
        // std::map iteration gives NIC-name order. A port that cannot be fetched gets an empty
        // name, which matches no LAG port name.
        for (const auto& [nic, param] : uplinkMap) {
          std::unique_ptr<DVPort> port = NetworkFactory::GetDVPort(param);
          portNames.emplace_back(nic, port ? port->GetName() : std::string());
        }
        for (const LagConfig& lag : dvs.GetLagConfigs()) {
          std::string lagName = FieldText(lag.lagName);
          std::string nics;
          // For each index i, looks for the port named "<lag>-i". LAG "lagA" with uplinkCount 2
          // looks for "lagA-0" and "lagA-1" and may give "nicB,nicA", in port-index order. An
          // index with no matching port is skipped.
          for (uint32_t i = 0; i < lag.uplinkCount; ++i) {
            std::string portName = lagName + "-" + std::to_string(i);
            for (const auto& [nic, name] : portNames)
              if (name == portName) {
                // The comma goes in only between names, never before the first.
                nics += (nics.empty() ? "" : ",") + nic;
                break;
              }
          }
          auto row = LacpGetConfigStructure();
          row->SetField(kFieldDvsName, displayName);
          row->SetField(kFieldLagName, lagName);
          row->SetField(kFieldLagId, FieldText(lag.lagId));
          row->SetField(kFieldNics, nics);
          // Every LAG the switch reports counts as enabled.
          row->SetField(kFieldEnabled, true);
          row->SetField(kFieldMode, ModeName(lag.mode));
          row->SetField(kFieldLoadBalance, LacpLoadBalanceToString(lag.loadBalancing));
          list.Add(row);
        }
      },
      [](const MetaList& list) {
        // Zero rows across every selected switch is refused with the disabled message.
        return list.GetCount() == 0 ? std::string("LACP is disabled on DVSwitch.") : std::string();
      });
}

// Each entry must name a field of the LACP structure built by LacpGetConfigStructure.
constexpr TextRef kConfigColumns[] = {kFieldDvsName, kFieldLagName, kFieldLagId,      kFieldNics,
                                      kFieldEnabled, kFieldMode,    kFieldLoadBalance};

constexpr OutputDefault kLacpGetConfigOutput[] = {{{"fields:", kStructLacp}, {}, kConfigColumns}};

constexpr CommandDef kLacpGetConfigCommand = {
    .description = "Get LACP configuration on DVS",
    .formatter = "table",
    .output = kLacpGetConfigOutput,
    .inputSpec = LacpGetConfigInputSpec,
    .result = ResultDef::ListOf(LacpGetConfigStructure),
    .run = RunLacpGetConfig,
};
CORVEX_DEFINE_COMMAND(LacpGetConfig, kLacpGetConfigCommand)

// network vswitch dvs corvex lacp status get

static std::shared_ptr<MetaStruct> LacpGetStatusStructure() {
  auto structure = MetaStruct::New(kStructLag);
  structure->SetField(kFieldDVSwitch, MetaString::New());
  structure->SetField(kFieldLagId, MetaInt::New());
  structure->SetField(kFieldMode, MetaString::New());
  structure->SetField(kFieldFlags, MetaList::New(Fabrik::MetaObj::String));
  structure->SetField(kFieldNicList, MetaList::New(Fabrik::MetaObj::Struct, NicStatusStructure()));
  return structure;
}

static std::shared_ptr<InputSpec> LacpGetStatusInputSpec() {
  return DvsSpec();
}

static void RunLacpGetStatus(const Input& input, Output& output) {
  ListLacp(
      input, output, LacpGetStatusStructure(),
      [&](MetaList& list, DVSwitch& dvs) {
        std::vector<LacpLagInfo> lags;
        // GetLacpInfo fills the vector passed by reference. A switch with no LAGs adds no rows and
        // skips the name and DPU queries.
        dvs.GetLacpInfo(lags);
        if (lags.empty())
          return;
        std::string displayName = dvs.GetDisplayName();
        // Asked once per switch and applied to every NIC of its LAGs.
        bool onDpu = dvs.IsLacpOnDpu();
        for (const LacpLagInfo& lag : lags) {
          auto row = LacpGetStatusStructure();
          row->SetField(kFieldDVSwitch, displayName);
          row->SetField(kFieldLagId, static_cast<long>(lag.lagId));
          // Any mode except 2 shows as Active, unlike ModeName used by the config command.
          row->SetField(kFieldMode, lag.mode == 2 ? "Passive" : "Active");
          // Every LAG row carries the same fixed flag legend.
          row->SetField(kFieldFlags, kFlagLegend);
          auto nics = MetaList::New(Fabrik::MetaObj::Struct, NicStatusStructure());
          // Null NIC entries are skipped, so the NIC list can be shorter than the LAG's entries.
          for (const auto& nic : lag.nics)
            if (nic)
              nics->Add(NicStatusOf(*nic, onDpu));
          row->SetField(kFieldNicList, nics);
          list.Add(row);
        }
      },
      [](const MetaList& list) { return list.GetCount() == 0 ? kNoRunningLag : std::string(); });
}

constexpr TextRef kLagColumns[] = {kFieldDVSwitch, kFieldLagId, kFieldMode,
                                   kFieldAge,      kFieldFlags, kFieldNicList};

constexpr TextRef kNicStatusColumns[] = {kFieldNicName, kFieldState, kFieldLocalInformation,
                                         kFieldPartnerInformation};

constexpr TextRef kLocalInfoColumns[] = {kFieldFlags,        kFieldAdminKey,   kFieldOperKey,
                                         kFieldPortPriority, kFieldPortNumber, kFieldPortState};

constexpr TextRef kPartnerInfoColumns[] = {kFieldDeviceId, kFieldAge,          kFieldFlags,
                                           kFieldOperKey,  kFieldPortPriority, kFieldPortNumber,
                                           kFieldPortState};

// Each LAG record is headed by its DVSwitch value; the nested NIC, local and partner records use
// "<NONE>" as their header.
constexpr OutputDefault kLacpGetStatusOutput[] = {
    {{"header:", kStructLag}, {"%", kFieldDVSwitch, "%"}},
    {{"header:", kStructNicStatus}, {"<NONE>"}},
    {{"header:", kStructLocalInfo}, {"<NONE>"}},
    {{"header:", kStructPartnerInfo}, {"<NONE>"}},
    {{"table-columns:", kStructLag}, {}, kLagColumns},
    {{"table-columns:", kStructNicStatus}, {}, kNicStatusColumns},
    {{"table-columns:", kStructLocalInfo}, {}, kLocalInfoColumns},
    {{"table-columns:", kStructPartnerInfo}, {}, kPartnerInfoColumns}};

constexpr CommandDef kLacpGetStatusCommand = {
    .description = "Get LACP status on DVS",
    .formatter = "simple",
    .output = kLacpGetStatusOutput,
    .inputSpec = LacpGetStatusInputSpec,
    .result = ResultDef::ListOf(LacpGetStatusStructure),
    .run = RunLacpGetStatus,
};
CORVEX_DEFINE_COMMAND(LacpGetStatus, kLacpGetStatusCommand)

// network vswitch dvs corvex lacp stats get

static std::shared_ptr<MetaStruct> LacpGetStatsStructure() {
  auto structure = MetaStruct::New(kStructLacpStats);
  structure->SetField(kFieldDVSwitch, MetaString::New());
  structure->SetField(kFieldNic, MetaString::New());
  structure->SetField(kFieldLagId, MetaInt::New());
  structure->SetField(kFieldTxLacpdus, MetaInt::New());
  structure->SetField(kFieldTxErrors, MetaInt::New());
  structure->SetField(kFieldRxLacpdus, MetaInt::New());
  structure->SetField(kFieldRxErrors, MetaInt::New());
  return structure;
}

static std::shared_ptr<InputSpec> LacpGetStatsInputSpec() {
  return DvsSpec();
}

static void RunLacpGetStats(const Input& input, Output& output) {
  // Counts LAGs across all switches. It lives outside the lambdas because the refusal must tell
  // "no LAG at all" apart from "LAGs but no NIC rows".
  std::size_t lagCount = 0;
  ListLacp(
      input, output, LacpGetStatsStructure(),
      [&](MetaList& list, DVSwitch& dvs) {
        std::vector<LacpLagInfo> lags;
        dvs.GetLacpInfo(lags);
        lagCount += lags.size();
        // The display name is fetched only when the switch has LAGs.
        std::string displayName = lags.empty() ? std::string() : dvs.GetDisplayName();
        for (const LacpLagInfo& lag : lags)
          for (const auto& nic : lag.nics) {
            if (!nic)
              continue;
            auto row = LacpGetStatsStructure();
            row->SetField(kFieldDVSwitch, displayName);
            row->SetField(kFieldNic, FieldText(nic->nicName));
            row->SetField(kFieldLagId, static_cast<long>(lag.lagId));
            row->SetField(kFieldTxLacpdus, static_cast<long>(nic->txLacpdus));
            row->SetField(kFieldTxErrors, static_cast<long>(nic->txErrors));
            row->SetField(kFieldRxLacpdus, static_cast<long>(nic->rxLacpdus));
            row->SetField(kFieldRxErrors, static_cast<long>(nic->rxErrors));
            list.Add(row);
          }
      },
      [&](const MetaList& list) {
        // One LAG whose NIC entries are all null gives lagCount 1 and 0 rows, so the message is
        // "No pnic is connected to DVSwitch."
        if (lagCount == 0)
          return kNoRunningLag;
        return list.GetCount() == 0 ? std::string("No pnic is connected to DVSwitch.")
                                    : std::string();
      });
}

constexpr OutputDefault kLacpGetStatsOutput[] = {
    {{"fields:", kStructLacp}, {"Uplink, Tx LACPDUs, Tx Errors, Rx LACPDUs, Rx Errors"}}};

constexpr CommandDef kLacpGetStatsCommand = {
    .description = "Get LACP stats on DVS uplinks",
    .formatter = "table",
    .output = kLacpGetStatsOutput,
    .inputSpec = LacpGetStatsInputSpec,
    .result = ResultDef::ListOf(LacpGetStatsStructure),
    .run = RunLacpGetStats,
};
CORVEX_DEFINE_COMMAND(LacpGetStats, kLacpGetStatsCommand)

// network vswitch dvs corvex lacp timeout set

static std::shared_ptr<InputSpec> LacpSetTimeoutInputSpec() {
  auto spec = InputSpec::New();
  // timeout is a boolean and nic-name is the only optional parameter.
  AddParameters(
      *spec,
      {{kParamTimeout, "t", Fabrik::CallSpec::Boolean, true,
        "Set long or short timeout: 1 for short timeout and 0 for long timeout."},
       {kParamNicName, "n", Fabrik::CallSpec::String, false,
        "The nic name. If it is set, then only this vmnic in the lag will be configured."},
       {kParamLagId, "l", Fabrik::CallSpec::Integer, true, "The ID of LAG to be configured."},
       {kParamKrx, "s", Fabrik::CallSpec::String, true, "The name of KRX."}});
  return spec;
}

static void RunLacpSetTimeout(const Input& input, Output& output) {
  try {
    // Checks run in this order: timeout, KRX name, switch lookup, LAG ID, LAG range. The first
    // failure is the only error, and nothing is changed on the switch.
    if (!input.HasParameter(kParamTimeout)) {
      output.AddErrorMessage("Timeout is empty");
      return;
    }
    if (!input.HasParameter(kParamKrx)) {
      output.AddErrorMessage("KRX name is empty");
      return;
    }
    const std::string& name = input.GetParameter(kParamKrx);
    // The switch is looked up before the LAG ID is checked, so an unknown KRX is reported even
    // when the LAG ID is also missing.
    std::unique_ptr<DVSwitch> dvs = NetworkFactory::GetDVSwitchByName(name);
    if (!dvs) {
      output.AddErrorMessage(kNoSuchDvs + name);
      return;
    }
    if (!input.HasParameter(kParamLagId)) {
      output.AddErrorMessage("LAG ID is empty");
      return;
    }
    // OutOfRange bounds the LAG ID to 0..kUint32Max, so the uint32_t cast below keeps the value.
    // -1 or 4294967296 are rejected here.
    if (auto problem = OutOfRange(input, kTimeoutFits[0])) {
      output.AddErrorMessage(*problem);
      return;
    }
    long lagId = input.GetParameterInt(kParamLagId);
    std::string nicName;
    // Without nic-name an empty string is passed on. Per the parameter help, a name limits the
    // change to that NIC of the LAG.
    if (input.HasParameter(kParamNicName))
      nicName = input.GetParameter(kParamNicName);
    // true asks for the short timeout and false for the long one, as the parameter help states.
    dvs->SetLacpTimeout(static_cast<uint32_t>(lagId), input.GetParameterBool(kParamTimeout),
                        nicName);
    // Success returns a bare true. Host failures arrive as HostCtlException and become the error
    // message.
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

// No output or result definitions are given, since the only result is the boolean root.
constexpr CommandDef kLacpSetTimeoutCommand = {
    .description = "Set long/short timeout for vmnics in one LACP LAG",
    .inputSpec = LacpSetTimeoutInputSpec,
    .run = RunLacpSetTimeout,
};
CORVEX_DEFINE_COMMAND(LacpSetTimeout, kLacpSetTimeoutCommand)

} // namespace CorvexCli::NetworkNamespace
