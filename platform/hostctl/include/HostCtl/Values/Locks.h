//===- HostCtl/Values/Locks.h - How long a change waits -------------------===//
//
// A value header.
//
//===----------------------------------------------------------------------===//
#pragma once

namespace HostCtl::Values {

/// How long a change waits for another process's lock when the command host
/// sets nothing: 10 seconds.
inline constexpr int kDefaultLockTimeoutMs = 10000;

} // namespace HostCtl::Values
