//===- NetworkRoots.cpp - Handles on the network roots of the host --------===//
//
// Every handle makes its operations object from the session's backend when
// it is constructed and forwards each call to it. What is the same on every
// host (the code-to-text tables, the default routes, host name rules) is
// answered here.
//
//===----------------------------------------------------------------------===//
#include "HostCtl/Lib.h"
#include "HostCtl/Values/Names.h"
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

namespace TvkCtl::Network {

using HostCtl::Backend::Current;
using HostCtl::Lib::HostCtlException;

// --- NetworkInfoImpl.

NetworkInfoImpl::NetworkInfoImpl() : ops_(Current().MakeNetwork()) {}
NetworkInfoImpl::~NetworkInfoImpl() = default;

// Each HOST_OP entry of the included list becomes, through HOST_OP_FORWARD, a NetworkInfoImpl
// member with that return type, name, parameters and qualifiers.
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  HOST_OP_FORWARD(NetworkInfoImpl, Ret, Name, Params, Args, Qual)
#include "backend/Network.def"
// Written by hand outside the list; it returns the backend's kernel NIC handle as it comes.
std::unique_ptr<HostCtl::Network::TvKernelNicInfo> NetworkInfoImpl::GetTvKernelNicInfo() {
  return ops_->GetTvKernelNicInfo();
}

// --- TvKernelNicInfoImpl and tag names.

const char* TvkNicTagIdToName(HostCtl::Network::TvkNicTagType type) {
  // Tag type to text, through the shared names table.
  return HostCtl::Values::NicTagName(type);
}

HostCtl::Network::TvkNicTagType TvkNicTagNameToId(const std::string& name) {
  // Reverse lookup: codes from 1 upward are tried until NicTagName returns null, so code 0 is
  // never returned, and an unmatched name gives TvkNicTagInvalid.
  for (int type = 1; const char* tag = HostCtl::Values::NicTagName(type); ++type)
    if (name == tag)
      return static_cast<HostCtl::Network::TvkNicTagType>(type);
  return HostCtl::Network::TvkNicTagInvalid;
}

TvKernelNicInfoImpl::TvKernelNicInfoImpl() : ops_(Current().MakeKernelNics()) {}
TvKernelNicInfoImpl::~TvKernelNicInfoImpl() = default;

// The same forwarding pattern, for the kernel NIC operations.
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  HOST_OP_FORWARD(TvKernelNicInfoImpl, Ret, Name, Params, Args, Qual)
#include "backend/KernelNics.def"

// --- RoutingInfoImpl.

RoutingInfoImpl::RoutingInfoImpl(std::string netstackKey)
    : netstack_(std::move(netstackKey)), ops_(Current().MakeRouting(netstack_)) {}
RoutingInfoImpl::~RoutingInfoImpl() = default;
// Moves are defaulted, so the key and the operations object always travel together.
RoutingInfoImpl::RoutingInfoImpl(RoutingInfoImpl&& other) noexcept = default;
RoutingInfoImpl& RoutingInfoImpl::operator=(RoutingInfoImpl&& other) noexcept = default;

void RoutingInfoImpl::SetNetstackInstanceKey(const std::string& key) {
  // The backend is switched first, so when it throws the stored key is still the one the
  // operations use.
  ops_->SetNetstackInstanceKey(key);
  netstack_ = key;
}

void RoutingInfoImpl::Refresh() {
  ops_->Refresh();
}
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  HOST_OP_FORWARD(RoutingInfoImpl, Ret, Name, Params, Args, Qual)
#include "backend/Routing.def"

// The same shared tables on every host; a code is an index into them.
const std::vector<std::string>& RoutingInfoImpl::NeighborTypeNames() {
  return HostCtl::Values::NeighborTypeNames();
}

const std::vector<std::string>& RoutingInfoImpl::NeighborStateNames() {
  return HostCtl::Values::NeighborStateNames();
}

namespace {
std::string NameOf(const std::vector<std::string>& names, int code) {
  // Codes outside the table fall back to its first entry, so the table must hold at least one
  // name.
  return code >= 0 && static_cast<std::size_t>(code) < names.size() ? names[code] : names[0];
}
} // namespace

std::string
RoutingInfoImpl::GetIpv4NeighborType(const HostCtl::Network::Ipv4Neighbor& neighbor) const {
  // IPv4 and IPv6 neighbors share one table of type names.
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
  // Asked of the session's backend directly, with no instance needed.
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
  // Host name rules are the same on every host and never touch the backend.
  return HostCtl::Values::IsValidHostName(name);
}

// --- IpSecConfigImpl.

namespace {

/// The code of \p text in the first \p count entries of \p table; \p dflt for
/// the empty text.
template <std::size_t N>
int ToCode(const std::array<std::string, N>& table, std::size_t count, const std::string& text,
           int dflt, const char* what) {
  // Empty text stands for the default code and is never looked up.
  if (text.empty())
    return dflt;
  // Only the first count entries are searched, so later entries of the table are never returned.
  auto end = table.begin() + static_cast<std::ptrdiff_t>(count);
  auto it = std::find(table.begin(), end, text);
  // Unknown text throws, naming what was being parsed and the text itself.
  if (it == end)
    throw HostCtlException("Unknown IPsec " + std::string(what) + " '" + text + "'");
  // The code is the entry's index, so the third entry gives 2.
  return static_cast<int>(it - table.begin());
}

} // namespace

int IpSecConfigImpl::StringToIpSecMode(const std::string& text) {
  // Only the first two mode entries can be named.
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
  // Direction defaults to code 1; every other conversion here defaults to 0.
  return ToCode(SP_DIRECTION, SP_DIRECTION.size(), text, 1, "direction");
}
int IpSecConfigImpl::StringToIpSecULProtoType(const std::string& text) {
  return ToCode(SP_UL_PROTO_TYPE, SP_UL_PROTO_TYPE.size(), text, 0, "protocol");
}

int IpSecConfigImpl::EncryptionKeyLength(int algorithm) {
  // Key lengths come from shared tables, by algorithm code.
  return HostCtl::Values::IpSecEncryptionKeyLength(algorithm);
}

int IpSecConfigImpl::IntegrityKeyLength(int algorithm) {
  return HostCtl::Values::IpSecIntegrityKeyLength(algorithm);
}

// The operations object comes from the backend that is current when the handle is constructed.
IpSecConfigImpl::IpSecConfigImpl() : ops_(Current().MakeIpSec()) {}
IpSecConfigImpl::~IpSecConfigImpl() = default;

#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  HOST_OP_FORWARD(IpSecConfigImpl, Ret, Name, Params, Args, Qual)
#include "backend/IpSec.def"

} // namespace TvkCtl::Network
