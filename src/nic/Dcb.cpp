//===- Dcb.cpp - DCB status of a physical NIC -----------------------------===//
//
// network nic dcb status get: one nested structure built from the NIC's DCB
// information object. The nested structures' fields are tables so that the
// template and the filling walk the same rows.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "nic.h"

#include "HostCtl/Lib.h"
#include "TvkCtl/Network/DcbInfoImpl.h"
#include "common/DcbFormat.h"
#include "nic/HwCommon.h"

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
using HostCtl::Network::DcbClassArray;
using HostCtl::Network::DcbIeeeEtsConfig;
using HostCtl::Network::DcbIeeePfcConfig;

namespace {

// Name of the single required input parameter; RunNicDcbStatusGet reads the NIC name through it.
const std::string kNicName = "nic-name";

const std::string kStatusStruct = "DCBStatus";
// Field names of the top-level result structure. kPfcConfiguration is reused as a field name
// inside the IEEE PFC structure, so one string labels two different fields.
const std::string kNicNameField = "Nic Name";
const std::string kMode = "Mode";
const std::string kEnabled = "Enabled";
const std::string kCapabilities = "Capabilities";
const std::string kPfcEnabled = "PFC Enabled";
const std::string kPfcConfiguration = "PFC Configuration";
const std::string kIeeePfc = "IEEE PFC Configuration";
const std::string kIeeeEts = "IEEE ETS Configuration";
const std::string kApps = "DCB Apps";

// Field names of the capabilities structure. kUpToTcMap is set in the structure but is not in
// kCapsDisplay, so it is absent from the default columns.
const std::string kCapsStruct = "DcbCapabilities";
const std::string kPriorityGroup = "Priority Group";
const std::string kPriorityFlowControl = "Priority Flow Control";
const std::string kUpToTcMap = "UP to TC Map";
const std::string kPgTrafficClasses = "PG Traffic Classes";
const std::string kPfcTrafficClasses = "PFC Traffic Classes";

// Field names of the IEEE ETS structure; the per-class arrays among them are listed again in
// kEtsArrays.
const std::string kEtsStruct = "DcbIeeeEtsConfig";
const std::string kWilling = "Willing Bit In ETS Config TLV";
const std::string kSupportedCapacity = "Supported Capacity";
const std::string kCreditBasedShaper = "Credit Based Shaper ETS Algorithm Supported";
const std::string kTxBandwidth = "TX Bandwidth Per TC";
const std::string kRxBandwidth = "RX Bandwidth Per TC";
const std::string kTsaTable = "TSA Assignment Table Per TC";
const std::string kPriorityAssignment = "Priority Assignment Per TC";
const std::string kRecommendedBandwidth = "Recommended TC Bandwidth Per TC";
const std::string kRecommendedBandwith = "Recommended TC Bandwith Per TC";
const std::string kRecommendedTsa = "Recommended TSA Assignment Per TC";
const std::string kRecommendedPriority = "Recommended Priority Assignment Per TC";

const std::string kPfcStruct = "DcbIeeePfcConfig";
const std::string kTrafficClasses = "Number Of Traffic Classes";
const std::string kMacsecBypass = "Macsec Bypass Capability Is Enabled";
const std::string kDelay = "Round Trip Propagation Delay Of Link";
const std::string kSentFrames = "Sent PFC Frames";
const std::string kReceivedFrames = "Received PFC Frames";

const std::string kAppsStruct = "DcbApps";
const std::string kAppType = "App Type";
const std::string kProtocolId = "Protocol ID";
const std::string kUserPriority = "User Priority";

/// A per-class array field of the ETS structure.
struct EtsArray {
  const std::string& field;                ///< Result field.
  DcbClassArray DcbIeeeEtsConfig::*member; ///< Record array.
};

// Each row names a result field and the DcbIeeeEtsConfig array that fills it, so adding a row adds
// both the template field and its filling. kEtsDisplay is separate and needs its own edit.
// kRecommendedBandwidth and kRecommendedBandwith both point at recommendedBandwidth, so the result
// carries the same text under two names, and only the first of them is in kEtsDisplay.
const EtsArray kEtsArrays[] = {
    {kTxBandwidth, &DcbIeeeEtsConfig::txBandwidth},
    {kRxBandwidth, &DcbIeeeEtsConfig::rxBandwidth},
    {kTsaTable, &DcbIeeeEtsConfig::tsaTable},
    {kPriorityAssignment, &DcbIeeeEtsConfig::priorityAssignment},
    {kRecommendedBandwidth, &DcbIeeeEtsConfig::recommendedBandwidth},
    {kRecommendedBandwith, &DcbIeeeEtsConfig::recommendedBandwidth},
    {kRecommendedTsa, &DcbIeeeEtsConfig::recommendedTsa},
    {kRecommendedPriority, &DcbIeeeEtsConfig::recommendedPriority},
};

// The NIC name is a required string parameter with the short form "n".
const ParameterDef kParams[] = {
    {kNicName, "n", Fabrik::CallSpec::String, true,
     "The name of the NIC for which you need the info. See \"nic list\" command."}};

// Default column lists, one per structure, each joined by NicHw::JoinFields. The order here sets
// column order and differs from the structure: ETS comes before PFC.
const std::string* const kStatusDisplay[] = {&kNicNameField, &kMode,       &kEnabled,
                                             &kCapabilities, &kPfcEnabled, &kPfcConfiguration,
                                             &kIeeeEts,      &kIeeePfc,    &kApps};
const std::string* const kCapsDisplay[] = {&kPriorityGroup, &kPriorityFlowControl,
                                           &kPgTrafficClasses, &kPfcTrafficClasses};
const std::string* const kEtsDisplay[] = {
    &kWilling,        &kSupportedCapacity,  &kCreditBasedShaper,  &kTxBandwidth,
    &kRxBandwidth,    &kTsaTable,           &kPriorityAssignment, &kRecommendedBandwidth,
    &kRecommendedTsa, &kRecommendedPriority};
const std::string* const kPfcDisplay[] = {&kTrafficClasses, &kPfcConfiguration, &kMacsecBypass,
                                          &kDelay,          &kSentFrames,       &kReceivedFrames};
const std::string* const kAppsFields[] = {&kAppType, &kProtocolId, &kUserPriority};

// Template for the capabilities structure: three flags and two class counts.
std::shared_ptr<MetaStruct> CapsStructure() {
  auto structure = MetaStruct::New(kCapsStruct);
  structure->SetField(kPriorityGroup, MetaBool::New());
  structure->SetField(kPriorityFlowControl, MetaBool::New());
  structure->SetField(kUpToTcMap, MetaBool::New());
  structure->SetField(kPgTrafficClasses, MetaInt::New());
  structure->SetField(kPfcTrafficClasses, MetaInt::New());
  return structure;
}

// Template for the IEEE PFC structure. The mask and the frame-count arrays are held as strings;
// the counts and delay are integers.
std::shared_ptr<MetaStruct> PfcStructure() {
  auto structure = MetaStruct::New(kPfcStruct);
  structure->SetField(kTrafficClasses, MetaInt::New());
  structure->SetField(kPfcConfiguration, MetaString::New());
  structure->SetField(kMacsecBypass, MetaInt::New());
  structure->SetField(kDelay, MetaInt::New());
  structure->SetField(kSentFrames, MetaString::New());
  structure->SetField(kReceivedFrames, MetaString::New());
  return structure;
}

// Template for the IEEE ETS structure. The loop adds one string field per kEtsArrays row, matching
// the loop that fills them in RunNicDcbStatusGet.
std::shared_ptr<MetaStruct> EtsStructure() {
  auto structure = MetaStruct::New(kEtsStruct);
  structure->SetField(kWilling, MetaInt::New());
  structure->SetField(kSupportedCapacity, MetaInt::New());
  structure->SetField(kCreditBasedShaper, MetaString::New());
  for (const EtsArray& array : kEtsArrays)
    structure->SetField(array.field, MetaString::New());
  return structure;
}

// Template for one app entry; every field is a string, built from kAppsFields.
std::shared_ptr<MetaStruct> AppsStructure() {
  return NicHw::StringStructure(kAppsStruct, kAppsFields);
}

} // namespace

// network nic dcb status get

static std::shared_ptr<MetaStruct> NicDcbStatusGetStructure() {
  // Template for the whole result; it also serves as ResultDef::StructureOf for the command. The
  // app list takes AppsStructure as the template of each element.
  auto structure = MetaStruct::New(kStatusStruct);
  structure->SetField(kNicNameField, MetaString::New());
  structure->SetField(kMode, MetaString::New());
  structure->SetField(kEnabled, MetaBool::New());
  structure->SetField(kCapabilities, CapsStructure());
  structure->SetField(kPfcEnabled, MetaBool::New());
  structure->SetField(kPfcConfiguration, MetaString::New());
  structure->SetField(kIeeePfc, PfcStructure());
  structure->SetField(kIeeeEts, EtsStructure());
  structure->SetField(kApps, MetaList::New(Fabrik::MetaObj::Struct, AppsStructure()));
  return structure;
}

// Builds a fresh structure and replaces every field with live data from one DcbInfoImpl. A
// HostCtlException thrown by the constructor or by any getter skips SetRootObject, so the caller
// gets only the error message and never a partial result. Other exception types are not caught
// here.
static void RunNicDcbStatusGet(const Input& input, Output& output) {
  try {
    const std::string& name = input.GetParameter(kNicName);
    TvkCtl::Network::DcbInfoImpl dcb(name);
    auto status = NicDcbStatusGetStructure();
    status->SetField(kNicNameField, name);
    status->SetField(kMode, DcbModeToString(dcb.GetMode()));
    status->SetField(kEnabled, dcb.IsEnabled());

    // Sub-structures are built from new templates and swapped in whole, replacing the empty
    // templates placed by NicDcbStatusGetStructure.
    HostCtl::Network::DcbCapabilities caps = dcb.GetCapabilities();
    auto capabilities = CapsStructure();
    capabilities->SetField(kPriorityGroup, caps.priorityGroup);
    capabilities->SetField(kPriorityFlowControl, caps.priorityFlowControl);
    capabilities->SetField(kUpToTcMap, caps.upToTcMap);
    // The class counts are widened to long to fill the integer fields of the template.
    capabilities->SetField(kPgTrafficClasses, static_cast<long>(caps.pgTrafficClasses));
    capabilities->SetField(kPfcTrafficClasses, static_cast<long>(caps.pfcTrafficClasses));
    status->SetField(kCapabilities, capabilities);

    status->SetField(kPfcEnabled, dcb.IsPfcEnabled());
    // The PFC mask is rendered as text by DcbIntMaskToString, matching the string field in the
    // template.
    status->SetField(kPfcConfiguration, DcbIntMaskToString(dcb.GetPfcConfig()));

    DcbIeeeEtsConfig etsConfig = dcb.GetIeeeEtsConfig();
    auto ets = EtsStructure();
    ets->SetField(kWilling, static_cast<long>(etsConfig.willing));
    ets->SetField(kSupportedCapacity, static_cast<long>(etsConfig.supportedCapacity));
    ets->SetField(kCreditBasedShaper, etsConfig.creditBasedShaper);
    // The pointer to member picks each array from etsConfig in turn, so this one loop covers every
    // kEtsArrays row.
    for (const EtsArray& array : kEtsArrays)
      ets->SetField(array.field, DcbArrayToString(etsConfig.*array.member));

    DcbIeeePfcConfig pfcConfig = dcb.GetIeeePfcConfig();
    auto pfc = PfcStructure();
    pfc->SetField(kTrafficClasses, static_cast<long>(pfcConfig.trafficClasses));
    pfc->SetField(kPfcConfiguration, DcbIntMaskToString(pfcConfig.mask));
    pfc->SetField(kMacsecBypass, static_cast<long>(pfcConfig.macsecBypass));
    pfc->SetField(kDelay, static_cast<long>(pfcConfig.delay));
    pfc->SetField(kSentFrames, DcbArrayToString(pfcConfig.sentFrames));
    pfc->SetField(kReceivedFrames, DcbArrayToString(pfcConfig.receivedFrames));
    status->SetField(kIeeePfc, pfc);
    status->SetField(kIeeeEts, ets);

    // Each app record becomes a new AppsStructure element. An empty vector yields an empty list
    // rather than a missing field.
    std::vector<HostCtl::Network::DcbAppInfo> entries = dcb.GetAppInfo();
    auto apps = MetaList::New(Fabrik::MetaObj::Struct, AppsStructure());
    apps->Reserve(entries.size());
    for (const HostCtl::Network::DcbAppInfo& entry : entries) {
      auto app = AppsStructure();
      app->SetField(kAppType, entry.appType);
      app->SetField(kProtocolId, entry.protocolId);
      app->SetField(kUserPriority, entry.userPriority);
      apps->Add(app);
    }
    status->SetField(kApps, apps);
    output.SetRootObject(status);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

// Column list for the top-level structure; each Columns function serves one entry of
// kNicDcbStatusGetOutput.
static std::string NicDcbStatusGetColumns() {
  return NicHw::JoinFields(kStatusDisplay);
}

// ETS columns, taken from kEtsDisplay, not from kEtsArrays.
static std::string NicDcbStatusGetColumns1() {
  return NicHw::JoinFields(kEtsDisplay);
}

static std::string NicDcbStatusGetColumns2() {
  return NicHw::JoinFields(kPfcDisplay);
}

// App columns use kAppsFields, the same table that built AppsStructure, so these columns always
// match the app fields.
static std::string NicDcbStatusGetColumns3() {
  return NicHw::JoinFields(kAppsFields);
}

static std::string NicDcbStatusGetColumns4() {
  return NicHw::JoinFields(kCapsDisplay);
}

// Each entry pairs a structure name with its column function. The names must equal those given to
// MetaStruct::New for the nested structures to pick up their columns.
constexpr OutputDefault kNicDcbStatusGetOutput[] = {
    {{"fields:", kStatusStruct}, {}, {}, NicDcbStatusGetColumns},
    {{"fields:", kEtsStruct}, {}, {}, NicDcbStatusGetColumns1},
    {{"fields:", kPfcStruct}, {}, {}, NicDcbStatusGetColumns2},
    {{"fields:", kAppsStruct}, {}, {}, NicDcbStatusGetColumns3},
    {{"fields:", kCapsStruct}, {}, {}, NicDcbStatusGetColumns4}};

// Registers the command with the simple formatter. NicDcbStatusGetStructure describes the result
// shape.
constexpr CommandDef kNicDcbStatusGetCommand = {
    .description = "Get the DCB information for a NIC.",
    .formatter = "simple",
    .output = kNicDcbStatusGetOutput,
    .parameters = kParams,
    .result = ResultDef::StructureOf(NicDcbStatusGetStructure),
    .run = RunNicDcbStatusGet,
};
CORVEX_DEFINE_COMMAND(NicDcbStatusGet, kNicDcbStatusGetCommand)

} // namespace CorvexCli::NetworkNamespace
