//===- Values.cpp - What every host and the store agree on -----------------===//
//
// The definitions of the value headers (HostCtl/Values): code tables, default
// routes and naming rules. The handles hand them on under their own names.
//
//===----------------------------------------------------------------------===//
#include "HostCtl/Values/IpSec.h"
#include "HostCtl/Values/Names.h"
#include "HostCtl/Values/Routes.h"

#include <cctype>

namespace HostCtl::Values {

const Network::Ipv4Network kDefaultIpv4Route(Network::Ipv4Address(0u), Network::Ipv4Address(0u));
const Network::Ipv6Network kDefaultIpv6Route(Network::Ipv6Address(), 0);

const std::vector<std::string>& NeighborTypeNames() {
  static const std::vector<std::string> names = {"Unknown", "Dynamic", "Static", "Local", "Router"};
  return names;
}

const std::vector<std::string>& NeighborStateNames() {
  static const std::vector<std::string> names = {"Incomplete", "Reachable", "Stale",
                                                 "Delay",      "Probe",     "Unreachable"};
  return names;
}

const std::array<std::string, 4> kIpSecSaState = {"larval", "mature", "dying", "dead"};
const std::array<std::string, 3> kIpSecSaMode = {"transport", "tunnel", "any"};
const std::array<std::string, 3> kIpSecEncryption = {"null", "3des-cbc", "aes128-cbc"};
const std::array<std::string, 2> kIpSecIntegrity = {"hmac-sha1", "hmac-sha2-256"};
const std::array<std::string, 3> kIpSecAction = {"none", "discard", "ipsec"};
const std::array<std::string, 2> kIpSecDirection = {"in", "out"};
const std::array<std::string, 4> kIpSecProtocol = {"any", "tcp", "udp", "icmp6"};

int IpSecEncryptionKeyLength(int algorithm) {
  switch (algorithm) {
  case 1:
    return 24; // 3des-cbc: three 64-bit keys.
  case 2:
    return 16; // aes128-cbc.
  default:
    return 0; // null.
  }
}

int IpSecIntegrityKeyLength(int algorithm) {
  return algorithm == 1 ? 32 : 20; // hmac-sha2-256, hmac-sha1.
}

bool IsValidHostName(const std::string& name) {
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

namespace {

/// Tag names by type (index 0 is type 1). The plug-in builds help texts
/// from them when it registers, before any host is chosen.
const char* const kTagNames[] = {"HostConsole", "Driftway", "TwinRun",      "Replica",
                                 "ReplicaCopy", "Ambrel",   "SharedStore",  "StoreWitness",
                                 "ArchiveCopy", "TimeSync", "BlockOverTcp", "BlockOverRdma"};
constexpr int kTagCount = static_cast<int>(sizeof kTagNames / sizeof kTagNames[0]);

} // namespace

const char* NicTagName(int type) {
  if (type < 1 || type > kTagCount)
    return nullptr;
  return kTagNames[type - 1];
}

} // namespace HostCtl::Values
