//===- linux/host/Host.cpp - The Linux host backend and its registration ---===//
//
// "linux" acts in the network namespace ostracli runs in, "netns:NAME" in
// /run/netns/NAME. The namespace is opened once per session; linuxnet enters
// it only to make its sockets, so the process never stays in another one.
//
//===----------------------------------------------------------------------===//
#include "Host.h"

#include "LinuxNet/Namespace.h"
#include "LinuxNet/Sysctl.h"
#include "State.h"

#include <algorithm>
#include <cerrno>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace LinuxHost {

using HostCtl::Lib::HostCtlException;

bool IsNic(const LinuxNet::Link& link) {
  if (!link.parentBus.empty() || !link.parentDevice.empty())
    return true;
  // Lab NICs: veth ends named vmnic followed by digits.
  if (link.kind != "veth" || link.name.rfind("vmnic", 0) != 0 || link.name.size() == 5)
    return false;
  return link.name.find_first_not_of("0123456789", 5) == std::string::npos;
}

bool IsKernelInterface(const LinuxNet::Link& link) {
  return link.master == 0;
}

std::optional<LinuxNet::Link> FindLink(Context& ctx, const std::string& name) {
  return Kernel([&] { return ctx.kernel.FindLink(name); });
}

const LinuxNet::Link* FindIn(const std::vector<LinuxNet::Link>& links, const std::string& name) {
  for (const LinuxNet::Link& link : links)
    if (link.name == name)
      return &link;
  return nullptr;
}

std::string LinkName(const std::vector<LinuxNet::Link>& links, int index) {
  for (const LinuxNet::Link& link : links)
    if (link.index == index)
      return link.name;
  return "";
}

LinuxNet::IpAddress FromIpv4(const HostCtl::Network::Ipv4Address& address) {
  uint32_t v = address.GetValue();
  uint8_t bytes[4] = {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
                      static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
  return LinuxNet::IpAddress::FromBytes(bytes, 4);
}
LinuxNet::IpAddress FromIpv6(const HostCtl::Network::Ipv6Address& address) {
  return LinuxNet::IpAddress::FromBytes(address.GetBytes().data(), 16);
}
HostCtl::Network::Ipv4Address ToIpv4(const LinuxNet::IpAddress& address) {
  const auto& b = address.bytes;
  return HostCtl::Network::Ipv4Address((uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) |
                                       (uint32_t{b[2]} << 8) | b[3]);
}
HostCtl::Network::Ipv6Address ToIpv6(const LinuxNet::IpAddress& address) {
  std::array<uint8_t, 16> bytes{};
  std::copy(address.bytes.begin(), address.bytes.end(), bytes.begin());
  return HostCtl::Network::Ipv6Address(bytes);
}

void Refuse(const std::string& message) {
  throw HostCtlException(message);
}

Netns::Netns(LinuxNet::Namespace ns_, std::string label, std::string stateRoot)
    : ns(std::move(ns_)), kernel(MakeKernelView(ns)), label_(std::move(label)),
      stateRoot_(std::move(stateRoot)) {}

Netns::Netns(LinuxNet::Namespace ns_, std::unique_ptr<KernelView> kernel_, StateStore state)
    : ns(std::move(ns_)), kernel(std::move(kernel_)), state_(std::move(state)) {}

const StateStore& Netns::State() {
  if (!state_)
    state_.emplace(Kernel([&] { return StateDirectory(stateRoot_, ns); }), label_);
  return *state_;
}

Context::Context(std::string spec_, std::string netns_, std::unique_ptr<Netns> host_)
    : spec(std::move(spec_)), netns(std::move(netns_)), host(std::move(host_)), ns(host->ns),
      kernel(*host->kernel) {}

std::vector<std::string> NetstackKeys(Context& ctx) {
  std::vector<std::string> keys = {kDefaultNetstack};
  // A host inside a named namespace sees no other namespace: ostracli never
  // touches a namespace other than the one it was given.
  if (ctx.netns.empty())
    for (const std::string& name : Kernel([] { return LinuxNet::ListNamespaces(); }))
      if (name != kDefaultNetstack)
        keys.push_back(name);
  return keys;
}

std::string StateRoot() {
  const char* root = getenv("OSTRACLI_STATE_DIR");
  return root && *root ? root : kStateRoot;
}

Netns& NetstackOf(Context& ctx, const std::string& key) {
  if (key.empty() || key == kDefaultNetstack)
    return *ctx.host;
  if (auto found = ctx.others.find(key); found != ctx.others.end())
    return *found->second;
  std::vector<std::string> keys = NetstackKeys(ctx);
  if (std::find(keys.begin(), keys.end(), key) == keys.end())
    Refuse("The netstack " + key + " does not exist on " + ctx.spec);
  auto netns = std::make_unique<Netns>(Kernel([&] { return LinuxNet::Namespace::Open(key); }),
                                       "netns:" + key, StateRoot());
  return *(ctx.others[key] = std::move(netns));
}

namespace {

/// Whether \p ns is the machine's first network namespace (that of PID 1);
/// nullopt when that cannot be read (without privileges).
std::optional<bool> IsInitialNamespace(LinuxNet::Namespace& ns) {
  struct stat first {};
  if (::stat("/proc/1/ns/net", &first) != 0)
    return std::nullopt;
  try {
    return ns.GetIdentity().inode == first.st_ino;
  } catch (const LinuxNet::Error&) {
    return std::nullopt;
  }
}

std::vector<std::string> WordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string word; in >> word;)
    words.push_back(word);
  return words;
}

} // namespace

std::vector<std::string> CongestionControlAlgorithms(Netns& netns) {
  KernelView& kernel = *netns.kernel;
  std::vector<std::string> names =
      WordsOf(Kernel([&] { return kernel.Sysctl("net.ipv4.tcp_available_congestion_control"); }));
  // Outside the machine's first namespace the kernel sets only the allowed
  // algorithms (and refuses the others with EPERM, even to root).
  if (IsInitialNamespace(netns.ns).value_or(netns.ns.IsOwn()))
    return names;
  std::vector<std::string> allowed =
      WordsOf(Kernel([&] { return kernel.Sysctl("net.ipv4.tcp_allowed_congestion_control"); }));
  std::erase_if(names, [&](const std::string& name) {
    return std::find(allowed.begin(), allowed.end(), name) == allowed.end();
  });
  return names;
}

namespace {

namespace Ops = HostCtl::Backend;

/// Names of hardware capabilities by bit, as ethtool features give them
/// (Nics.cpp reads them in this order).
const std::vector<std::string> kCapabilityNames = {
    "RxChecksumV4",   "TxChecksumV4",   "RxChecksumV6",    "TxChecksumV6",     "SegmentationV4",
    "SegmentationV6", "ScatterGather",  "MultiPageGather", "VlanInsert",       "VlanStrip",
    "LargeReceive",   "ReceiveScaling", "TunnelVxlan",     "TunnelGeneve",     "EncapOffset",
    "HighDmaAddress", "PreciseClock",   "WakeOnLan",       "FlowSteering",     "PauseFrames",
    "EnergySaving",   "QueuePairs",     "DcbPriority",     "VirtualFunctions", "PacketPacing",
    "JumboFrames"};

/// Resources: sockets name no process, so no world is ever named.
class Resource final : public Ops::Resource {
public:
  std::string GetWorldName(int64_t worldId) override {
    return worldId == 0 ? std::string() : Ops::Resource::GetWorldName(worldId);
  }
};

class LinuxBackend final : public Ops::Backend {
public:
  explicit LinuxBackend(std::unique_ptr<Context> ctx) : ctx_(std::move(ctx)) {}

  std::string Describe() const override { return "a Linux host"; }

  std::unique_ptr<Ops::Network> MakeNetwork() override { return LinuxHost::MakeNetwork(*ctx_); }
  std::unique_ptr<HostCtl::Network::TvKernelNicInfo> MakeKernelNics() override {
    return LinuxHost::MakeKernelNics(*ctx_);
  }
  std::unique_ptr<Ops::Routing> MakeRouting(const std::string& netstack) override {
    return LinuxHost::MakeRouting(*ctx_, netstack);
  }
  std::unique_ptr<Ops::Switches> MakeSwitches() override { return LinuxHost::MakeSwitches(*ctx_); }
  std::unique_ptr<Ops::PortGroup> MakePortGroup(const std::string& name) override {
    return LinuxHost::MakePortGroup(*ctx_, name);
  }
  std::unique_ptr<Ops::Pnic> MakePnic(const std::string& name) override {
    return LinuxHost::MakePnic(*ctx_, name);
  }
  std::unique_ptr<Ops::Dcb> MakeDcb(const std::string& nic) override {
    return LinuxHost::MakeDcb(*ctx_, nic);
  }
  std::unique_ptr<Ops::Dns> MakeDns(const std::string& netstack) override {
    return LinuxHost::MakeDns(*ctx_, netstack);
  }
  std::unique_ptr<Ops::HostsTable> MakeHostsTable() override {
    return LinuxHost::MakeHostsTable(*ctx_);
  }
  std::unique_ptr<Ops::IpSec> MakeIpSec() override { return LinuxHost::MakeIpSec(*ctx_); }
  std::unique_ptr<Ops::System> MakeSystem() override { return LinuxHost::MakeSystem(*ctx_); }
  std::unique_ptr<Ops::Module> MakeModule(const std::string& name) override {
    return name == HostCtl::System::FirewallModuleName ? MakeFirewallModule(*ctx_)
                                                       : Ops::Backend::MakeModule(name);
  }
  std::unique_ptr<Ops::Resource> MakeResource() override { return std::make_unique<Resource>(); }

  std::unique_ptr<HostCtl::Network::VirtualSwitch>
  GetVirtualSwitchById(const std::string& name, HostCtl::Network::PortsetGetType type) override {
    return type == HostCtl::Network::PortsetGetRegular ? FindBridge(*ctx_, name) : nullptr;
  }
  std::unique_ptr<HostCtl::Network::PortGroup>
  GetPortGroupByName(const std::string& name) override {
    return FindPortGroup(*ctx_, name);
  }
  /// No DPU backs a NIC that the kernel drives as a network device.
  std::unique_ptr<HostCtl::SmartNic::SmartNic> GetSmartNicByPnic(const std::string&) override {
    return nullptr;
  }
  bool IsValidPnic(const std::string& name) override {
    std::optional<LinuxNet::Link> link = FindLink(*ctx_, name);
    return link && IsNic(*link);
  }
  bool IsValidVirtualSwitch(const std::string& name) override {
    std::optional<LinuxNet::Link> link = FindLink(*ctx_, name);
    return link && IsBridge(*link);
  }
  std::string GetHwCapName(int bit) override {
    if (bit < 0 || static_cast<std::size_t>(bit) >= kCapabilityNames.size())
      return "";
    return kCapabilityNames[static_cast<std::size_t>(bit)];
  }
  std::vector<std::string> GetCongestionControlAlgorithmList() override {
    return CongestionControlAlgorithms(*ctx_->host);
  }
  std::unique_ptr<HostCtl::Network::NetstackInstance>
  MakeNewNetstackInstance(const std::string& key, uint32_t, const std::string&, bool, uint32_t,
                          const std::string&) override {
    return MakeNewNetstack(*ctx_, key);
  }
  std::string GetWorldName(int64_t worldId) override {
    if (worldId == 0)
      return "";
    Refuse("There is no world with id " + std::to_string(worldId) + " on a Linux host");
  }

  // --- A command is all or nothing: the steps it made are taken back when
  // it fails (Plan.h). The kernel has no transactions across commands, so a
  // batch still applies line by line.
  void BeginCommand(bool) override {
    ctx_->journal.Forget();
    stepsBefore_ = ctx_->steps.size();
    CheckNamed();
  }
  void EndCommand(bool keep) override {
    // A dry run of a command that fails would have taken its steps back.
    if (ctx_->dryRun && !keep && ctx_->steps.size() > stepsBefore_)
      ctx_->steps.resize(stepsBefore_);
    if (keep)
      ctx_->journal.Forget();
    else
      ctx_->journal.Undo();
  }
  /// A batch stops once its namespace is deleted: its next lines would
  /// change a namespace nothing can reach any more.
  bool BatchLost() const override { return !ctx_->ns.IsStillNamed(); }
  /// A dry run made nothing, so it has nothing to keep or to undo.
  void EndBatch(bool commit) override {
    if (!ctx_->dryRun)
      Ops::Backend::EndBatch(commit);
  }

  // --- A dry run plans every change and makes none (Context::Run).
  void SetDryRun(bool on) override {
    ctx_->dryRun = on;
    ctx_->steps.clear();
  }
  HostCtl::ChangeReport TakeChanges() override {
    HostCtl::ChangeReport report;
    report.steps = std::move(ctx_->steps);
    ctx_->steps.clear();
    return report;
  }

private:
  void CheckNamed() const {
    if (!ctx_->ns.IsStillNamed())
      Refuse("the network namespace " + ctx_->netns +
             " is gone: it was deleted after ostracli "
             "opened it");
  }

  std::unique_ptr<Context> ctx_; ///< Shared by every operation object.
  std::size_t stepsBefore_ = 0;  ///< Dry run: the steps planned before this command.
};

} // namespace

namespace {

/// Where releases before this one kept the state of a namespace; its
/// records move to the state directory the first time the host is used, and
/// the file goes, so that `ip netns exec` no longer mounts it over /etc.
std::string OldStatePath(const std::string& netns) {
  return netns.empty() ? "/etc/ostracli/linux-state" : "/etc/netns/" + netns + "/ostracli-state";
}

void MoveOldState(Context& ctx) {
  const std::string path = OldStatePath(ctx.netns);
  if (::access(path.c_str(), F_OK) != 0)
    return;
  try {
    std::map<std::string, std::vector<StateRecord>> moved;
    std::vector<LinuxNet::Link> links = ctx.kernel.Links();
    for (StateRecord& record : ReadRecords(path)) {
      if (record.empty())
        continue;
      const std::string kind = record[0];
      record.erase(record.begin());
      if (kind == "portgroup" && record.size() == 3) {
        // Then: bridge, name, VLAN id; now the bridge's index comes first.
        if (const LinuxNet::Link* bridge = FindIn(links, record[0]); bridge && IsBridge(*bridge))
          moved["portgroup"].push_back(
              {std::to_string(bridge->index), record[0], record[1], record[2]});
      } else if ((kind == "sa" || kind == "sp") && record.size() == 2) {
        moved["ipsec-" + kind].push_back(record);
      }
    }
    const StateStore& state = ctx.host->State();
    for (const auto& entry : moved) {
      const std::vector<StateRecord>& records = entry.second;
      state.Update(entry.first, [&records](std::vector<StateRecord>& kept) {
        kept.insert(kept.end(), records.begin(), records.end());
      });
    }
    ::unlink(path.c_str());
  } catch (const std::exception&) {
    // Left for a run with the rights to move it.
  }
}

} // namespace

std::unique_ptr<Ops::Backend> MakeBackend(std::unique_ptr<Context> ctx) {
  return std::make_unique<LinuxBackend>(std::move(ctx));
}

std::unique_ptr<Ops::Backend> MakeBackend(const std::string& spec) {
  std::string name;
  if (spec.rfind("netns:", 0) == 0) {
    name = spec.substr(6);
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
      throw HostCtlException("The network namespace \"" + name + "\" is not a valid name");
  } else if (spec != "linux") {
    throw HostCtlException("The host " + spec + " is not a Linux host");
  }
  auto host = std::make_unique<Netns>(Kernel([&] { return LinuxNet::Namespace::Open(name); }), spec,
                                      StateRoot());
  auto ctx = std::make_unique<Context>(spec, name, std::move(host));
  MoveOldState(*ctx);
  return MakeBackend(std::move(ctx));
}

} // namespace LinuxHost

namespace {

std::unique_ptr<HostCtl::Backend::Backend> Factory(const std::string& spec) {
  return LinuxHost::MakeBackend(spec);
}

} // namespace

/// Called by the session when the module is loaded: claims "linux" and
/// "netns:NAME".
extern "C" __attribute__((visibility("default"))) void OstraHost_Register() {
  HostCtl::Backend::RegisterFactory("linux", &Factory);
  HostCtl::Backend::RegisterFactory("netns:", &Factory);
}
