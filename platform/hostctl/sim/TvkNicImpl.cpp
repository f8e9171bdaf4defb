//===- TvkNicImpl.cpp - Kernel interfaces of the simulated host -----------===//
//
// One kernel interface: its attributes, IP configuration, tags and multicast
// memberships. The running IPv4 configuration is kept in tvknic.ipv4_* (for
// DHCP the lease of the simulated DHCP server), so that other areas of the
// host read it directly.
//
//===----------------------------------------------------------------------===//
#include "sim/TvkNicImpl.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Presence.h"
#include "model/IpModel.h"
#include "model/Store.h"

#include <cctype>
#include <cstdio>

namespace Sim {

using HostCtl::Lib::HostCtlException;
using HostCtl::Network::IpConfig;
using HostCtl::Network::Ipv4Address;
using HostCtl::Network::Ipv6Address;
using HostCtl::Network::Ipv6Network;
using HostCtl::Network::MacAddress;
using HostCtl::Network::TvkNicTagType;
using Model::Statement;
using Model::Store;

// --- Reading and writing interface rows --------------------------------------

/// Reads the attributes of interface \p name; false when there is none.
bool LoadTvkNicData(Store& store, const std::string& name, TvkNicData& data) {
  // A null port_id reads as 0, which GetPort turns into no port. The output is filled in only when
  // the row exists, so a false result leaves it as it was.
  Statement row = store.Prepare("SELECT t.netstack, t.mac, t.mtu, t.tso_mss, t.rx_queues, "
                                "t.enabled, coalesce(t.port_id, 0) FROM tvknic t "
                                "WHERE t.name = ?");
  enum { kNetstack, kMac, kMtu, kTsoMss, kRxQueues, kEnabled, kPortId };
  row.Bind(1, name);
  if (!row.Step())
    return false;
  data.name = name;
  data.netstack = row.Text(kNetstack);
  data.mac = row.Text(kMac);
  data.mtu = row.Int<uint32_t>(kMtu);
  data.tsoMss = row.Int<uint32_t>(kTsoMss);
  data.rxQueues = row.Int<uint32_t>(kRxQueues);
  data.enabled = row.Bool(kEnabled);
  data.portId = row.Int(kPortId);
  return true;
}

/// The running (\p running true) or configured IP configuration of \p name.
IpConfig ReadIpConfig(Store& store, const std::string& name, bool running) {
  // The IPv4 and IPv6 settings come from the interface row, and the IPv6 addresses from
  // tvknic_ipv6. A missing interface throws.
  Statement row =
      store.Prepare("SELECT t.ipv4_mode, t.ipv4_address, t.ipv4_netmask, t.ipv4_gateway, "
                    "t.dhcp_dns, t.ipv6_enabled, t.ipv6_dhcp, "
                    "t.ipv6_ra, t.ipv6_dhcp_dns, t.ipv6_gateway "
                    "FROM tvknic t WHERE t.name = ?");
  enum {
    kIpv4Mode,
    kIpv4Address,
    kIpv4Netmask,
    kIpv4Gateway,
    kDhcpDns,
    kIpv6Enabled,
    kIpv6Dhcp,
    kIpv6Ra,
    kIpv6DhcpDns,
    kIpv6Gateway
  };
  row.Bind(1, name);
  if (!row.Step())
    throw HostCtlException("Tarvik network interface " + name + " does not exist");
  IpConfig config;
  std::string mode = row.Text(kIpv4Mode);
  // Only the mode strings "dhcp" and "static" carry addresses; any other value reads as no IPv4.
  if (mode == "dhcp") {
    // The running configuration holds the lease; the configured one asks for
    // DHCP only.
    if (running) {
      config.SetIpv4Address(Ipv4Address(row.Text(kIpv4Address)));
      config.SetIpv4Netmask(Ipv4Address(row.Text(kIpv4Netmask)));
      config.SetIpv4Gateway(Ipv4Address(row.Text(kIpv4Gateway)));
    }
    config.SetUseDhcp(true);
  } else if (mode == "static") {
    config.SetIpv4Address(Ipv4Address(row.Text(kIpv4Address)));
    config.SetIpv4Netmask(Ipv4Address(row.Text(kIpv4Netmask)));
    config.SetIpv4Gateway(Ipv4Address(row.Text(kIpv4Gateway)));
  } else {
    config.SetIpv4UseNone();
  }
  // The DNS and IPv6 flags are copied whatever the IPv4 mode is.
  config.SetDhcpDns(row.Bool(kDhcpDns));
  config.SetUseIpv6(row.Bool(kIpv6Enabled));
  config.SetUseIpv6Dhcp(row.Bool(kIpv6Dhcp));
  config.SetUseIpv6RouterAdvertised(row.Bool(kIpv6Ra));
  config.SetIpv6DhcpDns(row.Bool(kIpv6DhcpDns));
  config.SetIpv6Gateway(Ipv6Address(row.Text(kIpv6Gateway)));
  // Addresses come back in the ord order that WriteIpConfig and Announce assign.
  std::vector<Ipv6Network> networks;
  Statement v6 = store.Prepare(
      "SELECT address, prefix, type, status FROM tvknic_ipv6 WHERE nic = ? ORDER BY ord");
  enum { kAddress, kPrefix, kType, kStatus };
  v6.Bind(1, name);
  while (v6.Step()) {
    Ipv6Network network(Ipv6Address(v6.Text(kAddress)), v6.Int<int>(kPrefix));
    network.SetIpv6AddressType(v6.Int<int>(kType));
    network.SetIpv6AddressStatus(v6.Int<int>(kStatus));
    networks.push_back(network);
  }
  config.SetIpv6Networks(std::move(networks));
  return config;
}

/// Applies \p config to interface \p name (inside a write transaction).
void WriteIpConfig(Store& store, const std::string& name, const IpConfig& config) {
  // The row must already exist: its MAC keys the DHCP lease and its netstack limits the address
  // clash check.
  Statement nic = store.Prepare("SELECT mac, netstack FROM tvknic WHERE name = ?");
  enum { kMac, kNetstack };
  nic.Bind(1, name);
  if (!nic.Step())
    throw HostCtlException("Tarvik network interface " + name + " does not exist");
  std::string mac = nic.Text(kMac);
  std::string netstack = nic.Text(kNetstack);
  // These stay 0 when IPv4 is off.
  uint32_t address = 0, netmask = 0, gateway = 0;
  const char* mode = "none";
  if (config.GetUseDhcp()) {
    mode = "dhcp";
    // Under DHCP the lease for the interface's MAC is stored instead of any addresses in the
    // configuration.
    Model::Ip::DhcpLease lease = Model::Ip::LeaseFor(mac);
    address = lease.address;
    netmask = lease.netmask;
    gateway = lease.gateway;
  } else if (!config.GetIpv4UseNone()) {
    mode = "static";
    address = config.GetIpv4Address().GetValue();
    netmask = config.GetIpv4Netmask().GetValue();
    gateway = config.GetIpv4Gateway().GetValue();
    // An empty result means the static values are acceptable. Otherwise the message gets its first
    // letter capitalized and is thrown.
    std::string problem = Model::Ip::CheckStaticIpv4(address, netmask, gateway);
    if (!problem.empty()) {
      problem[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(problem[0])));
      throw HostCtlException(problem);
    }
  }
  // Applies to static and DHCP addresses alike. The address must not be held by another interface
  // of the same netstack that has IPv4 on; interfaces on other netstacks may share it.
  if (address != 0) {
    Statement clash = store.Prepare("SELECT name FROM tvknic WHERE netstack = ? AND name <> ? "
                                    "AND ipv4_mode <> 'none' AND ipv4_address = ?");
    enum { kName };
    clash.BindAll(netstack, name, Ipv4Address(address).GetStringAddress());
    if (clash.Step())
      throw HostCtlException("IPv4 address " + Ipv4Address(address).GetStringAddress() +
                             " is already used by Tarvik network interface " + clash.Text(kName));
  }
  const Ipv6Address& v6Gateway = config.GetIpv6Gateway();
  // A gateway whose first byte is 0xff is an IPv6 multicast address and is refused.
  if (v6Gateway.GetBytes()[0] == 0xff)
    throw HostCtlException("Multicast address " + v6Gateway.GetStringAddress() +
                           " cannot be a gateway");
  store
      .Prepare("UPDATE tvknic SET ipv4_mode = ?, ipv4_address = ?, ipv4_netmask = ?, "
               "ipv4_gateway = ? WHERE name = ?")
      .BindAll(mode, Ipv4Address(address).GetStringAddress(),
               Ipv4Address(netmask).GetStringAddress(), Ipv4Address(gateway).GetStringAddress(),
               name)
      .Run();
  store
      .Prepare("UPDATE tvknic SET dhcp_dns = ?, ipv6_enabled = ?, ipv6_dhcp = ?, ipv6_ra = ?, "
               "ipv6_dhcp_dns = ?, ipv6_gateway = ? WHERE name = ?")
      .BindAll(config.GetDhcpDns(), config.GetUseIpv6(), config.GetUseIpv6Dhcp(),
               config.GetUseIpv6RouterAdvertised(), config.GetIpv6DhcpDns(),
               v6Gateway.GetStringAddress(), name)
      .Run();
  // The IPv6 address list is replaced outright: old rows are deleted, then the given networks are
  // inserted in order with ord from 0.
  store.Prepare("DELETE FROM tvknic_ipv6 WHERE nic = ?").Bind(1, name).Run();
  int ord = 0;
  for (const Ipv6Network& network : config.GetIpv6Network()) {
    const Ipv6Address& a = network.GetAddress();
    // The unspecified address, multicast addresses, and prefixes outside 1 to 128 are refused.
    // Because this check runs inside the loop, any earlier rows have already been written when it
    // throws.
    if (a.IsUnspecified() || a.GetBytes()[0] == 0xff || network.GetNetmask() < 1 ||
        network.GetNetmask() > 128)
      throw HostCtlException("Address " + network.GetStringAddress() +
                             " cannot be assigned to an interface");
    Statement insert = store.Prepare("INSERT INTO tvknic_ipv6(nic, address, prefix, type, "
                                     "status, ord) VALUES(?,?,?,?,?,?)");
    insert.BindAll(name, a.GetStringAddress(), network.GetNetmask(), network.GetIpv6AddressType(),
                   network.GetIpv6AddressStatus(), ord++);
    // Any failure of this insert is reported as a duplicate address in the list.
    try {
      insert.Run();
    } catch (const HostCtlException&) {
      throw HostCtlException("Address " + network.GetStringAddress() + " is listed twice");
    }
  }
}

// --- TvkNicImpl --------------------------------------------------------------

namespace {

// A port handle that carries only the port id from the interface row.
class TvkNicPortImpl : public HostCtl::Network::TvkNicPort {
public:
  explicit TvkNicPortImpl(int64_t id) : id_(id) {}
  int64_t GetId() const override { return id_; }

private:
  int64_t id_; ///< Port id.
};

/// Throws when \p name is no interface of the host.
void RequireTvkNic(Store& store, const std::string& name) {
  // Run first inside each transaction that touches the interface, so a removed interface throws
  // before anything is read or changed.
  Statement row = store.Prepare("SELECT 1 FROM tvknic WHERE name = ?");
  row.Bind(1, name);
  if (!row.Step())
    throw HostCtlException("Tarvik network interface " + name + " does not exist");
}

} // namespace

// Only the name is known at this point; the first attribute read loads the rest.
TvkNicImpl::TvkNicImpl(StorePtr store, std::string name)
    : UsesStore(std::move(store)), stale_(true) {
  data_.name = std::move(name);
}

// Uses attributes that were already read, so no load is needed until a change marks the object
// stale.
TvkNicImpl::TvkNicImpl(StorePtr store, TvkNicData data)
    : UsesStore(std::move(store)), data_(std::move(data)), stale_(false) {}

TvkNicImpl::~TvkNicImpl() = default;

// Loads into a temporary so that a vanished interface throws without overwriting the cached
// attributes.
void TvkNicImpl::Refresh() {
  Store& store = HostStore();
  store.CheckFault("Refresh", data_.name);
  TvkNicData fresh;
  if (!store.Read([&] { return LoadTvkNicData(store, data_.name, fresh); }))
    throw HostCtlException("Tarvik network interface " + data_.name + " does not exist");
  data_ = std::move(fresh);
  stale_ = false;
}

// Called by every cached getter; reads the store only when the cached attributes are stale.
void TvkNicImpl::Load() {
  if (stale_)
    Refresh();
}

// The name never changes, so no load is needed.
std::string TvkNicImpl::GetInterfaceName() {
  return data_.name;
}

MacAddress TvkNicImpl::GetMacAddress() {
  Load();
  return MacAddress(data_.mac);
}

uint32_t TvkNicImpl::GetMtu() {
  Load();
  return data_.mtu;
}

// The range is checked before the transaction opens. An interface with no attachment (kind 0)
// skips the switch MTU check. The cache is marked stale so the next read returns the new value.
void TvkNicImpl::SetMtu(uint32_t mtu) {
  Store& store = HostStore();
  store.CheckFault("SetMtu", data_.name);
  if (mtu < MIN_MTU || mtu > MAX_MTU)
    throw HostCtlException("MTU " + std::to_string(mtu) + " is out of range; it must be " +
                           std::to_string(MIN_MTU) + " to " + std::to_string(MAX_MTU));
  store.Write([&] {
    RequireTvkNic(store, data_.name);
    Model::Ip::Attachment a = Model::Ip::AttachmentOf(store, data_.name);
    if (a.kind != 0 && mtu > a.portsetMtu)
      throw HostCtlException("MTU " + std::to_string(mtu) + " is above the MTU " +
                             std::to_string(a.portsetMtu) + " of switch " + a.portsetName);
    store.Prepare("UPDATE tvknic SET mtu = ? WHERE name = ?").BindAll(mtu, data_.name).Run();
  });
  stale_ = true;
}

uint32_t TvkNicImpl::GetTsoMss() {
  Load();
  return data_.tsoMss;
}

uint32_t TvkNicImpl::GetNumRxQueue() {
  Load();
  return data_.rxQueues;
}

bool TvkNicImpl::IsEnabled() {
  Load();
  return data_.enabled;
}

// The fault is keyed on Enable or Disable to match the public call that led here.
void TvkNicImpl::SetEnabled(bool enabled) {
  Store& store = HostStore();
  store.CheckFault(enabled ? "Enable" : "Disable", data_.name);
  store.Write([&] {
    RequireTvkNic(store, data_.name);
    store.Prepare("UPDATE tvknic SET enabled = ? WHERE name = ?")
        .BindAll(enabled, data_.name)
        .Run();
  });
  stale_ = true;
}

void TvkNicImpl::Enable() {
  SetEnabled(true);
}

void TvkNicImpl::Disable() {
  SetEnabled(false);
}

// A port id of 0 means the interface is not attached.
std::unique_ptr<HostCtl::Network::TvkNicPort> TvkNicImpl::GetPort() {
  Load();
  if (data_.portId == 0)
    return nullptr;
  return std::make_unique<TvkNicPortImpl>(data_.portId);
}

std::string TvkNicImpl::GetNetstackInstanceName() {
  Load();
  return data_.netstack;
}

// Both IP getters read the store on every call rather than using the cached attributes.
IpConfig TvkNicImpl::GetIpConfig() {
  Store& store = HostStore();
  store.CheckFault("GetIpConfig", data_.name);
  return store.Read([&] { return ReadIpConfig(store, data_.name, true); });
}

IpConfig TvkNicImpl::GetConfiguredIpConfig() {
  Store& store = HostStore();
  store.CheckFault("GetConfiguredIpConfig", data_.name);
  return store.Read([&] { return ReadIpConfig(store, data_.name, false); });
}

void TvkNicImpl::SetIpConfig(const IpConfig& config) {
  Store& store = HostStore();
  store.CheckFault("SetIpConfig", data_.name);
  store.Write([&] { WriteIpConfig(store, data_.name, config); });
}

// Marked stale so later getters try to reload and then throw because the interface is gone.
void TvkNicImpl::Remove() {
  Store& store = HostStore();
  store.CheckFault("Remove", data_.name);
  store.Write([&] {
    RequireTvkNic(store, data_.name);
    Model::Ip::DeleteInterface(store, data_.name);
  });
  stale_ = true;
}

// A tag type with no name is refused before the store is touched. The new tag is placed one past
// the interface's highest ord, or 0 for its first tag. OR IGNORE means a row the table rejects is
// dropped without an error.
void TvkNicImpl::AddTag(TvkNicTagType tag, bool /*persistOnly*/) {
  Store& store = HostStore();
  store.CheckFault("AddTag", data_.name);
  if (!TvkNicTagIdToName(tag))
    throw HostCtlException("Tag type " + std::to_string(static_cast<int>(tag)) + " is not a tag");
  store.Write([&] {
    RequireTvkNic(store, data_.name);
    store
        .Prepare("INSERT OR IGNORE INTO tvknic_tag(nic, tag, ord) SELECT ?1, ?2, "
                 "coalesce(max(ord), -1) + 1 FROM tvknic_tag WHERE nic = ?1")
        .BindAll(data_.name, static_cast<int>(tag))
        .Run();
  });
}

void TvkNicImpl::RemoveTag(TvkNicTagType tag) {
  Store& store = HostStore();
  store.CheckFault("RemoveTag", data_.name);
  store.Write([&] {
    RequireTvkNic(store, data_.name);
    store.Prepare("DELETE FROM tvknic_tag WHERE nic = ? AND tag = ?")
        .BindAll(data_.name, static_cast<int>(tag))
        .Run();
    // No deleted row means the interface did not have the tag. The message uses the tag's name, or
    // its number when it has none.
    if (store.Changes() == 0) {
      const char* tagName = TvkNicTagIdToName(tag);
      HostCtl::Lib::ThrowMissing("Tarvik network interface " + data_.name + " has no tag " +
                                 (tagName ? tagName : std::to_string(static_cast<int>(tag))));
    }
  });
}

void TvkNicImpl::GetTags(std::vector<TvkNicTagType>& tags) {
  Store& store = HostStore();
  store.CheckFault("GetTags", data_.name);
  // Cleared before reading, so the output holds only this interface's tags, and it stays empty if
  // the interface is missing.
  tags.clear();
  store.Read([&] {
    RequireTvkNic(store, data_.name);
    Statement rows = store.Prepare("SELECT tag FROM tvknic_tag WHERE nic = ? ORDER BY ord");
    enum { kTag };
    rows.Bind(1, data_.name);
    while (rows.Step())
      tags.push_back(rows.Int<TvkNicTagType>(kTag));
  });
}

std::vector<HostCtl::Network::MulticastGroup> TvkNicImpl::GetMulticastGroups() {
  Store& store = HostStore();
  store.CheckFault("GetMulticastGroups", data_.name);
  std::vector<HostCtl::Network::MulticastGroup> groups;
  // There is no existence check here, so an unknown interface yields an empty list.
  store.Read([&] {
    Statement rows = store.Prepare(
        "SELECT grp, link_layer, refcount FROM tvknic_mcast WHERE nic = ? ORDER BY ord");
    enum { kGrp, kLinkLayer, kRefcount };
    rows.Bind(1, data_.name);
    while (rows.Step())
      groups.push_back(
          {data_.name, rows.Text(kGrp), rows.Text(kLinkLayer), rows.Int<uint32_t>(kRefcount)});
  });
  return groups;
}

// Joins the all-hosts group 224.0.0.1. With IPv6 on, it also joins the all-nodes group and the
// solicited-node group from the last three MAC bytes, and adds the link-local address. For MAC
// 00:50:56:aa:bb:cc that gives ff02::1:ffaa:bbcc, 33:33:ff:aa:bb:cc and fe80::250:56ff:feaa:bbcc.
// The cached attributes are refreshed along the way.
void TvkNicImpl::Announce() {
  Store& store = HostStore();
  store.CheckFault("Announce", data_.name);
  store.Write([&] {
    RequireTvkNic(store, data_.name);
    IpConfig config = ReadIpConfig(store, data_.name, true);
    stale_ = !LoadTvkNicData(store, data_.name, data_);
    const std::array<uint8_t, 6> mac = MacAddress(data_.mac).GetBytes();
    // 40 bytes hold the longest IPv6 text form, 39 characters, plus the terminator.
    char text[40];
    std::vector<std::pair<std::string, std::string>> groups = {{"224.0.0.1", "01:00:5e:00:00:01"}};
    if (config.GetUseIpv6()) {
      groups.emplace_back("ff02::1", "33:33:00:00:00:01");
      std::snprintf(text, sizeof text, "ff02::1:ff%02x:%02x%02x", mac[3], mac[4], mac[5]);
      char link[18];
      std::snprintf(link, sizeof link, "33:33:ff:%02x:%02x:%02x", mac[3], mac[4], mac[5]);
      // The address is passed through Ipv6Address so it is stored in that class's text form, not
      // the padded form written by snprintf.
      groups.emplace_back(Ipv6Address(std::string(text)).GetStringAddress(), link);
      // The link-local address made from the MAC (modified EUI-64).
      std::snprintf(text, sizeof text, "fe80::%02x%02x:%02xff:fe%02x:%02x%02x", mac[0] ^ 0x02,
                    mac[1], mac[2], mac[3], mac[4], mac[5]);
      // Adds the link-local address with prefix 64 after the interface's existing addresses.
      store
          .Prepare("INSERT OR IGNORE INTO tvknic_ipv6(nic, address, prefix, type, status, ord) "
                   "SELECT ?1, ?2, 64, 7, 0, coalesce(max(ord), -1) + 1 FROM tvknic_ipv6 "
                   "WHERE nic = ?1")
          .BindAll(data_.name, Ipv6Address(std::string(text)).GetStringAddress())
          .Run();
    }
    // Each group is added with reference count 1 after the interface's existing groups; OR IGNORE
    // drops without an error any row the table rejects.
    for (const auto& [group, link] : groups)
      store
          .Prepare("INSERT OR IGNORE INTO tvknic_mcast(nic, grp, link_layer, refcount, ord) "
                   "SELECT ?1, ?2, ?3, 1, coalesce(max(ord), -1) + 1 FROM tvknic_mcast "
                   "WHERE nic = ?1")
          .BindAll(data_.name, group, link)
          .Run();
  });
}

} // namespace Sim
