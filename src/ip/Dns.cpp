//===- Dns.cpp - network ip dns server|search add, remove, list -----------===//
//
// The resolver commands of one netstack: ordered DNS servers and search
// domains. Every change is saved with DnsConfigImpl::SaveConfig.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "ip.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Misc.h"
#include "TvkCtl/Network/DnsConfigImpl.h"
#include "common/FieldTable.h"
#include "common/ParameterTable.h"
#include "ip/IpCommon.h"

#include <optional>

namespace CorvexCli::NetworkNamespace {

using Fabrik::CallSpec::Input;
using Fabrik::CallSpec::InputSpec;
using Fabrik::CallSpec::Output;
using Fabrik::CallSpec::OutputSpec;
using Fabrik::MetaObj::MetaBool;
using Fabrik::MetaObj::MetaList;
using Fabrik::MetaObj::MetaStruct;
using HostCtl::Lib::HostCtlException;
using HostCtl::Network::IpAddress;
using HostCtl::Network::Ipv4Address;
using HostCtl::Network::Ipv6Address;
using TvkCtl::Network::DnsConfigImpl;

namespace {

// Field names of the two list results; each result is a structure holding a single string list.
const std::string kDnsServers = "DNS Servers";
const std::string kDnsSearchDomains = "DNS Search Domains";

// Optional in every command; NetstackParameter turns the input into the netstack that
// DnsConfigImpl is built for.
const ParameterDef kNetstackParam = {"netstack", "N", Fabrik::CallSpec::String, false,
                                     kNetstackDescription};

/// The server address the user typed, IPv4 tried first; nothing (with the
/// error added) when neither family accepts it.
std::optional<IpAddress> ServerAddress(const std::string& text, Output& output) {
  // Text valid as IPv4 never reaches the IPv6 check, so the first family that accepts the text
  // decides the address kind.
  if (Ipv4Address::IsValidAddress(text))
    return IpAddress(Ipv4Address(text));
  if (Ipv6Address::IsValidAddress(text))
    return IpAddress(Ipv6Address(text));
  // The caller sees only an empty optional. The message is already added here, so callers must not
  // add another.
  output.AddErrorMessage("The specified address '" + text +
                         "' is not recognised as a valid IP address");
  return std::nullopt;
}

/// Runs \p change on the netstack's configuration, saves it and sets true.
template <typename Change> void ChangeDns(const Input& input, Output& output, Change&& change) {
  try {
    DnsConfigImpl dns(NetstackParameter(input));
    // A change that returns false stops here: nothing is saved, no root object is set, and the
    // change itself is expected to have reported why.
    if (!change(dns))
      return;
    // Saving comes after the change and before true is set, so a HostCtlException from SaveConfig
    // leaves the command without a true result and reports its message.
    dns.SaveConfig();
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

} // namespace

// network ip dns server list

static std::shared_ptr<MetaStruct> IpDNSServerListStructure() {
  return MakeStructure("NameServerList", {{kDnsServers, FieldKind::StringList}});
}

const ParameterDef kIpDNSServerListParameters[] = {kNetstackParam};

static void RunIpDNSServerList(const Input& input, Output& output) {
  try {
    // The servers are listed in the order GetNameServers returns them, which the command
    // description presents as the order of use.
    DnsConfigImpl dns(NetstackParameter(input));
    // The list is created even when there are no servers, so the result always carries the field,
    // possibly empty.
    auto servers = MetaList::New(Fabrik::MetaObj::String);
    for (const std::string& server : dns.GetNameServers())
      servers->Add(server);
    auto result = IpDNSServerListStructure();
    result->SetField(kDnsServers, servers);
    output.SetRootObject(result);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kIpDNSServerListCommand = {
    .description = "Print a list of the DNS server currently configured on the system in the order "
                   "in which they will be used.",
    .formatter = "simple",
    .parameters = kIpDNSServerListParameters,
    .result = ResultDef::StructureOf(IpDNSServerListStructure),
    .run = RunIpDNSServerList,
};
CORVEX_DEFINE_COMMAND(IpDNSServerList, kIpDNSServerListCommand)

// network ip dns server add

const ParameterDef kIpDNSServerAddParameters[] = {
    {"server", "s", Fabrik::CallSpec::String, true,
     "The IP address (v4 or v6) of the DNS server to add to the DNS server list."},
    kNetstackParam};

static void RunIpDNSServerAdd(const Input& input, Output& output) {
  ChangeDns(input, output, [&](DnsConfigImpl& dns) {
    // An unparsable address makes the change return false, so the configuration is not saved.
    std::optional<IpAddress> address = ServerAddress(input.GetParameter("server"), output);
    if (!address)
      return false;
    // The address is appended as a user entry; the command description places it at the end of the
    // list.
    dns.AddUserNameServer(*address);
    return true;
  });
}

constexpr CommandDef kIpDNSServerAddCommand = {
    .description =
        "Add a new DNS server to the end of the list of DNS servers to use for this Ostra host.",
    .parameters = kIpDNSServerAddParameters,
    .run = RunIpDNSServerAdd,
};
CORVEX_DEFINE_COMMAND(IpDNSServerAdd, kIpDNSServerAddCommand)

// network ip dns server remove

const ParameterDef kIpDNSServerRemoveParameters[] = {
    {"all", "a", Fabrik::CallSpec::Flag, false, " "},
    {"server", "s", Fabrik::CallSpec::String, false, " "},
    kNetstackParam};

static void RunIpDNSServerRemove(const Input& input, Output& output) {
  // --all is a flag and --server a string. The check runs before ChangeDns, so a call naming
  // neither never loads the configuration.
  bool all = input.IsFlagSet("all");
  if (!all && !input.HasParameter("server")) {
    output.AddErrorMessage("You must specify exactly one of: --all, --server");
    return;
  }
  ChangeDns(input, output, [&](DnsConfigImpl& dns) {
    // When both are given, --all wins and the --server text is neither parsed nor checked.
    if (all) {
      dns.RemoveNameServers();
      return true;
    }
    // A bad address stops the removal the same way as in add: error added, nothing saved.
    std::optional<IpAddress> address = ServerAddress(input.GetParameter("server"), output);
    if (!address)
      return false;
    dns.RemoveNameServer(*address);
    return true;
  });
}

constexpr CommandDef kIpDNSServerRemoveCommand = {
    .description = "Remove a DNS server from the list of DNS servers to use for this Ostra host.",
    .parameters = kIpDNSServerRemoveParameters,
    .run = RunIpDNSServerRemove,
};
CORVEX_DEFINE_COMMAND(IpDNSServerRemove, kIpDNSServerRemoveCommand)

// network ip dns search add

const ParameterDef kIpDNSSearchAddParameters[] = {
    {"domain", "d", Fabrik::CallSpec::String, true,
     "The string name of a domain to add to the list of search domains."},
    kNetstackParam};

static void RunIpDNSSearchAdd(const Input& input, Output& output) {
  ChangeDns(input, output, [&](DnsConfigImpl& dns) {
    // The domain text is passed on as typed; any check of it is left to DnsConfigImpl.
    dns.AddUserSearchDomain(input.GetParameter("domain"));
    return true;
  });
}

constexpr CommandDef kIpDNSSearchAddCommand = {
    .description =
        "Add a search domain to the list of domains to be searched when trying to resolve "
        "an host name on the Ostra host.",
    .parameters = kIpDNSSearchAddParameters,
    .run = RunIpDNSSearchAdd,
};
CORVEX_DEFINE_COMMAND(IpDNSSearchAdd, kIpDNSSearchAddCommand)

// network ip dns search remove

const ParameterDef kIpDNSSearchRemoveParameters[] = {
    {"domain", "d", Fabrik::CallSpec::String, true,
     "The string name of a domain to remove from the list of search domains."},
    kNetstackParam};

static void RunIpDNSSearchRemove(const Input& input, Output& output) {
  ChangeDns(input, output, [&](DnsConfigImpl& dns) {
    // Removal also passes the text unchanged; what happens with a domain not in the list is up to
    // RemoveSearchDomain.
    dns.RemoveSearchDomain(input.GetParameter("domain"));
    return true;
  });
}

constexpr CommandDef kIpDNSSearchRemoveCommand = {
    .description = "Remove a search domain from the list of domains to be searched when trying to "
                   "resolve an host name on the Ostra host.",
    .parameters = kIpDNSSearchRemoveParameters,
    .run = RunIpDNSSearchRemove,
};
CORVEX_DEFINE_COMMAND(IpDNSSearchRemove, kIpDNSSearchRemoveCommand)

// network ip dns search list

static std::shared_ptr<MetaStruct> IpDNSSearchListStructure() {
  return MakeStructure("DNSSearchList", {{kDnsSearchDomains, FieldKind::StringList}});
}

const ParameterDef kIpDNSSearchListParameters[] = {kNetstackParam};

static void RunIpDNSSearchList(const Input& input, Output& output) {
  try {
    DnsConfigImpl dns(NetstackParameter(input));
    auto domains = MetaList::New(Fabrik::MetaObj::String);
    // The search domains come back as one string and are split on spaces, so "a.example b.example"
    // gives two list entries.
    domains->AddAll(HostCtl::Misc::StringTokenize(dns.GetSearchDomainsString(), " "));
    auto result = IpDNSSearchListStructure();
    result->SetField(kDnsSearchDomains, domains);
    output.SetRootObject(result);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kIpDNSSearchListCommand = {
    .description = "List the search domains currently configured on the Ostra host in the order in "
                   "which they will be used when searching.",
    .formatter = "simple",
    .parameters = kIpDNSSearchListParameters,
    .result = ResultDef::StructureOf(IpDNSSearchListStructure),
    .run = RunIpDNSSearchList,
};
CORVEX_DEFINE_COMMAND(IpDNSSearchList, kIpDNSSearchListCommand)

} // namespace CorvexCli::NetworkNamespace
