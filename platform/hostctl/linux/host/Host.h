//===- linux/host/Host.h - The Linux kernel as a host backend --------------===//
//
// The Linux host maps the host library's concepts onto the kernel's
// networking in one network namespace, through linuxnet (../kernel). Every
// operation object holds the backend's Context: the namespace, and the
// classification of links into NICs, kernel interfaces and bridges that
// docs/linux-host.md describes. Refusals of the kernel reach the commands as
// HostCtlException with linuxnet's message; operations without an honest
// mapping are left to the not-available defaults of backend/Backend.h.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "HostCtl/Lib.h"
#include "HostCtl/Network/Address.h"
#include "Kernel.h"
#include "LinuxNet/Error.h"
#include "LinuxNet/Ethtool.h"
#include "LinuxNet/Links.h"
#include "LinuxNet/Namespace.h"
#include "Plan.h"
#include "State.h"
#include "backend/Backend.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace LinuxHost {

/// One network namespace the backend works in: the host's own, or another
/// netstack of it.
class Netns {
public:
  /// The namespace \p ns through linuxnet; its records live under
  /// \p stateRoot, and \p label names it there ("netns:lab1").
  Netns(LinuxNet::Namespace ns, std::string label, std::string stateRoot);
  /// A namespace seen through \p kernel with records in \p state (tests).
  Netns(LinuxNet::Namespace ns, std::unique_ptr<KernelView> kernel, StateStore state);
  Netns(const Netns&) = delete;
  Netns& operator=(const Netns&) = delete;

  LinuxNet::Namespace ns;             ///< Where everything happens.
  std::unique_ptr<KernelView> kernel; ///< What the mapping reads and the steps change.
  /// The records of what the kernel cannot hold (State.h), found on first use.
  const StateStore& State();

private:
  std::string label_;               ///< For the state directory.
  std::string stateRoot_;           ///< Where the state directories are.
  std::optional<StateStore> state_; ///< Once found.
};

/// What every operation object of one backend shares.
struct Context {
  Context(std::string spec, std::string netns, std::unique_ptr<Netns> host);

  std::string spec;            ///< The --host value ("linux", "netns:NAME").
  std::string netns;           ///< The namespace's name; "" for the process's own.
  std::unique_ptr<Netns> host; ///< The host's namespace.
  LinuxNet::Namespace& ns;     ///< host->ns, where every operation acts.
  KernelView& kernel;          ///< host->kernel.
  Journal journal;             ///< The steps the command made so far.
  /// Other netstacks (namespaces under /run/netns) opened so far.
  std::map<std::string, std::unique_ptr<Netns>> others;

  /// A dry run: plans are recorded in steps, never made.
  bool dryRun = false;
  /// What a dry run would have done, one line a step, since it was last taken.
  std::vector<std::string> steps;

  /// Makes \p plan's steps (Journal::Run): every change goes through here.
  /// In a dry run, records their lines instead and makes none.
  void Run(Plan plan) {
    if (!dryRun) {
      journal.Run(std::move(plan));
      return;
    }
    for (const Step& step : plan.Steps())
      steps.push_back(step.text);
  }
};

/// Where the state of the Linux host is kept.
inline const std::string kStateRoot = "/var/lib/ostracli";
/// $OSTRACLI_STATE_DIR when set (tests keep their state apart), else
/// kStateRoot.
std::string StateRoot();

/// Runs \p fn; a refusal of the kernel becomes the host library's exception
/// with the same message.
template <typename Fn> decltype(auto) Kernel(Fn&& fn) {
  try {
    return fn();
  } catch (const LinuxNet::Error& e) {
    throw HostCtl::Lib::HostCtlException(e.what(), e.Code(), 0);
  }
}

/// Whether \p link is a physical NIC: backed by a device (it has a parent
/// device on a bus), or in a lab, a veth end named vmnicN. Addresses, state
/// and bridge membership never change the answer.
bool IsNic(const LinuxNet::Link& link);
/// Whether \p link is a kernel interface: every link that is not a bridge
/// port (NICs included, the loopback and bridges themselves too).
bool IsKernelInterface(const LinuxNet::Link& link);
/// Whether \p link is a Linux bridge (a standard switch).
inline bool IsBridge(const LinuxNet::Link& link) {
  return link.kind == "bridge";
}
/// The link named \p name, or nullopt.
std::optional<LinuxNet::Link> FindLink(Context& ctx, const std::string& name);
/// The link named \p name in \p links, or null.
const LinuxNet::Link* FindIn(const std::vector<LinuxNet::Link>& links, const std::string& name);
/// The name of link \p index in \p links; "" when there is none.
std::string LinkName(const std::vector<LinuxNet::Link>& links, int index);

/// Addresses between the host library's values and linuxnet's.
LinuxNet::IpAddress FromIpv4(const HostCtl::Network::Ipv4Address& address);
LinuxNet::IpAddress FromIpv6(const HostCtl::Network::Ipv6Address& address);
HostCtl::Network::Ipv4Address ToIpv4(const LinuxNet::IpAddress& address);
HostCtl::Network::Ipv6Address ToIpv6(const LinuxNet::IpAddress& address);

/// The refusal of a change that a Linux host cannot make, such as
/// "the MTU of a kernel interface must be 1280 to 9000".
[[noreturn]] void Refuse(const std::string& message);

// --- Operation objects (one file each).
std::unique_ptr<HostCtl::Backend::Network> MakeNetwork(Context& ctx);
/// A netstack to be added (AddNetstackInstance makes its namespace).
std::unique_ptr<HostCtl::Network::NetstackInstance> MakeNewNetstack(Context& ctx,
                                                                    const std::string& key);
std::unique_ptr<HostCtl::Backend::Pnic> MakePnic(Context& ctx, const std::string& name);
/// A NIC whose link was read already (listings).
/// A NIC whose link (and link modes, when given) were read already: listings.
std::unique_ptr<HostCtl::Backend::Pnic> MakeListedPnic(Context& ctx, const LinuxNet::Link& link,
                                                       const LinuxNet::LinkModes* modes = nullptr);
std::unique_ptr<HostCtl::Backend::Dcb> MakeDcb(Context& ctx, const std::string& name);
std::unique_ptr<HostCtl::Network::TvKernelNicInfo> MakeKernelNics(Context& ctx);
std::unique_ptr<HostCtl::Backend::Routing> MakeRouting(Context& ctx, const std::string& netstack);
std::unique_ptr<HostCtl::Backend::Dns> MakeDns(Context& ctx, const std::string& netstack);
std::unique_ptr<HostCtl::Backend::HostsTable> MakeHostsTable(Context& ctx);
std::unique_ptr<HostCtl::Backend::IpSec> MakeIpSec(Context& ctx);
/// The firewall on nftables (Firewall.cpp): the system root and the table as
/// the firewall's module.
std::unique_ptr<HostCtl::Backend::System> MakeSystem(Context& ctx);
std::unique_ptr<HostCtl::Backend::Module> MakeFirewallModule(Context& ctx);
std::unique_ptr<HostCtl::Backend::Switches> MakeSwitches(Context& ctx);
std::unique_ptr<HostCtl::Backend::PortGroup> MakePortGroup(Context& ctx, const std::string& name);
std::unique_ptr<HostCtl::Network::VirtualSwitch> FindBridge(Context& ctx, const std::string& name);
std::unique_ptr<HostCtl::Network::PortGroup> FindPortGroup(Context& ctx, const std::string& name);
std::vector<std::unique_ptr<HostCtl::Network::PortGroup>> ListPortGroups(Context& ctx,
                                                                         const std::string& bridge);

// --- Netstacks: the host's namespace is "defaultTcpipStack"; on the
// process's own namespace, every named namespace is a netstack too.
inline const std::string kDefaultNetstack = "defaultTcpipStack";
/// The namespace that netstack \p key names ("" or the default: the
/// host's), opened once per run; throws when there is no such netstack.
Netns& NetstackOf(Context& ctx, const std::string& key);
/// The netstacks, the default first.
std::vector<std::string> NetstackKeys(Context& ctx);
/// The congestion control algorithms a netstack can be set to: those the
/// kernel has, and in a namespace other than the machine's first one only
/// those of net.ipv4.tcp_allowed_congestion_control (the kernel refuses the
/// others there).
std::vector<std::string> CongestionControlAlgorithms(Netns& netns);

/// Makes the backend for --host \p spec ("linux" or "netns:NAME").
std::unique_ptr<HostCtl::Backend::Backend> MakeBackend(const std::string& spec);
/// Makes the backend over \p ctx (tests give it a fake kernel).
std::unique_ptr<HostCtl::Backend::Backend> MakeBackend(std::unique_ptr<Context> ctx);

} // namespace LinuxHost
