//===- Coalesce.cpp - Interrupt coalescing of a physical NIC --------------===//
//
// network nic coalesce get|set and network nic coalesce high|low get|set.
// Every command reads the NIC's whole coalescing record; the sets change the
// fields their parameters name and write the record back whole. The high
// and low pairs are one table row each.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "nic.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Network/PnicHwRecords.h"
#include "TvkCtl/Network/NetworkInfoImpl.h"
#include "common/IntFit.h"
#include "nic/HwCommon.h"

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
using HostCtl::Network::Pnic;
using HostCtl::Network::PnicCoalesceParams;

namespace {

// Short aliases for the parameter types used in the tables below.
constexpr auto kString = Fabrik::CallSpec::String;
constexpr auto kInteger = Fabrik::CallSpec::Integer;
constexpr auto kBoolean = Fabrik::CallSpec::Boolean;

// Parameter keys. The same strings appear in kSetParams, in both regime setParams tables and in
// kCountFits, so renaming one means renaming it everywhere.
const std::string kVmnic = "vmnic";
const std::string kRxUsecs = "rx-usecs";
const std::string kRxMaxFrames = "rx-max-frames";
const std::string kTxUsecs = "tx-usecs";
const std::string kTxMaxFrames = "tx-max-frames";
const std::string kAdaptiveRx = "adaptive-rx";
const std::string kAdaptiveTx = "adaptive-tx";
const std::string kSampleInterval = "sample-interval";
const std::string kPktRate = "pkt-rate";

// Result structure and field names. kNic heads both the coalesce get rows and the high and low
// structures.
const std::string kCoalesceStruct = "CoalesceParams";
const std::string kNic = "NIC";
const std::string kRxMicroseconds = "RX microseconds";
const std::string kRxMaximumFrames = "RX maximum frames";
const std::string kTxMicroseconds = "TX microseconds";
const std::string kTxMaximumFrames = "TX Maximum frames";
const std::string kAdaptiveRxField = "Adaptive RX";
const std::string kAdaptiveTxField = "Adaptive TX";
const std::string kSampleIntervalField = "Sample interval seconds";
const std::string kPacketRate = "Packet rate";
const std::string kRxDelayTime = "RX delay time";
const std::string kRxDelayPackets = "RX delay packets";
const std::string kTxDelayTime = "TX delay time";
const std::string kTxDelayPackets = "TX delay packets";
const std::string kHighStruct = "CoalesceParamsAtHighPacketRate";
const std::string kLowStruct = "CoalesceParamsAtLowPacketRate";
// Written into every value column of a row whose record read fails.
const std::string kNotAvailable = "N/A";

/// A record field: a count or, when count is null, an on/off flag.
struct CoalesceTarget {
  // Every entry in kCoalesceColumns and kSetTargets sets exactly one of the two members. Readers
  // test count first and fall back to flag.
  uint32_t PnicCoalesceParams::*count; ///< Count field, or null.
  bool PnicCoalesceParams::*flag;      ///< Flag field, when count is null.
};

/// A value column of `network nic coalesce get`.
struct CoalesceColumn {
  // Refers to one of the namespace-scope name strings above, not a copy.
  const std::string& field; ///< Result field.
  CoalesceTarget target;    ///< What it shows.
};

// Gives the order of SetField calls for each row. The displayed order comes from kCoalesceFields.
const CoalesceColumn kCoalesceColumns[] = {
    {kRxMicroseconds, {&PnicCoalesceParams::rxUsecs, nullptr}},
    {kRxMaximumFrames, {&PnicCoalesceParams::rxMaxFrames, nullptr}},
    {kTxMicroseconds, {&PnicCoalesceParams::txUsecs, nullptr}},
    {kTxMaximumFrames, {&PnicCoalesceParams::txMaxFrames, nullptr}},
    {kAdaptiveRxField, {nullptr, &PnicCoalesceParams::adaptiveRx}},
    {kAdaptiveTxField, {nullptr, &PnicCoalesceParams::adaptiveTx}},
    {kSampleIntervalField, {&PnicCoalesceParams::sampleInterval, nullptr}},
};

// "NIC" followed by the same seven names as kCoalesceColumns, in the same order. It builds both
// the row structure and the table column list.
const std::string* const kCoalesceFields[] = {&kNic,
                                              &kRxMicroseconds,
                                              &kRxMaximumFrames,
                                              &kTxMicroseconds,
                                              &kTxMaximumFrames,
                                              &kAdaptiveRxField,
                                              &kAdaptiveTxField,
                                              &kSampleIntervalField};

// For get, vmnic is optional and goes to NicHw::SelectNics to pick the NICs.
const ParameterDef kGetParams[] = {
    {kVmnic, "n", kString, false, "The name of pnic to get coalesce parameters"}};

// Only vmnic is required. The sample interval is bounded to 1 through 3600 by its range check, and
// the integer counts are bounded separately by kCountFits.
const ParameterDef kSetParams[] = {
    {kVmnic, "n", kString, true, "Name of vmnic to set coalesce parameters."},
    {kRxUsecs, "r", kInteger, false,
     "Number of microseconds driver to wait for RX before interrupting."},
    {kRxMaxFrames, "R", kInteger, false,
     "Maximum number of RX frames driver to process before interrupting."},
    {kTxUsecs, "t", kInteger, false,
     "Number of microseconds driver to wait for completed TX before interrupting."},
    {kTxMaxFrames, "T", kInteger, false,
     "Maximum number of completed TX frames driver to process before interrupting."},
    {kAdaptiveRx, "a", kBoolean, false, "enable or disable adaptive RX algorithm in driver."},
    {kAdaptiveTx, "A", kBoolean, false, "enable or disable adaptive TX algorithm in driver."},
    {kSampleInterval, "i", kInteger, false,
     "Packet rate sampling internal in seconds for the adaptive coalescing algorithm in driver.",
     ParameterCheck::Range(1, 3600)},
};

/// Record fields of the optional set parameters, in the order of kSetParams
/// after `vmnic`.
const CoalesceTarget kSetTargets[] = {
    {&PnicCoalesceParams::rxUsecs, nullptr},        {&PnicCoalesceParams::rxMaxFrames, nullptr},
    {&PnicCoalesceParams::txUsecs, nullptr},        {&PnicCoalesceParams::txMaxFrames, nullptr},
    {nullptr, &PnicCoalesceParams::adaptiveRx},     {nullptr, &PnicCoalesceParams::adaptiveTx},
    {&PnicCoalesceParams::sampleInterval, nullptr},
};

/// The integer set parameters of every coalescing set go into the record's
/// unsigned 32-bit counts (the sample interval has its own narrower range).
const IntFit kCountFits[] = {
    {kPktRate, 0, kUint32Max}, {kRxUsecs, 0, kUint32Max},     {kRxMaxFrames, 0, kUint32Max},
    {kTxUsecs, 0, kUint32Max}, {kTxMaxFrames, 0, kUint32Max},
};

/// Result fields of the high and low gets after "NIC", all integers.
const std::string* const kRegimeFields[] = {&kPacketRate, &kRxDelayTime, &kRxDelayPackets,
                                            &kTxDelayTime, &kTxDelayPackets};

/// One packet-rate regime: the high or the low pair.
struct Regime {
  const std::string& structName; ///< Result structure of the get.
  // members[i] pairs with kRegimeFields[i] in RegimeGet and with setParams[i + 1] in RegimeSet, so
  // these three orders must match.
  uint32_t PnicCoalesceParams::*
      members[5];            ///< Packet rate, RX time and packets, TX time and packets.
  ParameterDef setParams[6]; ///< Parameters of the set.
};

// Regime gets need exactly one NIC, so vmnic is required here.
const ParameterDef kRegimeGetParams[] = {
    {kVmnic, "n", kString, true,
     "The name of the pnic for which information should be retrieved."}};

// setParams[0] is vmnic, and entries 1 through 5 follow the order of members: packet rate, RX
// time, RX packets, TX time, TX packets.
const Regime kHigh = {
    kHighStruct,
    {&PnicCoalesceParams::pktRateHigh, &PnicCoalesceParams::rxUsecsHigh,
     &PnicCoalesceParams::rxMaxFramesHigh, &PnicCoalesceParams::txUsecsHigh,
     &PnicCoalesceParams::txMaxFramesHigh},
    {{kVmnic, "n", kString, true, "Name of the vmnic for which parameters should be set."},
     {kPktRate, "p", kInteger, false,
      "The high packet rate measured in number of packets per second. When packet rate is above "
      "this parameter, the RX/TX coalescing parameters configured by this command are used."},
     {kRxUsecs, "r", kInteger, false,
      "The number of microseconds to delay an RX interrupt after a packet arrives under high "
      "packet rate conditions."},
     {kRxMaxFrames, "R", kInteger, false,
      "The maximum number of RX packets to delay an RX interrupt after they arrive under high "
      "packet rate conditions."},
     {kTxUsecs, "t", kInteger, false,
      "The number of microseconds to delay a TX interrupt after a packet is sent under high "
      "packet rate conditions."},
     {kTxMaxFrames, "T", kInteger, false,
      "The maximum number of TX packets to delay an TX interrupt after they are sent under high "
      "packet rate conditions."}},
};

// Same shape as kHigh. Only the struct name, the Low members and the help texts differ.
const Regime kLow = {
    kLowStruct,
    {&PnicCoalesceParams::pktRateLow, &PnicCoalesceParams::rxUsecsLow,
     &PnicCoalesceParams::rxMaxFramesLow, &PnicCoalesceParams::txUsecsLow,
     &PnicCoalesceParams::txMaxFramesLow},
    {{kVmnic, "n", kString, true, "Name of the vmnic for which parameters should be set."},
     {kPktRate, "p", kInteger, false,
      "The low packet rate measured in number of packets per second. When packet rate is below "
      "this parameter, the RX/TX coalescing parameters configured by this command are used."},
     {kRxUsecs, "r", kInteger, false,
      "The number of microseconds to delay an RX interrupt after a packet arrives under low "
      "packet rate conditions."},
     {kRxMaxFrames, "R", kInteger, false,
      "The maximum number of RX packets to delay an RX interrupt after they arrive under low "
      "packet rate conditions."},
     {kTxUsecs, "t", kInteger, false,
      "The number of microseconds to delay a TX interrupt after a packet is sent under low "
      "packet rate conditions."},
     {kTxMaxFrames, "T", kInteger, false,
      "The maximum number of TX packets to delay an TX interrupt after they are sent under low "
      "packet rate conditions."}},
};

// A string "NIC" field followed by the five integer fields of kRegimeFields, each holding a fresh
// MetaInt.
std::shared_ptr<MetaStruct> RegimeStructure(const Regime& regime) {
  auto structure = MetaStruct::New(regime.structName);
  structure->SetField(kNic, MetaString::New());
  for (const std::string* field : kRegimeFields)
    structure->SetField(*field, MetaInt::New());
  return structure;
}

/// The NIC named by `vmnic`, through the factory's network root.
std::unique_ptr<Pnic> RegimeNic(const Input& input, Output& output) {
  std::unique_ptr<HostCtl::Network::NetworkInfo> info =
      HostCtl::Network::NetworkFactory::GetNetworkInfo();
  return NicHw::FindNic(*info, input, kVmnic, NicHw::PnicNotFound, output);
}

// A missing NIC is thrown as a HostCtlException carrying the PnicNotFound text. The catch below
// turns it into the single error message.
void RegimeGet(const Regime& regime, const Input& input, Output& output) {
  try {
    const std::string& name = input.GetParameter(kVmnic);
    std::unique_ptr<HostCtl::Network::NetworkInfo> info =
        HostCtl::Network::NetworkFactory::GetNetworkInfo();
    std::unique_ptr<Pnic> nic = info->GetPnicByName(name);
    if (!nic)
      throw HostCtlException(NicHw::PnicNotFound(name));
    auto result = RegimeStructure(regime);
    result->SetField(kNic, name);
    // The record is value-initialised, so every field starts at zero before the read.
    PnicCoalesceParams params{};
    nic->GetCoalesceParams(params);
    // One index walks both tables. For kHigh, i = 0 writes "Packet rate" from pktRateHigh, widened
    // to long.
    for (std::size_t i = 0; i < std::size(kRegimeFields); ++i)
      result->SetField(*kRegimeFields[i], static_cast<long>(params.*regime.members[i]));
    output.SetRootObject(result);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

void RegimeSet(const Regime& regime, const Input& input, Output& output) {
  try {
    // The five integer parameters are checked against the uint32 range before the NIC is even
    // looked up.
    RequireFit(input, kCountFits);
    std::unique_ptr<Pnic> nic = RegimeNic(input, output);
    if (!nic)
      return;
    // Read-modify-write. The whole record is read, only the parameters given change their members,
    // and the whole record is written back. Every other field, the other regime's included, keeps
    // the value just read.
    PnicCoalesceParams params{};
    nic->GetCoalesceParams(params);
    for (std::size_t i = 0; i < std::size(regime.members); ++i) {
      // i + 1 skips vmnic. For example, i = 0 gives "pkt-rate", which sets members[0], the packet
      // rate of this regime.
      const std::string param(regime.setParams[i + 1].name.View());
      if (input.HasParameter(param))
        params.*regime.members[i] = static_cast<uint32_t>(input.GetParameterInt(param));
    }
    // Written even when no optional parameter was given, in which case the record goes back as it
    // was read.
    nic->SetCoalesceParams(params);
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

} // namespace

// network nic coalesce get

static std::shared_ptr<MetaStruct> NicCoalesceGetStructure() {
  // Every field, "NIC" included, is a string, so counts are stored as decimal text.
  return NicHw::StringStructure(kCoalesceStruct, kCoalesceFields);
}

static void RunNicCoalesceGet(const Input& input, Output& output) {
  try {
    TvkCtl::Network::NetworkInfoImpl info;
    // Built before SelectNics. When selection fails, the function returns without setting any root
    // object.
    auto list = MetaList::New(Fabrik::MetaObj::Struct, NicCoalesceGetStructure());
    std::vector<std::unique_ptr<Pnic>> nics;
    if (!NicHw::SelectNics(info, input, kVmnic, NicHw::PnicNotFound, output, nics))
      return;
    // One record is reused for every NIC.
    PnicCoalesceParams params{};
    for (const std::unique_ptr<Pnic>& nic : nics) {
      if (!nic)
        continue;
      auto row = NicCoalesceGetStructure();
      row->SetField(kNic, nic->GetName());
      // A failed read on one NIC turns only its row into N/A values and the loop continues.
      // Failures outside this block go to the outer catch.
      try {
        nic->GetCoalesceParams(params);
        for (const CoalesceColumn& column : kCoalesceColumns) {
          // Counts become decimal strings and flags become "On" or "Off". For example, rxUsecs 50
          // shows as "50".
          if (column.target.count)
            row->SetField(column.field, std::to_string(params.*column.target.count));
          else
            row->SetField(column.field, params.*column.target.flag ? "On" : "Off");
        }
      } catch (const HostCtlException&) {
        for (const CoalesceColumn& column : kCoalesceColumns)
          row->SetField(column.field, kNotAvailable);
      }
      list->Add(row);
    }
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

static std::string NicCoalesceGetColumns() {
  // Built from kCoalesceFields, so the table columns always match the structure's fields.
  return NicHw::JoinFields(kCoalesceFields);
}

constexpr OutputDefault kNicCoalesceGetOutput[] = {
    {{"fields:", kCoalesceStruct}, {}, {}, NicCoalesceGetColumns}};

constexpr CommandDef kNicCoalesceGetCommand = {
    .description = "Get coalesce parameters",
    .formatter = "table",
    .output = kNicCoalesceGetOutput,
    .parameters = kGetParams,
    .result = ResultDef::ListOf(NicCoalesceGetStructure),
    .run = RunNicCoalesceGet,
};
CORVEX_DEFINE_COMMAND(NicCoalesceGet, kNicCoalesceGetCommand)

// network nic coalesce set

static void RunNicCoalesceSet(const Input& input, Output& output) {
  try {
    // Runs before the lookup, so an out-of-range count fails before the NIC is touched.
    RequireFit(input, kCountFits);
    TvkCtl::Network::NetworkInfoImpl info;
    // Looked up through NetworkInfoImpl, while the regime commands go through the factory's
    // network info.
    std::unique_ptr<Pnic> nic = NicHw::FindNic(info, input, kVmnic, NicHw::PnicNotFound, output);
    if (!nic)
      return;
    PnicCoalesceParams params{};
    nic->GetCoalesceParams(params);
    // i + 1 skips vmnic, so kSetTargets[i] pairs with kSetParams[i + 1]. For example, i = 4 reads
    // "adaptive-rx" as a bool into adaptiveRx, and i = 6 writes the sample interval, already
    // bounded to 1 through 3600.
    for (std::size_t i = 0; i < std::size(kSetTargets); ++i) {
      const std::string param(kSetParams[i + 1].name.View());
      if (!input.HasParameter(param))
        continue;
      const CoalesceTarget& target = kSetTargets[i];
      if (target.count)
        params.*target.count = static_cast<uint32_t>(input.GetParameterInt(param));
      else
        params.*target.flag = input.GetParameterBool(param);
    }
    // Like the regime set, this writes back the whole record, including members no parameter
    // named.
    nic->SetCoalesceParams(params);
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kNicCoalesceSetCommand = {
    .description = "Set coalesce parameters on a nic",
    .parameters = kSetParams,
    .run = RunNicCoalesceSet,
};
CORVEX_DEFINE_COMMAND(NicCoalesceSet, kNicCoalesceSetCommand)

// The high and low pairs: each forwards to the routines above with its row.

constexpr TextRef kRegimeColumns[] = {kNic,         kPacketRate,    kRxDelayTime, kRxDelayPackets,
                                      kTxDelayTime, kTxDelayPackets};

// The wrappers bind kHigh or kLow to the shared routines, so both commands of a pair read the same
// Regime table.
static std::shared_ptr<MetaStruct> HighStructure() {
  return RegimeStructure(kHigh);
}

static void GetHigh(const Input& input, Output& output) {
  RegimeGet(kHigh, input, output);
}

static void SetHigh(const Input& input, Output& output) {
  RegimeSet(kHigh, input, output);
}

// Units apply to the packet rate and the two delay times only. The packet-count fields get no unit
// entry.
constexpr OutputDefault kHighOutput[] = {
    {{"fields:", kHighStruct}, {}, kRegimeColumns},
    {{"units:", kHighStruct, ".", kPacketRate}, {"pps"}},
    {{"units:", kHighStruct, ".", kRxDelayTime}, {"microsecond"}},
    {{"units:", kHighStruct, ".", kTxDelayTime}, {"microsecond"}},
};

static std::shared_ptr<MetaStruct> LowStructure() {
  return RegimeStructure(kLow);
}

static void GetLow(const Input& input, Output& output) {
  RegimeGet(kLow, input, output);
}

static void SetLow(const Input& input, Output& output) {
  RegimeSet(kLow, input, output);
}

// Same unit entries as kHighOutput, keyed by the low structure's name.
constexpr OutputDefault kLowOutput[] = {
    {{"fields:", kLowStruct}, {}, kRegimeColumns},
    {{"units:", kLowStruct, ".", kPacketRate}, {"pps"}},
    {{"units:", kLowStruct, ".", kRxDelayTime}, {"microsecond"}},
    {{"units:", kLowStruct, ".", kTxDelayTime}, {"microsecond"}},
};

// The simple formatter prints the single structure that HighStructure describes and GetHigh fills.
constexpr CommandDef kNicCoalesceHighGetCommand = {
    .description = "Get information about the behavior of a NIC when it sends or receives packets "
                   "at high packet rate.",
    .formatter = "simple",
    .output = kHighOutput,
    .parameters = kRegimeGetParams,
    .result = ResultDef::StructureOf(HighStructure),
    .run = GetHigh,
};
CORVEX_DEFINE_COMMAND(NicCoalesceHighGet, kNicCoalesceHighGetCommand)

constexpr CommandDef kNicCoalesceHighSetCommand = {
    .description = "Set parameters to control the behavior of a NIC when it sends or receives "
                   "packets at high packet rate.",
    .parameters = kHigh.setParams,
    .run = SetHigh,
};
// Its parameters are kHigh.setParams, the same array RegimeSet reads names from, so the declared
// parameters and the updated members stay paired.
CORVEX_DEFINE_COMMAND(NicCoalesceHighSet, kNicCoalesceHighSetCommand)

constexpr CommandDef kNicCoalesceLowGetCommand = {
    .description = "Get information about the behavior of a NIC when it sends or receives packets "
                   "at low packet rate.",
    .formatter = "simple",
    .output = kLowOutput,
    .parameters = kRegimeGetParams,
    .result = ResultDef::StructureOf(LowStructure),
    .run = GetLow,
};
// Mirrors the high get, with the low structure, output defaults and wrapper.
CORVEX_DEFINE_COMMAND(NicCoalesceLowGet, kNicCoalesceLowGetCommand)

constexpr CommandDef kNicCoalesceLowSetCommand = {
    .description = "Set parameters to control the behavior of a NIC when it sends or receives "
                   "packets at low packet rate.",
    .parameters = kLow.setParams,
    .run = SetLow,
};
// Uses kLow.setParams, keeping its parameters paired with kLow.members in RegimeSet.
CORVEX_DEFINE_COMMAND(NicCoalesceLowSet, kNicCoalesceLowSetCommand)

} // namespace CorvexCli::NetworkNamespace
