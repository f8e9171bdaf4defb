//===- Links.cpp - Link dumps and link changes -----------------------------===//
#include "LinuxNet/Links.h"
#include "LinuxNet/Namespace.h"

#include "Attr.h"
#include "Netlink.h"

#include <linux/if.h>
#include <linux/if_bridge.h>
#include <linux/if_link.h>
#include <linux/rtnetlink.h>
#include <netlink/route/link.h>
#include <netlink/route/link/bridge.h>
#include <netlink/route/link/veth.h>

#include <cctype>
#include <cerrno>

namespace LinuxNet {

using namespace Detail;

namespace {

// Deleter for LinkPtr: it drops the reference with rtnl_link_put, so a throw between allocating a
// link object and sending it still releases the object.
struct LinkDeleter {
  void operator()(rtnl_link* l) const { rtnl_link_put(l); }
};
using LinkPtr = std::unique_ptr<rtnl_link, LinkDeleter>;

// Throws ENOMEM instead of returning null, so callers can use the result without testing it.
LinkPtr NewLink() {
  LinkPtr link(rtnl_link_alloc());
  if (!link)
    throw Error(ENOMEM, "out of memory building a link request");
  return link;
}

// Throws EINVAL with the rules of IsValidLinkName spelled out in the message. It is called before
// a name is put into any request, so a bad name fails here rather than in the kernel.
void CheckLinkName(const std::string& name) {
  if (!IsValidLinkName(name))
    throw Error(EINVAL,
                "'" + name +
                    "' is not a valid link name: 1 to 15 bytes, without '/', ':' or blanks");
}

// Copies the whole attribute payload, so the result is as long as the kernel sent (6 bytes for
// Ethernet). A missing attribute gives an empty address.
HwAddress HwBytes(const nlattr* a) {
  if (!a)
    return {};
  const auto* p = static_cast<const uint8_t*>(nla_data(a));
  return HwAddress(p, p + nla_len(a));
}

Link ParseLink(nlmsghdr* h);

// Walks the nested VF list and appends one VfInfo per IFLA_VF_INFO entry, in the order the kernel
// sent them. Entries of another type, or entries whose nest does not parse, are skipped. Within an
// entry, each group of fields is filled only when its attribute is present.
void ParseVfs(const nlattr* list, std::size_t macLength, std::vector<VfInfo>& vfs) {
  int remaining = 0;
  const nlattr* vf = nullptr;
  nla_for_each_nested(vf, list, remaining) {
    if (nla_type(vf) != IFLA_VF_INFO)
      continue;
    nlattr* tb[IFLA_VF_MAX + 1];
    if (!ParseNested(tb, IFLA_VF_MAX, vf))
      continue;
    VfInfo info;
    ifla_vf_mac mac{};
    if (Get(tb[IFLA_VF_MAC], mac)) {
      info.index = mac.vf;
      // The kernel's VF MAC field is 32 bytes. Only the link's own address length is kept, capped
      // at 32. For example, a 20-byte link address keeps 20 bytes, and a link with no address
      // keeps 6.
      info.mac.assign(mac.mac, mac.mac + std::min<std::size_t>(macLength ? macLength : 6, 32));
    }
    ifla_vf_vlan vlan{};
    if (Get(tb[IFLA_VF_VLAN], vlan)) {
      info.vlan = vlan.vlan;
      info.qos = vlan.qos;
    }
    ifla_vf_rate rate{};
    ifla_vf_tx_rate txRate{};
    // IFLA_VF_RATE carries both the minimum and maximum rate. IFLA_VF_TX_RATE is read only when it
    // is absent, and it fills only the maximum.
    if (Get(tb[IFLA_VF_RATE], rate)) {
      info.minTxRate = rate.min_tx_rate;
      info.maxTxRate = rate.max_tx_rate;
    } else if (Get(tb[IFLA_VF_TX_RATE], txRate)) {
      info.maxTxRate = txRate.rate;
    }
    ifla_vf_spoofchk spoof{};
    // A setting of all ones is skipped, leaving spoofCheck at its default; any other value becomes
    // 1 or 0.
    if (Get(tb[IFLA_VF_SPOOFCHK], spoof) && spoof.setting != static_cast<uint32_t>(-1))
      info.spoofCheck = spoof.setting ? 1 : 0;
    ifla_vf_trust trust{};
    if (Get(tb[IFLA_VF_TRUST], trust) && trust.setting != static_cast<uint32_t>(-1))
      info.trust = trust.setting ? 1 : 0;
    ifla_vf_link_state state{};
    if (Get(tb[IFLA_VF_LINK_STATE], state))
      info.linkState = state.link_state;
    nlattr* st[IFLA_VF_STATS_MAX + 1];
    // hasStats is set only when the stats nest parses; the counters are read from it after that.
    if (ParseNested(st, IFLA_VF_STATS_MAX, tb[IFLA_VF_STATS])) {
      info.hasStats = true;
      info.rxPackets = Value<uint64_t>(st[IFLA_VF_STATS_RX_PACKETS]);
      info.txPackets = Value<uint64_t>(st[IFLA_VF_STATS_TX_PACKETS]);
      info.rxBytes = Value<uint64_t>(st[IFLA_VF_STATS_RX_BYTES]);
      info.txBytes = Value<uint64_t>(st[IFLA_VF_STATS_TX_BYTES]);
      info.broadcast = Value<uint64_t>(st[IFLA_VF_STATS_BROADCAST]);
      info.multicast = Value<uint64_t>(st[IFLA_VF_STATS_MULTICAST]);
      info.rxDropped = Value<uint64_t>(st[IFLA_VF_STATS_RX_DROPPED]);
      info.txDropped = Value<uint64_t>(st[IFLA_VF_STATS_TX_DROPPED]);
    }
    vfs.push_back(std::move(info));
  }
}

} // namespace

// Accepts the raw bytes of one RTM_NEWLINK message. The size must cover at least the netlink
// header plus ifinfomsg, and no more than 1 MiB, before anything is copied.
Link ParseLinkMessage(std::span<const uint8_t> message) {
  if (message.size() < NLMSG_HDRLEN + sizeof(ifinfomsg) || message.size() > (1u << 20))
    throw Error(EPROTO,
                "a link message of " + std::to_string(message.size()) + " bytes cannot be read");
  // Copies into 64-bit words so the header and attributes are suitably aligned whatever the span's
  // alignment. The word count rounds up: 30 bytes become 4 words (32 bytes).
  std::vector<uint64_t> storage((message.size() + 7) / 8);
  std::copy(message.begin(), message.end(), reinterpret_cast<uint8_t*>(storage.data()));
  auto* h = reinterpret_cast<nlmsghdr*>(storage.data());
  // nlmsg_len must fit inside the given bytes, so attribute parsing, which follows nlmsg_len,
  // never reads past the copy. Any bytes after nlmsg_len are ignored.
  if (h->nlmsg_type != RTM_NEWLINK || h->nlmsg_len > message.size() ||
      h->nlmsg_len < NLMSG_HDRLEN + sizeof(ifinfomsg))
    throw Error(EPROTO, "a link message is malformed");
  return ParseLink(h);
}

namespace {

// Fills the ifinfomsg fields first. If the attributes fail to parse, the link is returned with
// only those fields, not as an error.
Link ParseLink(nlmsghdr* h) {
  Link link;
  const auto* ifi = static_cast<const ifinfomsg*>(nlmsg_data(h));
  link.index = ifi->ifi_index;
  link.type = ifi->ifi_type;
  link.flags = ifi->ifi_flags;
  link.adminUp = ifi->ifi_flags & IFF_UP;
  link.lowerUp = ifi->ifi_flags & IFF_LOWER_UP;
  nlattr* tb[IFLA_MAX + 1] = {};
  if (nlmsg_parse(h, sizeof(ifinfomsg), tb, IFLA_MAX, nullptr) < 0)
    return link;
  link.name = String(tb[IFLA_IFNAME]);
  link.master = static_cast<int>(Value<uint32_t>(tb[IFLA_MASTER]));
  link.link = static_cast<int>(Value<uint32_t>(tb[IFLA_LINK]));
  // IFLA_LINK_NETNSID marks that the IFLA_LINK index belongs to another namespace, so callers must
  // not look it up in this one.
  link.linkInOtherNamespace = tb[IFLA_LINK_NETNSID] != nullptr;
  link.carrier = Value<uint8_t>(tb[IFLA_CARRIER]) != 0;
  link.operState = static_cast<OperState>(Value<uint8_t>(tb[IFLA_OPERSTATE]));
  link.mtu = Value<uint32_t>(tb[IFLA_MTU]);
  link.minMtu = Value<uint32_t>(tb[IFLA_MIN_MTU]);
  link.maxMtu = Value<uint32_t>(tb[IFLA_MAX_MTU]);
  link.address = HwBytes(tb[IFLA_ADDRESS]);
  link.broadcast = HwBytes(tb[IFLA_BROADCAST]);
  link.permAddress = HwBytes(tb[IFLA_PERM_ADDRESS]);
  link.alias = String(tb[IFLA_IFALIAS]);
  link.qdisc = String(tb[IFLA_QDISC]);
  link.txQueueLength = Value<uint32_t>(tb[IFLA_TXQLEN]);
  link.numTxQueues = Value<uint32_t>(tb[IFLA_NUM_TX_QUEUES]);
  link.numRxQueues = Value<uint32_t>(tb[IFLA_NUM_RX_QUEUES]);
  link.parentDevice = String(tb[IFLA_PARENT_DEV_NAME]);
  link.parentBus = String(tb[IFLA_PARENT_DEV_BUS_NAME]);
  link.numVfs = Value<uint32_t>(tb[IFLA_NUM_VF]);
  nlattr* info[IFLA_INFO_MAX + 1];
  if (ParseNested(info, IFLA_INFO_MAX, tb[IFLA_LINKINFO])) {
    link.kind = String(info[IFLA_INFO_KIND]);
    link.slaveKind = String(info[IFLA_INFO_SLAVE_KIND]);
    nlattr* br[IFLA_BR_MAX + 1];
    // Bridge details are read only for kind "bridge" with a data nest. Otherwise link.bridge stays
    // empty.
    if (link.kind == "bridge" && ParseNested(br, IFLA_BR_MAX, info[IFLA_INFO_DATA])) {
      BridgeInfo& b = link.bridge.emplace();
      b.stpState = Value<uint32_t>(br[IFLA_BR_STP_STATE]);
      b.vlanFiltering = Value<uint8_t>(br[IFLA_BR_VLAN_FILTERING]) != 0;
      // A kernel without VLAN filtering reports the switch but none of the
      // settings that come with it.
      b.canFilterVlans = br[IFLA_BR_VLAN_PROTOCOL] != nullptr;
    }
  }
  if (tb[IFLA_PROP_LIST]) {
    int remaining = 0;
    const nlattr* prop = nullptr;
    // Each alternative name is its own IFLA_ALT_IFNAME entry in the property list; entries of
    // other types are ignored.
    nla_for_each_nested(prop, tb[IFLA_PROP_LIST], remaining) {
      if (nla_type(prop) == IFLA_ALT_IFNAME)
        link.altNames.push_back(String(prop));
    }
  }
  rtnl_link_stats64 s{};
  if (GetGrowing(tb[IFLA_STATS64], s)) {
    link.hasStats = true;
    // Positional aggregate initialisation: this order must match the member order of link.stats.
    link.stats = {
        s.rx_packets,        s.tx_packets,        s.rx_bytes,         s.tx_bytes,
        s.rx_errors,         s.tx_errors,         s.rx_dropped,       s.tx_dropped,
        s.multicast,         s.collisions,        s.rx_length_errors, s.rx_over_errors,
        s.rx_crc_errors,     s.rx_frame_errors,   s.rx_fifo_errors,   s.rx_missed_errors,
        s.tx_aborted_errors, s.tx_carrier_errors, s.tx_fifo_errors,   s.tx_heartbeat_errors,
        s.tx_window_errors,  s.rx_compressed,     s.tx_compressed,    s.rx_nohandler};
  }
  if (tb[IFLA_VFINFO_LIST])
    ParseVfs(tb[IFLA_VFINFO_LIST], link.address.size(), link.vfs);
  return link;
}

// Builds an RTM_GETLINK for any family. RTEXT_FILTER_VF asks the kernel to include the VF list; a
// mask of 0 leaves it out.
MsgPtr LinkRequest(int flags, bool withVfs) {
  MsgPtr msg = NewMsg(RTM_GETLINK, flags);
  ifinfomsg ifi{};
  ifi.ifi_family = AF_UNSPEC;
  if (nlmsg_append(msg.get(), &ifi, sizeof ifi, NLMSG_ALIGNTO) < 0 ||
      nla_put_u32(msg.get(), IFLA_EXT_MASK, withVfs ? RTEXT_FILTER_VF : 0) < 0)
    throw Error(ENOMEM, "out of memory building a link request");
  return msg;
}

} // namespace

// Runs one dump and parses every RTM_NEWLINK reply in the order received; other message types are
// ignored.
std::vector<Link> ListLinks(Namespace& ns, bool withVfs) {
  std::vector<Link> links;
  MsgPtr msg = LinkRequest(NLM_F_DUMP, withVfs);
  ns.Internals().Route().Dump(msg.get(), {"the links", false}, [&](nlmsghdr* h) {
    if (h->nlmsg_type == RTM_NEWLINK)
      links.push_back(ParseLink(h));
  });
  return links;
}

std::optional<Link> GetLink(Namespace& ns, const std::string& name, bool withVfs) {
  // Names that cannot name a link are answered with nullopt without asking the kernel.
  if (name.empty() || name.size() >= IFNAMSIZ)
    return std::nullopt;
  MsgPtr msg = LinkRequest(0, withVfs);
  if (nla_put_string(msg.get(), IFLA_IFNAME, name.c_str()) < 0)
    throw Error(ENOMEM, "out of memory building a link request");
  // Stays empty if no RTM_NEWLINK reply arrives.
  std::optional<Link> link;
  try {
    ns.Internals().Route().Request(msg.get(), {name, false}, [&](nlmsghdr* h) {
      if (h->nlmsg_type == RTM_NEWLINK)
        link = ParseLink(h);
    });
  } catch (const Error& e) {
    // A missing link is reported as nullopt; every other error propagates.
    if (e.Code() == ENODEV)
      return std::nullopt;
    throw;
  }
  return link;
}

// Resolves the index first, which throws ENODEV for an unknown name. orig carries only that index,
// and request carries only the fields present in change. rtnl_link_change sends just those, so
// other settings are left as they are.
void ChangeLink(Namespace& ns, const std::string& name, const LinkChange& change) {
  NlSocket& s = ns.Internals().Route();
  const int index = IfIndex(ns, name);
  LinkPtr orig = NewLink();
  LinkPtr request = NewLink();
  rtnl_link_set_ifindex(orig.get(), index);
  if (change.up)
    *change.up ? rtnl_link_set_flags(request.get(), IFF_UP)
               : rtnl_link_unset_flags(request.get(), IFF_UP);
  if (change.mtu)
    rtnl_link_set_mtu(request.get(), *change.mtu);
  if (change.address) {
    AddrPtr a = ToNlAddr(*change.address);
    rtnl_link_set_addr(request.get(), a.get());
  }
  if (change.alias)
    rtnl_link_set_ifalias(request.get(), change.alias->c_str());
  if (change.master)
    rtnl_link_set_master(request.get(), change.master->empty() ? 0 : IfIndex(ns, *change.master));
  if (change.name) {
    CheckLinkName(*change.name);
    rtnl_link_set_name(request.get(), change.name->c_str());
  }
  try {
    s.Check(rtnl_link_change(s.Get(), orig.get(), request.get(), 0), {name});
  } catch (const Error& e) {
    // With a rename requested, EEXIST is reported as the new name being taken.
    if (e.Code() == EEXIST && change.name)
      throw Error(EEXIST, name + ": the name " + *change.name + " is taken");
    throw;
  }
}

// Checks both names before any socket is opened. NLM_F_EXCL makes an existing name fail with
// EEXIST instead of modifying that link.
void CreateVeth(Namespace& ns, const std::string& name, const std::string& peer) {
  CheckLinkName(name);
  CheckLinkName(peer);
  NlSocket& s = ns.Internals().Route();
  LinkPtr link(rtnl_link_veth_alloc());
  if (!link)
    throw Error(ENOMEM, "out of memory building a link request");
  rtnl_link_set_name(link.get(), name.c_str());
  // Wrapped in a LinkPtr so rtnl_link_put runs on the peer object when the function ends.
  LinkPtr peerLink(rtnl_link_veth_get_peer(link.get()));
  rtnl_link_set_name(peerLink.get(), peer.c_str());
  s.Check(rtnl_link_add(s.Get(), link.get(), NLM_F_CREATE | NLM_F_EXCL), {name});
}

void CreateBridge(Namespace& ns, const std::string& name, uint32_t mtu) {
  CheckLinkName(name);
  NlSocket& s = ns.Internals().Route();
  LinkPtr link(rtnl_link_bridge_alloc());
  if (!link)
    throw Error(ENOMEM, "out of memory building a link request");
  rtnl_link_set_name(link.get(), name.c_str());
  // An mtu of 0 leaves the MTU out of the request.
  if (mtu)
    rtnl_link_set_mtu(link.get(), mtu);
  s.Check(rtnl_link_add(s.Get(), link.get(), NLM_F_CREATE | NLM_F_EXCL), {name});
}

void DeleteLink(Namespace& ns, const std::string& name) {
  NlSocket& s = ns.Internals().Route();
  LinkPtr link = NewLink();
  // IfIndex throws ENODEV for an unknown name before anything is sent.
  rtnl_link_set_ifindex(link.get(), IfIndex(ns, name));
  s.Check(rtnl_link_delete(s.Get(), link.get()), {name});
}

void AddBridgePort(Namespace& ns, const std::string& bridge, const std::string& port) {
  // The master must exist and be a bridge, so a bond or other master is refused with EINVAL. A
  // missing port is caught later by ChangeLink's IfIndex.
  auto master = GetLink(ns, bridge, false);
  if (!master)
    throw Error(ENODEV, "the link " + bridge + " does not exist");
  if (master->kind != "bridge")
    throw Error(EINVAL, bridge + " is not a bridge");
  LinkChange change;
  change.master = bridge;
  ChangeLink(ns, port, change);
}

void RemoveBridgePort(Namespace& ns, const std::string& port) {
  auto link = GetLink(ns, port, false);
  if (!link)
    throw Error(ENODEV, "the link " + port + " does not exist");
  // Requires a nonzero master and slave kind "bridge", so a port of any other kind of master is
  // refused.
  if (!link->master || link->slaveKind != "bridge")
    throw Error(EINVAL, port + " is not a port of a bridge");
  LinkChange change;
  change.master = "";
  ChangeLink(ns, port, change);
}

std::vector<std::string> BridgePorts(Namespace& ns, const std::string& bridge) {
  // Resolves the bridge first so a missing bridge throws. It then lists every link and keeps those
  // enslaved to that index, in dump order.
  const int index = IfIndex(ns, bridge);
  std::vector<std::string> ports;
  for (const Link& link : ListLinks(ns))
    if (link.master == index && link.slaveKind == "bridge")
      ports.push_back(link.name);
  return ports;
}

namespace {

/// RTM_SETLINK or RTM_DELLINK of family AF_BRIDGE with one VLAN entry.
void BridgeVlan(Namespace& ns, const std::string& port, uint16_t vid, bool add) {
  auto link = GetLink(ns, port, false);
  if (!link)
    throw Error(ENODEV, "the link " + port + " does not exist");
  // On the bridge device itself, BRIDGE_FLAGS_SELF makes the VLAN apply to the bridge's own entry.
  // For a port, the request is handled by its master bridge.
  const bool self = link->kind == "bridge";
  MsgPtr msg = NewMsg(add ? RTM_SETLINK : RTM_DELLINK, 0);
  ifinfomsg ifi{};
  ifi.ifi_family = AF_BRIDGE;
  ifi.ifi_index = link->index;
  // Flags stay zero, so the VLAN is neither PVID nor untagged.
  bridge_vlan_info entry{};
  entry.vid = vid;
  nlattr* spec = nullptr;
  if (nlmsg_append(msg.get(), &ifi, sizeof ifi, NLMSG_ALIGNTO) < 0 ||
      !(spec = nla_nest_start(msg.get(), IFLA_AF_SPEC)) ||
      (self && nla_put_u16(msg.get(), IFLA_BRIDGE_FLAGS, BRIDGE_FLAGS_SELF) < 0) ||
      nla_put(msg.get(), IFLA_BRIDGE_VLAN_INFO, sizeof entry, &entry) < 0)
    throw Error(ENOMEM, "out of memory building a bridge VLAN request");
  // Closes the IFLA_AF_SPEC nest only after every attribute inside it has been added.
  nla_nest_end(msg.get(), spec);
  ns.Internals().Route().Request(msg.get(), {"VLAN " + std::to_string(vid) + " on " + port});
}

} // namespace

void AddBridgeVlan(Namespace& ns, const std::string& port, uint16_t vid) {
  BridgeVlan(ns, port, vid, true);
}

void DeleteBridgeVlan(Namespace& ns, const std::string& port, uint16_t vid) {
  BridgeVlan(ns, port, vid, false);
}

// A valid name is 1 to IFNAMSIZ-1 bytes, is not "." or "..", and has no '/', ':', NUL or
// whitespace. "eth0" passes; "br:0" and a 16-byte name fail.
bool IsValidLinkName(const std::string& name) {
  if (name.empty() || name.size() >= IFNAMSIZ || name == "." || name == "..")
    return false;
  for (char c : name)
    if (c == '/' || c == ':' || c == '\0' || isspace(static_cast<unsigned char>(c)))
      return false;
  return true;
}

// Dumps all links with RTEXT_FILTER_SKIP_STATS to keep replies small. names_ is indexed by ifindex
// and grows to the highest index plus one; for example, index 7 makes size 8, with unused slots
// left empty.
Detail::NameTable::NameTable(Namespace& ns) {
  MsgPtr msg = NewMsg(RTM_GETLINK, NLM_F_DUMP);
  ifinfomsg ifi{};
  if (nlmsg_append(msg.get(), &ifi, sizeof ifi, NLMSG_ALIGNTO) < 0 ||
      nla_put_u32(msg.get(), IFLA_EXT_MASK, RTEXT_FILTER_SKIP_STATS) < 0)
    throw Error(ENOMEM, "out of memory building a link request");
  ns.Internals().Route().Dump(msg.get(), {"the links", false}, [&](nlmsghdr* h) {
    if (h->nlmsg_type != RTM_NEWLINK)
      return;
    const int index = static_cast<const ifinfomsg*>(nlmsg_data(h))->ifi_index;
    const nlattr* name = nlmsg_find_attr(h, sizeof(ifinfomsg), IFLA_IFNAME);
    // Entries with no positive index or no name are skipped.
    if (index <= 0 || !name)
      return;
    if (static_cast<std::size_t>(index) >= names_.size())
      names_.resize(static_cast<std::size_t>(index) + 1);
    names_[static_cast<std::size_t>(index)] = String(name);
  });
}

const char* OperStateName(OperState state) {
  static const char* const names[] = {"UNKNOWN", "NOTPRESENT", "DOWN", "LOWERLAYERDOWN",
                                      "TESTING", "DORMANT",    "UP"};
  // Values past the table's seven names map to "UNKNOWN".
  const auto i = static_cast<std::size_t>(state);
  return i < std::size(names) ? names[i] : "UNKNOWN";
}

} // namespace LinuxNet
