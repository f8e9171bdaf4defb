//===- Diagnostics.cpp - EEPROM, registers and self test of a NIC ---------===//
//
// network nic eeprom dump|change, network nic register dump and
// network nic selftest run. The dumps turn raw bytes or register words into
// rows of a hexadecimal table (EepromDumpRows, RegisterDumpRows).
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
using Fabrik::MetaObj::MetaList;
using Fabrik::MetaObj::MetaStruct;
using HostCtl::Lib::HostCtlException;
using HostCtl::Network::Pnic;
using HostCtl::Network::PnicSelfTestResult;

namespace {

// Short names for the parameter types used in the ParameterDef tables below.
constexpr auto kString = Fabrik::CallSpec::String;
constexpr auto kInteger = Fabrik::CallSpec::Integer;

const std::string kVmnic = "vmnic";
const std::string kOffset = "offset";
const std::string kLength = "length";
const std::string kValue = "value";
const std::string kFile = "file";
const std::string kMagic = "magic";
const std::string kOnline = "online";

const std::string kEepromStruct = "EepromDump";
const std::string kRegisterStruct = "RegisterDump";
const std::string kOffsetField = "Offset";
const std::string kValueField = "Value";
const std::string kItemField = "Item";
const std::string kResult = "Result";
const std::string kInfo = "Info";
const std::string kPassed = "Passed";
const std::string kFailed = "Failed";

// Both dumps share these two string fields. Self test reuses the Value field under its own Item
// label.
const std::string* const kDumpFields[] = {&kOffsetField, &kValueField};
const std::string* const kSelfTestFields[] = {&kItemField, &kValueField};

/// Offsets, lengths, values and the magic key are unsigned 32-bit numbers.
const IntFit kEepromFits[] = {
    {kOffset, 0, kUint32Max},
    {kLength, 0, kUint32Max},
    {kValue, 0, kUint32Max},
    {kMagic, 0, kUint32Max},
};

/// Bytes and registers per dump row.
constexpr std::size_t kRowWidth = 16;

// Offset and length are optional, and RunNicEepromDump uses 0 for each when it is missing.
const ParameterDef kEepromDumpParams[] = {
    {kVmnic, "n", kString, true, "The name of pnic to dump EEPROM"},
    {kOffset, "o", kInteger, false, "Offset of EEPROM starting to dump"},
    {kLength, "l", kInteger, false, "Bytes of EEPROM to dump"},
};

// Magic is required. The run function accepts either --file alone or --offset with --value, and
// rejects every other mix.
const ParameterDef kEepromChangeParams[] = {
    {kVmnic, "n", kString, true, "Name of vmnic to change EEPROM."},
    {kOffset, "o", kInteger, false, "Offset of EEPROM to change"},
    {kValue, "v", kInteger, false, "New EEPROM value in double word"},
    {kFile, "f", kString, false, "File name of new EEPROM content"},
    {kMagic, "m", kInteger, true, "Magic key of EEPROM"},
};

const ParameterDef kRegisterDumpParams[] = {
    {kVmnic, "n", kString, true, "The name of pnic to dump registers"}};

// ParameterCheck::Range limits online to 0 or 1; when it is absent the test runs offline.
const ParameterDef kSelfTestParams[] = {
    {kVmnic, "n", kString, true, "The name of pnic to dump EEPROM"},
    {kOnline, "o", kInteger, false,
     "Performing limited set of tests do not inetrrupt normal adapter operation, default is "
     "offline",
     ParameterCheck::Range(0, 1)},
};

/// The NIC named by `vmnic`, or null after adding the error.
std::unique_ptr<Pnic> FindNic(TvkCtl::Network::NetworkInfoImpl& info, const Input& input,
                              Output& output) {
  return NicHw::FindNic(info, input, kVmnic, NicHw::PnicNotFound, output);
}

/// A list of Offset/Value rows.
std::shared_ptr<MetaList> DumpList(const std::string& structName,
                                   const std::vector<HexDumpRow>& rows) {
  // The list template and every row use the same struct name and fields, so rows match the ListOf
  // result declared by the calling command.
  auto list =
      MetaList::New(Fabrik::MetaObj::Struct, NicHw::StringStructure(structName, kDumpFields));
  for (const HexDumpRow& row : rows) {
    auto item = NicHw::StringStructure(structName, kDumpFields);
    item->SetField(kOffsetField, row.offset);
    item->SetField(kValueField, row.value);
    list->Add(item);
  }
  return list;
}

} // namespace

// Splits bytes into rows of kRowWidth, each labelled with the start address of its aligned row.
// Example: offset 19 gives lead 3, so the first row is labelled 16 and begins with nine spaces of
// padding; byte 19 then lines up in the fourth column. After 13 bytes inRow reaches 16, and the
// next byte starts the row labelled 16 + 16*1 = 32. With no data it still returns one row holding
// only the label and padding.
std::vector<HexDumpRow> EepromDumpRows(const std::vector<uint8_t>& data, uint32_t offset) {
  std::vector<HexDumpRow> rows;
  // Kept 64-bit so the row address past an offset near the top of the 32-bit range does not wrap.
  uint64_t address = offset;
  uint64_t lead = address % kRowWidth;
  // Three spaces per skipped byte match the width of one two-wide byte entry plus its trailing
  // space.
  HexDumpRow row{NicHw::Hex(address - lead, 4), std::string(3 * lead, ' ')};
  std::size_t inRow = lead;
  for (uint8_t byte : data) {
    if (inRow == kRowWidth) {
      uint64_t next = (address - lead) + kRowWidth * (rows.size() + 1);
      rows.push_back(std::move(row));
      row = {NicHw::Hex(next, 4), std::string()};
      inRow = 0;
    }
    row.value += NicHw::Hex(byte, 2) + " ";
    ++inRow;
  }
  rows.push_back(std::move(row));
  return rows;
}

// Starts a new row every kRowWidth words, labelled with the word index rather than a byte address;
// for example, word 17 goes in the row labelled 16. Empty input yields no rows. rows.back() always
// exists because index 0 pushes the first row.
std::vector<HexDumpRow> RegisterDumpRows(const std::vector<uint32_t>& words) {
  std::vector<HexDumpRow> rows;
  for (std::size_t i = 0; i < words.size(); ++i) {
    if (i % kRowWidth == 0)
      rows.push_back({NicHw::Hex(i, 4), std::string()});
    rows.back().value += NicHw::Hex(words[i], 2) + " ";
  }
  return rows;
}

// network nic eeprom dump

static std::shared_ptr<MetaStruct> NicEepromDumpStructure() {
  return NicHw::StringStructure(kEepromStruct, kDumpFields);
}

static void RunNicEepromDump(const Input& input, Output& output) {
  try {
    // Range checks run before any NIC lookup. They keep the later static_cast to uint32_t from
    // truncating.
    RequireFit(input, kEepromFits);
    TvkCtl::Network::NetworkInfoImpl info;
    std::unique_ptr<Pnic> nic = FindNic(info, input, output);
    if (!nic)
      return;
    uint32_t offset =
        input.HasParameter(kOffset) ? static_cast<uint32_t>(input.GetParameterInt(kOffset)) : 0;
    uint32_t length =
        input.HasParameter(kLength) ? static_cast<uint32_t>(input.GetParameterInt(kLength)) : 0;
    std::vector<uint8_t> data;
    // The argument order is buffer, then length, then offset; a missing length passes 0 through
    // unchanged.
    nic->GetEepromDump(data, length, offset);
    output.SetRootObject(DumpList(kEepromStruct, EepromDumpRows(data, offset)));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

static std::string NicEepromDumpColumns() {
  return NicHw::JoinFields(kDumpFields);
}

constexpr OutputDefault kNicEepromDumpOutput[] = {
    {{"fields:", kEepromStruct}, {}, {}, NicEepromDumpColumns}};

constexpr CommandDef kNicEepromDumpCommand = {
    .description = "Dump device EEPROM",
    .formatter = "table",
    .output = kNicEepromDumpOutput,
    .parameters = kEepromDumpParams,
    .result = ResultDef::ListOf(NicEepromDumpStructure),
    .run = RunNicEepromDump,
};
CORVEX_DEFINE_COMMAND(NicEepromDump, kNicEepromDumpCommand)

// network nic eeprom change

static void RunNicEepromChange(const Input& input, Output& output) {
  try {
    RequireFit(input, kEepromFits);
    TvkCtl::Network::NetworkInfoImpl info;
    std::unique_ptr<Pnic> nic = FindNic(info, input, output);
    if (!nic)
      return;
    // Magic is a required parameter, so it can be read without a HasParameter check.
    uint32_t magic = static_cast<uint32_t>(input.GetParameterInt(kMagic));
    bool hasOffset = input.HasParameter(kOffset);
    bool hasValue = input.HasParameter(kValue);
    // Without --file, both --offset and --value must be present; with --file, neither may be.
    if (!input.HasParameter(kFile)) {
      if (!hasOffset || !hasValue)
        throw HostCtlException("Need to specify atleast one of --offset, --value or --file");
      nic->SetEepromValue(magic, static_cast<uint32_t>(input.GetParameterInt(kOffset)),
                          static_cast<uint32_t>(input.GetParameterInt(kValue)));
    } else {
      if (hasOffset || hasValue)
        throw HostCtlException(
            "Parameter --file can't be specified together with --offset and --value");
      nic->SetEepromFromFile(magic, input.GetParameter(kFile));
    }
    // A plain true is the only result on success; failures are reported through the caught
    // exception.
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

// No formatter, output or result entries, since the command only reports success or an error.
constexpr CommandDef kNicEepromChangeCommand = {
    .description = "Change EEPROM on a nic",
    .parameters = kEepromChangeParams,
    .run = RunNicEepromChange,
};
CORVEX_DEFINE_COMMAND(NicEepromChange, kNicEepromChangeCommand)

// network nic register dump

static std::shared_ptr<MetaStruct> NicRegisterDumpStructure() {
  return NicHw::StringStructure(kRegisterStruct, kDumpFields);
}

static void RunNicRegisterDump(const Input& input, Output& output) {
  try {
    TvkCtl::Network::NetworkInfoImpl info;
    std::unique_ptr<Pnic> nic = FindNic(info, input, output);
    if (!nic)
      return;
    std::vector<uint32_t> words;
    nic->GetRegisterDump(words);
    output.SetRootObject(DumpList(kRegisterStruct, RegisterDumpRows(words)));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

static std::string NicRegisterDumpColumns() {
  return NicHw::JoinFields(kDumpFields);
}

constexpr OutputDefault kNicRegisterDumpOutput[] = {
    {{"fields:", kRegisterStruct}, {}, {}, NicRegisterDumpColumns}};

constexpr CommandDef kNicRegisterDumpCommand = {
    .description = "Dump device registers",
    .formatter = "table",
    .output = kNicRegisterDumpOutput,
    .parameters = kRegisterDumpParams,
    .result = ResultDef::ListOf(NicRegisterDumpStructure),
    .run = RunNicRegisterDump,
};
CORVEX_DEFINE_COMMAND(NicRegisterDump, kNicRegisterDumpCommand)

// network nic selftest run

static std::shared_ptr<MetaStruct> NicSelfTestRunStructure() {
  // The self-test row uses the EEPROM dump's struct name, and its output entry below is keyed by
  // that same name.
  return NicHw::StringStructure(kEepromStruct, kSelfTestFields);
}

static void RunNicSelfTestRun(const Input& input, Output& output) {
  try {
    TvkCtl::Network::NetworkInfoImpl info;
    std::unique_ptr<Pnic> nic = FindNic(info, input, output);
    if (!nic)
      return;
    // Online only when the parameter is given and nonzero; zero or absence means the offline test
    // set.
    bool online = input.HasParameter(kOnline) && input.GetParameterInt(kOnline) != 0;
    // Value-initialised so that fields RunSelfTest leaves unset read as zero or empty.
    PnicSelfTestResult result{};
    nic->RunSelfTest(result, online);
    auto list = MetaList::New(Fabrik::MetaObj::Struct, NicSelfTestRunStructure());
    auto addRow = [&](const std::string& item, const std::string& value) {
      auto row = NicSelfTestRunStructure();
      row->SetField(kItemField, item);
      row->SetField(kValueField, value);
      list->Add(row);
    };
    // The first row is always the overall Passed or Failed verdict. One Info row follows for each
    // line the test returned.
    addRow(kResult, result.failed ? kFailed : kPassed);
    for (const std::string& line : result.info)
      addRow(kInfo, line);
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

static std::string NicSelfTestRunColumns() {
  return NicHw::JoinFields(kSelfTestFields);
}

constexpr OutputDefault kNicSelfTestRunOutput[] = {
    {{"fields:", kEepromStruct}, {}, {}, NicSelfTestRunColumns}};

constexpr CommandDef kNicSelfTestRunCommand = {
    .description = "Run self test",
    .formatter = "table",
    .output = kNicSelfTestRunOutput,
    .parameters = kSelfTestParams,
    .result = ResultDef::ListOf(NicSelfTestRunStructure),
    .run = RunNicSelfTestRun,
};
CORVEX_DEFINE_COMMAND(NicSelfTestRun, kNicSelfTestRunCommand)

} // namespace CorvexCli::NetworkNamespace
