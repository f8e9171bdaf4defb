//===- Capture.cpp - A real host's state as a host description -------------===//
//
// Each kind of object is read on its own: a kind the host cannot read (one it
// does not have, or one the process has no right to read) is left out of the
// description, so the simulated host gives it its defaults, and is named in
// the capture's list of what was not read. Only the first read, the NICs,
// must succeed: a host that cannot be read at all is refused whole.
//
// The simulated host is stricter than a Linux kernel in places, and a value
// it would refuse is left at its default rather than bent to fit:
// interfaces are named tvk0, tvk1, ... in the order the host lists them (the
// simulated host takes no other names), and a MAC address that another NIC or
// interface already uses, or that is no unicast address, is left for the
// simulated host to choose. docs/host-state.md lists every such rule.
//
//===----------------------------------------------------------------------===//
#include "Capture.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Network/IpSec.h"
#include "HostCtl/Network/NetstackInstance.h"
#include "HostCtl/Network/NetworkInfo.h"
#include "HostCtl/Network/Pnic.h"
#include "HostCtl/Network/PortsetGetType.h"
#include "HostCtl/Network/Routing.h"
#include "HostCtl/Network/Switching.h"
#include "HostCtl/Network/TvkNic.h"
#include "HostCtl/Session.h"
#include "TvkCtl/Network/DnsConfigImpl.h"
#include "TvkCtl/Network/HostsFile.h"
#include "TvkCtl/Network/IpSecConfigImpl.h"
#include "TvkCtl/Network/RoutingInfoImpl.h"
#include "TvkCtl/Network/Switching.h"
#include "TvkCtl/Network/TvkNicImpl.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace OstraHost {

namespace {

using HostCtl::Lib::HostCtlException;
using nlohmann::ordered_json;
namespace Net = HostCtl::Network;

/// The bounds the simulated host keeps (docs/host-state.md).
constexpr uint32_t kNicMtuMin = 68;
constexpr uint32_t kNicMtuMax = 9000;
constexpr uint32_t kNicSpeedMax = 400000;
constexpr uint32_t kInterfaceMtuMin = 1280;
constexpr uint32_t kInterfaceMtuMax = 9000;
constexpr uint32_t kSwitchPortsMax = 4096;
constexpr uint32_t kAllSwitchPortsMax = 4608;
constexpr std::size_t kMaxInterfaces = 256;
constexpr uint16_t kVlanIdMax = 4095;
constexpr uint32_t kTsoMssMax = 65535;
constexpr uint32_t kRxQueuesMax = 1000;

/// The kinds of a host description that a capture never reads: the Linux
/// host has no counterpart, or what it has is no configuration (counters).
const char* const kNeverRead[] = {
    "NIC hardware records and counters",
    "switch teaming, security and shaping policies",
    "distributed and opaque switches, LAGs",
    "VMs and their ports",
    "connections and service worlds",
    "interface tags and multicast memberships",
    "ENS contexts",
    "the firewall and its rulesets",
};

/// Whether \p mac ("xx:xx:...") is a unicast address other than all zeros.
bool IsUnicast(const std::string& mac) {
  if (mac.size() != 17 || mac == "00:00:00:00:00:00")
    return false;
  unsigned first = 0;
  std::istringstream(mac.substr(0, 2)) >> std::hex >> first;
  return (first & 1U) == 0;
}

/// Reads the host into a description, kind by kind.
class Reader {
public:
  Reader(ordered_json& host, std::vector<std::string>& unread) : host_(host), unread_(unread) {}

  void Run() {
    info_ = Net::NetworkFactory::GetNetworkInfo();
    // The first read tells whether the host can be read at all.
    ReadNics();
    Try("the kernel's IPv6 switch", [this] { ReadKernel(); });
    Try("netstacks", [this] { ReadNetstacks(); });
    Try("interfaces and their addresses", [this] { ReadInterfaces(); });
    Try("standard switches and port groups", [this] { ReadSwitches(); });
    for (const std::string& stack : netstacks_) {
      Try("routes of " + stack, [&] { ReadRoutes(stack); });
      Try("neighbours of " + stack, [&] { ReadNeighbours(stack); });
      Try("DNS of " + stack, [&] { ReadDns(stack); });
    }
    Try("hosts entries", [this] { ReadHosts(); });
    Try("IPsec SAs and SPs", [this] { ReadIpsec(); });
    for (const auto& [kind, objects] : skipped_)
      unread_.push_back(kind + ": " + objects);
    for (const char* kind : kNeverRead)
      unread_.push_back(std::string(kind) + ": not read from a Linux host");
  }

private:
  /// Runs \p read; a refusal leaves the kind out and notes why.
  void Try(const std::string& kind, const std::function<void()>& read) {
    try {
      read();
    } catch (const HostCtlException& e) {
      unread_.push_back(kind + ": " + e.what());
    }
  }

  /// Runs \p read for \p object; a refusal leaves that part of the object
  /// out and is noted with the others of its kind and reason.
  void Try(const std::string& kind, const std::string& object, const std::function<void()>& read) {
    try {
      read();
    } catch (const HostCtlException& e) {
      Skip(kind + " (" + e.what() + ")", object);
    }
  }

  /// Notes that \p object was left at its defaults for the reason \p kind
  /// gives: one line per kind, naming every object.
  void Skip(const std::string& kind, const std::string& object) {
    auto found = std::find_if(skipped_.begin(), skipped_.end(),
                              [&](const auto& entry) { return entry.first == kind; });
    if (found == skipped_.end())
      skipped_.emplace_back(kind, object);
    else
      found->second += ", " + object;
  }

  /// Uses \p mac for a new object when no other object has it.
  bool TakeMac(const std::string& mac) { return IsUnicast(mac) && macs_.insert(mac).second; }

  void ReadNics() {
    ordered_json nics = ordered_json::array();
    for (const auto& pnic : info_->GetPnics(Net::PnicGetRegular)) {
      ordered_json nic;
      const std::string name = pnic->GetName();
      nic["name"] = name;
      Try("NIC PCI devices", name, [&] {
        std::unique_ptr<Net::PciDevice> pci = pnic->GetPciDevice();
        if (pci && !pci->GetAddress().empty()) {
          nic["pciAddress"] = pci->GetAddress();
          nic["vendor"] = pci->GetVendorName();
          nic["device"] = pci->GetDeviceName();
        }
      });
      Try("NIC drivers", name, [&] { nic["driver"] = pnic->GetDriverName(); });
      nic["adminUp"] = pnic->IsAdminUp();
      nic["linkUp"] = pnic->IsLinkUp();
      if (uint32_t speed = pnic->GetSpeed(); speed <= kNicSpeedMax)
        nic["speed"] = speed;
      if (uint32_t duplex = pnic->GetDuplex(); duplex == 1 || duplex == 2)
        nic["duplex"] = duplex;
      std::string mac = pnic->GetMacAddress().GetStringAddress();
      // A NIC of a description has a unicast MAC address of its own.
      if (!TakeMac(mac)) {
        Skip("NICs whose MAC address is no unicast address or another NIC's", name + " " + mac);
        continue;
      }
      nic["mac"] = mac;
      nicNames_.insert(name);
      if (uint32_t mtu = pnic->GetMtu(); mtu >= kNicMtuMin && mtu <= kNicMtuMax)
        nic["mtu"] = mtu;
      else
        Skip("NIC MTUs outside 68 to 9000", name + " " + std::to_string(mtu));
      nics.push_back(std::move(nic));
    }
    host_["nics"] = std::move(nics);
  }

  void ReadKernel() {
    bool running = info_->IsTvkIpv6Enabled();
    host_["kernel"] = {{"ipv6Running", running}, {"ipv6Configured", running}};
  }

  void ReadNetstacks() {
    ordered_json stacks = ordered_json::array();
    const auto algorithms = {"newreno", "cubic", "htcp"};
    const auto ecns = {"disabled", "enabled", "echo-only"};
    for (const auto& stack : info_->ListNetstackInstances()) {
      ordered_json out;
      const std::string key = stack->GetKey();
      out["key"] = key;
      netstacks_.push_back(key);
      if (std::string name = stack->GetInstanceName(); name != key && !name.empty())
        out["name"] = name;
      out["enabled"] = stack->GetState() == Net::NetstackInstance::STATE_ENABLED;
      Try("netstack congestion control", key, [&] {
        std::string cc = stack->GetCongestionControlAlgorithm();
        if (std::find(algorithms.begin(), algorithms.end(), cc) != algorithms.end())
          out["ccAlgorithm"] = cc;
        else
          Skip("congestion control other than newreno, cubic and htcp", key + " " + cc);
      });
      Try("netstack IPv6 switches", key, [&] {
        out["ipv6"] = stack->GetIpv6Enabled();
        out["currentIpv6"] = stack->GetCurrentIpv6Enabled();
      });
      Try("netstack ECN settings", key, [&] {
        std::string ecn = stack->GetEcnStatus();
        if (std::find(ecns.begin(), ecns.end(), ecn) != ecns.end())
          out["ecn"] = ecn;
      });
      Try("netstack maximum connections", key, [&] {
        out["maxConnections"] = stack->GetMaxConnections();
        out["currentMaxConnections"] = stack->GetCurrentMaxConnections();
      });
      stacks.push_back(std::move(out));
    }
    host_["netstacks"] = std::move(stacks);
  }

  void ReadInterfaces() {
    ordered_json interfaces = ordered_json::array();
    TvkCtl::Network::TvKernelNicInfoImpl service;
    for (const auto& nic : service.GetTvKernelNics(Net::PortsetGetRegular)) {
      const std::string linuxName = nic->GetInterfaceName();
      if (IsLoopback(*nic)) {
        Skip("the loopback interface, which a simulated host does not list", linuxName);
        continue;
      }
      if (interfaces.size() == kMaxInterfaces) {
        Skip("interfaces beyond the 256 of a simulated host", linuxName);
        continue;
      }
      const std::string name = "tvk" + std::to_string(interfaces.size());
      interfaceNames_[linuxName] = name;
      ordered_json out;
      out["name"] = name;
      if (std::string stack = nic->GetNetstackInstanceName(); !stack.empty())
        out["netstack"] = stack;
      std::string mac = nic->GetMacAddress().GetStringAddress();
      if (TakeMac(mac))
        out["mac"] = mac;
      else
        Skip("interface MAC addresses that are no unicast address or another NIC's or "
             "interface's (a fresh one is made)",
             linuxName + " " + mac);
      if (uint32_t mtu = nic->GetMtu(); mtu >= kInterfaceMtuMin && mtu <= kInterfaceMtuMax)
        out["mtu"] = mtu;
      else
        Skip("interface MTUs outside 1280 to 9000", linuxName + " " + std::to_string(mtu));
      out["enabled"] = nic->IsEnabled();
      if (uint32_t mss = nic->GetTsoMss(); mss >= 1 && mss <= kTsoMssMax)
        out["tsoMss"] = mss;
      if (uint32_t queues = nic->GetNumRxQueue(); queues >= 1 && queues <= kRxQueuesMax)
        out["rxQueues"] = queues;
      Try("interface addresses", linuxName, [&] { ReadIpConfig(*nic, out); });
      interfaces.push_back(std::move(out));
    }
    host_["interfaces"] = std::move(interfaces);
  }

  /// Whether \p nic is the loopback interface, whose addresses no interface
  /// of a simulated host may have.
  static bool IsLoopback(Net::TvkNic& nic) {
    // A loopback that is down has no addresses: it is known by its name,
    // which the kernel gives it in every namespace, and its empty address.
    if (nic.GetInterfaceName() == "lo" &&
        nic.GetMacAddress().GetStringAddress() == "00:00:00:00:00:00")
      return true;
    try {
      Net::IpConfig config = nic.GetIpConfig();
      if (config.GetIpv4Address().GetStringAddress().rfind("127.", 0) == 0)
        return true;
      for (const Net::Ipv6Network& network : config.GetIpv6Network())
        if (network.GetAddress().GetStringAddress() == "::1")
          return true;
    } catch (const HostCtlException&) {
      // Its addresses are read again, and their failure noted, below.
    }
    return false;
  }

  static void ReadIpConfig(Net::TvkNic& nic, ordered_json& out) {
    Net::IpConfig config = nic.GetIpConfig();
    switch (config.GetIpv4Mode()) {
    case Net::IpConfig::Ipv4Mode::Static:
      out["ipv4Type"] = "static";
      out["ipv4Address"] = config.GetIpv4Address().GetStringAddress();
      out["ipv4Netmask"] = config.GetIpv4Netmask().GetStringAddress();
      out["ipv4Gateway"] = config.GetIpv4Gateway().GetStringAddress();
      break;
    case Net::IpConfig::Ipv4Mode::Dhcp:
      out["ipv4Type"] = "dhcp";
      break;
    case Net::IpConfig::Ipv4Mode::None:
      out["ipv4Type"] = "none";
      break;
    }
    out["ipv6Enabled"] = config.GetUseIpv6();
    out["dhcpv6"] = config.GetUseIpv6Dhcp();
    out["routerAdv"] = config.GetUseIpv6RouterAdvertised();
    if (std::string gateway = config.GetIpv6Gateway().GetStringAddress(); gateway != "::")
      out["ipv6Gateway"] = gateway;
    ordered_json addresses = ordered_json::array();
    for (const Net::Ipv6Network& network : config.GetIpv6Network())
      addresses.push_back({{"address", network.GetAddress().GetStringAddress()},
                           {"prefix", network.GetNetmask()},
                           {"type", network.GetIpv6AddressType()},
                           {"status", network.GetIpv6AddressStatus()}});
    if (!addresses.empty())
      out["ipv6Addresses"] = std::move(addresses);
  }

  void ReadSwitches() {
    static const char* const kCdp[] = {"down", "listen", "advertise", "both"};
    ordered_json switches = ordered_json::array();
    TvkCtl::Network::VirtualSwitchInfoImpl service;
    uint32_t allPorts = 0;
    for (const auto& vswitch : service.GetVirtualSwitches(Net::PortsetGetRegular)) {
      ordered_json out;
      const std::string name = vswitch->GetName();
      out["name"] = name;
      uint32_t ports = vswitch->GetNumPorts();
      if (ports >= 1 && ports <= kSwitchPortsMax && allPorts + ports <= kAllSwitchPortsMax) {
        out["ports"] = ports;
        allPorts += ports;
      } else {
        Skip("switch port counts beyond the 4608 ports of a simulated host",
             name + " " + std::to_string(ports));
      }
      if (uint32_t mtu = vswitch->GetMtu(); mtu >= kInterfaceMtuMin && mtu <= kInterfaceMtuMax)
        out["mtu"] = mtu;
      else
        Skip("switch MTUs outside 1280 to 9000", name + " " + std::to_string(mtu));
      if (uint32_t cdp = vswitch->GetCdpStatus(); cdp < std::size(kCdp))
        out["cdp"] = kCdp[cdp];
      ordered_json uplinks = ordered_json::array();
      for (const std::string& uplink : vswitch->GetUplinks()) {
        if (nicNames_.count(uplink) != 0)
          uplinks.push_back(uplink);
        else
          Skip("switch uplinks that are no NIC", name + " " + uplink);
      }
      out["uplinks"] = std::move(uplinks);
      ordered_json groups = ordered_json::array();
      for (const auto& group : vswitch->GetPortGroups()) {
        ordered_json pg;
        pg["name"] = group->GetName();
        if (uint16_t vlan = group->GetVlanId(); vlan <= kVlanIdMax)
          pg["vlanId"] = vlan;
        groups.push_back(std::move(pg));
      }
      out["portgroups"] = std::move(groups);
      switches.push_back(std::move(out));
    }
    host_["vswitches"] = std::move(switches);
  }

  /// The description's name of the host's interface \p linuxName; "" when
  /// the capture has none (the object that names it is left out).
  std::string Interface(const std::string& linuxName) const {
    auto found = interfaceNames_.find(linuxName);
    return found == interfaceNames_.end() ? std::string() : found->second;
  }

  void ReadRoutes(const std::string& stack) {
    TvkCtl::Network::RoutingInfoImpl routing(stack);
    ordered_json& routes = List("routes");
    static const std::set<std::string> kSources = {"user", "config", "dhcp"};
    std::size_t skipped = 0;
    auto add = [&](const std::string& network, bool isDefault, const std::string& gateway,
                   const std::string& linuxName, const std::string& source) {
      // Routes without a gateway are the interfaces' own subnets, which the
      // simulated host makes from their addresses.
      if (gateway == "0.0.0.0" || gateway == "::")
        return;
      std::string name = Interface(linuxName);
      if (name.empty()) {
        ++skipped;
        return;
      }
      ordered_json route;
      if (stack != "defaultTcpipStack")
        route["netstack"] = stack;
      route["network"] = isDefault ? std::string("default") : network;
      route["gateway"] = gateway;
      route["interface"] = name;
      if (kSources.count(source) != 0)
        route["source"] = source;
      routes.push_back(std::move(route));
    };
    for (const Net::Ipv4Route& route : routing.GetCurrentTarvikRoutes(Net::PortsetGetRegular)) {
      std::string source;
      try {
        source = routing.GetDefaultGatewaySource(route.GetNetwork());
      } catch (const HostCtlException&) {
        // The source is a detail; the route stays.
      }
      add(route.GetNetwork().GetStringAddress(), route.GetNetwork().GetPrefixLength() == 0,
          route.GetGateway().GetStringAddress(), route.GetInterfaceName(), source);
    }
    Try("IPv6 routes of " + stack, [&] {
      for (const Net::Ipv6Route& route : routing.GetCurrentIpv6TarvikRoutes(Net::PortsetGetRegular))
        add(route.GetNetwork().GetStringAddress(), route.GetNetwork().GetNetmask() == 0,
            route.GetGateway().GetStringAddress(), route.GetInterfaceName(), "");
    });
    if (skipped != 0)
      Skip("routes through links that are no interface of the capture",
           std::to_string(skipped) + " of " + stack);
    ordered_json gateways;
    Try("the default gateways of " + stack, [&] {
      std::string v4 = routing.GetTvKernelConfigDefaultGateway().GetStringAddress();
      std::string v6;
      try {
        v6 = routing.GetIpv6TvKernelConfigDefaultGateway().GetStringAddress();
      } catch (const HostCtlException&) {
        // IPv6 is off: no IPv6 gateway.
      }
      if (v4 != "0.0.0.0" || (!v6.empty() && v6 != "::")) {
        gateways["netstack"] = stack;
        if (v4 != "0.0.0.0")
          gateways["ipv4"] = v4;
        if (!v6.empty() && v6 != "::")
          gateways["ipv6"] = v6;
        List("defaultGateways").push_back(std::move(gateways));
      }
    });
  }

  void ReadNeighbours(const std::string& stack) {
    TvkCtl::Network::RoutingInfoImpl routing(stack);
    static const std::set<std::string> kTypes = {"Unknown", "Dynamic", "Static", "Local", "Router"};
    static const std::set<std::string> kStates = {"Incomplete", "Reachable", "Stale",
                                                  "Delay",      "Probe",     "Unreachable"};
    ordered_json& neighbours = List("neighbors");
    std::size_t skipped = 0;
    auto add = [&](const std::string& address, const std::string& mac, const std::string& linuxName,
                   const std::string& type, const std::string* state) {
      std::string name = Interface(linuxName);
      if (name.empty() || !IsUnicast(mac)) {
        ++skipped;
        return;
      }
      ordered_json out;
      out["interface"] = name;
      out["address"] = address;
      out["mac"] = mac;
      if (kTypes.count(type) != 0)
        out["type"] = type;
      if (state && kStates.count(*state) != 0)
        out["state"] = *state;
      neighbours.push_back(std::move(out));
    };
    std::vector<Net::Ipv4Neighbor> v4;
    routing.GetCurrentIpv4TarvikNeighbors(v4, "", Net::PortsetGetRegular);
    for (const Net::Ipv4Neighbor& n : v4)
      add(n.GetAddress().GetStringAddress(), n.GetMacAddress(), n.GetInterfaceName(),
          routing.GetIpv4NeighborType(n), nullptr);
    Try("IPv6 neighbours of " + stack, [&] {
      std::vector<Net::Ipv6Neighbor> v6;
      routing.GetCurrentIpv6TarvikNeighbors(v6, "", Net::PortsetGetRegular);
      for (const Net::Ipv6Neighbor& n : v6) {
        std::string state = routing.GetIpv6NeighborState(n);
        add(n.GetAddress().GetStringAddress(), n.GetMacAddress(), n.GetInterfaceName(),
            routing.GetIpv6NeighborType(n), &state);
      }
    });
    if (skipped != 0)
      Skip("neighbours without a link-layer address, or on links that are no interface of the "
           "capture",
           std::to_string(skipped) + " of " + stack);
  }

  void ReadDns(const std::string& stack) {
    TvkCtl::Network::DnsConfigImpl dns(stack);
    ordered_json entry;
    entry["netstack"] = stack;
    entry["servers"] = dns.GetNameServers();
    ordered_json domains = ordered_json::array();
    std::istringstream words(dns.GetSearchDomainsString());
    for (std::string word; words >> word;)
      domains.push_back(word);
    entry["searchDomains"] = std::move(domains);
    List("dns").push_back(std::move(entry));
  }

  void ReadHosts() {
    TvkCtl::Network::HostsFile hosts;
    ordered_json& entries = List("hostsEntries");
    for (const auto& entry : hosts.GetEntriesFromConfig()) {
      ordered_json out;
      out["address"] = entry->GetIpAddress();
      out["hostname"] = entry->GetHostName();
      if (!entry->GetAliases().empty())
        out["aliases"] = entry->GetAliases();
      if (!entry->GetComment().empty())
        out["comment"] = entry->GetComment();
      entries.push_back(std::move(out));
    }
  }

  void ReadIpsec() {
    using TvkCtl::Network::IpSecConfigImpl;
    IpSecConfigImpl ipsec;
    auto text = [](const auto& table, int code) {
      return code >= 0 && static_cast<std::size_t>(code) < table.size() ? table[code]
                                                                        : std::string();
    };
    std::set<std::string> sas;
    std::vector<Net::IpSecSadParam> sadList;
    Try("IPsec SAs", [&] { ipsec.GetSADConfigList(sadList); });
    ordered_json& saOut = List("ipsecSAs");
    std::size_t keyless = 0;
    for (const Net::IpSecSadParam& sa : sadList) {
      // The kernel hands out no keys to a reader that does not hold them
      // already; an SA without its keys cannot be made again.
      if (sa.encryptionKey.empty() && sa.integrityKey.empty()) {
        ++keyless;
        continue;
      }
      ordered_json out;
      out["name"] = sa.name;
      out["source"] = sa.srcAddress;
      out["destination"] = sa.dstAddress;
      out["spi"] = sa.spi;
      out["mode"] = text(IpSecConfigImpl::SA_MODE, sa.mode);
      out["encryption"] = text(IpSecConfigImpl::SA_ENCPT_ALG, sa.encryptionAlgorithm);
      out["encryptionKey"] = sa.encryptionKey;
      out["integrity"] = text(IpSecConfigImpl::SA_AUTH_ALG, sa.integrityAlgorithm);
      out["integrityKey"] = sa.integrityKey;
      out["state"] = text(IpSecConfigImpl::SA_STATE, sa.state);
      out["lifetime"] = sa.lifetime;
      saOut.push_back(std::move(out));
      sas.insert(sa.name);
    }
    if (keyless != 0)
      Skip("IPsec SAs, whose keys cannot be read", std::to_string(keyless));
    std::vector<Net::IpSecSpdParam> spdList;
    ipsec.GetSPDConfigList(spdList);
    ordered_json& spOut = List("ipsecSPs");
    std::size_t foreign = 0;
    auto network = [](const std::string& address, int prefix) {
      return prefix == 0 && address == "::" ? std::string("any")
                                            : address + "/" + std::to_string(prefix);
    };
    for (const Net::IpSecSpdParam& sp : spdList) {
      std::string protocol = text(IpSecConfigImpl::SP_UL_PROTO_TYPE, sp.ulProto);
      // The simulated host keeps IPv6 selectors of the protocols it names.
      if (sp.srcAddress.find(':') == std::string::npos ||
          sp.dstAddress.find(':') == std::string::npos || protocol.empty()) {
        ++foreign;
        continue;
      }
      ordered_json out;
      out["name"] = sp.name;
      out["source"] = network(sp.srcAddress, sp.srcPrefixLength);
      out["destination"] = network(sp.dstAddress, sp.dstPrefixLength);
      if (sp.srcPort != 0)
        out["sourcePort"] = sp.srcPort;
      if (sp.dstPort != 0)
        out["destinationPort"] = sp.dstPort;
      out["protocol"] = protocol;
      out["direction"] = text(IpSecConfigImpl::SP_DIRECTION, sp.direction);
      out["action"] = text(IpSecConfigImpl::SP_ACTION, sp.action);
      out["mode"] = text(IpSecConfigImpl::SA_MODE, sp.mode);
      if (!sp.saName.empty())
        out["saName"] = sas.count(sp.saName) != 0 ? sp.saName : std::string("UNKNOWN");
      spOut.push_back(std::move(out));
    }
    if (foreign != 0)
      Skip("IPsec SPs of IPv4 selectors or of protocols the simulated host does not name",
           std::to_string(foreign));
  }

  /// The array \p key of the description, made on first use.
  ordered_json& List(const char* key) {
    ordered_json& list = host_[key];
    if (!list.is_array())
      list = ordered_json::array();
    return list;
  }

  ordered_json& host_;                                       ///< The description.
  std::vector<std::string>& unread_;                         ///< What was left out.
  std::unique_ptr<Net::NetworkInfo> info_;                   ///< The network root.
  std::set<std::string> macs_;                               ///< MAC addresses given out.
  std::set<std::string> nicNames_;                           ///< NICs of the description.
  std::map<std::string, std::string> interfaceNames_;        ///< Host's name to tvkN.
  std::vector<std::string> netstacks_;                       ///< Keys read.
  std::vector<std::pair<std::string, std::string>> skipped_; ///< Kind, objects left out.
};

} // namespace

ordered_json CaptureHost(const std::string& spec, std::vector<std::string>& unread) {
  if (HostCtl::Session::IsSimulatedHost(spec))
    throw HostCtlException("capture reads a real host (linux or netns:NAME), not " + spec +
                           "; export a simulated host with \"ostrahost export\"");
  HostCtl::Session::SetHost(spec);
  ordered_json host = ordered_json::object();
  Reader(host, unread).Run();
  return host;
}

} // namespace OstraHost
