//===- Hosts.cpp - network ip hosts add, remove, list ---------------------===//
//
// The user's entries of the host's name table. The host library checks the
// values; these commands pass them through and report its refusals.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "ip.h"

#include "HostCtl/Lib.h"
#include "TvkCtl/Network/HostsFile.h"
#include "common/FieldTable.h"
#include "common/ParameterTable.h"
#include "ip/IpCommon.h"

namespace CorvexCli::NetworkNamespace {

using Fabrik::CallSpec::Input;
using Fabrik::CallSpec::InputSpec;
using Fabrik::CallSpec::Output;
using Fabrik::CallSpec::OutputSpec;
using Fabrik::MetaObj::MetaBool;
using Fabrik::MetaObj::MetaList;
using Fabrik::MetaObj::MetaStruct;
using HostCtl::Lib::HostCtlException;
using TvkCtl::Network::HostsFile;

namespace {

// Field names of a listed entry; they are also the column list of the output.
const std::string kIpAddress = "IP address";
const std::string kHostName = "HostName";
const std::string kAliases = "Aliases";
const std::string kComment = "Comment";

// Both are required and shared by add and remove, which name an entry by its address and host
// name.
const ParameterDef kIpParam = {"ip", "I", Fabrik::CallSpec::String, true,
                               "The IP address (v4 or v6) of the host."};
const ParameterDef kHostnameParam = {"hostname", "H", Fabrik::CallSpec::String, true,
                                     "The name of the host."};

} // namespace

// network ip hosts list

static std::shared_ptr<MetaStruct> IpHostsListStructure() {
  // Aliases is the only list field; the other three are single strings.
  return MakeStructure("IpHostList", {{kIpAddress, FieldKind::String},
                                      {kHostName, FieldKind::String},
                                      {kAliases, FieldKind::StringList},
                                      {kComment, FieldKind::String}});
}

// The input is unused; the list always covers every user entry.
static void RunIpHostsList(const Input& /*input*/, Output& output) {
  try {
    HostsFile hosts;
    // Entries come from the saved configuration, and the list is reserved once for their count.
    auto entries = hosts.GetEntriesFromConfig();
    auto list = MetaList::New(Fabrik::MetaObj::Struct, IpHostsListStructure());
    list->Reserve(entries.size());
    for (const auto& entry : entries) {
      auto row = IpHostsListStructure();
      row->SetField(kIpAddress, entry->GetIpAddress());
      row->SetField(kHostName, entry->GetHostName());
      // The aliases go in as a string list, matching FieldKind::StringList in the structure.
      row->SetField(kAliases, entry->GetAliases());
      row->SetField(kComment, entry->GetComment());
      list->Add(row);
    }
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr TextRef kIpHostsListColumns[] = {kIpAddress, kHostName, kAliases, kComment};
// The column list fixes the output order of the four fields.
constexpr OutputDefault kIpHostsListOutput[] = {{{"fields:IpHostList"}, {}, kIpHostsListColumns}};

constexpr CommandDef kIpHostsListCommand = {
    .description = "List the user specified associations of IP addresses with host names.",
    .formatter = "simple",
    .output = kIpHostsListOutput,
    .result = ResultDef::ListOf(IpHostsListStructure),
    .run = RunIpHostsList,
};
CORVEX_DEFINE_COMMAND(IpHostsList, kIpHostsListCommand)

// network ip hosts add

const ParameterDef kIpHostsAddParameters[] = {
    kIpParam,
    kHostnameParam,
    {"alias", "A", Fabrik::CallSpec::StringList, false, "The list of aliases of the host."},
    {"comment", "C", Fabrik::CallSpec::String, false, "Comment line of this item"}};

static void RunIpHostsAdd(const Input& input, Output& output) {
  try {
    // An absent --alias leaves the vector empty and an absent --comment becomes the empty string,
    // so AddEntryFromUser always gets four values.
    std::vector<std::string> aliases;
    if (input.HasParameter("alias"))
      input.GetParameterList("alias", aliases);
    std::string comment = input.HasParameter("comment") ? input.GetParameter("comment") : "";
    HostsFile hosts;
    // Address and name are handed over unchecked. A refusal arrives as a HostCtlException and is
    // reported with the adding prefix.
    hosts.AddEntryFromUser(input.GetParameter("ip"), input.GetParameter("hostname"), aliases,
                           comment);
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(std::string("Error adding etc host item:") + e.what());
  }
}

constexpr CommandDef kIpHostsAddCommand = {
    .description = "Add association of IP addresses with host names.",
    .parameters = kIpHostsAddParameters,
    .run = RunIpHostsAdd,
};
CORVEX_DEFINE_COMMAND(IpHostsAdd, kIpHostsAddCommand)

// network ip hosts remove

const ParameterDef kIpHostsRemoveParameters[] = {kIpParam, kHostnameParam};

static void RunIpHostsRemove(const Input& input, Output& output) {
  try {
    HostsFile hosts;
    // Removal needs both --ip and --hostname; HostsFile matches the entry, and any refusal is
    // reported with the removing prefix.
    hosts.RemoveEntryFromUser(input.GetParameter("ip"), input.GetParameter("hostname"));
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(std::string("Error removing etc host item:") + e.what());
  }
}

constexpr CommandDef kIpHostsRemoveCommand = {
    .description = "Remove association of IP addresses with host names.",
    .parameters = kIpHostsRemoveParameters,
    .run = RunIpHostsRemove,
};
CORVEX_DEFINE_COMMAND(IpHostsRemove, kIpHostsRemoveCommand)

} // namespace CorvexCli::NetworkNamespace
