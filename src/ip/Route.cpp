//===- Route.cpp - network ip route ipv4|ipv6 add, remove, list -----------===//
//
// The six route commands. IPv4 and IPv6 share one implementation: a traits
// structure per family names the routing service's operations, the default
// network and the texts that differ.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "ip.h"

#include "HostCtl/Lib.h"
#include "TvkCtl/Network/RoutingInfoImpl.h"
#include "common/FieldTable.h"
#include "common/ParameterTable.h"
#include "ip/IpCommon.h"

#include <algorithm>

namespace CorvexCli::NetworkNamespace {

using Fabrik::CallSpec::Input;
using Fabrik::CallSpec::InputSpec;
using Fabrik::CallSpec::Output;
using Fabrik::CallSpec::OutputSpec;
using Fabrik::MetaObj::MetaBool;
using Fabrik::MetaObj::MetaList;
using Fabrik::MetaObj::MetaString;
using Fabrik::MetaObj::MetaStruct;
using HostCtl::Lib::HostCtlException;
using TvkCtl::Network::RoutingInfoImpl;

namespace {

// Routing services are opened on this netstack. OpenRouting then moves them to --netstack when one
// is given.
const std::string kDefaultNetstack = "defaultTcpipStack";
// Accepted in --network to name the default network, and shown in the "Network" column for the
// default route.
const std::string kDefaultNetwork = "default";
const std::string kNetwork = "Network";
const std::string kNetmask = "Netmask";
const std::string kGateway = "Gateway";
const std::string kInterface = "Interface";
// Filled only by Ipv4Family::SetRouteFields; the IPv6 structure has no such field.
const std::string kSource = "Source";

/// What differs between the IPv4 and the IPv6 commands.
struct Ipv4Family {
  using Network = HostCtl::Network::Ipv4Network;
  using Address = HostCtl::Network::Ipv4Address;
  static constexpr const char* kWord = "Ipv4";      ///< In parameter descriptions.
  static constexpr const char* kUpperWord = "IPv4"; ///< In the type description.
  // Refers to RoutingInfoImpl's static default route. Parsed networks and listed routes are
  // compared against it.
  static const Network& DefaultNetwork() { return RoutingInfoImpl::DEFAULT_IPV4_ROUTE; }
  static void Add(RoutingInfoImpl& routing, const Network& network, const Address& gateway) {
    routing.AddTarvikRoute(network, gateway);
  }
  static void Remove(RoutingInfoImpl& routing, const Network& network, const Address& gateway) {
    routing.RemoveTarvikRoute(network, gateway);
  }
  // ExecuteRemove treats a gateway that matches either the running or the configured value as the
  // default gateway.
  static Address Running(RoutingInfoImpl& routing) { return routing.GetTvKernelDefaultGateway(); }
  static Address Configured(RoutingInfoImpl& routing) {
    return routing.GetTvKernelConfigDefaultGateway();
  }
  static void ClearDefaultGateway(RoutingInfoImpl& routing) {
    routing.SetTvKernelDefaultGateway(Address("0.0.0.0"), false);
  }
  using Route = HostCtl::Network::Ipv4Route;
  static std::vector<Route> Routes(RoutingInfoImpl& routing,
                                   HostCtl::Network::PortsetGetType selector) {
    // The selector chooses which routes are returned. The list passes the user's --type and
    // IsListedDefault passes PortsetGetRegular.
    return routing.GetCurrentTarvikRoutes(selector);
  }
  /// "Network" and "Netmask" of a route, and the "Source" the IPv4 list adds.
  static void SetRouteFields(MetaStruct& row, const Route& route, RoutingInfoImpl& routing) {
    const Network& network = route.GetNetwork();
    // The default route is shown as "default" rather than as its address. Other routes show the
    // address part of the network.
    row.SetField(kNetwork, network == DefaultNetwork() ? kDefaultNetwork
                                                       : network.GetNetwork().GetStringAddress());
    row.SetField(kNetmask, network.GetNetmask().GetStringAddress());
    // The source is asked of the routing service once per listed route.
    row.SetField(kSource, routing.GetDefaultGatewaySource(network));
  }
};

// IPv6 counterpart. Its members have the same names as Ipv4Family's, so each shared template works
// with either struct.
struct Ipv6Family {
  using Network = HostCtl::Network::Ipv6Network;
  using Address = HostCtl::Network::Ipv6Address;
  static constexpr const char* kWord = "Ipv6";
  static constexpr const char* kUpperWord = "IPv6";
  static const Network& DefaultNetwork() { return RoutingInfoImpl::DEFAULT_IPV6_ROUTE; }
  static void Add(RoutingInfoImpl& routing, const Network& network, const Address& gateway) {
    routing.AddIpv6TarvikRoute(network, gateway);
  }
  static void Remove(RoutingInfoImpl& routing, const Network& network, const Address& gateway) {
    routing.RemoveIpv6TarvikRoute(network, gateway);
  }
  static Address Running(RoutingInfoImpl& routing) {
    return routing.GetIpv6TvKernelDefaultGateway();
  }
  static Address Configured(RoutingInfoImpl& routing) {
    return routing.GetIpv6TvKernelConfigDefaultGateway();
  }
  static void ClearDefaultGateway(RoutingInfoImpl& routing) {
    // The IPv6 default gateway is cleared by setting a default-constructed address.
    routing.SetIpv6TvKernelDefaultGateway(Address());
  }
  using Route = HostCtl::Network::Ipv6Route;
  static std::vector<Route> Routes(RoutingInfoImpl& routing,
                                   HostCtl::Network::PortsetGetType selector) {
    return routing.GetCurrentIpv6TarvikRoutes(selector);
  }
  /// "Network" and "Netmask" of a route; the netmask is shown as an address.
  static void SetRouteFields(MetaStruct& row, const Route& route, RoutingInfoImpl& /*routing*/) {
    const Network& network = route.GetNetwork();
    row.SetField(kNetwork, network == DefaultNetwork() ? kDefaultNetwork
                                                       : network.GetAddress().GetStringAddress());
    // The netmask of an IPv6 network is a prefix length and is turned into address form; for
    // example, 64 becomes ffff:ffff:ffff:ffff::.
    row.SetField(kNetmask, Network::NetmaskFromNumber(network.GetNetmask()).GetStringAddress());
  }
};

/// Parameters of add (\p add true) and remove.
template <typename Family> std::shared_ptr<InputSpec> ChangeInputSpec(bool add) {
  // Add and remove take the same three parameters; only the help texts differ by family and
  // action.
  std::string word = Family::kWord;
  std::string networkText = add ? "The " + word +
                                      " address and prefix length of the network to add the "
                                      "route to. Specify 'default' to indicate the default network."
                                : "The " + word +
                                      " address and prefix length of the network to remove the "
                                      "route from. Specify 'default' to indicate the default "
                                      "network.";
  std::string gatewayText =
      add ? "The " + word + " address of the gateway through which a route to be added."
          : "The " + word + " address of the gateway through which a route to be removed";
  // --network and --gateway are required; --netstack is optional.
  return MakeInputSpec({
      {"network", "n", Fabrik::CallSpec::String, true, networkText},
      {"gateway", "g", Fabrik::CallSpec::String, true, gatewayText},
      {"netstack", "N", Fabrik::CallSpec::String, false, kNetstackDescription},
  });
}

// The list takes --netstack and --type; ReadListType reads --type during the run.
template <typename Family> std::shared_ptr<InputSpec> ListInputSpec() {
  return MakeInputSpec({
      {"netstack", "N", Fabrik::CallSpec::String, false, kNetstackDescription},
      {"type", "t", Fabrik::CallSpec::String, false,
       std::string("List ") + Family::kUpperWord + " routes with given type(e.g. system)."},
  });
}

/// The routing service of the command's netstack.
RoutingInfoImpl OpenRouting(const Input& input) {
  // An empty --netstack is treated the same as an absent one and keeps the default netstack.
  RoutingInfoImpl routing(kDefaultNetstack);
  if (input.HasParameter("netstack") && !input.GetParameter("netstack").empty())
    routing.SetNetstackInstanceKey(input.GetParameter("netstack"));
  // Returned by value, so each command works on its own routing service.
  return routing;
}

/// The network the user named ("default" or address/prefix length).
template <typename Family> typename Family::Network ParseNetwork(const std::string& text) {
  // The comparison is exact, so "Default" is not the keyword and is parsed as a network.
  if (text == kDefaultNetwork)
    return Family::DefaultNetwork();
  return typename Family::Network(text);
}

template <typename Family> void ExecuteAdd(const Input& input, Output& output) {
  try {
    RoutingInfoImpl routing = OpenRouting(input);
    // The gateway is parsed before the network.
    typename Family::Address gateway(input.GetParameter("gateway"));
    typename Family::Network network = ParseNetwork<Family>(input.GetParameter("network"));
    Family::Add(routing, network, gateway);
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

/// Whether a listed default route goes through \p gateway.
template <typename Family>
bool IsListedDefault(RoutingInfoImpl& routing, const typename Family::Address& gateway) {
  // Only PortsetGetRegular routes are searched, whatever --type the user gave.
  auto routes = Family::Routes(routing, HostCtl::Network::PortsetGetRegular);
  // A match needs both the default network and the same gateway.
  return std::any_of(routes.begin(), routes.end(), [&](const auto& route) {
    return route.GetNetwork() == Family::DefaultNetwork() && route.GetGateway() == gateway;
  });
}

template <typename Family> void ExecuteRemove(const Input& input, Output& output) {
  try {
    RoutingInfoImpl routing = OpenRouting(input);
    const std::string& gatewayText = input.GetParameter("gateway");
    typename Family::Address gateway(gatewayText);
    typename Family::Network network = ParseNetwork<Family>(input.GetParameter("network"));
    // Compared with the family's default route, so "default" and its spelled-out network are
    // treated alike.
    const bool isDefault = network == Family::DefaultNetwork();
    // With --network default: a gateway equal to the running or configured default gateway clears
    // that gateway; a gateway of some other listed default route is removed as a normal route; any
    // other gateway gives the error below. Non-default networks always take the Remove branch.
    if (isDefault &&
        (gateway == Family::Running(routing) || gateway == Family::Configured(routing))) {
      // The default route is the default gateway: clearing it removes both
      // the running route and its configuration.
      Family::ClearDefaultGateway(routing);
    } else if (!isDefault || IsListedDefault<Family>(routing, gateway)) {
      // A route of that network; of the default network, a default route
      // of another metric than the default gateway's.
      Family::Remove(routing, network, gateway);
    } else {
      output.AddErrorMessage(gatewayText + " is not a default route.");
    }
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

/// Lists the routes of the command's netstack, one structure made by
/// \p newRow each.
template <typename Family>
void ExecuteList(std::shared_ptr<MetaStruct> (*newRow)(), const Input& input, Output& output) {
  // Lists the routes of the chosen netstack, filtered by --type.
  try {
    RoutingInfoImpl routing = OpenRouting(input);
    // If ReadListType returns false, listing stops before any route is read.
    HostCtl::Network::PortsetGetType selector;
    if (!ReadListType(input, output, selector))
      return;
    std::vector<typename Family::Route> routes = Family::Routes(routing, selector);
    auto list = MetaList::New(Fabrik::MetaObj::Struct, newRow());
    // Space is reserved for every route up front, so adding rows does not regrow the list.
    list->Reserve(routes.size());
    // Every field of a row is set, so a row starts as a shallow copy of one
    // structure (its fields in order, in one allocation) rather than as a
    // fresh template: a listing may hold hundreds of thousands of rows.
    const std::shared_ptr<MetaStruct> shape = newRow();
    for (const typename Family::Route& route : routes) {
      // Copies the shape's fields. The family's fields, Gateway and Interface below overwrite
      // every field, so no value from the shape remains.
      auto row = std::make_shared<MetaStruct>(*shape);
      // Family fields are set first, then the fields both families share.
      Family::SetRouteFields(*row, route, routing);
      row->SetField(kGateway, route.GetGateway().GetStringAddress());
      row->SetField(kInterface, route.GetInterfaceName());
      list->Add(std::move(row));
    }
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

} // namespace

// network ip route ipv4 add

static std::shared_ptr<InputSpec> IpRouteIpv4AddInputSpec() {
  return ChangeInputSpec<Ipv4Family>(true);
}

// The run functions for both families just instantiate the shared templates with their traits
// struct.
static void RunIpRouteIpv4Add(const Input& input, Output& output) {
  ExecuteAdd<Ipv4Family>(input, output);
}

constexpr CommandDef kIpRouteIpv4AddCommand = {
    .description = "Add IPv4 route to the Tarvik.",
    .inputSpec = IpRouteIpv4AddInputSpec,
    .run = RunIpRouteIpv4Add,
};
CORVEX_DEFINE_COMMAND(IpRouteIpv4Add, kIpRouteIpv4AddCommand)

// network ip route ipv4 remove

static std::shared_ptr<InputSpec> IpRouteIpv4RemoveInputSpec() {
  return ChangeInputSpec<Ipv4Family>(false);
}

static void RunIpRouteIpv4Remove(const Input& input, Output& output) {
  ExecuteRemove<Ipv4Family>(input, output);
}

constexpr CommandDef kIpRouteIpv4RemoveCommand = {
    .description = "Remove IPv4 route",
    .inputSpec = IpRouteIpv4RemoveInputSpec,
    .run = RunIpRouteIpv4Remove,
};
CORVEX_DEFINE_COMMAND(IpRouteIpv4Remove, kIpRouteIpv4RemoveCommand)

// network ip route ipv4 list

static std::shared_ptr<MetaStruct> IpRouteIpv4ListStructure() {
  using Fabrik::MetaObj::String;
  // Has "Source" because Ipv4Family::SetRouteFields sets it. The IPv6 structure has no such field.
  return MakeStructure("Ipv4Route", {{kNetwork, FieldKind::String},
                                     {kNetmask, FieldKind::String},
                                     {kGateway, FieldKind::String},
                                     {kInterface, FieldKind::String},
                                     {kSource, FieldKind::String}});
}

static std::shared_ptr<InputSpec> IpRouteIpv4ListInputSpec() {
  return ListInputSpec<Ipv4Family>();
}

static void RunIpRouteIpv4List(const Input& input, Output& output) {
  ExecuteList<Ipv4Family>(IpRouteIpv4ListStructure, input, output);
}

// Column order for the table formatter, matching IpRouteIpv4ListStructure.
constexpr TextRef kIpRouteIpv4ListColumns[] = {kNetwork, kNetmask, kGateway, kInterface, kSource};
constexpr OutputDefault kIpRouteIpv4ListOutput[] = {
    {{"fields:Ipv4Route"}, {}, kIpRouteIpv4ListColumns}};

constexpr CommandDef kIpRouteIpv4ListCommand = {
    .description = "List configured IPv4 routes",
    .formatter = "table",
    .output = kIpRouteIpv4ListOutput,
    .inputSpec = IpRouteIpv4ListInputSpec,
    .result = ResultDef::ListOf(IpRouteIpv4ListStructure),
    .run = RunIpRouteIpv4List,
};
CORVEX_DEFINE_COMMAND(IpRouteIpv4List, kIpRouteIpv4ListCommand)

// network ip route ipv6 add

static std::shared_ptr<InputSpec> IpRouteIpv6AddInputSpec() {
  return ChangeInputSpec<Ipv6Family>(true);
}

static void RunIpRouteIpv6Add(const Input& input, Output& output) {
  ExecuteAdd<Ipv6Family>(input, output);
}

constexpr CommandDef kIpRouteIpv6AddCommand = {
    .description = "Add IPv6 route to the Tarvik.",
    .inputSpec = IpRouteIpv6AddInputSpec,
    .run = RunIpRouteIpv6Add,
};
CORVEX_DEFINE_COMMAND(IpRouteIpv6Add, kIpRouteIpv6AddCommand)

// network ip route ipv6 remove

static std::shared_ptr<InputSpec> IpRouteIpv6RemoveInputSpec() {
  return ChangeInputSpec<Ipv6Family>(false);
}

static void RunIpRouteIpv6Remove(const Input& input, Output& output) {
  ExecuteRemove<Ipv6Family>(input, output);
}

constexpr CommandDef kIpRouteIpv6RemoveCommand = {
    .description = "Remove IPv6 route from the Tarvik",
    .inputSpec = IpRouteIpv6RemoveInputSpec,
    .run = RunIpRouteIpv6Remove,
};
CORVEX_DEFINE_COMMAND(IpRouteIpv6Remove, kIpRouteIpv6RemoveCommand)

// network ip route ipv6 list

static std::shared_ptr<MetaStruct> IpRouteIpv6ListStructure() {
  using Fabrik::MetaObj::String;
  // Four fields, matching what Ipv6Family::SetRouteFields and ExecuteList set.
  return MakeStructure("Ipv6Route", {{kNetwork, FieldKind::String},
                                     {kNetmask, FieldKind::String},
                                     {kGateway, FieldKind::String},
                                     {kInterface, FieldKind::String}});
}

static std::shared_ptr<InputSpec> IpRouteIpv6ListInputSpec() {
  return ListInputSpec<Ipv6Family>();
}

static void RunIpRouteIpv6List(const Input& input, Output& output) {
  ExecuteList<Ipv6Family>(IpRouteIpv6ListStructure, input, output);
}

// Column order for the table formatter, with no Source column.
constexpr TextRef kIpRouteIpv6ListColumns[] = {kNetwork, kNetmask, kGateway, kInterface};
constexpr OutputDefault kIpRouteIpv6ListOutput[] = {
    {{"fields:Ipv6Route"}, {}, kIpRouteIpv6ListColumns}};

constexpr CommandDef kIpRouteIpv6ListCommand = {
    .description = "List configured IPv6 routes",
    .formatter = "table",
    .output = kIpRouteIpv6ListOutput,
    .inputSpec = IpRouteIpv6ListInputSpec,
    .result = ResultDef::ListOf(IpRouteIpv6ListStructure),
    .run = RunIpRouteIpv6List,
};
CORVEX_DEFINE_COMMAND(IpRouteIpv6List, kIpRouteIpv6ListCommand)

} // namespace CorvexCli::NetworkNamespace
