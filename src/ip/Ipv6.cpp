//===- Ipv6.cpp - IPv6 settings and addresses of kernel interfaces --------===//
//
// network ip interface ipv6 get|set and network ip interface ipv6 address
// list|add|remove. Each reads the interface's IP configuration, changes it
// and applies it as a whole. SelectTvkNics, the choice of interfaces shared
// with the IPv4 listing, is defined here too.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "ip.h"
#include "ip/InterfaceCommon.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Network/Address.h"

namespace CorvexCli::NetworkNamespace {

using namespace Fabrik;
using HostCtl::Lib::HostCtlException;
using HostCtl::Network::IpConfig;
using HostCtl::Network::Ipv6Address;
using HostCtl::Network::Ipv6Network;
using HostCtl::Network::TvkNic;

namespace {

// Field names of the ipv6 get and address list rows. Each string is the structure field name, the
// SetField key and the table column, so all uses must stay spelled the same.
const std::string kIpv6Interface = "IPv6Interface";
const std::string kName = "Name";
const std::string kIpv6Enabled = "IPv6 Enabled";
const std::string kDhcpv6Enabled = "DHCPv6 Enabled";
const std::string kRouterAdvEnabled = "Router Adv Enabled";
const std::string kDhcpDns = "DHCP DNS";
const std::string kGateway = "Gateway";
const std::string kInterface = "Interface";
const std::string kAddress = "Address";
const std::string kNetmask = "Netmask";
const std::string kType = "Type";
const std::string kStatus = "Status";

// Parameter names shared by the commands below. Each must match the name in the parameter tables
// and input specs.
const std::string kInterfaceName = "interface-name";
const std::string kNetstackParam = "netstack";
const std::string kIpv6Param = "ipv6";

// Joined between the context text and the exception text in most catch messages of this file.
const std::string kErrorWas = ". Error was : ";
// Error for address add and remove when the text fails IsValidAddressAndNetmask. The address must
// carry a prefix length.
const std::string kBadIpv6Format = "Invalid format for IPv6 address. Address must be in the format "
                                   "<ipv6-address>/<prefix-length>   Example: 1:2:3:4::/64";

/// Names of the address types and statuses of the address listing.
const char* AddressTypeName(int type) {
  // Maps each listed network's numeric address type to its column text. Any value other than 9 or
  // 7 is shown as STATIC.
  switch (type) {
  case 9:
    return "DHCP";
  case 7:
    return "AUTOCONF";
  default:
    return "STATIC";
  }
}

const char* AddressStatusName(int status) {
  // Same mapping for the address status. Any value other than 5, 3 or 2 is shown as PREFERRED.
  switch (status) {
  case 5:
    return "DEPRECATED";
  case 3:
    return "DUPLICATED";
  case 2:
    return "TENTATIVE";
  default:
    return "PREFERRED";
  }
}

/// Whether DHCPv6 or router advertisement is on in \p config.
bool LearnsIpv6(const IpConfig& config) {
  // True when either source is on. Get uses it to decide whether to report the IPv6 DHCP DNS flag,
  // and set uses it to decide whether --peer-dns true may be given.
  return config.GetUseIpv6Dhcp() || config.GetUseIpv6RouterAdvertised();
}

/// The shared steps of address add and remove: validate the text, look the
/// interface up, change the address list and apply it.
void ChangeIpv6Address(const CallSpec::Input& input, CallSpec::Output& output, bool add) {
  // Read before the try so that the catch message can name the interface.
  const std::string& name = input.GetParameter(kInterfaceName);
  try {
    const std::string& text = input.GetParameter(kIpv6Param);
    // The text is checked before any interface lookup, so a malformed value fails without touching
    // the interface service. A valid value looks like 1:2:3:4::/64.
    if (!Ipv6Network::IsValidAddressAndNetmask(text)) {
      output.AddErrorMessage(kBadIpv6Format);
      return;
    }
    auto nic = KernelNicService()->GetTvKernelNicByInterface(name, false, 0);
    if (!nic) {
      output.AddErrorMessage(kNoTarvikInterface + name);
      return;
    }
    // Copies the current configuration, changes only its IPv6 network list, and writes it back
    // whole with SetIpConfig.
    IpConfig config = nic->GetIpConfig();
    // Built only after the format check has passed.
    Ipv6Network network(text);
    if (add)
      config.AddIpv6Network(network);
    else
      config.RemoveIpv6Network(network);
    nic->SetIpConfig(config);
    output.SetRootObject(MetaObj::MetaBool::New(true));
  } catch (const HostCtlException& e) {
    // The ternary yields a C string, and adding name, a std::string, turns the rest into string
    // concatenation. For example, remove on nic0 gives "Error removing IPv6 address for the
    // interface nic0. Error was : " followed by the exception text.
    output.AddErrorMessage((add ? "Error adding IPv6 address for the interface "
                                : "Error removing IPv6 address for the interface ") +
                           name + kErrorWas + e.what());
  }
}

std::shared_ptr<CallSpec::InputSpec> AddressChangeSpec(const char* interfaceDescription,
                                                       const char* addressDescription) {
  // Both options are required. Add and remove share the option names and short letters and differ
  // only in the descriptions passed in.
  return MakeInputSpec({{"interface-name", "i", CallSpec::String, true, interfaceDescription},
                        {"ipv6", "I", CallSpec::String, true, addressDescription}});
}

} // namespace

// Fills nics with the interfaces a listing should cover, and returns false after an error. An
// interface name takes precedence over a netstack; with neither, every interface matching the type
// selector is returned. For example, --interface-name nic0 --netstack ns1 looks up only nic0.
bool SelectTvkNics(HostCtl::Network::TvKernelNicInfo& service, const CallSpec::Input& input,
                   CallSpec::Output& output, std::vector<std::unique_ptr<TvkNic>>& nics) {
  std::string name = input.HasParameter(kInterfaceName) ? input.GetParameter(kInterfaceName) : "";
  std::string netstack =
      input.HasParameter(kNetstackParam) ? input.GetParameter(kNetstackParam) : "";
  HostCtl::Network::PortsetGetType selector;
  // The selector is read first. If that fails, nics is returned untouched because the clear below
  // has not run yet.
  if (!ReadListType(input, output, selector))
    return false;
  // Cleared so that earlier contents never mix with the new selection. The branches below either
  // push one entry or replace the vector.
  nics.clear();
  if (!name.empty()) {
    auto nic = service.GetTvKernelNicByInterface(name, false, selector);
    // A missing named interface is an error, and nics is left empty.
    if (!nic) {
      output.AddErrorMessage(kNoTarvikInterface + name);
      return false;
    }
    nics.push_back(std::move(nic));
  } else if (netstack.empty()) {
    nics = service.GetTvKernelNics(selector);
  } else {
    nics = service.GetTvKernelNicsByInstanceKey(netstack, selector);
  }
  return true;
}

// --- network ip interface ipv6 get -----------------------------------------------

static std::shared_ptr<MetaObj::MetaStruct> IpInterfaceIpv6GetStructure() {
  // DHCP DNS here holds the IPv6 flag, not the IPv4 one that ipv4 get rows show under the same
  // field name.
  return MakeStructure(kIpv6Interface, {{kName, FieldKind::String},
                                        {kIpv6Enabled, FieldKind::Boolean},
                                        {kDhcpv6Enabled, FieldKind::Boolean},
                                        {kRouterAdvEnabled, FieldKind::Boolean},
                                        {kDhcpDns, FieldKind::Boolean},
                                        {kGateway, FieldKind::String}});
}

// The interface-name short option here is n, while the other interface commands in these files use
// i.
const ParameterDef kIpInterfaceIpv6GetParameters[] = {
    {"interface-name", "n", CallSpec::String, false,
     "The name of the Tarvik network interface to limit the output of this command to."},
    {"netstack", "N", CallSpec::String, false,
     "The network stack instance; if unspecified, consider all netstack instances"},
    {"type", "t", CallSpec::String, false,
     "List IPv6 information of Tarvik network interface with given type(e.g. system)."}};

static void RunIpInterfaceIpv6Get(const CallSpec::Input& input, CallSpec::Output& output) {
  try {
    // Held in a named pointer so the service outlives ListTvkNics, which takes it by reference.
    std::unique_ptr<HostCtl::Network::TvKernelNicInfo> service = KernelNicService();
    ListTvkNics(
        *service, input, output, [] { return IpInterfaceIpv6GetStructure(); },
        [](MetaObj::MetaStruct& row, TvkNic& nic) {
          // Every value comes from GetIpConfig except the DHCP DNS flag.
          IpConfig config = nic.GetIpConfig();
          row.SetField(kIpv6Enabled, config.GetUseIpv6());
          row.SetField(kDhcpv6Enabled, config.GetUseIpv6Dhcp());
          row.SetField(kRouterAdvEnabled, config.GetUseIpv6RouterAdvertised());
          row.SetField(kGateway, config.GetIpv6Gateway().GetStringAddress());
          // The flag comes from GetConfiguredIpConfig, and only when DHCPv6 or router
          // advertisement is on. Otherwise the row shows false.
          row.SetField(kDhcpDns,
                       LearnsIpv6(config) ? nic.GetConfiguredIpConfig().GetIpv6DhcpDns() : false);
        });
  } catch (const HostCtlException& e) {
    // A HostCtlException anywhere in the listing becomes one error message for the command.
    output.AddErrorMessage(std::string("Error getting IPv6 configuration. ") + kErrorWas +
                           e.what());
  }
}

// Default table column order. The row lambda sets every field listed here except Name.
constexpr TextRef kIpInterfaceIpv6GetColumns[] = {
    kName, kIpv6Enabled, kDhcpv6Enabled, kRouterAdvEnabled, kDhcpDns, kGateway};
constexpr OutputDefault kIpInterfaceIpv6GetOutput[] = {
    {{"fields:", kIpv6Interface}, {}, kIpInterfaceIpv6GetColumns}};

constexpr CommandDef kIpInterfaceIpv6GetCommand = {
    .description =
        "Get IPv6 settings for Tarvik network interfaces. This does not include the IPv6 "
        "addresses which can be found in the \"address list\" command.",
    .formatter = "table",
    .output = kIpInterfaceIpv6GetOutput,
    .parameters = kIpInterfaceIpv6GetParameters,
    .result = ResultDef::ListOf(IpInterfaceIpv6GetStructure),
    .run = RunIpInterfaceIpv6Get,
};
CORVEX_DEFINE_COMMAND(IpInterfaceIpv6Get, kIpInterfaceIpv6GetCommand)

// --- network ip interface ipv6 set -----------------------------------------------

const ParameterDef kIpInterfaceIpv6SetParameters[] = {
    {"interface-name", "i", CallSpec::String, true,
     "The name of the Tarvik network interface to set IPv6 settings for. This name must be an "
     "interface listed in the interface list command."},
    {"enable-ipv6", "e", CallSpec::Boolean, false,
     "Setting this value to true enables IPv6 on thisinterface while setting it to false "
     "disables IPv6 on this interface."},
    {"enable-dhcpv6", "d", CallSpec::Boolean, false,
     "Setting this value to true will enable DHCPv6 on this interface and attempt to aquire an "
     "IPv6 address from the network "},
    {"enable-router-adv", "r", CallSpec::Boolean, false,
     "Setting this value to true will enable IPv6 Router Advertised IPv6 addresses to be added "
     "to this interface from any routers broadcasting on the local network."},
    {"peer-dns", "P", CallSpec::Boolean, false,
     "A boolean value to indicate if the system should use the DNS settings published via "
     "DHCPv6 for this interface."},
    {"gateway", "g", CallSpec::String, false,
     "A default gateway for this interface. The value must be a valid IPv6 address."}};

// Applies each given option on top of the current configuration and writes it back with one
// SetIpConfig call. Any rejected option returns before that call, so nothing changes.
static void RunIpInterfaceIpv6Set(const CallSpec::Input& input, CallSpec::Output& output) {
  // Read before the try so that the catch message can name the interface.
  const std::string& name = input.GetParameter(kInterfaceName);
  try {
    auto nic = KernelNicService()->GetTvKernelNicByInterface(name, false, 0);
    if (!nic) {
      output.AddErrorMessage(kNoTarvikInterface + name);
      return;
    }
    IpConfig config = nic->GetIpConfig();
    // Carries the IPv4 peer-DNS flag over from GetConfiguredIpConfig, mirroring how ipv4 set
    // carries the IPv6 one. Writing the whole config back then keeps the configured value.
    config.SetDhcpDns(nic->GetConfiguredIpConfig().GetDhcpDns());
    // The DHCPv6 and router-advertisement options are applied before --peer-dns so its check sees
    // them. -d true -P true passes on an interface with both off, while -d false -r false -P true
    // fails.
    if (input.HasParameter("enable-dhcpv6"))
      config.SetUseIpv6Dhcp(input.GetParameterBool("enable-dhcpv6"));
    if (input.HasParameter("enable-router-adv"))
      config.SetUseIpv6RouterAdvertised(input.GetParameterBool("enable-router-adv"));
    if (input.HasParameter("peer-dns")) {
      bool peerDns = input.GetParameterBool("peer-dns");
      if (LearnsIpv6(config)) {
        config.SetIpv6DhcpDns(peerDns);
      } else if (peerDns) {
        output.AddErrorMessage("-P|--peer-dns can be specified only if DHCPv6 or RA is enabled");
        return;
      }
    }
    // Applied on its own; no other step in this function reads its value.
    if (input.HasParameter("enable-ipv6"))
      config.SetUseIpv6(input.GetParameterBool("enable-ipv6"));
    // Every set call without --gateway clears the gateway to a default-constructed Ipv6Address,
    // even when only another option was meant to change.
    if (!input.HasParameter("gateway")) {
      config.SetIpv6Gateway(Ipv6Address());
    } else {
      // Checked against the config after -r has been applied. So -r false -g with an address in
      // one call is accepted, while -g alone on an interface with router advertisement on is
      // refused.
      if (config.GetUseIpv6RouterAdvertised()) {
        output.AddErrorMessage(
            "Cannot set an interface gateway when Router Advertisement is enabled.");
        return;
      }
      const std::string& gateway = input.GetParameter("gateway");
      if (!Ipv6Address::IsValidAddress(gateway)) {
        output.AddErrorMessage(
            "Invalid --gateway option provided.This address is not a valid IPv6 address");
        return;
      }
      config.SetIpv6Gateway(Ipv6Address(gateway));
    }
    // Applies the whole edited configuration. A true root object marks success.
    nic->SetIpConfig(config);
    output.SetRootObject(MetaObj::MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage("Error changing IPv6 configuration for the interface " + name +
                           kErrorWas + e.what());
  }
}

constexpr CommandDef kIpInterfaceIpv6SetCommand = {
    .description = "Configure IPv6 settings for a given Tarvik network interface.",
    .parameters = kIpInterfaceIpv6SetParameters,
    .run = RunIpInterfaceIpv6Set,
};
CORVEX_DEFINE_COMMAND(IpInterfaceIpv6Set, kIpInterfaceIpv6SetCommand)

// --- network ip interface ipv6 address list --------------------------------------

static std::shared_ptr<MetaObj::MetaStruct> IpInterfaceIpv6AddressListStructure() {
  return MakeStructure(kIpv6Interface, {{kInterface, FieldKind::String},
                                        {kAddress, FieldKind::String},
                                        {kNetmask, FieldKind::Integer},
                                        {kType, FieldKind::String},
                                        {kStatus, FieldKind::String}});
}

const ParameterDef kIpInterfaceIpv6AddressListParameters[] = {
    {"interface-name", "i", CallSpec::String, false,
     "The name of the Tarvik network interface to limit the output of this command to."},
    {"type", "t", CallSpec::String, false,
     "List IPv6 addresses of Tarvik network interface with given type(e.g. system)."}};

// Produces one row per IPv6 network of each selected interface. It repeats the interface-name
// selection of SelectTvkNics, without the netstack step.
static void RunIpInterfaceIpv6AddressList(const CallSpec::Input& input, CallSpec::Output& output) {
  try {
    // This listing has no netstack parameter.
    HostCtl::Network::PortsetGetType selector;
    // A --type that cannot be read ends the command before any service is created.
    if (!ReadListType(input, output, selector, false))
      return;
    std::unique_ptr<HostCtl::Network::TvKernelNicInfo> service = KernelNicService();
    std::vector<std::unique_ptr<TvkNic>> nics;
    if (input.HasParameter(kInterfaceName)) {
      const std::string& name = input.GetParameter(kInterfaceName);
      auto nic = service->GetTvKernelNicByInterface(name, false, selector);
      if (!nic) {
        output.AddErrorMessage(kNoTarvikInterface + name);
        return;
      }
      nics.push_back(std::move(nic));
    } else {
      nics = service->GetTvKernelNics(selector);
    }
    // Created up front, so when no network matches, an empty list is still set as the result.
    auto list = MetaObj::MetaList::New(MetaObj::Struct, IpInterfaceIpv6AddressListStructure());
    for (const auto& nic : nics) {
      // Null entries in the vector are skipped rather than dereferenced.
      if (!nic)
        continue;
      // Copied once per interface and repeated on each of its rows.
      std::string name = nic->GetInterfaceName();
      const IpConfig config = nic->GetIpConfig();
      // An interface with no IPv6 networks contributes no rows.
      for (const Ipv6Network& network : config.GetIpv6Network()) {
        auto row = IpInterfaceIpv6AddressListStructure();
        row->SetField(kInterface, name);
        row->SetField(kAddress, network.GetAddress().GetStringAddress());
        // The Netmask field is declared Integer, so the value is widened to long to match.
        row->SetField(kNetmask, static_cast<long>(network.GetNetmask()));
        // Type and status numbers outside the mapped values still produce a row, labelled with the
        // default of each mapping function.
        row->SetField(kType, AddressTypeName(network.GetIpv6AddressType()));
        row->SetField(kStatus, AddressStatusName(network.GetIpv6AddressStatus()));
        list->Add(row);
      }
    }
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    // Any HostCtlException during selection or listing replaces the result with this message.
    output.AddErrorMessage(std::string("Unable to list IPv6 Addresses. Error was: ") + e.what());
  }
}

constexpr TextRef kIpInterfaceIpv6AddressListColumns[] = {kInterface, kAddress, kNetmask, kType,
                                                          kStatus};
constexpr OutputDefault kIpInterfaceIpv6AddressListOutput[] = {
    {{"fields:", kIpv6Interface}, {}, kIpInterfaceIpv6AddressListColumns}};

constexpr CommandDef kIpInterfaceIpv6AddressListCommand = {
    .description =
        "This command will list all of the IPv6 addresses currently assigned to the system",
    .formatter = "table",
    .output = kIpInterfaceIpv6AddressListOutput,
    .parameters = kIpInterfaceIpv6AddressListParameters,
    .result = ResultDef::ListOf(IpInterfaceIpv6AddressListStructure),
    .run = RunIpInterfaceIpv6AddressList,
};
CORVEX_DEFINE_COMMAND(IpInterfaceIpv6AddressList, kIpInterfaceIpv6AddressListCommand)

// --- network ip interface ipv6 address add ---------------------------------------

static std::shared_ptr<Fabrik::CallSpec::InputSpec> IpInterfaceIpv6AddressAddInputSpec() {
  // Descriptions for add. AddressChangeSpec supplies the option names and the required flags.
  return AddressChangeSpec(
      "The name of the Tarvik network interface to add a static IPv6 address to. This name must "
      "be an interface listed in the interface list command.",
      "The IPv6 address to add to the given Tarvik network interface. This must be in X:X:X::/X "
      "format");
}

static void RunIpInterfaceIpv6AddressAdd(const CallSpec::Input& input, CallSpec::Output& output) {
  // Thin wrapper. true selects AddIpv6Network and the adding wording of the error message.
  ChangeIpv6Address(input, output, true);
}

// Takes an input spec function instead of a parameter table, since its options come from
// AddressChangeSpec.
constexpr CommandDef kIpInterfaceIpv6AddressAddCommand = {
    .description = "Add a static IPv6 address to a given Tarvik network interface.",
    .inputSpec = IpInterfaceIpv6AddressAddInputSpec,
    .run = RunIpInterfaceIpv6AddressAdd,
};
CORVEX_DEFINE_COMMAND(IpInterfaceIpv6AddressAdd, kIpInterfaceIpv6AddressAddCommand)

// --- network ip interface ipv6 address remove ------------------------------------

static std::shared_ptr<Fabrik::CallSpec::InputSpec> IpInterfaceIpv6AddressRemoveInputSpec() {
  return AddressChangeSpec(
      "The name of the Tarvik network interface to remove an IPv6 address from. This name must "
      "be an interface listed in the interface list command.",
      "The IPv6 address to remove from the given Tarvik network interface. This must be in "
      "X:X:X::/X format");
}

static void RunIpInterfaceIpv6AddressRemove(const CallSpec::Input& input,
                                            CallSpec::Output& output) {
  // Thin wrapper. false selects RemoveIpv6Network and the removing wording of the error message.
  ChangeIpv6Address(input, output, false);
}

constexpr CommandDef kIpInterfaceIpv6AddressRemoveCommand = {
    .description = "Remove an IPv6 address from a given Tarvik network interface.",
    .inputSpec = IpInterfaceIpv6AddressRemoveInputSpec,
    .run = RunIpInterfaceIpv6AddressRemove,
};
CORVEX_DEFINE_COMMAND(IpInterfaceIpv6AddressRemove, kIpInterfaceIpv6AddressRemoveCommand)

} // namespace CorvexCli::NetworkNamespace
