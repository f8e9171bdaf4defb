//===- Register.cpp - The network command tree -----------------------------===//
//
// AutoCli_RegisterNamespaces builds the `network` subtree from one table, Tree,
// that lists every namespace in the order in which it is created, each followed
// by the commands registered on it in their registration order. Building goes
// in two passes: the first creates each namespace with its description and
// registers its commands on it at once; the second attaches every namespace to
// its parent once it is complete, so that the tree is assembled bottom-up, and
// `network` is registered on the host's root last.
//
//===----------------------------------------------------------------------===//
#include "entry/Register.h"

#include "datapath.h"
#include "firewall.h"
#include "ip.h"
#include "nic.h"
#include "vswitch.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>
#include <vector>

namespace CorvexCli::NetworkNamespace {
namespace {

using Fabrik::AutoCli::NamespaceNodePtr;
using enum CommandKind;

// Turns one constexpr table into the network command tree. Every row of Tree is made by Ns or by
// Cmd. A namespace row has a full path, a description and no factory. A command row has its word,
// a factory that instantiates MakeCommand for its class, and a kind. Compile-time asserts require
// the first row to be a namespace and fix the count of each kind of row, and TreeTable exposes the
// same table read-only. At load, AutoCli_RegisterNamespaces walks the table and records each
// namespace as a BuiltNamespace, and the attach pass then searches those records by path.
template <class Class> CommandPtr MakeCommand() {
  return Class::New();
}

// A namespace row has no factory and its command flag is false, which is what CountRows and the
// first pass test. Its kind is set to Action, which the first pass reads only for command rows.
constexpr TreeRow Ns(const char* path, const char* description) {
  return {path, description, nullptr, Action, false};
}

// A command row stores its single word in the path field. Its factory calls Class::New each time
// the row is registered.
template <class Class> constexpr TreeRow Cmd(const char* name, CommandKind kind) {
  return {name, nullptr, &MakeCommand<Class>, kind, true};
}

/// The whole tree. `network ip interface ipv4 get` and `network ip interface
/// ipv4 address list` are two objects of IpInterfaceIpv4Get. The LACP
/// namespaces come last, below `network vswitch dvs corvex`. Each command's
/// kind says what it does to the host; the commands whose word is no kind
/// (up, dump, run, ...) are actions, or reads named by what they return.
constexpr TreeRow Tree[] = {
    Ns("network",
       "Operations that pertain to the maintenance of networking on an OSTRA host. This includes a "
       "wide variety of commands to manipulate virtual networking components (vswitch, portgroup, "
       "etc) as well as local host IP, DNS and general host networking settings."),

    Ns("network ip", "Operations that can be performed on tvknics"),
    Cmd<IpGet>("get", Get),
    Cmd<IpSet>("set", Set),

    Ns("network ip neighbor", "Operations that can be performed on arp tables"),
    Cmd<IpNeighborList>("list", List),
    Cmd<IpNeighborRemove>("remove", Remove),

    Ns("network ip connection", "List active tcpip connections"),
    Cmd<IpConnectionList>("list", List),

    Ns("network ip dns", "Operations pertaining to Domain Name Server configuration."),

    Ns("network ip dns server", "Operations pertaining to DNS server configuration."),
    Cmd<IpDNSServerList>("list", List),
    Cmd<IpDNSServerAdd>("add", Add),
    Cmd<IpDNSServerRemove>("remove", Remove),

    Ns("network ip dns search", "Operations pertaining to DNS search domain configuration."),
    Cmd<IpDNSSearchAdd>("add", Add),
    Cmd<IpDNSSearchRemove>("remove", Remove),
    Cmd<IpDNSSearchList>("list", List),

    Ns("network ip route", "Operations pertaining to route configuration"),

    Ns("network ip route ipv4", "IPv4 route operations"),
    Cmd<IpRouteIpv4Add>("add", Add),
    Cmd<IpRouteIpv4Remove>("remove", Remove),
    Cmd<IpRouteIpv4List>("list", List),

    Ns("network ip route ipv6", "IPv6 route operations"),
    Cmd<IpRouteIpv6Add>("add", Add),
    Cmd<IpRouteIpv6Remove>("remove", Remove),
    Cmd<IpRouteIpv6List>("list", List),

    Ns("network ip ipsec", "Operations on Internet Protocol Security"),

    Ns("network ip ipsec sa", "Operations pertaining to Security Association"),
    Cmd<IpIpsecSAAdd>("add", Add),
    Cmd<IpIpsecSARemove>("remove", Remove),
    Cmd<IpIpsecSAList>("list", List),

    Ns("network ip ipsec sp", "Operations pertaining to Security Policy"),
    Cmd<IpIpsecSPAdd>("add", Add),
    Cmd<IpIpsecSPRemove>("remove", Remove),
    Cmd<IpIpsecSPList>("list", List),

    Ns("network ip interface", "Operations having to do with the creation, management and deletion "
                               "of Tarvik network interfaces (tvknic)."),
    Cmd<IpInterfaceAdd>("add", Add),
    Cmd<IpInterfaceRemove>("remove", Remove),
    Cmd<IpInterfaceList>("list", List),
    Cmd<IpInterfaceSet>("set", Set),

    Ns("network ip interface ipv4", "Commands to get and set IPv4 settings for tvknic."),
    Cmd<IpInterfaceIpv4Get>("get", Get),
    Cmd<IpInterfaceIpv4Set>("set", Set),

    Ns("network ip interface ipv4 address",
       "Commands for managing IPv4 addresses assigned to Tarvik network interfaces."),
    Cmd<IpInterfaceIpv4Get>("list", List),

    Ns("network ip interface ipv6", "Commands to get and set IPv6 settings for tvknic."),
    Cmd<IpInterfaceIpv6Set>("set", Set),
    Cmd<IpInterfaceIpv6Get>("get", Get),

    Ns("network ip interface ipv6 address",
       "Commands to list and update IPv6 addresses assigned to the system."),
    Cmd<IpInterfaceIpv6AddressList>("list", List),
    Cmd<IpInterfaceIpv6AddressAdd>("add", Add),
    Cmd<IpInterfaceIpv6AddressRemove>("remove", Remove),

    Ns("network ip interface tag", "Commands to add and remove tags on tvknics."),
    Cmd<IpInterfaceTagAdd>("add", Add),
    Cmd<IpInterfaceTagRemove>("remove", Remove),
    Cmd<IpInterfaceTagGet>("get", Get),

    Ns("network ip netstack", "Operations having to do with the creation, management and deletion "
                              "of Tarvik Netstack Instances."),
    Cmd<IpNetstackInstanceList>("list", List),
    Cmd<IpNetstackInstanceAdd>("add", Add),
    Cmd<IpNetstackInstanceRemove>("remove", Remove),
    Cmd<IpNetstackInstanceGet>("get", Get),
    Cmd<IpNetstackInstanceSet>("set", Set),

    Ns("network ip hosts", "Operations pertaining to /etc/hosts"),
    Cmd<IpHostsList>("list", List),
    Cmd<IpHostsAdd>("add", Add),
    Cmd<IpHostsRemove>("remove", Remove),

    Ns("network multicast", "Operations having to do with multicast"),

    Ns("network multicast group", "Operations to list multicast groups"),
    Cmd<MulticastGroupList>("list", List),

    Ns("network nic", "Operations having to do with the configuration of Network Interface Card "
                      "and getting and updating the NIC settings."),
    Cmd<NicList>("list", List),
    Cmd<NicUp>("up", Action),
    Cmd<NicGet>("get", Get),
    Cmd<NicSet>("set", Set),
    Cmd<NicDown>("down", Action),

    Ns("network nic stats", "Get packet statistics for a NIC"),
    Cmd<NicStatsGet>("get", Get),

    Ns("network nic vlan", "Get VLAN information for a NIC"),

    Ns("network nic vlan stats", "Commands to access VLAN statistics for a NIC"),
    Cmd<NicVlanStatsGet>("get", Get),
    Cmd<NicVlanStatsSet>("set", Set),

    Ns("network nic coalesce", "Commands to access coalesce paramaters for a NIC"),
    Cmd<NicCoalesceGet>("get", Get),
    Cmd<NicCoalesceSet>("set", Set),

    Ns("network nic coalesce low",
       "Commands to access coalesce parameters for a NIC at low packet rate"),
    Cmd<NicCoalesceLowGet>("get", Get),
    Cmd<NicCoalesceLowSet>("set", Set),

    Ns("network nic coalesce high",
       "Commands to access coalesce parameters for a NIC at high packet rate"),
    Cmd<NicCoalesceHighGet>("get", Get),
    Cmd<NicCoalesceHighSet>("set", Set),

    Ns("network nic cso", "Commands to access checksum offload settings for a NIC"),
    Cmd<NicCsoGet>("get", Get),
    Cmd<NicCsoSet>("set", Set),

    Ns("network nic tso", "Commands to access TCP segmentation offload settings for a NIC"),
    Cmd<NicTsoGet>("get", Get),
    Cmd<NicTsoSet>("set", Set),

    Ns("network nic sg", "Commands to access scatter-gather settings for a NIC"),
    Cmd<NicSgGet>("get", Get),
    Cmd<NicSgSet>("set", Set),

    Ns("network nic pauseParams", "Commands to access pause parameters for a NIC"),
    Cmd<NicPauseParamsList>("list", List),
    Cmd<NicPauseParamsSet>("set", Set),

    Ns("network nic register", "Commands to access registers for a NIC"),
    Cmd<NicRegisterDump>("dump", List),

    Ns("network nic eeprom", "Commands to access EEPROM for a NIC"),
    Cmd<NicEepromDump>("dump", List),
    Cmd<NicEepromChange>("change", Action),

    Ns("network nic negotiate", "Commands to access negotiation feature on a NIC"),
    Cmd<NicNegotiationRestart>("restart", Action),

    Ns("network nic selftest", "Commands to access self test feature on a NIC"),
    Cmd<NicSelfTestRun>("run", List),

    Ns("network nic queue", "Commands to access RX/TX netqueue features on a NIC"),

    Ns("network nic queue loadbalancer", "Commands to access load balancer features of netqueue"),
    Cmd<NicQueueLbSettingList>("list", List),
    Cmd<NicQueueLbSettingSet>("set", Set),

    Ns("network nic queue loadbalancer state", "Commands to access load balancer state on a NIC"),
    Cmd<NicQueueLbStateList>("list", List),
    Cmd<NicQueueLbStateSet>("set", Set),

    Ns("network nic queue loadbalancer plugin",
       "Commands to access load balancer plugins on a NIC"),
    Cmd<NicQueueLbPluginList>("list", List),
    Cmd<NicQueueLbPluginSet>("set", Set),

    Ns("network nic queue count", "Commands to access netqueue count on a NIC"),
    Cmd<NicQueueCountGet>("get", Get),
    Cmd<NicQueueCountSet>("set", Set),

    Ns("network nic queue filterclass", "Commands to access supported filter class"),
    Cmd<NicQueueFilterClassList>("list", List),

    Ns("network nic software", "Commands to access NIC feature software simulation settings"),
    Cmd<NicSoftwareList>("list", List),
    Cmd<NicSoftwareSet>("set", Set),

    Ns("network nic ring", "Commands to access NIC RX/TX ring buffer parameters"),

    Ns("network nic ring preset",
       "Commands to access preset maximums for NIC RX/TX ring buffer parameters."),
    Cmd<NicRingPresetGet>("get", Get),

    Ns("network nic ring current", "Commands to access current NIC RX/TX ring buffer parameters"),
    Cmd<NicRingCurrentGet>("get", Get),
    Cmd<NicRingCurrentSet>("set", Set),

    Ns("network nic hwCap", "Commands to access hardware capabilities on a NIC."),

    Ns("network nic hwCap supported",
       "Commands to access supported hardware capabilities of physical NICs."),
    Cmd<NicHwCapSupportedList>("list", List),

    Ns("network nic hwCap activated",
       "Commands to access activated hardware capabilities of physical NICs."),
    Cmd<NicHwCapActivatedList>("list", List),

    Ns("network nic dcb", "Commands regarding DCB (Data Center Bridging) protocol."),

    Ns("network nic dcb status", "Status information for DCB (Data Center Briding) protocol."),
    Cmd<NicDcbStatusGet>("get", Get),

    Ns("network nic attachment", "Commands to access attachment info for a NIC."),
    Cmd<NicAttachmentAdd>("add", Add),
    Cmd<NicAttachmentRemove>("remove", Remove),
    Cmd<NicAttachmentList>("list", List),

    Ns("network sriovnic", "Operations having to do with the configuration of SRIOV enabled "
                           "Network Interface Card and getting and updating the NIC settings."),
    Cmd<SriovNicList>("list", List),

    Ns("network sriovnic vf", "Operations related to VFs of a SRIOV capable pNIC"),
    Cmd<VfList>("list", List),
    Cmd<VfStats>("stats", List),

    Ns("network vswitch", "Commands to list and manipulate Virtual Switches on an OSTRA host."),

    Ns("network vswitch standard",
       "Commands to list and manipulate Legacy Virtual Switches on an OSTRA host."),
    Cmd<VirtualSwitchStandardAdd>("add", Add),
    Cmd<VirtualSwitchStandardSet>("set", Set),
    Cmd<VirtualSwitchStandardList>("list", List),
    Cmd<VirtualSwitchStandardRemove>("remove", Remove),

    Ns("network vswitch standard uplink",
       "Commands to add and remove uplink on given virtual switch."),
    Cmd<VirtualSwitchStandardUplinkAdd>("add", Add),
    Cmd<VirtualSwitchStandardUplinkRemove>("remove", Remove),

    Ns("network vswitch standard policy",
       "Commands to manipulate network policy settings governing the given virtual switch."),

    Ns("network vswitch standard policy shaping",
       "Commands to manipulate shaping policy setting for the given virtual switch."),
    Cmd<VirtualSwitchStandardPolicyShapingGet>("get", Get),
    Cmd<VirtualSwitchStandardPolicyShapingSet>("set", Set),

    Ns("network vswitch standard policy security",
       "Commands to manipulate security policy setting for the given virtual switch."),
    Cmd<VirtualSwitchStandardPolicySecurityGet>("get", Get),
    Cmd<VirtualSwitchStandardPolicySecuritySet>("set", Set),

    Ns("network vswitch standard policy failover",
       "Commands to manipulate failover policy setting for the given virtual switch."),
    Cmd<VirtualSwitchStandardPolicyFailoverGet>("get", Get),
    Cmd<VirtualSwitchStandardPolicyFailoverSet>("set", Set),

    Ns("network vswitch standard portgroup",
       "Commands to list and manipulate Port Groups on an OSTRA host."),
    Cmd<VirtualSwitchPortGroupList>("list", List),
    Cmd<VirtualSwitchPortGroupAdd>("add", Add),
    Cmd<VirtualSwitchPortGroupRemove>("remove", Remove),
    Cmd<VirtualSwitchPortGroupSet>("set", Set),

    Ns("network vswitch standard portgroup policy",
       "Commands to manipulate network policy settings governing the given portgroup."),

    Ns("network vswitch standard portgroup policy shaping",
       "Commands to manipulate shaping policy setting for the given portgroup."),
    Cmd<VirtualSwitchPortGroupPolicyShapingGet>("get", Get),
    Cmd<VirtualSwitchPortGroupPolicyShapingSet>("set", Set),

    Ns("network vswitch standard portgroup policy failover",
       "Commands to manipulate failover policy setting for the given portgroup."),
    Cmd<VirtualSwitchPortGroupPolicyFailoverGet>("get", Get),
    Cmd<VirtualSwitchPortGroupPolicyFailoverSet>("set", Set),

    Ns("network vswitch standard portgroup policy security",
       "Commands to manipulate security policy setting for the given portgroup."),
    Cmd<VirtualSwitchPortGroupPolicySecurityGet>("get", Get),
    Cmd<VirtualSwitchPortGroupPolicySecuritySet>("set", Set),

    Ns("network vswitch dvs", "Commands to retrieve Distributed Virtual Switch information"),

    Ns("network vswitch dvs corvex",
       "Commands to retrieve Corvex Ambrel Distributed Switch information"),
    Cmd<VirtualSwitchDVSCorvexList>("list", List),

    Ns("network firewall", "A set of commands for firewall related operations"),
    Cmd<FirewallGet>("get", Get),
    Cmd<FirewallSet>("set", Set),
    Cmd<FirewallLoad>("load", Action),
    Cmd<FirewallRefresh>("refresh", Action),
    Cmd<FirewallUnload>("unload", Action),

    Ns("network firewall ruleset", "Commands to list and update firewall ruleset configuration"),
    Cmd<FirewallRulesetList>("list", List),
    Cmd<FirewallRulesetSet>("set", Set),

    Ns("network firewall ruleset client", "Commands related to firewall ruleset clients"),
    Cmd<FirewallRulesetClientGet>("get", Get),
    Cmd<FirewallRulesetClientAdd>("add", Add),
    Cmd<FirewallRulesetClientRemove>("remove", Remove),

    Ns("network firewall ruleset rule", "Commands to list rules in the ruleset"),
    Cmd<FirewallRulesetRuleList>("list", List),

    Ns("network firewall ruleset allowedip",
       "Commands to list and add/remove allowedip on ruleset"),
    Cmd<FirewallRulesetAllowedipList>("list", List),
    Cmd<FirewallRulesetAllowedipAdd>("add", Add),
    Cmd<FirewallRulesetAllowedipRemove>("remove", Remove),

    Ns("network port", "Commands to get information about a port"),

    Ns("network port stats", "Commands to get port statistics"),
    Cmd<PortStatsGet>("get", Get),

    Ns("network port filter", "Commands to get port filter information"),

    Ns("network port filter stats", "Commands to get port filter statistics"),
    Cmd<PortFilterStatsGet>("get", Get),

    Ns("network vm", "A set of commands for VM related operations"),
    Cmd<VMList>("list", List),

    Ns("network vm port", "Command to list ports of a given VM"),
    Cmd<VMPortList>("list", List),

    Ns("network ens", "Commands to list and manipulate Enhanced Networking Stack (ENS) feature on "
                      "virtual switch."),

    Ns("network ens maxLcores", "Commands to access maximum number of ENS contexts."),
    Cmd<EnsMaxlcoresGet>("get", Get),
    Cmd<EnsMaxlcoresSet>("set", Set),

    Ns("network ens lcore", "Commands to list and manipulate ENS context parameters."),
    Cmd<EnsLcoreAdd>("add", Add),
    Cmd<EnsLcoreRemove>("remove", Remove),
    Cmd<EnsLcoreList>("list", List),

    Ns("network ens lcore switch", "Commands to access switch associated with given ENS context."),
    Cmd<EnsLcoreSwitchGet>("get", Get),
    Cmd<EnsLcoreSwitchAdd>("add", Add),
    Cmd<EnsLcoreSwitchRemove>("remove", Remove),

    Ns("network ens lcore affinity", "Commands to access affinity for a given ENS context."),
    Cmd<EnsLcoreAffinityGet>("get", Get),
    Cmd<EnsLcoreAffinitySet>("set", Set),

    Ns("network vswitch dvs corvex lacp", "A set of commands for LACP related operations"),

    Ns("network vswitch dvs corvex lacp config", "Command to get LACP configuration"),
    Cmd<LacpGetConfig>("get", Get),

    Ns("network vswitch dvs corvex lacp status", "Command to get LACP port status"),
    Cmd<LacpGetStatus>("get", Get),

    Ns("network vswitch dvs corvex lacp stats", "Command to get LACP protocol statistics"),
    Cmd<LacpGetStats>("get", Get),

    Ns("network vswitch dvs corvex lacp timeout", "Command to set LACP LAG timeout"),
    Cmd<LacpSetTimeout>("set", Set),
};

/// The number of rows of Tree that are commands (\p commands true) or
/// namespaces.
constexpr std::size_t CountRows(bool commands) {
  // Counts rows by the command flag rather than by the factory; Ns and Cmd set the two
  // consistently.
  std::size_t count = 0;
  for (const TreeRow& row : Tree)
    count += row.command == commands ? 1 : 0;
  return count;
}

// The first pass adds each command to namespaces.back(). This assert ensures a namespace exists
// before the first command, and every later command follows some namespace.
static_assert(!Tree[0].command, "the table starts with the network namespace");
// Adding or removing any row changes one of these two counts, so the matching number must be
// updated or the build fails.
static_assert(CountRows(false) == 91, "the network subtree has 91 namespaces");
static_assert(CountRows(true) == 152, "the network subtree has 152 command registrations");

/// The name of a namespace under its parent: the last word of its path.
const char* LastWord(const char* path) {
  // Relies on path being NUL-terminated; the only caller passes data() of a view over a string
  // literal from Tree. "network nic ring preset" gives "preset", and "network" gives "network".
  const char* blank = std::strrchr(path, ' ');
  return blank == nullptr ? path : blank + 1;
}

/// A namespace created by the first pass.
struct BuiltNamespace {
  // Views a string literal inside Tree, so it stays valid for the whole run.
  std::string_view path; ///< Path from "network", words separated by blanks.
  // "network ip dns server" has depth 3 and "network" has depth 0.
  std::size_t depth;     ///< Number of words below "network".
  NamespaceNodePtr node; ///< The namespace node.
};

} // namespace

// The span covers the static Tree array, so it stays valid after the call and presents the rows in
// table order.
std::span<const TreeRow> TreeTable() {
  return Tree;
}

} // namespace CorvexCli::NetworkNamespace

// extern "C" and default visibility keep the symbol unmangled and exported, so it can be looked up
// by this exact name. root is dereferenced at the end and must not be null.
extern "C" __attribute__((visibility("default"))) void
AutoCli_RegisterNamespaces(std::shared_ptr<Fabrik::AutoCli::NamespaceNode>& root) {
  using namespace CorvexCli::NetworkNamespace;

  // First pass: create each namespace and set its description at once, then
  // register each of its commands on it, moving the new object in once its
  // row has declared whether it may change the host.
  std::vector<BuiltNamespace> namespaces;
  // Rows are read in table order, so each command goes to the namespace created most recently
  // before it, whatever that namespace's path says. A command row must therefore sit directly
  // after its namespace or after that namespace's other commands.
  for (const TreeRow& row : Tree) {
    if (row.make != nullptr) {
      // For a command row, row.path holds only its word, such as "list", which becomes its name
      // inside the namespace.
      CommandPtr command = row.make();
      // The access mode is set from the row's kind while this function still holds the object;
      // after the move below, only the namespace holds it.
      command->SetAccessMode(AccessModeOf(row.kind));
      namespaces.back().node->RegisterNamespaceNode(std::move(command), row.path);
      continue;
    }
    NamespaceNodePtr node = Fabrik::AutoCli::Namespace::New();
    node->SetLastingDescription(row.description);
    std::string_view path = row.path;
    // Depth is the number of blanks in the path, which is 3 for "network ip route ipv4". The view
    // stays valid because it points into the literal in Tree.
    namespaces.push_back({path, static_cast<std::size_t>(std::count(path.begin(), path.end(), ' ')),
                          std::move(node)});
  }

  // Second pass: attach every namespace below `network` to its parent, the
  // deepest level first. A namespace is then complete when it is attached (its
  // commands and all its descendants are in place), and the sort being stable,
  // siblings are attached in the order in which they were created.
  std::vector<const BuiltNamespace*> attachOrder;
  // Pointers into namespaces stay valid because that vector is not changed after the first pass.
  // The root, at depth 0, is left out here and is attached to the host's root last.
  for (const BuiltNamespace& entry : namespaces) {
    if (entry.depth > 0)
      attachOrder.push_back(&entry);
  }
  // Sorting by descending depth with a stable order attaches all deepest namespaces first. For
  // example, "network ip dns server" and "network ip dns search" (depth 3) are attached to
  // "network ip dns" before that namespace (depth 2) is attached to "network ip".
  std::stable_sort(
      attachOrder.begin(), attachOrder.end(),
      [](const BuiltNamespace* a, const BuiltNamespace* b) { return a->depth > b->depth; });
  for (const BuiltNamespace* child : attachOrder) {
    // Takes everything before the last blank, so "network ip route ipv4" gives "network ip route".
    // Every entry here has a depth above 0, so rfind always finds a blank.
    std::string_view parentPath = child->path.substr(0, child->path.rfind(' '));
    // A linear search over all namespaces, so a parent may appear anywhere in Tree, as the LACP
    // namespaces placed after it show. With duplicate paths the first match wins. The parent path
    // must exist in the table, because find_if returns end otherwise.
    auto parent =
        std::find_if(namespaces.begin(), namespaces.end(),
                     [&](const BuiltNamespace& entry) { return entry.path == parentPath; });
    // The child is registered under the last word of its path. Its node stays referenced by the
    // namespaces vector as well until the function returns.
    parent->node->RegisterNamespaceNode(child->node, LastWord(child->path.data()));
  }

  // Last, attach the finished `network` node to the host's root. The
  // function's own references to the namespaces are released on return.
  root->RegisterNamespaceNode(namespaces.front().node, "network");
}
