//===- HostCtl/Values/Names.h - Names every host uses alike ----------------===//
//
// Host name rules, the names of the kernel interface tags and of the
// firewall's module. A value header.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <string>

namespace HostCtl::Values {

/// Whether \p name is a valid host name (RFC 1123 labels).
bool IsValidHostName(const std::string& name);

/// The name of kernel interface tag \p type (1 is the first); null for a
/// type that has none.
const char* NicTagName(int type);

/// Name of the firewall's kernel module.
inline constexpr const char* kFirewallModuleName = "ostrafw";

} // namespace HostCtl::Values
