//===- NetworkRoots.cpp - Handles on the network roots of the host --------===//
//
// Every handle makes its operations object from the session's backend when
// it is constructed and forwards each call to it. What is the same on every
// host (the code-to-text tables, the default routes, host name rules) is
// answered here.
//
//===----------------------------------------------------------------------===//
#include "HostCtl/Lib.h"
#include "TvkCtl/Network/DcbInfoImpl.h"
#include "TvkCtl/Network/DnsConfigImpl.h"
#include "TvkCtl/Network/HostsFile.h"
#include "TvkCtl/Network/IpSecConfigImpl.h"
#include "TvkCtl/Network/NetstackInstanceImpl.h"
#include "TvkCtl/Network/NetworkInfoImpl.h"
#include "TvkCtl/Network/RoutingInfoImpl.h"
#include "TvkCtl/Network/TvkNicImpl.h"
#include "backend/Backend.h"

#include <algorithm>
#include <cctype>

namespace TvkCtl::Network {

using HostCtl::Backend::Current;
using HostCtl::Lib::HostCtlException;

// --- NetworkInfoImpl.

NetworkInfoImpl::NetworkInfoImpl() : ops_(Current().MakeNetwork()) {}
NetworkInfoImpl::~NetworkInfoImpl() = default;

#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  HOST_OP_FORWARD(NetworkInfoImpl, Ret, Name, Params, Args, Qual)
#include "backend/Network.def"
std::unique_ptr<HostCtl::Network::TvKernelNicInfo> NetworkInfoImpl::GetTvKernelNicInfo() {
  return ops_->GetTvKernelNicInfo();
}

// --- TvKernelNicInfoImpl and tag names.

namespace {

/// Tag names by type (index 0 is type 1). The plug-in builds help texts
/// from them when it registers, before any host is chosen.
const char* const kTagNames[] = {"HostConsole", "Driftway", "TwinRun",      "Replica",
                                 "ReplicaCopy", "Ambrel",   "SharedStore",  "StoreWitness",
                                 "ArchiveCopy", "TimeSync", "BlockOverTcp", "BlockOverRdma"};
constexpr int kTagCount = static_cast<int>(sizeof kTagNames / sizeof kTagNames[0]);

} // namespace

const char* TvkNicTagIdToName(HostCtl::Network::TvkNicTagType type) {
  if (type < 1 || type > kTagCount)
    return nullptr;
  return kTagNames[type - 1];
}

HostCtl::Network::TvkNicTagType TvkNicTagNameToId(const std::string& name) {
  for (int i = 0; i < kTagCount; ++i)
    if (name == kTagNames[i])
      return static_cast<HostCtl::Network::TvkNicTagType>(i + 1);
  return HostCtl::Network::TvkNicTagInvalid;
}

TvKernelNicInfoImpl::TvKernelNicInfoImpl() : ops_(Current().MakeKernelNics()) {}
TvKernelNicInfoImpl::~TvKernelNicInfoImpl() = default;

#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  HOST_OP_FORWARD(TvKernelNicInfoImpl, Ret, Name, Params, Args, Qual)
#include "backend/KernelNics.def"

// --- RoutingInfoImpl.

const HostCtl::Network::Ipv4Network
    RoutingInfoImpl::DEFAULT_IPV4_ROUTE(HostCtl::Network::Ipv4Address(0u),
                                        HostCtl::Network::Ipv4Address(0u));
const HostCtl::Network::Ipv6Network
    RoutingInfoImpl::DEFAULT_IPV6_ROUTE(HostCtl::Network::Ipv6Address(), 0);

RoutingInfoImpl::RoutingInfoImpl(std::string netstackKey)
    : netstack_(std::move(netstackKey)), ops_(Current().MakeRouting(netstack_)) {}
RoutingInfoImpl::~RoutingInfoImpl() = default;
RoutingInfoImpl::RoutingInfoImpl(RoutingInfoImpl&& other) noexcept = default;
RoutingInfoImpl& RoutingInfoImpl::operator=(RoutingInfoImpl&& other) noexcept = default;

void RoutingInfoImpl::SetNetstackInstanceKey(const std::string& key) {
  ops_->SetNetstackInstanceKey(key);
  netstack_ = key;
}

void RoutingInfoImpl::Refresh() {
  ops_->Refresh();
}
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  HOST_OP_FORWARD(RoutingInfoImpl, Ret, Name, Params, Args, Qual)
#include "backend/Routing.def"

const std::vector<std::string>& RoutingInfoImpl::NeighborTypeNames() {
  static const std::vector<std::string> names = {"Unknown", "Dynamic", "Static", "Local", "Router"};
  return names;
}

const std::vector<std::string>& RoutingInfoImpl::NeighborStateNames() {
  static const std::vector<std::string> names = {"Incomplete", "Reachable", "Stale",
                                                 "Delay",      "Probe",     "Unreachable"};
  return names;
}

namespace {
std::string NameOf(const std::vector<std::string>& names, int code) {
  return code >= 0 && static_cast<std::size_t>(code) < names.size() ? names[code] : names[0];
}
} // namespace

std::string
RoutingInfoImpl::GetIpv4NeighborType(const HostCtl::Network::Ipv4Neighbor& neighbor) const {
  return NameOf(NeighborTypeNames(), neighbor.GetTypeCode());
}

std::string
RoutingInfoImpl::GetIpv6NeighborType(const HostCtl::Network::Ipv6Neighbor& neighbor) const {
  return NameOf(NeighborTypeNames(), neighbor.GetTypeCode());
}

std::string
RoutingInfoImpl::GetIpv6NeighborState(const HostCtl::Network::Ipv6Neighbor& neighbor) const {
  return NameOf(NeighborStateNames(), neighbor.GetStateCode());
}

// --- NetstackInstanceImpl.

NetstackInstanceImpl::NetstackInstanceImpl(const std::string& key, uint32_t maxConnections,
                                           const std::string& ccAlgorithm, bool ipv6Enabled,
                                           uint32_t layoutVersion, const std::string& ecn)
    : ops_(Current().MakeNewNetstackInstance(key, maxConnections, ccAlgorithm, ipv6Enabled,
                                             layoutVersion, ecn)) {}
NetstackInstanceImpl::~NetstackInstanceImpl() = default;

std::vector<std::string> NetstackInstanceImpl::GetCongestionControlAlgorithmList() {
  return Current().GetCongestionControlAlgorithmList();
}

#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  HOST_OP_FORWARD(NetstackInstanceImpl, Ret, Name, Params, Args, Qual)
#include "backend/NetstackInstance.def"

// --- DnsConfigImpl.

DnsConfigImpl::DnsConfigImpl(const std::string& netstackKey)
    : ops_(Current().MakeDns(netstackKey)) {}
DnsConfigImpl::~DnsConfigImpl() = default;

#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  HOST_OP_FORWARD(DnsConfigImpl, Ret, Name, Params, Args, Qual)
#include "backend/Dns.def"

// --- DcbInfoImpl.

DcbInfoImpl::DcbInfoImpl(const std::string& nic) : ops_(Current().MakeDcb(nic)) {}
DcbInfoImpl::~DcbInfoImpl() = default;

#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  HOST_OP_FORWARD(DcbInfoImpl, Ret, Name, Params, Args, Qual)
#include "backend/Dcb.def"

// --- HostsFile.

HostsFile::HostsFile() : ops_(Current().MakeHostsTable()) {}
HostsFile::~HostsFile() = default;

#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  HOST_OP_FORWARD(HostsFile, Ret, Name, Params, Args, Qual)
#include "backend/HostsTable.def"

bool HostsFile::IsValidHostName(const std::string& name) {
  if (name.empty() || name.size() > 253)
    return false;
  std::size_t start = 0;
  while (true) {
    std::size_t dot = name.find('.', start);
    std::size_t end = dot == std::string::npos ? name.size() : dot;
    std::size_t length = end - start;
    if (length == 0 || length > 63 || name[start] == '-' || name[end - 1] == '-')
      return false;
    for (std::size_t i = start; i < end; ++i) {
      unsigned char c = static_cast<unsigned char>(name[i]);
      if (!std::isalnum(c) && c != '-')
        return false;
    }
    if (dot == std::string::npos)
      return true;
    start = dot + 1;
  }
}

// --- IpSecConfigImpl.

const std::array<std::string, 4> IpSecConfigImpl::SA_STATE = {"larval", "mature", "dying", "dead"};
const std::array<std::string, 3> IpSecConfigImpl::SA_MODE = {"transport", "tunnel", "any"};
const std::array<std::string, 3> IpSecConfigImpl::SA_ENCPT_ALG = {"null", "3des-cbc", "aes128-cbc"};
const std::array<std::string, 2> IpSecConfigImpl::SA_AUTH_ALG = {"hmac-sha1", "hmac-sha2-256"};
const std::array<std::string, 3> IpSecConfigImpl::SP_ACTION = {"none", "discard", "ipsec"};
const std::array<std::string, 2> IpSecConfigImpl::SP_DIRECTION = {"in", "out"};
const std::array<std::string, 4> IpSecConfigImpl::SP_UL_PROTO_TYPE = {"any", "tcp", "udp", "icmp6"};

namespace {

/// The code of \p text in the first \p count entries of \p table; \p dflt for
/// the empty text.
template <std::size_t N>
int ToCode(const std::array<std::string, N>& table, std::size_t count, const std::string& text,
           int dflt, const char* what) {
  if (text.empty())
    return dflt;
  auto end = table.begin() + static_cast<std::ptrdiff_t>(count);
  auto it = std::find(table.begin(), end, text);
  if (it == end)
    throw HostCtlException("Unknown IPsec " + std::string(what) + " '" + text + "'");
  return static_cast<int>(it - table.begin());
}

} // namespace

int IpSecConfigImpl::StringToIpSecMode(const std::string& text) {
  return ToCode(SA_MODE, 2, text, 0, "mode");
}
int IpSecConfigImpl::StringToIpSecEncyptAlgo(const std::string& text) {
  return ToCode(SA_ENCPT_ALG, SA_ENCPT_ALG.size(), text, 0, "encryption algorithm");
}
int IpSecConfigImpl::StringToIpSecAuthAlgo(const std::string& text) {
  return ToCode(SA_AUTH_ALG, SA_AUTH_ALG.size(), text, 0, "integrity algorithm");
}
int IpSecConfigImpl::StringToIpSecAction(const std::string& text) {
  return ToCode(SP_ACTION, SP_ACTION.size(), text, 0, "action");
}
int IpSecConfigImpl::StringToIpSecDirection(const std::string& text) {
  return ToCode(SP_DIRECTION, SP_DIRECTION.size(), text, 1, "direction");
}
int IpSecConfigImpl::StringToIpSecULProtoType(const std::string& text) {
  return ToCode(SP_UL_PROTO_TYPE, SP_UL_PROTO_TYPE.size(), text, 0, "protocol");
}

int IpSecConfigImpl::EncryptionKeyLength(int algorithm) {
  switch (algorithm) {
  case 1:
    return 24; // 3des-cbc: three 64-bit keys.
  case 2:
    return 16; // aes128-cbc.
  default:
    return 0; // null.
  }
}

int IpSecConfigImpl::IntegrityKeyLength(int algorithm) {
  return algorithm == 1 ? 32 : 20; // hmac-sha2-256, hmac-sha1.
}

IpSecConfigImpl::IpSecConfigImpl() : ops_(Current().MakeIpSec()) {}
IpSecConfigImpl::~IpSecConfigImpl() = default;

#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  HOST_OP_FORWARD(IpSecConfigImpl, Ret, Name, Params, Args, Qual)
#include "backend/IpSec.def"

} // namespace TvkCtl::Network
