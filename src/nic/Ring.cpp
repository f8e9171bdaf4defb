//===- Ring.cpp - Ring sizes and pause parameters of a physical NIC -------===//
//
// network nic ring current get|set, network nic ring preset get and
// network nic pauseParams list|set. Rings and pause flags are declared in
// tables: each ring is one row (field, maximum field, parameter, record
// member), each pause flag one row.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "nic.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Network/PnicHwRecords.h"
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
using HostCtl::Network::PnicPauseParams;
using HostCtl::Network::PnicRingParams;

namespace {

// Short aliases for the parameter types used in the tables below.
constexpr auto kString = Fabrik::CallSpec::String;
constexpr auto kInteger = Fabrik::CallSpec::Integer;
constexpr auto kBoolean = Fabrik::CallSpec::Boolean;

// nic-name is the NIC parameter of every command in this file and the key read by FindNic and
// SelectNics.
const std::string kNicName = "nic-name";
// rx and tx serve as parameter names for both the ring set and the pause set.
const std::string kRx = "rx";
const std::string kRxMini = "rx-mini";
const std::string kRxJumbo = "rx-jumbo";
const std::string kTx = "tx";
const std::string kAuto = "auto";

const std::string kRingStruct = "RingInfo";
const std::string kRxField = "RX";
const std::string kRxMiniField = "RX Mini";
const std::string kRxJumboField = "RX Jumbo";
const std::string kTxField = "TX";
const std::string kMaxRxField = "Max RX";
const std::string kMaxRxMiniField = "Max RX Mini";
const std::string kMaxRxJumboField = "Max RX Jumbo";
const std::string kMaxTxField = "Max TX";

const std::string kPauseStruct = "PauseParamsSettings";
const std::string kNic = "NIC";
const std::string kSupported = "Pause Params Supported";
const std::string kAutoNegotiation = "Auto Negotiation";
const std::string kPauseRx = "Pause RX";
const std::string kPauseTx = "Pause TX";
const std::string kResolutionAvail = "Auto Negotiation Resolution Avail";
const std::string kRxResolution = "RX Auto Negotiation Resolution";
const std::string kTxResolution = "TX Auto Negotiation Resolution";

/// One ring: its result fields, set parameter and record member.
struct Ring {
  const std::string& field;         ///< Field of the current size.
  const std::string& maxField;      ///< Field of the preset maximum.
  uint32_t PnicRingParams::*member; ///< Record field.
};

// The order of kRings is the order of the RingInfo fields, of kCurrentFields and kMaxFields, of
// kRingFits, and of the size parameters after nic-name in kCurrentSetParams. RunNicRingCurrentSet
// pairs rows by index, so reordering one table alone pairs a parameter with the wrong record
// member.
const Ring kRings[] = {
    {kRxField, kMaxRxField, &PnicRingParams::rx},
    {kRxMiniField, kMaxRxMiniField, &PnicRingParams::rxMini},
    {kRxJumboField, kMaxRxJumboField, &PnicRingParams::rxJumbo},
    {kTxField, kMaxTxField, &PnicRingParams::tx},
};

// Default column lists: the current get shows only the four size fields and the preset get only
// the four Max fields.
const std::string* const kCurrentFields[] = {&kRxField, &kRxMiniField, &kRxJumboField, &kTxField};
const std::string* const kMaxFields[] = {&kMaxRxField, &kMaxRxMiniField, &kMaxRxJumboField,
                                         &kMaxTxField};

// Both ring get commands take only the NIC name.
const ParameterDef kCurrentGetParams[] = {
    {kNicName, "n", kString, true,
     "The name of the NIC whose current RX/TX ring buffer parameters should be retrieved."}};

const ParameterDef kPresetGetParams[] = {
    {kNicName, "n", kString, true,
     "The name of the NIC whose preset maximums for RX/TX ring buffer parameters should be "
     "retrieved."}};

/// The set parameters; the four sizes are in kRings order.
const ParameterDef kCurrentSetParams[] = {
    {kNicName, "n", kString, true,
     "The name of the NIC whose current RX/TX ring buffer parameters should be set."},
    {kRx, "r", kInteger, false, "Number of ring entries for the RX ring."},
    {kRxMini, "m", kInteger, false, "Number of ring entries for the RX mini ring."},
    {kRxJumbo, "j", kInteger, false, "Number of ring entries for the RX jumbo ring."},
    {kTx, "t", kInteger, false, "Number of ring entries for the TX ring."},
};

/// Ring sizes are unsigned 32-bit counts.
const IntFit kRingFits[] = {
    {kRx, 0, kUint32Max},
    {kRxMini, 0, kUint32Max},
    {kRxJumbo, 0, kUint32Max},
    {kTx, 0, kUint32Max},
};

/// Fields of "PauseParamsSettings" after "NIC", in structure order.
const std::string* const kPauseFields[] = {&kSupported,   &kAutoNegotiation, &kPauseRx,
                                           &kPauseTx,     &kResolutionAvail, &kRxResolution,
                                           &kTxResolution};

/// Display order of the pause list.
const std::string* const kPauseDisplay[] = {&kNic,          &kSupported,       &kPauseRx,
                                            &kPauseTx,      &kAutoNegotiation, &kResolutionAvail,
                                            &kRxResolution, &kTxResolution};

// Unlike the ring commands, pause list hands the NIC name to SelectNics rather than FindNic, so
// the selection can yield several NICs.
const ParameterDef kPauseListParams[] = {{kNicName, "n", kString, false,
                                          "The name of the NIC whose pause parameters should be "
                                          "retrieved."}};

/// The set parameters; the three flags are in kPauseSetFlags order.
const ParameterDef kPauseSetParams[] = {
    {kNicName, "n", kString, true, "Name of NIC whose pause parameters should be set."},
    {kAuto, "a", kBoolean, false, "Enable/disable auto negotiation."},
    {kRx, "r", kBoolean, false, "Enable/disable pause RX flow control."},
    {kTx, "t", kBoolean, false, "Enable/disable pause TX flow control."},
};

// Record members written by pause set, paired by index with the auto, rx and tx parameters that
// follow nic-name in kPauseSetParams.
bool PnicPauseParams::*const kPauseSetFlags[] = {&PnicPauseParams::autoNegotiation,
                                                 &PnicPauseParams::rx, &PnicPauseParams::tx};

// Error text for a missing NIC, for example "NIC with name vmnic9 not found".
std::string NicNotFound(const std::string& name) {
  return "NIC with name " + name + " not found";
}

/// The NIC named by `nic-name`, or null after adding the error.
std::unique_ptr<Pnic> FindNic(HostCtl::Network::NetworkInfo& info, const Input& input,
                              Output& output) {
  // Binds nic-name and NicNotFound, so the three single-NIC commands look the NIC up the same way.
  return NicHw::FindNic(info, input, kNicName, NicNotFound, output);
}

// Builds RingInfo with the four size fields in kRings order and, for the preset shape, the four
// Max fields after them, each as an integer placeholder.
std::shared_ptr<MetaStruct> RingStructure(bool withMaximums) {
  auto structure = MetaStruct::New(kRingStruct);
  for (const Ring& ring : kRings)
    structure->SetField(ring.field, MetaInt::New());
  if (withMaximums)
    for (const Ring& ring : kRings)
      structure->SetField(ring.maxField, MetaInt::New());
  return structure;
}

/// Reads the ring sizes of the NIC named by `nic-name` and fills a RingInfo
/// structure: the current sizes, or the preset maximums (twice) when
/// \p preset.
void RingGet(bool preset, const Input& input, Output& output) {
  try {
    // Every HostCtlException from here on, including one from the factory, becomes an error
    // message in the catch below.
    std::unique_ptr<HostCtl::Network::NetworkInfo> info =
        HostCtl::Network::NetworkFactory::GetNetworkInfo();
    std::unique_ptr<Pnic> nic = FindNic(*info, input, output);
    if (!nic)
      return;
    PnicRingParams maximums{};
    PnicRingParams current{};
    // One call returns both the preset maximums and the current sizes, and only one of them feeds
    // the plain fields.
    nic->GetRingParams(maximums, current);
    auto result = RingStructure(preset);
    // For the preset get, both the plain and the Max fields carry the maximums. For example, a NIC
    // with an RX maximum of 4096 shows RX 4096 and Max RX 4096, whatever its current RX size.
    const PnicRingParams& shown = preset ? maximums : current;
    for (const Ring& ring : kRings)
      result->SetField(ring.field, static_cast<long>(shown.*ring.member));
    if (preset)
      for (const Ring& ring : kRings)
        result->SetField(ring.maxField, static_cast<long>(maximums.*ring.member));
    output.SetRootObject(result);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

} // namespace

// network nic ring preset get

static std::shared_ptr<MetaStruct> NicRingPresetGetStructure() {
  // The preset command's structure carries both the plain and the Max fields.
  return RingStructure(true);
}

static void RunNicRingPresetGet(const Input& input, Output& output) {
  RingGet(true, input, output);
}

// The default columns list only the Max fields, though the structure also holds the plain ones.
static std::string NicRingPresetGetColumns() {
  return NicHw::JoinFields(kMaxFields);
}

constexpr OutputDefault kNicRingPresetGetOutput[] = {
    {{"fields:", kRingStruct}, {}, {}, NicRingPresetGetColumns}};

// The simple formatter prints the one RingInfo structure this command returns.
constexpr CommandDef kNicRingPresetGetCommand = {
    .description = "Get preset maximums for RX/TX ring buffer parameters of a NIC.",
    .formatter = "simple",
    .output = kNicRingPresetGetOutput,
    .parameters = kPresetGetParams,
    .result = ResultDef::StructureOf(NicRingPresetGetStructure),
    .run = RunNicRingPresetGet,
};
CORVEX_DEFINE_COMMAND(NicRingPresetGet, kNicRingPresetGetCommand)

// network nic ring current get

static std::shared_ptr<MetaStruct> NicRingCurrentGetStructure() {
  // The current command's structure has only the four size fields.
  return RingStructure(false);
}

static void RunNicRingCurrentGet(const Input& input, Output& output) {
  RingGet(false, input, output);
}

static std::string NicRingCurrentGetColumns() {
  return NicHw::JoinFields(kCurrentFields);
}

constexpr OutputDefault kNicRingCurrentGetOutput[] = {
    {{"fields:", kRingStruct}, {}, {}, NicRingCurrentGetColumns}};

constexpr CommandDef kNicRingCurrentGetCommand = {
    .description = "Get current RX/TX ring buffer parameters of a NIC",
    .formatter = "simple",
    .output = kNicRingCurrentGetOutput,
    .parameters = kCurrentGetParams,
    .result = ResultDef::StructureOf(NicRingCurrentGetStructure),
    .run = RunNicRingCurrentGet,
};
CORVEX_DEFINE_COMMAND(NicRingCurrentGet, kNicRingCurrentGetCommand)

// network nic ring current set

static void RunNicRingCurrentSet(const Input& input, Output& output) {
  try {
    // Ring size parameters are checked against 0..kUint32Max before the NIC is looked up, which
    // matches the uint32_t cast in the loop below.
    RequireFit(input, kRingFits);
    std::unique_ptr<HostCtl::Network::NetworkInfo> info =
        HostCtl::Network::NetworkFactory::GetNetworkInfo();
    std::unique_ptr<Pnic> nic = FindNic(*info, input, output);
    if (!nic)
      return;
    // The record starts all zero and only the sizes given on the command line are filled. Each
    // ring that is left out is sent as 0, because no current values are read first.
    PnicRingParams sizes{};
    for (std::size_t i = 0; i < std::size(kRings); ++i) {
      // The i + 1 skips nic-name, so i = 0 reads rx into rx and i = 3 reads tx into tx. For
      // example, rx=512 and tx=1024 yield rx 512, rxMini 0, rxJumbo 0 and tx 1024.
      const std::string param(kCurrentSetParams[i + 1].name.View());
      if (input.HasParameter(param))
        sizes.*kRings[i].member = static_cast<uint32_t>(input.GetParameterInt(param));
    }
    nic->SetRingParams(sizes);
    // Success is reported as a single true value.
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kNicRingCurrentSetCommand = {
    .description = "Set current RX/TX ring buffer parameters of a NIC",
    .parameters = kCurrentSetParams,
    .run = RunNicRingCurrentSet,
};
CORVEX_DEFINE_COMMAND(NicRingCurrentSet, kNicRingCurrentSetCommand)

// network nic pauseParams list

static std::shared_ptr<MetaStruct> NicPauseParamsListStructure() {
  // PauseParamsSettings is NIC as a string, followed by the seven boolean fields of kPauseFields
  // in order.
  auto structure = MetaStruct::New(kPauseStruct);
  structure->SetField(kNic, MetaString::New());
  for (const std::string* field : kPauseFields)
    structure->SetField(*field, MetaBool::New());
  return structure;
}

static void RunNicPauseParamsList(const Input& input, Output& output) {
  try {
    std::unique_ptr<HostCtl::Network::NetworkInfo> info =
        HostCtl::Network::NetworkFactory::GetNetworkInfo();
    auto list = MetaList::New(Fabrik::MetaObj::Struct, NicPauseParamsListStructure());
    std::vector<std::unique_ptr<Pnic>> nics;
    if (!NicHw::SelectNics(*info, input, kNicName, NicNotFound, output, nics))
      return;
    // One record is reused for every NIC and is not cleared between reads.
    PnicPauseParams params{};
    for (const std::unique_ptr<Pnic>& nic : nics) {
      if (!nic)
        continue;
      // Structure order: supported, auto-negotiation, RX, TX, resolution
      // available, RX resolution, TX resolution.
      bool values[std::size(kPauseFields)] = {};
      try {
        nic->GetPauseParams(params);
        if (params.supported) {
          // Resolution counts as available only when both sides report a nonzero resolution, and a
          // side's resolution column is true only when its value is exactly 1. For example,
          // rxResolution 1 and txResolution 2 give Avail true, RX true and TX false, while
          // rxResolution 0 makes all three false.
          bool resolved = params.rxResolution != 0 && params.txResolution != 0;
          // Set explicitly because this block runs only when supported is true.
          values[0] = true;
          values[1] = params.autoNegotiation;
          values[2] = params.rx;
          values[3] = params.tx;
          values[4] = resolved;
          values[5] = resolved && params.rxResolution == 1;
          values[6] = resolved && params.txResolution == 1;
        }
      } catch (const HostCtlException&) {
        // A failed read also leaves every column false, so a failed NIC looks the same as an
        // unsupported one rather than showing N/A.
        std::fill(std::begin(values), std::end(values), false);
      }
      auto row = NicPauseParamsListStructure();
      row->SetField(kNic, nic->GetName());
      // values is indexed in kPauseFields order, which is also the structure order; kPauseDisplay
      // sets the display order separately.
      for (std::size_t i = 0; i < std::size(kPauseFields); ++i)
        row->SetField(*kPauseFields[i], values[i]);
      list->Add(row);
    }
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

static std::string NicPauseParamsListColumns() {
  // The default table moves Auto Negotiation after Pause RX and Pause TX, while the row structure
  // keeps it second.
  return NicHw::JoinFields(kPauseDisplay);
}

constexpr OutputDefault kNicPauseParamsListOutput[] = {
    {{"fields:", kPauseStruct}, {}, {}, NicPauseParamsListColumns}};

constexpr CommandDef kNicPauseParamsListCommand = {
    .description = "List pause parameters of all NICs",
    .formatter = "table",
    .output = kNicPauseParamsListOutput,
    .parameters = kPauseListParams,
    .result = ResultDef::ListOf(NicPauseParamsListStructure),
    .run = RunNicPauseParamsList,
};
CORVEX_DEFINE_COMMAND(NicPauseParamsList, kNicPauseParamsListCommand)

// network nic pauseParams set

static void RunNicPauseParamsSet(const Input& input, Output& output) {
  try {
    std::unique_ptr<HostCtl::Network::NetworkInfo> info =
        HostCtl::Network::NetworkFactory::GetNetworkInfo();
    std::unique_ptr<Pnic> nic = FindNic(*info, input, output);
    if (!nic)
      return;
    // The current pause settings are read first, so any of auto, rx and tx that is not given keeps
    // the NIC's present value when the record is written back.
    PnicPauseParams params{};
    nic->GetPauseParams(params);
    for (std::size_t i = 0; i < std::size(kPauseSetFlags); ++i) {
      // The i + 1 skips nic-name: i = 0 pairs auto with autoNegotiation, i = 1 pairs rx with rx,
      // and i = 2 pairs tx with tx.
      const std::string param(kPauseSetParams[i + 1].name.View());
      if (input.HasParameter(param))
        params.*kPauseSetFlags[i] = input.GetParameterBool(param);
    }
    nic->SetPauseParams(params);
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kNicPauseParamsSetCommand = {
    .description = "Set pause parameters for a NIC",
    .parameters = kPauseSetParams,
    .run = RunNicPauseParamsSet,
};
CORVEX_DEFINE_COMMAND(NicPauseParamsSet, kNicPauseParamsSetCommand)

} // namespace CorvexCli::NetworkNamespace
