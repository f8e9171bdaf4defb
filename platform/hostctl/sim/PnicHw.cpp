//===- PnicHw.cpp - Hardware settings of a physical NIC -------------------===//
//
// Offloads, interrupt coalescing, rings, NetQueue, software simulation,
// EEPROM, registers, self test and hardware capabilities of the simulated
// NICs. Each operation checks for a declared fault, then reads or changes the
// NIC's record in one transaction; the host refuses what a real NIC refuses.
//
//===----------------------------------------------------------------------===//
#include "HostCtl/Lib.h"
#include "HostCtl/Misc.h"
#include "model/NicHwModel.h"
#include "sim/Pnic.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace Sim {

using HostCtl::Lib::HostCtlException;
using HostCtl::Misc::StrPrintf;
using Model::Store;
using namespace HostCtl::Network;

namespace {

/// What a NIC without a record of a kind answers.
struct MissingText {
  const char* kind; ///< Record kind.
  const char* text; ///< Follows the NIC name.
};

// Messages for NICs that lack a record, looked up by kind in LoadRecord. Each kind must match the
// string the operation passes, such as "offload".
constexpr MissingText kMissingTexts[] = {
    {"offload", " does not report offload settings"},
    {"coalesce", " does not support interrupt coalescing"},
    {"ring", " does not report ring buffer parameters"},
    {"netqueue", " does not support NetQueue"},
    {"softwareSimulation", " does not support software simulation of offloads"},
    {"eeprom", " has no EEPROM that can be accessed"},
    {"registers", " does not support register dumps"},
    {"selfTest", " does not support self tests"},
    {"hwCap", " does not report hardware capabilities"},
};

/// The record of kind \p kind of NIC \p nic; call inside a transaction.
template <typename Record>
Record LoadRecord(Store& store, const std::string& nic, const char* kind) {
  // The NIC is checked first so that a missing NIC and a NIC without this kind of record give
  // different messages.
  if (!Model::NicHwPnicExists(store, nic))
    throw HostCtlException("There is no physical NIC named " + nic + " on this host");
  std::string text;
  if (!Model::LoadNicHwRecord(store, nic, kind, text)) {
    const MissingText* missing =
        std::find_if(std::begin(kMissingTexts), std::end(kMissingTexts),
                     [&](const MissingText& m) { return std::strcmp(m.kind, kind) == 0; });
    throw HostCtlException(nic + missing->text);
  }
  // The record is value-initialised, so members the decoder does not set start from zero or empty.
  Record record{};
  // A record that does not parse or decode is reported as damaged, naming the kind and the NIC,
  // rather than surfacing the parser's own exception.
  try {
    Model::Decode(nlohmann::ordered_json::parse(text), nic + "." + kind, record);
  } catch (const std::exception& e) {
    throw HostCtlException("The stored " + std::string(kind) + " record of " + nic +
                           " is damaged: " + e.what());
  }
  return record;
}

/// Reads a record in a read transaction, after the fault check of \p operation.
template <typename Record>
Record ReadRecord(Store& store, const char* operation, const std::string& nic, const char* kind) {
  // The fault check happens before the transaction opens, so a declared fault fails the operation
  // without touching the store.
  store.CheckFault(operation, nic);
  return store.Read([&] { return LoadRecord<Record>(store, nic, kind); });
}

/// Changes a record in one write transaction: \p change edits it (and may
/// throw to refuse), then it is stored.
template <typename Record, typename Change>
void ChangeRecord(Store& store, const char* operation, const std::string& nic, const char* kind,
                  Change change) {
  store.CheckFault(operation, nic);
  // Load, change and save share one write transaction. A throw from change happens before
  // SaveNicHwRecord, so a refused change stores nothing.
  store.Write([&] {
    Record record = LoadRecord<Record>(store, nic, kind);
    change(record);
    Model::SaveNicHwRecord(store, nic, kind, Model::Encode(record));
  });
}

/// An offload flag and the mask bit that selects it.
struct OffloadFlag {
  uint8_t bit;                     ///< PnicOffloadMask bit.
  // A pointer to member, so one loop can copy any of the four flags.
  bool PnicOffloadSettings::*flag; ///< The flag.
};

constexpr OffloadFlag kOffloadFlags[] = {
    {OffloadRxChecksum, &PnicOffloadSettings::rxChecksum},
    {OffloadTxChecksum, &PnicOffloadSettings::txChecksum},
    {OffloadScatterGather, &PnicOffloadSettings::scatterGather},
    {OffloadTso, &PnicOffloadSettings::tso},
};

// The union of the four flag bits that kOffloadFlags covers.
constexpr uint8_t kOffloadMaskAll =
    OffloadRxChecksum | OffloadTxChecksum | OffloadScatterGather | OffloadTso;

/// Checks a NetQueue count against the NIC's limit.
void CheckQueueCount(const std::string& nic, const char* direction, uint32_t count, uint32_t max) {
  // A limit of 0 means the NIC has none of these queues, which is reported apart from a count out
  // of range. With a limit of 8, counts 1 to 8 pass and 0 or 9 are refused.
  if (max == 0)
    throw HostCtlException(nic + " has no " + direction + " netqueues to configure");
  if (count < 1 || count > max)
    throw HostCtlException(StrPrintf("The %s netqueue count of %s must be between 1 and %u, not %u",
                                     direction, nic.c_str(), max, count));
}

/// Refuses a wrong EEPROM key.
void CheckMagic(const std::string& nic, const Model::EepromState& eeprom, uint32_t magic) {
  // The given key must equal the one stored in the EEPROM record before either writing operation
  // goes on.
  if (magic != eeprom.magic)
    throw HostCtlException("Wrong magic key for the EEPROM of " + nic);
}

/// The contents of the EEPROM image file \p file, at most \p limit bytes.
std::vector<uint8_t> ReadEepromFile(const std::string& nic, const std::string& file,
                                    std::size_t limit) {
  struct stat info {};
  // stat runs first, so a missing path, a directory or an oversized file is refused before
  // anything is read.
  if (::stat(file.c_str(), &info) != 0)
    throw HostCtlException("Cannot read EEPROM file " + file + ": " + std::strerror(errno));
  if (!S_ISREG(info.st_mode))
    throw HostCtlException("Cannot read EEPROM file " + file + ": not a regular file");
  if (static_cast<uint64_t>(info.st_size) > limit)
    throw HostCtlException(StrPrintf("EEPROM file %s holds %llu bytes; the EEPROM of %s has %zu",
                                     file.c_str(), static_cast<unsigned long long>(info.st_size),
                                     nic.c_str(), limit));
  std::ifstream in(file, std::ios::binary);
  if (!in)
    throw HostCtlException("Cannot read EEPROM file " + file + ": " + std::strerror(errno));
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                             std::istreambuf_iterator<char>());
  // bad() reports a read error; reaching end of file is the normal way for the copy to stop.
  if (in.bad())
    throw HostCtlException("Cannot read EEPROM file " + file);
  // The size is checked again after reading because the file can grow between stat and the read.
  if (bytes.size() > limit)
    throw HostCtlException(StrPrintf("EEPROM file %s holds more than the %zu bytes of the EEPROM "
                                     "of %s",
                                     file.c_str(), limit, nic.c_str()));
  return bytes;
}

} // namespace

// --- Offloads.

void Pnic::GetOffloadSettings(PnicOffloadSettings& settings) const {
  settings =
      ReadRecord<PnicOffloadSettings>(HostStore(), "GetOffloadSettings", GetName(), "offload");
  // Every flag of the record is filled in, so the mask reports all four as valid.
  settings.mask = kOffloadMaskAll;
}

void Pnic::SetOffloadSettings(const PnicOffloadSettings& settings) {
  // Bits outside the four known flags are refused before any transaction opens.
  if (settings.mask & ~kOffloadMaskAll)
    throw HostCtlException(
        StrPrintf("Unknown offload mask bits 0x%02x", settings.mask & ~kOffloadMaskAll));
  ChangeRecord<PnicOffloadSettings>(HostStore(), "SetOffloadSettings", GetName(), "offload",
                                    [&](PnicOffloadSettings& stored) {
                                      // Only flags whose bit is in the mask are copied. With just
                                      // the OffloadTso bit set, only tso changes and the other
                                      // three keep their stored values.
                                      for (const OffloadFlag& f : kOffloadFlags)
                                        if (settings.mask & f.bit)
                                          stored.*f.flag = settings.*f.flag;
                                    });
}

// --- Interrupt coalescing.

void Pnic::GetCoalesceParams(PnicCoalesceParams& params) const {
  params = ReadRecord<PnicCoalesceParams>(HostStore(), "GetCoalesceParams", GetName(), "coalesce");
}

void Pnic::SetCoalesceParams(const PnicCoalesceParams& params) {
  ChangeRecord<PnicCoalesceParams>(
      HostStore(), "SetCoalesceParams", GetName(), "coalesce", [&](PnicCoalesceParams& stored) {
        // CoalesceProblem returns an empty string when the parameters are acceptable and the
        // reason otherwise. An accepted set replaces the whole stored record.
        std::string problem = Model::CoalesceProblem(GetName(), params);
        if (!problem.empty())
          throw HostCtlException(problem);
        stored = params;
      });
}

// --- Rings.

void Pnic::GetRingParams(PnicRingParams& maximums, PnicRingParams& current) const {
  Model::RingState state =
      ReadRecord<Model::RingState>(HostStore(), "GetRingParams", GetName(), "ring");
  maximums = state.maximums;
  current = state.current;
}

void Pnic::SetRingParams(const PnicRingParams& params) {
  const std::string nic = GetName();
  ChangeRecord<Model::RingState>(
      HostStore(), "SetRingParams", nic, "ring", [&](Model::RingState& state) {
        // A size of 0 leaves that ring as it is, so one ring can be resized alone.
        for (const Model::RingSlot& slot : Model::kRingSlots) {
          // Validation walks every ring before any size is applied, so a refused ring leaves all
          // of current as loaded. Example: with a maximum of 4096, a size of 8192 is refused, 0 is
          // skipped and 1024 passes.
          uint32_t size = params.*slot.member;
          uint32_t max = state.maximums.*slot.member;
          if (size == 0)
            continue;
          // A maximum of 0 means the NIC lacks that ring.
          if (max == 0)
            throw HostCtlException(
                StrPrintf("%s has no %s ring; its size cannot be set", nic.c_str(), slot.name));
          if (size > max)
            throw HostCtlException(StrPrintf("The %s ring of %s takes at most %u entries, not %u",
                                             slot.name, nic.c_str(), max, size));
        }
        for (const Model::RingSlot& slot : Model::kRingSlots)
          if (params.*slot.member != 0)
            state.current.*slot.member = params.*slot.member;
      });
}

// --- NetQueue.

void Pnic::GetNetqueueInfo(PnicNetqueueInfo& info) const {
  info =
      ReadRecord<Model::NetqueueState>(HostStore(), "GetNetqueueInfo", GetName(), "netqueue").info;
}

void Pnic::SetNetqueueInfo(const PnicNetqueueInfo& info) {
  const std::string nic = GetName();
  // A mask with any bit at kNetqueueSettingCount or above is refused. With a count of 4, mask 0x10
  // fails while 0x0f passes.
  if (info.settingMask >> kNetqueueSettingCount)
    throw HostCtlException(
        StrPrintf("Unknown NetQueue load balancer setting mask 0x%x", info.settingMask));
  ChangeRecord<Model::NetqueueState>(
      HostStore(), "SetNetqueueInfo", nic, "netqueue", [&](Model::NetqueueState& state) {
        PnicNetqueueInfo& stored = state.info;
        // Each part changes only when its selector is set, and the queue counts are bounded by the
        // NIC's own maximums.
        if (info.txCountSelected) {
          CheckQueueCount(nic, "TX", info.txQueueCount, state.maxTxQueues);
          stored.txQueueCount = info.txQueueCount;
        }
        if (info.rxCountSelected) {
          CheckQueueCount(nic, "RX", info.rxQueueCount, state.maxRxQueues);
          stored.rxQueueCount = info.rxQueueCount;
        }
        if (info.balancerStateSelected)
          stored.balancerEnabled = info.balancerEnabled;
        for (std::size_t i = 0; i < kNetqueueSettingCount; ++i) {
          if (!(info.settingMask & (1u << i)))
            continue;
          // Allowing a setting needs hardware support, while disallowing one is always accepted.
          if (info.settingAllowed[i] && !stored.settingSupported[i])
            throw HostCtlException(nic + " does not support the NetQueue load balancer setting " +
                                   Model::kNetqueueSettingNames[i]);
          stored.settingAllowed[i] = info.settingAllowed[i];
        }
        if (info.pluginStateSelected) {
          // stored.changedPlugins holds the enabled plugins, matched by module and plugin name.
          // Enabling one already listed or disabling one already absent does nothing, so no plugin
          // is listed twice. Every named plugin must be among stored.plugins, and the stored entry
          // is the one copied in.
          for (const PnicNetqueuePluginInfo& change : info.changedPlugins) {
            auto same = [&](const PnicNetqueuePluginInfo& p) {
              return p.moduleName == change.moduleName && p.pluginName == change.pluginName;
            };
            auto known = std::find_if(stored.plugins.begin(), stored.plugins.end(), same);
            if (known == stored.plugins.end())
              throw HostCtlException(nic + " has no NetQueue balancer plugin " + change.pluginName +
                                     " in module " + change.moduleName);
            auto enabled =
                std::find_if(stored.changedPlugins.begin(), stored.changedPlugins.end(), same);
            if (info.pluginEnabled && enabled == stored.changedPlugins.end())
              stored.changedPlugins.push_back(*known);
            else if (!info.pluginEnabled && enabled != stored.changedPlugins.end())
              stored.changedPlugins.erase(enabled);
          }
        }
      });
}

// --- Software simulation.

void Pnic::GetSoftwareSimulation(PnicSoftwareSimulation& settings) const {
  settings = ReadRecord<PnicSoftwareSimulation>(HostStore(), "GetSoftwareSimulation", GetName(),
                                                "softwareSimulation");
}

void Pnic::SetSoftwareSimulation(const PnicSoftwareSimulation& settings) {
  // Same rule as the NetQueue mask: only bits below kSoftwareFeatureCount may be set, and only
  // features whose bit is set change.
  if (settings.mask >> kSoftwareFeatureCount)
    throw HostCtlException(StrPrintf("Unknown software simulation mask 0x%x", settings.mask));
  ChangeRecord<PnicSoftwareSimulation>(HostStore(), "SetSoftwareSimulation", GetName(),
                                       "softwareSimulation", [&](PnicSoftwareSimulation& stored) {
                                         for (std::size_t i = 0; i < kSoftwareFeatureCount; ++i)
                                           if (settings.mask & (1u << i))
                                             stored.features[i] = settings.features[i];
                                       });
}

// --- EEPROM, registers, self test.

void Pnic::GetEepromDump(std::vector<uint8_t>& data, uint32_t length, uint32_t offset) const {
  const std::string nic = GetName();
  Model::EepromState eeprom =
      ReadRecord<Model::EepromState>(HostStore(), "GetEepromDump", nic, "eeprom");
  uint64_t size = eeprom.data.size();
  // The sum is formed in 64 bits so that offset 0xFFFFFFFF plus length 2 cannot wrap round to a
  // small value. With 256 bytes, 32 bytes at offset 0xF0 reach 272 and are refused.
  if (uint64_t{offset} + length > size)
    throw HostCtlException(StrPrintf("The EEPROM of %s has %llu bytes; cannot read %u bytes at "
                                     "offset 0x%x",
                                     nic.c_str(), static_cast<unsigned long long>(size), length,
                                     offset));
  data.assign(eeprom.data.begin() + offset, eeprom.data.begin() + offset + length);
}

void Pnic::SetEepromValue(uint32_t magic, uint32_t offset, uint32_t value) {
  const std::string nic = GetName();
  ChangeRecord<Model::EepromState>(
      HostStore(), "SetEepromValue", nic, "eeprom", [&](Model::EepromState& eeprom) {
        CheckMagic(nic, eeprom, magic);
        // A double word needs four bytes from offset, so offset may be at most the EEPROM size
        // minus 4.
        if (uint64_t{offset} + 4 > eeprom.data.size())
          throw HostCtlException(
              StrPrintf("The EEPROM of %s has %zu bytes; cannot write a double word "
                        "at offset 0x%x",
                        nic.c_str(), eeprom.data.size(), offset));
        // Bytes are stored least significant first: value 0x11223344 puts 0x44 at offset, then
        // 0x33, 0x22 and 0x11.
        for (int i = 0; i < 4; ++i)
          eeprom.data[offset + i] = static_cast<uint8_t>(value >> (8 * i));
      });
}

void Pnic::SetEepromFromFile(uint32_t magic, const std::string& file) {
  const std::string nic = GetName();
  ChangeRecord<Model::EepromState>(
      HostStore(), "SetEepromFromFile", nic, "eeprom", [&](Model::EepromState& eeprom) {
        CheckMagic(nic, eeprom, magic);
        // The file may not be larger than the EEPROM. A shorter file overwrites only the leading
        // bytes, and the rest keep their stored contents.
        std::vector<uint8_t> bytes = ReadEepromFile(nic, file, eeprom.data.size());
        std::copy(bytes.begin(), bytes.end(), eeprom.data.begin());
      });
}

void Pnic::GetRegisterDump(std::vector<uint32_t>& words) const {
  words = ReadRecord<Model::RegisterState>(HostStore(), "GetRegisterDump", GetName(), "registers")
              .words;
}

// The stored test list is only read, so results come straight from the record. An online run skips
// tests not marked online. failed is set when any test that ran failed, and with no tests run it
// stays false with empty info.
void Pnic::RunSelfTest(PnicSelfTestResult& result, bool online) {
  Model::SelfTestState state =
      ReadRecord<Model::SelfTestState>(HostStore(), "RunSelfTest", GetName(), "selfTest");
  result.failed = false;
  result.info.clear();
  for (const Model::SelfTestState::Test& test : state.tests) {
    if (online && !test.online)
      continue;
    result.failed = result.failed || !test.passed;
    result.info.push_back(test.name + (test.passed ? ": passed" : ": failed"));
  }
}

// --- Hardware capabilities.

void Pnic::GetHwCapabilities(PnicHwCapabilities& caps) const {
  caps = ReadRecord<PnicHwCapabilities>(HostStore(), "GetHwCapabilities", GetName(), "hwCap");
}

std::string Pnic::GetHwCapName(Store& store, int bit) {
  // The fault is keyed on the bit number as text, for example "3".
  store.CheckFault("GetHwCapName", std::to_string(bit));
  const std::vector<std::string>& names = Model::HwCapNames();
  // A negative bit, or one past the last known name, gives an empty string instead of throwing.
  if (bit < 0 || static_cast<std::size_t>(bit) >= names.size())
    return "";
  return names[static_cast<std::size_t>(bit)];
}

} // namespace Sim
