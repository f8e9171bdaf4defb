//===- IpServices.cpp - Connections, world names and IP address values ----===//
#include "HostCtl/Lib.h"
#include "HostCtl/Network/IpAddress.h"
#include "model/IpServicesModel.h"
#include "model/Store.h"
#include "sim/Network.h"
#include "sim/Resource.h"

namespace Sim {

using HostCtl::Network::TcpIpConnection;
using Model::Statement;
using Model::Store;

namespace {

/// Appends the sockets of one protocol (0 tcp, 1 udp, 2 raw ip) of a netstack.
void LoadConnections(Store& store, const char* operation, int protocol,
                     std::vector<TcpIpConnection>& list, const std::string& netstack) {
  store.CheckFault(operation, netstack);
  store.Read([&] {
    Model::IpSvc::RequireNetstack(store, netstack);
    Statement rows = store.Prepare(
        "SELECT recv_queue, send_queue, local_address, local_port, foreign_address, "
        "foreign_port, world_id, state, ccalgo FROM ipsvc_connection WHERE netstack = ? AND "
        "protocol = ? ORDER BY id");
    enum {
      kRecvQueue,
      kSendQueue,
      kLocalAddress,
      kLocalPort,
      kForeignAddress,
      kForeignPort,
      kWorldId,
      kState,
      kCcalgo
    };
    rows.BindAll(netstack, protocol);
    while (rows.Step()) {
      TcpIpConnection connection;
      connection.recvQueue = rows.Int(kRecvQueue);
      connection.sendQueue = rows.Int(kSendQueue);
      connection.localAddress = rows.Text(kLocalAddress);
      connection.localPort = rows.Int<uint16_t>(kLocalPort);
      connection.foreignAddress = rows.Text(kForeignAddress);
      connection.foreignPort = rows.Int<uint16_t>(kForeignPort);
      connection.worldId = rows.Int(kWorldId);
      connection.state = rows.Int<uint32_t>(kState);
      connection.ccAlgorithm = rows.Text(kCcalgo);
      list.push_back(std::move(connection));
    }
  });
}

} // namespace

/// Append the netstack's TCP, UDP or raw IP sockets to \p list, in the
/// host's order; a netstack that does not exist is refused.
void Network::GetCurrentTcpTarvikConnections(std::vector<TcpIpConnection>& list,
                                             const std::string& netstack) {
  LoadConnections(HostStore(), "GetCurrentTcpTarvikConnections", 0, list, netstack);
}

void Network::GetCurrentUdpTarvikConnections(std::vector<TcpIpConnection>& list,
                                             const std::string& netstack) {
  LoadConnections(HostStore(), "GetCurrentUdpTarvikConnections", 1, list, netstack);
}

void Network::GetCurrentIpTarvikConnections(std::vector<TcpIpConnection>& list,
                                            const std::string& netstack) {
  LoadConnections(HostStore(), "GetCurrentIpTarvikConnections", 2, list, netstack);
}

} // namespace Sim

namespace Sim {

Resource::Resource(StorePtr store) : UsesStore(std::move(store)) {}
Resource::~Resource() = default;

/// The name of world \p worldId (a VM or a service of the host), or the
/// empty string when no world has that id.
std::string Resource::GetWorldName(int64_t worldId) {
  Model::Store& store = HostStore();
  store.CheckFault("GetWorldName", std::to_string(worldId));
  if (!loaded_) {
    store.Read([&] {
      Model::Statement services = store.Prepare("SELECT id, name FROM ipsvc_world");
      enum { kId, kName };
      while (services.Step())
        names_[services.Int(kId)] = services.Text(kName);
      Model::Statement vms = store.Prepare("SELECT id, name FROM world");
      enum { kVmsId, kVmsName };
      while (vms.Step())
        names_[vms.Int(kVmsId)] = vms.Text(kVmsName);
    });
    loaded_ = true;
  }
  auto it = names_.find(worldId);
  return it == names_.end() ? std::string() : it->second;
}

} // namespace Sim
