//===- DVSwitchImpl.cpp - Distributed switches, their ports and LACP ------===//
#include "HostCtl/Lib.h"
#include "sim/SwitchingStore.h"

#include <nlohmann/json.hpp>

#include <cstring>
#include <map>

namespace Sim {

using HostCtl::Lib::HostCtlException;
using namespace HostCtl::Network;
using Model::Statement;
using Model::Store;

namespace {

/// The identity and settings of a distributed switch.
struct DvsRow {
  std::string uuid;         ///< UUID.
  std::string displayName;  ///< Display name.
  uint32_t configuredPorts; ///< Configured ports.
  std::string cdp;          ///< CDP status text.
  int32_t beaconTimeout;    ///< Beacon timeout, -1 for none.
  bool branded;             ///< Branded by the maker.
  bool lacpOnDpu;           ///< LACP runs on the DPU.
};

// Reads the switch's single dvswitch row by portset id and throws if it is gone. It opens no read
// of its own, so callers run it inside store.Read or store.Write, either through LoadDvs or
// directly within a larger transaction, as GetDVPorts, GetUplinkPortMap and SetLacpTimeout do.
DvsRow ReadDvs(Store& store, const PortsetData& data) {
  Statement row = store.Prepare("SELECT uuid, display_name, configured_ports, cdp, "
                                "beacon_timeout, branded, lacp_on_dpu FROM dvswitch "
                                "WHERE portset_id = ?");
  // Column indexes 0 to 6 follow the SELECT list in order, so reordering either one silently
  // shifts every field. Bind parameters count from 1, result columns from 0.
  enum { kUuid, kDisplayName, kConfiguredPorts, kCdp, kBeaconTimeout, kBranded, kLacpOnDpu };
  row.Bind(1, data.id);
  if (!row.Step())
    throw HostCtlException("The distributed switch " + data.name + " no longer exists");
  return DvsRow{
      row.Text(kUuid),     row.Text(kDisplayName),           row.Int<uint32_t>(kConfiguredPorts),
      row.Text(kCdp),      row.Int<int32_t>(kBeaconTimeout), row.Bool(kBranded),
      row.Bool(kLacpOnDpu)};
}

// Runs the store's fault check for this operation and switch name first, outside the read, and
// only then reads the row.
DvsRow LoadDvs(Store& store, const char* operation, const PortsetData& data) {
  store.CheckFault(operation, data.name);
  return store.Read([&] { return ReadDvs(store, data); });
}

/// Copies \p text into the fixed text field \p field, always NUL-terminated.
template <std::size_t N> void CopyText(char (&field)[N], const std::string& text) {
  // The copy is cut to leave room for the terminator. For N = 8 and "uplink-group" (12 chars),
  // length is 7, so the field holds "uplink-" and field[7] is NUL. Empty text just writes field[0]
  // = NUL.
  std::size_t length = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), length);
  field[length] = '\0';
}

/// Flag letters of an LACP state: S or F for the timeout, A or P for the mode.
std::string FlagLetters(uint8_t state) {
  // Only bits 0x02 and 0x01 are looked at. For example, 0x03 gives "FA", 0x02 gives "FP" and 0x00
  // gives "SP"; any higher bits have no effect.
  std::string flags = (state & 0x02) ? "F" : "S";
  flags += (state & 0x01) ? "A" : "P";
  return flags;
}

} // namespace

DVSwitchImpl::DVSwitchImpl(StorePtr store, PortsetData data)
    : PortsetImpl(std::move(store), std::move(data)) {}
DVSwitchImpl::~DVSwitchImpl() = default;

// Each of these getters loads the whole row again on every call, so it sees the store as it is at
// that moment and throws once the switch row has been removed.
std::string DVSwitchImpl::GetUuid() const {
  return LoadDvs(HostStore(), "GetUuid", data_).uuid;
}
std::string DVSwitchImpl::GetDisplayName() const {
  return LoadDvs(HostStore(), "GetDisplayName", data_).displayName;
}
// Answers with the same display_name column as GetDisplayName.
std::string DVSwitchImpl::GetDvsName() const {
  return LoadDvs(HostStore(), "GetDvsName", data_).displayName;
}
// Answers with the same uuid column as GetUuid.
std::string DVSwitchImpl::GetDvsId() const {
  return LoadDvs(HostStore(), "GetDvsId", data_).uuid;
}
uint32_t DVSwitchImpl::GetNumConfiguredPorts() const {
  return LoadDvs(HostStore(), "GetNumConfiguredPorts", data_).configuredPorts;
}
std::string DVSwitchImpl::GetCdpStatusString() const {
  return LoadDvs(HostStore(), "GetCdpStatusString", data_).cdp;
}
int32_t DVSwitchImpl::GetBeaconTimeout() const {
  return LoadDvs(HostStore(), "GetBeaconTimeout", data_).beaconTimeout;
}
bool DVSwitchImpl::IsCorvexBranded() const {
  return LoadDvs(HostStore(), "IsCorvexBranded", data_).branded;
}
bool DVSwitchImpl::IsLacpOnDpu() const {
  return LoadDvs(HostStore(), "IsLacpOnDpu", data_).lacpOnDpu;
}

// Reads the portset table rather than dvswitch. Unlike the getters above, a missing row gives 0
// instead of throwing.
uint32_t DVSwitchImpl::GetMTU() const {
  Store& store = HostStore();
  store.CheckFault("GetMTU", data_.name);
  return store.Read([&] {
    Statement row = store.Prepare("SELECT mtu FROM portset WHERE id = ?");
    enum { kMtu };
    row.Bind(1, data_.id);
    return row.Step() ? row.Int<uint32_t>(kMtu) : 0u;
  });
}

// Everything happens in one read: the switch UUID (which throws if the switch is gone), then every
// port-table client grouped by dvport key, then the dvports in ord order. Each port gets its
// clients attached so it can later answer without asking the store again.
std::vector<std::unique_ptr<HostCtl::Network::DVPort>> DVSwitchImpl::GetDVPorts() const {
  Store& store = HostStore();
  store.CheckFault("GetDVPorts", data_.name);
  return store.Read([&] {
    std::string uuid = ReadDvs(store, data_).uuid;
    std::map<std::string, std::vector<std::string>> clients;
    Statement users = store.Prepare("SELECT dvport_key, client FROM port WHERE portset_id = ? "
                                    "AND dvport_key IS NOT NULL ORDER BY id");
    enum { kDvportKey, kClient };
    users.Bind(1, data_.id);
    // Several port rows can name the same dvport key; their clients are appended in port id order.
    while (users.Step())
      clients[users.Text(kDvportKey)].push_back(users.Text(kClient));
    std::vector<std::unique_ptr<HostCtl::Network::DVPort>> ports;
    Statement rows =
        store.Prepare("SELECT d.port_key, d.connection_id, d.name, d.portgroup_key FROM dvport d "
                      "WHERE d.portset_id = ? ORDER BY d.ord");
    enum { kPortKey, kConnectionId, kName, kPortgroupKey };
    rows.Bind(1, data_.id);
    while (rows.Step()) {
      std::string key = rows.Text(kPortKey);
      auto used = clients.find(key);
      // A dvport that no port row uses gets an empty client list, so its IsInUse answers false.
      DVPortData port{rows.Text(kName), rows.Text(kPortgroupKey),
                      used == clients.end() ? std::vector<std::string>() : used->second};
      // Callers use a listed port as TvkCtl::Network::DVPortImpl.
      ports.push_back(std::make_unique<TvkCtl::Network::DVPortImpl>(std::make_unique<DVPort>(
          SharedStore(), DVPortParam{uuid, key, rows.Int<uint32_t>(kConnectionId)},
          std::move(port))));
    }
    return ports;
  });
}

// --- LACP.

std::vector<LagConfig> DVSwitchImpl::GetLagConfigs() const {
  Store& store = HostStore();
  store.CheckFault("GetLagConfigs", data_.name);
  // Produces one LagConfig per lag row in ord order; an empty result means the switch has no LAGs.
  return store.Read([&] {
    std::vector<LagConfig> configs;
    Statement rows = store.Prepare("SELECT lag_id, name, load_balancing, mode, uplink_count "
                                   "FROM lag WHERE portset_id = ? ORDER BY ord");
    enum { kLagId, kName, kLoadBalancing, kMode, kUplinkCount };
    rows.Bind(1, data_.id);
    while (rows.Step()) {
      LagConfig config;
      // The integer lag_id is written as decimal text, e.g. 7 becomes "7", and is cut to the
      // field's size like the name.
      CopyText(config.lagId, std::to_string(rows.Int(kLagId)));
      CopyText(config.lagName, rows.Text(kName));
      config.loadBalancing = rows.Int<uint32_t>(kLoadBalancing);
      config.mode = rows.Int<uint32_t>(kMode);
      config.uplinkCount = rows.Int<uint32_t>(kUplinkCount);
      configs.push_back(config);
    }
    return configs;
  });
}

std::map<std::string, DVPortParam> DVSwitchImpl::GetUplinkPortMap() const {
  Store& store = HostStore();
  store.CheckFault("GetUplinkPortMap", data_.name);
  // Only ports whose client_kind is 'uplink' and whose dvport key matches a dvport of the same
  // switch are returned, keyed by client name. A later row for the same client replaces an earlier
  // one.
  return store.Read([&] {
    std::string uuid = ReadDvs(store, data_).uuid;
    std::map<std::string, DVPortParam> map;
    Statement rows = store.Prepare(
        "SELECT p.client, d.port_key, d.connection_id FROM port p JOIN dvport d ON "
        "d.portset_id = p.portset_id AND d.port_key = p.dvport_key WHERE p.portset_id = ? AND "
        "p.client_kind = 'uplink'");
    enum { kClient, kPortKey, kConnectionId };
    rows.Bind(1, data_.id);
    while (rows.Step())
      map[rows.Text(kClient)] =
          DVPortParam{uuid, rows.Text(kPortKey), rows.Int<uint32_t>(kConnectionId)};
    return map;
  });
}

std::vector<DVUplinkPortLacp> DVSwitchImpl::GetUplinkPortLacp() const {
  Store& store = HostStore();
  store.CheckFault("GetUplinkPortLacp", data_.name);
  // Returns only dvports flagged is_uplink, in ord order, with no fault beyond the check above.
  return store.Read([&] {
    std::vector<DVUplinkPortLacp> ports;
    Statement rows =
        store.Prepare("SELECT d.port_key, d.lacp_enabled, d.lacp_mode, "
                      "d.uplink_pg_key FROM dvport d WHERE d.portset_id = ? AND d.is_uplink = 1 "
                      "ORDER BY d.ord");
    enum { kPortKey, kLacpEnabled, kLacpMode, kUplinkPgKey };
    rows.Bind(1, data_.id);
    while (rows.Step())
      ports.push_back(DVUplinkPortLacp{rows.Text(kPortKey), rows.Bool(kLacpEnabled),
                                       rows.Int<uint32_t>(kLacpMode), rows.Text(kUplinkPgKey)});
    return ports;
  });
}

// Appends to lags without clearing it, so entries the caller already holds are kept.
void DVSwitchImpl::GetLacpInfo(std::vector<LacpLagInfo>& lags) const {
  Store& store = HostStore();
  store.CheckFault("GetLacpInfo", data_.name);
  store.Read([&] {
    Statement rows =
        store.Prepare("SELECT lag_id, name, mode, nics FROM lag WHERE portset_id = ? ORDER BY ord");
    enum { kLagId, kName, kMode, kNics };
    rows.Bind(1, data_.id);
    while (rows.Step()) {
      // The lag is added before its NICs are parsed. If the JSON is malformed or an entry lacks
      // any of the keys read below, at() or parse() throws and the partly filled lag stays in
      // lags.
      LacpLagInfo& lag = lags.emplace_back();
      lag.lagId = rows.Int<uint32_t>(kLagId);
      lag.mode = rows.Int<uint32_t>(kMode);
      CopyText(lag.lagName, rows.Text(kName));
      for (const nlohmann::json& entry : nlohmann::json::parse(rows.Text(kNics))) {
        auto nic = std::make_unique<LacpNicInfo>();
        // The whole struct is zeroed first, so any byte not set below, such as the tail of a text
        // field, stays zero.
        std::memset(nic.get(), 0, sizeof(LacpNicInfo));
        CopyText(nic->nicName, entry.at("name").get<std::string>());
        CopyText(nic->state, entry.at("state").get<std::string>());
        nic->actorPortNumber = entry.at("actorPortNumber").get<uint16_t>();
        nic->actorPortPriority = entry.at("actorPortPriority").get<uint16_t>();
        nic->actorAdminKey = entry.at("actorAdminKey").get<uint16_t>();
        nic->actorOperKey = entry.at("actorOperKey").get<uint16_t>();
        nic->actorState = entry.at("actorState").get<uint8_t>();
        // The flag letters are derived from the state bits rather than read from the JSON; the
        // same is done for the partner below.
        CopyText(nic->actorFlags, FlagLetters(nic->actorState));
        nic->partnerAge = entry.at("partnerAge").get<uint32_t>();
        nic->partnerPortNumber = entry.at("partnerPortNumber").get<uint16_t>();
        nic->partnerPortPriority = entry.at("partnerPortPriority").get<uint16_t>();
        nic->partnerOperKey = entry.at("partnerOperKey").get<uint16_t>();
        nic->partnerState = entry.at("partnerState").get<uint8_t>();
        CopyText(nic->partnerDeviceId, entry.at("partnerDeviceId").get<std::string>());
        CopyText(nic->partnerFlags, FlagLetters(nic->partnerState));
        nic->rxLacpdus = entry.at("rxLacpdus").get<uint64_t>();
        nic->txLacpdus = entry.at("txLacpdus").get<uint64_t>();
        nic->rxErrors = entry.at("rxErrors").get<uint64_t>();
        nic->txErrors = entry.at("txErrors").get<uint64_t>();
        lag.nics.push_back(std::move(nic));
      }
    }
  });
}

// All of this happens in one write transaction. It reads the display name, which also throws if
// the switch is gone, then finds the LAG and edits bit 0x02 of actorState. An empty nicName edits
// every NIC of the LAG; otherwise only the NICs with that name are changed, so duplicate names are
// all changed.
void DVSwitchImpl::SetLacpTimeout(uint32_t lagId, bool shortTimeout, const std::string& nicName) {
  Store& store = HostStore();
  store.CheckFault("SetLacpTimeout", data_.name);
  store.Write([&] {
    std::string displayName = ReadDvs(store, data_).displayName;
    Statement lag = store.Prepare("SELECT nics FROM lag WHERE portset_id = ? AND lag_id = ?");
    enum { kNics };
    lag.BindAll(data_.id, static_cast<int64_t>(lagId));
    if (!lag.Step())
      throw HostCtlException("Unable to set the LACP timeout: " + displayName +
                             " has no LAG with ID " + std::to_string(lagId));
    // Bit 1 of the actor state is the short timeout.
    nlohmann::ordered_json nics = nlohmann::ordered_json::parse(lag.Text(kNics));
    bool found = false;
    for (nlohmann::ordered_json& nic : nics) {
      if (!nicName.empty() && nic.at("name") != nicName)
        continue;
      found = true;
      uint64_t state = nic.at("actorState").get<uint64_t>();
      // For example, 0x3D becomes 0x3F when shortTimeout is set, and 0x3F becomes 0x3D when it is
      // cleared. Bits other than 0x02 are untouched.
      nic["actorState"] = shortTimeout ? (state | 2u) : (state & ~uint64_t{2});
    }
    // A missing NIC is an error only when one was named. With an empty name and an empty array,
    // nothing matches and the array is written back unchanged.
    if (!nicName.empty() && !found)
      throw HostCtlException("Unable to set the LACP timeout: " + nicName +
                             " is not a NIC of LAG " + std::to_string(lagId) + " on " +
                             displayName);
    // The whole array is rewritten even when no state bit actually changed.
    store.Prepare("UPDATE lag SET nics = ? WHERE portset_id = ? AND lag_id = ?")
        .BindAll(nics.dump(), data_.id, static_cast<int64_t>(lagId))
        .Run();
  });
}

// --- DVPortImpl.

DVPort::DVPort(StorePtr store, DVPortParam param)
    : UsesStore(std::move(store)), param_(std::move(param)) {}

// Only the switch and port ids are set; connectionId keeps DVPortParam's default until
// SetConnectionId is called.
DVPort::DVPort(StorePtr store, std::string switchId, std::string dvPortId)
    : UsesStore(std::move(store)) {
  param_.switchUuid = std::move(switchId);
  param_.portId = std::move(dvPortId);
}

// GetDVPorts uses this constructor; listed_ is set only here.
DVPort::DVPort(StorePtr store, DVPortParam param, DVPortData data)
    : UsesStore(std::move(store)), param_(std::move(param)), listed_(std::move(data)) {}

DVPort::~DVPort() = default;

namespace {

/// The switch and port row a distributed port names.
struct DVPortRow {
  PortsetData portset;      ///< Its switch.
  std::string portgroupKey; ///< Distributed port group key.
  uint32_t connectionId;    ///< Connection id kept by the host.
  std::string name;         ///< Port name.
};

// Returns nullopt when either the switch or its port key is not found. It opens no read itself, so
// callers wrap it in store.Read or store.Write.
std::optional<DVPortRow> FindDVPort(Store& store, const DVPortParam& param) {
  auto portset = FindPortsetByIdentifier(store, param.switchUuid);
  if (!portset)
    return std::nullopt;
  Statement row = store.Prepare("SELECT d.portgroup_key, d.connection_id, d.name FROM dvport d "
                                "WHERE d.portset_id = ? AND d.port_key = ?");
  enum { kPortgroupKey, kConnectionId, kName };
  row.BindAll(portset->id, param.portId);
  if (!row.Step())
    return std::nullopt;
  return DVPortRow{*portset, row.Text(kPortgroupKey), row.Int<uint32_t>(kConnectionId),
                   row.Text(kName)};
}

// The fault check is keyed by port id rather than switch name. The lookup runs in its own read,
// and a missing port becomes an exception.
DVPortRow RequireDVPort(Store& store, const char* operation, const DVPortParam& param) {
  store.CheckFault(operation, param.portId);
  auto row = store.Read([&] { return FindDVPort(store, param); });
  if (!row)
    throw HostCtlException("The distributed switch " + param.switchUuid + " has no port " +
                           param.portId);
  return *row;
}

} // namespace

std::string DVPort::GetPortsetName() const {
  Store& store = HostStore();
  // There is no fault check here, and an unknown switch gives an empty name rather than an
  // exception.
  auto portset = store.Read([&] { return FindPortsetByIdentifier(store, param_.switchUuid); });
  return portset ? portset->name : std::string();
}

int DVPort::GetType() const {
  return ConnectionPoint::CONNECTION_DVPORT;
}

std::string DVPort::GetPortGroupName() const {
  return {};
}

DVPortParam DVPort::GetDVPortParam() const {
  return param_;
}

OpaqueNetworkParam DVPort::GetOpaqueNetworkParam() const {
  return {};
}

/// Whether the switch has the port.
bool DVPort::IsValid() const {
  // Gives false when either the switch or the port is missing; it never throws for a missing row
  // and runs no fault check.
  Store& store = HostStore();
  return store.Read([&] { return FindDVPort(store, param_).has_value(); });
}

std::string DVPort::GetPortId() const {
  return param_.portId;
}

std::string DVPort::GetName() const {
  // A listed port answers from its snapshot. Otherwise the store is queried on every call, which
  // throws once the port is gone.
  if (listed_)
    return listed_->name;
  return RequireDVPort(HostStore(), "GetName", param_).name;
}

std::string DVPort::GetDVPortgroupId() const {
  if (listed_)
    return listed_->portgroupKey;
  return RequireDVPort(HostStore(), "GetDVPortgroupId", param_).portgroupKey;
}

bool DVPort::IsInUse(std::vector<std::string>& clients) const {
  // Clients are appended to the caller's vector, never cleared. A listed port reports the clients
  // captured when it was listed.
  if (listed_) {
    clients.insert(clients.end(), listed_->clients.begin(), listed_->clients.end());
    return !listed_->clients.empty();
  }
  // The existence check and the client query below are two separate Read calls.
  DVPortRow port = RequireDVPort(HostStore(), "IsInUse", param_);
  Store& store = HostStore();
  return store.Read([&] {
    Statement rows = store.Prepare(
        "SELECT client FROM port WHERE portset_id = ? AND dvport_key = ? ORDER BY id");
    enum { kClient };
    rows.BindAll(port.portset.id, param_.portId);
    bool used = false;
    while (rows.Step()) {
      clients.push_back(rows.Text(kClient));
      used = true;
    }
    return used;
  });
}

/// The connection id the host keeps for the port.
uint32_t DVPort::GetConnectionId() const {
  // The value is always read from the store, even for a listed port, and param_.connectionId is
  // ignored.
  return RequireDVPort(HostStore(), "GetConnectionId", param_).connectionId;
}

void DVPort::SetConnectionId(uint32_t connectionId) {
  Store& store = HostStore();
  store.CheckFault("SetConnectionId", param_.portId);
  store.Write([&] {
    auto port = FindDVPort(store, param_);
    if (!port)
      throw HostCtlException("The distributed switch " + param_.switchUuid + " has no port " +
                             param_.portId);
    store.Prepare("UPDATE dvport SET connection_id = ? WHERE portset_id = ? AND port_key = ?")
        .BindAll(connectionId, port->portset.id, param_.portId)
        .Run();
  });
  // param_ is updated only after the write returns, so a throw from the lookup or the UPDATE
  // leaves it unchanged.
  param_.connectionId = connectionId;
}

} // namespace Sim
