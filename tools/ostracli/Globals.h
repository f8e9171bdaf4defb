//===- Globals.h - The global options of ostracli --------------------------===//
//
// One table of the options that come before the command words. Each row
// holds what the parser needs (whether the option takes a value, where it
// may be given, what it records) and what users see (the name of its value
// and its help text): ParseGlobalOptions reads it, and so do the root help,
// the manual page, shell completion and the option parser of a command, which
// names such an option when it comes after the command words. A new global
// option is one row here and its effect where the run uses what it records.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Ostra {

struct GlobalOption;

/// Options of the whole run that come before the command path.
struct GlobalOptions {
  std::string formatter;                                   ///< --formatter, or "".
  std::vector<std::pair<std::string, std::string>> params; ///< --format-param, in order.
  std::string hostPath;                                    ///< --host, or "".
  std::string batch;                                       ///< --batch FILE, or "".
  bool keepGoing = false;                                  ///< --keep-going.
  bool atomic = false;                                     ///< --atomic.
  bool dryRun = false;                                     ///< --dry-run.
  bool mayExist = false;                                   ///< --may-exist.
  bool ifExists = false;                                   ///< --if-exists.
  bool quiet = false;                                      ///< -q, --quiet.
  int lockTimeoutMs = -1;                                  ///< --lock-timeout MS, or -1.
  bool help = false;                                       ///< --help or -h.
  bool version = false;                                    ///< --version.
  bool complete = false;                                   ///< --complete WORD...
  bool reference = false;                                  ///< --reference.
  bool manual = false; ///< --man: the reference as a manual page (reference is set too).
  /// The options given whose reach is not Reach::Line, in order.
  std::vector<const GlobalOption*> limited;
};

/// Where a global option may be given.
enum class Reach {
  Line,         ///< In front of any command line, a line of a batch too.
  Run,          ///< In front of the whole run only, never of one command (--batch).
  RunOrCommand, ///< In front of the run or of one command, not of a line of a batch.
  Host,         ///< Names the host: not on a line of a batch, which has the batch's host.
};

/// One global option.
struct GlobalOption {
  const char* name;  ///< Long name with its dashes, such as "--formatter".
  const char* alias; ///< Short name ("-h"), or null.
  const char* value; ///< What its value is ("NAME"), or null for a flag.
  const char* text;  ///< What it does; line breaks fit the help's columns.
  Reach reach;       ///< Where it may be given.
  /// Records the option in \p options with its \p value ("" for a flag);
  /// false after adding the refusal of the value to \p err.
  bool (*record)(GlobalOptions& options, const std::string& value, std::string& err);
  /// The words after it are its own, not a command path (--complete).
  bool endsOptions = false;
};

/// Every global option, in the order help shows them.
std::span<const GlobalOption> GlobalOptionTable();

/// The global option named \p name (long or short), or null.
const GlobalOption* FindGlobalOption(const std::string& name);

/// Reads the global options in front of the command path; returns the index
/// of the first path word (after --complete: of the first word to complete),
/// or -1 after reporting a refusal in \p err.
int ParseGlobalOptions(const std::vector<std::string>& args, GlobalOptions& options,
                       std::string& err);

/// Reads a lock timeout in milliseconds (0 to 9999999); -1 when \p text is
/// not one.
int ParseLockTimeout(const std::string& text);

} // namespace Ostra
