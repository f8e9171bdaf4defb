//===- PluginFile.h - What a plug-in file says without loading it ---------===//
//
// "ostracli --version" names the version of every plug-in. Loading a plug-in
// to ask it costs its relocation and start; a plug-in that carries its
// version text in a section of its own (kVersionSection) is read as a file
// instead. A plug-in without that section is asked by loading it.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <optional>
#include <string>

namespace Ostra {

/// The name of the section in which a plug-in carries its version text, a
/// string ended by a NUL byte.
inline constexpr const char* kVersionSection = ".ostracli.version";

/// The text of the section \p section of the 64-bit little-endian ELF file
/// \p path, up to its first NUL byte; none when the file cannot be read, is
/// no such file, is cut short, has no such section, or the section holds no
/// NUL-ended text. Every offset and size the file gives is checked against
/// the file's own size before it is used.
std::optional<std::string> ReadSectionText(const std::string& path, const char* section);

} // namespace Ostra
