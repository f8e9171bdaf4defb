//===- Neighbor.cpp - network ip neighbor list|remove, connection list ----===//
//
// Views of a netstack's live state: the neighbour caches (ARP and IPv6
// neighbour discovery) and the open TCP, UDP and raw IP sockets with the
// worlds that own them.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "ip.h"

#include "HostCtl/Lib.h"
#include "TvkCtl/Network/NetworkInfoImpl.h"
#include "TvkCtl/Network/RoutingInfoImpl.h"
#include "TvkCtl/Resource/ResourceInfoImpl.h"
#include "common/FieldTable.h"
#include "common/ParameterTable.h"
#include "ip/IpCommon.h"

#include <array>

namespace CorvexCli::NetworkNamespace {

using Fabrik::CallSpec::Input;
using Fabrik::CallSpec::InputSpec;
using Fabrik::CallSpec::Output;
using Fabrik::CallSpec::OutputSpec;
using Fabrik::MetaObj::MetaBool;
using Fabrik::MetaObj::MetaList;
using Fabrik::MetaObj::MetaStruct;
using HostCtl::Lib::HostCtlException;
using HostCtl::Network::TcpIpConnection;
using TvkCtl::Network::RoutingInfoImpl;

namespace {

// Values accepted by --version for the neighbour list. When the parameter is absent the list
// behaves as "all" and reads both families.
const EnumChoice kListVersionChoices[] = {{"4"}, {"6"}, {"all"}};
// Removal works on one family at a time, so "all" is not offered here and --version is required.
const EnumChoice kRemoveVersionChoices[] = {{"4"}, {"6"}};
// Values accepted by --type for the connection list. Any value other than "all" must equal one
// ConnectionSource proto to select that protocol.
const EnumChoice kConnectionTypeChoices[] = {{"ip"}, {"tcp"}, {"udp"}, {"all"}};

// Netstack the routing service is opened on before the command's own --netstack value is applied.
const std::string kDefaultNetstack = "defaultTcpipStack";
// Start of the error reported when --interface-name matches no interface; the name the user gave
// is appended to it.
const std::string kNoInterface = "Unable to find a Tarvik interface with the name ";

// Fields of "NetworkNeighbor".
const std::string kNeighbor = "Neighbor";
// Each of these strings is used both as a structure field name and as a column name in the output
// defaults. Renaming one changes the result keys and the table headers together.
const std::string kMacAddress = "Mac Address";
const std::string kTvknic = "Tvknic";
// Stored as an integer; the list's output defaults give it the unit "sec".
const std::string kExpiry = "Expiry";
// Shared by both structures. Neighbour rows put the IPv6 neighbour state here (IPv4 rows leave it
// empty), and connection rows put the name returned by TcpStateName.
const std::string kState = "State";
const std::string kType = "Type";

// Fields of "IpConnection".
const std::string kProto = "Proto";
// The queue sizes are cast to long and stored as integers.
const std::string kRecvQ = "Recv Q";
const std::string kSendQ = "Send Q";
// Holds text built by ConnectionEndpointText from an address and its port.
const std::string kLocalAddress = "Local Address";
const std::string kForeignAddress = "Foreign Address";
// Integer world id. "World Name" is looked up from this id, one lookup per row.
const std::string kWorldId = "World ID";
const std::string kCcAlgo = "CC Algo";
const std::string kWorldName = "World Name";

/// TCP state names by state value.
const std::array<const char*, 11> kTcpStates = {
    "CLOSED",     "LISTEN",  "SYN_SENT", "RCVD",       "ESTABLISHED", "CLOSE_WAIT",
    "FIN_WAIT_1", "CLOSING", "LAST_ACK", "FIN_WAIT_2", "TIME_WAIT"};

/// One protocol of the connection listing.
struct ConnectionSource {
  const char* proto; ///< "tcp", "udp" or "ip".
  // Pointer to the NetworkInfoImpl member that fills the vector with this protocol's connections
  // for a netstack key. RunIpConnectionList calls it through ".*" on its one NetworkInfoImpl.
  void (TvkCtl::Network::NetworkInfoImpl::*fetch)(std::vector<TcpIpConnection>&,
                                                  const std::string&);
};

/// Protocols in listing order.
const std::array<ConnectionSource, 3> kConnectionSources = {{
    {"tcp", &TvkCtl::Network::NetworkInfoImpl::GetCurrentTcpTarvikConnections},
    {"udp", &TvkCtl::Network::NetworkInfoImpl::GetCurrentUdpTarvikConnections},
    {"ip", &TvkCtl::Network::NetworkInfoImpl::GetCurrentIpTarvikConnections},
}};

// Builds a new, empty NetworkNeighbor structure on every call. The same function gives the list's
// element template, each row, and the command's declared result shape, so all three keep the same
// fields.
std::shared_ptr<MetaStruct> IpNeighborListStructure() {
  return MakeStructure("NetworkNeighbor", {{kNeighbor, FieldKind::String},
                                           {kMacAddress, FieldKind::String},
                                           {kTvknic, FieldKind::String},
                                           {kExpiry, FieldKind::Integer},
                                           {kState, FieldKind::String},
                                           {kType, FieldKind::String}});
}

/// One neighbour row.
template <typename Neighbor>
std::shared_ptr<MetaStruct> NeighborRow(const Neighbor& neighbor, const std::string& state,
                                        const std::string& type) {
  // Every row starts from its own new structure, so rows share no field storage.
  auto row = IpNeighborListStructure();
  // The template uses only GetAddress, GetMacAddress, GetInterfaceName and GetExpiry. Ipv4Neighbor
  // and Ipv6Neighbor both have these, so one function builds rows for either family.
  row->SetField(kNeighbor, neighbor.GetAddress().GetStringAddress());
  row->SetField(kMacAddress, neighbor.GetMacAddress());
  row->SetField(kTvknic, neighbor.GetInterfaceName());
  // The expiry is cast to long so it fits the Integer field.
  row->SetField(kExpiry, static_cast<long>(neighbor.GetExpiry()));
  // The caller passes state and type because the routing service computes them separately for each
  // family.
  row->SetField(kState, state);
  row->SetField(kType, type);
  return row;
}

} // namespace

// Maps a numeric TCP state to its name by indexing kTcpStates. Any value of 11 or more falls past
// the table and gives an empty string instead of an out-of-range read.
std::string TcpStateName(uint32_t state) {
  return state < kTcpStates.size() ? kTcpStates[state] : "";
}

std::string ConnectionEndpointText(const std::string& address, uint16_t port) {
  if (address.find(':') != std::string::npos)
    return "[" + address + "]:" + std::to_string(port);
  return address + ":" + std::to_string(port);
}

// network ip neighbor list

const ParameterDef kIpNeighborListParameters[] = {
    {"version", "v", Fabrik::CallSpec::String, false, "IP version: %ENUM%",
     ParameterCheck::OneOf(kListVersionChoices)},
    {"netstack", "N", Fabrik::CallSpec::String, false, kNetstackDescription},
    {"interface-name", "i", Fabrik::CallSpec::String, false,
     "The name of the Tarvik network interface to limit the output of this command to; if "
     "unspecified, list neighbors on all interfaces."},
    {"type", "t", Fabrik::CallSpec::String, false,
     "List IP neighbors with given type(e.g. system)."},
};

static void RunIpNeighborList(const Input& input, Output& output) {
  // Failures of the host are not caught here: they reach the command host,
  // which reports them.
  std::string version = input.HasParameter("version") ? input.GetParameter("version") : "all";
  // Opened on the default netstack and then pointed at the command's netstack, in that order, so
  // every later query reads the chosen stack.
  RoutingInfoImpl routing(kDefaultNetstack);
  routing.SetNetstackInstanceKey(NetstackParameter(input));
  // ReadListType fills the selector from the input. If it returns false, the command stops before
  // reading any neighbour and sets no root object.
  HostCtl::Network::PortsetGetType selector;
  if (!ReadListType(input, output, selector))
    return;
  // An empty name means all interfaces. It is passed in that form to both neighbour queries.
  std::string interfaceName =
      input.HasParameter("interface-name") ? input.GetParameter("interface-name") : "";
  if (!interfaceName.empty()) {
    // This checks only that the interface exists; the returned NIC is discarded. The lookup uses
    // the same selector as the listing.
    if (!KernelNicService()->GetTvKernelNicByInterface(interfaceName, false, selector)) {
      output.AddErrorMessage(kNoInterface + interfaceName);
      return;
    }
  }
  // Rows are appended with all IPv4 neighbours first, then IPv6 neighbours.
  auto list = MetaList::New(Fabrik::MetaObj::Struct, IpNeighborListStructure());
  if (version == "4" || version == "all") {
    std::vector<HostCtl::Network::Ipv4Neighbor> neighbors;
    routing.GetCurrentIpv4TarvikNeighbors(neighbors, interfaceName, selector);
    for (const auto& neighbor : neighbors)
      list->Add(NeighborRow(neighbor, "", routing.GetIpv4NeighborType(neighbor)));
  }
  // IPv6 rows also require the host's IPv6 switch to be on. When it is off, "6" gives an empty
  // list and "all" gives only IPv4 rows.
  if ((version == "6" || version == "all") &&
      TvkCtl::Network::NetworkInfoImpl().IsTvkIpv6Enabled()) {
    std::vector<HostCtl::Network::Ipv6Neighbor> neighbors;
    routing.GetCurrentIpv6TarvikNeighbors(neighbors, interfaceName, selector);
    for (const auto& neighbor : neighbors)
      list->Add(NeighborRow(neighbor, routing.GetIpv6NeighborState(neighbor),
                            routing.GetIpv6NeighborType(neighbor)));
  }
  // The root object is set only on this path. A failed interface check leaves just the error
  // message.
  output.SetRootObject(list);
}

// Column order for the table formatter, matching the field order in IpNeighborListStructure.
constexpr TextRef kIpNeighborListColumns[] = {kNeighbor, kMacAddress, kTvknic,
                                              kExpiry,   kState,      kType};
constexpr OutputDefault kIpNeighborListOutput[] = {
    {{"fields:NetworkNeighbor"}, {}, kIpNeighborListColumns},
    {{"units:NetworkNeighbor.", kExpiry}, {"sec"}}};

// The declared result is a list of the same NetworkNeighbor structure the run function builds.
constexpr CommandDef kIpNeighborListCommand = {
    .description = "List ARP table entries",
    .formatter = "table",
    .output = kIpNeighborListOutput,
    .parameters = kIpNeighborListParameters,
    .result = ResultDef::ListOf(IpNeighborListStructure),
    .run = RunIpNeighborList,
};
CORVEX_DEFINE_COMMAND(IpNeighborList, kIpNeighborListCommand)

// network ip neighbor remove

const ParameterDef kIpNeighborRemoveParameters[] = {
    {"version", "v", Fabrik::CallSpec::String, true, "IP version: %ENUM%",
     ParameterCheck::OneOf(kRemoveVersionChoices)},
    {"netstack", "N", Fabrik::CallSpec::String, false, kNetstackDescription},
    {"interface-name", "i", Fabrik::CallSpec::String, false,
     "The name of the Tarvik network interface to remove the neighbor entry from. If not "
     "specified, neighbor will be removed from all interfaces"},
    {"neighbor-addr", "a", Fabrik::CallSpec::String, true,
     "The IPv4/IPv6 address of the neighbor."},
};

static void RunIpNeighborRemove(const Input& input, Output& output) {
  // Unlike the list command, host failures here are caught and turned into an error message on the
  // output.
  try {
    RoutingInfoImpl routing(kDefaultNetstack);
    std::string interfaceName =
        input.HasParameter("interface-name") ? input.GetParameter("interface-name") : "";
    // Without an interface name, the netstack comes from --netstack. With one, --netstack is not
    // read and the routing service uses the netstack that owns the interface.
    if (interfaceName.empty()) {
      routing.SetNetstackInstanceKey(NetstackParameter(input));
    } else {
      std::unique_ptr<HostCtl::Network::TvkNic> nic =
          KernelNicService()->GetTvKernelNicByInterface(interfaceName, false, 0);
      if (!nic) {
        output.AddErrorMessage(kNoInterface + interfaceName);
        return;
      }
      routing.SetNetstackInstanceKey(nic->GetNetstackInstanceName());
    }
    const std::string& address = input.GetParameter("neighbor-addr");
    // --version is required and limited to "4" or "6", so any value other than "4" is an IPv6
    // request.
    if (input.GetParameter("version") == "4") {
      // The neighbour object is built only from the address and the interface name, which may be
      // empty, and serves as the key of the entry to remove.
      routing.RemoveIpv4Neighbor(HostCtl::Network::Ipv4Neighbor(address, interfaceName));
    } else if (TvkCtl::Network::NetworkInfoImpl().IsTvkIpv6Enabled()) {
      routing.RemoveIpv6Neighbor(HostCtl::Network::Ipv6Neighbor(address, interfaceName));
    }
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kIpNeighborRemoveCommand = {
    .description = "Remove ARP table entries",
    .parameters = kIpNeighborRemoveParameters,
    .run = RunIpNeighborRemove,
};
CORVEX_DEFINE_COMMAND(IpNeighborRemove, kIpNeighborRemoveCommand)

// network ip connection list

static std::shared_ptr<MetaStruct> IpConnectionListStructure() {
  // Field order here sets the order in which a connection row's fields are laid out.
  return MakeStructure("IpConnection", {{kProto, FieldKind::String},
                                        {kRecvQ, FieldKind::Integer},
                                        {kSendQ, FieldKind::Integer},
                                        {kLocalAddress, FieldKind::String},
                                        {kForeignAddress, FieldKind::String},
                                        {kState, FieldKind::String},
                                        {kWorldId, FieldKind::Integer},
                                        {kCcAlgo, FieldKind::String},
                                        {kWorldName, FieldKind::String}});
}

const ParameterDef kIpConnectionListParameters[] = {
    {"netstack", "N", Fabrik::CallSpec::String, false, kNetstackDescription},
    {"type", "t", Fabrik::CallSpec::String, false, "Connection type: %ENUM%",
     ParameterCheck::OneOf(kConnectionTypeChoices)},
};

// Collects connections protocol by protocol, in kConnectionSources order (tcp, udp, ip), keeping
// only the protocols --type selects.
static void RunIpConnectionList(const Input& input, Output& output) {
  try {
    std::string type = input.HasParameter("type") ? input.GetParameter("type") : "all";
    // The same netstack key is passed unchanged to every protocol's fetch.
    std::string netstack = NetstackParameter(input);
    TvkCtl::Network::NetworkInfoImpl network;
    // Used only to turn each connection's world id into a world name.
    TvkCtl::Resource::ResourceInfoImpl resources;
    auto list = MetaList::New(Fabrik::MetaObj::Struct, IpConnectionListStructure());
    for (const ConnectionSource& source : kConnectionSources) {
      // For example, --type udp skips the tcp and ip entries, while "all" keeps all three.
      if (type != "all" && type != source.proto)
        continue;
      // Each protocol fetches into a fresh vector, so rows never mix between protocols.
      std::vector<TcpIpConnection> connections;
      (network.*source.fetch)(connections, netstack);
      for (const TcpIpConnection& connection : connections) {
        auto row = IpConnectionListStructure();
        row->SetField(kProto, source.proto);
        row->SetField(kRecvQ, static_cast<long>(connection.recvQueue));
        row->SetField(kSendQ, static_cast<long>(connection.sendQueue));
        row->SetField(kLocalAddress,
                      ConnectionEndpointText(connection.localAddress, connection.localPort));
        row->SetField(kForeignAddress,
                      ConnectionEndpointText(connection.foreignAddress, connection.foreignPort));
        // The state of every row goes through TcpStateName, whatever its protocol.
        row->SetField(kState, TcpStateName(connection.state));
        row->SetField(kCcAlgo, connection.ccAlgorithm);
        row->SetField(kWorldId, static_cast<long>(connection.worldId));
        row->SetField(kWorldName, resources.GetWorldName(connection.worldId));
        list->Add(row);
      }
    }
    // The list is set only after every protocol has been read.
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    // A failure in any fetch or world-name lookup discards the whole partial list. Only this
    // prefixed message is returned.
    output.AddErrorMessage(std::string("Unable to get connection list.\n") + e.what());
  }
}

// Column order for the table formatter, matching IpConnectionListStructure.
constexpr TextRef kIpConnectionListColumns[] = {
    kProto, kRecvQ, kSendQ, kLocalAddress, kForeignAddress, kState, kWorldId, kCcAlgo, kWorldName};
constexpr OutputDefault kIpConnectionListOutput[] = {
    {{"fields:IpConnection"}, {}, kIpConnectionListColumns}};

constexpr CommandDef kIpConnectionListCommand = {
    .description = "List active TCP/IP connections",
    .formatter = "table",
    .output = kIpConnectionListOutput,
    .parameters = kIpConnectionListParameters,
    .result = ResultDef::ListOf(IpConnectionListStructure),
    .run = RunIpConnectionList,
};
CORVEX_DEFINE_COMMAND(IpConnectionList, kIpConnectionListCommand)

} // namespace CorvexCli::NetworkNamespace
