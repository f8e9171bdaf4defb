//===- CommandLine.h - ostrahost's options, read and checked --------------===//
//
// The words after ostrahost's command word are read once, for every command,
// into Options; OptionsMisfit then refuses the options that the command
// given does not take. Both are apart from main() so that the tests read
// command lines without starting a process.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "model/HostDescription.h"

#include <cstdint>
#include <string>
#include <vector>

namespace OstraHost {

/// The largest host description import reads unless --max-size says
/// otherwise: far above the description of the largest generated host's
/// demo part, and small enough that parsing it fits in memory.
constexpr int64_t kDefaultMaxImport = int64_t{256} << 20;

/// The command line, parsed once for every command.
struct Options {
  std::vector<std::string> positional;   ///< Arguments that are no options.
  std::string host;                      ///< --host.
  std::string profile = "demo";          ///< --profile.
  Model::HostSizes sizes;                ///< generate's sizes.
  bool sized = false;                    ///< A size was given.
  int64_t maxImport = kDefaultMaxImport; ///< --max-size.
  bool limited = false;                  ///< --max-size was given.
  bool profiled = false;                 ///< --profile was given.
  std::string from;                      ///< init's --from FILE.
  std::string output;                    ///< capture's -o FILE.
  bool json = false;                     ///< --formatter json.
  bool formatted = false;                ///< --formatter was given.
  std::string since;                     ///< --since.
  bool sinceGiven = false;               ///< --since was given.
  int64_t keep = -1;                     ///< --keep, or -1.
};

/// Reads a size in bytes with an optional K, M or G suffix; -1 when \p text
/// is not one.
int64_t ParseSize(const std::string& text);

/// Reads a non-negative count; false when \p text is not one.
bool ParseCount(const std::string& text, int64_t& value);

/// A time for --since: an ISO 8601 date, optionally with a UTC time of day
/// ("2026-01-31", "2026-01-31T12:00", "2026-01-31T12:00:05.250Z"); the text
/// to compare the log's times with, or "" when \p text is none.
std::string SinceTime(const std::string& text);

/// Reads the options after the command word (\p args[0]) into \p options;
/// "" on success, else the refusal.
std::string ParseOptions(const std::vector<std::string>& args, Options& options);

/// The refusal of an option that \p command does not take, or of two that
/// do not go together; "" when the options fit the command.
std::string OptionsMisfit(const std::string& command, const Options& options);

} // namespace OstraHost
