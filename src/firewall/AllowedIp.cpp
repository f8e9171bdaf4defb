//===- AllowedIp.cpp - Ruleset allowed-IP and client commands -------------===//
//
// network firewall ruleset allowedip list, add and remove, and network
// firewall ruleset client get, add and remove.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "firewall.h"

#include "HostCtl/Lib.h"
#include "HostCtl/System/Host.h"
#include "TvkCtl/System/SystemInfoImpl.h"
#include "common/ParameterTable.h"
#include "firewall/FirewallCommon.h"

namespace CorvexCli::NetworkNamespace {

using Fabrik::CallSpec::Input;
using Fabrik::CallSpec::InputSpec;
using Fabrik::CallSpec::Output;
using Fabrik::CallSpec::OutputSpec;
using Fabrik::MetaObj::MetaBool;
using Fabrik::MetaObj::MetaInt;
using Fabrik::MetaObj::MetaList;
using Fabrik::MetaObj::MetaString;
using Fabrik::MetaObj::MetaStruct;
using HostCtl::Lib::HostCtlException;
using HostCtl::System::FirewallRuleset;
using TvkCtl::System::SystemInfoImpl;

namespace {

// Parameter names shared by the three parameter tables below; each table passes the same name to
// Input, so renaming one changes the option for every command that uses that table.
const std::string kRulesetIdParam = "ruleset-id";
const std::string kIpAddressParam = "ip-address";

const std::string kAllowedIpStruct = "FirewallRulesetAllowedip";
const std::string kRulesetField = "Ruleset";
const std::string kAllowedIpsField = "Allowed IP Addresses";

const std::string kClientStruct = "FirewallRulesetClientGet";
const std::string kClientCountField = "Ruleset Client Count";

// Reported by both ChangeAllowedIp and FindClientRuleset when the id does not name a valid
// ruleset.
const std::string kInvalidRuleset = "Invalid Ruleset Id.";

// Unlike the other two tables, the ruleset id is not required here, so list can be called without
// it; what ListRulesets does then is up to that helper.
const ParameterDef kListParameters[] = {
    {kRulesetIdParam, "r", Fabrik::CallSpec::String, false, "The label of the ruleset."},
};

// Both are required, and ChangeAllowedIp reads both unconditionally.
const ParameterDef kChangeParameters[] = {
    {kRulesetIdParam, "r", Fabrik::CallSpec::String, true, "The label of the ruleset."},
    {kIpAddressParam, "i", Fabrik::CallSpec::String, true,
     "Allowed ip address/range for the ruleset."},
};

const ParameterDef kClientParameters[] = {
    {kRulesetIdParam, "r", Fabrik::CallSpec::String, true, "The label of the ruleset."},
};
/// Adds an entry to, or removes one from, the allowed-IP list of the ruleset
/// named by the command's parameters.
void ChangeAllowedIp(const Input& input, Output& output,
                     void (FirewallRuleset::*change)(const std::string&)) {
  // Only HostCtlException is turned into an error message; any other exception leaves this
  // function.
  try {
    SystemInfoImpl system;
    const std::string& id = input.GetParameter(kRulesetIdParam);
    const std::string& address = input.GetParameter(kIpAddressParam);
    // An unknown id is detected through IsValid on the returned object, not by an empty pointer.
    std::unique_ptr<FirewallRuleset> ruleset = system.GetFirewallRulesetById(id);
    if (!ruleset->IsValid()) {
      output.AddErrorMessage(kInvalidRuleset);
      return;
    }
    // A ruleset that allows everything has no list to edit. This check runs before the
    // empty-address check, so an empty address on such a ruleset gets this message instead.
    if (ruleset->IsAllowedAll()) {
      output.AddErrorMessage("Couldn't update allowed ip list when allowed-all flag is true.");
      return;
    }
    // An empty address is refused without a result: the command changed
    // nothing and must not answer true.
    if (address.empty()) {
      output.AddErrorMessage("Invalid allowedip parameter.");
      return;
    }
    ((*ruleset).*change)(address);
    // True is set only once the change returns without throwing; on every error path no root
    // object is set and the output holds just the message.
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

/// Looks up the client commands' ruleset through the host object; adds
/// "Invalid Ruleset Id." and answers null when there is none.
std::unique_ptr<FirewallRuleset> FindClientRuleset(const Input& input, Output& output) {
  const std::string& id = input.GetParameter(kRulesetIdParam);
  // Unlike ChangeAllowedIp, this goes through the host factory; exceptions from any step here
  // propagate to the caller's try block.
  std::unique_ptr<HostCtl::Host> host = HostCtl::HostFactory::GetHost();
  std::unique_ptr<HostCtl::System::SystemInfo> system = host->GetSystemInfo();
  std::unique_ptr<FirewallRuleset> ruleset = system->GetFirewallRulesetById(id);
  if (!ruleset->IsValid()) {
    output.AddErrorMessage(kInvalidRuleset);
    // The error is already added, so callers just return when they see null.
    return nullptr;
  }
  return ruleset;
}

} // namespace

// network firewall ruleset allowedip list

static std::shared_ptr<MetaStruct> FirewallRulesetAllowedipListStructure() {
  // Used three ways: as the template handed to ListRulesets, as the shape of each row the lambda
  // builds, and as the result shape in the command definition, so its fields must match both.
  auto structure = MetaStruct::New(kAllowedIpStruct);
  structure->SetField(kRulesetField, MetaString::New());
  structure->SetField(kAllowedIpsField, MetaList::New(Fabrik::MetaObj::String));
  return structure;
}

static void RunFirewallRulesetAllowedipList(const Input& input, Output& output) {
  // ListRulesets calls the lambda once per ruleset it visits, and each call appends exactly one
  // row to the list.
  ListRulesets(input, output, FirewallRulesetAllowedipListStructure(),
               [&](MetaList& list, FirewallRuleset& ruleset) {
                 auto row = FirewallRulesetAllowedipListStructure();
                 row->SetField(kRulesetField, ruleset.GetRulesetId());
                 auto addresses = MetaList::New(Fabrik::MetaObj::String);
                 // A ruleset that allows all gets the single entry "All" rather than its stored
                 // addresses.
                 if (ruleset.IsAllowedAll()) {
                   addresses->Add(std::string("All"));
                 } else {
                   std::unique_ptr<HostCtl::System::FirewallAllowedIps> ips =
                       ruleset.GetAllowedIps();
                   // Entries are appended by group, not merged or sorted: IPv4 addresses, then
                   // IPv6 addresses, then IPv4 networks, then IPv6 networks.
                   for (const auto& address : ips->ipv4Addresses)
                     addresses->Add(address.GetStringAddress());
                   for (const auto& address : ips->ipv6Addresses)
                     addresses->Add(address.GetStringAddress());
                   for (const auto& network : ips->ipv4Networks)
                     addresses->Add(network.GetStringAddress());
                   for (const auto& network : ips->ipv6Networks)
                     addresses->Add(network.GetStringAddress());
                 }
                 row->SetField(kAllowedIpsField, addresses);
                 list.Add(row);
               });
}

// The two columns the table formatter shows, in this order; they name the fields set on each row
// above.
constexpr TextRef kFirewallRulesetAllowedipListColumns[] = {kRulesetField, kAllowedIpsField};
// Keyed by the structure name, so this default applies to rows of kAllowedIpStruct.
constexpr OutputDefault kFirewallRulesetAllowedipListOutput[] = {
    {{"fields:", kAllowedIpStruct}, {}, kFirewallRulesetAllowedipListColumns}};

// Ties together help text, table formatting, parameters, the list result shape and the run
// function for the list command.
constexpr CommandDef kFirewallRulesetAllowedipListCommand = {
    .description = "List allowed IP addresses for rulesets.",
    .formatter = "table",
    .output = kFirewallRulesetAllowedipListOutput,
    .parameters = kListParameters,
    .result = ResultDef::ListOf(FirewallRulesetAllowedipListStructure),
    .run = RunFirewallRulesetAllowedipList,
};
CORVEX_DEFINE_COMMAND(FirewallRulesetAllowedipList, kFirewallRulesetAllowedipListCommand)

// network firewall ruleset allowedip add

static void RunFirewallRulesetAllowedipAdd(const Input& input, Output& output) {
  ChangeAllowedIp(input, output, &FirewallRuleset::AddAllowedIp);
}

// No formatter or result shape is given: the command answers only a boolean true or error
// messages.
constexpr CommandDef kFirewallRulesetAllowedipAddCommand = {
    .description = "Add allowed IP address/range to the ruleset.",
    .parameters = kChangeParameters,
    .run = RunFirewallRulesetAllowedipAdd,
};
CORVEX_DEFINE_COMMAND(FirewallRulesetAllowedipAdd, kFirewallRulesetAllowedipAddCommand)

// network firewall ruleset allowedip remove

static void RunFirewallRulesetAllowedipRemove(const Input& input, Output& output) {
  ChangeAllowedIp(input, output, &FirewallRuleset::RemoveAllowedIp);
}

// Shares kChangeParameters with add, so both need the ruleset id and the address.
constexpr CommandDef kFirewallRulesetAllowedipRemoveCommand = {
    .description = "Remove allowed IP address/range from the ruleset.",
    .parameters = kChangeParameters,
    .run = RunFirewallRulesetAllowedipRemove,
};
CORVEX_DEFINE_COMMAND(FirewallRulesetAllowedipRemove, kFirewallRulesetAllowedipRemoveCommand)

// network firewall ruleset client get

static std::shared_ptr<MetaStruct> FirewallRulesetClientGetStructure() {
  auto structure = MetaStruct::New(kClientStruct);
  structure->SetField(kClientCountField, MetaInt::New());
  return structure;
}

static void RunFirewallRulesetClientGet(const Input& input, Output& output) {
  try {
    // Called inside the try, so a HostCtlException from the host lookup is reported here as well.
    std::unique_ptr<FirewallRuleset> ruleset = FindClientRuleset(input, output);
    if (!ruleset)
      return;
    auto result = FirewallRulesetClientGetStructure();
    // The count is cast to long to match the integer field created by
    // FirewallRulesetClientGetStructure.
    result->SetField(kClientCountField, static_cast<long>(ruleset->GetClientCount()));
    output.SetRootObject(result);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

// Shows the single count field of kClientStruct.
constexpr OutputDefault kFirewallRulesetClientGetOutput[] = {
    {{"fields:", kClientStruct}, {kClientCountField}}};

constexpr CommandDef kFirewallRulesetClientGetCommand = {
    .description = "Show the number of clients using a firewall ruleset.",
    .formatter = "simple",
    .output = kFirewallRulesetClientGetOutput,
    .parameters = kClientParameters,
    .result = ResultDef::StructureOf(FirewallRulesetClientGetStructure),
    .run = RunFirewallRulesetClientGet,
};
CORVEX_DEFINE_COMMAND(FirewallRulesetClientGet, kFirewallRulesetClientGetCommand)

// network firewall ruleset client add

static void RunFirewallRulesetClientAdd(const Input& input, Output& output) {
  try {
    std::unique_ptr<FirewallRuleset> ruleset = FindClientRuleset(input, output);
    if (!ruleset)
      return;
    // The change itself is left to the ruleset; true follows only if AddClient returns without
    // throwing.
    ruleset->AddClient();
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kFirewallRulesetClientAddCommand = {
    .description = "Add a new client to a firewall ruleset. This enables the firewall ruleset and "
                   "increments the number of clients using the ruleset.",
    .parameters = kClientParameters,
    .run = RunFirewallRulesetClientAdd,
};
CORVEX_DEFINE_COMMAND(FirewallRulesetClientAdd, kFirewallRulesetClientAddCommand)

// network firewall ruleset client remove

static void RunFirewallRulesetClientRemove(const Input& input, Output& output) {
  try {
    std::unique_ptr<FirewallRuleset> ruleset = FindClientRuleset(input, output);
    if (!ruleset)
      return;
    // As with add, true is set only after RemoveClient returns normally.
    ruleset->RemoveClient();
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kFirewallRulesetClientRemoveCommand = {
    .description = "Remove a client from a firewall ruleset. This decrements the number of clients "
                   "using the ruleset and if the number reaches zero the ruleset is disabled.",
    .parameters = kClientParameters,
    .run = RunFirewallRulesetClientRemove,
};
CORVEX_DEFINE_COMMAND(FirewallRulesetClientRemove, kFirewallRulesetClientRemoveCommand)

} // namespace CorvexCli::NetworkNamespace
