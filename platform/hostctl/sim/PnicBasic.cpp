//===- PnicBasic.cpp - Information, link modes, pause, counters of a NIC ---===//
//
// The NIC information record (ports, link modes, PHY, transceiver, wake-on,
// message level), pause parameters, driver information, speed and duplex,
// negotiation restart, uplink attachments and packet counters of one
// physical NIC, over the side tables of model/NicPart.cpp.
//
//===----------------------------------------------------------------------===//
#include "sim/Pnic.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Presence.h"
#include "model/NicModel.h"
#include "model/Store.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace Sim {

using HostCtl::Lib::HostCtlException;
using Model::Statement;
using Model::Store;
using namespace HostCtl::Network;

namespace {

/// Port names for messages, by port code.
const char* const kPortNames[] = {"TP", "AUI", "BNC", "MII", "FIBRE", "DA", "BACKPLANE"};

// Codes past the end of kPortNames come back as their number, so code 9 reads "9" in a message
// rather than indexing past the table.
std::string PortName(uint32_t code) {
  return code < std::size(kPortNames) ? kPortNames[code] : std::to_string(code);
}

// Only 1 and 2 have names. Any other code, for example 5, reads "code 5", which keeps refusals of
// bad duplex codes readable.
std::string DuplexName(uint32_t code) {
  return code == 1 ? "full" : code == 2 ? "half" : "code " + std::to_string(code);
}

/// Whether \p mode offers \p speed at \p duplex (a mode of duplex 0 offers both).
bool Offers(const PnicLinkMode& mode, uint32_t speed, uint32_t duplex) {
  return mode.speed == speed && (mode.duplex == duplex || mode.duplex == 0);
}

} // namespace

// The stored settings supply every field except linkStatus. That field is derived from the NIC's
// current record and is "Up" only when the NIC is administratively up and has carrier.
void Pnic::GetPnicInfo(PnicInfo& info, int, int) const {
  Store& store = HostStore();
  store.CheckFault("GetPnicInfo", data_.name);
  const PnicData& data = Data();
  Model::NicSettings settings =
      store.Read([&] { return Model::LoadNicSettings(store, data.name); });
  info = std::move(settings.info);
  info.linkStatus = data.adminUp && data.carrier ? "Up" : "Down";
}

void Pnic::GetPauseParams(PnicPauseParams& params) const {
  Store& store = HostStore();
  store.CheckFault("GetPauseParams", data_.name);
  const PnicData& data = Data();
  Model::NicSettings settings =
      store.Read([&] { return Model::LoadNicSettings(store, data.name); });
  params = settings.pause;
  // Pause autonegotiation has a result only while the link is up.
  bool resolved = params.supported && params.autoNegotiation && data.adminUp && data.carrier;
  // Resolution code 1 means the direction is paused, 2 that it is not, and 0 that nothing was
  // resolved. For example, rx true with the link up gives 1, and the same setting with carrier
  // lost gives 0.
  params.rxResolution = resolved ? (params.rx ? 1 : 2) : 0;
  params.txResolution = resolved ? (params.tx ? 1 : 2) : 0;
}

// Only the autonegotiation, rx and tx flags are taken from params, and whether pause is supported
// stays as stored. The NIC must still exist when the write transaction runs.
void Pnic::SetPauseParams(const PnicPauseParams& params) {
  Store& store = HostStore();
  store.CheckFault("SetPauseParams", data_.name);
  store.Write([&] {
    if (!Model::PnicExists(store, data_.name))
      throw HostCtlException("There is no physical NIC named " + data_.name + " on this host");
    Model::NicSettings settings = Model::LoadNicSettings(store, data_.name);
    if (!settings.pause.supported)
      throw HostCtlException("NIC " + data_.name + " does not support pause parameters");
    settings.pause.autoNegotiation = params.autoNegotiation;
    settings.pause.rx = params.rx;
    settings.pause.tx = params.tx;
    Model::SaveNicSettings(store, data_.name, settings);
  });
}

// The driver name and bus come from the NIC record and the versions from its stored settings. A
// NIC without a PCI address reports "N/A" as its bus.
void Pnic::GetDriverInfo(PnicDriverInfo& info) const {
  Store& store = HostStore();
  store.CheckFault("GetDriverInfo", data_.name);
  const PnicData& data = Data();
  Model::NicSettings settings =
      store.Read([&] { return Model::LoadNicSettings(store, data.name); });
  info.driver = data.driver;
  info.version = settings.driverVersion;
  info.firmwareVersion = settings.firmwareVersion;
  info.busInfo = data.hasPci ? data.pciAddress : "N/A";
}

// Each field is applied only when its Changed flag is set, so a caller can alter one setting
// alone. Any refusal throws before SaveNicSettings, so none of the call's changes reach the store.
void Pnic::SetPnicInfo(const PnicInfo& info) {
  Store& store = HostStore();
  store.CheckFault("SetPnicInfo", data_.name);
  const std::string& name = data_.name;
  store.Write([&] {
    if (!Model::PnicExists(store, name))
      throw HostCtlException("There is no physical NIC named " + name + " on this host");
    Model::NicSettings settings = Model::LoadNicSettings(store, name);
    PnicInfo& current = settings.info;
    if (info.portChanged) {
      // The port code must first name an entry of kPortNames and then be listed in the NIC's
      // supportedPorts.
      if (info.port >= std::size(kPortNames))
        throw HostCtlException("Invalid port code " + std::to_string(info.port));
      if (std::find(current.supportedPorts.begin(), current.supportedPorts.end(), info.port) ==
          current.supportedPorts.end())
        throw HostCtlException("Port " + PortName(info.port) + " is not supported by NIC " + name);
      current.port = info.port;
    }
    if (info.phyAddressChanged) {
      // PHY addresses fit in five bits, hence the bound of 31.
      if (info.phyAddress > 31)
        throw HostCtlException("Invalid PHY address " + std::to_string(info.phyAddress) +
                               " for NIC " + name + ": PHY addresses are 0 to 31");
      current.phyAddress = info.phyAddress;
    }
    if (info.virtualAddressChanged)
      current.virtualAddress = info.virtualAddress;
    if (info.transceiverChanged) {
      // Only transceiver codes 0 and 1 are accepted.
      if (info.transceiver > 1)
        throw HostCtlException("Invalid transceiver code " + std::to_string(info.transceiver));
      current.transceiver = info.transceiver;
    }
    if (info.wakeOnChanged) {
      if (!current.supportsWakeOn)
        throw HostCtlException("NIC " + name + " does not support wake-on-LAN");
      // Every code in the list is checked before the list replaces the stored one, so one bad code
      // leaves the stored wake-on modes as they were.
      for (uint32_t code : info.wakeOn)
        if (code > WakeOnSecureOn)
          throw HostCtlException("Invalid wake-on mode code " + std::to_string(code));
      current.wakeOn = info.wakeOn;
    }
    if (info.messageLevelChanged) {
      if (!current.messageLevelSupported)
        throw HostCtlException("The driver of NIC " + name + " has no message level");
      current.messageLevel = info.messageLevel;
    }
    Model::SaveNicSettings(store, name, settings);
  });
}

// Speed 0 with duplex 0 asks for autonegotiation. Any other pair forces that speed and duplex and
// turns autonegotiation off, but only if an advertised mode offers it.
void Pnic::SetSpeedDuplex(uint32_t speed, uint32_t duplex) {
  Store& store = HostStore();
  store.CheckFault("SetSpeedDuplex", data_.name);
  const std::string& name = data_.name;
  store.Write([&] {
    if (!Model::PnicExists(store, name))
      throw HostCtlException("There is no physical NIC named " + name + " on this host");
    Model::NicSettings settings = Model::LoadNicSettings(store, name);
    const std::vector<PnicLinkMode>& modes = settings.info.advertisedModes;
    uint32_t newSpeed = 0;
    uint32_t newDuplex = 0;
    if (speed == 0 && duplex == 0) {
      // Autonegotiation settles on the fastest advertised mode, full duplex
      // before half.
      settings.info.autoNegotiation = true;
      // Take advertised modes 1000/half, 1000/both and 100/full. The first gives 1000 half, and
      // the second replaces it with 1000 full because an equal speed at full duplex wins. The
      // third is slower, so the result is 1000 full.
      for (const PnicLinkMode& mode : modes) {
        uint32_t modeDuplex = mode.duplex == 0 ? 1 : mode.duplex;
        if (mode.speed > newSpeed || (mode.speed == newSpeed && modeDuplex == 1)) {
          newSpeed = mode.speed;
          newDuplex = modeDuplex;
        }
      }
    } else {
      // Speed 0 with a nonzero duplex lands here and is refused, as is any duplex other than 1 or
      // 2.
      if (speed == 0 || (duplex != 1 && duplex != 2))
        throw HostCtlException("Invalid speed " + std::to_string(speed) + " and duplex " +
                               DuplexName(duplex) + " for NIC " + name);
      if (std::none_of(modes.begin(), modes.end(),
                       [&](const PnicLinkMode& mode) { return Offers(mode, speed, duplex); }))
        throw HostCtlException("NIC " + name + " does not support " + std::to_string(speed) +
                               " Mbps at " + DuplexName(duplex) + " duplex");
      settings.info.autoNegotiation = false;
      newSpeed = speed;
      newDuplex = duplex;
    }
    Model::SaveNicSettings(store, name, settings);
    // With no advertised modes, autonegotiation leaves newSpeed at 0. Then only the saved settings
    // change, and the pnic row keeps its speed and duplex.
    if (newSpeed != 0)
      store.Prepare("UPDATE pnic SET speed = ?, duplex = ? WHERE name = ?")
          .BindAll(newSpeed, newDuplex, name)
          .Run();
  });
  // The pnic row may have changed under this object, so the object is marked stale after the
  // write.
  stale_ = true;
}

// Refresh comes first so the up/down check sees the NIC's current record. The call only checks: it
// throws when the NIC is down or autonegotiation is off, and otherwise returns with nothing
// changed.
void Pnic::RestartNegotiation() {
  Store& store = HostStore();
  store.CheckFault("RestartNegotiation", data_.name);
  Refresh();
  const PnicData& data = Data();
  Model::NicSettings settings =
      store.Read([&] { return Model::LoadNicSettings(store, data.name); });
  if (!data.adminUp)
    throw HostCtlException("Cannot restart negotiation on NIC " + data.name + ": the NIC is down");
  if (!settings.info.autoNegotiation)
    throw HostCtlException("Cannot restart negotiation on NIC " + data.name +
                           ": autonegotiation is off");
}

void Pnic::AttachBranch(const std::string& branch, uint16_t vlanId) {
  Store& store = HostStore();
  store.CheckFault("AttachBranch", data_.name);
  // The attachment, with its vlanId, is added inside one write transaction through
  // Model::AddAttachment.
  store.Write([&] { Model::AddAttachment(store, data_.name, branch, vlanId); });
}

void Pnic::DetachBranch(const std::string& branch) {
  Store& store = HostStore();
  store.CheckFault("DetachBranch", data_.name);
  store.Write([&] {
    if (!Model::PnicExists(store, data_.name))
      throw HostCtlException("There is no physical NIC named " + data_.name + " on this host");
    store.Prepare("DELETE FROM pnic_attachment WHERE branch = ? AND trunk = ?")
        .BindAll(branch, data_.name)
        .Run();
    // Changes() counts the rows the DELETE removed. Zero means this branch was not attached to
    // this NIC, which is reported as missing rather than ignored.
    if (store.Changes() == 0)
      HostCtl::Lib::ThrowMissing("Uplink " + branch + " is not attached to " + data_.name);
  });
}

std::vector<PnicAttachment> Pnic::GetAttachments() const {
  Store& store = HostStore();
  store.CheckFault("GetAttachments", data_.name);
  Data();
  return store.Read([&] {
    std::vector<PnicAttachment> attachments;
    Statement rows =
        store.Prepare("SELECT branch, vlan_id FROM pnic_attachment WHERE trunk = ? ORDER BY ord");
    enum { kBranch, kVlanId };
    rows.Bind(1, data_.name);
    while (rows.Step())
      attachments.push_back({rows.Text(kBranch), rows.Int<uint16_t>(kVlanId)});
    return attachments;
  });
}

/// Packet counters.
void Pnic::GetPnicStats(PnicStats& stats) const {
  Store& store = HostStore();
  store.CheckFault("GetPnicStats", data_.name);
  Data();
  std::string text = store.Read([&] {
    Statement row = store.Prepare("SELECT value FROM pnic_record WHERE nic = ? AND kind = 'stats'");
    enum { kValue };
    row.Bind(1, data_.name);
    // A NIC with no stats row parses as an empty object, so every counter reads 0.
    return row.Step() ? row.Text(kValue) : std::string("{}");
  });
  nlohmann::json counters = nlohmann::json::parse(text);
  // Each entry of kPnicStatsKeys pairs a JSON key with a PnicStats member. A key absent from the
  // stored object leaves its counter at 0.
  for (const auto& key : Model::kPnicStatsKeys)
    stats.*key.member = counters.value(key.key, uint64_t{0});
}

} // namespace Sim
