//===- HostCtl/Values/IpSec.h - The code tables of IPsec records -----------===//
//
// The texts of the codes that IPsec associations and policies hold, indexed
// by code, and the key length each algorithm needs. A value header.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <array>
#include <string>

namespace HostCtl::Values {

extern const std::array<std::string, 4> kIpSecSaState;
extern const std::array<std::string, 3> kIpSecSaMode;
extern const std::array<std::string, 3> kIpSecEncryption;
extern const std::array<std::string, 2> kIpSecIntegrity;
extern const std::array<std::string, 3> kIpSecAction;
extern const std::array<std::string, 2> kIpSecDirection;
extern const std::array<std::string, 4> kIpSecProtocol;

/// The key length in bytes that an algorithm needs (0: no key).
int IpSecEncryptionKeyLength(int algorithm);
int IpSecIntegrityKeyLength(int algorithm);

} // namespace HostCtl::Values
