//===- HostCtl/Values/Limits.h - Limits of switches and netstacks ----------===//
//
// The bounds every host puts on switches and port groups, and the states of
// a netstack instance. A value header.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <cstdint>

namespace HostCtl::Values {

/// Ports of a new switch when none are asked for.
inline constexpr uint32_t kDefaultSwitchPorts = 128;
/// MTU of a switch.
inline constexpr uint32_t kMinMtu = 1280;
inline constexpr uint32_t kMaxMtu = 9000;
/// Ports of one switch, and of all switches of the host together.
inline constexpr uint32_t kMaxSwitchPorts = 4096;
inline constexpr uint32_t kMaxHostPorts = 4608;
/// VLAN ID of a port group (0: none, 4095: all).
inline constexpr uint16_t kMinVlanId = 0;
inline constexpr uint16_t kMaxVlanId = 4095;

/// The state of a netstack instance created in the kernel.
inline constexpr uint32_t kNetstackEnabled = 4660;
/// The state of one that exists only in the configuration.
inline constexpr uint32_t kNetstackDisabled = 0;

} // namespace HostCtl::Values
