//===- Ipv4.cpp - IPv4 settings of kernel interfaces ----------------------===//
//
// network ip interface ipv4 get (registered a second time as network ip
// interface ipv4 address list) and network ip interface ipv4 set, which
// switches an interface between a static address, DHCP and no address.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "ip.h"
#include "ip/InterfaceCommon.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Network/Address.h"
#include "TvkCtl/Network/RoutingInfoImpl.h"
#include "TvkCtl/Network/TvkNicImpl.h"

namespace CorvexCli::NetworkNamespace {

using namespace Fabrik;
using HostCtl::Lib::HostCtlException;
using HostCtl::Network::IpConfig;
using HostCtl::Network::Ipv4Address;
using HostCtl::Network::TvkNic;

namespace {

/// The values of --type of ipv4 set.
const EnumChoice kAddressTypeChoices[] = {
    {"static", "Set Static IPv4 information for this interface. Requires --ipv4 and --netmask "
               "options."},
    {"dhcp", "Use DHCP to aquire IPv4 setting for this interface."},
    {"none", "Remove IPv4 settings form this interface."},
};

// Row field names for ipv4 get. Each string is the structure field name, the SetField key and the
// table column at once, so all three uses must stay spelled the same.
const std::string kIpv4Interface = "IPv4Interface";
const std::string kName = "Name";
const std::string kIpv4Address = "IPv4 Address";
const std::string kIpv4Netmask = "IPv4 Netmask";
const std::string kIpv4Broadcast = "IPv4 Broadcast";
const std::string kAddressType = "Address Type";
const std::string kGateway = "Gateway";
const std::string kDhcpDns = "DHCP DNS";

// Name of the required interface option of ipv4 set. It must match the first entry of
// kIpInterfaceIpv4SetParameters, or GetParameter looks up a different option.
const std::string kInterfaceName = "interface-name";
// Netstack key the routing lookup in get starts with. Each row that needs a gateway re-keys it to
// its own interface's netstack before refreshing.
const std::string kDefaultNetstack = "defaultTcpipStack";
// Gateway text with a double role. Set stores it when --gateway is absent, and get treats a stored
// gateway equal to it as unset and asks the routing table instead.
const std::string kAnyAddress = "0.0.0.0";
// Suffix for the invalid-address messages. The leading space joins it to the option, so "Invalid
// --ipv4" plus this reads "Invalid --ipv4 option provided. This address is not a valid IPv4
// address".
const std::string kNotValidIpv4 = " option provided. This address is not a valid IPv4 address";

} // namespace

// --- network ip interface ipv4 get -----------------------------------------------

static std::shared_ptr<MetaObj::MetaStruct> IpInterfaceIpv4GetStructure() {
  // Builds a fresh row each time it is called. It is also the element type given to
  // ResultDef::ListOf, so its fields must agree with kIpInterfaceIpv4GetColumns. DHCP DNS is the
  // only Boolean field.
  return MakeStructure(kIpv4Interface, {{kName, FieldKind::String},
                                        {kIpv4Address, FieldKind::String},
                                        {kIpv4Netmask, FieldKind::String},
                                        {kIpv4Broadcast, FieldKind::String},
                                        {kAddressType, FieldKind::String},
                                        {kGateway, FieldKind::String},
                                        {kDhcpDns, FieldKind::Boolean}});
}

const ParameterDef kIpInterfaceIpv4GetParameters[] = {
    {"netstack", "N", CallSpec::String, false,
     "The network stack instance; if unspecified, consider all netstack instances"},
    {"interface-name", "i", CallSpec::String, false,
     "The name of the Tarvik network interface to limit the output of this command to."},
    {"type", "t", CallSpec::String, false,
     "List IPv4 information of Tarvik network interface with given type(e.g. system)."}};

// Produces one row per interface that ListTvkNics picks from --netstack, --interface-name and
// --type. The lambda fills each row's IPv4 fields from that interface's current IP configuration.
static void RunIpInterfaceIpv4Get(const CallSpec::Input& input, CallSpec::Output& output) {
  try {
    // Created once and shared by every row. The key is replaced per interface before each Refresh,
    // so the default key only holds until the first static row with an unset gateway.
    TvkCtl::Network::RoutingInfoImpl routing(kDefaultNetstack);
    TvkCtl::Network::TvKernelNicInfoImpl service;
    ListTvkNics(
        service, input, output, [] { return IpInterfaceIpv4GetStructure(); },
        [&](MetaObj::MetaStruct& row, TvkNic& nic) {
          // Address, netmask and broadcast come from GetIpConfig whatever the type, so DHCP and
          // NONE rows still show what the interface currently holds.
          IpConfig config = nic.GetIpConfig();
          row.SetField(kIpv4Address, config.GetIpv4Address().GetStringAddress());
          row.SetField(kIpv4Netmask, config.GetIpv4Netmask().GetStringAddress());
          row.SetField(kIpv4Broadcast, config.GetIpv4Broadcast().GetStringAddress());
          Ipv4Address gateway = config.GetIpv4Gateway();
          bool dhcpDns = false;
          // Type is decided in order: DHCP before NONE, and STATIC is the fallback when neither
          // flag is set.
          const char* type = "STATIC";
          if (config.GetUseDhcp()) {
            type = "DHCP";
            // The DHCP DNS flag is read from GetConfiguredIpConfig rather than from config, and
            // only for DHCP rows. STATIC and NONE rows always report false.
            dhcpDns = nic.GetConfiguredIpConfig().GetDhcpDns();
          } else if (config.GetIpv4UseNone()) {
            type = "NONE";
          } else if (gateway == Ipv4Address(kAnyAddress)) {
            routing.SetNetstackInstanceKey(nic.GetNetstackInstanceName());
            routing.Refresh();
            gateway = routing.GetTvKernelDefaultGateway();
          }
          row.SetField(kAddressType, type);
          row.SetField(kGateway, gateway.GetStringAddress());
          row.SetField(kDhcpDns, dhcpDns);
        });
  } catch (const HostCtlException& e) {
    // A HostCtlException raised while listing any interface becomes a single error message for the
    // whole command.
    output.AddErrorMessage(std::string("Error getting IPv4 configuration. ") +
                           ". Error was : " + e.what());
  }
}

// Default table column order. The row lambda sets every field listed here except Name.
constexpr TextRef kIpInterfaceIpv4GetColumns[] = {
    kName, kIpv4Address, kIpv4Netmask, kIpv4Broadcast, kAddressType, kGateway, kDhcpDns};
constexpr OutputDefault kIpInterfaceIpv4GetOutput[] = {
    {{"fields:", kIpv4Interface}, {}, kIpInterfaceIpv4GetColumns}};

// Table output with one IPv4Interface structure per selected interface.
constexpr CommandDef kIpInterfaceIpv4GetCommand = {
    .description = "List the IPv4 addresses assigned to Tarvik network interfaces.",
    .formatter = "table",
    .output = kIpInterfaceIpv4GetOutput,
    .parameters = kIpInterfaceIpv4GetParameters,
    .result = ResultDef::ListOf(IpInterfaceIpv4GetStructure),
    .run = RunIpInterfaceIpv4Get,
};
CORVEX_DEFINE_COMMAND(IpInterfaceIpv4Get, kIpInterfaceIpv4GetCommand)

// --- network ip interface ipv4 set -----------------------------------------------

const ParameterDef kIpInterfaceIpv4SetParameters[] = {
    {"interface-name", "i", CallSpec::String, true,
     "The name of the Tarvik network interface to set IPv4 settings for. This name must be an "
     "interface listed in the interface list command."},
    {"type", "t", CallSpec::String, false, "IPv4 Address type: %FULLENUM%",
     ParameterCheck::OneOf(kAddressTypeChoices)},
    {"ipv4", "I", CallSpec::String, false, "The static IPv4 address for this interface."},
    {"netmask", "N", CallSpec::String, false, "The static IPv4 netmask for this interface."},
    {"gateway", "g", CallSpec::String, false,
     "The default gateway for this interface. The value must be a valid IPv4 address. Gateway "
     "would be reset if not provided"},
    {"peer-dns", "P", CallSpec::Boolean, false,
     "A boolean value to indicate if the system should use the DNS settings published via "
     "DHCPv4 for this interface."}};

// Reads the interface's current configuration, changes only what the options ask for, then writes
// the whole configuration back with one SetIpConfig call. Every rejected input returns before that
// call, so nothing is applied.
static void RunIpInterfaceIpv4Set(const CallSpec::Input& input, CallSpec::Output& output) {
  // Read before the try so that the catch message can name the interface.
  const std::string& name = input.GetParameter(kInterfaceName);
  try {
    TvkCtl::Network::TvKernelNicInfoImpl service;
    // A missing interface is reported by name and ends the command without any change.
    auto nic = service.GetTvKernelNicByInterface(name, false, 0);
    if (!nic) {
      output.AddErrorMessage(kNoTarvikInterface + name);
      return;
    }
    IpConfig config = nic->GetIpConfig();
    // The IPv6 peer-DNS flag is taken from GetConfiguredIpConfig. Writing the whole config back
    // therefore carries the configured value rather than the one GetIpConfig returned.
    config.SetIpv6DhcpDns(nic->GetConfiguredIpConfig().GetIpv6DhcpDns());
    bool hasIpv4 = input.HasParameter("ipv4");
    bool hasGateway = input.HasParameter("gateway");
    // Without --type the address settings stay as they are. --ipv4 and --gateway are refused,
    // while --netmask alone is accepted and has no effect.
    if (!input.HasParameter("type")) {
      if (hasIpv4 || hasGateway) {
        output.AddErrorMessage(
            "-I|--ipv4 or -g|--gateway can be specified only if type is specified");
        return;
      }
    } else {
      const std::string& type = input.GetParameter("type");
      if (type == "static") {
        std::string ipv4 = hasIpv4 ? input.GetParameter("ipv4") : "";
        std::string netmask = input.HasParameter("netmask") ? input.GetParameter("netmask") : "";
        std::string gateway = kAnyAddress;
        // Errors are collected so that a missing option and bad addresses are reported together in
        // one run. failed is only checked after the gateway step.
        bool failed = false;
        if (ipv4.empty() || netmask.empty()) {
          output.AddErrorMessage("The --type=static requires the --ipv4 and --netmask options.");
          failed = true;
        }
        if (!Ipv4Address::IsValidAddress(ipv4)) {
          output.AddErrorMessage("Invalid --ipv4" + kNotValidIpv4);
          failed = true;
        }
        if (!Ipv4Address::IsValidAddress(netmask)) {
          output.AddErrorMessage("Invalid --netmask" + kNotValidIpv4);
          failed = true;
        }
        if (hasGateway) {
          gateway = input.GetParameter("gateway");
          if (!Ipv4Address::IsValidAddress(gateway)) {
            output.AddErrorMessage("Invalid --gateway" + kNotValidIpv4);
            return;
          }
        }
        if (failed)
          return;
        // Reached only when every check above passed.
        config.SetIpv4Address(Ipv4Address(ipv4));
        config.SetIpv4Netmask(Ipv4Address(netmask));
        config.SetIpv4Gateway(Ipv4Address(gateway));
      } else {
        // For dhcp and none, the static-only options are refused. --netmask is not checked here
        // and is ignored.
        if (hasIpv4 || hasGateway) {
          output.AddErrorMessage(
              "-I|--ipv4 or -g|--gateway can be specified only if type is static");
          return;
        }
        // Any type other than dhcp takes the none path.
        if (type == "dhcp")
          config.SetUseDhcp(true);
        else
          config.SetIpv4UseNone();
      }
    }
    // Handled after --type so the check sees the DHCP state this same call chose. For example,
    // --type dhcp --peer-dns true is accepted and --type static --peer-dns true fails. --peer-dns
    // false on a non-DHCP interface is accepted and changes nothing.
    if (input.HasParameter("peer-dns")) {
      bool peerDns = input.GetParameterBool("peer-dns");
      if (config.GetUseDhcp()) {
        config.SetDhcpDns(peerDns);
      } else if (peerDns) {
        output.AddErrorMessage("-P|--peer-dns can be specified only if DHCP is enabled");
        return;
      }
    }
    // Applies the whole edited configuration. A true root object marks success.
    nic->SetIpConfig(config);
    output.SetRootObject(MetaObj::MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage("Error changing IPv4 configuration for the interface " + name +
                           ". Error was : " + e.what());
  }
}

constexpr CommandDef kIpInterfaceIpv4SetCommand = {
    .description = "Configure IPv4 setting for a given Tarvik network interface.",
    .parameters = kIpInterfaceIpv4SetParameters,
    .run = RunIpInterfaceIpv4Set,
};
CORVEX_DEFINE_COMMAND(IpInterfaceIpv4Set, kIpInterfaceIpv4SetCommand)

} // namespace CorvexCli::NetworkNamespace
