//===- Host.cpp - The command host -----------------------------------------===//
//
// ostracli [GLOBAL OPTIONS] WORD... [COMMAND OPTIONS]
//
// The host resolves the words to a node of the command tree, checks the
// command options against the command's input specification (types,
// required parameters, enumerations, ranges, patterns) and only then runs the
// command. Anything the command lets escape is reported, never a crash.
//
//===----------------------------------------------------------------------===//
#include "Host.h"

#include "Fabrik/DeclaredReads.h"
#include "Fabrik/Format.h"
#include "FormatParams.h"
#include "Help.h"
#include "HostCtl/Lib.h"
#include "HostCtl/Misc.h"
#include "HostCtl/Session.h"
#include "Options.h"
#include "PluginFile.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <dlfcn.h>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <streambuf>
#include <sys/stat.h>
#include <unistd.h>

#ifndef OSTRA_VERSION
#define OSTRA_VERSION "0.0.0"
#endif

extern "C" {
typedef void (*RegisterFn)(Fabrik::AutoCli::NamespaceNodePtr&);
typedef const char* (*VersionFn)();
}

namespace Ostra {

using namespace Fabrik;

namespace {

/// A stream buffer that appends to a string: formatters write the result
/// straight into the command's output text, without a buffer of their own and
/// a copy of it (a listing may be megabytes long).
class AppendBuffer final : public std::streambuf {
public:
  explicit AppendBuffer(std::string& text) : text_(text) {}

protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof()))
      text_ += traits_type::to_char_type(c);
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    text_.append(data, static_cast<std::size_t>(count));
    return count;
  }

private:
  std::string& text_; ///< Destination.
};

/// A stream buffer that writes to a file in large pieces and remembers a
/// failed write (with its errno).
class FileBuffer final : public std::streambuf {
public:
  explicit FileBuffer(std::FILE* file) : file_(file) {}
  /// Writes what is buffered; false once a write failed.
  bool Flush() {
    if (!failed_ && !buffer_.empty() && file_ &&
        std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size()) {
      failed_ = true;
      error_ = errno;
    }
    buffer_.clear();
    if (failed_)
      errno = error_;
    return !failed_;
  }

protected:
  int_type overflow(int_type c) override {
    if (!traits_type::eq_int_type(c, traits_type::eof())) {
      char byte = traits_type::to_char_type(c);
      xsputn(&byte, 1);
    }
    return traits_type::not_eof(c);
  }
  std::streamsize xsputn(const char* data, std::streamsize count) override {
    const auto size = static_cast<std::size_t>(count);
    if (buffer_.size() + size < kPiece) {
      buffer_.append(data, size);
      return count;
    }
    // A large piece goes to the file as it is, not through the buffer.
    if (Flush() && file_ && std::fwrite(data, 1, size, file_) != size) {
      failed_ = true;
      error_ = errno;
    }
    return count;
  }

private:
  static constexpr std::size_t kPiece = std::size_t{256} * 1024; ///< Bytes passed on at a time.
  std::FILE* file_;                                              ///< Destination.
  std::string buffer_;                                           ///< Bytes not yet written.
  bool failed_ = false;                                          ///< A write failed.
  int error_ = 0;                                                ///< errno of the failed write.
};

/// The element template of a result that is a list of structures: the rows
/// of such a result can stream. Null for any other result.
const MetaObj::MetaStruct* StreamedElement(const MetaObj::MetaObjectPtr& shape) {
  if (!shape || shape->GetType() != MetaObj::List)
    return nullptr;
  const auto& list = static_cast<const MetaObj::MetaList&>(*shape);
  const MetaObj::MetaObjectPtr& element = list.GetElementTemplate();
  if (list.GetElementType() != MetaObj::Struct || !element || element->GetType() != MetaObj::Struct)
    return nullptr;
  return static_cast<const MetaObj::MetaStruct*>(element.get());
}

std::string ExecutableDirectory() {
  char buffer[PATH_MAX];
  ssize_t length = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (length <= 0)
    return ".";
  buffer[length] = '\0';
  std::string path(buffer);
  std::size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "." : path.substr(0, slash);
}

/// The host state the run works on (SelectHost).
struct HostChoice {
  std::string path; ///< --host value (a database file, linux or netns:NAME); "" before SelectHost.
  bool isDefault = false; ///< The default host, created on first use.
  std::string problem;    ///< Why the host cannot be used (no backend serves it), or "".
};

HostChoice& Chosen() {
  static HostChoice choice;
  return choice;
}

/// Where the host state lives, for help texts.
std::string HostStateText() {
  const HostChoice& host = Chosen();
  if (host.path.empty()) {
    std::string path = HostCtl::Session::DefaultHostPath();
    return path.empty() ? "none (no home directory; name one with --host)"
                        : path + " (created from the demo profile on first use)";
  }
  return host.path + (host.isDefault ? " (created from the demo profile on first use)" : "");
}

/// The values of the run's arguments and environment that messages may echo
/// (RunHost sets them).
std::vector<std::string>& RunWords() {
  static std::vector<std::string> words;
  return words;
}

/// Whether \p path, which names no file, looks like a misspelt "linux" or
/// "netns:NAME" (one or two letters off, or netns without its colon).
bool LooksLikeKernelHost(const std::string& path) {
  if (path.find('/') != std::string::npos || path.size() > 12)
    return path.rfind("netns", 0) == 0 && path.find('/') == std::string::npos;
  const std::string target = "linux";
  std::vector<std::size_t> row(target.size() + 1);
  for (std::size_t j = 0; j <= target.size(); ++j)
    row[j] = j;
  for (std::size_t i = 1; i <= path.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= target.size(); ++j) {
      const std::size_t above = row[j];
      row[j] = std::min(
          {row[j] + 1, row[j - 1] + 1,
           diagonal + (std::tolower(static_cast<unsigned char>(path[i - 1])) != target[j - 1])});
      diagonal = above;
    }
  }
  return row[target.size()] <= 2 || path.rfind("netns", 0) == 0;
}

} // namespace

namespace {

/// Adds \p arg to \p words, and the option and the value of an
/// "--option=value" word alone, which messages echo.
void AddWord(const std::string& arg, std::vector<std::string>& words) {
  words.push_back(arg);
  if (std::size_t eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
    words.push_back(arg.substr(0, eq));
    words.push_back(arg.substr(eq + 1));
  }
}

} // namespace

std::string CutEchoes(std::string text, const std::vector<std::string>& args) {
  if (text.empty())
    return text;
  std::vector<std::string> words = RunWords();
  for (const std::string& arg : args)
    AddWord(arg, words);
  return HostCtl::Misc::ShortenEchoes(std::move(text), words);
}

std::string HostProblem() {
  const HostChoice& host = Chosen();
  if (!host.problem.empty())
    return host.problem;
  if (host.path.empty() || host.isDefault || !HostCtl::Session::IsSimulatedHost(host.path))
    return "";
  struct stat st {};
  if (::stat(host.path.c_str(), &st) != 0 && errno == ENOENT) {
    // A near miss of the kernel's names is more likely than a new host state.
    if (LooksLikeKernelHost(host.path))
      return "ostracli: no host state at " + host.path +
             "; for this machine's kernel use --host linux (or --host netns:NAME for a network "
             "namespace)\n";
    return "ostracli: no host state at " + host.path + " (create one with: ostrahost init " +
           host.path + ")\n";
  }
  if (S_ISDIR(st.st_mode))
    return "ostracli: " + host.path + " is a directory, not a host state\n";
  if (::access(host.path.c_str(), R_OK) != 0)
    return "ostracli: cannot read the host state at " + host.path + ": " + std::strerror(errno) +
           "\n";
  return "";
}

void SelectHost(const std::string& path, bool isDefault) {
  Chosen() = {path, isDefault, ""};
  try {
    HostCtl::Session::SetHost(path, isDefault);
  } catch (const HostCtl::Lib::HostCtlException& e) {
    // Reported before anything runs (HostProblem); the session refuses every
    // operation on this host meanwhile. The refusal may echo the name of a
    // network namespace alone.
    const std::size_t colon = path.find(':');
    Chosen().problem = HostCtl::Misc::ShortenEchoes(
        std::string("ostracli: ") + e.what() + "\n",
        {path, colon == std::string::npos ? path : path.substr(colon + 1)});
  }
}

bool ChangesHost(AutoCli::CommandSpec& command) {
  return command.GetAccessMode() == AutoCli::AccessMode::ReadWrite;
}

std::string ShortenEchoes(std::string text, const std::vector<std::string>& words) {
  return HostCtl::Misc::ShortenEchoes(std::move(text), words);
}

bool WriteAll(std::FILE* stream, const std::string& text) {
  errno = 0;
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), stream) != text.size())
    return false;
  if (std::fflush(stream) != 0 || std::ferror(stream))
    return false;
  return true;
}

std::string DefaultPluginDirectory() {
  if (const char* env = std::getenv("OSTRACLI_PLUGIN_DIR"); env && *env)
    return env;
  return ExecutableDirectory() + "/../lib/ostracli/plugins";
}

std::unique_ptr<CommandTree> CommandTree::Load(const std::string& directory, Need need) {
  auto tree = std::make_unique<CommandTree>(AutoCli::Namespace::New());
  DIR* dir = ::opendir(directory.c_str());
  if (!dir)
    throw std::runtime_error("cannot read the plug-in directory " + directory + ": " +
                             std::strerror(errno));
  std::vector<std::string> files;
  while (dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (name.size() > 3 && name.compare(name.size() - 3, 3, ".so") == 0)
      files.push_back(directory + "/" + name);
  }
  ::closedir(dir);
  std::sort(files.begin(), files.end());
  for (const std::string& file : files) {
    if (need == Need::Versions) {
      if (std::optional<std::string> version = ReadSectionText(file, kVersionSection)) {
        tree->plugins_.push_back({file, std::move(*version)});
        continue;
      }
    }
    void* handle = ::dlopen(file.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle)
      throw std::runtime_error(std::string("cannot load the plug-in ") + ::dlerror());
    auto registerFn = reinterpret_cast<RegisterFn>(::dlsym(handle, "AutoCli_RegisterNamespaces"));
    if (!registerFn)
      throw std::runtime_error("the plug-in " + file +
                               " has no AutoCli_RegisterNamespaces entry point");
    Plugin plugin{file, ""};
    if (auto versionFn = reinterpret_cast<VersionFn>(::dlsym(handle, "AutoCli_PluginVersion")))
      plugin.version = versionFn();
    if (need == Need::Tree) {
      AutoCli::NamespaceNodePtr root = tree->root_;
      registerFn(root);
    }
    tree->plugins_.push_back(std::move(plugin));
    // The plug-in stays loaded for the life of the process: its nodes live
    // in the tree.
  }
  return tree;
}

namespace {

// --- The pipeline of one command line --------------------------------------
//
// RunOne takes a command line through named stages over one Invocation:
// ReadGlobals, Resolve, Help and Parse refuse it or answer it without running
// anything; then the command's transaction is opened (CommandTransaction),
// Execute runs the command, Emit writes its result and Report its messages.
// Each stage that may end the run returns the exit status it ends with, or
// nothing to go on.

/// The exit status a stage ends the run with, or none to go on.
using Stop = std::optional<int>;

/// One command line on its way through the host: what it is run with, and
/// what each stage found for the stages after it.
struct Invocation {
  Invocation(const CommandTree& runTree, const std::vector<std::string>& runArgs,
             std::string& runOut, std::string& runErr, const RunMode& runMode)
      : tree(runTree), args(runArgs), out(runOut), err(runErr), mode(runMode) {}

  const CommandTree& tree;              ///< The command tree.
  const std::vector<std::string>& args; ///< The command line, without the program name.
  std::string& out;                     ///< The output text (the result, help, versions).
  std::string& err;                     ///< Messages, one per line.
  const RunMode& mode;                  ///< How the line runs.

  GlobalOptions global;                      ///< ReadGlobals: the options in front of the path.
  std::size_t first = 0;                     ///< ReadGlobals: the index of the first path word.
  AutoCli::NamespaceNodePtr node;            ///< Resolve: the node the path names.
  std::vector<std::string> rest;             ///< Resolve: the words after the path.
  std::shared_ptr<AutoCli::Command> command; ///< Help: the command to run.
  std::shared_ptr<CallSpec::InputSpec> inputSpec; ///< Help: its parameters.
  std::shared_ptr<CallSpec::Input> input;         ///< Parse: their values.
  MetaObj::MetaObjectPtr shape;                   ///< Parse: the template of the result.

  std::unique_ptr<Format::Formatter> formatter; ///< Execute: what formats the result,
  Format::Parameters params;                    ///< with these parameters.
  std::unique_ptr<Format::ListWriter> stream;   ///< Execute: where a listing's rows went.
  std::shared_ptr<CallSpec::Output> output;     ///< Execute: what the command left.
  /// Execute: the result when it is a listing whose rows all went to stream.
  MetaObj::MetaList* streamed = nullptr;
  /// Settle: the command's only refusal was that its object exists (an add
  /// under --may-exist) or does not (a remove under --if-exists): it
  /// succeeds, changes nothing and prints nothing.
  bool settled = false;
  /// Settle: the refusal of an add under --may-exist whose object differs,
  /// with what differs; replaces the refusal's own line.
  std::string differs;
};

/// The command's transaction, open for the object's life: begun when it is
/// made (a write one for a command that changes the host, so that it either
/// waits for the lock or changes nothing at all), ended by End, and undone
/// if it goes out of scope still open.
class CommandTransaction {
public:
  /// Throws HostCtlException when the host cannot be opened or locked.
  explicit CommandTransaction(bool changes) { HostCtl::Session::BeginCommand(changes); }
  ~CommandTransaction() {
    if (!open_)
      return;
    try {
      HostCtl::Session::EndCommand(false);
    } catch (const HostCtl::Lib::HostCtlException&) {
      // Nothing of it is kept either way.
    }
  }
  CommandTransaction(const CommandTransaction&) = delete;
  CommandTransaction& operator=(const CommandTransaction&) = delete;

  /// Commits the command's changes durably (\p keep), or undoes them.
  /// Throws HostCtlException when they cannot be committed; nothing is kept
  /// then.
  void End(bool keep) {
    open_ = false;
    HostCtl::Session::EndCommand(keep);
  }

private:
  bool open_ = true; ///< Not ended yet.
};

/// The global options: read, checked against where this line runs, the
/// formatter known; --version answered; the host they name chosen.
Stop ReadGlobals(Invocation& run) {
  const int first = ParseGlobalOptions(run.args, run.global, run.err);
  if (first < 0)
    return ExitUsage;
  run.first = static_cast<std::size_t>(first);
  for (const GlobalOption* option : run.global.limited) {
    if (run.mode.inBatch && std::string(option->name) == "--dry-run") {
      run.err += "Error: --dry-run is one of the options of a whole ostracli run, not of one "
                 "command: give it in front of --batch to preview the whole batch\n";
      return ExitUsage;
    }
    if (option->reach == Reach::Run || (option->reach == Reach::RunOrCommand && run.mode.inBatch)) {
      run.err += "Error: --batch, --keep-going, --lock-timeout, --complete and --reference are "
                 "options of a whole ostracli run, not of one command\n";
      return ExitUsage;
    }
  }
  for (const GlobalOption* option : run.global.limited) {
    if (option->reach == Reach::Host && run.mode.inBatch) {
      run.err += "Error: a line of a batch cannot name another host\n";
      return ExitUsage;
    }
  }
  if (!run.global.formatter.empty() && !Format::MakeFormatter(run.global.formatter)) {
    std::string names;
    for (const std::string& name : Format::FormatterNames())
      names += (names.empty() ? "" : ", ") + name;
    run.err +=
        "Error: unknown formatter \"" + run.global.formatter + "\" (one of: " + names + ")\n";
    return ExitUsage;
  }
  if (run.global.version) {
    run.out += "ostracli " OSTRA_VERSION "\n";
    for (const Plugin& plugin : run.tree.Plugins()) {
      std::string name = plugin.path.substr(plugin.path.find_last_of('/') + 1);
      run.out += (plugin.version.empty() ? name : plugin.version) + " (" + plugin.path + ")\n";
    }
    return ExitOk;
  }
  // Handed to the session each time (it keeps the host it serves already): a
  // process that runs several command lines may have reset it in between.
  if (!run.global.hostPath.empty())
    SelectHost(run.global.hostPath, false);
  return std::nullopt;
}

/// The node of the tree that the words up to the first option name.
Stop Resolve(Invocation& run) {
  std::size_t i = run.first;
  AutoCli::NamespaceNodePtr node = run.tree.Root();
  for (; i < run.args.size() && !(run.args[i].size() > 1 && run.args[i][0] == '-'); ++i) {
    AutoCli::NamespaceNodePtr next =
        node->GetType() == AutoCli::NamespaceKind ? node->GetNamespaceNode(run.args[i]) : nullptr;
    if (!next) {
      run.err += UnknownWordMessage(*node, run.args[i]);
      return ExitUsage;
    }
    node = next;
  }
  run.node = node;
  run.rest.assign(run.args.begin() + static_cast<long>(i), run.args.end());
  return std::nullopt;
}

/// The help of a namespace, or of a command that asks for it; a namespace
/// given options is refused. Finds the command and its parameters.
Stop Help(Invocation& run) {
  // Help is text unless a formatter is asked for; then it is a typed value
  // that formatter prints.
  auto printHelp = [&run](const MetaObj::MetaObjectPtr& help) {
    AppendBuffer buffer(run.out);
    std::ostream text(&buffer);
    Format::MakeFormatter(run.global.formatter)->Write(text, help, Format::Parameters());
  };
  const bool typedHelp = !run.global.formatter.empty();
  const AutoCli::NamespaceNode& node = *run.node;
  if (node.GetType() == AutoCli::NamespaceKind) {
    if (!run.rest.empty() && !run.global.help && !AsksForHelp(run.rest, nullptr)) {
      run.err += "Error: " + run.rest[0] + " is not a command; \"ostracli " +
                 node.GetPathString(' ') + " --help\" lists the commands\n";
      return ExitUsage;
    }
    if (typedHelp)
      printHelp(NamespaceHelpValue(node));
    else
      run.out += NamespaceHelpText(node, HostStateText());
    return ExitOk;
  }

  run.command = std::dynamic_pointer_cast<AutoCli::Command>(run.node);
  if (!run.command) {
    run.err += "Error: " + node.GetPathString(' ') + " cannot be run\n";
    return ExitUsage;
  }
  // A command's options may come from the host (the congestion control
  // algorithms of a netstack): a host that cannot answer is one line, never
  // a crash of help or parsing.
  try {
    run.inputSpec = run.command->GetInputSpec();
  } catch (const HostCtl::Lib::HostCtlException& e) {
    run.err += (run.mode.inBatch ? "" : "ostracli: ") + std::string(e.what()) + "\n";
    return ExitCommandError;
  }
  if (run.global.help || AsksForHelp(run.rest, run.inputSpec.get())) {
    if (typedHelp)
      printHelp(CommandHelpValue(*run.command, *run.inputSpec));
    else
      run.out += CommandHelpText(*run.command, *run.inputSpec);
    return ExitOk;
  }
  return std::nullopt;
}

/// The command's options against its parameters, and the formatter
/// parameters against its result; nothing has run when they are refused.
Stop Parse(Invocation& run) {
  run.input = CallSpec::Input::New();
  std::string problem;
  if (!ParseCommandOptions(*run.inputSpec, run.rest, *run.input, problem) ||
      !(problem = CheckFormatParams(*run.command, run.tree.Root(), run.global.params)).empty()) {
    run.err += "Error: " + problem + "\n";
    return ExitUsage;
  }
  const std::shared_ptr<CallSpec::OutputSpec> outputSpec = run.command->GetOutputSpec();
  run.shape = outputSpec ? outputSpec->GetRootObject() : nullptr;
  return std::nullopt;
}

/// Runs the command inside its transaction: a listing is formatted row by
/// row while it runs, and its rows are not kept, so that its memory stays
/// flat in the number of rows. Anything the command lets escape becomes its
/// error.
void Execute(Invocation& run) {
  std::string formatterName = run.global.formatter;
  if (formatterName.empty())
    formatterName = run.command->GetDefaultOutputFormatter();
  run.formatter = Format::MakeFormatter(formatterName);
  if (!run.formatter)
    run.formatter = Format::MakeFormatter("simple");
  if (!run.formatter->IsMachineFormat())
    for (const auto& [key, value] : run.command->GetDefaultOutputParameters())
      run.params.Set(key, value);
  for (const auto& [key, value] : run.global.params)
    run.params.Set(key, value);

  const MetaObj::MetaStruct* element = StreamedElement(run.shape);
  if (element)
    run.stream = run.formatter->StreamList(*element, run.params);
  run.output = CallSpec::Output::New();
  HostCtl::Session::ClearNotAvailable();
  {
    std::optional<MetaObj::RowStream> rows;
    if (element)
      rows.emplace(*element, *run.stream);
    // A read of a parameter the command never declared is its fault, and
    // fails loudly where reads are checked.
    CallSpec::DeclaredReads reads(*run.inputSpec);
    try {
      run.command->Execute(run.input, run.output);
    } catch (const HostCtl::Lib::HostCtlException& e) {
      run.output->AddErrorMessage(e.what());
    } catch (const std::bad_alloc&) {
      run.output->AddErrorMessage("Not enough memory to run the command");
    } catch (const std::exception& e) {
      run.output->AddErrorMessage(std::string("Internal error: ") + e.what());
    } catch (...) {
      run.output->AddErrorMessage("Internal error: unknown exception");
    }
  }
  // The rows of a streamed result are all formatted before the command's
  // transaction ends.
  const MetaObj::MetaObjectPtr& root = run.output->GetRootObject();
  if (root && root->GetType() == MetaObj::List &&
      static_cast<MetaObj::MetaList&>(*root).IsStreamed()) {
    run.streamed = static_cast<MetaObj::MetaList*>(root.get());
    try {
      run.streamed->Flush();
    } catch (const std::exception& e) {
      run.output->AddErrorMessage(std::string("Internal error: ") + e.what());
      run.streamed = nullptr;
    }
  }
}

/// --may-exist and --if-exists: whether the command's one refusal was the
/// presence of its object that the option forgives (the add's object is
/// there as asked; the remove's object is gone). Any other error, or a
/// second one, stands.
void Settle(Invocation& run) {
  const CallSpec::Output& output = *run.output;
  if (!run.global.mayExist && !run.global.ifExists)
    return;
  const HostCtl::Session::PresenceNote& note = HostCtl::Session::LastPresence();
  // The last word of a command's path names what it does to its object
  // (the tree's kinds of command): "add" or "remove".
  const std::string path = run.command->GetPathString(' ');
  const std::string verb = path.substr(path.find_last_of(' ') + 1);
  if (!output.HasError()) {
    // An add that the host answers false because its object is there as
    // asked (and noted so) did what --may-exist asks for; any other false
    // stands.
    const MetaObj::MetaObjectPtr& root = output.GetRootObject();
    if (run.global.mayExist && note.noted && note.answered && note.exists && verb == "add" &&
        root && root->GetType() == MetaObj::Boolean &&
        !static_cast<const MetaObj::MetaBool&>(*root).GetValue())
      run.settled = true;
    return;
  }
  const std::vector<std::string>& messages = output.GetErrorMessages();
  // The command may have put words in front of the refusal's own.
  if (!note.noted || note.answered ||
      !std::all_of(messages.begin(), messages.end(), [&note](const std::string& message) {
        return message.size() >= note.message.size() &&
               message.compare(message.size() - note.message.size(), std::string::npos,
                               note.message) == 0;
      }))
    return;
  if (run.global.mayExist && note.exists && verb == "add") {
    if (note.difference.empty())
      run.settled = true;
    else
      run.differs = messages.front() + " (" + note.difference + ")";
  } else if (run.global.ifExists && !note.exists && verb == "remove") {
    run.settled = true;
  }
}

/// Whether the result is a boolean that --quiet, --dry-run or a settled
/// command replaces.
bool BooleanResult(const Invocation& run) {
  const MetaObj::MetaObjectPtr& root = run.output->GetRootObject();
  return root && root->GetType() == MetaObj::Boolean;
}

/// Writes the result: to the output file where there is one, after what the
/// run wrote before it, else into the output text. Returns the errno of a
/// failed write, or 0.
int Emit(Invocation& run) {
  if (run.settled)
    return 0;
  // A boolean success says no more than the exit status: --quiet drops it,
  // and a dry run shows in its place what the command would have changed. A
  // failure prints what it always printed.
  if (!run.output->HasError() && (BooleanResult(run) || !run.output->GetRootObject())) {
    if (run.global.quiet || (run.mode.dryRun && run.mode.inBatch))
      return 0;
    if (run.mode.dryRun) {
      run.out += DryRunReport(run.global.formatter == "json");
      if (!run.mode.direct)
        return 0;
      const bool written = WriteAll(run.mode.direct, run.out);
      run.out.clear();
      return written ? 0 : errno;
    }
  }
  const MetaObj::MetaObjectPtr& root = run.output->GetRootObject();
  // A listing whose rows could not all be formatted has no result to show.
  if (!root || (root->GetType() == MetaObj::List &&
                static_cast<MetaObj::MetaList&>(*root).IsStreamed() && !run.streamed))
    return 0;
  std::FILE* const file = run.mode.direct;
  FileBuffer direct(file);
  AppendBuffer buffer(run.out);
  std::ostream text(file ? static_cast<std::streambuf*>(&direct) : &buffer);
  if (file) {
    const bool written = WriteAll(file, run.out);
    run.out.clear();
    if (!written) {
      const int error = errno;
      std::clearerr(file);
      return error;
    }
  }
  try {
    if (run.streamed)
      run.stream->Finish(text);
    else
      run.formatter->Write(text, root, run.params);
  } catch (const std::exception& e) {
    run.output->AddErrorMessage(std::string("Internal error: ") + e.what());
  }
  if (file && (!direct.Flush() || !WriteAll(file, ""))) {
    const int error = errno;
    // Reported here; the caller's last flush must not report it again.
    std::clearerr(file);
    return error;
  }
  return 0;
}

/// The command's messages and its exit status. \p kept: its changes were
/// committed; \p writeError: the errno of a result that could not be written.
int Report(Invocation& run, bool kept, int writeError) {
  // A command that failed because the host lacks an operation it needs is
  // reported as one line naming the command, not as the operation's failure.
  const CallSpec::Output& output = *run.output;
  if (run.settled)
    return ExitOk;
  if (!run.differs.empty()) {
    run.err += run.differs + "\n";
    return ExitCommandError;
  }
  std::string missing =
      output.HasError() ? HostCtl::Session::NotAvailableLine(run.command->GetPathString(' ')) : "";
  if (!missing.empty())
    run.err += missing + "\n";
  else
    for (const std::string& message : output.GetErrorMessages())
      run.err += message + "\n";
  if (writeError != 0) {
    // A command that changes the host says what became of its changes.
    const char* fate = !ChangesHost(*run.command) ? ""
                       : kept                     ? "; the command's changes were kept"
                                                  : "; --atomic: the command's changes were undone";
    run.err = "ostracli: cannot write the output: " + std::string(std::strerror(writeError)) +
              fate + "\n" + run.err;
    return ExitCommandError;
  }
  return output.HasError() ? ExitCommandError : ExitOk;
}

int RunOne(const CommandTree& tree, const std::vector<std::string>& args, std::string& out,
           std::string& err, const RunMode& mode) {
  Invocation run(tree, args, out, err, mode);
  for (Stop (*stage)(Invocation&) : {ReadGlobals, Resolve, Help, Parse})
    if (Stop status = stage(run))
      return *status;

  // The command runs in one transaction, taken before its first step.
  if (!mode.inBatch) {
    if (std::string hostProblem = HostProblem(); !hostProblem.empty()) {
      err += hostProblem;
      return ExitCommandError;
    }
  }
  std::optional<CommandTransaction> transaction;
  try {
    // A dry run of a batch was begun with the batch.
    if (mode.dryRun && !mode.inBatch)
      HostCtl::Session::SetDryRun(true);
    transaction.emplace(ChangesHost(*run.command));
  } catch (const HostCtl::Lib::HostCtlException& e) {
    err += (mode.inBatch ? "" : "ostracli: ") + std::string(e.what()) + "\n";
    return ExitCommandError;
  }
  Execute(run);
  Settle(run);

  // The steps a command completed before the host refused a later one stay,
  // as each command's documented order promises; --atomic and a batch line
  // keep nothing of a command that reported an error. Nor does a host
  // without transactions (the Linux kernel): it puts back what the command
  // changed, so that a change completes or leaves the host as it was.
  bool transactions = true;
  try {
    transactions = HostCtl::Session::HasTransactions();
  } catch (const HostCtl::Lib::HostCtlException&) {
  }
  bool keep = !(run.output->HasError() && (mode.atomic || mode.inBatch || !transactions));
  // A settled command succeeds without changing anything: whatever it made
  // before its object's refusal is undone.
  if (run.settled)
    keep = false;
  // Under --atomic the result is written and flushed before the transaction
  // ends, and a result that cannot be written undoes the command. Otherwise
  // the transaction ends first, so that no lock is held while a slow reader
  // takes the output.
  const bool writeFirst = mode.atomic && mode.direct && !mode.dryRun;
  int writeError = writeFirst ? Emit(run) : 0;
  if (writeError != 0)
    keep = false;
  try {
    // The host's change log keeps the command as it was typed.
    HostCtl::Session::NoteCommand(
        std::vector<std::string>(args.begin() + static_cast<long>(run.first), args.end()),
        run.output->HasError() && !run.settled ? ExitCommandError : ExitOk);
    transaction->End(keep);
  } catch (const HostCtl::Lib::HostCtlException& e) {
    for (const std::string& message : run.output->GetErrorMessages())
      err += message + "\n";
    err += std::string(e.what()) + "\n";
    return ExitCommandError;
  }
  if (!writeFirst)
    writeError = Emit(run);
  return Report(run, keep, writeError);
}

} // namespace

std::string DryRunReport(bool json) {
  HostCtl::ChangeReport report = HostCtl::Session::TakeChanges();
  std::string text = json ? HostCtl::RenderChangesJson(report) : HostCtl::RenderChanges(report);
  if (!text.empty() && text.back() != '\n')
    text += '\n';
  return text;
}

int RunCommandLine(const CommandTree& tree, const std::vector<std::string>& args, std::string& out,
                   std::string& err, const RunMode& mode) {
  std::string messages;
  int status = RunOne(tree, args, out, messages, mode);
  err += CutEchoes(std::move(messages), args);
  return status;
}

int RunHost(int argc, char** argv, std::unique_ptr<CommandTree>& tree) {
  std::vector<std::string> args(argv + 1, argv + argc);
  // A first look at the global options finds the modes of the whole run;
  // RunCommandLine reads them again (and reports their errors) for a command.
  GlobalOptions global;
  std::string out, err, ignored;
  int first = ParseGlobalOptions(args, global, ignored);
  // --version is answered before anything else of a single command line
  // (ReadGlobals): it needs the plug-ins' versions, not their trees.
  const bool versionOnly = first >= 0 && global.version && !global.complete && !global.reference &&
                           !global.manual && global.batch.empty();
  try {
    tree = CommandTree::Load(DefaultPluginDirectory(),
                             versionOnly ? CommandTree::Need::Versions : CommandTree::Need::Tree);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "Error: %s\n", e.what());
    return ExitCommandError;
  }
  if (first >= 0 && global.complete) {
    out = Complete(*tree, std::vector<std::string>(args.begin() + first, args.end()));
    std::fwrite(out.data(), 1, out.size(), stdout);
    return ExitOk;
  }
  if (first >= 0 && (global.reference || global.manual)) {
    out = global.manual ? ManualPage(*tree) : Reference(*tree);
    std::fwrite(out.data(), 1, out.size(), stdout);
    return ExitOk;
  }
  // The environment is read here, once; the host library is handed the
  // settings. Messages echo its values cut as they echo the arguments.
  RunWords().clear();
  for (const std::string& arg : args)
    AddWord(arg, RunWords());
  for (const char* name : {"OSTRACLI_HOST", "OSTRACLI_LOCK_TIMEOUT_MS", "OSTRACLI_BUSY_TIMEOUT_MS",
                           "XDG_STATE_HOME", "HOME"})
    if (const char* value = std::getenv(name))
      RunWords().emplace_back(value);
  const char* hostEnv = std::getenv("OSTRACLI_HOST");
  if (first >= 0 && !global.hostPath.empty()) {
    SelectHost(global.hostPath, false);
  } else if (hostEnv && *hostEnv) {
    SelectHost(hostEnv, false);
  } else if (std::string path = HostCtl::Session::DefaultHostPath(); !path.empty()) {
    SelectHost(path, true);
  } else {
    Chosen() = {"", true,
                "ostracli: there is no home directory for the default host state (neither "
                "XDG_STATE_HOME nor HOME is set, and the user has none); name a host with "
                "--host or OSTRACLI_HOST\n"};
  }
  int timeout = global.lockTimeoutMs;
  for (const char* name : {"OSTRACLI_LOCK_TIMEOUT_MS", "OSTRACLI_BUSY_TIMEOUT_MS"}) {
    const char* env = std::getenv(name);
    if (timeout >= 0 || !env || !*env)
      continue;
    timeout = ParseLockTimeout(env);
    if (timeout < 0) {
      std::fprintf(stderr, "Error: %s takes milliseconds from 0 to 9999999, got \"%s\"\n", name,
                   HostCtl::Misc::Echo(env).c_str());
      return ExitUsage;
    }
  }
  if (timeout >= 0)
    HostCtl::Session::SetLockTimeout(timeout);

  // A host without transactions cannot undo a command: --atomic would
  // promise what it cannot keep.
  // A dry run keeps nothing anyway: with --atomic it is the same dry run.
  if (first >= 0 && global.dryRun)
    global.atomic = false;
  if (first >= 0 && global.atomic && HostProblem().empty()) {
    bool transactions = true;
    try {
      transactions = HostCtl::Session::HasTransactions();
    } catch (const HostCtl::Lib::HostCtlException&) {
    }
    if (!transactions) {
      std::fprintf(stderr,
                   "Error: --atomic needs a host with transactions; the host %s applies each "
                   "change as it is made\n",
                   HostCtl::Misc::Echo(Chosen().path).c_str());
      return ExitUsage;
    }
  }
  if (first >= 0 && !global.batch.empty()) {
    // The formatter options in front of --batch apply to every line.
    std::vector<std::string> defaults;
    if (!global.formatter.empty())
      defaults.insert(defaults.end(), {"--formatter", global.formatter});
    for (const auto& [key, value] : global.params)
      defaults.insert(defaults.end(), {"--format-param", key + "=" + value});
    // So do the options that say how each line treats its object and result.
    for (const auto& [set, name] : {std::pair{global.mayExist, "--may-exist"},
                                    {global.ifExists, "--if-exists"},
                                    {global.quiet, "--quiet"}})
      if (set)
        defaults.emplace_back(name);
    if (static_cast<std::size_t>(first) < args.size()) {
      std::fprintf(stderr, "Error: --batch takes its commands from the file, not from the "
                           "command line\n");
      return ExitUsage;
    }
    return RunBatch(*tree, global.batch, defaults, global.keepGoing, global.atomic, global.dryRun,
                    global.formatter == "json");
  }
  RunMode mode;
  mode.atomic = first >= 0 && global.atomic;
  mode.dryRun = first >= 0 && global.dryRun;
  mode.direct = stdout;
  int status = RunCommandLine(*tree, args, out, err, mode);
  if (!WriteAll(stdout, out)) {
    // The command's changes, if any, are committed: only its report is lost.
    std::fprintf(stderr, "ostracli: cannot write the output: %s\n", std::strerror(errno));
    WriteAll(stderr, CutEchoes(err, {}));
    return std::max(status, static_cast<int>(ExitCommandError));
  }
  WriteAll(stderr, CutEchoes(err, {}));
  return status;
}

} // namespace Ostra
