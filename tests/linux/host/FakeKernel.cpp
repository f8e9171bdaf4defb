//===- tests/linux/host/FakeKernel.cpp - A kernel made of records ----------===//
#include "FakeKernel.h"

#include "LinuxNet/Error.h"
#include "Model.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>

namespace LinuxHostTest {

using LinuxNet::Error;
using LinuxNet::Family;
using LinuxNet::IpAddress;
using LinuxNet::IpPrefix;

namespace {

constexpr uint8_t kKernelProtocol = 2;

bool SameSubnet(const LinuxNet::Address& a, const IpPrefix& p) {
  return a.local.family == p.address.family && a.prefixLength == p.length &&
         LinuxHost::Model::Contains(LinuxHost::Model::NetworkOf(p), a.local);
}

std::string Strip(std::string text) {
  return text.rfind("ip ", 0) == 0 ? text.substr(3) : text;
}

} // namespace

// Appends a link record for test setup without recording a call. Indexes come from nextIndex_,
// which only grows, so DeleteLink never lets a later link reuse an index. A new link starts
// administratively up with MTU 1500 and an allowed range of 68 to 65535, and a bridge also gets
// its bridge state.
LinuxNet::Link& FakeKernel::AddLink(const std::string& name, const std::string& kind) {
  LinuxNet::Link& link = links.emplace_back();
  link.index = nextIndex_++;
  link.name = name;
  link.kind = kind;
  link.adminUp = true;
  link.mtu = 1500;
  link.minMtu = 68;
  link.maxMtu = kind == "bridge" ? 65535 : 65535;
  // The MAC has first byte 0x02 and last byte the index cut to 8 bits, so link 3 gets
  // 02:00:00:00:00:03.
  link.address = {0x02, 0, 0, 0, 0, static_cast<uint8_t>(link.index)};
  if (kind == "bridge")
    link.bridge.emplace();
  return link;
}

// Linear search by name that returns the first match. It throws ENODEV when no link has the name,
// so callers that look up a device first fail before changing any record.
int FakeKernel::IndexOf(const std::string& name) const {
  for (const LinuxNet::Link& link : links)
    if (link.name == name)
      return link.index;
  throw Error(ENODEV, "the link " + name + " does not exist");
}

// Setup helper that goes through AddAddress, so the subnet route and the secondary flag are
// derived the same way as for the code under test. It then clears every recorded call, not just
// this one, so setup leaves calls empty.
void FakeKernel::Address(const std::string& device, const std::string& prefix, uint32_t flags) {
  LinuxNet::AddressSpec spec;
  spec.device = device;
  spec.prefix = IpPrefix::Parse(prefix);
  // Only IPv4 prefixes shorter than /31 get a broadcast address; /31, /32 and IPv6 get none.
  if (spec.prefix.address.family == Family::Ipv4 && spec.prefix.length < 31)
    spec.broadcast = LinuxHost::Model::BroadcastOf(spec.prefix);
  spec.flags = flags;
  AddAddress(spec);
  calls.clear();
}

// Setup helper that appends a route directly. It skips Call, the duplicate check and the gateway
// check that AddRoute does, and always uses the main table.
void FakeKernel::Route(const std::string& destination, const std::string& gateway,
                       const std::string& device, uint32_t metric, uint8_t protocol, uint8_t type) {
  LinuxNet::Route& r = routes.emplace_back();
  r.destination = destination == "default" ? IpPrefix{} : IpPrefix::Parse(destination);
  // A given gateway decides the family; without one, the destination's family is used. For
  // "default" this means only a gateway supplies a family.
  r.family = gateway.empty() ? r.destination.address.family : IpAddress::Parse(gateway).family;
  if (destination == "default")
    r.destination.address.family = r.family;
  r.gateway = gateway.empty() ? IpAddress{} : IpAddress::Parse(gateway);
  r.device = device;
  // An empty device stores index 0 without a lookup, so IndexOf throws only for a named device
  // that does not exist.
  r.index = device.empty() ? 0 : IndexOf(device);
  r.metric = metric;
  r.protocol = protocol;
  r.type = type;
  r.table = LinuxNet::kMainTable;
}

// Setup helper that adds a permanent neighbour with a fixed link-layer address and records no
// call. It throws ENODEV if the device is missing.
void FakeKernel::Neighbour(const std::string& device, const std::string& address) {
  LinuxNet::Neighbour& n = neighbours.emplace_back();
  n.device = device;
  n.index = IndexOf(device);
  n.address = IpAddress::Parse(address);
  n.lladdr = {0x02, 0, 0, 0, 0, 0x09};
  n.state = LinuxNet::NudPermanent;
}

// Returns copies of the matching records, with Family::None as a wildcard. Routes and Neighbours
// filter the same way, and Routes also treats kAllTables as a wildcard.
std::vector<LinuxNet::Address> FakeKernel::Addresses(Family family) {
  std::vector<LinuxNet::Address> found;
  for (const LinuxNet::Address& a : addresses)
    if (family == Family::None || a.local.family == family)
      found.push_back(a);
  return found;
}

std::vector<LinuxNet::Route> FakeKernel::Routes(Family family, uint32_t table) {
  std::vector<LinuxNet::Route> found;
  for (const LinuxNet::Route& r : routes)
    if ((family == Family::None || r.family == family) &&
        (table == LinuxNet::kAllTables || r.table == table))
      found.push_back(r);
  return found;
}

std::vector<LinuxNet::Neighbour> FakeKernel::Neighbours(Family family) {
  std::vector<LinuxNet::Neighbour> found;
  for (const LinuxNet::Neighbour& n : neighbours)
    if (family == Family::None || n.address.family == family)
      found.push_back(n);
  return found;
}

// Stored values win. Unset keys fall back by substring: keys containing disable_ipv6 or
// promote_secondaries read "0", and keys containing accept_ra, autoconf or accept_dad read "1".
// For example, an unset "net.ipv6.conf.eth0.accept_ra" reads "1". Any other unset key throws
// ENOENT.
std::string FakeKernel::Sysctl(const std::string& key) {
  auto found = sysctls.find(key);
  if (found != sysctls.end())
    return found->second;
  if (key.find(".disable_ipv6") != std::string::npos ||
      key.find("promote_secondaries") != std::string::npos)
    return "0";
  if (key.find(".accept_ra") != std::string::npos || key.find(".autoconf") != std::string::npos ||
      key.find("accept_dad") != std::string::npos)
    return "1";
  throw Error(ENOENT, "the setting " + key + " does not exist");
}

// A missing path reads as an empty string rather than failing, which lets EditFile create a file.
std::string FakeKernel::ReadFile(const std::string& path) {
  auto found = files.find(path);
  return found == files.end() ? std::string() : found->second;
}

// Each mutating operation calls this before it touches state. The line is recorded first, so a
// refused operation still shows up in calls. failOn fails only the first line that starts with it
// and is then cleared. Each prefix in failAlways fails every line that starts with it. Both throw
// EINVAL.
void FakeKernel::Call(const std::string& line) {
  calls.push_back(line);
  if (!failOn.empty() && line.rfind(failOn, 0) == 0) {
    failOn.clear();
    throw Error(EINVAL, line + ": invalid argument");
  }
  for (const std::string& prefix : failAlways)
    if (line.rfind(prefix, 0) == 0)
      throw Error(EINVAL, line + ": invalid argument");
}

void FakeKernel::ChangeLink(const std::string& name, const LinuxNet::LinkChange& change) {
  // The call is recorded before the link lookup, so a change to a missing link still leaves a
  // line. The changes then apply in this order: mtu, address, master, name, up. An ENODEV from the
  // master lookup leaves the MTU and address changes already applied.
  Call(Strip(LinuxHost::Model::LinkText(name, change)));
  auto link = std::find_if(links.begin(), links.end(), [&](auto& l) { return l.name == name; });
  if (link == links.end())
    throw Error(ENODEV, "the link " + name + " does not exist");
  // The MTU must lie within [minMtu, maxMtu]. For a default link, 67 throws while 68 and 65535
  // pass. This check runs before any field changes.
  if (change.mtu && (*change.mtu < link->minMtu || *change.mtu > link->maxMtu))
    throw Error(EINVAL, name + ": mtu out of range");
  if (change.mtu)
    link->mtu = *change.mtu;
  // Setting the same MAC the link already has changes nothing and keeps its neighbours.
  if (change.address && *change.address != link->address) {
    // A new MAC address flushes the link's neighbours, permanent ones too.
    const int index = link->index;
    std::erase_if(neighbours, [&](const LinuxNet::Neighbour& n) { return n.index == index; });
    link->address = *change.address;
  }
  if (change.master)
    link->master = change.master->empty() ? 0 : IndexOf(*change.master);
  if (change.name)
    link->name = *change.name;
  // Bringing an up link down drops its IPv6 addresses, all its neighbours, and all its routes
  // except IPv4 kernel-protocol ones. IPv4 addresses and their subnet routes stay. Setting down on
  // a link that is already down, or setting up, only changes the flag.
  if (change.up) {
    if (!*change.up && link->adminUp) {
      const int index = link->index;
      std::erase_if(addresses, [&](const LinuxNet::Address& a) {
        return a.index == index && a.local.family == Family::Ipv6;
      });
      std::erase_if(routes, [&](const LinuxNet::Route& r) {
        return r.index == index && !(r.family == Family::Ipv4 && r.protocol == kKernelProtocol);
      });
      std::erase_if(neighbours, [&](const LinuxNet::Neighbour& n) { return n.index == index; });
    }
    link->adminUp = *change.up;
  }
}

void FakeKernel::CreateBridge(const std::string& name) {
  // The call is recorded before the duplicate check, so a refused create is still logged. The new
  // bridge starts down, unlike the AddLink default.
  Call("link add " + name + " type bridge");
  for (const LinuxNet::Link& link : links)
    if (link.name == name)
      throw Error(EEXIST, name + ": already exists");
  AddLink(name, "bridge").adminUp = false;
}

void FakeKernel::DeleteLink(const std::string& name) {
  // Removes the link and every record that refers to its index. Links enslaved to it are detached
  // to master 0, and its addresses, routes and neighbours are erased.
  Call("link del " + name);
  const int index = IndexOf(name);
  std::erase_if(links, [&](const LinuxNet::Link& l) { return l.index == index; });
  for (LinuxNet::Link& link : links)
    if (link.master == index)
      link.master = 0;
  std::erase_if(addresses, [&](const LinuxNet::Address& a) { return a.index == index; });
  std::erase_if(routes, [&](const LinuxNet::Route& r) { return r.index == index; });
  std::erase_if(neighbours, [&](const LinuxNet::Neighbour& n) { return n.index == index; });
}

// VLAN changes are only recorded, and they can fail through failOn or failAlways; no VLAN state is
// kept.
void FakeKernel::AddBridgeVlan(const std::string& port, uint16_t vid) {
  Call("bridge vlan add vid " + std::to_string(vid) + " dev " + port);
}

void FakeKernel::DeleteBridgeVlan(const std::string& port, uint16_t vid) {
  Call("bridge vlan del vid " + std::to_string(vid) + " dev " + port);
}

void FakeKernel::AddAddress(const LinuxNet::AddressSpec& spec) {
  Call(Strip(LinuxHost::Model::AddressText("add", spec)));
  const int index = IndexOf(spec.device);
  LinuxNet::Address a;
  a.index = index;
  a.device = spec.device;
  a.local = spec.prefix.address;
  a.prefixLength = spec.prefix.length;
  a.broadcast = spec.broadcast;
  a.label = spec.device;
  a.flags = spec.flags | (spec.noDad ? LinuxNet::AddrNoDad : 0u);
  a.scope = spec.scope.value_or(0);
  // An address whose valid lifetime is kForever is marked permanent on top of the given flags.
  if (spec.validLifetime == LinuxNet::kForever)
    a.flags |= LinuxNet::AddrPermanent;
  a.validLifetime = spec.validLifetime;
  a.preferredLifetime = spec.preferredLifetime;
  bool primaryThere = false;
  for (const LinuxNet::Address& other : addresses) {
    if (other.index != index || !SameSubnet(other, spec.prefix))
      continue;
    if (other.local == a.local)
      throw Error(EEXIST, LinuxHost::Model::AddressText("add", spec) + ": already exists");
    primaryThere = primaryThere || !(other.flags & LinuxNet::AddrSecondary);
  }
  if (primaryThere && a.local.family == Family::Ipv4)
    a.flags |= LinuxNet::AddrSecondary;
  addresses.push_back(a);
  if (!primaryThere) {
    LinuxNet::Route& r = routes.emplace_back();
    r.family = a.local.family;
    r.destination = LinuxHost::Model::NetworkOf(spec.prefix);
    r.index = index;
    r.device = spec.device;
    r.protocol = kKernelProtocol;
    r.scope = 253;
    r.type = 1;
    r.table = LinuxNet::kMainTable;
    // IPv6 subnet routes get metric 256 and IPv4 ones metric 0; only IPv4 ones carry the address
    // as preferred source.
    r.metric = r.family == Family::Ipv6 ? 256 : 0;
    if (r.family == Family::Ipv4)
      r.prefSource = a.local;
  }
}

void FakeKernel::DeleteAddress(const std::string& device, const IpPrefix& prefix) {
  LinuxNet::AddressSpec spec;
  spec.device = device;
  spec.prefix = prefix;
  Call(Strip(LinuxHost::Model::AddressText("del", spec)));
  const int index = IndexOf(device);
  // The match needs the same link, the same local address and the same prefix length. A wrong
  // length throws EADDRNOTAVAIL even when the address exists.
  auto it = std::find_if(addresses.begin(), addresses.end(), [&](const LinuxNet::Address& a) {
    return a.index == index && a.local == prefix.address && a.prefixLength == prefix.length;
  });
  if (it == addresses.end())
    throw Error(EADDRNOTAVAIL,
                "address " + prefix.address.ToString() + " on " + device + ": no such address");
  // The record is copied before erase because the iterator becomes invalid, and the later steps
  // need its address and flags.
  const LinuxNet::Address gone = *it;
  addresses.erase(it);
  if (gone.local.family == Family::Ipv4 && !(gone.flags & LinuxNet::AddrSecondary)) {
    const bool promote = Sysctl("net.ipv4.conf.all.promote_secondaries") == "1" ||
                         Sysctl("net.ipv4.conf." + device + ".promote_secondaries") == "1";
    bool promoted = false;
    for (auto a = addresses.begin(); a != addresses.end();) {
      if (a->index == index && SameSubnet(*a, prefix)) {
        if (promote && !promoted) {
          a->flags &= ~LinuxNet::AddrSecondary;
          promoted = true;
        } else if (!promote) {
          a = addresses.erase(a);
          continue;
        }
      }
      ++a;
    }
    if (!promoted)
      std::erase_if(routes, [&](const LinuxNet::Route& r) {
        return r.index == index && r.protocol == kKernelProtocol &&
               r.destination == LinuxHost::Model::NetworkOf(prefix);
      });
  }
  // Routes that used the removed address as preferred source are dropped whatever their device.
  // Kernel-protocol routes are exempt.
  std::erase_if(routes, [&](const LinuxNet::Route& r) {
    return r.prefSource == gone.local && r.protocol != kKernelProtocol;
  });
  // Once the link has no IPv4 address left, its remaining IPv4 routes and neighbours go too.
  if (gone.local.family == Family::Ipv4 &&
      std::none_of(addresses.begin(), addresses.end(), [&](const LinuxNet::Address& a) {
        return a.index == index && a.local.family == Family::Ipv4;
      }))
    DropIpv4(index);
}

void FakeKernel::DropIpv4(int index) {
  std::erase_if(routes, [&](const LinuxNet::Route& r) {
    // Model::Through decides whether a route goes through the link, so this can also catch routes
    // whose recorded index is another link's.
    return r.family == Family::Ipv4 && LinuxHost::Model::Through(r, index);
  });
  std::erase_if(neighbours, [&](const LinuxNet::Neighbour& n) {
    return n.index == index && n.address.family == Family::Ipv4;
  });
}

void FakeKernel::AddRoute(const LinuxNet::RouteSpec& spec) {
  Call(Strip(LinuxHost::Model::RouteText("add", spec)));
  LinuxNet::Route r;
  r.family = spec.destination.address.family;
  r.destination = spec.destination;
  r.gateway = spec.gateway;
  r.device = spec.device;
  r.metric = spec.metric;
  r.protocol = spec.protocol;
  r.type = spec.type;
  r.table = spec.table;
  r.prefSource = spec.prefSource;
  // With no device but a gateway, the device is taken from an address whose prefix contains the
  // gateway. The loop does not stop, so the last such address wins.
  if (r.device.empty() && r.gateway.IsSet())
    for (const LinuxNet::Address& a : addresses)
      if (LinuxHost::Model::Contains({a.local, a.prefixLength}, r.gateway))
        r.device = a.device;
  r.index = r.device.empty() ? 0 : IndexOf(r.device);
  // A duplicate is the same family, table, destination and metric, whatever the gateway or device,
  // and it throws EEXIST. The route is appended only after this check and the on-link gateway
  // check both pass.
  for (const LinuxNet::Route& other : routes)
    if (other.family == r.family && other.table == r.table && other.destination == r.destination &&
        other.metric == r.metric)
      throw Error(EEXIST, LinuxHost::Model::RouteText("add", spec) + ": already exists");
  if (r.gateway.IsSet() && !LinuxHost::Model::OnLink(r.gateway, r.index, addresses, routes))
    throw Error(EINVAL, LinuxHost::Model::RouteText("add", spec) + ": nexthop has invalid gateway");
  routes.push_back(r);
}

void FakeKernel::DeleteRoute(const LinuxNet::RouteSpec& spec) {
  Call(Strip(LinuxHost::Model::RouteText("del", spec)));
  // Deletes only the first match. An unset gateway, an empty device or a metric that tests false
  // acts as a wildcard. Protocol is compared only when exact is set. No match throws ESRCH.
  auto it = std::find_if(routes.begin(), routes.end(), [&](const LinuxNet::Route& r) {
    return r.family == spec.destination.address.family && r.table == spec.table &&
           r.destination == spec.destination &&
           (!spec.gateway.IsSet() || r.gateway == spec.gateway) &&
           (spec.device.empty() || r.device == spec.device) &&
           (!spec.metric || r.metric == spec.metric) &&
           (!spec.exact || r.protocol == spec.protocol);
  });
  if (it == routes.end())
    throw Error(ESRCH, LinuxHost::Model::RouteText("del", spec) + ": not found");
  routes.erase(it);
}

void FakeKernel::SetNeighbour(const LinuxNet::NeighbourSpec& spec) {
  // The entry is replaced rather than duplicated. The line popped here is the one DeleteNeighbour
  // recorded, so only the replace line remains. If that inner delete is refused by failOn or
  // failAlways, the exception propagates and no entry is added.
  Call(Strip(LinuxHost::Model::NeighbourText("replace", spec)));
  DeleteNeighbour(spec.device, spec.address);
  calls.pop_back();
  LinuxNet::Neighbour& n = neighbours.emplace_back();
  n.device = spec.device;
  n.index = IndexOf(spec.device);
  n.address = spec.address;
  n.lladdr = spec.lladdr;
  n.state = spec.state;
}

void FakeKernel::DeleteNeighbour(const std::string& device, const IpAddress& address) {
  Call("neigh del " + address.ToString() + " dev " + device);
  // Matches by device name rather than index. Deleting a neighbour that does not exist is not an
  // error.
  std::erase_if(neighbours, [&](const LinuxNet::Neighbour& n) {
    return n.device == device && n.address == address;
  });
}

void FakeKernel::WriteSysctl(const std::string& key, const std::string& value) {
  Call("sysctl " + key + "=" + value);
  // A stored value overrides the defaults Sysctl would otherwise return for this key.
  sysctls[key] = value;
}

void FakeKernel::EditFile(const std::string& path,
                          const std::function<std::string(const std::string&)>& edit) {
  // The edit runs on the current text, or on "" for a missing file, before Call. If Call throws,
  // the file is left unchanged.
  std::string after = edit(ReadFile(path));
  Call("edit " + path);
  files[path] = after;
}

void FakeKernel::WriteFile(const std::string& path, const std::string& content) {
  Call("write " + path);
  files[path] = content;
}

void FakeKernel::RemoveFile(const std::string& path) {
  Call("remove " + path);
  // Removing a missing file succeeds silently once the call has passed.
  files.erase(path);
}

} // namespace LinuxHostTest

// --- The NIC's driver.

namespace LinuxHostTest {

namespace {

std::string OnOff(bool on) {
  return on ? "on" : "off";
}
/// " NAME VALUE" for a set member, "" otherwise.
std::string Word(const char* name, const std::optional<uint32_t>& value) {
  return value ? std::string(" ") + name + " " + std::to_string(*value) : "";
}
// For example, Word("autoneg", true) gives " autoneg on", and an unset value gives "".
std::string Word(const char* name, const std::optional<bool>& value) {
  return value ? std::string(" ") + name + " " + OnOff(*value) : "";
}
// Lowercase hex with no padding, so 255 gives "0xff".
std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%x", value);
  return text;
}

} // namespace

// Shared gate for the driver operations. The device must be a known link and have a Driver record
// whose given member is set; otherwise it throws EOPNOTSUPP. The error names the driver from info
// when info is set, and "veth" otherwise. It returns a reference to the stored value, so setters
// change it in place while getters return a copy.
template <typename T>
T& FakeKernel::Supported(const std::string& dev, std::optional<T> Driver::*part, const char* what) {
  if (IndexOf(dev) == 0)
    throw Error(ENODEV, "the link " + dev + " does not exist");
  auto driver = drivers.find(dev);
  if (driver == drivers.end() || !(driver->second.*part)) {
    std::string name = "veth";
    if (driver != drivers.end() && driver->second.info)
      name = driver->second.info->driver;
    throw Error(EOPNOTSUPP, dev + ": the driver " + name + " does not support " + what);
  }
  return *(driver->second.*part);
}

// Pairs each coalescing option word with its Coalesce member. SetCoalesce walks it in this order
// to build its line and to check and apply changes. The table is built once as a function-local
// static.
const std::vector<std::pair<const char*, std::optional<uint32_t> LinuxNet::Coalesce::*>>&
FakeKernel::CoalesceNames() {
  using C = LinuxNet::Coalesce;
  static const std::vector<std::pair<const char*, std::optional<uint32_t> C::*>> names = {
      {"rx-usecs", &C::rxUsecs},
      {"rx-frames", &C::rxMaxFrames},
      {"rx-usecs-irq", &C::rxUsecsIrq},
      {"rx-frames-irq", &C::rxMaxFramesIrq},
      {"tx-usecs", &C::txUsecs},
      {"tx-frames", &C::txMaxFrames},
      {"tx-usecs-irq", &C::txUsecsIrq},
      {"tx-frames-irq", &C::txMaxFramesIrq},
      {"stats-block-usecs", &C::statsBlockUsecs},
      {"pkt-rate-low", &C::pktRateLow},
      {"rx-usecs-low", &C::rxUsecsLow},
      {"rx-frames-low", &C::rxMaxFramesLow},
      {"tx-usecs-low", &C::txUsecsLow},
      {"tx-frames-low", &C::txMaxFramesLow},
      {"pkt-rate-high", &C::pktRateHigh},
      {"rx-usecs-high", &C::rxUsecsHigh},
      {"rx-frames-high", &C::rxMaxFramesHigh},
      {"tx-usecs-high", &C::txUsecsHigh},
      {"tx-frames-high", &C::txMaxFramesHigh},
      {"sample-interval", &C::sampleInterval}};
  return names;
}

LinuxNet::DriverInfo FakeKernel::GetDriverInfo(const std::string& dev) {
  return Supported(dev, &Driver::info, "driver information");
}

LinuxNet::LinkSettings FakeKernel::GetLinkSettings(const std::string& dev) {
  return Supported(dev, &Driver::settings, "link settings");
}

void FakeKernel::SetLinkSettings(const std::string& dev,
                                 const LinuxNet::LinkSettingsChange& change) {
  // Only the fields set in the change appear in the line. For example, speed 1000 with full duplex
  // on eth0 gives "ethtool -s eth0 speed 1000 duplex full".
  std::string line = "ethtool -s " + dev + Word("speed", change.speed);
  if (change.duplex)
    line += std::string(" duplex ") + (*change.duplex == LinuxNet::DuplexHalf   ? "half"
                                       : *change.duplex == LinuxNet::DuplexFull ? "full"
                                                                                : "unknown");
  if (change.port)
    line += " port " + std::to_string(*change.port);
  line += Word("autoneg", change.autoneg);
  if (change.advertised) {
    line += " advertise";
    for (uint32_t bit : *change.advertised)
      line += " " + std::to_string(bit);
  }
  Call(line);
  LinuxNet::LinkSettings& settings = Supported(dev, &Driver::settings, "link settings");
  // Drivers refuse an unknown speed or duplex as a setting.
  if ((change.speed && *change.speed == 0) ||
      (change.duplex && *change.duplex == LinuxNet::DuplexUnknown))
    throw Error(EINVAL, dev + ": unsupported speed and duplex");
  // The speed and duplex checks above ran before any write. The port needs link information, and
  // it is checked last, so when it throws the other fields have already been applied.
  if (change.autoneg)
    settings.modes.autoneg = *change.autoneg;
  if (change.speed)
    settings.modes.speed = *change.speed;
  if (change.duplex)
    settings.modes.duplex = *change.duplex;
  if (change.advertised)
    settings.modes.advertised = *change.advertised;
  if (change.port) {
    if (!settings.info)
      throw Error(EOPNOTSUPP, dev + ": the driver does not support link information");
    settings.info->port = *change.port;
  }
}

void FakeKernel::RestartNegotiation(const std::string& dev) {
  Call("ethtool -r " + dev);
  // Only records the call and checks support; negotiation state does not change.
  Supported(dev, &Driver::settings, "link settings");
}

std::vector<LinuxNet::Feature> FakeKernel::GetFeatures(const std::string& dev) {
  return Supported(dev, &Driver::features, "offload features");
}

void FakeKernel::SetFeatures(const std::string& dev,
                             const std::vector<std::pair<std::string, bool>>& changes) {
  std::string line = "ethtool -K " + dev;
  for (const auto& [name, on] : changes)
    line += " " + name + " " + OnOff(on);
  Call(line);
  std::vector<LinuxNet::Feature>& features = Supported(dev, &Driver::features, "offload features");
  // Each named feature must exist and be changeable, or EINVAL is thrown. Changes apply in list
  // order, so a refusal partway leaves the earlier features changed.
  for (const auto& [name, on] : changes) {
    auto feature = std::find_if(features.begin(), features.end(),
                                [&](const LinuxNet::Feature& f) { return f.name == name; });
    if (feature == features.end() || !feature->changeable)
      throw Error(EINVAL, dev + ": the feature " + name + " cannot be changed");
    feature->active = feature->wanted = on;
  }
}

void FakeKernel::SetOffload(const std::string& dev, LinuxNet::OffloadGroup group, bool on) {
  static const char* const words[] = {"rx", "tx", "sg", "tso"};
  // Picks the word by the group's underlying value from the table above.
  Call("ethtool -K " + dev + " " + words[static_cast<int>(group)] + " " + OnOff(on));
  std::vector<LinuxNet::Feature>& features = Supported(dev, &Driver::features, "offload features");
  for (LinuxNet::Feature& feature : features) {
    // A feature is in the group when turning it on alone turns the group on.
    LinuxNet::Feature alone = feature;
    alone.active = true;
    LinuxNet::Offloads offloads = LinuxNet::SummarizeOffloads({alone});
    const bool inGroup = group == LinuxNet::OffloadGroup::RxChecksum      ? offloads.rxChecksum
                         : group == LinuxNet::OffloadGroup::TxChecksum    ? offloads.txChecksum
                         : group == LinuxNet::OffloadGroup::ScatterGather ? offloads.scatterGather
                                                                          : offloads.tso;
    // Unchangeable features in the group are left as they are without an error.
    if (inGroup && feature.changeable)
      feature.active = feature.wanted = on;
  }
}

LinuxNet::Channels FakeKernel::GetChannels(const std::string& dev) {
  return Supported(dev, &Driver::channels, "channels");
}

void FakeKernel::SetChannels(const std::string& dev, const LinuxNet::Channels& change) {
  Call("ethtool -L " + dev + Word("rx", change.rx) + Word("tx", change.tx) +
       Word("other", change.other) + Word("combined", change.combined));
  LinuxNet::Channels& channels = Supported(dev, &Driver::channels, "channels");
  // Each member set in the change must already be set in the driver's channels, or EINVAL is
  // thrown. The check and the write happen in the same pass, in the order rx, tx, other, combined.
  for (auto member : {&LinuxNet::Channels::rx, &LinuxNet::Channels::tx, &LinuxNet::Channels::other,
                      &LinuxNet::Channels::combined})
    if (change.*member) {
      if (!(channels.*member))
        throw Error(EINVAL, dev + ": the driver has no such channels");
      channels.*member = change.*member;
    }
}

LinuxNet::Rings FakeKernel::GetRings(const std::string& dev) {
  return Supported(dev, &Driver::rings, "ring parameters");
}

void FakeKernel::SetRings(const std::string& dev, const LinuxNet::Rings& change) {
  Call("ethtool -G " + dev + Word("rx", change.rx) + Word("rx-mini", change.rxMini) +
       Word("rx-jumbo", change.rxJumbo) + Word("tx", change.tx));
  LinuxNet::Rings& rings = Supported(dev, &Driver::rings, "ring parameters");
  using R = LinuxNet::Rings;
  const std::pair<std::optional<uint32_t> R::*, uint32_t R::*> members[] = {
      {&R::rx, &R::rxMax},
      {&R::rxMini, &R::rxMiniMax},
      {&R::rxJumbo, &R::rxJumboMax},
      {&R::tx, &R::txMax}};
  // Every size is checked against its maximum before any is written, so a refused request leaves
  // all rings unchanged. For example, rx 4096 with rxMax 2048 throws.
  for (const auto& [current, maximum] : members)
    if ((change.*current).has_value() && *(change.*current) > rings.*maximum)
      throw Error(EINVAL, dev + ": ring size above the maximum");
  for (const auto& [current, maximum] : members)
    if ((change.*current).has_value())
      rings.*current = change.*current;
}

LinuxNet::Coalesce FakeKernel::GetCoalesce(const std::string& dev) {
  return Supported(dev, &Driver::coalesce, "interrupt coalescing");
}

void FakeKernel::SetCoalesce(const std::string& dev, const LinuxNet::Coalesce& change) {
  std::string line = "ethtool -C " + dev + Word("adaptive-rx", change.adaptiveRx) +
                     Word("adaptive-tx", change.adaptiveTx);
  for (const auto& [name, member] : CoalesceNames())
    line += Word(name, change.*member);
  Call(line);
  LinuxNet::Coalesce& coalesce = Supported(dev, &Driver::coalesce, "interrupt coalescing");
  // The kernel refuses a parameter the driver lacks, even one left as it is.
  for (const auto& [name, member] : CoalesceNames())
    if ((change.*member).has_value() && !(coalesce.*member).has_value())
      throw Error(EOPNOTSUPP, dev + ": the driver does not support " + name);
  if ((change.adaptiveRx && !coalesce.adaptiveRx) || (change.adaptiveTx && !coalesce.adaptiveTx))
    throw Error(EOPNOTSUPP, dev + ": the driver does not support adaptive coalescing");
  for (const auto& [name, member] : CoalesceNames())
    if ((change.*member).has_value())
      coalesce.*member = change.*member;
  if (change.adaptiveRx)
    coalesce.adaptiveRx = change.adaptiveRx;
  if (change.adaptiveTx)
    coalesce.adaptiveTx = change.adaptiveTx;
}

LinuxNet::Pause FakeKernel::GetPause(const std::string& dev) {
  return Supported(dev, &Driver::pause, "pause parameters");
}

void FakeKernel::SetPause(const std::string& dev, const LinuxNet::Pause& change) {
  Call("ethtool -A " + dev + Word("autoneg", change.autoneg) + Word("rx", change.rx) +
       Word("tx", change.tx));
  LinuxNet::Pause& pause = Supported(dev, &Driver::pause, "pause parameters");
  // Only members set in the change are copied. Unlike channels and coalescing, no member has to be
  // present beforehand.
  for (auto member : {&LinuxNet::Pause::autoneg, &LinuxNet::Pause::rx, &LinuxNet::Pause::tx})
    if (change.*member)
      pause.*member = change.*member;
}

LinuxNet::WakeOnLan FakeKernel::GetWakeOnLan(const std::string& dev) {
  return Supported(dev, &Driver::wakeOnLan, "wake-on-LAN");
}

void FakeKernel::SetWakeOnLan(const std::string& dev, uint32_t modes) {
  static const char letters[] = "pumbagsf";
  std::string word;
  // Bit i of modes maps to letter i, so modes 0x5 (bits 0 and 2) gives "pm", and 0 gives "d". Only
  // bits 0 to 7 appear in the line, but the supported check below covers all 32.
  for (int bit = 0; bit < 8; ++bit)
    if (modes & (1u << bit))
      word += letters[bit];
  Call("ethtool -s " + dev + " wol " + (word.empty() ? "d" : word));
  LinuxNet::WakeOnLan& wol = Supported(dev, &Driver::wakeOnLan, "wake-on-LAN");
  if (modes & ~wol.supported)
    throw Error(EINVAL, dev + ": wake-on-LAN mode not supported");
  wol.enabled = modes;
}

uint32_t FakeKernel::GetMessageLevel(const std::string& dev) {
  return Supported(dev, &Driver::messageLevel, "message levels");
}

void FakeKernel::SetMessageLevel(const std::string& dev, uint32_t level) {
  Call("ethtool -s " + dev + " msglvl " + Hex(level));
  // The new level is written through the reference that Supported returns.
  Supported(dev, &Driver::messageLevel, "message levels") = level;
}

std::vector<uint8_t> FakeKernel::ReadEeprom(const std::string& dev, uint32_t offset,
                                            uint32_t length) {
  // Reads record no call. A length of 0 means the rest of the EEPROM from the offset, so size 256
  // with offset 16 reads 240 bytes.
  const std::vector<uint8_t>& eeprom = Supported(dev, &Driver::eeprom, "EEPROM access");
  if (length == 0 && offset <= eeprom.size())
    length = static_cast<uint32_t>(eeprom.size()) - offset;
  // The sum is taken in 64 bits so that offset plus length cannot wrap around before the
  // comparison.
  if (uint64_t{offset} + length > eeprom.size())
    throw Error(EINVAL, dev + ": EEPROM read past its end");
  return {eeprom.begin() + offset, eeprom.begin() + offset + length};
}

void FakeKernel::WriteEeprom(const std::string& dev, uint32_t magic, uint32_t offset,
                             const std::vector<uint8_t>& data) {
  Call("ethtool -E " + dev + " magic " + Hex(magic) + " offset " + std::to_string(offset) +
       " length " + std::to_string(data.size()));
  // The checks run in this order: support, empty data, magic against the driver's eepromMagic,
  // then range. The bytes are copied only after all of them pass.
  std::vector<uint8_t>& eeprom = Supported(dev, &Driver::eeprom, "EEPROM access");
  if (data.empty())
    throw Error(EINVAL, dev + ": invalid argument");
  if (magic != drivers[dev].eepromMagic)
    throw Error(EINVAL, dev + ": wrong EEPROM magic");
  if (offset + data.size() > eeprom.size())
    throw Error(EINVAL, dev + ": EEPROM write past its end");
  std::copy(data.begin(), data.end(), eeprom.begin() + offset);
}

LinuxNet::RegisterDump FakeKernel::DumpRegisters(const std::string& dev) {
  return Supported(dev, &Driver::registers, "register dumps");
}

LinuxNet::SelfTestResult FakeKernel::RunSelfTest(const std::string& dev, bool offline) {
  Call("ethtool -t " + dev + (offline ? " offline" : " online"));
  // The call is recorded and the stored result is returned the same way for online and offline
  // runs.
  return Supported(dev, &Driver::selfTest, "self tests");
}

std::vector<std::pair<std::string, uint64_t>> FakeKernel::GetDriverStats(const std::string& dev) {
  return Supported(dev, &Driver::stats, "driver statistics");
}

LinuxNet::DcbInfo FakeKernel::GetDcb(const std::string& dev) {
  return Supported(dev, &Driver::dcb, "DCB");
}

} // namespace LinuxHostTest
