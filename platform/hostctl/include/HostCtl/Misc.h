//===- HostCtl/Misc.h - Small text helpers ---------------------------------===//
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace HostCtl::Misc {

/// printf-style formatting into a string.
std::string StrPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));

/// Concatenates all arguments.
template <typename... Parts> std::string StrCat(const Parts&... parts) {
  std::string out;
  (out.append(std::string_view(parts)), ...);
  return out;
}

/// Splits \p text at any of the characters of \p delimiters; empty tokens are
/// dropped.
std::vector<std::string> StringTokenize(const std::string& text, const std::string& delimiters);

/// Values a message echoes are cut to this many characters.
constexpr std::size_t kEchoLimit = 64;

/// \p value as a message echoes it: whole up to kEchoLimit bytes, else its
/// first kEchoLimit characters, "…" and its length ("xxx… (52428800 bytes)").
std::string Echo(std::string_view value);

/// \p text with every occurrence of each word of \p words longer than
/// kEchoLimit bytes replaced by its Echo.
std::string ShortenEchoes(std::string text, const std::vector<std::string>& words);

} // namespace HostCtl::Misc
