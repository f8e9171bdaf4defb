//===- Offload.cpp - Checksum, segmentation and scatter-gather offloads ---===//
//
// network nic cso|tso|sg get|set. The three pairs differ only in the flags
// they touch and their wording, so each pair is one row of kOffloadKinds and
// the six commands share one get and one set routine.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "nic.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Network/PnicHwRecords.h"
#include "TvkCtl/Network/NetworkInfoImpl.h"
#include "nic/HwCommon.h"

namespace CorvexCli::NetworkNamespace {

using Fabrik::CallSpec::Input;
using Fabrik::CallSpec::InputSpec;
using Fabrik::CallSpec::Output;
using Fabrik::CallSpec::OutputSpec;
using Fabrik::MetaObj::MetaBool;
using Fabrik::MetaObj::MetaList;
using Fabrik::MetaObj::MetaStruct;
using HostCtl::Lib::HostCtlException;
using HostCtl::Network::Pnic;
using HostCtl::Network::PnicOffloadSettings;

namespace {

// kVmnic names the NIC parameter of every get and set below and is also the key that SelectNics
// and FindNic read it by.
const std::string kVmnic = "vmnic";
const std::string kEnable = "enable";
const std::string kNic = "NIC";
const std::string kRxChecksum = "RX Checksum Offload";
const std::string kTxChecksum = "TX Checksum Offload";
const std::string kValue = "Value";
const std::string kCsoStruct = "CSOSettings";
const std::string kTsoStruct = "TSOSettings";
const std::string kSgStruct = "ScatterGatherSetting";
// Text shown for a set or a clear flag; kNotAvailable replaces both in every value column of a NIC
// whose read throws.
const std::string kOn = "on";
const std::string kOff = "off";
const std::string kNotAvailable = "N/A";

/// A flag shown by a get command.
struct OffloadColumn {
  const std::string& field;        ///< Result field.
  bool PnicOffloadSettings::*flag; ///< Record flag.
};

/// One pair of offload commands.
struct OffloadKind {
  const std::string& structName;                     ///< Result structure of the get.
  std::vector<OffloadColumn> columns;                ///< Value fields of the get, in order.
  std::vector<const std::string*> fields;            ///< All fields of the get, in order.
  ParameterDef getParams[1];                         ///< Parameters of the get.
  ParameterDef setParams[2];                         ///< Parameters of the set.
  uint8_t mask;                                      ///< Mask written by the set.
  std::vector<bool PnicOffloadSettings::*> setFlags; ///< Flags written by the set.
  bool zeroOnce; ///< The get zeroes its record once, before its loop.
};

// Checksum row: it has two value columns, and the set writes the RX and TX flags to the same value
// under a mask that combines both bits, so one enable value switches the pair together. Its get
// zeroes the record only once, before the NIC loop.
const OffloadKind kCso = {
    kCsoStruct,
    {{kRxChecksum, &PnicOffloadSettings::rxChecksum},
     {kTxChecksum, &PnicOffloadSettings::txChecksum}},
    {&kNic, &kRxChecksum, &kTxChecksum},
    {{kVmnic, "n", Fabrik::CallSpec::String, false, "The name of pnic to get CSO settings"}},
    {{kVmnic, "n", Fabrik::CallSpec::String, true, "Name of vmnic to set offload settings."},
     {kEnable, "e", Fabrik::CallSpec::Integer, true, "RX/TX checksum offload",
      ParameterCheck::Range(0, 1)}},
    HostCtl::Network::OffloadRxChecksum | HostCtl::Network::OffloadTxChecksum,
    {&PnicOffloadSettings::rxChecksum, &PnicOffloadSettings::txChecksum},
    true,
};

// TSO row: one Value column backed by the tso flag, with the record zeroed before each NIC's read.
const OffloadKind kTso = {
    kTsoStruct,
    {{kValue, &PnicOffloadSettings::tso}},
    {&kNic, &kValue},
    {{kVmnic, "n", Fabrik::CallSpec::String, false, "The name of pnic to get TSO settings"}},
    {{kVmnic, "n", Fabrik::CallSpec::String, true, "Name of vmnic to set TSO settings."},
     {kEnable, "e", Fabrik::CallSpec::Integer, true, "TCP segmentation offload",
      ParameterCheck::Range(0, 1)}},
    HostCtl::Network::OffloadTso,
    {&PnicOffloadSettings::tso},
    false,
};

// Scatter-gather row, shaped like kTso: one Value column backed by scatterGather, one mask bit and
// one written flag.
const OffloadKind kSg = {
    kSgStruct,
    {{kValue, &PnicOffloadSettings::scatterGather}},
    {&kNic, &kValue},
    {{kVmnic, "n", Fabrik::CallSpec::String, false,
      "The name of pnic to get scatter-gather settings"}},
    {{kVmnic, "n", Fabrik::CallSpec::String, true,
      "Name of vmnic to configure scatter-gather settings."},
     {kEnable, "e", Fabrik::CallSpec::Integer, true, "Enable/disable sacatter-gather",
      ParameterCheck::Range(0, 1)}},
    HostCtl::Network::OffloadScatterGather,
    {&PnicOffloadSettings::scatterGather},
    false,
};

// Built from structName and fields through NicHw::StringStructure, so fields must list NIC first
// and then the value columns in display order; kind.columns names only the value fields filled
// from the record. It is called once for the list's element type and once for each row.
std::shared_ptr<MetaStruct> OffloadStructure(const OffloadKind& kind) {
  return NicHw::StringStructure(kind.structName, kind.fields);
}

/// Lists the offload flags of \p kind for one NIC or all NICs.
void OffloadGet(const OffloadKind& kind, const Input& input, Output& output) {
  try {
    TvkCtl::Network::NetworkInfoImpl info;
    // The list's element type is a fresh structure of this kind, and each row below gets its own
    // copy.
    auto list = MetaList::New(Fabrik::MetaObj::Struct, OffloadStructure(kind));
    std::vector<std::unique_ptr<Pnic>> nics;
    // When selection fails, the function returns without setting a root object; PnicNotFound words
    // the message for a missing NIC.
    if (!NicHw::SelectNics(info, input, kVmnic, NicHw::PnicNotFound, output, nics))
      return;
    // One record serves every NIC. With zeroOnce, as on the checksum row, it is not cleared
    // between NICs, so any flag a read leaves untouched carries over from the previous NIC; the
    // other rows clear it at the top of each iteration.
    PnicOffloadSettings settings{};
    for (const std::unique_ptr<Pnic>& nic : nics) {
      // Null entries in the selection are skipped and get no row.
      if (!nic)
        continue;
      auto row = OffloadStructure(kind);
      row->SetField(kNic, nic->GetName());
      // A read failure on one NIC is caught here, so its row still appears with N/A in every value
      // column and the loop goes on to the next NIC.
      try {
        if (!kind.zeroOnce)
          settings = PnicOffloadSettings{};
        nic->GetOffloadSettings(settings);
        for (const OffloadColumn& column : kind.columns)
          row->SetField(column.field, settings.*column.flag ? kOn : kOff);
      } catch (const HostCtlException&) {
        for (const OffloadColumn& column : kind.columns)
          row->SetField(column.field, kNotAvailable);
      }
      list->Add(row);
    }
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

/// Turns the flags of \p kind on or off on one NIC.
void OffloadSet(const OffloadKind& kind, const Input& input, Output& output) {
  try {
    TvkCtl::Network::NetworkInfoImpl info;
    // FindNic returns null when the named NIC is absent, and the early return then leaves no root
    // object.
    std::unique_ptr<Pnic> nic = NicHw::FindNic(info, input, kVmnic, NicHw::PnicNotFound, output);
    if (!nic)
      return;
    PnicOffloadSettings settings{};
    // The current settings are read first, so the record sent back carries the device's own values
    // in every field the loop below does not touch.
    nic->GetOffloadSettings(settings);
    // Any nonzero enable means on. For example, enable=1 on the checksum row sets both rxChecksum
    // and txChecksum to true.
    bool value = input.GetParameterInt(kEnable) != 0;
    // The mask tells SetOffloadSettings which flags of the record to apply, and it matches the
    // setFlags of the same row.
    settings.mask = kind.mask;
    for (bool PnicOffloadSettings::*flag : kind.setFlags)
      settings.*flag = value;
    nic->SetOffloadSettings(settings);
    // Success is reported as a single true value; errors from the read or the write reach the
    // catch below instead.
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

} // namespace

// The six commands: each forwards to the routines above with its row.

static std::shared_ptr<MetaStruct> CsoStructure() {
  // Each wrapper binds one row so the command tables can take plain function pointers.
  return OffloadStructure(kCso);
}

static std::string CsoColumns() {
  // The default column list is joined from the same fields vector that shapes the structure, so
  // the columns and the structure stay in step.
  return NicHw::JoinFields(kCso.fields);
}

static void GetCso(const Input& input, Output& output) {
  OffloadGet(kCso, input, output);
}

static void SetCso(const Input& input, Output& output) {
  OffloadSet(kCso, input, output);
}

// Default output entry that ties the fields option of CSOSettings to the column list from
// CsoColumns.
constexpr OutputDefault kCsoOutput[] = {{{"fields:", kCsoStruct}, {}, {}, CsoColumns}};

static std::shared_ptr<MetaStruct> TsoStructure() {
  return OffloadStructure(kTso);
}

static std::string TsoColumns() {
  return NicHw::JoinFields(kTso.fields);
}

static void GetTso(const Input& input, Output& output) {
  OffloadGet(kTso, input, output);
}

static void SetTso(const Input& input, Output& output) {
  OffloadSet(kTso, input, output);
}

constexpr OutputDefault kTsoOutput[] = {{{"fields:", kTsoStruct}, {}, {}, TsoColumns}};

static std::shared_ptr<MetaStruct> SgStructure() {
  return OffloadStructure(kSg);
}

static std::string SgColumns() {
  return NicHw::JoinFields(kSg.fields);
}

static void GetSg(const Input& input, Output& output) {
  OffloadGet(kSg, input, output);
}

static void SetSg(const Input& input, Output& output) {
  OffloadSet(kSg, input, output);
}

constexpr OutputDefault kSgOutput[] = {{{"fields:", kSgStruct}, {}, {}, SgColumns}};

// The get commands register with the table formatter and a list result whose element is the row
// structure; the set commands have neither and only return true.
constexpr CommandDef kNicCsoGetCommand = {
    .description = "Get checksum offload settings",
    .formatter = "table",
    .output = kCsoOutput,
    .parameters = kCso.getParams,
    .result = ResultDef::ListOf(CsoStructure),
    .run = GetCso,
};
CORVEX_DEFINE_COMMAND(NicCsoGet, kNicCsoGetCommand)

constexpr CommandDef kNicCsoSetCommand = {
    .description = "Set checksum offload settings on a nic, which is not persistent.",
    .parameters = kCso.setParams,
    .run = SetCso,
};
CORVEX_DEFINE_COMMAND(NicCsoSet, kNicCsoSetCommand)

constexpr CommandDef kNicTsoGetCommand = {
    .description = "Get TCP segmentation offload settings",
    .formatter = "table",
    .output = kTsoOutput,
    .parameters = kTso.getParams,
    .result = ResultDef::ListOf(TsoStructure),
    .run = GetTso,
};
CORVEX_DEFINE_COMMAND(NicTsoGet, kNicTsoGetCommand)

constexpr CommandDef kNicTsoSetCommand = {
    .description = "Set TCP segmentation offload settings on a nic, which is not persistent.",
    .parameters = kTso.setParams,
    .run = SetTso,
};
CORVEX_DEFINE_COMMAND(NicTsoSet, kNicTsoSetCommand)

constexpr CommandDef kNicSgGetCommand = {
    .description = "Get scatter-gather settings",
    .formatter = "table",
    .output = kSgOutput,
    .parameters = kSg.getParams,
    .result = ResultDef::ListOf(SgStructure),
    .run = GetSg,
};
CORVEX_DEFINE_COMMAND(NicSgGet, kNicSgGetCommand)

constexpr CommandDef kNicSgSetCommand = {
    .description = "Set scatter-gatter settings on a nic, which is not persistent.",
    .parameters = kSg.setParams,
    .run = SetSg,
};
CORVEX_DEFINE_COMMAND(NicSgSet, kNicSgSetCommand)

} // namespace CorvexCli::NetworkNamespace
