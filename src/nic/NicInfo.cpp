//===- NicInfo.cpp - NIC information, link state and negotiation ----------===//
//
// network nic get, set, up, down and negotiate restart: the generic
// configuration of one physical NIC, the settings that `set` changes, its
// administrative state and the restart of its link negotiation.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "nic.h"
#include "nic/NicText.h"

#include "Fabrik/Call.h"
#include "Fabrik/MetaObj.h"
#include "HostCtl/Lib.h"
#include "HostCtl/Network/PnicRecords.h"
#include "HostCtl/SmartNic.h"
#include "TvkCtl/Network/NetworkInfoImpl.h"
#include "common/FieldTable.h"
#include "common/IntFit.h"
#include "common/ParameterTable.h"

#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace CorvexCli::NetworkNamespace {

using namespace Fabrik;
using HostCtl::Lib::HostCtlException;
using HostCtl::Network::PnicInfo;

namespace {

// Parameter names.
const std::string kNicName = "nic-name";
const std::string kPort = "port";
const std::string kPhyAddress = "phy-address";
const std::string kVirtualAddress = "virtual-address";
const std::string kTransceiverType = "transceiver-type";
const std::string kWakeOnLan = "wake-on-lan";
const std::string kMessageLevel = "message-level";
const std::string kSpeed = "speed";
const std::string kDuplex = "duplex";
const std::string kAuto = "auto";
const std::string kVmnic = "vmnic";
// Shared by `set` and by the commands that act on one NIC, as the help text of the nic-name
// parameter.
const std::string kNicNameDescription = "The name of the NIC to configured. This must be one of "
                                        "the cards listed in the nic list command.";
// The NIC name is appended directly after the trailing space, so a missing vmnic9 gives "There is
// no pnic with name vmnic9".
const std::string kNoPnic = "There is no pnic with name ";

// Result structures and fields of `network nic get`.
const std::string kNicInfo = "NICInfo";
const std::string kName = "Name";
const std::string kSupportedPorts = "Supported Ports";
const std::string kSupportsAutoNegotiation = "Supports Auto Negotiation";
const std::string kAdvertisedLinkModes = "Advertised Link Modes";
const std::string kAdvertisedAutoNegotiation = "Advertised Auto Negotiation";
const std::string kCableType = "Cable Type";
/// The record's PHY address and message level are unsigned 32-bit numbers.
/// Below 1 a PHY address is -1 (left as it is) or refused.
const IntFit kSetFits[] = {{kPhyAddress, 1, kUint32Max}, {kMessageLevel, 0, kUint32Max}};

const std::string kPhyAddressField = "PHY Address";
const std::string kVirtualAddressField = "Virtual Address";
const std::string kTransceiver = "Transceiver";
const std::string kAutoNegotiation = "Auto Negotiation";
const std::string kSupportsWakeon = "Supports Wakeon";
const std::string kWakeon = "Wakeon";
const std::string kCurrentMessageLevel = "Current Message Level";
const std::string kLinkDetected = "Link Detected";
const std::string kSupportsPause = "Supports Pause";
const std::string kPauseAutonegotiate = "Pause Autonegotiate";
const std::string kPauseRx = "Pause RX";
const std::string kPauseTx = "Pause TX";
const std::string kLinkStatus = "Link Status";
const std::string kDriverInfo = "Driver Info";
const std::string kBackingDpuId = "Backing DPU Id";
const std::string kNicDriverInfo = "NICDriverInfo";
const std::string kDriver = "Driver";
const std::string kVersion = "Version";
const std::string kFirmwareVersion = "Firmware Version";
const std::string kBusInfo = "Bus Info";

/// The fields of "NICInfo" before "Driver Info", in order.
const FieldDef kNicInfoFields[] = {
    {kName, FieldKind::String},
    {kSupportedPorts, FieldKind::StringList},
    {kSupportsAutoNegotiation, FieldKind::Boolean},
    {kAdvertisedLinkModes, FieldKind::StringList},
    {kAdvertisedAutoNegotiation, FieldKind::Boolean},
    {kCableType, FieldKind::String},
    {kPhyAddressField, FieldKind::Integer},
    {kVirtualAddressField, FieldKind::String},
    {kTransceiver, FieldKind::String},
    {kAutoNegotiation, FieldKind::Boolean},
    {kSupportsWakeon, FieldKind::Boolean},
    {kWakeon, FieldKind::StringList},
    {kCurrentMessageLevel, FieldKind::Integer},
    {kLinkDetected, FieldKind::Boolean},
    {kSupportsPause, FieldKind::Boolean},
    {kPauseAutonegotiate, FieldKind::Boolean},
    {kPauseRx, FieldKind::Boolean},
    {kPauseTx, FieldKind::Boolean},
    {kLinkStatus, FieldKind::String},
};

// Code tables of the NIC information record.
const char* const kPortTexts[] = {"TP", "AUI", "BNC", "MII", "FIBRE", "DA", "BACKPLANE"};
// Indexed by the same port code as kPortTexts and differs only at code 0. GetNic uses it for the
// record's current port, while kPortTexts names the supported ports.
const char* const kCableTexts[] = {"Twisted Pair", "AUI", "BNC", "MII", "FIBRE", "DA", "BACKPLANE"};
// Indexed by a link mode's media code. For example, code 7 is "BaseKR", and any code past the last
// entry prints as "Unknown" through FromTable.
const char* const kMediaTexts[] = {
    "None",    "Unknown", "BaseT",     "BaseX",    "BaseKX",     "BaseSX",         "BaseLX",
    "BaseKR",  "BaseLR",  "BaseSR",    "BaseER",   "BaseTwinax", "BaseTwinaxLong", "BaseLRM",
    "BaseCR1", "BaseKR2", "BaseMLD2",  "BaseKR4",  "BaseKX4",    "BaseCR4",        "BaseSR4",
    "BaseLR4", "BaseR4",  "BaseSGMII", "BaseSFI",  "XLPPI",      "BaseCX-SGMII",   "BaseDR4",
    "BaseFR4", "AUI-8",   "AUI-4",     "BaseSR16", "BaseFR8",    "BaseLR8",        "AUI-16",
    "BaseER4", "BaseER8", "BaseCX4",   "BaseCR2"};
// Indexed by a link mode's duplex code: 0 is Auto, 1 is Full and 2 is Half. These match the 1 and
// 2 that SetNic passes to SetSpeedDuplex for full and half.
const char* const kDuplexTexts[] = {"Auto", "Full", "Half"};
// Indexed by a wake-on code, which is the position of its letter in kWakeOnLetters. For example,
// 'g' sits at position 5 and reads back as "MagicPacket(tm)".
const char* const kWakeOnTexts[] = {
    "PHY Activity",
    "Unicast Messagess",
    "Multicast Messages",
    "Broadcast Messages",
    "ARP",
    "MagicPacket(tm)",
    "Enable SecureOn(tm) Password for                            MagicPacket(tm)",
    "Unsupported",
    "Disabled"};

// Maps a code to its text with a bounds check, so a code at or past the table length N returns the
// fallback instead. For kPortTexts (N = 7), code 6 gives "BACKPLANE" and code 7 gives "UNKNOWN".
template <std::size_t N>
std::string FromTable(const char* const (&table)[N], uint32_t code, const char* other) {
  return code < N ? table[code] : other;
}

// The position of each choice is the port code that InfoFromParam stores, so this order must stay
// aligned with kPortTexts. For example, "fibre" at index 4 becomes code 4 and shows as "FIBRE".
const EnumChoice kPortValues[] = {
    {"tp", "Select TP (Twisted Pair) as the device port"},
    {"aui", "Select AUI (Attachment Unit Interface) as the device port"},
    {"bnc", "Select BNC (Bayonet Neill-Concelman) as the device port"},
    {"mii", "Select MII (Media Independent Interface) as the device port"},
    {"fibre", "Select fibre as the device port"},
    {"da", "Select DA (Direct Attach copper) as the device port"},
    {"backplane", "Select Backplane as the device port"},
};
// InfoFromParam turns "external" into code 1 and any other text into 0. These are the same codes
// GetNic reads back as external and internal.
const EnumChoice kTransceiverValues[] = {
    {"internal", "Set the transceiver type to internal"},
    {"external", "Set the transceiver type to external"},
};
// SetNic compares the duplex text with "full" and sends 1, otherwise 2. The order of the choices
// here does not give the code.
const EnumChoice kDuplexValues[] = {
    {"full", "Set this nic to full duplex"},
    {"half", "Set this nic to half duplex"},
};
// Speeds in Mbps listed for the speed parameter's check; the chosen number reaches SetSpeedDuplex
// cast to uint32_t.
const long kSpeeds[] = {10,    100,   1000,  2500,  5000,  10000,  20000,  25000,
                        37500, 40000, 50000, 56000, 75000, 100000, 200000, 400000};
/// Wake-on letters in the order of their codes.
const char kWakeOnLetters[] = "pumbags";

/// The parameters of `network nic set`.
const ParameterDef kSetParameters[] = {
    {kNicName, "n", CallSpec::String, true, kNicNameDescription},
    {kPort, "p", CallSpec::String, false,
     "Selects device port. Available device ports are %FULLENUM%",
     ParameterCheck::OneOf(kPortValues)},
    {kPhyAddress, "P", CallSpec::Integer, false, "Set the PHY address of the device"},
    {kVirtualAddress, "V", CallSpec::String, false, "Set the virtual address of the device"},
    {kTransceiverType, "t", CallSpec::String, false,
     "Selects transeiver type. Currently only internal and external can be specified, in the "
     "future future types might be added. Available transeiver types are %FULLENUM%",
     ParameterCheck::OneOf(kTransceiverValues)},
    {kWakeOnLan, "w", CallSpec::String, false,
     "Sets Wake-on-LAN options. Not all devices support this. The argument to this option is a "
     "string of characters specifying which options to enable. \np Wake on phy activity\nu Wake "
     "on unicast messages\nm Wake on multicast messages\nb Wake on broadcast messages\na Wake on "
     "ARP\ng Wake on MagicPacket(tm)\ns Enable SecureOn(tm) password for MagicPacket(tm)\n",
     ParameterCheck::Matching("[pumbagsd]+")},
    {kMessageLevel, "l", CallSpec::Integer, false,
     "Sets the driver message level. Meaning differ per driver."},
    {kSpeed, "S", CallSpec::Integer, false,
     "The speed to set this NIC to, in Mbps. Acceptable values are: %ENUM%",
     ParameterCheck::OneOfIntegers(kSpeeds)},
    {kDuplex, "D", CallSpec::String, false,
     "The duplex to set this NIC to. Acceptable values are: %ENUM%",
     ParameterCheck::OneOf(kDuplexValues)},
    {kAuto, "a", CallSpec::Flag, false, "Set the speed and duplexity settings to autonegotiate."},
};

/// The one parameter of the commands that act on one NIC.
const ParameterDef kNicNameParameters[] = {
    {kNicName, "n", CallSpec::String, true, kNicNameDescription},
};
/// Looks the NIC up; adds "There is no pnic with name " and the name when it
/// is missing.
std::unique_ptr<HostCtl::Network::Pnic> FindPnic(TvkCtl::Network::NetworkInfoImpl& info,
                                                 const std::string& name,
                                                 CallSpec::Output& output) {
  // A null pointer from GetPnicByName is the only not-found signal. Callers return on null without
  // adding their own message, because one is already in the output.
  std::unique_ptr<HostCtl::Network::Pnic> nic = info.GetPnicByName(name);
  if (!nic)
    output.AddErrorMessage(kNoPnic + name);
  return nic;
}

/// network nic up and down: sets the administrative status.
void SetAdminStatus(const CallSpec::Input& input, CallSpec::Output& output, bool up) {
  // A HostCtlException thrown anywhere in this block ends the command with only its message and no
  // root object. Success is the boolean true.
  try {
    TvkCtl::Network::NetworkInfoImpl info;
    const std::string& name = input.GetParameter(kNicName);
    std::unique_ptr<HostCtl::Network::Pnic> nic = FindPnic(info, name, output);
    if (!nic)
      return;
    nic->SetAdminStatus(up);
    output.SetRootObject(MetaObj::MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

} // namespace

std::string PortToString(uint32_t code) {
  return FromTable(kPortTexts, code, "UNKNOWN");
}

// An unknown cable code prints as an empty string, unlike an unknown port, which prints "UNKNOWN".
std::string CableTypeToString(uint32_t code) {
  return FromTable(kCableTexts, code, "");
}

// kWakeOnTexts has nine entries, so codes from 9 up print as "None".
std::string WakeOnToString(uint32_t code) {
  return FromTable(kWakeOnTexts, code, "None");
}

// A speed of 0 prints "Auto" and ignores media and duplex. Otherwise speed, media text and duplex
// text are joined: speed 10000, media 7 and duplex 1 give "10000BaseKR/Full". An unknown duplex
// leaves a trailing slash, as in "1000BaseT/".
std::string LinkModeToString(const HostCtl::Network::PnicLinkMode& mode) {
  if (mode.speed == 0)
    return "Auto";
  return std::to_string(mode.speed) + FromTable(kMediaTexts, mode.media, "Unknown") + "/" +
         FromTable(kDuplexTexts, mode.duplex, "");
}

// network nic get

static std::shared_ptr<MetaObj::MetaStruct> DriverInfoStructure() {
  // Returns a new, empty structure on each call. It serves both as the schema nested in NICInfo
  // and as the value GetNic fills, so its four fields must match the ones GetNic sets.
  return MakeStructure(kNicDriverInfo, {{kDriver, FieldKind::String},
                                        {kVersion, FieldKind::String},
                                        {kFirmwareVersion, FieldKind::String},
                                        {kBusInfo, FieldKind::String}});
}

static std::shared_ptr<MetaObj::MetaStruct> NicInfoStructure() {
  // Lays out the fixed fields of kNicInfoFields, then the nested driver structure, then the DPU id
  // string. ResultDef::StructureOf calls the same function, so the declared result and the built
  // result share one layout.
  auto structure = MakeStructure(kNicInfo, kNicInfoFields);
  structure->SetField(kDriverInfo, DriverInfoStructure());
  structure->SetField(kBackingDpuId, MetaObj::MetaString::New());
  return structure;
}

static void GetNic(const CallSpec::Input& input, CallSpec::Output& output) {
  try {
    TvkCtl::Network::NetworkInfoImpl info;
    const std::string& name = input.GetParameter(kNicName);
    std::unique_ptr<HostCtl::Network::Pnic> nic = FindPnic(info, name, output);
    if (!nic)
      return;
    auto result = NicInfoStructure();
    PnicInfo record{};
    HostCtl::Network::PnicPauseParams pause{};
    HostCtl::Network::PnicDriverInfo driver{};
    // All three reads happen before any field is set, so a HostCtlException from any of them
    // leaves no partial result.
    nic->GetPnicInfo(record, 0, 0);
    nic->GetPauseParams(pause);
    nic->GetDriverInfo(driver);

    result->SetField(kName, name);
    std::vector<std::string> ports;
    // Each supported port code becomes its name; an out-of-range code shows as "UNKNOWN".
    for (uint32_t code : record.supportedPorts)
      ports.push_back(PortToString(code));
    result->SetField(kSupportedPorts, ports);
    result->SetField(kSupportsAutoNegotiation, record.supportsAutoNegotiation);
    std::vector<std::string> modes;
    for (const HostCtl::Network::PnicLinkMode& mode : record.advertisedModes)
      modes.push_back(LinkModeToString(mode));
    result->SetField(kAdvertisedLinkModes, modes);
    result->SetField(kAdvertisedAutoNegotiation, record.advertisedAutoNegotiation);
    // The cable type is the record's current port code read through kCableTexts, so port 0 shows
    // as "Twisted Pair".
    result->SetField(kCableType, CableTypeToString(record.port));
    result->SetField(kPhyAddressField, static_cast<long>(record.phyAddress));
    result->SetField(kVirtualAddressField, record.virtualAddress);
    // Codes 0 and 1 are the ones InfoFromParam writes; any other code shows as an empty string.
    result->SetField(kTransceiver, record.transceiver == 0   ? "internal"
                                   : record.transceiver == 1 ? "external"
                                                             : "");
    result->SetField(kAutoNegotiation, record.autoNegotiation);
    std::vector<std::string> wakeOn;
    // Without wake-on support the list is the single entry "None", whatever codes the record
    // holds. With support, an empty code list gives an empty list.
    if (!record.supportsWakeOn) {
      wakeOn.push_back("None");
    } else {
      for (uint32_t code : record.wakeOn)
        wakeOn.push_back(WakeOnToString(code));
    }
    result->SetField(kWakeon, wakeOn);
    result->SetField(kSupportsWakeon, record.supportsWakeOn);
    result->SetField(kLinkStatus, record.linkStatus);
    // -1 marks a driver that does not report a message level. The same flag makes InfoFromParam
    // refuse message-level.
    result->SetField(kCurrentMessageLevel,
                     record.messageLevelSupported ? static_cast<long>(record.messageLevel) : -1L);
    result->SetField(kLinkDetected, nic->IsLinkUp());
    result->SetField(kSupportsPause, pause.supported);
    // The three pause fields are set only when pause is supported; otherwise they keep the values
    // NicInfoStructure built them with.
    if (pause.supported) {
      result->SetField(kPauseAutonegotiate, pause.autoNegotiation);
      result->SetField(kPauseRx, pause.rx);
      result->SetField(kPauseTx, pause.tx);
    }
    auto driverInfo = DriverInfoStructure();
    driverInfo->SetField(kDriver, driver.driver);
    driverInfo->SetField(kVersion, driver.version);
    driverInfo->SetField(kFirmwareVersion, driver.firmwareVersion);
    driverInfo->SetField(kBusInfo, driver.busInfo);
    result->SetField(kDriverInfo, driverInfo);
    // Stays "N/A" unless the smart NIC lookup by this NIC's name returns an object, whose id is
    // then shown.
    std::string dpu = "N/A";
    if (auto smartNic = HostCtl::SmartNic::SmartNicInfo::GetSmartNicByPnic(name))
      dpu = smartNic->GetId();
    result->SetField(kBackingDpuId, dpu);
    output.SetRootObject(result);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kNicGetCommand = {
    .description = "Get the generic configuration of a network device",
    .formatter = "simple",
    .parameters = kNicNameParameters,
    .result = ResultDef::StructureOf(NicInfoStructure),
    .run = GetNic,
};
CORVEX_DEFINE_COMMAND(NicGet, kNicGetCommand)

std::shared_ptr<MetaObj::MetaStruct> NicGet::GetDriverInfoStructure() {
  // Gives other code the same nested driver layout that GetNic fills; each call returns a new
  // structure.
  return DriverInfoStructure();
}

// network nic set

/// NicSet::GetInfoFromParam.
static bool InfoFromParam(const CallSpec::Input& input, PnicInfo& info) {
  // The record is edited in place, and each field that changes gets its own *Changed flag. The
  // function returns true only when some requested value differs from the record, or when wake-on
  // is given at all.
  bool changed = false;
  if (input.HasParameter(kPort)) {
    const std::string& value = input.GetParameter(kPort);
    uint32_t code = 0;
    // Linear search for the text's position in kPortValues. A text not found leaves code equal to
    // the table size, 7.
    while (code < std::size(kPortValues) && value != kPortValues[code].value.View())
      ++code;
    if (code != info.port) {
      info.port = code;
      info.portChanged = true;
      changed = true;
    } else {
      changed = false;
    }
  }
  if (input.HasParameter(kPhyAddress)) {
    // The value -1 leaves the PHY address as it is, while 0 and values below -1 throw. Values of 1
    // and up are range-checked against the first kSetFits entry before the cast. For example, 0
    // throws "Invalid PHY address value." and 5 is stored if the record holds another address.
    long phy = input.GetParameterInt(kPhyAddress);
    if (phy >= 1) {
      RequireFit(input, std::span(kSetFits, 1));
      if (static_cast<uint32_t>(phy) != info.phyAddress) {
        info.phyAddress = static_cast<uint32_t>(phy);
        info.phyAddressChanged = true;
        changed = true;
      }
    } else if (phy != -1) {
      throw HostCtlException("Invalid PHY address value.");
    }
  }
  if (input.HasParameter(kVirtualAddress)) {
    const std::string& address = input.GetParameter(kVirtualAddress);
    // Compared as text, so the same address written differently counts as a change.
    if (address != info.virtualAddress) {
      info.virtualAddress = address;
      info.virtualAddressChanged = true;
      changed = true;
    }
  }
  if (input.HasParameter(kTransceiverType)) {
    uint32_t code = input.GetParameter(kTransceiverType) == "external" ? 1 : 0;
    if (code != info.transceiver) {
      info.transceiver = code;
      info.transceiverChanged = true;
      changed = true;
    }
  }
  if (input.HasParameter(kWakeOnLan)) {
    // Checked before the letters, so on a NIC without wake-on support the parameter throws even
    // when its text is valid.
    if (!info.supportsWakeOn)
      throw HostCtlException("Not Support wol.");
    info.wakeOnChanged = true;
    changed = true;
    // The new list replaces the old one rather than adding to it. The flags are set before the
    // letters are checked, but a throw ends the command before SetPnicInfo runs.
    info.wakeOn.clear();
    for (char letter : input.GetParameter(kWakeOnLan)) {
      // std::strchr also finds the terminating null, so a '\0' letter would map to code 7; the
      // guard refuses it instead. Every other letter's code is its offset in kWakeOnLetters, so
      // "pg" gives codes 0 and 5.
      const char* found = letter ? std::strchr(kWakeOnLetters, letter) : nullptr;
      if (!found)
        throw HostCtlException("Invalid wol value.");
      info.wakeOn.push_back(static_cast<uint32_t>(found - kWakeOnLetters));
    }
  }
  if (input.HasParameter(kMessageLevel)) {
    // Refused outright when the record marks the message level unsupported, before the range
    // check.
    if (!info.messageLevelSupported)
      throw HostCtlException("Not Support msglvl.");
    // Checks message-level against the second kSetFits entry, 0 to kUint32Max; the cast below
    // relies on that range.
    RequireFit(input, std::span(kSetFits + 1, 1));
    auto level = static_cast<uint32_t>(input.GetParameterInt(kMessageLevel));
    if (level != info.messageLevel) {
      info.messageLevel = level;
      info.messageLevelChanged = true;
      changed = true;
    }
  }
  return changed;
}

static void SetNic(const CallSpec::Input& input, CallSpec::Output& output) {
  try {
    const std::string& name = input.GetParameter(kNicName);
    // Speed and duplex are treated as a pair, and --auto replaces both.
    bool hasSpeed = input.HasParameter(kSpeed);
    bool hasDuplex = input.HasParameter(kDuplex);
    bool autoSet = input.IsFlagSet(kAuto);
    // Giving only one of speed and duplex is refused, including with --auto, so the next check
    // only has to handle the case where both are given.
    if (hasSpeed != hasDuplex) {
      output.AddErrorMessage("The --speed and --duplex options must be specified together");
      return;
    }
    if (autoSet && hasSpeed && hasDuplex) {
      output.AddErrorMessage(
          "The options --speed and --duplex cannot be specified with the --auto option.");
      return;
    }
    // The link is changed for --auto alone or for a speed and duplex pair. This decides both the
    // no-change error below and the SetSpeedDuplex call.
    bool changeLink = autoSet || (hasSpeed && hasDuplex);
    TvkCtl::Network::NetworkInfoImpl info;
    std::unique_ptr<HostCtl::Network::Pnic> nic = FindPnic(info, name, output);
    if (!nic)
      return;
    PnicInfo record{};
    // The current record lets InfoFromParam compare each requested value and flag only real
    // differences.
    nic->GetPnicInfo(record, 0, 0);
    // Settings asked for that the NIC holds already are a success that
    // changes nothing; only a command that asks for nothing is refused.
    const bool asked =
        input.HasParameter(kPort) ||
        (input.HasParameter(kPhyAddress) && input.GetParameterInt(kPhyAddress) != -1) ||
        input.HasParameter(kVirtualAddress) || input.HasParameter(kTransceiverType) ||
        input.HasParameter(kWakeOnLan) || input.HasParameter(kMessageLevel);
    // InfoFromParam can throw before SetPnicInfo runs. In that case a refused value leaves the
    // NIC's settings untouched, and the link change is skipped too.
    if (InfoFromParam(input, record)) {
      nic->SetPnicInfo(record);
    } else if (!changeLink && !asked) {
      output.AddErrorMessage("There is no change for nic " + name);
      return;
    }
    // Runs after SetPnicInfo, so if that call throws, speed and duplex stay as they were.
    if (changeLink) {
      // A zero speed and a zero duplex code select auto-negotiation. A fixed duplex is sent as 1
      // for full and 2 for half.
      if (autoSet)
        nic->SetSpeedDuplex(0, 0);
      else
        nic->SetSpeedDuplex(static_cast<uint32_t>(input.GetParameterInt(kSpeed)),
                            input.GetParameter(kDuplex) == "full" ? 1 : 2);
    }
    output.SetRootObject(MetaObj::MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kNicSetCommand = {
    .description = "Set the general options for the specified ethernet device.",
    .parameters = kSetParameters,
    .run = SetNic,
};
CORVEX_DEFINE_COMMAND(NicSet, kNicSetCommand)

bool NicSet::GetInfoFromParam(const std::shared_ptr<CallSpec::Input>& input, PnicInfo& info) {
  // Dereferences the shared input, so the input must not be null.
  return InfoFromParam(*input, info);
}

// network nic up

static void RunNicUp(const CallSpec::Input& input, CallSpec::Output& output) {
  // Shares the lookup and reporting of SetAdminStatus with `down`, which passes false.
  SetAdminStatus(input, output, true);
}

constexpr CommandDef kNicUpCommand = {
    .description = "Bring up the specified network device.",
    .parameters = kNicNameParameters,
    .run = RunNicUp,
};
CORVEX_DEFINE_COMMAND(NicUp, kNicUpCommand)

// network nic down

static void RunNicDown(const CallSpec::Input& input, CallSpec::Output& output) {
  SetAdminStatus(input, output, false);
}

constexpr CommandDef kNicDownCommand = {
    .description = "Bring down the specified network device.",
    .parameters = kNicNameParameters,
    .run = RunNicDown,
};
CORVEX_DEFINE_COMMAND(NicDown, kNicDownCommand)

// network nic negotiate restart

const ParameterDef kNicNegotiationRestartParameters[] = {
    {kVmnic, "n", CallSpec::String, true, "Name of vmnic to restart negotiation"}};

static void RunNicNegotiationRestart(const CallSpec::Input& input, CallSpec::Output& output) {
  try {
    TvkCtl::Network::NetworkInfoImpl info;
    // Reads the vmnic parameter, not nic-name, though both use the short option n. The lookup
    // bypasses FindPnic, so its not-found text differs.
    const std::string& name = input.GetParameter(kVmnic);
    std::unique_ptr<HostCtl::Network::Pnic> nic = info.GetPnicByName(name);
    if (!nic) {
      output.AddErrorMessage("Pnic with name " + name + " not found");
      return;
    }
    // Success is reported as true once the restart call returns without throwing.
    nic->RestartNegotiation();
    output.SetRootObject(MetaObj::MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kNicNegotiationRestartCommand = {
    .description = "Restart N-Way negotiation on a nic",
    .parameters = kNicNegotiationRestartParameters,
    .run = RunNicNegotiationRestart,
};
CORVEX_DEFINE_COMMAND(NicNegotiationRestart, kNicNegotiationRestartCommand)

} // namespace CorvexCli::NetworkNamespace
