//===- TvkNicAttach.cpp - Kernel interfaces on their connection points ----===//
//
// Adding, removing and describing the attachment of kernel interfaces: each
// interface has one port on a port group, a DV port or an opaque network.
// A port group or DV port takes one kernel interface at most; a new interface
// gets the lowest free name and a fresh MAC unless told otherwise.
//
//===----------------------------------------------------------------------===//
#include "sim/TvkNicImpl.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Network/NetstackInstance.h"
#include "HostCtl/Network/Switching.h"
#include "HostCtl/Presence.h"
#include "model/IpModel.h"
#include "model/Store.h"

namespace Sim {

using HostCtl::Lib::HostCtlException;
using HostCtl::Network::ConnectionPoint;
using HostCtl::Network::DVPortParam;
using HostCtl::Network::IpConfig;
using HostCtl::Network::MacAddress;
using HostCtl::Network::OpaqueNetworkParam;
using Model::Statement;
using Model::Store;
namespace Ip = Model::Ip;

// Applies an IP configuration inside the caller's write transaction. It reads the interface's MAC
// and netstack from its row, so AddTvKernelNic calls it last, after the row and its port exist.
void WriteIpConfig(Store& store, const std::string& name, const IpConfig& config);

namespace {

/// The connection point of an existing interface, as its rows say.
class TvkNicPointImpl : public ConnectionPoint {
public:
  // The UUID is empty for any kind but 2, and also for kind 2 when GetConnectionPoint finds no
  // dvswitch row for the switch.
  TvkNicPointImpl(Ip::Attachment attachment, std::string switchUuid)
      : a_(std::move(attachment)), uuid_(std::move(switchUuid)) {}
  std::string GetPortsetName() const override { return a_.portsetName; }
  int GetType() const override { return a_.kind; }
  std::string GetPortGroupName() const override { return a_.portgroupName; }
  DVPortParam GetDVPortParam() const override {
    // Only a DV port point (kind 2) reports DV port parameters; every other kind gets a
    // default-constructed value.
    return a_.kind == 2 ? DVPortParam{uuid_, a_.dvportKey, a_.connectionId} : DVPortParam{};
  }
  // Only an opaque network point (kind 3) reports opaque parameters; other kinds get a
  // default-constructed value.
  OpaqueNetworkParam GetOpaqueNetworkParam() const override {
    return a_.kind == 3 ? OpaqueNetworkParam{a_.opaqueId, a_.opaqueType, a_.externalId}
                        : OpaqueNetworkParam{};
  }
  // Built only by GetConnectionPoint from rows it has just read, so it reports itself valid
  // without checking the store again.
  bool IsValid() const override { return true; }

private:
  Ip::Attachment a_; ///< Where the interface is attached.
  std::string uuid_; ///< UUID of a distributed switch.
};

/// What the caller's connection point names, read through its interface
/// (before the write transaction opens).
struct PointRequest {
  int kind = 0;              ///< Connection point type.
  std::string portsetName;   ///< Switch name.
  std::string portgroupName; ///< Type 1.
  DVPortParam dvport;        ///< Type 2.
  OpaqueNetworkParam opaque; ///< Type 3.
};

// Copies only the fields that matter for the point's type, so the write transaction never calls
// back into the caller's object. A port group point carries no switch name here, because Resolve
// finds the switch from the port group row. A null point or an unknown type throws before any
// store access.
PointRequest ReadPoint(ConnectionPoint* point) {
  if (!point)
    throw HostCtlException("A connection point is required for a Tarvik network interface");
  PointRequest request;
  request.kind = point->GetType();
  switch (request.kind) {
  case ConnectionPoint::CONNECTION_PORTGROUP:
    request.portgroupName = point->GetPortGroupName();
    break;
  case ConnectionPoint::CONNECTION_DVPORT:
    request.portsetName = point->GetPortsetName();
    request.dvport = point->GetDVPortParam();
    break;
  case ConnectionPoint::CONNECTION_OPAQUE:
    request.portsetName = point->GetPortsetName();
    request.opaque = point->GetOpaqueNetworkParam();
    break;
  default:
    throw HostCtlException("Unknown connection point type " + std::to_string(request.kind));
  }
  return request;
}

/// The rows the request names (inside a transaction); throws when the host
/// does not have them.
Ip::Attachment Resolve(Store& store, const PointRequest& request) {
  // Fills the attachment in one of two ways. For a port group, one join yields the group and its
  // switch. For a DV port or opaque point, the named switch must exist and be of the matching
  // kind. The switch MTU is always filled in so the caller can check an interface MTU against it.
  Ip::Attachment a;
  a.kind = request.kind;
  if (request.kind == ConnectionPoint::CONNECTION_PORTGROUP) {
    Statement row = store.Prepare("SELECT pg.id, s.id, s.name, s.mtu FROM portgroup pg JOIN "
                                  "portset s ON s.id = pg.portset_id WHERE pg.name = ?");
    enum { kPortgroupId, kPortsetId, kPortsetName, kMtu };
    row.Bind(1, request.portgroupName);
    // Takes the first row whose port group name matches; a missing group throws.
    if (!row.Step())
      throw HostCtlException("Port group " + request.portgroupName + " does not exist");
    a.portgroupId = row.Int(kPortgroupId);
    a.portsetId = row.Int(kPortsetId);
    a.portsetName = row.Text(kPortsetName);
    a.portsetMtu = row.Int(kMtu);
    a.portgroupName = request.portgroupName;
    return a;
  }
  // ReadPoint has already rejected every other type, so anything that is not a DV port here is an
  // opaque point. Such a point must name a switch of kind opaque, and a DV port must name one of
  // kind dvs.
  const char* kind = request.kind == ConnectionPoint::CONNECTION_DVPORT ? "dvs" : "opaque";
  Statement row = store.Prepare("SELECT id, mtu FROM portset WHERE name = ? AND kind = ?");
  enum { kId, kMtu };
  row.BindAll(request.portsetName, kind);
  // An empty switch name is refused outright, whatever the statement would return.
  if (request.portsetName.empty() || !row.Step())
    throw HostCtlException("The switch of the connection point does not exist");
  a.portsetId = row.Int(kId);
  a.portsetMtu = row.Int(kMtu);
  a.portsetName = request.portsetName;
  // A DV port must already exist on that switch under the given port key. The opaque network
  // identifiers are copied as given, without a lookup.
  if (request.kind == ConnectionPoint::CONNECTION_DVPORT) {
    a.dvportKey = request.dvport.portId;
    Statement port = store.Prepare("SELECT 1 FROM dvport WHERE portset_id = ? AND port_key = ?");
    port.BindAll(a.portsetId, a.dvportKey);
    if (!port.Step())
      throw HostCtlException("Distributed switch " + a.portsetName + " has no port " + a.dvportKey);
  } else {
    a.opaqueId = request.opaque.networkId;
    a.opaqueType = request.opaque.networkType;
    a.externalId = request.opaque.externalId;
  }
  return a;
}

/// The lowest free interface name.
std::string FreeName(Store& store) {
  // Marks every number taken by an existing interface name; names for which TvkNicNumber gives a
  // negative number are skipped. For example, with tvk0, tvk1 and tvk3 present the result is tvk2.
  std::vector<bool> used(256, false);
  Statement rows = store.Prepare("SELECT name FROM tvknic");
  enum { kName };
  while (rows.Step()) {
    int number = Ip::TvkNicNumber(rows.Text(kName));
    if (number >= 0)
      used[static_cast<std::size_t>(number)] = true;
  }
  for (int i = 0; i < 256; ++i)
    if (!used[static_cast<std::size_t>(i)])
      return "tvk" + std::to_string(i);
  // Reached only when every number from 0 to 255 is marked.
  throw HostCtlException("All 256 Tarvik network interface names are in use");
}

} // namespace

// Builds the point from the interface's current rows on each call. Attachment kind 0 means the
// interface is on no connection point, and the result is then null. For a DV port the distributed
// switch UUID is looked up by switch id.
std::unique_ptr<ConnectionPoint> TvkNicImpl::GetConnectionPoint() {
  Store& store = HostStore();
  store.CheckFault("GetConnectionPoint", data_.name);
  return store.Read([&]() -> std::unique_ptr<ConnectionPoint> {
    Ip::Attachment a = Ip::AttachmentOf(store, data_.name);
    if (a.kind == 0)
      return nullptr;
    std::string uuid;
    if (a.kind == 2) {
      Statement row = store.Prepare("SELECT uuid FROM dvswitch WHERE portset_id = ?");
      enum { kUuid };
      row.Bind(1, a.portsetId);
      if (row.Step())
        uuid = row.Text(kUuid);
    }
    return std::make_unique<TvkNicPointImpl>(std::move(a), std::move(uuid));
  });
}

// Checks the arguments before the write transaction opens. Inside it, the steps run in order:
// netstack, name, existing interface, connection point, MTU and MAC. Then it inserts the row,
// attaches the port and writes the IP configuration. The flags and persistOnly arguments are
// ignored.
std::unique_ptr<HostCtl::Network::TvkNic>
KernelNics::AddTvKernelNic(ConnectionPoint* point, const std::string& netstack,
                           const IpConfig& config, const MacAddress& mac, uint32_t /*flags*/,
                           uint32_t mtu, uint32_t rxQueues, const std::string& name,
                           bool /*persistOnly*/) {
  Store& store = HostStore();
  // With no name given, the fault is keyed on the netstack instead.
  store.CheckFault("AddTvKernelNic", name.empty() ? netstack : name);
  PointRequest request = ReadPoint(point);
  if (!name.empty() && !Ip::IsValidTvkNicName(name))
    throw HostCtlException("Invalid interface name " + name +
                           "; it must be tvk0 to tvk255 without leading zeros");
  // An MTU of 0 means the default, so only a nonzero value is range-checked here.
  if (mtu != 0 &&
      (mtu < HostCtl::Network::TvkNic::MIN_MTU || mtu > HostCtl::Network::TvkNic::MAX_MTU))
    throw HostCtlException("MTU " + std::to_string(mtu) + " is out of range; it must be " +
                           std::to_string(HostCtl::Network::TvkNic::MIN_MTU) + " to " +
                           std::to_string(HostCtl::Network::TvkNic::MAX_MTU));
  // A queue count of 0 is allowed and becomes 1 when the row is written.
  if (rxQueues > 1000)
    throw HostCtlException("The number of RX dispatch queues must be 1 to 1000");
  // An unset MAC is allowed and is replaced by a generated one later.
  if (!mac.IsUnset() && mac.IsMulticast())
    throw HostCtlException("MAC address " + mac.GetStringAddress() + " is not a unicast address");
  std::string chosen = store.Write([&] {
    Statement stack = store.Prepare("SELECT state FROM netstack WHERE key = ?");
    enum { kState };
    stack.Bind(1, netstack);
    if (!stack.Step())
      throw HostCtlException("Netstack instance " + netstack + " does not exist");
    if (stack.Int(kState) != HostCtl::Network::NetstackInstance::STATE_ENABLED)
      throw HostCtlException("Netstack instance " + netstack +
                             " is not created in the kernel; enable it first");
    // Picking the free name inside the same transaction as the insert means the insert works on
    // the same set of rows that FreeName scanned.
    std::string nicName = name.empty() ? FreeName(store) : name;
    Statement taken = store.Prepare("SELECT 1 FROM tvknic WHERE name = ?");
    taken.Bind(1, nicName);
    // For a name that is already taken, only the fields the caller supplied are compared: netstack
    // always, MTU when nonzero, MAC when set, port group when the point names one. The first
    // mismatch found, or an empty string if none, goes to ThrowExists.
    if (taken.Step()) {
      // The same interface: what the add named holds already (what it left
      // out is whatever the interface has).
      Statement held = store.Prepare(
          "SELECT t.netstack, t.mtu, t.mac, coalesce(g.name, '') FROM tvknic t LEFT JOIN port p "
          "ON p.id = t.port_id LEFT JOIN portgroup g ON g.id = p.portgroup_id WHERE t.name = ?");
      held.Bind(1, nicName);
      std::string difference;
      if (held.Step()) {
        difference = HostCtl::Lib::Differs("netstack", held.Text(0), netstack);
        if (difference.empty() && mtu != 0)
          difference =
              HostCtl::Lib::Differs("MTU", std::to_string(held.Int(1)), std::to_string(mtu));
        if (difference.empty() && !mac.IsUnset())
          difference = HostCtl::Lib::Differs("MAC address", held.Text(2), mac.GetStringAddress());
        if (difference.empty() && !request.portgroupName.empty())
          difference = HostCtl::Lib::Differs("port group", held.Text(3), request.portgroupName);
      }
      HostCtl::Lib::ThrowExists("Tarvik network interface " + nicName + " already exists",
                                difference);
    }
    // Resolved after the name check, so an existing interface is reported before a missing
    // connection point.
    Ip::Attachment a = Resolve(store, request);
    // The interface MTU may not exceed its switch's MTU. For example, an omitted MTU becomes 1500
    // and fits a 1500 switch, while 9000 on that switch throws.
    uint32_t nicMtu = mtu != 0 ? mtu : 1500;
    if (nicMtu > a.portsetMtu)
      throw HostCtlException("MTU " + std::to_string(nicMtu) + " is above the MTU " +
                             std::to_string(a.portsetMtu) + " of switch " + a.portsetName);
    std::string macText;
    if (mac.IsUnset()) {
      // The generated MAC is seeded from the interface number shifted left 8 bits; tvk3 gives 768.
      macText = Ip::FreshMac(store, static_cast<uint32_t>(Ip::TvkNicNumber(nicName)) << 8);
    } else {
      macText = mac.GetStringAddress();
      // A MAC the caller supplies must not already belong to another interface or NIC.
      if (Ip::MacInUse(store, macText))
        throw HostCtlException("MAC address " + macText +
                               " is already used by another interface or NIC");
    }
    // The new row goes one past the highest ord; an empty table gives 0.
    Statement ord = store.Prepare("SELECT coalesce(max(ord), -1) + 1 AS next_ord FROM tvknic");
    enum { kNextOrd };
    ord.Step();
    store.Prepare("INSERT INTO tvknic(name, ord, netstack, mac, mtu) VALUES(?, ?, ?, ?, ?)")
        .BindAll(nicName, ord.Int(kNextOrd), netstack, macText, nicMtu)
        .Run();
    // The opaque columns hold only what Resolve filled in, which it sets only for opaque points.
    store
        .Prepare("UPDATE tvknic SET rx_queues = ?, opaque_id = ?, opaque_type = ?, external_id = ? "
                 "WHERE name = ?")
        .BindAll(rxQueues != 0 ? rxQueues : 1u, a.opaqueId, a.opaqueType, a.externalId, nicName)
        .Run();
    // The port is attached only after the row is inserted, and its id is then stored on that row.
    int64_t portId = Ip::AttachPort(store, nicName, a, std::nullopt);
    store.Prepare("UPDATE tvknic SET port_id = ? WHERE name = ?").BindAll(portId, nicName).Run();
    WriteIpConfig(store, nicName, config);
    return nicName;
  });
  // The returned object knows only the name; it is marked stale and loads its attributes on first
  // use.
  return std::make_unique<TvkNicImpl>(SharedStore(), chosen);
}

// Finds the interfaces on the port that matches the resolved point, then deletes the first one
// whose netstack matches. An unknown point throws from Resolve.
void KernelNics::RemoveTvKernelNic(ConnectionPoint* point, const std::string& netstack) {
  Store& store = HostStore();
  store.CheckFault("RemoveTvKernelNic", netstack);
  PointRequest request = ReadPoint(point);
  store.Write([&] {
    Ip::Attachment a = Resolve(store, request);
    // Each OR branch serves one kind: a positive port group id matches kind 1, a non-empty DV port
    // key matches kind 2, and kind 3 matches the switch's ports that have neither.
    Statement row = store.Prepare(
        "SELECT t.name, t.netstack FROM tvknic t JOIN port p ON p.id = t.port_id WHERE "
        "p.portset_id = ? AND ((?2 > 0 AND p.portgroup_id = ?2) OR (?3 <> '' AND p.dvport_key = "
        "?3) OR (?4 = 3 AND p.portgroup_id IS NULL AND p.dvport_key IS NULL))");
    enum { kName, kNetstack };
    // The values bind positions 1 to 4 in order; the statement's ?2, ?3 and ?4 reuse positions 2
    // to 4.
    row.BindAll(a.portsetId, a.portgroupId, a.dvportKey, a.kind);
    // Describes the point for the error thrown when nothing matches.
    std::string where = a.kind == 1   ? "port group " + a.portgroupName
                        : a.kind == 2 ? "DVPort " + a.dvportKey + " of " + a.portsetName
                                      : "opaque switch " + a.portsetName;
    // Interfaces of other netstacks on the same point are skipped, and only one interface is
    // removed.
    while (row.Step()) {
      if (row.Text(kNetstack) != netstack)
        continue;
      Ip::DeleteInterface(store, row.Text(kName));
      return;
    }
    throw HostCtlException("No Tarvik network interface of netstack " + netstack + " is on " +
                           where);
  });
}

} // namespace Sim
