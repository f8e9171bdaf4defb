//===- Capture.h - A real host's state as a host description ---------------===//
//
// Reads the host the session works on (the Linux kernel of this machine or of
// a named network namespace) through the host library's interfaces, as the
// network plug-in does, and writes it as a host description that
// "ostrahost init PATH --from FILE" and "ostrahost import" accept.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace OstraHost {

/// Reads the host \p spec ("linux" or "netns:NAME") as a host description;
/// \p unread gets one line per kind left at the description's defaults.
/// Throws HostCtl::Lib::HostCtlException with one line when the host cannot
/// be read at all (a namespace that does not exist, no right to enter it).
nlohmann::ordered_json CaptureHost(const std::string& spec, std::vector<std::string>& unread);

} // namespace OstraHost
