//===- Netstack.cpp - Netstack instances and global IP settings -----------===//
//
// network ip netstack list|add|get|set|remove, and network ip get|set (the
// kernel's IPv6 switch, which takes effect on the next boot of the host).
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "ip.h"
#include "ip/InterfaceCommon.h"

#include "HostCtl/Lib.h"
#include "TvkCtl/Network/NetstackInstanceImpl.h"
#include "TvkCtl/Network/NetworkInfoImpl.h"
#include "common/IntFit.h"

namespace CorvexCli::NetworkNamespace {

using namespace Fabrik;
using HostCtl::Lib::HostCtlException;

namespace {

/// The values of --ecn.
const EnumChoice kEcnChoices[] = {
    {"disabled", "Completely disable ECN functionality"},
    {"enabled", "Fully enable ECN functionality"},
    {"echo-only", "Only echoing ECN, won't initiate"},
};

// Structure name shared by the list and get rows. It also keys the "header:" and "fields:" output
// defaults.
const std::string kNetstackInstance = "NetstackInstance";
// The key is what lookups and --netstack use; "Name" holds the instance name, which set can
// change.
const std::string kKey = "Key";
const std::string kName = "Name";
const std::string kState = "State";
const std::string kEnabled = "Enabled";
// The configured limit, shown next to the value the instance reports as currently in force.
const std::string kMaxConnections = "Max Connections";
const std::string kCurrentMaxConnections = "Current Max Connections";
const std::string kCongestionControl = "Congestion Control Algorithm";
// Configured IPv6 setting, shown next to the value currently in force.
const std::string kIpv6Enabled = "IPv6 Enabled";
const std::string kCurrentIpv6Enabled = "Current IPv6 Enabled";
const std::string kEcnStatus = "ECN Status";
// Structure returned by "network ip get".
const std::string kIpInfo = "IPInfo";

// Name of the parameter read by add, remove, get and set.
const std::string kNetstack = "netstack";
// Start of the error reported when a key matches no instance; the key is appended.
const std::string kUnableToFind = "Unable to find a Netstack instance ";
// ECN status and congestion control algorithm given to every instance that add creates.
const std::string kDefaultEcn = "enabled";
const std::string kNewReno = "newreno";
// Shared by kSetFits and RunIpNetstackInstanceSet, so the range check and the read refer to the
// same parameter.
const std::string kMaxconnParam = "maxconn";

/// The maximum connections go to the host as an unsigned 32-bit number.
const IntFit kSetFits[] = {{kMaxconnParam, 0, kUint32Max}};

/// The state of an instance created in the kernel.
constexpr long kEnabledState = 4660;

// Required --netstack definition reused by add, remove and get. The set command declares its own
// with a longer description.
const ParameterDef kNetstackParam = {"netstack", "N", CallSpec::String, true,
                                     "The network stack instance"};

} // namespace

// --- network ip netstack list ---------------------------------------------------

static std::shared_ptr<MetaObj::MetaStruct> IpNetstackInstanceListStructure() {
  return MakeStructure(
      kNetstackInstance,
      {{kKey, FieldKind::String}, {kName, FieldKind::String}, {kState, FieldKind::Integer}});
}

// Lists each instance the network info service returns, one row per instance.
static void RunIpNetstackInstanceList(const CallSpec::Input& /*input*/, CallSpec::Output& output) {
  try {
    TvkCtl::Network::NetworkInfoImpl info;
    auto list = MetaObj::MetaList::New(MetaObj::Struct, IpNetstackInstanceListStructure());
    for (const auto& instance : info.ListNetstackInstances()) {
      // A null entry is skipped rather than dereferenced.
      if (!instance)
        continue;
      auto row = IpNetstackInstanceListStructure();
      row->SetField(kKey, instance->GetKey());
      row->SetField(kName, instance->GetInstanceName());
      // The raw state number. The get command turns it into the "Enabled" flag.
      row->SetField(kState, static_cast<long>(instance->GetState()));
      list->Add(row);
    }
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr TextRef kIpNetstackInstanceListColumns[] = {kKey, kName, kState};
// The simple formatter gets a header built from each instance's Key and then the listed fields.
constexpr OutputDefault kIpNetstackInstanceListOutput[] = {
    {{"header:", kNetstackInstance}, {"%", kKey, "%"}},
    {{"fields:", kNetstackInstance}, {}, kIpNetstackInstanceListColumns}};

constexpr CommandDef kIpNetstackInstanceListCommand = {
    .description =
        "This command will list the Tarvik Netstack instances currently known to the system.",
    .formatter = "simple",
    .output = kIpNetstackInstanceListOutput,
    .result = ResultDef::ListOf(IpNetstackInstanceListStructure),
    .run = RunIpNetstackInstanceList,
};
CORVEX_DEFINE_COMMAND(IpNetstackInstanceList, kIpNetstackInstanceListCommand)

// --- network ip netstack add ----------------------------------------------------

const ParameterDef kIpNetstackInstanceAddParameters[] = {
    kNetstackParam,
    {"disabled", "d", CallSpec::Flag, false,
     "Create the netstack instance only in config i.e. in disabled state. Does "
     "not create in kernel."}};

// Creates an instance keyed by --netstack with fixed starting settings. The set command can change
// them afterwards.
static void RunIpNetstackInstanceAdd(const CallSpec::Input& input, CallSpec::Output& output) {
  try {
    TvkCtl::Network::NetworkInfoImpl info;
    // Arguments are the key, then fixed values that include newreno congestion control and the
    // default ECN status; the numbers are passed as they stand.
    TvkCtl::Network::NetstackInstanceImpl instance(input.GetParameter(kNetstack), 11000, kNewReno,
                                                   true, 2, kDefaultEcn);
    // The --disabled flag is passed to the service, which the parameter text describes as creating
    // the instance in configuration only.
    info.AddNetstackInstance(instance, input.IsFlagSet("disabled"));
    output.SetRootObject(MetaObj::MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(std::string("Unable to add Netstack Instance. Error was : ") + e.what());
  }
}

constexpr CommandDef kIpNetstackInstanceAddCommand = {
    .description = "Add a new Netstack Instance.",
    .parameters = kIpNetstackInstanceAddParameters,
    .run = RunIpNetstackInstanceAdd,
};
CORVEX_DEFINE_COMMAND(IpNetstackInstanceAdd, kIpNetstackInstanceAddCommand)

// --- network ip netstack remove -------------------------------------------------

const ParameterDef kIpNetstackInstanceRemoveParameters[] = {kNetstackParam};

static void RunIpNetstackInstanceRemove(const CallSpec::Input& input, CallSpec::Output& output) {
  try {
    TvkCtl::Network::NetworkInfoImpl info;
    // Removes by key. The second argument is always false here.
    info.RemoveNetstackInstance(input.GetParameter(kNetstack), false);
    output.SetRootObject(MetaObj::MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(std::string("Unable to Remove Netstack Instance. Error was : ") +
                           e.what());
  }
}

constexpr CommandDef kIpNetstackInstanceRemoveCommand = {
    .description = "Remove a new Netstack Instance.",
    .parameters = kIpNetstackInstanceRemoveParameters,
    .run = RunIpNetstackInstanceRemove,
};
CORVEX_DEFINE_COMMAND(IpNetstackInstanceRemove, kIpNetstackInstanceRemoveCommand)

// --- network ip netstack get ----------------------------------------------------

static std::shared_ptr<MetaObj::MetaStruct> IpNetstackInstanceGetStructure() {
  // Get shows the state twice: as the raw "State" integer and as the derived "Enabled" flag.
  return MakeStructure(kNetstackInstance, {{kKey, FieldKind::String},
                                           {kName, FieldKind::String},
                                           {kEnabled, FieldKind::Boolean},
                                           {kMaxConnections, FieldKind::Integer},
                                           {kCurrentMaxConnections, FieldKind::Integer},
                                           {kCongestionControl, FieldKind::String},
                                           {kIpv6Enabled, FieldKind::Boolean},
                                           {kCurrentIpv6Enabled, FieldKind::Boolean},
                                           {kEcnStatus, FieldKind::String},
                                           {kState, FieldKind::Integer}});
}

const ParameterDef kIpNetstackInstanceGetParameters[] = {kNetstackParam};

// Looks up one instance by key. An unknown key gives an error message and no root object.
static void RunIpNetstackInstanceGet(const CallSpec::Input& input, CallSpec::Output& output) {
  try {
    TvkCtl::Network::NetworkInfoImpl info;
    const std::string& key = input.GetParameter(kNetstack);
    // A null result means no instance has that key; this is reported here, not thrown.
    auto instance = info.LookupNetstackInstanceByKey(key);
    if (!instance) {
      output.AddErrorMessage(kUnableToFind + key);
      return;
    }
    auto row = IpNetstackInstanceGetStructure();
    row->SetField(kKey, instance->GetKey());
    row->SetField(kName, instance->GetInstanceName());
    // True only when the state equals kEnabledState exactly. Any other state reads as false, while
    // "State" still shows the number.
    row->SetField(kEnabled, static_cast<long>(instance->GetState()) == kEnabledState);
    row->SetField(kMaxConnections, static_cast<long>(instance->GetMaxConnections()));
    row->SetField(kCurrentMaxConnections, static_cast<long>(instance->GetCurrentMaxConnections()));
    row->SetField(kCongestionControl, instance->GetCongestionControlAlgorithm());
    row->SetField(kIpv6Enabled, instance->GetIpv6Enabled());
    row->SetField(kCurrentIpv6Enabled, instance->GetCurrentIpv6Enabled());
    row->SetField(kEcnStatus, instance->GetEcnStatus());
    row->SetField(kState, static_cast<long>(instance->GetState()));
    // The single row is wrapped in a list because the result is declared as ListOf this structure.
    auto list = MetaObj::MetaList::New(MetaObj::Struct, IpNetstackInstanceGetStructure());
    list->Add(row);
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(std::string("Error getting Netstack instance configuration. ") +
                           ". Error was : " + e.what());
  }
}

constexpr TextRef kIpNetstackInstanceGetColumns[] = {kKey,
                                                     kName,
                                                     kEnabled,
                                                     kMaxConnections,
                                                     kCurrentMaxConnections,
                                                     kCongestionControl,
                                                     kIpv6Enabled,
                                                     kCurrentIpv6Enabled,
                                                     kEcnStatus,
                                                     kState};
// As in the list command, the header is built from the instance's Key.
constexpr OutputDefault kIpNetstackInstanceGetOutput[] = {
    {{"header:", kNetstackInstance}, {"%", kKey, "%"}},
    {{"fields:", kNetstackInstance}, {}, kIpNetstackInstanceGetColumns}};

constexpr CommandDef kIpNetstackInstanceGetCommand = {
    .description = "Get runtime/configuration settings for a given Netstack Instance.",
    .formatter = "simple",
    .output = kIpNetstackInstanceGetOutput,
    .parameters = kIpNetstackInstanceGetParameters,
    .result = ResultDef::ListOf(IpNetstackInstanceGetStructure),
    .run = RunIpNetstackInstanceGet,
};
CORVEX_DEFINE_COMMAND(IpNetstackInstanceGet, kIpNetstackInstanceGetCommand)

// --- network ip netstack set ----------------------------------------------------

static std::shared_ptr<Fabrik::CallSpec::InputSpec> IpNetstackInstanceSetInputSpec() {
  // The algorithms are the host's; each is offered with a description of its own.
  const std::vector<std::string> algorithms =
      TvkCtl::Network::NetstackInstanceImpl::GetCongestionControlAlgorithmList();
  // The --ccalgo choices are built from the host's list each time the spec is made, so they follow
  // whatever algorithms the host reports.
  std::vector<std::string> descriptions;
  // Capacity is reserved before the loop, so push_back never reallocates descriptions and each
  // string already added stays in place while the later choices are built.
  descriptions.reserve(algorithms.size());
  std::vector<EnumChoice> ccalgoChoices;
  ccalgoChoices.reserve(algorithms.size());
  for (const std::string& name : algorithms) {
    descriptions.push_back("Set " + name + " as the algorithm");
    ccalgoChoices.push_back({name, descriptions.back()});
  }
  // Only --netstack is required. Every other option takes effect only when it is present.
  return MakeInputSpec({
      {"netstack", "N", CallSpec::String, true,
       "The network stack instance. This name must be an interface listed in the netstack list "
       "command."},
      {"enable", "e", CallSpec::Boolean, false, "Enable the netstack instance (create in kernel)"},
      {"name", "n", CallSpec::String, false, "The name for this netstack instance."},
      {"maxconn", "m", CallSpec::Integer, false,
       "The maximum number of connections for this netstack instance (applied only during "
       "netstack creation)."},
      {"ccalgo", "c", CallSpec::String, false,
       "The TCP Congestion Contol Algorithm for this netstack instance (not applied to existing "
       "connections).: %FULLENUM%",
       ParameterCheck::OneOf(ccalgoChoices)},
      {"ipv6enabled", "i", CallSpec::Boolean, false,
       "To enable IPv6 for this netstack instance (aplied only during netstack creation)."},
      {"ecn", "", CallSpec::String, false,
       "The status of ECN (Explicit Congestion Notification). %FULLENUM%",
       ParameterCheck::OneOf(kEcnChoices)},
  });
}

// Applies each given option to one existing instance, in this order: name, enable state, max
// connections, congestion control, IPv6, ECN.
static void RunIpNetstackInstanceSet(const CallSpec::Input& input, CallSpec::Output& output) {
  // The --maxconn range check runs before any host call. A value such as -1 or 4294967296, outside
  // 0..kUint32Max, gives an error and leaves the instance untouched.
  if (auto problem = OutOfRange(input, kSetFits[0])) {
    output.AddErrorMessage(*problem);
    return;
  }
  try {
    TvkCtl::Network::NetworkInfoImpl info;
    const std::string& key = input.GetParameter(kNetstack);
    auto instance = info.LookupNetstackInstanceByKey(key);
    if (!instance) {
      output.AddErrorMessage(kUnableToFind + key);
      return;
    }
    // An empty name is ignored rather than applied.
    if (input.HasParameter("name") && !input.GetParameter("name").empty())
      instance->SetInstanceName(input.GetParameter("name"), true);
    // --enable true calls Enable, false calls Disable, and an absent flag calls neither.
    if (input.HasParameter("enable")) {
      if (input.GetParameterBool("enable"))
        instance->Enable();
      else
        instance->Disable();
    }
    // The range check above bounds the value to 0..kUint32Max, so the cast to uint32_t does not
    // wrap.
    if (input.HasParameter(kMaxconnParam))
      instance->SetMaxConnections(static_cast<uint32_t>(input.GetParameterInt(kMaxconnParam)),
                                  true);
    // An empty --ccalgo is ignored; any other value has already been checked against the host's
    // list by the input spec.
    if (input.HasParameter("ccalgo") && !input.GetParameter("ccalgo").empty())
      instance->SetCongestionControlAlgorithm(input.GetParameter("ccalgo"), true);
    if (input.HasParameter("ipv6enabled"))
      instance->SetIpv6Enabled(input.GetParameterBool("ipv6enabled"), true);
    // --ecn is limited to kEcnChoices by the input spec.
    if (input.HasParameter("ecn"))
      instance->SetEcnStatus(input.GetParameter("ecn"));
    output.SetRootObject(MetaObj::MetaBool::New(true));
  } catch (const HostCtlException& e) {
    // An exception stops the remaining setters. Setters already called are not undone here.
    output.AddErrorMessage(std::string("Error setting configuration") + e.what());
  }
}

// The input spec is given as a function, not a fixed table, because the --ccalgo choices come from
// the host.
constexpr CommandDef kIpNetstackInstanceSetCommand = {
    .description = "Configure settings for a given Netstack Instance.",
    .inputSpec = IpNetstackInstanceSetInputSpec,
    .run = RunIpNetstackInstanceSet,
};
CORVEX_DEFINE_COMMAND(IpNetstackInstanceSet, kIpNetstackInstanceSetCommand)

// --- network ip get -------------------------------------------------------------

static std::shared_ptr<MetaObj::MetaStruct> IpGetStructure() {
  return MakeStructure(kIpInfo, {{kIpv6Enabled, FieldKind::Boolean}});
}

// Reads the host's single IPv6 switch and returns it as one structure, not a list.
static void RunIpGet(const CallSpec::Input& /*input*/, CallSpec::Output& output) {
  try {
    TvkCtl::Network::NetworkInfoImpl info;
    auto result = IpGetStructure();
    result->SetField(kIpv6Enabled, info.IsTvkIpv6Enabled());
    output.SetRootObject(result);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

// The result is declared as a single structure, matching RunIpGet.
constexpr CommandDef kIpGetCommand = {
    .description = "Get global IP settings",
    .formatter = "simple",
    .result = ResultDef::StructureOf(IpGetStructure),
    .run = RunIpGet,
};
CORVEX_DEFINE_COMMAND(IpGet, kIpGetCommand)

// --- network ip set -------------------------------------------------------------

const ParameterDef kIpSetParameters[] = {
    {"ipv6-enabled", "e", CallSpec::Boolean, false, "Enable or disable IPv6 (Reboot Required)"}};

// Without --ipv6-enabled nothing is changed, and true is still returned.
static void RunIpSet(const CallSpec::Input& input, CallSpec::Output& output) {
  try {
    TvkCtl::Network::NetworkInfoImpl info;
    if (input.HasParameter("ipv6-enabled"))
      info.SetTvkIpv6Enabled(input.GetParameterBool("ipv6-enabled"));
    output.SetRootObject(MetaObj::MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kIpSetCommand = {
    .description = "Update global IP settings",
    .parameters = kIpSetParameters,
    .run = RunIpSet,
};
CORVEX_DEFINE_COMMAND(IpSet, kIpSetCommand)

} // namespace CorvexCli::NetworkNamespace
