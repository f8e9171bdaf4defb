//===- Host.h - The command host -------------------------------------------===//
//
// Loads the plug-ins, builds the command tree, parses and validates a command
// line, runs the command and formats its result. Exit status: 0 success, 1 the
// command reported an error, 2 the command line was refused before anything
// ran.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Fabrik/AutoCli.h"
#include "Globals.h"

#include <cstdio>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace Ostra {

/// Exit statuses.
enum ExitStatus : int {
  ExitOk = 0,
  ExitCommandError = 1,
  ExitUsage = 2,
};

/// A loaded plug-in.
struct Plugin {
  std::string path;    ///< File it was loaded from.
  std::string version; ///< Version it reports, or "".
};

/// The command tree with its plug-ins.
class CommandTree {
public:
  /// What a run needs of its plug-ins.
  enum class Need {
    Tree,     ///< Every plug-in loaded and registered on the root.
    Versions, ///< Only their versions (--version): the root stays empty.
  };
  /// Loads every plug-in of \p directory and registers it on a new root, or
  /// only finds their versions: read from the file where it carries one
  /// (PluginFile.h), else asked of the loaded plug-in, which is then not
  /// registered. Throws std::runtime_error when a plug-in cannot be loaded.
  static std::unique_ptr<CommandTree> Load(const std::string& directory, Need need = Need::Tree);
  /// A tree over an already registered root (tests).
  explicit CommandTree(Fabrik::AutoCli::NamespaceNodePtr root) : root_(std::move(root)) {}
  const Fabrik::AutoCli::NamespaceNodePtr& Root() const { return root_; }
  const std::vector<Plugin>& Plugins() const { return plugins_; }

private:
  Fabrik::AutoCli::NamespaceNodePtr root_; ///< Root node; children are the plug-ins' trees.
  std::vector<Plugin> plugins_;            ///< Loaded plug-ins, in load order.
};

/// How a command line runs.
struct RunMode {
  bool inBatch = false; ///< A line of a batch: a savepoint of the batch's transaction.
  bool atomic = false;  ///< --atomic: a command that reports an error changes nothing.
  /// --dry-run: the host keeps nothing (HostCtl::Session::SetDryRun is on),
  /// and a boolean result is replaced by what the command would change (a
  /// line of a batch prints none: the batch prints its report at the end).
  bool dryRun = false;
  /// Where a streamed listing is written as it is finished, instead of into
  /// the output text; null for the text.
  std::FILE* direct = nullptr;
};

/// Runs one command per line of \p file ("-" for standard input) with the
/// global options \p defaults in front of each; see docs/cli.md. With
/// \p atomic the batch keeps its changes only when every line succeeds.
/// With \p dryRun the host keeps nothing, and the batch prints what it
/// would have changed at its end (\p json: as JSON).
int RunBatch(const CommandTree& tree, const std::string& file,
             const std::vector<std::string>& defaults, bool keepGoing, bool atomic,
             bool dryRun = false, bool json = false);

/// What a dry run would change, as printed in place of a boolean result:
/// the host's change report as text, or as one line of JSON when \p json.
std::string DryRunReport(bool json);

/// The host state the run works on: \p path, created from the demo profile
/// on first use when \p isDefault. Commands check that it exists before they
/// run.
void SelectHost(const std::string& path, bool isDefault);

/// The one-line refusal ("ostracli: ...\n") of the selected host when it is
/// missing, unreadable or served by no backend; "" when commands may run.
std::string HostProblem();

/// Whether \p command may change the host, as its registration declared
/// (AutoCli::AccessMode), and so runs in a write transaction; every other
/// command runs in one read transaction.
bool ChangesHost(Fabrik::AutoCli::CommandSpec& command);

/// \p text with every word of \p words longer than 64 bytes shortened, where
/// it is echoed, to its first 64 characters, "…" and its length.
std::string ShortenEchoes(std::string text, const std::vector<std::string>& words);

/// \p text with every value of \p args (and of "--option=value" words)
/// and of the environment the run read cut where it is echoed, as
/// ShortenEchoes cuts them.
std::string CutEchoes(std::string text, const std::vector<std::string>& args);

/// Splits a command line into words as a POSIX shell would for plain words,
/// single and double quotes and backslashes; false for an unterminated quote.
bool SplitWords(const std::string& line, std::vector<std::string>& words);

/// Completion candidates, one per line, for the words typed so far (the last
/// one being the word under the cursor).
std::string Complete(const CommandTree& tree, const std::vector<std::string>& words);

/// The command reference in Markdown, generated from the tree.
std::string Reference(const CommandTree& tree);

/// The name of a parameter type in the reference and the manual page.
const char* ReferenceTypeName(Fabrik::CallSpec::ParameterType type);

/// The manual page ostracli(1) in roff, generated from the tree and the
/// global options.
std::string ManualPage(const CommandTree& tree);

/// Where ostracli looks for plug-ins: $OSTRACLI_PLUGIN_DIR, else
/// <directory of the executable>/../lib/ostracli/plugins.
std::string DefaultPluginDirectory();

/// Runs one command line (without the program name) on \p tree; writes the
/// result to \p out and messages to \p err; returns the exit status.
int RunCommandLine(const CommandTree& tree, const std::vector<std::string>& args, std::string& out,
                   std::string& err, const RunMode& mode = {});

/// Writes \p text to \p stream and flushes it; false, with errno set, when
/// the output could not be written.
bool WriteAll(std::FILE* stream, const std::string& text);

/// The whole program: loads the tree into \p tree, runs argv, prints, returns
/// the status. The caller owns the tree, so it decides whether tearing it down
/// at the end of the process is worth the time.
int RunHost(int argc, char** argv, std::unique_ptr<CommandTree>& tree);

} // namespace Ostra
