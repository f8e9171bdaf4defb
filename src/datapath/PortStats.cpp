//===- PortStats.cpp - Port and port filter statistics commands -----------===//
//
// network port stats get and network port filter stats get: the packet and
// byte counters of one virtual port, and the counters of its active filters.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "common/FieldTable.h"
#include "datapath.h"

#include "HostCtl/Lib.h"
#include "TvkCtl/Network/Switching.h"
#include "common/ParameterTable.h"

#include <algorithm>
#include <cstdlib>

namespace CorvexCli::NetworkNamespace {

using Fabrik::CallSpec::Input;
using Fabrik::CallSpec::InputSpec;
using Fabrik::CallSpec::Output;
using Fabrik::CallSpec::OutputSpec;
using Fabrik::MetaObj::MetaInt;
using Fabrik::MetaObj::MetaList;
using Fabrik::MetaObj::MetaString;
using Fabrik::MetaObj::MetaStruct;
using HostCtl::Lib::HostCtlException;
using HostCtl::Network::FilterStats;
using HostCtl::Network::PacketStats;
using HostCtl::Network::Port;
using TvkCtl::Network::VirtualSwitchInfoImpl;

namespace {

// Serves two per-port commands that share one lookup. The integer portid parameter is parsed, and
// every switch is scanned for the first port with that id. If no port matches, the run ends with
// an error message before any output object is set. The port command copies twelve packet and byte
// counters into a single row and derives the unicast counts. The filter command sorts the port's
// filter records, keeps the active ones and writes one row for each, with the extended counters
// only where the record has them. Each command builds its column list from the same table that
// defines its structure, so the two stay in step.
const std::string kPortIdParam = "portid";

const std::string kPortStruct = "Port";
const std::string kPortIdField = "Port ID";
const std::string kPacketsReceivedField = "Packets received";
const std::string kPacketsSentField = "Packets sent";
const std::string kBytesReceivedField = "Bytes received";
const std::string kBytesSentField = "Bytes sent";
const std::string kBroadcastReceivedField = "Broadcast packets received";
const std::string kBroadcastSentField = "Broadcast packets sent";
const std::string kMulticastReceivedField = "Multicast packets received";
const std::string kMulticastSentField = "Multicast packets sent";
const std::string kUnicastReceivedField = "Unicast packets received";
const std::string kUnicastSentField = "Unicast packets sent";
const std::string kReceiveDroppedField = "Receive packets dropped";
const std::string kTransmitDroppedField = "Transmit packets dropped";

/// The counter fields of "Port", in structure order (after "Port ID").
const std::string* const kPortCounterFields[] = {
    &kPacketsReceivedField,   &kPacketsSentField,       &kBytesReceivedField,
    &kBytesSentField,         &kBroadcastReceivedField, &kBroadcastSentField,
    &kMulticastReceivedField, &kMulticastSentField,     &kUnicastReceivedField,
    &kUnicastSentField,       &kReceiveDroppedField,    &kTransmitDroppedField};

const std::string kFilterStruct = "Filter";
const std::string kFilterNameField = "Filter name";
const std::string kFilterDirectionField = "Filter direction";

/// A counter of a filter record.
struct FilterCounter {
  const char* field;              ///< Field of "Filter".
  uint64_t FilterStats::*counter; ///< The record's counter.
  bool extended;                  ///< Kept only by filters with extended counters.
};

// PortFilterStatsGetStructure, PortFilterStatsGetColumns and the row loop all walk this table in
// this order, so the fields and columns follow it. A counter whose extended flag is false is
// written for every active filter.
const FilterCounter kFilterCounters[] = {
    {"Packets in", &FilterStats::packetsIn, false},
    {"Packets out", &FilterStats::packetsOut, false},
    {"Packets dropped", &FilterStats::packetsDropped, false},
    {"Packets filtered", &FilterStats::packetsFiltered, true},
    {"Packets faulted", &FilterStats::packetsFaulted, true},
    {"Packets queued", &FilterStats::packetsQueued, true},
    {"Packets injected", &FilterStats::packetsInjected, true},
    {"Packet errors", &FilterStats::packetErrors, true},
};

/// Port kind whose filter directions are reversed.
constexpr int kReversedPortKind = 4;

// Both parameter tables declare the same portid name, so RequestedPort serves both commands.
const ParameterDef kStatsParameters[] = {
    {kPortIdParam, "p", Fabrik::CallSpec::Integer, true, "Port ID for the port to get statistics."},
};

const ParameterDef kFilterStatsParameters[] = {
    {kPortIdParam, "p", Fabrik::CallSpec::Integer, true,
     "Port ID for the port to get filter statistics."},
};

/// The first port of any switch with id \p id, or null.
std::unique_ptr<Port> FindPort(int64_t id) {
  // A fresh switch info object is made for each lookup. Ports are compared across all switches in
  // the order GetAllSwitches returns them, and the first match wins even if another switch has a
  // port with the same id.
  VirtualSwitchInfoImpl switches;
  for (const auto& portset : switches.GetAllSwitches()) {
    if (!portset)
      continue;
    // The ports vector is a temporary kept alive for the loop, and the matching unique_ptr is
    // moved out of it before the vector is destroyed.
    for (auto& port : portset->GetPorts())
      if (port->GetId() == id)
        return std::move(port);
  }
  // Null when no switch has the id; both commands turn this into the same error message.
  return nullptr;
}

/// The requested port id, converted from the text as typed.
int64_t RequestedPort(const Input& input) {
  // strtol stops at the first non-digit and gives 0 when the text starts with none, so "12x" looks
  // up port 12 and "x" looks up port 0.
  return std::strtol(input.GetParameter(kPortIdParam).c_str(), nullptr, 10);
}

/// Counters are shown as the framework's signed integers.
long Shown(uint64_t counter) {
  // Every counter of both commands goes through this one cast, so the output's integer type is
  // decided here.
  return static_cast<long>(counter);
}

} // namespace

// Orders filter records for std::sort. Records with a false direction come first, in ascending
// sortKey order, followed by records with a true direction in descending order. For example,
// (false,"b"), (true,"a"), (false,"a"), (true,"b") sorts to (false,"a"), (false,"b"), (true,"b"),
// (true,"a").
bool sortFilterStats(const FilterStats& a, const FilterStats& b) {
  if (a.direction != b.direction)
    return !a.direction;
  // std::string compares bytes as unsigned characters.
  return a.direction ? b.sortKey < a.sortKey : a.sortKey < b.sortKey;
}

// Derives the unicast count as the total less multicast and broadcast; 100 received with 7
// multicast and 3 broadcast gives 90.
uint64_t UnicastPackets(uint64_t total, uint64_t multicast, uint64_t broadcast) {
  return total - (multicast + broadcast);
}

// network port stats get

static std::shared_ptr<MetaStruct> PortStatsGetStructure() {
  // Port ID comes first, then the counters in kPortCounterFields order, which is also the column
  // order PortStatsGetColumns produces.
  auto structure = MetaStruct::New(kPortStruct);
  structure->SetField(kPortIdField, MetaInt::New());
  for (const std::string* field : kPortCounterFields)
    structure->SetField(*field, MetaInt::New());
  return structure;
}

static void RunPortStatsGet(const Input& input, Output& output) {
  try {
    std::unique_ptr<Port> port = FindPort(RequestedPort(input));
    if (!port) {
      output.AddErrorMessage("Couldn't find requested port");
      return;
    }
    // Both records are value-initialised, so any counter the getters leave untouched shows as 0.
    PacketStats packets{};
    HostCtl::Network::PortStats bytes{};
    port->GetPortStats(bytes);
    port->GetPacketStats(packets);
    auto row = PortStatsGetStructure();
    row->SetField(kPortIdField, static_cast<long>(port->GetId()));
    row->SetField(kPacketsReceivedField, Shown(packets.packetsReceived));
    row->SetField(kPacketsSentField, Shown(packets.packetsSent));
    row->SetField(kBytesReceivedField, Shown(bytes.bytesReceived));
    row->SetField(kBytesSentField, Shown(bytes.bytesSent));
    row->SetField(kBroadcastReceivedField, Shown(packets.broadcastPacketsReceived));
    row->SetField(kBroadcastSentField, Shown(packets.broadcastPacketsSent));
    row->SetField(kMulticastReceivedField, Shown(packets.multicastPacketsReceived));
    row->SetField(kMulticastSentField, Shown(packets.multicastPacketsSent));
    // The unicast fields are not read from the port; each one comes from UnicastPackets applied to
    // the same direction's total, multicast and broadcast counts.
    row->SetField(kUnicastReceivedField,
                  Shown(UnicastPackets(packets.packetsReceived, packets.multicastPacketsReceived,
                                       packets.broadcastPacketsReceived)));
    row->SetField(kUnicastSentField,
                  Shown(UnicastPackets(packets.packetsSent, packets.multicastPacketsSent,
                                       packets.broadcastPacketsSent)));
    row->SetField(kReceiveDroppedField, Shown(packets.receiveDropped));
    row->SetField(kTransmitDroppedField, Shown(packets.transmitDropped));
    // The single row is still wrapped in a list because the command's result is declared as a
    // ListOf this structure.
    auto result = MetaList::New(Fabrik::MetaObj::Struct, PortStatsGetStructure());
    result->Add(row);
    output.SetRootObject(result);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

// Joins the counter names with commas, giving "Packets received,Packets sent,..." and so on. Port
// ID is left out of the columns because the header line shows it through %Port ID%.
static std::string PortStatsGetColumns() {
  std::string fields;
  for (const std::string* field : kPortCounterFields) {
    if (!fields.empty())
      fields += ',';
    fields += *field;
  }
  return fields;
}

constexpr OutputDefault kPortStatsGetOutput[] = {
    {{"header:", kPortStruct}, {"Packet statistics for port %Port ID%"}},
    {{"fields:", kPortStruct}, {}, {}, PortStatsGetColumns}};

constexpr CommandDef kPortStatsGetCommand = {
    .description = "Packet statistics for a given port.",
    .formatter = "simple",
    .output = kPortStatsGetOutput,
    .parameters = kStatsParameters,
    .result = ResultDef::ListOf(PortStatsGetStructure),
    .run = RunPortStatsGet,
};
CORVEX_DEFINE_COMMAND(PortStatsGet, kPortStatsGetCommand)

// network port filter stats get

static std::shared_ptr<MetaStruct> PortFilterStatsGetStructure() {
  // Filter name and direction come first, then every counter of kFilterCounters including the
  // extended ones, so rows for non-extended filters leave those fields as the schema made them.
  auto structure = MetaStruct::New(kFilterStruct);
  structure->SetField(kFilterNameField, MetaString::New());
  structure->SetField(kFilterDirectionField, MetaString::New());
  for (const FilterCounter& counter : kFilterCounters)
    structure->SetField(counter.field, MetaInt::New());
  return structure;
}

static void RunPortFilterStatsGet(const Input& input, Output& output) {
  try {
    std::unique_ptr<Port> port = FindPort(RequestedPort(input));
    if (!port) {
      output.AddErrorMessage("Couldn't find requested port");
      return;
    }
    // The sort runs before the active test, so the active rows keep sortFilterStats order;
    // inactive records are sorted as well but dropped in the loop.
    std::vector<std::unique_ptr<FilterStats>> filters = port->GetFilterStats();
    std::sort(filters.begin(), filters.end(),
              [](const auto& a, const auto& b) { return sortFilterStats(*a, *b); });
    bool reversed = port->GetType() == kReversedPortKind;
    auto result = MetaList::New(Fabrik::MetaObj::Struct, PortFilterStatsGetStructure());
    for (const auto& filter : filters) {
      if (!filter->active)
        continue;
      auto row = PortFilterStatsGetStructure();
      row->SetField(kFilterNameField, filter->name);
      // A direction equal to reversed reads Receive. On an ordinary port a false direction is
      // Receive and a true one is Transmit; on a port of kind kReversedPortKind the two labels
      // swap. Because false sorts first, ordinary ports list their Receive rows before their
      // Transmit rows.
      row->SetField(kFilterDirectionField, filter->direction == reversed ? "Receive" : "Transmit");
      // A counter is written when it is a basic one or when the record keeps extended counters.
      // For a non-extended filter, the five extended fields keep the schema's default.
      for (const FilterCounter& counter : kFilterCounters)
        if (!counter.extended || filter->extended)
          row->SetField(counter.field, Shown((*filter).*counter.counter));
      result->Add(row);
    }
    // The list is still set when the port has no active filters, so an empty result is not an
    // error, unlike a missing port.
    output.SetRootObject(result);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

static std::string PortFilterStatsGetColumns() {
  // The columns start from Filter direction rather than Filter name, because the name is shown in
  // the header.
  std::string fields = kFilterDirectionField;
  for (const FilterCounter& counter : kFilterCounters) {
    fields += ',';
    fields += counter.field;
  }
  return fields;
}

constexpr OutputDefault kPortFilterStatsGetOutput[] = {
    {{"header:", kFilterStruct}, {"Filter statistics for %Filter name%"}},
    {{"fields:", kFilterStruct}, {}, {}, PortFilterStatsGetColumns}};

constexpr CommandDef kPortFilterStatsGetCommand = {
    .description = "Filter statistics for a given port.",
    .formatter = "simple",
    .output = kPortFilterStatsGetOutput,
    .parameters = kFilterStatsParameters,
    .result = ResultDef::ListOf(PortFilterStatsGetStructure),
    .run = RunPortFilterStatsGet,
};
CORVEX_DEFINE_COMMAND(PortFilterStatsGet, kPortFilterStatsGetCommand)

} // namespace CorvexCli::NetworkNamespace
