//===- Tag.cpp - Tags of kernel interfaces ---------------------------------===//
//
// network ip interface tag add|remove|get. Three tags belong to services that
// may run on a netstack of their own; add keeps such a tag and its netstack
// consistent, and remove leaves the interfaces of pre-defined netstacks alone.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "ip.h"
#include "ip/InterfaceCommon.h"

#include "HostCtl/Host.h"
#include "HostCtl/Lib.h"
#include "HostCtl/Network/NetworkInfo.h"
#include "TvkCtl/Network/TvkNicImpl.h"

#include <algorithm>

namespace CorvexCli::NetworkNamespace {

using namespace Fabrik;
using HostCtl::Lib::HostCtlException;
using HostCtl::Network::TvkNicTagType;

namespace {

// Parameter keys and result names. kInterfaceName and kTagName must equal the keys TagChangeSpec
// declares, because the Run functions look parameters up by these strings.
const std::string kInterfaceTag = "InterfaceTag";
const std::string kTags = "Tags";
const std::string kInterfaceName = "interface-name";
const std::string kTagName = "tagname";
// NetstackOfTag returns this for any tag outside kServiceTags. RunIpInterfaceTagAdd compares
// against it to decide whether the dedicated-stack check applies.
const std::string kDefaultNetstack = "defaultTcpipStack";
const std::string kNoTvknic = "Unable to find tvknic with name ";
const std::string kErrorWas = ". Error was : ";

/// The state of a netstack instance created in the kernel.
constexpr uint32_t kEnabledState = 4660;

/// A service tag and the netstack of its service.
struct ServiceTag {
  TvkNicTagType tag;    ///< The tag.
  const char* netstack; ///< Its dedicated netstack key.
};

// Both NetstackOfTag and TagFitsNetstack scan this table, so an entry added here changes both the
// netstack lookup for a tag and the tag limit for that netstack.
const ServiceTag kServiceTags[] = {
    {HostCtl::Network::TvkNicTagDriftway, "driftway"},
    {HostCtl::Network::TvkNicTagTwinRun, "twinRun"},
    {HostCtl::Network::TvkNicTagAmbrel, "AmbrelProvisioning"},
};

/// The netstack a tag belongs to: its service's, else the default one.
std::string NetstackOfTag(TvkNicTagType tag) {
  // Linear scan, and the first matching tag wins. For example, TvkNicTagTwinRun yields "twinRun",
  // while any tag not listed yields "defaultTcpipStack".
  for (const ServiceTag& service : kServiceTags)
    if (service.tag == tag)
      return service.netstack;
  return kDefaultNetstack;
}

/// Whether \p tag may be set on an interface of \p netstack: an interface of a
/// service netstack takes only that service's tag.
bool TagFitsNetstack(TvkNicTagType tag, const std::string& netstack) {
  // Matches on the netstack, not the tag. An interface on "driftway" accepts only
  // TvkNicTagDriftway. An interface on any netstack not in the table, the default one included,
  // accepts every tag.
  for (const ServiceTag& service : kServiceTags)
    if (netstack == service.netstack)
      return tag == service.tag;
  return true;
}

/// The supported tags, joined with ", ".
std::string SupportedTags() {
  std::string list;
  // Walks tag ids 1 through 12 and skips ids that have no name, so only named ids are listed. The
  // separator goes before every name except the first, giving "a, b, c".
  for (int type = 1; type <= 12; ++type) {
    const char* name = TvkCtl::Network::TvkNicTagIdToName(static_cast<TvkNicTagType>(type));
    if (!name)
      continue;
    if (!list.empty())
      list += ", ";
    list += name;
  }
  return list;
}

/// Translates the tag name; adds the two errors and returns TvkNicTagInvalid
/// for a name that is no tag.
TvkNicTagType TranslateTag(const std::string& name, CallSpec::Output& output) {
  // On an invalid name both messages are already added, so callers return without adding their own
  // error.
  TvkNicTagType tag = TvkCtl::Network::TvkNicTagNameToId(name);
  if (tag == HostCtl::Network::TvkNicTagInvalid) {
    output.AddErrorMessage("Invalid tag name " + name);
    output.AddErrorMessage("Supported tags are: " + SupportedTags());
  }
  return tag;
}

// Shared by add and remove, which differ only in the interface description. Both parameters are
// required, so GetParameter finds them in the Run functions.
std::shared_ptr<CallSpec::InputSpec> TagChangeSpec(const char* interfaceDescription) {
  return MakeInputSpec(
      {{"interface-name", "i", CallSpec::String, true, interfaceDescription},
       {"tagname", "t", CallSpec::String, true, "Tag name to assign to the interface"}});
}

} // namespace

// --- network ip interface tag add ------------------------------------------------

static std::shared_ptr<Fabrik::CallSpec::InputSpec> IpInterfaceTagAddInputSpec() {
  return TagChangeSpec("The name of the Tarvik network interface on which tags should be set. "
                       "This name must be an interface listed in the interface list command.");
}

static void RunIpInterfaceTagAdd(const CallSpec::Input& input, CallSpec::Output& output) {
  const std::string& name = input.GetParameter(kInterfaceName);
  const std::string& tagName = input.GetParameter(kTagName);
  try {
    // Runs inside the try, so a HostCtlException raised during translation is also reported with
    // the tag and interface names.
    TvkNicTagType tag = TranslateTag(tagName, output);
    if (tag == HostCtl::Network::TvkNicTagInvalid)
      return;
    // Only the three service tags get a netstack other than the default, so only they go through
    // the dedicated-stack check below.
    std::string tagNetstack = NetstackOfTag(tag);
    TvkCtl::Network::TvKernelNicInfoImpl service;
    if (tagNetstack != kDefaultNetstack) {
      auto info = HostCtl::Network::NetworkFactory::GetNetworkInfo();
      // The tag is refused only when the service netstack is in kEnabledState and already holds at
      // least one interface. A netstack in any other state, or with no interfaces, lets the add
      // continue.
      if (info->GetNetstackInstanceState(tagNetstack) == kEnabledState) {
        std::vector<std::string> names;
        // Fills names with the interfaces whose instance key is the service netstack.
        service.GetTvkernelNicNamesByInstanceKey(names, tagNetstack, 0);
        if (!names.empty()) {
          output.AddErrorMessage("Failed to add " + tagName +
                                 " tag when dedicated stack is instantiated");
          return;
        }
      }
    }
    // Looked up after the dedicated-stack check, so a refused service tag is reported even when
    // the interface name is unknown.
    auto nic = service.GetTvKernelNicByInterface(name, false, 0);
    if (!nic) {
      output.AddErrorMessage(kNoTvknic + name);
      return;
    }
    // The interface's own netstack must accept the tag. For example, a twinRun tag on an interface
    // of the driftway netstack stops here.
    if (!TagFitsNetstack(tag, nic->GetNetstackInstanceName())) {
      output.AddErrorMessage("netstack mismatch for tag" + tagName);
      return;
    }
    nic->AddTag(tag, false);
    // A true root object is set only after AddTag returns. Every earlier exit leaves only error
    // messages.
    output.SetRootObject(MetaObj::MetaBool::New(true));
  } catch (const HostCtlException& e) {
    // Any HostCtlException from the lookups or from AddTag lands here, with both names in the
    // message.
    output.AddErrorMessage("Error setting tag " + tagName + " on interface " + name + kErrorWas +
                           e.what());
  }
}

// Computed each time the description is asked for, so the text follows whatever tag names
// SupportedTags finds.
static std::string IpInterfaceTagAddDescription() {
  return "Adds a tag on a given Tarvik network interface. Supported tags are: " + SupportedTags();
}

constexpr CommandDef kIpInterfaceTagAddCommand = {
    .inputSpec = IpInterfaceTagAddInputSpec,
    .run = RunIpInterfaceTagAdd,
    .describe = IpInterfaceTagAddDescription,
};
CORVEX_DEFINE_COMMAND(IpInterfaceTagAdd, kIpInterfaceTagAddCommand)

// --- network ip interface tag remove ---------------------------------------------

static std::shared_ptr<Fabrik::CallSpec::InputSpec> IpInterfaceTagRemoveInputSpec() {
  return TagChangeSpec(
      "The name of the Tarvik network interface from which tags should be removed. This name "
      "must be an interface listed  in the interface list command.");
}

static void RunIpInterfaceTagRemove(const CallSpec::Input& input, CallSpec::Output& output) {
  const std::string& name = input.GetParameter(kInterfaceName);
  const std::string& tagName = input.GetParameter(kTagName);
  try {
    // Same translation as add, but remove has no dedicated-stack or tag-to-netstack check.
    TvkNicTagType tag = TranslateTag(tagName, output);
    if (tag == HostCtl::Network::TvkNicTagInvalid)
      return;
    TvkCtl::Network::TvKernelNicInfoImpl service;
    // Null means no interface has this name, so the call stops before the predefined-netstack
    // check.
    auto nic = service.GetTvKernelNicByInterface(name, false, 0);
    if (!nic) {
      output.AddErrorMessage(kNoTvknic + name);
      return;
    }
    // The predefined list comes from the host's network info. An interface whose netstack name
    // appears in it keeps all its tags.
    auto host = HostCtl::HostFactory::GetHost();
    std::vector<std::string> predefined = host->GetNetworkInfo()->GetPredefinedNetstackInstances();
    if (std::find(predefined.begin(), predefined.end(), nic->GetNetstackInstanceName()) !=
        predefined.end()) {
      output.AddErrorMessage("Can not remove tag from pre-defined netstack.");
      return;
    }
    // Reached only for an interface outside every predefined netstack.
    nic->RemoveTag(tag);
    output.SetRootObject(MetaObj::MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage("Error removing tag " + tagName + " from interface " + name + kErrorWas +
                           e.what());
  }
}

// A fixed description, unlike add, whose text is built at run time by its describe function.
constexpr CommandDef kIpInterfaceTagRemoveCommand = {
    .description = "Removes a tag on a given Tarvik network interface.",
    .inputSpec = IpInterfaceTagRemoveInputSpec,
    .run = RunIpInterfaceTagRemove,
};
CORVEX_DEFINE_COMMAND(IpInterfaceTagRemove, kIpInterfaceTagRemoveCommand)

// --- network ip interface tag get ------------------------------------------------

static std::shared_ptr<MetaObj::MetaStruct> IpInterfaceTagGetStructure() {
  // The same builder supplies the result schema through ResultDef::StructureOf and the empty
  // result filled in by RunIpInterfaceTagGet.
  auto structure = MetaObj::MetaStruct::New(kInterfaceTag);
  structure->SetField(kTags, MetaObj::MetaList::New(MetaObj::String));
  return structure;
}

// Get takes only the interface name, so it declares its own table instead of using TagChangeSpec.
const ParameterDef kIpInterfaceTagGetParameters[] = {
    {"interface-name", "i", CallSpec::String, true, "Name of tvknic whose tags are to be read"}};

static void RunIpInterfaceTagGet(const CallSpec::Input& input, CallSpec::Output& output) {
  const std::string& name = input.GetParameter(kInterfaceName);
  try {
    TvkCtl::Network::TvKernelNicInfoImpl service;
    std::unique_ptr<HostCtl::Network::TvkNic> found;
    // Scans every interface and skips null entries. found takes ownership of the first one whose
    // name matches, and the rest are released with the temporary list.
    for (auto& nic : service.GetTvKernelNics(0)) {
      if (nic && nic->GetInterfaceName() == name) {
        found = std::move(nic);
        break;
      }
    }
    if (!found) {
      // This text differs from the kNoTvknic message used by add and remove.
      output.AddErrorMessage("Unable to find an interface with name " + name);
      return;
    }
    std::vector<TvkNicTagType> tags;
    found->GetTags(tags);
    std::vector<std::string> names;
    // Each tag id becomes its name. Ids without a name become empty strings, so the list always
    // has one entry per tag.
    for (TvkNicTagType tag : tags) {
      const char* tagName = TvkCtl::Network::TvkNicTagIdToName(tag);
      names.emplace_back(tagName ? tagName : "");
    }
    auto result = IpInterfaceTagGetStructure();
    // Replaces the empty Tags list from the structure builder with the names just collected.
    result->SetField(kTags, names);
    output.SetRootObject(result);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage("Error getting tags on interface " + name + kErrorWas + e.what());
  }
}

constexpr OutputDefault kIpInterfaceTagGetOutput[] = {{{"fields:IntefaceTag"}, {kTags}},
                                                      {{"header:", kInterfaceTag}, {"<NONE>"}}};

constexpr CommandDef kIpInterfaceTagGetCommand = {
    .description = "Gets the tags set on the given Tarvik network interface.",
    .formatter = "simple",
    .output = kIpInterfaceTagGetOutput,
    .parameters = kIpInterfaceTagGetParameters,
    .result = ResultDef::StructureOf(IpInterfaceTagGetStructure),
    .run = RunIpInterfaceTagGet,
};
CORVEX_DEFINE_COMMAND(IpInterfaceTagGet, kIpInterfaceTagGetCommand)

} // namespace CorvexCli::NetworkNamespace
