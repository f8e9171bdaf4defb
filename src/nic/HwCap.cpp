//===- HwCap.cpp - Hardware capabilities of physical NICs -----------------===//
//
// network nic hwCap supported|activated list. The twins differ only in the
// capability mask they read and the name of their second field: one table
// row each.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "nic.h"

#include "HostCtl/Lib.h"
#include "TvkCtl/Network/PnicImpl.h"
#include "nic/HwCommon.h"

namespace CorvexCli::NetworkNamespace {

using Fabrik::CallSpec::Input;
using Fabrik::CallSpec::InputSpec;
using Fabrik::CallSpec::Output;
using Fabrik::CallSpec::OutputSpec;
using Fabrik::MetaObj::MetaList;
using Fabrik::MetaObj::MetaStruct;
using HostCtl::Lib::HostCtlException;
using HostCtl::Network::Pnic;
using HostCtl::Network::PnicHwCapabilities;

namespace {

const std::string kVmnic = "vmnic";
const std::string kSettingsStruct = "Settings";
const std::string kNic = "NIC";
const std::string kSupportedField = "Device Hardware Cap Supported";
const std::string kActivatedField = "Device Hardware Cap Activated";
const std::string kNotAvailable = "N/A";
// Appended after every capability name, including the last, so a non-empty text always ends in
// three spaces.
const std::string kCapSeparator = "   ";

/// Highest capability bit that the lists examine.
constexpr int kLastListedBit = 30;

// Shared by both list commands. vmnic is a string list, so one run may name several NICs, each
// looked up in turn by NicHw::SelectNicList.
const ParameterDef kParams[] = {
    {kVmnic, "n", Fabrik::CallSpec::StringList, false,
     "Limit the output to only the physical NICS with the specified names."}};

/// One of the twin lists.
struct CapList {
  // Refers to kSupportedField or kActivatedField; each NIC's capability text is stored under this
  // name.
  const std::string& field;           ///< Second result field.
  // Applied as caps.*mask, so one loop serves both lists; it must name a uint64_t member of
  // PnicHwCapabilities.
  uint64_t PnicHwCapabilities::*mask; ///< Mask it reads.
  // NIC first, then the capability field; the same pair shapes both the list element and every
  // row.
  const std::string* fields[2];       ///< Result fields.
};

const CapList kSupported = {
    kSupportedField, &PnicHwCapabilities::supported, {&kNic, &kSupportedField}};
const CapList kActivated = {
    kActivatedField, &PnicHwCapabilities::activated, {&kNic, &kActivatedField}};

std::string CantFindPnic(const std::string& name) {
  return "Can't find PNIC with name " + name;
}

std::string CapName(int bit) {
  return TvkCtl::Network::PnicImpl::GetHwCapName(bit);
}

// Builds one two-field row per selected NIC. A NIC whose capabilities can't be read gets N/A
// instead of failing the whole list. A failure outside that per-NIC read, such as getting the
// network info, leaves only an error message and no root object.
void CapListExecute(const CapList& kind, const Input& input, Output& output) {
  try {
    std::unique_ptr<HostCtl::Network::NetworkInfo> info =
        HostCtl::Network::NetworkFactory::GetNetworkInfo();
    auto list = MetaList::New(Fabrik::MetaObj::Struct,
                              NicHw::StringStructure(kSettingsStruct, kind.fields));
    std::vector<std::unique_ptr<Pnic>> nics;
    // On an unknown name the helper has already added the error message, so returning here gives
    // no result.
    if (!NicHw::SelectNicList(*info, input, kVmnic, CantFindPnic, output, nics))
      return;
    list->Reserve(nics.size());
    for (const std::unique_ptr<Pnic>& nic : nics) {
      if (!nic)
        continue;
      auto row = NicHw::StringStructure(kSettingsStruct, kind.fields);
      row->SetField(kNic, nic->GetName());
      std::string text;
      try {
        // Value-initialized so both masks start at zero before GetHwCapabilities fills them.
        PnicHwCapabilities caps{};
        nic->GetHwCapabilities(caps);
        // E.g. a mask of 0b101 gives name(0), three spaces, name(2), three spaces; a zero mask
        // gives an empty cell.
        text = HwCapText(caps.*kind.mask, CapName);
      } catch (const HostCtlException&) {
        text = kNotAvailable;
      }
      row->SetField(kind.field, text);
      list->Add(row);
    }
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

} // namespace

// Tests bits 0 through kLastListedBit in ascending order and appends each set bit's name. Bits
// above 30 never appear, so a mask of only 1 << 31 yields an empty string.
std::string HwCapText(uint64_t mask, std::string (*name)(int bit)) {
  std::string text;
  for (int bit = 0; bit <= kLastListedBit; ++bit)
    if (mask & (uint64_t{1} << bit))
      text += name(bit) + kCapSeparator;
  return text;
}

static std::shared_ptr<MetaStruct> SupportedStructure() {
  return NicHw::StringStructure(kSettingsStruct, kSupported.fields);
}

static void ListSupported(const Input& input, Output& output) {
  CapListExecute(kSupported, input, output);
}

static std::shared_ptr<MetaStruct> ActivatedStructure() {
  return NicHw::StringStructure(kSettingsStruct, kActivated.fields);
}

static void ListActivated(const Input& input, Output& output) {
  CapListExecute(kActivated, input, output);
}

// Default table columns; they match the two fields of the structure each command's result
// declares.
constexpr TextRef kSupportedColumns[] = {kNic, kSupportedField};
constexpr TextRef kActivatedColumns[] = {kNic, kActivatedField};
constexpr OutputDefault kSupportedOutput[] = {
    {{"fields:", kSettingsStruct}, {}, kSupportedColumns}};
constexpr OutputDefault kActivatedOutput[] = {
    {{"fields:", kSettingsStruct}, {}, kActivatedColumns}};

// Both commands share kParams and CapListExecute and differ only in the CapList passed, its
// structure and its columns.
constexpr CommandDef kNicHwCapSupportedListCommand = {
    .description = "List supported hardware capabilities of physical NICs.",
    .formatter = "table",
    .output = kSupportedOutput,
    .parameters = kParams,
    .result = ResultDef::ListOf(SupportedStructure),
    .run = ListSupported,
};
CORVEX_DEFINE_COMMAND(NicHwCapSupportedList, kNicHwCapSupportedListCommand)

constexpr CommandDef kNicHwCapActivatedListCommand = {
    .description = "List activated hardware capabilities of physical NICs.",
    .formatter = "table",
    .output = kActivatedOutput,
    .parameters = kParams,
    .result = ResultDef::ListOf(ActivatedStructure),
    .run = ListActivated,
};
CORVEX_DEFINE_COMMAND(NicHwCapActivatedList, kNicHwCapActivatedListCommand)

} // namespace CorvexCli::NetworkNamespace
