//===- linux/host/Nic.cpp - Physical NICs: links and ethtool ---------------===//
//
// A NIC is a link that IsNic accepts. Its state comes from rtnetlink (one
// link message), its settings from ethtool. What a driver does not support is
// the driver's refusal ("vmnic3: the driver veth does not support ring
// parameters"); only the readings a NIC-wide listing needs from every NIC
// (pause, wake-on, message level) turn that refusal into "not supported".
//
//===----------------------------------------------------------------------===//
#include "Host.h"

#include "HostCtl/Network/PnicHwRecords.h"
#include "LinuxNet/Dcb.h"
#include "LinuxNet/Ethtool.h"
#include "Steps.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>

namespace LinuxHost {

using namespace HostCtl::Network;
namespace Ops = HostCtl::Backend;

namespace {

/// Whether \p e is a driver's "not supported" (as opposed to a failure).
bool Unsupported(const HostCtl::Lib::HostCtlException& e) {
  // Both codes are compared because the C and POSIX headers allow them to be distinct values. Any
  // other code, such as a permission error or a vanished device, is a real failure, and every
  // caller here rethrows it.
  return e.GetCode() == EOPNOTSUPP || e.GetCode() == ENOTSUP;
}

/// Media names by code (PnicLinkMode::media).
constexpr std::array<const char*, 39> kMedia = {
    "None",    "Unknown", "BaseT",     "BaseX",    "BaseKX",     "BaseSX",         "BaseLX",
    "BaseKR",  "BaseLR",  "BaseSR",    "BaseER",   "BaseTwinax", "BaseTwinaxLong", "BaseLRM",
    "BaseCR1", "BaseKR2", "BaseMLD2",  "BaseKR4",  "BaseKX4",    "BaseCR4",        "BaseSR4",
    "BaseLR4", "BaseR4",  "BaseSGMII", "BaseSFI",  "XLPPI",      "BaseCX-SGMII",   "BaseDR4",
    "BaseFR4", "AUI-8",   "AUI-4",     "BaseSR16", "BaseFR8",    "BaseLR8",        "AUI-16",
    "BaseER4", "BaseER8", "BaseCX4",   "BaseCR2"};

/// The media code of an ethtool link mode name ("10000baseSR/Full" gives
/// BaseSR); 1 (unknown) for a medium the table lacks.
uint32_t MediaOf(const char* name) {
  // Names without "base", such as "Autoneg", "TP" or "Pause", are not media and give 1.
  const char* base = std::strstr(name, "base");
  if (!base)
    return 1;
  // The medium is the text after "base" up to the first '/' or the end. "10000baseSR/Full" gives
  // "SR", which becomes "BaseSR" at index 9; "1000baseT/Full" gives "BaseT" at index 2.
  std::string medium = "Base" + std::string(base + 4, std::strcspn(base + 4, "/"));
  // The table has no bare "BaseCR", so "25000baseCR/Full" is counted as the single-lane BaseCR1.
  if (medium == "BaseCR")
    medium = "BaseCR1";
  // The index in kMedia is the code, so entries may only be appended, never reordered.
  for (std::size_t i = 0; i < kMedia.size(); ++i)
    if (medium == kMedia[i])
      return static_cast<uint32_t>(i);
  return 1;
}

/// Port codes by the names of ethtool's port bits.
uint32_t PortOfBit(const char* name, bool& found) {
  // The codes are exact and case-sensitive names of ethtool's port bits. Code 5 comes only from
  // the kernel's port value through PortCode, never from a bit name.
  static const std::pair<const char*, uint32_t> ports[] = {
      {"TP", 0}, {"AUI", 1}, {"BNC", 2}, {"MII", 3}, {"FIBRE", 4}, {"Backplane", 6}};
  for (const auto& [text, code] : ports)
    if (std::strcmp(name, text) == 0) {
      found = true;
      return code;
    }
  // Callers must test found, because 0 is also the code for TP.
  found = false;
  return 0;
}

/// ethtool's port code (PORT_*) to ours; 7 (none) for the others.
uint32_t PortCode(uint8_t port) {
  // The kernel's port values from 0 through PortDa are taken as our codes unchanged. Any larger
  // value, including the kernel's "none" and "other", becomes 7.
  return port <= LinuxNet::PortDa ? port : 7;
}
/// Ours to ethtool's; backplane has no PORT_ code of its own.
std::optional<uint8_t> EthtoolPort(uint32_t code) {
  // Codes 0 to 5 pass straight through. Backplane (6), none (7) and anything above give nullopt,
  // which SetPnicInfo refuses.
  if (code <= 5)
    return static_cast<uint8_t>(code);
  return std::nullopt;
}

/// Our coalescing parameters beside ethtool's.
using CoalesceField =
    std::pair<uint32_t PnicCoalesceParams::*, std::optional<uint32_t> LinuxNet::Coalesce::*>;
// Pairing the member pointers lets Get/SetCoalesceParams read, compare and copy every field in one
// loop. Our side is a plain number; ethtool's side is empty when the driver does not report that
// parameter.
const CoalesceField kCoalesceFields[] = {
    {&PnicCoalesceParams::statsBlockUsecs, &LinuxNet::Coalesce::statsBlockUsecs},
    {&PnicCoalesceParams::sampleInterval, &LinuxNet::Coalesce::sampleInterval},
    {&PnicCoalesceParams::pktRateLow, &LinuxNet::Coalesce::pktRateLow},
    {&PnicCoalesceParams::pktRateHigh, &LinuxNet::Coalesce::pktRateHigh},
    {&PnicCoalesceParams::rxUsecs, &LinuxNet::Coalesce::rxUsecs},
    {&PnicCoalesceParams::rxMaxFrames, &LinuxNet::Coalesce::rxMaxFrames},
    {&PnicCoalesceParams::rxUsecsIrq, &LinuxNet::Coalesce::rxUsecsIrq},
    {&PnicCoalesceParams::rxMaxFramesIrq, &LinuxNet::Coalesce::rxMaxFramesIrq},
    {&PnicCoalesceParams::txUsecs, &LinuxNet::Coalesce::txUsecs},
    {&PnicCoalesceParams::txMaxFrames, &LinuxNet::Coalesce::txMaxFrames},
    {&PnicCoalesceParams::txUsecsIrq, &LinuxNet::Coalesce::txUsecsIrq},
    {&PnicCoalesceParams::txMaxFramesIrq, &LinuxNet::Coalesce::txMaxFramesIrq},
    {&PnicCoalesceParams::rxUsecsLow, &LinuxNet::Coalesce::rxUsecsLow},
    {&PnicCoalesceParams::rxMaxFramesLow, &LinuxNet::Coalesce::rxMaxFramesLow},
    {&PnicCoalesceParams::txUsecsLow, &LinuxNet::Coalesce::txUsecsLow},
    {&PnicCoalesceParams::txMaxFramesLow, &LinuxNet::Coalesce::txMaxFramesLow},
    {&PnicCoalesceParams::rxUsecsHigh, &LinuxNet::Coalesce::rxUsecsHigh},
    {&PnicCoalesceParams::rxMaxFramesHigh, &LinuxNet::Coalesce::rxMaxFramesHigh},
    {&PnicCoalesceParams::txUsecsHigh, &LinuxNet::Coalesce::txUsecsHigh},
    {&PnicCoalesceParams::txMaxFramesHigh, &LinuxNet::Coalesce::txMaxFramesHigh}};

/// A PCI function, named from the hwdata table when the machine has it.
class PciFunction final : public PciDevice {
public:
  // Both names fall back to "0x" plus the sysfs id, or "Unknown" when the id is unreadable. A
  // pci.ids match then overwrites either one, so a known vendor with an unlisted device shows the
  // vendor's name and "0x" plus the device id.
  PciFunction(KernelView& kernel, std::string address) : address_(std::move(address)) {
    std::string vendor = ReadId(kernel, "vendor"), device = ReadId(kernel, "device");
    vendorName_ = vendor.empty() ? "Unknown" : "0x" + vendor;
    deviceName_ = device.empty() ? "Unknown" : "0x" + device;
    // Without a vendor id there is nothing to look the device up under, so both names stay as set
    // above.
    if (!vendor.empty())
      LookUp(vendor, device);
  }
  std::string GetVendorName() const override { return vendorName_; }
  std::string GetDeviceName() const override { return deviceName_; }
  std::string GetAddress() const override { return address_; }

private:
  /// A 4-digit id from sysfs ("0x8086" gives "8086"), or "".
  std::string ReadId(KernelView& kernel, const char* what) const {
    // The sysfs attribute reads like "0x8086" followed by a newline.
    std::string text = kernel.ReadFile("/sys/bus/pci/devices/" + address_ + "/" + what);
    // Six characters are needed so that four hex digits follow "0x"; shorter or differently
    // prefixed text gives "".
    if (text.size() < 6 || text.compare(0, 2, "0x") != 0)
      return "";
    // The match against pci.ids is case-sensitive, so the digits are kept exactly as sysfs wrote
    // them.
    return text.substr(2, 4);
  }
  void LookUp(const std::string& vendor, const std::string& device) {
    // Only the first file that opens is searched; the return after its loop ends the lookup even
    // when nothing matched.
    for (const char* path : {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"}) {
      std::ifstream in(path);
      if (!in)
        continue;
      // inVendor is true once our vendor's line is found. Device lines follow it, each indented by
      // one tab.
      bool inVendor = false;
      for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#')
          continue;
        // A line without a leading tab starts another vendor or section. Once past our vendor, the
        // device is not listed and the search stops.
        if (line[0] != '\t') {
          if (inVendor)
            return;
          // A vendor line is four hex digits, two spaces, then the name, so the name starts at
          // index 6. Requiring size > 6 keeps it non-empty.
          if (line.compare(0, 4, vendor) == 0 && line.size() > 6) {
            inVendor = true;
            vendorName_ = line.substr(6);
          }
        } else if (inVendor && line.size() > 7 && line[1] != '\t' &&
                   line.compare(1, 4, device) == 0) {
          deviceName_ = line.substr(7);
          return;
        }
      }
      return;
    }
  }
  std::string address_, vendorName_, deviceName_; ///< As shown.
};

// The link, link modes and driver info are read lazily into mutable caches, and Refresh empties
// them. Each setter reads the current value, builds a Plan step with an undo, runs it through
// ctx_.Run, then refreshes so later getters see the kernel's new state.
class Nic final : public Ops::Pnic {
public:
  // A listing can pass the link and modes it already read, so each NIC does not query the kernel
  // again. Without them, the first getter looks the name up.
  Nic(Context& ctx, std::string name, std::optional<LinuxNet::Link> link = std::nullopt,
      std::optional<LinuxNet::LinkModes> modes = std::nullopt)
      : ctx_(ctx), name_(std::move(name)), link_(std::move(link)), modes_(std::move(modes)) {}

  // After a reset, the next Link() call repeats the lookup and throws if the NIC has gone.
  void Refresh() override {
    link_.reset();
    modes_.reset();
    driver_.reset();
  }
  std::string GetName() const override { return name_; }
  // Only a NIC whose parent is on the PCI bus gets a PciFunction; any other bus or no parent gives
  // nullptr.
  std::unique_ptr<PciDevice> GetPciDevice() const override {
    const LinuxNet::Link& link = Link();
    if (link.parentBus != "pci" || link.parentDevice.empty())
      return nullptr;
    return std::make_unique<PciFunction>(ctx_.kernel, link.parentDevice);
  }
  // The kernel's duplex becomes our code: full is 1, half is 2, and unknown or anything else is 0.
  uint32_t GetDuplex() const override {
    uint8_t duplex = Modes().duplex;
    return duplex == LinuxNet::DuplexFull ? 1 : duplex == LinuxNet::DuplexHalf ? 2 : 0;
  }
  // Carrier and operational state are separate readings: a link can have carrier yet an operState
  // other than Up.
  bool IsLinkUp() const override { return Link().carrier; }
  bool IsLinkStatusUp() const override { return Link().operState == LinuxNet::OperState::Up; }
  bool IsAdminUp() const override { return Link().adminUp; }
  uint32_t GetSpeed() const override { return Modes().speed; }
  // Speed 0 with duplex 0 asks for autonegotiation. Any other pair forces the speed, with duplex 2
  // meaning half and every other value full. For example, 1000 and 1 give "autoneg off speed 1000
  // duplex full".
  void SetSpeedDuplex(uint32_t speed, uint32_t duplex) override {
    LinuxNet::LinkSettingsChange change, back;
    std::string text;
    if (speed == 0 && duplex == 0) {
      change.autoneg = true;
      text = "autoneg on";
    } else {
      change.autoneg = false;
      change.speed = speed;
      change.duplex = duplex == 2 ? LinuxNet::DuplexHalf : LinuxNet::DuplexFull;
      text = "autoneg off speed " + std::to_string(speed) + " duplex " +
             (duplex == 2 ? "half" : "full");
    }
    // The settings are read fresh rather than from modes_ so that the undo reflects the kernel's
    // current state, not a stale cache.
    const LinuxNet::LinkModes before =
        Kernel([&] { return ctx_.kernel.GetLinkSettings(Name()); }).modes;
    back.autoneg = before.autoneg;
    // Under negotiation, restoring the advertised set is what brings back the old link modes;
    // forced speed and duplex play no part.
    if (before.autoneg) {
      back.advertised = before.advertised;
    } else {
      // A driver reports no speed or duplex while the link is down, and
      // refuses them as settings: then only negotiation is put back.
      if (before.speed != 0)
        back.speed = before.speed;
      if (before.duplex != LinuxNet::DuplexUnknown)
        back.duplex = before.duplex;
    }
    // Each lambda captures dev, change and back by value, so each step keeps its own copy. Only
    // the kernel view is captured by reference.
    const std::string dev = Name();
    KernelView& kernel = ctx_.kernel;
    Change(
        "ethtool -s " + dev + " " + text,
        [&kernel, dev, change] { kernel.SetLinkSettings(dev, change); },
        "ethtool -s " + dev + " autoneg " + (before.autoneg ? "on" : "off") + " as it was",
        [&kernel, dev, back] { kernel.SetLinkSettings(dev, back); });
  }
  std::string GetDriverName() const override { return Driver().driver; }
  // An address that is not exactly six bytes long, such as an absent one, gives an all-zero MAC.
  MacAddress GetMacAddress() const override {
    const LinuxNet::HwAddress& bytes = Link().address;
    std::array<uint8_t, 6> mac{};
    if (bytes.size() == mac.size())
      std::copy(bytes.begin(), bytes.end(), mac.begin());
    return MacAddress(mac);
  }
  void SetAdminStatus(bool up) override {
    // The cached link is dropped first so that the comparison below uses the kernel's current
    // admin state.
    Refresh();
    const LinuxNet::Link link = Link();
    // When the link is already in the asked-for state, no plan runs and nothing is recorded to
    // undo.
    if (link.adminUp == up)
      return;
    LinuxNet::LinkChange change;
    change.up = up;
    Plan plan;
    // Steps::ChangeLink adds its steps to plan and is given the link just read as the state it
    // changes from.
    Kernel([&] { Steps::ChangeLink(plan, ctx_.kernel, link, change); });
    ctx_.Run(std::move(plan));
    Refresh();
  }
  uint32_t GetMtu() const override { return Link().mtu; }
  /// A NIC on another bus: "PhyDev:BUS:DRIVER", so that its description is
  /// its bus and driver; a lab NIC has no device to describe.
  std::string GetPseudoDeviceDescription() const override {
    // Any link with a parent bus gets the string, PCI included. For example, bus "usb" with a
    // driver named d gives "PhyDev:usb:d".
    const LinuxNet::Link& link = Link();
    if (link.parentBus.empty())
      return "";
    return "PhyDev:" + link.parentBus + ":" + Driver().driver;
  }

  // Settings are read fresh, and the two int arguments are unused. The auto-negotiation flags are
  // only ever set to true here, so the caller's PnicInfo must start with them false.
  void GetPnicInfo(PnicInfo& info, int, int) const override {
    LinuxNet::LinkSettings settings = Kernel([&] { return ctx_.kernel.GetLinkSettings(Name()); });
    info.supportedPorts.clear();
    info.advertisedModes.clear();
    for (uint32_t bit : settings.modes.supported) {
      const LinuxNet::LinkModeInfo* mode = LinuxNet::FindLinkMode(bit);
      // Bits that LinuxNet's table does not name are skipped in both loops.
      if (!mode)
        continue;
      bool isPort = false;
      uint32_t port = PortOfBit(mode->name, isPort);
      if (isPort)
        info.supportedPorts.push_back(port);
      if (std::strcmp(mode->name, "Autoneg") == 0)
        info.supportsAutoNegotiation = true;
    }
    for (uint32_t bit : settings.modes.advertised) {
      const LinuxNet::LinkModeInfo* mode = LinuxNet::FindLinkMode(bit);
      if (!mode)
        continue;
      if (std::strcmp(mode->name, "Autoneg") == 0)
        info.advertisedAutoNegotiation = true;
      // Advertised bits without a speed, such as ports, pause or Autoneg, are not link modes.
      // "1000baseT/Full" becomes {1000, 1, 2}.
      if (mode->speed == 0)
        continue;
      uint32_t duplex = mode->duplex == LinuxNet::DuplexFull   ? 1
                        : mode->duplex == LinuxNet::DuplexHalf ? 2
                                                               : 0;
      info.advertisedModes.push_back({mode->speed, duplex, MediaOf(mode->name)});
    }
    info.autoNegotiation = settings.modes.autoneg;
    // Without the extra info block the port reads as 7, and phyAddress and transceiver keep the
    // caller's values.
    if (settings.info) {
      info.port = PortCode(settings.info->port);
      info.phyAddress = settings.info->phyAddress;
      info.transceiver = settings.info->transceiver;
    } else {
      info.port = 7;
    }
    info.wakeOn.clear();
    // Codes are bit positions 0 to WakeOnSecureOn, so an enabled mask of 3 gives codes 0 and 1. A
    // driver refusal leaves wakeOn empty; any other error aborts the whole call.
    try {
      LinuxNet::WakeOnLan wol = Kernel([&] { return ctx_.kernel.GetWakeOnLan(Name()); });
      info.supportsWakeOn = wol.supported != 0;
      for (uint32_t bit = 0; bit <= WakeOnSecureOn; ++bit)
        if (wol.enabled & (1u << bit))
          info.wakeOn.push_back(bit);
      // The WakeOnDisabled marker separates "supported but all off" from "not supported", which is
      // an empty list.
      if (info.supportsWakeOn && wol.enabled == 0)
        info.wakeOn.push_back(WakeOnDisabled);
    } catch (const HostCtl::Lib::HostCtlException& e) {
      if (!Unsupported(e))
        throw;
      info.supportsWakeOn = false;
    }
    try {
      info.messageLevel = Kernel([&] { return ctx_.kernel.GetMessageLevel(Name()); });
      info.messageLevelSupported = true;
    } catch (const HostCtl::Lib::HostCtlException& e) {
      if (!Unsupported(e))
        throw;
      info.messageLevelSupported = false;
    }
    // The link status comes from the cached link's operState, not from the settings just read.
    info.linkStatus = IsLinkStatusUp() ? "Up" : "Down";
  }
  // Fields the kernel leaves unreported read as false. A driver refusal gives a value-initialised
  // PnicPauseParams.
  void GetPauseParams(PnicPauseParams& params) const override {
    try {
      LinuxNet::Pause pause = Kernel([&] { return ctx_.kernel.GetPause(Name()); });
      params.supported = true;
      params.autoNegotiation = pause.autoneg.value_or(false);
      params.rx = pause.rx.value_or(false);
      params.tx = pause.tx.value_or(false);
    } catch (const HostCtl::Lib::HostCtlException& e) {
      if (!Unsupported(e))
        throw;
      params = PnicPauseParams{};
    }
  }
  void GetDriverInfo(PnicDriverInfo& info) const override {
    const LinuxNet::DriverInfo& driver = Driver();
    info.driver = driver.driver;
    info.version = driver.version;
    info.firmwareVersion = driver.firmwareVersion;
    info.busInfo = driver.busInfo;
  }
  void GetHwCapabilities(PnicHwCapabilities& caps) const override;
  /// Every value is checked first; the changes are then one plan, the
  /// MAC address being `ip link set DEV address`.
  void SetPnicInfo(const PnicInfo& info) override {
    // Both refusals happen before anything is read or queued, so nothing changes.
    if (info.phyAddressChanged || info.transceiverChanged)
      Refuse(Name() + ": the kernel sets the PHY address and transceiver of a NIC itself");
    const std::string dev = Name();
    KernelView& kernel = ctx_.kernel;
    Plan plan;
    if (info.virtualAddressChanged) {
      std::array<uint8_t, 6> bytes{};
      if (!MacAddress::Parse(info.virtualAddress, bytes))
        Refuse(dev + ": '" + info.virtualAddress + "' is not a MAC address");
      // The low bit of the first byte is Ethernet's group bit, so for example 01:00:5e:00:00:01 is
      // refused, as is all zeros.
      if ((bytes[0] & 1) ||
          std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }))
        Refuse(dev + ": " + info.virtualAddress +
               " cannot be a NIC's MAC address (it is multicast or zero)");
      LinuxNet::LinkChange change;
      change.address = LinuxNet::HwAddress(bytes.begin(), bytes.end());
      // The link as cached is passed as the state to change from.
      Steps::ChangeLink(plan, ctx_.kernel, Link(), change);
    }
    // The undo step does nothing when the kernel gave no port before; a port set from that state
    // cannot be put back.
    if (info.portChanged) {
      LinuxNet::LinkSettingsChange change, back;
      // For example, code 4 (FIBRE) is sent as 4; codes 6 and 7 have no ethtool value.
      change.port = EthtoolPort(info.port);
      if (!change.port)
        Refuse(dev + ": the kernel has no port code for the backplane port");
      LinuxNet::LinkSettings before = Kernel([&] { return kernel.GetLinkSettings(dev); });
      if (before.info)
        back.port = before.info->port;
      plan.Add(
          "ethtool -s " + dev + " port " + std::to_string(*change.port),
          [&kernel, dev, change] { kernel.SetLinkSettings(dev, change); },
          "ethtool -s " + dev + " port as it was",
          [&kernel, dev, back] {
            if (back.port)
              kernel.SetLinkSettings(dev, back);
          });
    }
    if (info.wakeOnChanged) {
      // Each code from 0 to WakeOnSecureOn sets that bit and any other code is dropped. For
      // example, [1, 3] gives 0b1010, which is 10.
      uint32_t bits = 0;
      for (uint32_t code : info.wakeOn)
        if (code <= WakeOnSecureOn)
          bits |= 1u << code;
      // The old mask is read while the plan is built, not when the step runs.
      const uint32_t before = Kernel([&] { return kernel.GetWakeOnLan(dev); }).enabled;
      plan.Add(
          "ethtool -s " + dev + " wol " + std::to_string(bits),
          [&kernel, dev, bits] { kernel.SetWakeOnLan(dev, bits); },
          "ethtool -s " + dev + " wol " + std::to_string(before),
          [&kernel, dev, before] { kernel.SetWakeOnLan(dev, before); });
    }
    if (info.messageLevelChanged) {
      const uint32_t level = info.messageLevel;
      const uint32_t before = Kernel([&] { return kernel.GetMessageLevel(dev); });
      plan.Add(
          "ethtool -s " + dev + " msglvl " + std::to_string(level),
          [&kernel, dev, level] { kernel.SetMessageLevel(dev, level); },
          "ethtool -s " + dev + " msglvl " + std::to_string(before),
          [&kernel, dev, before] { kernel.SetMessageLevel(dev, before); });
    }
    // All collected steps run as one plan in the order added: address, port, wake-on, message
    // level. When nothing was flagged, the plan is empty.
    ctx_.Run(std::move(plan));
    Refresh();
  }
  /// An action, not a setting: nothing to take back.
  void RestartNegotiation() override {
    const std::string dev = Name();
    KernelView& kernel = ctx_.kernel;
    // The step has no undo text and an empty undo function.
    Change("ethtool -r " + dev, [&kernel, dev] { kernel.RestartNegotiation(dev); }, "", {});
  }
  /// Nothing attaches one NIC to another on Linux (a VLAN device would, where
  /// the kernel has them): a NIC has no attachments.
  std::vector<PnicAttachment> GetAttachments() const override {
    // Called only for its check: Link() throws when the name is not a NIC, so an unknown name
    // fails rather than reporting no attachments.
    Name();
    return {};
  }

  // text lists the names of the active features, separated by spaces and in the kernel's order; an
  // inactive tx-udp_tnl-segmentation leaves encapOffload false.
  void GetOffloadSettings(PnicOffloadSettings& settings) const override {
    std::vector<LinuxNet::Feature> features =
        Kernel([&] { return ctx_.kernel.GetFeatures(Name()); });
    LinuxNet::Offloads offloads = LinuxNet::SummarizeOffloads(features);
    settings.rxChecksum = offloads.rxChecksum;
    settings.txChecksum = offloads.txChecksum;
    settings.scatterGather = offloads.scatterGather;
    settings.tso = offloads.tso;
    settings.tso6 = offloads.tso6;
    settings.encapOffload = false;
    settings.text.clear();
    for (const LinuxNet::Feature& feature : features) {
      if (feature.name == "tx-udp_tnl-segmentation" && feature.active)
        settings.encapOffload = true;
      if (feature.active)
        settings.text += (settings.text.empty() ? "" : " ") + feature.name;
    }
  }
  void SetOffloadSettings(const PnicOffloadSettings& settings) override {
    using LinuxNet::OffloadGroup;
    // Each group carries the mask bit that selects it and the value to set.
    const std::pair<uint8_t, std::pair<OffloadGroup, bool>> groups[] = {
        {OffloadRxChecksum, {OffloadGroup::RxChecksum, settings.rxChecksum}},
        {OffloadTxChecksum, {OffloadGroup::TxChecksum, settings.txChecksum}},
        {OffloadScatterGather, {OffloadGroup::ScatterGather, settings.scatterGather}},
        {OffloadTso, {OffloadGroup::Tso, settings.tso}}};
    // names is indexed by the OffloadGroup value, so the four groups must be numbered 0 to 3 in
    // this order.
    static const char* const names[] = {"rx", "tx", "sg", "tso"};
    const std::string dev = Name();
    KernelView& kernel = ctx_.kernel;
    // One snapshot is taken before any change, and every step's undo restores it whole. Undoing
    // one step therefore puts back every changeable feature that now differs, including those
    // other steps changed.
    const std::vector<LinuxNet::Feature> before = Kernel([&] { return kernel.GetFeatures(dev); });
    Plan plan;
    for (const auto& group : groups) {
      const std::pair<OffloadGroup, bool> change = group.second;
      // A group outside settings.mask gets no step; a mask of 0 runs an empty plan.
      if (!(settings.mask & group.first))
        continue;
      plan.Add(
          "ethtool -K " + dev + " " + names[static_cast<int>(change.first)] +
              (change.second ? " on" : " off"),
          [&kernel, dev, change] { kernel.SetOffload(dev, change.first, change.second); },
          "ethtool -K " + dev + " with the features as they were",
          [&kernel, dev, before] { RestoreFeatures(kernel, dev, before); });
    }
    ctx_.Run(std::move(plan));
  }
  void GetCoalesceParams(PnicCoalesceParams& p) const override {
    LinuxNet::Coalesce c = Kernel([&] { return ctx_.kernel.GetCoalesce(Name()); });
    p.adaptiveRx = c.adaptiveRx.value_or(false);
    p.adaptiveTx = c.adaptiveTx.value_or(false);
    // A parameter the driver does not report reads as 0, and an unreported adaptive flag reads as
    // false.
    for (const auto& [ours, theirs] : kCoalesceFields)
      p.*ours = (c.*theirs).value_or(0);
  }
  void SetCoalesceParams(const PnicCoalesceParams& p) override {
    LinuxNet::Coalesce current = Kernel([&] { return ctx_.kernel.GetCoalesce(Name()); });
    LinuxNet::Coalesce change;
    // Only what the driver has and what differs is sent: a driver refuses
    // parameters it lacks even when they are left as they are.
    for (const auto& [ours, theirs] : kCoalesceFields)
      if ((current.*theirs).has_value() && *(current.*theirs) != p.*ours)
        change.*theirs = p.*ours;
    if (current.adaptiveRx && *current.adaptiveRx != p.adaptiveRx)
      change.adaptiveRx = p.adaptiveRx;
    if (current.adaptiveTx && *current.adaptiveTx != p.adaptiveTx)
      change.adaptiveTx = p.adaptiveTx;
    LinuxNet::Coalesce back;
    // back holds the old value of exactly the fields sent, so the undo touches nothing else.
    for (const auto& [ours, theirs] : kCoalesceFields)
      if ((change.*theirs).has_value())
        back.*theirs = current.*theirs;
    if (change.adaptiveRx)
      back.adaptiveRx = current.adaptiveRx;
    if (change.adaptiveTx)
      back.adaptiveTx = current.adaptiveTx;
    const std::string dev = Name();
    KernelView& kernel = ctx_.kernel;
    // The step runs even when nothing differs, with an empty change.
    Change(
        "ethtool -C " + dev, [&kernel, dev, change] { kernel.SetCoalesce(dev, change); },
        "ethtool -C " + dev + " as it was",
        [&kernel, dev, back] { kernel.SetCoalesce(dev, back); });
  }
  void GetRingParams(PnicRingParams& maximums, PnicRingParams& current) const override {
    LinuxNet::Rings rings = Kernel([&] { return ctx_.kernel.GetRings(Name()); });
    // The first member of each PnicRingParams is always 0; maximums come as the kernel gives them,
    // and unreported current sizes read as 0.
    maximums = {0, rings.rxMax, rings.rxMiniMax, rings.rxJumboMax, rings.txMax};
    current = {0, rings.rx.value_or(0), rings.rxMini.value_or(0), rings.rxJumbo.value_or(0),
               rings.tx.value_or(0)};
  }
  void SetRingParams(const PnicRingParams& params) override {
    LinuxNet::Rings change;
    // A 0 means "leave this ring alone", so no ring can be set to 0. For example, rx 4096 with tx
    // 0 sends only rx.
    if (params.rx)
      change.rx = params.rx;
    if (params.rxMini)
      change.rxMini = params.rxMini;
    if (params.rxJumbo)
      change.rxJumbo = params.rxJumbo;
    if (params.tx)
      change.tx = params.tx;
    const std::string dev = Name();
    KernelView& kernel = ctx_.kernel;
    const LinuxNet::Rings current = Kernel([&] { return kernel.GetRings(dev); });
    LinuxNet::Rings back;
    // The undo sends the old size of each ring that was sent; one the driver never reported stays
    // empty in back and is not sent.
    for (auto member : {&LinuxNet::Rings::rx, &LinuxNet::Rings::rxMini, &LinuxNet::Rings::rxJumbo,
                        &LinuxNet::Rings::tx})
      if ((change.*member).has_value())
        back.*member = current.*member;
    Change(
        "ethtool -G " + dev, [&kernel, dev, change] { kernel.SetRings(dev, change); },
        "ethtool -G " + dev + " as it was", [&kernel, dev, back] { kernel.SetRings(dev, back); });
  }
  void SetPauseParams(const PnicPauseParams& params) override {
    // All three values are always sent, whatever the kernel has now.
    LinuxNet::Pause change;
    change.autoneg = params.autoNegotiation;
    change.rx = params.rx;
    change.tx = params.tx;
    const std::string dev = Name();
    KernelView& kernel = ctx_.kernel;
    // A driver that refuses pause readings makes this call throw, unlike GetPauseParams, which
    // turns the refusal into "not supported".
    const LinuxNet::Pause back = Kernel([&] { return kernel.GetPause(dev); });
    Change(
        "ethtool -A " + dev, [&kernel, dev, change] { kernel.SetPause(dev, change); },
        "ethtool -A " + dev + " as it was", [&kernel, dev, back] { kernel.SetPause(dev, back); });
  }
  /// Queue counts are the driver's channels: combined channels count as both
  /// receive and transmit queues.
  void GetNetqueueInfo(PnicNetqueueInfo& info) const override {
    // For example, combined 8 with rx and tx unreported gives 8 and 8; rx 4 with combined 2 gives
    // an rx count of 6.
    LinuxNet::Channels channels = Kernel([&] { return ctx_.kernel.GetChannels(Name()); });
    uint32_t combined = channels.combined.value_or(0);
    info.rxQueueCount = channels.rx.value_or(0) + combined;
    info.txQueueCount = channels.tx.value_or(0) + combined;
  }
  void SetNetqueueInfo(const PnicNetqueueInfo& info) override {
    // Only queue counts can be changed; any load-balancer selection or setting bit is unavailable.
    if (info.balancerStateSelected || info.pluginStateSelected || info.settingMask)
      Ops::Unavailable("SetNetqueueInfo (load balancer)");
    LinuxNet::Channels current = Kernel([&] { return ctx_.kernel.GetChannels(Name()); });
    LinuxNet::Channels change;
    // The first branch is for drivers that report only combined channels. For example, with
    // combined 8, an rx of 4 selected alone keeps tx at 8 and is refused; 4 and 4 set combined to
    // 4.
    if (current.combined && !current.rx && !current.tx) {
      // Combined channels carry both directions: both counts must agree.
      uint32_t rx = info.rxCountSelected ? info.rxQueueCount : *current.combined;
      uint32_t tx = info.txCountSelected ? info.txQueueCount : *current.combined;
      if (rx != tx)
        Refuse(Name() + ": the driver " + Driver().driver +
               " has combined queues only, so the receive and transmit counts are the same");
      change.combined = rx;
    } else {
      // Drivers with separate counts get only rx and tx; combined channels are left unchanged.
      if (info.rxCountSelected)
        change.rx = info.rxQueueCount;
      if (info.txCountSelected)
        change.tx = info.txQueueCount;
    }
    LinuxNet::Channels back;
    for (auto member :
         {&LinuxNet::Channels::rx, &LinuxNet::Channels::tx, &LinuxNet::Channels::combined})
      if ((change.*member).has_value())
        back.*member = current.*member;
    const std::string dev = Name();
    KernelView& kernel = ctx_.kernel;
    Change(
        "ethtool -L " + dev, [&kernel, dev, change] { kernel.SetChannels(dev, change); },
        "ethtool -L " + dev + " as it was",
        [&kernel, dev, back] { kernel.SetChannels(dev, back); });
  }
  void GetEepromDump(std::vector<uint8_t>& data, uint32_t length, uint32_t offset) const override {
    data = Kernel([&] { return ctx_.kernel.ReadEeprom(Name(), offset, length); });
  }
  void SetEepromValue(uint32_t magic, uint32_t offset, uint32_t value) override {
    // The value is refused before anything is read or written.
    if (value > 0xff)
      Refuse(Name() + ": an EEPROM value is one byte, 0 to 255");
    WriteEeprom(magic, offset, {static_cast<uint8_t>(value)});
  }
  void SetEepromFromFile(uint32_t magic, const std::string& file) override {
    std::ifstream in(file, std::ios::binary);
    if (!in)
      Refuse("Cannot read " + file + ": " + std::strerror(errno));
    // The extra parentheses keep the declaration from being parsed as a function. The whole file
    // is read as raw bytes and written from offset 0.
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(in)),
                              std::istreambuf_iterator<char>());
    // The kernel refuses a write of no bytes; and reading "no bytes" back
    // for the undo would read the whole EEPROM.
    if (data.empty())
      Refuse("Cannot write " + file + " to the EEPROM of " + Name() + ": the file is empty");
    WriteEeprom(magic, 0, data);
  }
  void GetRegisterDump(std::vector<uint32_t>& words) const override {
    LinuxNet::RegisterDump dump = Kernel([&] { return ctx_.kernel.DumpRegisters(Name()); });
    // The dump is rounded up to whole words and the tail is zero-filled: 10 bytes give 3 words,
    // with the last two bytes zero. Bytes keep their in-memory order.
    words.assign((dump.data.size() + 3) / 4, 0);
    if (!dump.data.empty()) // memcpy's pointers must be valid even for no bytes
      std::memcpy(words.data(), dump.data.data(), dump.data.size());
  }
  void RunSelfTest(PnicSelfTestResult& result, bool online) override {
    // The kernel call takes the opposite flag, so online true passes false. Each result becomes
    // "test: value".
    LinuxNet::SelfTestResult run = Kernel([&] { return ctx_.kernel.RunSelfTest(Name(), !online); });
    result.failed = run.failed;
    result.info.clear();
    for (const auto& [test, value] : run.results)
      result.info.push_back(test + ": " + std::to_string(value));
  }
  void GetPnicStats(PnicStats& s) const override;

  /// The link; throws when \p name_ is no NIC of the host.
  const LinuxNet::Link& Link() const {
    // Only a link that exists and that IsNic accepts is cached; otherwise the call refuses. This
    // is public so that Dcb can use it as an existence check.
    if (!link_) {
      std::optional<LinuxNet::Link> link = FindLink(ctx_, name_);
      if (!link || !IsNic(*link))
        Refuse("There is no physical NIC named " + name_ + " on " + ctx_.spec);
      link_ = std::move(link);
    }
    return *link_;
  }

private:
  // The name comes from the link rather than name_, so every caller first checks that the NIC
  // exists.
  const std::string& Name() const { return Link().name; }
  /// Makes one change as a plan of one step.
  void Change(std::string text, std::function<void()> make, std::string undoText,
              std::function<void()> undo) {
    // Every single-step setter goes through here, so the caches are always dropped after the step
    // runs.
    Plan plan;
    plan.Add(std::move(text), std::move(make), std::move(undoText), std::move(undo));
    ctx_.Run(std::move(plan));
    Refresh();
  }
  /// Writes \p data at \p offset; the bytes there before are read first,
  /// to be written back if the command is taken back.
  void WriteEeprom(uint32_t magic, uint32_t offset, const std::vector<uint8_t>& data) {
    // The old bytes are read with the same offset and length as the write, and the undo writes
    // them back with the same magic.
    const std::string dev = Name();
    KernelView& kernel = ctx_.kernel;
    const std::vector<uint8_t> before =
        Kernel([&] { return kernel.ReadEeprom(dev, offset, static_cast<uint32_t>(data.size())); });
    Change(
        "ethtool -E " + dev + " offset " + std::to_string(offset) + " length " +
            std::to_string(data.size()),
        [&kernel, dev, magic, offset, data] { kernel.WriteEeprom(dev, magic, offset, data); },
        "ethtool -E " + dev + " with the bytes as they were",
        [&kernel, dev, magic, offset, before] { kernel.WriteEeprom(dev, magic, offset, before); });
  }
  /// Sets the changeable features back to \p before where they differ now.
  static void RestoreFeatures(KernelView& kernel, const std::string& dev,
                              const std::vector<LinuxNet::Feature>& before) {
    // The features are read when the undo runs. Any feature now absent, or fixed in before, is
    // skipped, and every difference is sent in a single SetFeatures call.
    std::vector<LinuxNet::Feature> now = kernel.GetFeatures(dev);
    std::vector<std::pair<std::string, bool>> changes;
    for (const LinuxNet::Feature& was : before)
      for (const LinuxNet::Feature& is : now)
        if (was.changeable && is.name == was.name && is.active != was.active)
          changes.emplace_back(was.name, was.active);
    if (!changes.empty())
      kernel.SetFeatures(dev, changes);
  }
  const LinuxNet::LinkModes& Modes() const {
    // Cached until Refresh; SetSpeedDuplex and GetPnicInfo read settings directly instead.
    if (!modes_)
      modes_ = Kernel([&] { return ctx_.kernel.GetLinkSettings(Name()); }).modes;
    return *modes_;
  }
  const LinuxNet::DriverInfo& Driver() const {
    if (!driver_)
      driver_ = Kernel([&] { return ctx_.kernel.GetDriverInfo(Name()); });
    return *driver_;
  }
  Context& ctx_;                                       ///< The host.
  std::string name_;                                   ///< As asked for.
  // These caches are mutable so that const getters can fill them; Refresh resets all three.
  mutable std::optional<LinuxNet::Link> link_;         ///< Read on first use.
  mutable std::optional<LinuxNet::LinkModes> modes_;   ///< Speed and duplex.
  mutable std::optional<LinuxNet::DriverInfo> driver_; ///< Driver information.
};

void Nic::GetPnicStats(PnicStats& s) const {
  // The counters are those of the cached link message, so they are only as new as the construction
  // or the last Refresh.
  const LinuxNet::LinkStats& k = Link().stats;
  s.txPackets = k.txPackets;
  s.rxPackets = k.rxPackets;
  s.txBytes = k.txBytes;
  s.rxBytes = k.rxBytes;
  s.txErrors = k.txErrors;
  s.rxErrors = k.rxErrors;
  s.txDropped = k.txDropped;
  s.rxDropped = k.rxDropped;
  s.rxMulticast = k.multicast;
  s.rxLengthErrors = k.rxLengthErrors;
  s.rxOverErrors = k.rxOverErrors;
  s.rxCrcErrors = k.rxCrcErrors;
  s.rxFrameErrors = k.rxFrameErrors;
  s.rxFifoErrors = k.rxFifoErrors;
  s.rxMissedErrors = k.rxMissedErrors;
  s.txAbortedErrors = k.txAbortedErrors;
  s.txFifoErrors = k.txFifoErrors;
  s.txCarrierErrors = k.txCarrierErrors;
  s.txHeartbeatErrors = k.txHeartbeatErrors;
  s.txWindowErrors = k.txWindowErrors;
  s.collisions = k.collisions;
  // The kernel counts neither broadcasts nor sent multicasts; a driver may
  // (ethtool -S). Without a driver counter the value is all ones, which the
  // listing shows as -1: "not counted", never a made-up 0.
  s.rxBroadcast = s.txBroadcast = s.txMulticast = UINT64_MAX;
  std::vector<std::pair<std::string, uint64_t>> driver;
  // A driver that refuses statistics leaves the list empty; any other error propagates.
  try {
    driver = Kernel([&] { return ctx_.kernel.GetDriverStats(Name()); });
  } catch (const HostCtl::Lib::HostCtlException& e) {
    if (!Unsupported(e))
      throw;
  }
  // Names are matched exactly. When a driver reports several aliases, the last one in its list
  // wins.
  for (const auto& [name, value] : driver) {
    if (name == "rx_broadcast" || name == "rx_bcast_packets" || name == "rx_broadcast_packets")
      s.rxBroadcast = value;
    else if (name == "tx_broadcast" || name == "tx_bcast_packets" || name == "tx_broadcast_packets")
      s.txBroadcast = value;
    else if (name == "tx_multicast" || name == "tx_mcast_packets" || name == "tx_multicast_packets")
      s.txMulticast = value;
  }
}

void Nic::GetHwCapabilities(PnicHwCapabilities& caps) const {
  std::vector<LinuxNet::Feature> features = Kernel([&] { return ctx_.kernel.GetFeatures(Name()); });
  // Every bit starts clear, so a feature the kernel does not list stays unsupported and inactive.
  caps = {};
  auto mark = [&](int bit, bool supported, bool active) {
    if (supported)
      caps.supported |= uint64_t{1} << bit;
    if (active)
      caps.activated |= uint64_t{1} << bit;
  };
  // Bits as GetHwCapName names them (Host.cpp); a feature that is fixed off
  // is one the device does not have.
  static const std::pair<int, std::vector<const char*>> byFeature[] = {
      {0, {"rx-checksum"}},
      {1, {"tx-checksum-ipv4", "tx-checksum-ip-generic"}},
      {2, {"rx-checksum"}},
      {3, {"tx-checksum-ipv6", "tx-checksum-ip-generic"}},
      {4, {"tx-tcp-segmentation"}},
      {5, {"tx-tcp6-segmentation"}},
      {6, {"tx-scatter-gather"}},
      {7, {"tx-scatter-gather-fraglist"}},
      {8, {"tx-vlan-hw-insert"}},
      {9, {"rx-vlan-hw-parse"}},
      {10, {"rx-lro"}},
      {11, {"rx-hashing"}},
      {12, {"tx-udp_tnl-segmentation"}},
      {13, {"tx-udp_tnl-csum-segmentation"}},
      {15, {"highdma"}},
      {18, {"rx-ntuple-filter"}}};
  // Several feature names can map to one bit and one name to several bits; marks are OR-ed. An
  // active, fixed rx-checksum sets bits 0 and 2 as both supported and activated.
  for (const auto& [bit, names] : byFeature)
    for (const LinuxNet::Feature& feature : features)
      if (std::find_if(names.begin(), names.end(),
                       [&](const char* n) { return feature.name == n; }) != names.end())
        mark(bit, feature.changeable || feature.active, feature.active);
  // A driver refusal leaves bit 17 clear; any enabled wake-on bit marks it activated.
  try {
    LinuxNet::WakeOnLan wol = Kernel([&] { return ctx_.kernel.GetWakeOnLan(Name()); });
    mark(17, wol.supported != 0, wol.enabled != 0);
  } catch (const HostCtl::Lib::HostCtlException& e) {
    if (!Unsupported(e))
      throw;
  }
  PnicPauseParams pause;
  // Pause refusals are already handled inside GetPauseParams.
  GetPauseParams(pause);
  mark(19, pause.supported, pause.rx || pause.tx);
  // Bit 23 is both supported and activated exactly when the link has virtual functions.
  mark(23, Link().numVfs > 0, Link().numVfs > 0);
  // For example, maxMtu 9000 with mtu 1500 marks bit 25 supported but not activated.
  mark(25, Link().maxMtu > 1500, Link().mtu > 1500);
}

/// DCB of one NIC, read through dcbnl.
class Dcb final : public Ops::Dcb {
public:
  Dcb(Context& ctx, std::string name) : ctx_(ctx), name_(std::move(name)) {}
  // When both DCBX flags are set, IEEE takes precedence over CEE; with no DCBX reading the mode is
  // unknown.
  uint32_t GetMode() const override {
    const LinuxNet::DcbInfo& info = Info();
    if (!info.dcbx)
      return DcbModeUnknown;
    if (*info.dcbx & LinuxNet::DcbxIeee)
      return DcbModeIeee;
    if (*info.dcbx & LinuxNet::DcbxCee)
      return DcbModeCee;
    return DcbModeUnknown;
  }
  bool IsEnabled() const override { return Info().enabled; }
  DcbCapabilities GetCapabilities() const override {
    DcbCapabilities caps;
    // Without a capabilities reading, the default DcbCapabilities is returned.
    if (const auto& c = Info().capabilities) {
      caps.priorityGroup = c->priorityGroups;
      caps.priorityFlowControl = c->priorityFlowControl;
      caps.upToTcMap = c->upToTc;
      caps.pgTrafficClasses = c->pgTrafficClasses;
      caps.pfcTrafficClasses = c->pfcTrafficClasses;
    }
    return caps;
  }
  bool IsPfcEnabled() const override {
    const auto& ieee = Info().ieee;
    // PFC is on when any bit of the IEEE PFC enabled mask is set.
    return ieee && ieee->pfc && ieee->pfc->enabled != 0;
  }
  uint8_t GetPfcConfig() const override {
    const auto& ieee = Info().ieee;
    return ieee && ieee->pfc ? ieee->pfc->enabled : 0;
  }
  DcbIeeeEtsConfig GetIeeeEtsConfig() const override {
    DcbIeeeEtsConfig config;
    const auto& ieee = Info().ieee;
    // Refused rather than returning defaults, so a caller can tell "no ETS" from zeros.
    if (!ieee || !ieee->ets)
      Refuse(name_ + ": the driver reports no IEEE ETS configuration");
    const LinuxNet::DcbEts& ets = *ieee->ets;
    config.willing = ets.willing;
    config.supportedCapacity = ets.etsCapability;
    config.creditBasedShaper = ets.creditBasedShaper ? "Supported" : "Not Supported";
    config.txBandwidth = ets.txBandwidth;
    config.rxBandwidth = ets.rxBandwidth;
    config.tsaTable = ets.tsa;
    config.priorityAssignment = ets.priorityTc;
    config.recommendedBandwidth = ets.recommendedBandwidth;
    config.recommendedTsa = ets.recommendedTsa;
    config.recommendedPriority = ets.recommendedPriorityTc;
    return config;
  }
  DcbIeeePfcConfig GetIeeePfcConfig() const override {
    DcbIeeePfcConfig config;
    const auto& ieee = Info().ieee;
    if (!ieee || !ieee->pfc)
      Refuse(name_ + ": the driver reports no IEEE PFC configuration");
    const LinuxNet::DcbPfc& pfc = *ieee->pfc;
    config.trafficClasses = pfc.capability;
    config.mask = pfc.enabled;
    config.macsecBypass = pfc.macsecBypass;
    // The config fields are single bytes, so larger readings are clamped to 255: a delay of 300
    // shows as 255, as do frame counters above 255.
    config.delay = static_cast<uint8_t>(std::min<uint16_t>(pfc.delay, 255));
    for (std::size_t i = 0; i < 8; ++i) {
      config.sentFrames[i] = static_cast<uint8_t>(std::min<uint64_t>(pfc.requests[i], 255));
      config.receivedFrames[i] = static_cast<uint8_t>(std::min<uint64_t>(pfc.indications[i], 255));
    }
    return config;
  }
  std::vector<DcbAppInfo> GetAppInfo() const override {
    // Selector codes 0 to 5 index this table and any other code shows as "Unknown"; protocol and
    // priority are decimal text, so selector 1 with protocol 1234 gives "Ethertype" and "1234".
    static const char* const selectors[] = {
        "Reserved", "Ethertype", "TCP/SCTP Port", "UDP/DCCP Port", "TCP/SCTP/UDP/DCCP Port",
        "DSCP"};
    std::vector<DcbAppInfo> apps;
    if (const auto& ieee = Info().ieee)
      for (const LinuxNet::DcbApp& app : ieee->apps)
        apps.push_back({app.selector < 6 ? selectors[app.selector] : "Unknown",
                        std::to_string(app.protocol), std::to_string(app.priority)});
    return apps;
  }

private:
  const LinuxNet::DcbInfo& Info() const {
    if (!info_) {
      // The temporary Nic is built only to refuse names that are not NICs before dcbnl is asked.
      // The reading is then cached for this object's life, with no refresh.
      Nic nic(ctx_, name_);
      nic.Link();
      info_ = Kernel([&] { return ctx_.kernel.GetDcb(name_); });
    }
    return *info_;
  }
  Context& ctx_;                                  ///< The host.
  std::string name_;                              ///< The NIC.
  mutable std::optional<LinuxNet::DcbInfo> info_; ///< Read on first use.
};

} // namespace

// Nothing is read here; an unknown name throws at the first getter, not at creation.
std::unique_ptr<Ops::Pnic> MakePnic(Context& ctx, const std::string& name) {
  return std::make_unique<Nic>(ctx, name);
}

std::unique_ptr<Ops::Pnic> MakeListedPnic(Context& ctx, const LinuxNet::Link& link,
                                          const LinuxNet::LinkModes* modes) {
  // The link and modes are copied; a null modes is read from the kernel on first need.
  return std::make_unique<Nic>(ctx, link.name, link,
                               modes ? std::optional<LinuxNet::LinkModes>(*modes) : std::nullopt);
}

std::unique_ptr<Ops::Dcb> MakeDcb(Context& ctx, const std::string& name) {
  return std::make_unique<Dcb>(ctx, name);
}

} // namespace LinuxHost
