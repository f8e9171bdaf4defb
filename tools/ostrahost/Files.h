//===- Files.h - Files that ostrahost reads and writes whole ---------------===//
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace OstraHost {

/// Makes \p path's directory entry durable.
void SyncDirectory(const std::string& path);

/// Opens \p file ("-": standard input) for reading from its start as often as
/// needed, refusing more than \p limit bytes; "" on success, else the reason.
/// A regular file is read in place; anything else (a pipe, a device) is
/// copied to a temporary file first, at most \p limit bytes of it.
std::string OpenLimited(const std::string& file, int64_t limit, std::FILE*& out);

/// Writes \p text to \p path whole: into a file beside it first, then
/// renamed over it, so that \p path never holds a part of \p text. "" on
/// success, else the reason ("cannot write PATH: ...").
std::string WriteFileWhole(const std::string& path, const std::string& text);

} // namespace OstraHost
