//===- PolicyParams.cpp - Teaming, security and shaping parameters --------===//
#include "common/PolicyParams.h"

#include "TvkCtl/Network/PnicImpl.h"

#include "HostCtl/Lib.h"

#include <algorithm>
#include <dlfcn.h>
#include <limits>

namespace CorvexCli::NetworkNamespace {

using Fabrik::CallSpec::InputSpec;
using Fabrik::CallSpec::OutputSpec;
using Fabrik::MetaObj::MetaBool;
using Fabrik::MetaObj::MetaInt;
using Fabrik::MetaObj::MetaList;
using Fabrik::MetaObj::MetaString;
using Fabrik::MetaObj::MetaStruct;
using HostCtl::Network::LinkCriteriaSelectionPolicy;
using HostCtl::Network::NicTeamingPolicy;
using HostCtl::Network::PortSecurityPolicy;
using HostCtl::Network::ShapingPolicy;

// The kParam names are the long option names without the leading dashes; the Set*Policy functions
// look each one up in the input, and ScaledRate builds its range message by putting "--" before
// the name, so renaming one changes both the option and that message.
const std::string kParamLoadBalancing = "load-balancing";
const std::string kParamFailureDetection = "failure-detection";
const std::string kParamNotifySwitches = "notify-switches";
const std::string kParamFailback = "failback";
const std::string kParamActiveUplinks = "active-uplinks";
const std::string kParamStandbyUplinks = "standby-uplinks";
const std::string kParamAllowPromiscuous = "allow-promiscuous";
const std::string kParamAllowMacChange = "allow-mac-change";
const std::string kParamAllowForgedTransmits = "allow-forged-transmits";
const std::string kParamEnabled = "enabled";
const std::string kParamAvgBandwidth = "avg-bandwidth";
const std::string kParamPeakBandwidth = "peak-bandwidth";
const std::string kParamBurstSize = "burst-size";

// The kField names are the field labels of the get results; the New*Structure prototypes, the
// *FieldNames lists and the Set*Fields setters all use these same constants, which keeps a
// structure and the values put into it matched.
const std::string kFieldLoadBalancing = "Load Balancing";
const std::string kFieldFailureDetection = "Network Failure Detection";
const std::string kFieldNotifySwitches = "Notify Switches";
const std::string kFieldFailback = "Failback";
const std::string kFieldActiveAdapters = "Active Adapters";
const std::string kFieldStandbyAdapters = "Standby Adapters";
const std::string kFieldUnusedAdapters = "Unused Adapters";
const std::string kFieldAllowPromiscuous = "Allow Promiscuous";
const std::string kFieldAllowMacChange = "Allow MAC Address Change";
const std::string kFieldAllowForgedTransmits = "Allow Forged Transmits";
const std::string kFieldEnabled = "Enabled";
const std::string kFieldAverageBandwidth = "Average Bandwidth";
const std::string kFieldPeakBandwidth = "Peak Bandwidth";
const std::string kFieldBurstSize = "Burst Size";

namespace {

// Each value here also has to appear in kTeamChoices, because SetFailoverPolicy maps the value
// through that table; a value accepted here but missing there is reported as an unknown load
// balancing policy.
const EnumChoice kLoadBalancingChoices[] = {
    {"portid", "Route based on the originating virtual port ID."},
    {"iphash", "Route based on hashing the src and destination IP addresses"},
    {"mac", "Route based on the MAC address of the packet source."},
    {"explicit", "Always use the highest order uplink from the list of active adapters which "
                 "pass failover criteria."},
};

// SetFailoverPolicy compares the given value with the literals "link" and "beacon", so these
// values and those comparisons have to change together.
const EnumChoice kFailureDetectionChoices[] = {
    {"link", "Detect failures based on the NIC link state"},
    {"beacon", "Detect failures based on active beaconing to the vswitch"},
};

// The uplink lists are declared as plain strings. They are split and checked only when
// SetFailoverPolicy runs, through SplitUplinks and AppendUplinks, not by a parameter check here.
const ParameterDef kFailoverParams[] = {
    {kParamLoadBalancing, "l", Fabrik::CallSpec::String, false,
     "Set the load balancing policy for this policy. This can be one of the following options: "
     "%FULLENUM%",
     ParameterCheck::OneOf(kLoadBalancingChoices)},
    {kParamFailureDetection, "f", Fabrik::CallSpec::String, false,
     "Set the method of determining how a network outage is detected. %FULLENUM%",
     ParameterCheck::OneOf(kFailureDetectionChoices)},
    {kParamNotifySwitches, "n", Fabrik::CallSpec::Boolean, false,
     "Indicate whether to send a notification to physical switches on failover"},
    {kParamFailback, "b", Fabrik::CallSpec::Boolean, false,
     "Configure whether a NIC will be used immediately when it comes back in service after a "
     "failover"},
    {kParamActiveUplinks, "a", Fabrik::CallSpec::String, false,
     "Configure the list of active adapters and their failover order. This list must be a comma "
     "seperated list of values with the uplink name and no spaces. Example:  "
     "--active-uplinks=vmnic0,vmnic3,vmnic7,vmnic1"},
    {kParamStandbyUplinks, "s", Fabrik::CallSpec::String, false,
     "Configure the list of standby adapters and their failover order. This list must be a comma "
     "seperated list of values with the uplink name and no spaces. Example:  "
     "--standby-uplinks=vmnic2,vmnic4,vmnic8,vmnic6,vmnic11"},
};

// All three are booleans. SetSecurityPolicy writes only those present in the input and leaves the
// others as they are in the policy passed to it.
const ParameterDef kSecurityParams[] = {
    {kParamAllowPromiscuous, "o", Fabrik::CallSpec::Boolean, false,
     "Allow ports on the virtual switch to enter promiscuous mode."},
    {kParamAllowMacChange, "m", Fabrik::CallSpec::Boolean, false,
     "Allow ports on the virtual switch to change their MAC address."},
    {kParamAllowForgedTransmits, "f", Fabrik::CallSpec::Boolean, false,
     "Allow ports on the virtual switch to send packets with forged source information."},
};

/// Each rate is at least 1; the upper bound is checked once scaled.
constexpr ParameterCheck kRateRange = ParameterCheck::Range(1, std::numeric_limits<long>::max());

// Only the three rates carry kRateRange. Whether a rate must be given is decided at run time in
// SetShapingPolicy, from enabled and requireAll, so all four are declared the same way here.
const ParameterDef kShapingParams[] = {
    {kParamEnabled, "e", Fabrik::CallSpec::Boolean, false,
     "Indicate whether to enable traffic shaping on this policy. If this is true then the "
     "--avg-bandwidth, --peak-bandwidth and --burst-size options are required."},
    {kParamAvgBandwidth, "b", Fabrik::CallSpec::Integer, false,
     "The averge bandwidth allowed for this shaping policy. This value is in Kbps (1 Kbps = 1000 "
     "bits/s)",
     kRateRange},
    {kParamPeakBandwidth, "k", Fabrik::CallSpec::Integer, false,
     "The peak bandwidth allowed for this shaping policy. This value is in Kbps (1 Kbps = 1000 "
     "bits/s)",
     kRateRange},
    {kParamBurstSize, "t", Fabrik::CallSpec::Integer, false,
     "The largest burst size allowed for this shaping policy. This value is in Kib (1 Kib = 1024 "
     "bits)",
     kRateRange},
};

/// Load-balancing parameter values and the team policy type each selects.
struct TeamChoice {
  // Compared with the load-balancing value by exact, case-sensitive string match.
  const char* value;                     ///< Parameter value.
  NicTeamingPolicy::TeamPolicyType type; ///< Type set.
};
// These input values map to types, but kTeamShown names two of the types differently: TEAM_SRC_MAC
// is shown as "srcmac" and TEAM_SRC_PORT as "srcport". A shown name such as "srcmac" is therefore
// not an accepted input value.
const TeamChoice kTeamChoices[] = {
    {"portid", NicTeamingPolicy::TEAM_SRC_PORT},
    {"iphash", NicTeamingPolicy::TEAM_IP_HASH},
    {"mac", NicTeamingPolicy::TEAM_SRC_MAC},
    {"explicit", NicTeamingPolicy::TEAM_EXPLICIT},
};

/// Names shown by the get commands, by team policy type.
struct TeamShown {
  NicTeamingPolicy::TeamPolicyType type; ///< Type.
  const char* shown;                     ///< Shown name.
};
// DescribeFailover scans this table and keeps "unknown" for a type that is not listed.
const TeamShown kTeamShown[] = {
    {NicTeamingPolicy::TEAM_IP_HASH, "iphash"},
    {NicTeamingPolicy::TEAM_SRC_MAC, "srcmac"},
    {NicTeamingPolicy::TEAM_SRC_PORT, "srcport"},
    {NicTeamingPolicy::TEAM_EXPLICIT, "explicit"},
};

// Linear search. AppendUplinks and the order-building code call it once per name, so their cost
// grows with the product of the two list lengths.
bool Contains(const std::vector<std::string>& list, const std::string& name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

/// Checks each uplink name and appends the good ones to \p order.
void AppendUplinks(const std::string& text, const char* unknownMessage,
                   const std::vector<std::string>& connected, std::vector<std::string>& order,
                   Fabrik::CallSpec::Output& output) {
  // Names are checked in the order given, and the accepted ones are appended in that order, which
  // becomes the failover order. A rejected name only adds an error, so the remaining names are
  // still appended.
  for (const std::string& name : SplitUplinks(text)) {
    // Existence is checked before connection, so a name that is no physical NIC at all gets
    // unknownMessage rather than the not-connected message.
    if (!TvkCtl::Network::PnicImpl::IsValidPnic(name))
      output.AddErrorMessage(unknownMessage + name);
    else if (!Contains(connected, name))
      output.AddErrorMessage("NIC is not connected to the vswitch : " + name);
    else
      order.push_back(name);
  }
}

/// Reads rate \p name in Kbps (or Kib) and scales it to bps (or bytes); false
/// with an error added when the result would not fit the policy's 64 bits.
bool ScaledRate(const Fabrik::CallSpec::Input& input, Fabrik::CallSpec::Output& output,
                const std::string& name, long factor, uint64_t& scaled) {
  // The range is checked here because kRateRange bounds only the unscaled value, by long's
  // maximum, while the scaled value must fit int64_t.
  long value = input.GetParameterInt(name);
  // Example with factor 1000: the bound is 9223372036854775807 / 1000 = 9223372036854775, so that
  // many Kbps is accepted and one more is rejected. With factor 128 the bound is
  // 72057594037927935.
  if (value < 1 || value > std::numeric_limits<int64_t>::max() / factor) {
    output.AddErrorMessage("The value of --" + name + " is out of range (1 - " +
                           std::to_string(std::numeric_limits<int64_t>::max() / factor) + ")");
    return false;
  }
  // Both operands are widened before multiplying, and the check above keeps the product at or
  // below the int64_t maximum. For example, 5 Kbps × 1000 = 5000 bps and 10 Kib × 128 = 1280
  // bytes.
  scaled = static_cast<uint64_t>(value) * static_cast<uint64_t>(factor);
  return true;
}

} // namespace

void AddFailoverParameters(const std::shared_ptr<InputSpec>& spec) {
  AddParameters(*spec, kFailoverParams);
}

void AddSecurityParameters(const std::shared_ptr<InputSpec>& spec) {
  AddParameters(*spec, kSecurityParams);
}

void AddShapingParameters(const std::shared_ptr<InputSpec>& spec) {
  AddParameters(*spec, kShapingParams);
}

namespace {

using SplitFunction = void (*)(const char*, std::size_t, void (*)(void*, const char*, std::size_t),
                               void*);

/// The splitter of the uplink module: already in the process (unit tests link
/// it in), else loaded from network-uplinks.so beside the plug-in directory.
SplitFunction Splitter() {
  // The static local performs the lookup once per process, and C++ makes its initialisation
  // thread-safe. A null result is cached as well, so a module installed after a failed first call
  // is not found by the same process.
  static const SplitFunction function = []() -> SplitFunction {
    // RTLD_DEFAULT searches the global symbol scope, which finds the function when it is linked
    // into the executable or into an already loaded global library.
    if (void* found = ::dlsym(RTLD_DEFAULT, "OstraSplitUplinks"))
      return reinterpret_cast<SplitFunction>(found);
    Dl_info info{};
    // dladdr on this very function gives the path of the object that contains it. Without that
    // path there is nothing to resolve the module's relative name against, so null is returned.
    if (!::dladdr(reinterpret_cast<void*>(&Splitter), &info) || !info.dli_fname)
      return nullptr;
    std::string path = info.dli_fname;
    // Keeps everything up to and including the last '/' and appends the relative name, so
    // "dir/plugins/x.so" becomes "dir/plugins/../network-uplinks.so". With no '/', npos + 1 wraps
    // to 0 and the path is just "../network-uplinks.so", relative to the working directory.
    path = path.substr(0, path.find_last_of('/') + 1) + "../network-uplinks.so";
    // RTLD_NOW resolves the module's symbols at load time, so a missing dependency fails here
    // rather than at the first split. RTLD_LOCAL keeps those symbols out of the global scope. The
    // handle is never closed, which keeps the returned function pointer valid for the rest of the
    // process.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return module ? reinterpret_cast<SplitFunction>(::dlsym(module, "OstraSplitUplinks")) : nullptr;
  }();
  return function;
}

} // namespace

std::vector<std::string> SplitUplinks(const std::string& text) {
  // The missing splitter is reported as a HostCtlException, the type WithPolicyHolder catches and
  // turns into an error message.
  SplitFunction split = Splitter();
  if (!split)
    throw HostCtl::Lib::HostCtlException(
        "Uplink lists cannot be read: the module network-uplinks.so is not installed");
  std::vector<std::string> names;
  // A plain function callback cannot capture, so the result vector travels through the void*
  // context and is cast back inside. Each token arrives as a pointer and a length, not as a
  // terminated string, so it is copied with emplace_back(token, size), and names does not depend
  // on the token buffer afterwards.
  split(
      text.data(), text.size(),
      [](void* context, const char* token, std::size_t size) {
        static_cast<std::vector<std::string>*>(context)->emplace_back(token, size);
      },
      &names);
  return names;
}

// The output goes unused because a boolean value cannot be out of range. Only the parameters that
// are present are written.
void SetSecurityPolicy(const Fabrik::CallSpec::Input& input, Fabrik::CallSpec::Output& /*output*/,
                       PortSecurityPolicy& policy) {
  if (input.HasParameter(kParamAllowPromiscuous))
    policy.SetAllowPromiscuous(input.GetParameterBool(kParamAllowPromiscuous));
  if (input.HasParameter(kParamAllowMacChange))
    policy.SetAllowMacAddressChange(input.GetParameterBool(kParamAllowMacChange));
  if (input.HasParameter(kParamAllowForgedTransmits))
    policy.SetAllowForgedTransmits(input.GetParameterBool(kParamAllowForgedTransmits));
}

void SetShapingPolicy(const Fabrik::CallSpec::Input& input, Fabrik::CallSpec::Output& output,
                      ShapingPolicy& policy, bool requireAll) {
  // enabledNow is true only when this call itself sets enabled=true. An already enabled policy
  // with no enabled parameter leaves it false.
  bool enabledNow = false;
  if (input.HasParameter(kParamEnabled)) {
    enabledNow = input.GetParameterBool(kParamEnabled);
    policy.SetEnabled(enabledNow);
  }
  // When shaping ends up off, the rate parameters are ignored without an error, and the stored
  // rates stay as they were.
  if (!policy.IsEnabled())
    return;
  // Example: the policy is already enabled, requireAll is false, and only --peak-bandwidth is
  // given. required is then false, so peak is updated and the other two rates keep their values.
  // With --enabled=true instead, each missing rate is reported.
  bool required = enabledNow || requireAll;
  // value is shared by all three rates. It is read only after ScaledRate has returned true, which
  // means it has just been written.
  uint64_t value = 0;
  if (input.HasParameter(kParamAvgBandwidth)) {
    if (ScaledRate(input, output, kParamAvgBandwidth, 1000, value))
      policy.SetAverageBps(value);
  } else if (required) {
    output.AddErrorMessage("Missing required parameter --avg-bandwidth");
  }
  if (input.HasParameter(kParamPeakBandwidth)) {
    if (ScaledRate(input, output, kParamPeakBandwidth, 1000, value))
      policy.SetPeakBps(value);
  } else if (required) {
    output.AddErrorMessage("Missing required parameter --peak-bandwidth");
  }
  if (input.HasParameter(kParamBurstSize)) {
    // The burst factor is 128 because 1 Kib is 1024 bits, which is 128 bytes. The factor 1000 used
    // for average and peak turns Kbps into bits per second.
    if (ScaledRate(input, output, kParamBurstSize, 128, value))
      policy.SetBurstSize(value);
  } else if (required) {
    output.AddErrorMessage("Missing required parameter --burst-size");
  }
}

void SetFailoverPolicy(const Fabrik::CallSpec::Input& input, Fabrik::CallSpec::Output& output,
                       NicTeamingPolicy& policy, const NicTeamingPolicy& current,
                       const std::vector<std::string>& connectedUplinks) {
  // An unknown value leaves the teaming type unchanged and adds an error. Later parameters are
  // still applied, so every problem is reported in one run.
  if (input.HasParameter(kParamLoadBalancing)) {
    const std::string& value = input.GetParameter(kParamLoadBalancing);
    const TeamChoice* choice = nullptr;
    for (const TeamChoice& entry : kTeamChoices)
      if (value == entry.value)
        choice = &entry;
    if (choice)
      policy.SetTeamingPolicy(choice->type);
    else
      output.AddErrorMessage("Unknown Load Balancing policy: " + value);
  }
  if (input.HasParameter(kParamFailureDetection)) {
    const std::string& value = input.GetParameter(kParamFailureDetection);
    // The criteria start from a default-constructed value and replace the policy's current
    // criteria as a whole; they are not merged with them.
    LinkCriteriaSelectionPolicy criteria;
    if (value == "link")
      criteria.SetBeacon(true);
    else if (value == "beacon")
      criteria.SetBeacon(false);
    else
      output.AddErrorMessage("Unknown failure detection type " + value);
    policy.SetLinkCriteria(criteria);
  }
  if (input.HasParameter(kParamNotifySwitches))
    policy.SetNotifySwitchOnFailure(input.GetParameterBool(kParamNotifySwitches));
  // Failback and rolling restoration are opposites: --failback=true stores rolling restoration as
  // false, and DescribeFailover inverts it back.
  if (input.HasParameter(kParamFailback))
    policy.SetRollingRestoration(!input.GetParameterBool(kParamFailback));

  bool hasActive = input.HasParameter(kParamActiveUplinks);
  bool hasStandby = input.HasParameter(kParamStandbyUplinks);
  // Without either list, the uplink order and the active count are left exactly as they are in
  // policy.
  if (!hasActive && !hasStandby)
    return;

  // order holds the active uplinks first and the standby ones after them. SetMaxActiveUplinks
  // gives the split point, so the count has to match how many active names lead the order.
  std::vector<std::string> order;
  if (hasActive) {
    AppendUplinks(input.GetParameter(kParamActiveUplinks),
                  "Unknown NIC name in active uplinks : ", connectedUplinks, order, output);
    // Counted after AppendUplinks, so rejected names are excluded and the count matches the active
    // names actually in order.
    auto activeCount = static_cast<int32_t>(order.size());
    if (!hasStandby) {
      // The present standby uplinks stay standby.
      std::vector<std::string> previous = current.GetUplinkOrder();
      // A negative stored count is treated as 0, which makes every previous uplink a standby one.
      std::size_t m = static_cast<std::size_t>(std::max(0, current.GetMaxActiveUplinks()));
      // The guard keeps previous.begin() + m inside the vector when the stored count reaches or
      // exceeds the length of the order.
      if (m < previous.size()) {
        // Example: current order a,b,c,d with 2 active, and --active-uplinks=c. From index 2, c is
        // erased because it is now active, and d stays. order becomes c,d with 1 active; a and b
        // leave the order and are then shown as unused.
        for (std::size_t i = m; i < previous.size();) {
          if (Contains(order, previous[i]))
            previous.erase(previous.begin() + static_cast<std::ptrdiff_t>(i));
          else
            ++i;
        }
        order.insert(order.end(), previous.begin() + static_cast<std::ptrdiff_t>(m),
                     previous.end());
      }
    }
    // Set whether or not standby is also given. When it is, the standby names are appended after
    // these active ones.
    policy.SetMaxActiveUplinks(activeCount);
  }
  if (hasStandby) {
    AppendUplinks(input.GetParameter(kParamStandbyUplinks),
                  "Unknown NIC name in standby uplinks : ", connectedUplinks, order, output);
    if (!hasActive) {
      // The present active uplinks stay active.
      std::vector<std::string> previous = current.GetUplinkOrder();
      // A negative stored count is again treated as 0, so no previous uplink stays active.
      int32_t m = std::max(0, current.GetMaxActiveUplinks());
      // Example: current order a,b,c,d with 2 active, and --standby-uplinks=b,d. a stays and i
      // becomes 1. b is erased and m drops to 1, which ends the loop. previous is now a,c,d and
      // keep is 1, so the result is a,b,d with 1 active; c, formerly standby, leaves the order.
      for (std::size_t i = 0; static_cast<int32_t>(i) < m && i < previous.size();) {
        if (Contains(order, previous[i])) {
          previous.erase(previous.begin() + static_cast<std::ptrdiff_t>(i));
          // Decrementing m instead of advancing i keeps the scan inside the original active
          // prefix, because the erase shifts the next name into index i.
          --m;
        } else {
          ++i;
        }
      }
      policy.SetMaxActiveUplinks(m);
      // keep clamps m to previous.size(), so the iterator range stays valid when the stored count
      // is larger than the order.
      std::size_t keep = std::min(static_cast<std::size_t>(m), previous.size());
      std::vector<std::string> merged(previous.begin(),
                                      previous.begin() + static_cast<std::ptrdiff_t>(keep));
      merged.insert(merged.end(), order.begin(), order.end());
      order = std::move(merged);
    }
  }
  // The check runs on a sorted copy so that order keeps its failover sequence. A duplicate can
  // come from one list repeating a name or from a name given in both lists, and AppendUplinks
  // detects neither.
  std::vector<std::string> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end()) {
    output.AddErrorMessage("some NICs appear in the input for more than once.");
    // Returning here skips SetUplinkOrder, so the policy keeps its old order, and the added error
    // message is reported in the output.
    return;
  }
  policy.SetUplinkOrder(order);
}

FailoverValues DescribeFailover(const NicTeamingPolicy& policy,
                                const std::vector<std::string>& uplinks) {
  FailoverValues values;
  values.loadBalancing = "unknown";
  for (const TeamShown& entry : kTeamShown)
    if (policy.GetTeamingPolicy() == entry.type)
      values.loadBalancing = entry.shown;
  const LinkCriteriaSelectionPolicy& criteria = policy.GetLinkCriteria();
  // Beacon is reported only when word 0 has BEACON_BIT set and word 1 has it clear; every other
  // combination is shown as "link".
  bool beacon = (criteria.GetFlagWord(0) & LinkCriteriaSelectionPolicy::BEACON_BIT) != 0 &&
                (criteria.GetFlagWord(1) & LinkCriteriaSelectionPolicy::BEACON_BIT) == 0;
  values.failureDetection = beacon ? "beacon" : "link";
  values.notifySwitches = policy.GetNotifySwitchOnFailure();
  values.failback = !policy.GetRollingRestoration();
  const std::vector<std::string>& order = policy.GetUplinkOrder();
  // Example: order a,b,c with a stored count of 5 gives n = 3, so all three are active and none is
  // standby. A negative count gives n = 0, so all three are standby.
  std::size_t n =
      std::min(static_cast<std::size_t>(std::max(0, policy.GetMaxActiveUplinks())), order.size());
  values.active.assign(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n));
  values.standby.assign(order.begin() + static_cast<std::ptrdiff_t>(n), order.end());
  // Unused lists the switch's uplinks that are missing from the order, in the switch's own
  // sequence. Names in the order that are not switch uplinks still appear as active or standby.
  for (const std::string& uplink : uplinks)
    if (!Contains(order, uplink))
      values.unused.push_back(uplink);
  return values;
}

ShapingValues DescribeShaping(const ShapingPolicy& policy) {
  // When shaping is disabled, the rates keep the -1 defaults of ShapingValues rather than showing
  // the stored rates.
  ShapingValues values;
  values.enabled = policy.IsEnabled();
  if (values.enabled) {
    // Integer division truncates, so 5999 bps shows as 5 Kbps and 1300 bytes as 10 Kib. Rates set
    // through SetShapingPolicy are exact multiples and come back unchanged.
    values.average = static_cast<long>(policy.GetAverageBps() / 1000);
    values.peak = static_cast<long>(policy.GetPeakBps() / 1000);
    values.burst = static_cast<long>(policy.GetBurstSize() / 128);
  }
  return values;
}

const std::vector<std::string>& FailoverFieldNames() {
  // Built once, on the first call. The order here is the order shown, and NewFailoverStructure
  // creates the same fields in the same order.
  static const std::vector<std::string> names = {
      kFieldLoadBalancing,  kFieldFailureDetection, kFieldNotifySwitches, kFieldFailback,
      kFieldActiveAdapters, kFieldStandbyAdapters,  kFieldUnusedAdapters};
  return names;
}

const std::vector<std::string>& SecurityFieldNames() {
  static const std::vector<std::string> names = {kFieldAllowPromiscuous, kFieldAllowMacChange,
                                                 kFieldAllowForgedTransmits};
  return names;
}

const std::vector<std::string>& ShapingFieldNames() {
  static const std::vector<std::string> names = {kFieldEnabled, kFieldAverageBandwidth,
                                                 kFieldPeakBandwidth, kFieldBurstSize};
  return names;
}

std::shared_ptr<MetaStruct> NewFailoverStructure(const std::string& name) {
  auto structure = MetaStruct::New(name);
  structure->SetField(kFieldLoadBalancing, MetaString::New());
  structure->SetField(kFieldFailureDetection, MetaString::New());
  structure->SetField(kFieldNotifySwitches, MetaBool::New());
  structure->SetField(kFieldFailback, MetaBool::New());
  structure->SetField(kFieldActiveAdapters, MetaList::New(Fabrik::MetaObj::String));
  structure->SetField(kFieldStandbyAdapters, MetaList::New(Fabrik::MetaObj::String));
  structure->SetField(kFieldUnusedAdapters, MetaList::New(Fabrik::MetaObj::String));
  return structure;
}

std::shared_ptr<MetaStruct> NewSecurityStructure(const std::string& name) {
  auto structure = MetaStruct::New(name);
  // The fields come from SecurityFieldNames, so the structure's field order follows that list.
  for (const std::string& field : SecurityFieldNames())
    structure->SetField(field, MetaBool::New());
  return structure;
}

std::shared_ptr<MetaStruct> NewShapingStructure(const std::string& name) {
  auto structure = MetaStruct::New(name);
  structure->SetField(kFieldEnabled, MetaBool::New());
  structure->SetField(kFieldAverageBandwidth, MetaInt::New());
  structure->SetField(kFieldPeakBandwidth, MetaInt::New());
  structure->SetField(kFieldBurstSize, MetaInt::New());
  return structure;
}

void SetFailoverFields(MetaStruct& result, const FailoverValues& values) {
  result.SetField(kFieldLoadBalancing, values.loadBalancing);
  result.SetField(kFieldFailureDetection, values.failureDetection);
  result.SetField(kFieldNotifySwitches, values.notifySwitches);
  result.SetField(kFieldFailback, values.failback);
  result.SetField(kFieldActiveAdapters, values.active);
  result.SetField(kFieldStandbyAdapters, values.standby);
  result.SetField(kFieldUnusedAdapters, values.unused);
}

void SetSecurityFields(MetaStruct& result, const PortSecurityPolicy& policy) {
  result.SetField(kFieldAllowPromiscuous, policy.GetAllowPromiscuous());
  result.SetField(kFieldAllowMacChange, policy.GetAllowMacAddressChange());
  result.SetField(kFieldAllowForgedTransmits, policy.GetAllowForgedTransmits());
}

void SetShapingFields(MetaStruct& result, const ShapingValues& values) {
  result.SetField(kFieldEnabled, values.enabled);
  result.SetField(kFieldAverageBandwidth, values.average);
  result.SetField(kFieldPeakBandwidth, values.peak);
  result.SetField(kFieldBurstSize, values.burst);
}

std::string JoinFields(const std::vector<std::string>& fields) {
  // The capacity is the number of fields plus their total length, one more than the n - 1 commas
  // need. For example, "a" and "bc" reserve 5 for "a,bc".
  std::size_t size = fields.size();
  for (const std::string& field : fields)
    size += field.size();
  std::string joined;
  joined.reserve(size);
  for (const std::string& field : fields) {
    // The comma depends on whether anything has been written yet, so the first field gets none.
    if (!joined.empty())
      joined += ',';
    joined += field;
  }
  return joined;
}
} // namespace CorvexCli::NetworkNamespace
