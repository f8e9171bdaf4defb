//===- linux/host/Network.cpp - The network root: NICs, netstacks, sockets -===//
//
// NIC listings are one link dump; SR-IOV functions come with the link
// message (IFLA_VFINFO_LIST). Netstacks are network namespaces, their
// settings the namespace's net.* sysctls, their connections a sock_diag dump.
//
//===----------------------------------------------------------------------===//
#include "Host.h"

#include "HostCtl/Network/NetstackInstance.h"
#include "HostCtl/Presence.h"
#include "LinuxNet/Files.h"
#include "LinuxNet/Namespace.h"
#include "LinuxNet/Sockets.h"
#include "LinuxNet/Sysctl.h"
#include "Steps.h"

#include <algorithm>
#include <climits>
#include <sstream>
#include <unistd.h>

namespace LinuxHost {

using namespace HostCtl::Network;
namespace Ops = HostCtl::Backend;

namespace {

/// ECN modes by net.ipv4.tcp_ecn value.
const char* const kEcn[] = {"disabled", "enabled", "echo-only"};

// Splits on whitespace by stream extraction: "reno cubic" gives two words, and empty text gives
// none.
std::vector<std::string> WordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;)
    words.push_back(word);
  return words;
}

/// One network namespace as a netstack instance. Its settings are the
/// namespace's; setters change the kernel at once (a Linux host keeps no
/// configuration apart from the running one), each as a step that a failed
/// command takes back.
class Netstack final : public NetstackInstance {
public:
  // ctx_ is held by reference, so the Context must outlive the netstack.
  Netstack(Context& ctx, std::string key) : ctx_(ctx), key_(std::move(key)) {}

  std::string GetKey() override { return key_; }
  std::string GetInstanceName() override { return key_; }
  uint32_t GetState() override { return STATE_ENABLED; }
  uint32_t GetMaxConnections() override { Ops::Unavailable("GetMaxConnections"); }
  uint32_t GetCurrentMaxConnections() override { Ops::Unavailable("GetCurrentMaxConnections"); }
  std::string GetCongestionControlAlgorithm() override {
    return Read("net.ipv4.tcp_congestion_control");
  }
  bool GetIpv6Enabled() override { return Ipv6Enabled(Ns()); }
  bool GetCurrentIpv6Enabled() override { return Ipv6Enabled(Ns()); }
  std::string GetEcnStatus() override {
    std::string value = Read("net.ipv4.tcp_ecn");
    // Only a single digit 0 to 2 maps to a name, so "1" gives enabled. Any other value, such as
    // "3" or an empty read, is returned as read.
    return value.size() == 1 && value[0] >= '0' && value[0] <= '2' ? kEcn[value[0] - '0'] : value;
  }
  void SetInstanceName(const std::string& name, bool) override {
    // Only a rename to the current key passes, and it changes nothing.
    if (name != key_)
      Refuse("A netstack on a Linux host is named by its network namespace, " + key_);
  }
  void Enable() override {}
  void Disable() override {
    Refuse("A netstack on a Linux host is a network namespace, which exists or not; remove it "
           "instead");
  }
  void SetMaxConnections(uint32_t, bool) override {
    Refuse("The maximum number of connections (--maxconn) is not available on a Linux host: the "
           "kernel has no such limit for a network namespace");
  }
  void SetCongestionControlAlgorithm(const std::string& name, bool) override {
    // Tries the algorithms CongestionControlAlgorithms reports usable in the namespace first.
    // Failing that, it chooses between two refusals: a name not in the available list at all, or
    // one available but not settable here, quoting the allowed list.
    std::vector<std::string> usable = CongestionControlAlgorithms(Ns());
    if (std::find(usable.begin(), usable.end(), name) != usable.end())
      return Write("net.ipv4.tcp_congestion_control", name);
    std::vector<std::string> available = WordsOf(Read("net.ipv4.tcp_available_congestion_control"));
    if (std::find(available.begin(), available.end(), name) == available.end())
      Refuse("The congestion control algorithm " + name + " is not available in " + key_);
    Refuse("The congestion control algorithm " + name + " cannot be set in " + key_ +
           ": outside the machine's first network namespace the kernel sets only the algorithms "
           "of net.ipv4.tcp_allowed_congestion_control (" +
           Read("net.ipv4.tcp_allowed_congestion_control") + ")");
  }
  void SetIpv6Enabled(bool enabled, bool) override { SetIpv6(ctx_, Ns(), enabled); }
  void SetEcnStatus(const std::string& status) override {
    // Maps a name back to its position in kEcn, the inverse of GetEcnStatus.
    for (int i = 0; i < 3; ++i)
      if (status == kEcn[i])
        return Write("net.ipv4.tcp_ecn", std::to_string(i));
    Refuse("Invalid ECN status " + status);
  }

  // Reads the "all" key only. Any value but "0" counts as disabled, and a read error counts as no
  // IPv6.
  static bool Ipv6Enabled(Netns& netns) {
    try {
      return netns.kernel->Sysctl("net.ipv6.conf.all.disable_ipv6") == "0";
    } catch (const LinuxNet::Error&) {
      return false; // The kernel was built or booted without IPv6.
    }
  }
  // Reads both keys inside Kernel and plans a sysctl step only for a key not already at the
  // target, so an unchanged setting adds no step. The plan runs once, after both reads.
  static void SetIpv6(Context& ctx, Netns& netns, bool enabled) {
    Plan plan;
    Kernel([&] {
      for (const char* key :
           {"net.ipv6.conf.all.disable_ipv6", "net.ipv6.conf.default.disable_ipv6"}) {
        // before is handed to the step as the value to restore.
        std::string before = netns.kernel->Sysctl(key);
        if (before != (enabled ? "0" : "1"))
          Steps::WriteSysctl(plan, *netns.kernel, key, enabled ? "0" : "1", before);
      }
    });
    ctx.Run(std::move(plan));
  }

private:
  // Looks the namespace up again on every call instead of holding it.
  Netns& Ns() { return NetstackOf(ctx_, key_); }
  std::string Read(const char* key) {
    return Kernel([&] { return Ns().kernel->Sysctl(key); });
  }
  // Returns without a plan when the value already matches, so a no-op setter runs nothing.
  // Otherwise it plans one sysctl step that carries the old value.
  void Write(const char* key, const std::string& value) {
    Plan plan;
    std::string before = Read(key);
    if (before == value)
      return;
    Steps::WriteSysctl(plan, *Ns().kernel, key, value, before);
    ctx_.Run(std::move(plan));
  }
  Context& ctx_;    ///< The host.
  std::string key_; ///< Namespace name or the default.
};

/// A netstack to be added: AddNetstackInstance makes its namespace, with
/// the kernel's settings for a new one.
class NewNetstack final : public NetstackInstance {
public:
  // Reports disabled with IPv6 on, and ignores every setter, since the namespace is made with the
  // kernel's settings.
  explicit NewNetstack(std::string key) : key_(std::move(key)) {}
  std::string GetKey() override { return key_; }
  std::string GetInstanceName() override { return key_; }
  uint32_t GetState() override { return STATE_DISABLED; }
  uint32_t GetMaxConnections() override { Ops::Unavailable("GetMaxConnections"); }
  uint32_t GetCurrentMaxConnections() override { Ops::Unavailable("GetCurrentMaxConnections"); }
  std::string GetCongestionControlAlgorithm() override { return ""; }
  bool GetIpv6Enabled() override { return true; }
  bool GetCurrentIpv6Enabled() override { return true; }
  std::string GetEcnStatus() override { return ""; }
  void SetInstanceName(const std::string&, bool) override {}
  void Enable() override {}
  void Disable() override {}
  void SetMaxConnections(uint32_t, bool) override {}
  void SetCongestionControlAlgorithm(const std::string&, bool) override {}
  void SetIpv6Enabled(bool, bool) override {}
  void SetEcnStatus(const std::string&) override {}

private:
  std::string key_; ///< The namespace's name to be.
};

/// Connection state codes as the host library numbers them.
uint32_t StateCode(const LinuxNet::Socket& socket) {
  // Sockets of protocol 17 get 4 in the established state and 0 otherwise. TCP states map one by
  // one below.
  if (socket.protocol == 17)
    return socket.state == LinuxNet::TcpEstablished ? 4 : 0;
  switch (socket.state) {
  case LinuxNet::TcpEstablished:
    return 4;
  case LinuxNet::TcpSynSent:
    return 2;
  case LinuxNet::TcpSynRecv:
  // Both SYN-received states share code 3.
  case LinuxNet::TcpNewSynRecv:
    return 3;
  case LinuxNet::TcpFinWait1:
    return 6;
  case LinuxNet::TcpFinWait2:
    return 9;
  case LinuxNet::TcpTimeWait:
    return 10;
  case LinuxNet::TcpCloseWait:
    return 5;
  case LinuxNet::TcpLastAck:
    return 8;
  case LinuxNet::TcpListen:
    return 1;
  case LinuxNet::TcpClosing:
    return 7;
  default:
    return 0;
  }
}

std::string AddressText(const LinuxNet::IpAddress& address, LinuxNet::Family family) {
  if (address.IsSet())
    return address.ToString();
  return family == LinuxNet::Family::Ipv6 ? "::" : "0.0.0.0";
}

class Network final : public Ops::Network {
public:
  explicit Network(Context& ctx) : ctx_(ctx) {}

  /// One link dump and one ethtool dump of link modes for all NICs.
  std::vector<std::unique_ptr<Pnic>> GetPnics(PnicGetType) override {
    std::vector<std::unique_ptr<Pnic>> nics;
    std::vector<LinuxNet::LinkModes> modes;
    for (const LinuxNet::Link& link : Kernel([&] { return LinuxNet::ListLinks(ctx_.ns); })) {
      if (!IsNic(link))
        continue;
      // Link modes are dumped only when the first NIC is met, so a host with no NIC makes the link
      // dump alone.
      if (nics.empty())
        modes = Kernel([&] { return LinuxNet::DumpLinkModes(ctx_.ns); });
      // Matched by ifindex; a NIC missing from the modes dump gets null.
      auto found = std::find_if(modes.begin(), modes.end(), [&](const LinuxNet::LinkModes& m) {
        return m.ifindex == link.index;
      });
      nics.push_back(MakeListedPnic(ctx_, link, found == modes.end() ? nullptr : &*found));
    }
    return nics;
  }
  std::unique_ptr<Pnic> GetPnicByName(const std::string& name) override {
    std::optional<LinuxNet::Link> link = FindLink(ctx_, name);
    // Unknown names and links that are not NICs give null rather than a refusal.
    if (!link || !IsNic(*link))
      return nullptr;
    return MakeListedPnic(ctx_, *link);
  }
  std::vector<std::unique_ptr<Pnic>> GetSriovNics() override {
    std::vector<std::unique_ptr<Pnic>> nics;
    for (const LinuxNet::Link& link : Kernel([&] { return LinuxNet::ListLinks(ctx_.ns); }))
      if (IsNic(link) && link.numVfs > 0)
        nics.push_back(MakeListedPnic(ctx_, link));
    return nics;
  }
  std::unique_ptr<Pnic> GetSriovNicByName(const std::string& name) override {
    std::optional<LinuxNet::Link> link = FindLink(ctx_, name);
    if (!link || !IsNic(*link) || link->numVfs == 0)
      return nullptr;
    return MakeListedPnic(ctx_, *link);
  }
  /// A VF's PCI function is the PF's virtfnN in sysfs; it is active while a
  /// driver is bound to it. The kernel knows no owner world.
  std::vector<SriovNicVFInfo> GetSriovNicVFInfo(const std::string& name) override {
    std::optional<LinuxNet::Link> link =
        Kernel([&] { return LinuxNet::GetLink(ctx_.ns, name, true); });
    // Unlike GetPnicByName, a missing link is refused instead of giving null.
    if (!link)
      Refuse("There is no physical NIC named " + name + " on " + ctx_.spec);
    std::vector<SriovNicVFInfo> vfs;
    for (const LinuxNet::VfInfo& vf : link->vfs) {
      SriovNicVFInfo info;
      info.vfId = static_cast<uint8_t>(vf.index);
      // The PCI address and active are filled in only for PCI parents; other VFs keep their
      // defaults.
      if (link->parentBus == "pci") {
        std::string dir =
            "/sys/bus/pci/devices/" + link->parentDevice + "/virtfn" + std::to_string(vf.index);
        char target[PATH_MAX];
        // The last component of the virtfnN link target is taken as the VF's PCI address. The
        // buffer leaves a byte spare, and the length is used because readlink does not terminate
        // the string. On failure pciAddress stays as it was.
        ssize_t length = ::readlink(dir.c_str(), target, sizeof target - 1);
        if (length > 0) {
          std::string path(target, static_cast<std::size_t>(length));
          info.pciAddress = path.substr(path.find_last_of('/') + 1);
        }
        // active is whether a driver entry exists under the function.
        info.active = ::access((dir + "/driver").c_str(), F_OK) == 0;
      }
      vfs.push_back(std::move(info));
    }
    return vfs;
  }

  std::vector<std::unique_ptr<NetstackInstance>> ListNetstackInstances() override {
    std::vector<std::unique_ptr<NetstackInstance>> list;
    for (const std::string& key : NetstackKeys(ctx_))
      list.push_back(std::make_unique<Netstack>(ctx_, key));
    return list;
  }
  std::unique_ptr<NetstackInstance> LookupNetstackInstanceByKey(const std::string& key) override {
    std::vector<std::string> keys = NetstackKeys(ctx_);
    if (std::find(keys.begin(), keys.end(), key) == keys.end())
      return nullptr;
    return std::make_unique<Netstack>(ctx_, key);
  }
  /// `ip netns add KEY`, taken back by `ip netns delete KEY`.
  void AddNetstackInstance(NetstackInstance& instance, bool disabled) override {
    if (disabled)
      Refuse("A Linux host keeps no netstack that is not in the kernel: a netstack is a network "
             "namespace");
    // A non-empty ctx_.netns means the host itself runs inside a namespace.
    if (!ctx_.netns.empty())
      Refuse("A host inside the network namespace " + ctx_.netns +
             " has no netstacks besides its own");
    std::string key = instance.GetKey();
    std::vector<std::string> keys = NetstackKeys(ctx_);
    // An existing key is reported through ThrowExists rather than Refuse.
    if (std::find(keys.begin(), keys.end(), key) != keys.end())
      HostCtl::Lib::ThrowExists("The netstack " + key + " exists already");
    Plan plan;
    // One step with its undo, so a failure later in the command deletes the namespace again.
    plan.Add(
        "ip netns add " + key, [key] { LinuxNet::CreateNamespace(key); }, "ip netns delete " + key,
        [key] { LinuxNet::DeleteNamespace(key); });
    ctx_.Run(std::move(plan));
  }
  /// `ip netns delete KEY`: the last step of its command, as nothing can
  /// make the same namespace again.
  void RemoveNetstackInstance(const std::string& key, bool) override {
    if (key == kDefaultNetstack)
      Refuse("The netstack " + kDefaultNetstack + " is the host's own and cannot be removed");
    // Looks the key up through NetstackOf before its entry in ctx_.others is erased and the delete
    // is planned.
    NetstackOf(ctx_, key);
    ctx_.others.erase(key);
    Plan plan;
    // The empty undo makes this step irreversible.
    plan.Add("ip netns delete " + key, [key] { LinuxNet::DeleteNamespace(key); }, "", {});
    ctx_.Run(std::move(plan));
  }
  uint32_t GetNetstackInstanceState(const std::string& key) override {
    std::vector<std::string> keys = NetstackKeys(ctx_);
    // Any key not among NetstackKeys reads as disabled, an unknown one included.
    return std::find(keys.begin(), keys.end(), key) == keys.end() ? NetstackInstance::STATE_DISABLED
                                                                  : NetstackInstance::STATE_ENABLED;
  }
  std::vector<std::string> GetPredefinedNetstackInstances() override { return {}; }
  // The host's IPv6 switch uses the same sysctls on the host namespace as a netstack does on its
  // own.
  bool IsTvkIpv6Enabled() override { return Netstack::Ipv6Enabled(*ctx_.host); }
  void SetTvkIpv6Enabled(bool enabled) override { Netstack::SetIpv6(ctx_, *ctx_.host, enabled); }
  std::vector<std::unique_ptr<PortGroup>> GetAllPortGroups(PortsetGetType type) override {
    // Only regular portsets are listed; any other type gives an empty list.
    if (type != PortsetGetRegular)
      return {};
    return ListPortGroups(ctx_, "");
  }

  void GetCurrentTcpTarvikConnections(std::vector<TcpIpConnection>& list,
                                      const std::string& netstack) override {
    Sockets(list, netstack, true);
  }
  void GetCurrentUdpTarvikConnections(std::vector<TcpIpConnection>& list,
                                      const std::string& netstack) override {
    Sockets(list, netstack, false);
  }
  /// Raw sockets are not listed: the kernel's socket dump has them only with
  /// the raw_diag module (docs/linux-host.md).
  void GetCurrentIpTarvikConnections(std::vector<TcpIpConnection>& list,
                                     const std::string& netstack) override {
    // Looks the netstack up through NetstackOf and always returns an empty list.
    NetstackOf(ctx_, netstack);
    list.clear();
  }

private:
  // A UDP query asks for no congestion data. The list is cleared first, so earlier contents are
  // replaced, with one connection per socket in dump order.
  void Sockets(std::vector<TcpIpConnection>& list, const std::string& netstack, bool tcp) {
    LinuxNet::Namespace& ns = NetstackOf(ctx_, netstack).ns;
    LinuxNet::SocketQuery query;
    query.tcp = tcp;
    query.udp = !tcp;
    query.congestion = tcp;
    std::vector<LinuxNet::Socket> sockets =
        Kernel([&] { return LinuxNet::ListSockets(ns, query); });
    list.clear();
    list.reserve(sockets.size());
    for (const LinuxNet::Socket& socket : sockets) {
      TcpIpConnection& c = list.emplace_back();
      c.recvQueue = socket.recvQueue;
      c.sendQueue = socket.sendQueue;
      c.localAddress = AddressText(socket.local, socket.family);
      c.localPort = socket.localPort;
      c.foreignAddress = AddressText(socket.remote, socket.family);
      c.foreignPort = socket.remotePort;
      c.state = StateCode(socket);
      c.ccAlgorithm = socket.congestion;
    }
  }
  Context& ctx_; ///< The host.
};

} // namespace

std::unique_ptr<Ops::Network> MakeNetwork(Context& ctx) {
  return std::make_unique<Network>(ctx);
}

std::unique_ptr<NetstackInstance> MakeNewNetstack(Context&, const std::string& key) {
  return std::make_unique<NewNetstack>(key);
}

} // namespace LinuxHost
