//===- Ipsec.cpp - network ip ipsec sa|sp add, remove, list ---------------===//
//
// The IPsec commands translate the user's text into the host library's SA and
// SP records and back. Keys are taken from the command line and never shown.
//
//===----------------------------------------------------------------------===//
#include "common/CommandDef.h"
#include "ip.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Misc.h"
#include "HostCtl/Network/Address.h"
#include "TvkCtl/Network/IpSecConfigImpl.h"
#include "common/FieldTable.h"
#include "common/ParameterTable.h"
#include "ip/IpCommon.h"

#include <sstream>

namespace CorvexCli::NetworkNamespace {

using Fabrik::CallSpec::Input;
using Fabrik::CallSpec::InputSpec;
using Fabrik::CallSpec::Output;
using Fabrik::CallSpec::OutputSpec;
using Fabrik::MetaObj::MetaBool;
using Fabrik::MetaObj::MetaList;
using Fabrik::MetaObj::MetaStruct;
using HostCtl::Lib::HostCtlException;
using HostCtl::Network::IpSecSadParam;
using HostCtl::Network::IpSecSpdParam;
using TvkCtl::Network::IpSecConfigImpl;

namespace {

// Accepted values for the OneOf checks of the add commands. Mode serves both SA and SP add.
const EnumChoice kModeChoices[] = {{"transport"}, {"tunnel"}};
const EnumChoice kEncryptionChoices[] = {{"null"}, {"3des-cbc"}, {"aes128-cbc"}};
const EnumChoice kIntegrityChoices[] = {{"hmac-sha1"}, {"hmac-sha2-256"}};
const EnumChoice kActionChoices[] = {{"none"}, {"discard"}, {"ipsec"}};
const EnumChoice kUpperLayerChoices[] = {{"any"}, {"tcp"}, {"udp"}, {"icmp6"}};
const EnumChoice kFlowChoices[] = {{"in"}, {"out"}};

// Fields of "SecurityAssociation" and "SecurityPolicy".
const std::string kName = "Name";
const std::string kSourceAddress = "Source Address";
const std::string kDestinationAddress = "Destination Address";
const std::string kState = "State";
const std::string kSpi = "SPI";
const std::string kMode = "Mode";
const std::string kEncryptionAlgorithm = "Encryption Algorithm";
const std::string kIntegrityAlgorithm = "Integrity Algorithm";
const std::string kLifetime = "Lifetime";
const std::string kSourcePort = "Source Port";
const std::string kDestinationPort = "Destination Port";
const std::string kProtocol = "Protocol";
const std::string kFlow = "Flow";
const std::string kAction = "Action";
const std::string kSaName = "SA Name";

// The SA name that SP list treats as a policy whose unique SA has been deleted. Such rows get a
// trailing "*" and a footnote.
const std::string kUnknownSa = "UNKNOWN";
// Shown by SA remove when the given options match none of its three accepted shapes: name only,
// auto with source, destination and SPI, or remove-all alone.
const std::string kSaRemoveUsage =
    "Can not figure out which operation you want to perform.\n"
    "Remove a unique SA: Only specify the '--sa-name' option to remove a normal SA.\n"
    "Remove an auto SA: Set the '--sa-name' to 'auto'. You should also specify '--sa-source', "
    "'--sa-destination' and '--sa-spi' and omit '--remove-all' when removing an auto SA.\n"
    "Remove all SAs: You should only set the flag '--remove-all' to remove all SAs.";

/// The entry of \p table for \p code, or "" for a code outside it.
template <std::size_t N> std::string CodeText(const std::array<std::string, N>& table, int code) {
  // A negative code or one at or past N yields "" rather than indexing out of range. For example,
  // code 3 in a 3-entry table gives "".
  return code >= 0 && static_cast<std::size_t>(code) < N ? table[code] : std::string();
}

/// The text of an optional string parameter ("" when absent).
std::string Optional(const Input& input, const char* name) {
  // Lets absent optional options reach the StringTo* converters as an empty string instead of
  // failing in GetParameter.
  return input.HasParameter(name) ? input.GetParameter(name) : std::string();
}

/// The SPI of \p input's "sa-spi"; nothing (with the error added) when it is
/// not a hexadecimal number.
bool ReadSpi(const Input& input, Output& output, uint32_t& spi) {
  // Takes the option as present, so callers only use it where "sa-spi" is required or has been
  // checked with HasParameter.
  const std::string& text = input.GetParameter("sa-spi");
  // On success ParseSpiText has stored the value in spi. On failure spi is left untouched and the
  // error names the text as given.
  if (ParseSpiText(text, spi))
    return true;
  output.AddErrorMessage("Check the input value for '--sa-spi'. Should be hex integer. Got " +
                         text);
  return false;
}

/// Address text and prefix length of an SP end: "any" or an IPv6 network.
void ReadPolicyNetwork(const std::string& text, std::string& address, int& prefix) {
  // For "any" the network stays default-constructed, so the address and prefix are those of a
  // default Ipv6Network.
  HostCtl::Network::Ipv6Network network;
  if (text != "any")
    network = HostCtl::Network::Ipv6Network(text);
  // The address is written back in the library's own text form, not as the user typed it.
  address = network.GetAddress().GetStringAddress();
  prefix = network.GetNetmask();
}

} // namespace

// Returns false and leaves spi unchanged for empty text, non-hex text, trailing characters, or a
// value too large for 32 bits. For example, "1a2b" gives 0x1a2b (6699), while "1a2b " fails on the
// trailing blank.
bool ParseSpiText(const std::string& text, uint32_t& spi) {
  // Read as the stream reads a hex number: leading blanks and a "+" are
  // taken, but a "-" is refused rather than wrapped around to a large SPI.
  if (text.find('-') != std::string::npos)
    return false;
  // The stream is created per call, so the hex flag set below affects nothing outside this
  // function.
  std::istringstream stream(text);
  uint32_t value = 0;
  // An out-of-range number sets failbit during extraction, so "100000000" is refused by the check
  // below rather than truncated.
  stream >> std::hex >> value;
  // The peek test rejects partial reads such as "12zz", where the extraction itself succeeds and
  // leaves "zz" unread.
  if (stream.fail() || stream.peek() != std::char_traits<char>::eof())
    return false;
  spi = value;
  return true;
}

// Formats an SA lifetime in seconds; 0 means no limit. Each part that is present ends with a
// space. For example, 3725 gives "1h 2m 5s ", 60 gives "1m ", and 7200 gives "2h ".
std::string ConvertToHrsMinsAndSecs(uint64_t seconds) {
  if (seconds == 0)
    return "infinite";
  // The hours are only printed when seconds is at least 3600. Minutes and seconds come from the
  // remainder below an hour.
  uint64_t hours = seconds / 3600;
  uint64_t rest = seconds % 3600;
  std::string text;
  if (seconds >= 3600)
    text += std::to_string(hours) + "h ";
  if (rest >= 60)
    text += std::to_string(rest / 60) + "m ";
  if (rest % 60 != 0)
    text += std::to_string(rest % 60) + "s ";
  return text;
}

// network ip ipsec sa add

static std::shared_ptr<InputSpec> IpIpsecSAAddInputSpec() {
  using Fabrik::CallSpec::String;
  // Entries are name, short letter, kind, required, help, then an optional value check. The
  // encryption key is optional here because its need depends on the algorithm, which the run
  // function checks.
  return MakeInputSpec({
      {"sa-name", "n", String, true, "Name for the Security Association to be added."},
      {"sa-source", "s", String, true,
       "Ipv6 address of Security Association source. Can be specified a correct IPv6 address."},
      {"sa-destination", "d", String, true,
       "Ipv6 address of Security Association destination. Can be specified a correct IPv6 "
       "address."},
      {"sa-mode", "m", String, false, "Security Association mode. Should be one in set %ENUM%.",
       ParameterCheck::OneOf(kModeChoices)},
      {"sa-spi", "p", String, true, "SPI value for the Security Association(hex)."},
      {"encryption-algorithm", "e", String, true,
       "Encryption algorithm for the Security Association. Should be one in set %ENUM%.",
       ParameterCheck::OneOf(kEncryptionChoices)},
      {"encryption-key", "k", String, false,
       "Encryption key(ASCII or hex). Length of hex key is dependent upon algorithm used. "
       "Required when a encryption algorithm has been specified."},
      {"integrity-algorithm", "i", String, true,
       "Integrity algorithm for the Security Association. Should be one in set %ENUM%.",
       ParameterCheck::OneOf(kIntegrityChoices)},
      {"integrity-key", "K", String, true,
       "Integrity key(ASCII or hex). Length of hex key is dependent upon algorithm used."},
  });
}

// Builds an IpSecSadParam from the options and hands it to the library. Each failure reports an
// error and returns before SetRootObject, so true is output only after AddSADConfig returns.
static void RunIpIpsecSAAdd(const Input& input, Output& output) {
  try {
    // Created before any option is read, so a library exception from the constructor is reported
    // like any other.
    IpSecConfigImpl ipsec;
    IpSecSadParam sa;
    sa.name = input.GetParameter("sa-name");
    // Parsing through Ipv6Address both validates the text and normalizes it. A bad address is
    // expected to surface as HostCtlException, which the catch below reports.
    sa.srcAddress =
        HostCtl::Network::Ipv6Address(input.GetParameter("sa-source")).GetStringAddress();
    sa.dstAddress =
        HostCtl::Network::Ipv6Address(input.GetParameter("sa-destination")).GetStringAddress();
    // The SPI is checked before the algorithm and key options are read. A bad SPI therefore stops
    // the command before the key checks below.
    if (!ReadSpi(input, output, sa.spi))
      return;
    // The mode is optional, so an absent "sa-mode" reaches the converter as "".
    sa.mode = IpSecConfigImpl::StringToIpSecMode(Optional(input, "sa-mode"));
    const std::string& encryption = input.GetParameter("encryption-algorithm");
    sa.encryptionAlgorithm = IpSecConfigImpl::StringToIpSecEncyptAlgo(encryption);
    sa.integrityAlgorithm =
        IpSecConfigImpl::StringToIpSecAuthAlgo(input.GetParameter("integrity-algorithm"));
    // The keys are copied into the record and not echoed in any output.
    sa.integrityKey = input.GetParameter("integrity-key");
    // Only the "null" cipher may be added without an encryption key. Every other choice needs
    // "--encryption-key", or the command fails with no SA added.
    if (input.HasParameter("encryption-key")) {
      sa.encryptionKey = input.GetParameter("encryption-key");
    } else if (encryption != "null") {
      output.AddErrorMessage("Missing encryption key");
      return;
    }
    // Library errors surface as HostCtlException and skip the true result.
    ipsec.AddSADConfig(sa);
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kIpIpsecSAAddCommand = {
    .description = "Add a Security Association.",
    .inputSpec = IpIpsecSAAddInputSpec,
    .run = RunIpIpsecSAAdd,
};
CORVEX_DEFINE_COMMAND(IpIpsecSAAdd, kIpIpsecSAAddCommand)

// network ip ipsec sa remove

static std::shared_ptr<InputSpec> IpIpsecSARemoveInputSpec() {
  using Fabrik::CallSpec::Flag;
  using Fabrik::CallSpec::String;
  // Every option here is optional. Which combination is allowed is decided in the run function,
  // not by the spec.
  return MakeInputSpec({
      {"sa-name", "n", String, false,
       "Name for the Security Association to be removed. Specify 'auto' to remove an auto SA."},
      {"remove-all", "a", Flag, false, "Set to remove all Security Associations."},
      {"sa-source", "s", String, false,
       "Ipv6 address of Security Association source. This option needs to be specified when "
       "removing an auto SA."},
      {"sa-destination", "d", String, false,
       "Ipv6 address of Security Association destination. This option needs to be specified "
       "when removing an auto SA."},
      {"sa-spi", "p", String, false,
       "SPI value for the Security Association (hex). This option needs to be specified when "
       "removing an auto SA"},
  });
}

// Dispatches on which options are present, accepting exactly three shapes and rejecting every mix
// with the usage text.
static void RunIpIpsecSARemove(const Input& input, Output& output) {
  try {
    bool hasName = input.HasParameter("sa-name");
    bool all = input.IsFlagSet("remove-all");
    bool hasSource = input.HasParameter("sa-source");
    bool hasDestination = input.HasParameter("sa-destination");
    bool hasSpi = input.HasParameter("sa-spi");
    // Any of the three auto-SA options rules out the plain-name and remove-all shapes.
    bool anyAutoPart = hasSource || hasDestination || hasSpi;
    // GetParameter is only called when the name is present, so a missing name is never read.
    bool isAuto = hasName && input.GetParameter("sa-name") == "auto";
    IpSecConfigImpl ipsec;
    // Plain removal by name: any source, destination, SPI or remove-all alongside a normal name is
    // rejected. For example, "-n x -p 1" falls through to the usage text.
    if (hasName && !isAuto && !all && !anyAutoPart) {
      ipsec.RemoveSADConfig(input.GetParameter("sa-name"));
    } else if (isAuto && hasSource && hasDestination && hasSpi && !all) {
      IpSecSadParam sa;
      sa.name = "auto";
      // Addresses go to the library as typed, without the Ipv6Address step used by SA add.
      sa.srcAddress = input.GetParameter("sa-source");
      sa.dstAddress = input.GetParameter("sa-destination");
      // A text that is not hexadecimal would name some other SA: refuse it.
      if (!ReadSpi(input, output, sa.spi))
        return;
      ipsec.RemoveAutoSADConfig(sa);
    } else if (all && !hasName && !anyAutoPart) {
      // Flushing is only reached when remove-all is given with no name and no auto-SA option.
      ipsec.FlushSADConfig();
    } else {
      output.AddErrorMessage(kSaRemoveUsage);
      // Returns before SetRootObject so the usage error is not paired with a true result.
      return;
    }
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kIpIpsecSARemoveCommand = {
    .description = "Operation to remove Security Association(s)",
    .inputSpec = IpIpsecSARemoveInputSpec,
    .run = RunIpIpsecSARemove,
};
CORVEX_DEFINE_COMMAND(IpIpsecSARemove, kIpIpsecSARemoveCommand)

// network ip ipsec sa list

static std::shared_ptr<MetaStruct> IpIpsecSAListStructure() {
  using Fabrik::MetaObj::String;
  // Every column is text, including SPI and lifetime, which the list run function formats.
  return MakeStructure("SecurityAssociation", {{kName, FieldKind::String},
                                               {kSourceAddress, FieldKind::String},
                                               {kDestinationAddress, FieldKind::String},
                                               {kState, FieldKind::String},
                                               {kSpi, FieldKind::String},
                                               {kMode, FieldKind::String},
                                               {kEncryptionAlgorithm, FieldKind::String},
                                               {kIntegrityAlgorithm, FieldKind::String},
                                               {kLifetime, FieldKind::String}});
}

// Reads all SAs from the library and turns each into one row of text fields. The numeric codes
// become names through the library tables.
static void RunIpIpsecSAList(const Input& /*input*/, Output& output) {
  try {
    IpSecConfigImpl ipsec;
    std::vector<IpSecSadParam> sas;
    ipsec.GetSADConfigList(sas);
    // The element structure given to the list is the same shape that each row is built from below.
    auto list = MetaList::New(Fabrik::MetaObj::Struct, IpIpsecSAListStructure());
    for (const IpSecSadParam& sa : sas) {
      // A fresh structure per row, so fields set for one SA never carry into the next.
      auto row = IpIpsecSAListStructure();
      row->SetField(kName, sa.name);
      row->SetField(kSourceAddress, sa.srcAddress);
      row->SetField(kDestinationAddress, sa.dstAddress);
      // A state code outside SA_STATE shows as an empty cell. The same holds for mode and the
      // algorithms below.
      row->SetField(kState, CodeText(IpSecConfigImpl::SA_STATE, sa.state));
      // The SPI is shown in the same hex form that "--sa-spi" accepts, with a "0x" prefix. For
      // example, 6699 shows as 0x1a2b.
      row->SetField(kSpi, HostCtl::Misc::StrPrintf("0x%x", sa.spi));
      row->SetField(kMode, CodeText(IpSecConfigImpl::SA_MODE, sa.mode));
      row->SetField(kEncryptionAlgorithm,
                    CodeText(IpSecConfigImpl::SA_ENCPT_ALG, sa.encryptionAlgorithm));
      row->SetField(kIntegrityAlgorithm,
                    CodeText(IpSecConfigImpl::SA_AUTH_ALG, sa.integrityAlgorithm));
      row->SetField(kLifetime, ConvertToHrsMinsAndSecs(sa.lifetime));
      list->Add(row);
    }
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

// Column order for the table formatter. It matches the field names of the SecurityAssociation
// structure.
constexpr TextRef kIpIpsecSAListColumns[] = {
    kName, kSourceAddress,       kDestinationAddress, kState,   kSpi,
    kMode, kEncryptionAlgorithm, kIntegrityAlgorithm, kLifetime};
constexpr OutputDefault kIpIpsecSAListOutput[] = {
    {{"fields:SecurityAssociation"}, {}, kIpIpsecSAListColumns}};

constexpr CommandDef kIpIpsecSAListCommand = {
    .description = "List configured Security Associations",
    .formatter = "table",
    .output = kIpIpsecSAListOutput,
    .result = ResultDef::ListOf(IpIpsecSAListStructure),
    .run = RunIpIpsecSAList,
};
CORVEX_DEFINE_COMMAND(IpIpsecSAList, kIpIpsecSAListCommand)

// network ip ipsec sp add

static std::shared_ptr<InputSpec> IpIpsecSPAddInputSpec() {
  using Fabrik::CallSpec::Integer;
  using Fabrik::CallSpec::String;
  // Ports are typed Integer so GetParameterInt can read them. Their 0 to 65535 range is checked in
  // the run function.
  return MakeInputSpec({
      {"sp-name", "n", String, true, "Name for the Security Policy to be added."},
      {"sa-name", "a", String, false,
       "Name for the Security Association. Not being Specified lets tarvik automatically choose "
       "an Security Association. If no applicable Security Association exists, then tarvik may "
       "request one using IKE."},
      {"sp-source", "s", String, true,
       "Ipv6 address and prefix length of Security Policy source. Can be specified as 'any' or a "
       "correct IPv6 network address."},
      {"sp-destination", "d", String, true,
       "Ipv6 address and prefix length of Security Policy destination. Can be specified as 'any' "
       "or a correct Ipv6 network address."},
      {"sp-mode", "m", String, false, "Security Policy mode. Should be one in set %ENUM%.",
       ParameterCheck::OneOf(kModeChoices)},
      {"source-port", "p", Integer, true, "Source Port for Security Policy. '0' stands for 'any'"},
      {"destination-port", "P", Integer, true,
       "Destination Port for Security Policy. '0' stands for 'any'"},
      {"action", "A", String, false, "Action for Security Policy. Should be one in set %ENUM%.",
       ParameterCheck::OneOf(kActionChoices)},
      {"upper-layer-protocol", "u", String, false,
       "Upper layer protocol for Security Policy, Should be one in set %ENUM%.",
       ParameterCheck::OneOf(kUpperLayerChoices)},
      {"flow-direction", "w", String, false,
       "Flow direction for Security Policy. Should be one in set %ENUM%.",
       ParameterCheck::OneOf(kFlowChoices)},
  });
}

// Builds an IpSecSpdParam from the options and hands it to AddSPDConfig, with true as the result
// on success.
static void RunIpIpsecSPAdd(const Input& input, Output& output) {
  try {
    IpSecConfigImpl ipsec;
    IpSecSpdParam sp;
    // Each end becomes an address text and prefix length. The text "any" takes the default
    // network, as shown in ReadPolicyNetwork.
    ReadPolicyNetwork(input.GetParameter("sp-source"), sp.srcAddress, sp.srcPrefixLength);
    long sourcePort = input.GetParameterInt("source-port");
    ReadPolicyNetwork(input.GetParameter("sp-destination"), sp.dstAddress, sp.dstPrefixLength);
    long destinationPort = input.GetParameterInt("destination-port");
    // The spec only guarantees integers, so the port range is checked here before narrowing to
    // uint32_t. The throw is caught below and reported like a library error. For example, 70000 or
    // -1 is refused.
    if (sourcePort < 0 || sourcePort > 65535 || destinationPort < 0 || destinationPort > 65535)
      throw HostCtlException("Ports must be in the range 0 to 65535");
    sp.srcPort = static_cast<uint32_t>(sourcePort);
    sp.dstPort = static_cast<uint32_t>(destinationPort);
    // The protocol and direction are optional, so an absent one reaches its converter as "".
    sp.ulProto = IpSecConfigImpl::StringToIpSecULProtoType(Optional(input, "upper-layer-protocol"));
    sp.direction = IpSecConfigImpl::StringToIpSecDirection(Optional(input, "flow-direction"));
    std::string action = Optional(input, "action");
    sp.action = IpSecConfigImpl::StringToIpSecAction(action);
    // Mode and SA name are only set for the ipsec action. For "none", "discard" or an absent
    // action, both fields stay as the default IpSecSpdParam leaves them, even if they were given.
    if (action == "ipsec") {
      sp.mode = IpSecConfigImpl::StringToIpSecMode(Optional(input, "sp-mode"));
      // An empty SA name results when "--sa-name" is absent. Per the option's help, this lets the
      // SA be chosen automatically.
      sp.saName = Optional(input, "sa-name");
    }
    sp.name = input.GetParameter("sp-name");
    ipsec.AddSPDConfig(sp);
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kIpIpsecSPAddCommand = {
    .description = "Add a Security Policy.",
    .inputSpec = IpIpsecSPAddInputSpec,
    .run = RunIpIpsecSPAdd,
};
CORVEX_DEFINE_COMMAND(IpIpsecSPAdd, kIpIpsecSPAddCommand)

// network ip ipsec sp remove

const ParameterDef kIpIpsecSPRemoveParameters[] = {
    {"sp-name", "n", Fabrik::CallSpec::String, false,
     "Name for the Security Policy to be removed."},
    {"remove-all", "a", Fabrik::CallSpec::Flag, false, "Set to remove all Security Policys"},
};

// Removes one policy by name, or all of them with remove-all. Giving both options or neither adds
// an error message.
static void RunIpIpsecSPRemove(const Input& input, Output& output) {
  try {
    bool hasName = input.HasParameter("sp-name");
    bool all = input.IsFlagSet("remove-all");
    IpSecConfigImpl ipsec;
    if (hasName && !all)
      ipsec.RemoveSPDConfig(input.GetParameter("sp-name"));
    else if (all && !hasName)
      ipsec.FlushSPDConfig();
    else
      output.AddErrorMessage("You should specify exactly one of : --remove-all, --sa-name");
    // Reached after the error branch as well, so a usage error is still followed by a true root
    // object.
    output.SetRootObject(MetaBool::New(true));
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

constexpr CommandDef kIpIpsecSPRemoveCommand = {
    .description = "Operation to remove Security Policy",
    .parameters = kIpIpsecSPRemoveParameters,
    .run = RunIpIpsecSPRemove,
};
CORVEX_DEFINE_COMMAND(IpIpsecSPRemove, kIpIpsecSPRemoveCommand)

// network ip ipsec sp list

static std::shared_ptr<MetaStruct> IpIpsecSPListStructure() {
  using Fabrik::MetaObj::Integer;
  using Fabrik::MetaObj::String;
  // Ports are Integer fields here, unlike SA list, where every column is text.
  return MakeStructure("SecurityPolicy", {{kName, FieldKind::String},
                                          {kSourceAddress, FieldKind::String},
                                          {kSourcePort, FieldKind::Integer},
                                          {kDestinationAddress, FieldKind::String},
                                          {kDestinationPort, FieldKind::Integer},
                                          {kProtocol, FieldKind::String},
                                          {kFlow, FieldKind::String},
                                          {kAction, FieldKind::String},
                                          {kMode, FieldKind::String},
                                          {kSaName, FieldKind::String}});
}

// Reads all SPs and builds one row each. Addresses show as address/prefix, for example
// "2001:db8::/32", and codes become names through the library tables.
static void RunIpIpsecSPList(const Input& /*input*/, Output& output) {
  try {
    IpSecConfigImpl ipsec;
    std::vector<IpSecSpdParam> sps;
    ipsec.GetSPDConfigList(sps);
    auto list = MetaList::New(Fabrik::MetaObj::Struct, IpIpsecSPListStructure());
    bool lostSa = false;
    for (const IpSecSpdParam& sp : sps) {
      auto row = IpIpsecSPListStructure();
      row->SetField(kName, sp.name);
      row->SetField(kSourceAddress, sp.srcAddress + "/" + std::to_string(sp.srcPrefixLength));
      // The ports are widened to long to match the Integer fields of the structure.
      row->SetField(kSourcePort, static_cast<long>(sp.srcPort));
      row->SetField(kDestinationAddress, sp.dstAddress + "/" + std::to_string(sp.dstPrefixLength));
      row->SetField(kDestinationPort, static_cast<long>(sp.dstPort));
      row->SetField(kProtocol, CodeText(IpSecConfigImpl::SP_UL_PROTO_TYPE, sp.ulProto));
      row->SetField(kFlow, CodeText(IpSecConfigImpl::SP_DIRECTION, sp.direction));
      row->SetField(kAction, CodeText(IpSecConfigImpl::SP_ACTION, sp.action));
      // The policy mode is named through the SA mode table, the same one SA list uses.
      row->SetField(kMode, CodeText(IpSecConfigImpl::SA_MODE, sp.mode));
      // An SP whose SA name is the UNKNOWN marker is flagged with "*", and the footnote below is
      // added once however many rows match.
      if (sp.saName == kUnknownSa) {
        row->SetField(kSaName, kUnknownSa + "*");
        lostSa = true;
      } else {
        row->SetField(kSaName, sp.saName);
      }
      list->Add(row);
    }
    // The footnote is added as an error message, but the list is still set as the result, so the
    // rows appear together with the notice.
    if (lostSa)
      output.AddErrorMessage("*Some SPs with unique but deleted SAs were found. Please remove "
                             "these SPs as they cannot be used anymore.");
    output.SetRootObject(list);
  } catch (const HostCtlException& e) {
    output.AddErrorMessage(e.what());
  }
}

// Column order for the table formatter. It matches the field names of the SecurityPolicy
// structure.
constexpr TextRef kIpIpsecSPListColumns[] = {
    kName,   kSourceAddress, kSourcePort, kDestinationAddress, kDestinationPort, kProtocol, kFlow,
    kAction, kMode,          kSaName};
constexpr OutputDefault kIpIpsecSPListOutput[] = {
    {{"fields:SecurityPolicy"}, {}, kIpIpsecSPListColumns}};

constexpr CommandDef kIpIpsecSPListCommand = {
    .description = "List configured Security Policys",
    .formatter = "table",
    .output = kIpIpsecSPListOutput,
    .result = ResultDef::ListOf(IpIpsecSPListStructure),
    .run = RunIpIpsecSPList,
};
CORVEX_DEFINE_COMMAND(IpIpsecSPList, kIpIpsecSPListCommand)

} // namespace CorvexCli::NetworkNamespace
