//===- NicStats.cpp - NIC and VLAN statistics -----------------------------===//
//
// network nic stats get, vlan stats get and vlan stats set: the packet
// counters of one physical NIC, and the per-VLAN counters of a NIC that is an
// uplink of a virtual switch.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "common/FieldTable.h"
#include "nic.h"

#include "Fabrik/Call.h"
#include "Fabrik/MetaObj.h"
#include "HostCtl/Lib.h"
#include "HostCtl/Network/PnicRecords.h"
#include "HostCtl/Network/Switching.h"
#include "TvkCtl/Network/PnicImpl.h"
#include "TvkCtl/Network/Switching.h"
#include "common/ParameterTable.h"

#include <algorithm>

namespace CorvexCli::NetworkNamespace {

using namespace Fabrik;
using HostCtl::Lib::HostCtlException;
using HostCtl::Network::PnicStats;

namespace {

const std::string kNicName = "nic-name";
const std::string kEnabled = "enabled";
const std::string kNicNameDescription = "Name of the NIC to get statistics from.";

const std::string kNic = "Nic";
const std::string kNicNameField = "NIC Name";
const std::string kVlanNic = "NIC";
const std::string kVlanIdField = "VLAN ID";
const std::string kPacketsReceived = "Packets received";
const std::string kPacketsSent = "Packets sent";
// Appended directly to the NIC name, hence the leading space.
const std::string kNotConnected = " is not a valid NIC connected to any virtual switch.";

/// The counters of "Nic", in field order.
struct NicCounter {
  // The text is both the field name in the result and the column name in the default output.
  const char* field;          ///< Field name.
  // Pointer to the PnicStats member, read for a given record as stats.*value.
  uint64_t PnicStats::*value; ///< Counter of the record.
};
// This order sets both the structure's field order and the default columns, since both are built
// by looping over this table.
const NicCounter kNicCounters[] = {
    {"Packets received", &PnicStats::rxPackets},
    {"Packets sent", &PnicStats::txPackets},
    {"Bytes received", &PnicStats::rxBytes},
    {"Bytes sent", &PnicStats::txBytes},
    {"Receive packets dropped", &PnicStats::rxDropped},
    {"Transmit packets dropped", &PnicStats::txDropped},
    {"Multicast packets received", &PnicStats::rxMulticast},
    {"Broadcast packets received", &PnicStats::rxBroadcast},
    {"Multicast packets sent", &PnicStats::txMulticast},
    {"Broadcast packets sent", &PnicStats::txBroadcast},
    {"Total receive errors", &PnicStats::rxErrors},
    {"Receive length errors", &PnicStats::rxLengthErrors},
    {"Receive over errors", &PnicStats::rxOverErrors},
    {"Receive CRC errors", &PnicStats::rxCrcErrors},
    {"Receive frame errors", &PnicStats::rxFrameErrors},
    {"Receive FIFO errors", &PnicStats::rxFifoErrors},
    {"Receive missed errors", &PnicStats::rxMissedErrors},
    {"Total transmit errors", &PnicStats::txErrors},
    {"Transmit aborted errors", &PnicStats::txAbortedErrors},
    {"Transmit carrier errors", &PnicStats::txCarrierErrors},
    {"Transmit FIFO errors", &PnicStats::txFifoErrors},
    {"Transmit heartbeat errors", &PnicStats::txHeartbeatErrors},
    {"Transmit window errors", &PnicStats::txWindowErrors},
};

/// The one parameter of the commands that read one NIC's counters.
const ParameterDef kNicNameParameters[] = {
    {kNicName, "n", CallSpec::String, true, kNicNameDescription},
};

/// The first switch, in the host's order, that has \p nic as an uplink.
std::unique_ptr<HostCtl::Network::Portset>
FindUplinkSwitch(TvkCtl::Network::VirtualSwitchInfoImpl& switches, const std::string& nic) {
  // Returns the first switch whose uplink list holds exactly this name, skipping null entries. The
  // match is moved out of the list GetAllSwitches returned, which the range-for keeps alive until
  // the loop ends.
  for (auto& portset : switches.GetAllSwitches()) {
    if (!portset)
      continue;
    std::vector<std::string> uplinks = portset->GetUplinks();
    if (std::find(uplinks.begin(), uplinks.end(), nic) != uplinks.end())
      return std::move(portset);
  }
  // No switch with this uplink gives null, which both VLAN commands report as not connected.
  return nullptr;
}

} // namespace

// network nic stats get

static std::shared_ptr<MetaObj::MetaStruct> NicStatsGetStructure() {
  // NIC Name comes first, then one integer field per counter in kNicCounters order.
  auto structure = MetaObj::MetaStruct::New(kNic);
  structure->SetField(kNicNameField, MetaObj::MetaString::New());
  for (const NicCounter& counter : kNicCounters)
    structure->SetField(counter.field, MetaObj::MetaInt::New());
  return structure;
}

static void RunNicStatsGet(const CallSpec::Input& input, CallSpec::Output& output) {
  try {
    auto list = MetaObj::MetaList::New(MetaObj::Struct, NicStatsGetStructure());
    // The NIC object is built from the name directly, with no list lookup; the row shows the name
    // the object reports.
    TvkCtl::Network::PnicImpl nic(input.GetParameter(kNicName));
    PnicStats stats{};
    nic.GetPnicStats(stats);
    auto row = NicStatsGetStructure();
    row->SetField(kNicNameField, nic.GetName());
    for (const NicCounter& counter : kNicCounters)
      row->SetField(counter.field, static_cast<long>(stats.*counter.value));
    // The result is a one-row list, so the header output can take the NIC name from that row.
    list->Add(row);
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(std::string("Unable to get stats for NIC: ") + e.what());
  }
}

// Joins the counter names with commas and no spaces, giving "Packets received,Packets sent,..."
// for the fields: default.
static std::string NicStatsGetColumns() {
  std::string fields;
  for (const NicCounter& counter : kNicCounters) {
    if (!fields.empty())
      fields += ',';
    fields += counter.field;
  }
  return fields;
}

constexpr OutputDefault kNicStatsGetOutput[] = {
    {{"header:", kNic}, {"NIC statistics for %", kNicNameField, "%"}},
    {{"fields:", kNic}, {}, {}, NicStatsGetColumns}};

constexpr CommandDef kNicStatsGetCommand = {
    .description = "Get NIC statistics for a given interface.",
    .formatter = "simple",
    .output = kNicStatsGetOutput,
    .parameters = kNicNameParameters,
    .result = ResultDef::ListOf(NicStatsGetStructure),
    .run = RunNicStatsGet,
};
CORVEX_DEFINE_COMMAND(NicStatsGet, kNicStatsGetCommand)

// network nic vlan stats get

static std::shared_ptr<MetaObj::MetaStruct> NicVlanStatsGetStructure() {
  auto structure = MetaObj::MetaStruct::New(kVlanNic);
  structure->SetField(kVlanIdField, MetaObj::MetaInt::New());
  structure->SetField(kPacketsReceived, MetaObj::MetaInt::New());
  structure->SetField(kPacketsSent, MetaObj::MetaInt::New());
  return structure;
}

static void RunNicVlanStatsGet(const CallSpec::Input& input, CallSpec::Output& output) {
  try {
    auto list = MetaObj::MetaList::New(MetaObj::Struct, NicVlanStatsGetStructure());
    const std::string& name = input.GetParameter(kNicName);
    TvkCtl::Network::VirtualSwitchInfoImpl switches;
    std::unique_ptr<HostCtl::Network::Portset> portset = FindUplinkSwitch(switches, name);
    if (!portset) {
      output.AddErrorMessage(name + kNotConnected);
      return;
    }
    // One row per VLAN entry the switch returns for this uplink name.
    for (const HostCtl::Network::VlanStats& entry : portset->GetVlanStats(name)) {
      auto row = NicVlanStatsGetStructure();
      row->SetField(kVlanIdField, static_cast<long>(entry.vlanId));
      row->SetField(kPacketsReceived, static_cast<long>(entry.received));
      row->SetField(kPacketsSent, static_cast<long>(entry.sent));
      list->Add(row);
    }
    // No entries are taken to mean VLAN statistics are off for this NIC, so an empty result is an
    // error rather than an empty list.
    if (list->GetCount() == 0) {
      output.AddErrorMessage("VLAN stats are disabled for " + name + " please enable them first.");
      return;
    }
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(std::string("Unable to get VLAN stats: ") + e.what());
  }
}

constexpr TextRef kNicVlanStatsGetColumns[] = {kPacketsReceived, kPacketsSent};
constexpr OutputDefault kNicVlanStatsGetOutput[] = {
    {{"header:", kVlanNic}, {"VLAN %", kVlanIdField, "%"}},
    {{"fields:", kVlanNic}, {}, kNicVlanStatsGetColumns}};

constexpr CommandDef kNicVlanStatsGetCommand = {
    .description = "List VLAN statistics for active VLAN's on the NIC.",
    .formatter = "simple",
    .output = kNicVlanStatsGetOutput,
    .parameters = kNicNameParameters,
    .result = ResultDef::ListOf(NicVlanStatsGetStructure),
    .run = RunNicVlanStatsGet,
};
CORVEX_DEFINE_COMMAND(NicVlanStatsGet, kNicVlanStatsGetCommand)

// network nic vlan stats set

const ParameterDef kNicVlanStatsSetParameters[] = {
    {kNicName, "n", CallSpec::String, true, kNicNameDescription},
    {kEnabled, "e", CallSpec::Boolean, true, "Whether to enable or disable VLAN statistics"},
};

static void RunNicVlanStatsSet(const CallSpec::Input& input, CallSpec::Output& output) {
  try {
    const std::string& name = input.GetParameter(kNicName);
    bool enabled = input.GetParameterBool(kEnabled);
    TvkCtl::Network::VirtualSwitchInfoImpl switches;
    // The same switch search as vlan stats get, so a NIC that is not an uplink of any switch is
    // refused before anything is changed.
    std::unique_ptr<HostCtl::Network::Portset> portset = FindUplinkSwitch(switches, name);
    if (!portset) {
      output.AddErrorMessage(name + kNotConnected);
      return;
    }
    // The NIC name is passed along because one switch can have several uplinks, and the setting
    // applies to this one.
    portset->SetVlanStatsEnabled(name, enabled);
    output.SetRootObject(MetaObj::MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(std::string("Unable to set VLAN stats: ") + e.what());
  }
}

constexpr CommandDef kNicVlanStatsSetCommand = {
    .description = "Enable/disable VLAN statistics collection on the NIC.",
    .parameters = kNicVlanStatsSetParameters,
    .run = RunNicVlanStatsSet,
};
CORVEX_DEFINE_COMMAND(NicVlanStatsSet, kNicVlanStatsSetCommand)

} // namespace CorvexCli::NetworkNamespace
