//===- main.cpp - ostrahost: create, import and export host states --------===//
//
//   ostrahost init PATH [--profile NAME | --from FILE]
//   ostrahost import FILE [--host PATH] [--max-size SIZE]
//                                            (FILE "-" reads standard input)
//   ostrahost export [--host PATH]
//   ostrahost profile NAME
//   ostrahost generate PATH [--routes N] [--portgroups N] [--vms N]
//                           [--ports-per-vm N] [--neighbours N] [--hosts-entries N]
//   ostrahost snapshot save|restore|delete NAME [--host PATH]
//   ostrahost snapshot list [--host PATH]
//   ostrahost capture --host linux|netns:NAME [-o FILE]
//   ostrahost diff A B [--formatter json]    (A, B: host state files or descriptions)
//   ostrahost log [--host PATH] [--since TIME] [--formatter json] | [--keep N]
//   ostrahost --help | --version | --man
//
// The host defaults to $OSTRACLI_HOST, else the default host of ostracli.
//
//===----------------------------------------------------------------------===//
#include "Capture.h"
#include "CommandLine.h"
#include "Files.h"
#include "HostCtl/Lib.h"
#include "HostCtl/Misc.h"
#include "HostCtl/Session.h"
#include "Snapshot.h"
#include "Usage.h"
#include "model/ChangeLog.h"
#include "model/Diff.h"
#include "model/HostDescription.h"
#include "model/JsonRead.h"
#include "model/Store.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using OstraHost::kDefaultMaxImport;
using OstraHost::OpenLimited;
using OstraHost::Options;
using OstraHost::ParseOptions;
using OstraHost::SinceTime;
using OstraHost::SyncDirectory;

/// The arguments and the values of the environment that messages may echo
/// (main sets them): each is cut to its first characters where it is echoed.
std::vector<std::string>& EchoedWords() {
  static std::vector<std::string> words;
  return words;
}

int Fail(const std::string& message) {
  std::string text = HostCtl::Misc::ShortenEchoes(message, EchoedWords());
  std::fprintf(stderr, "ostrahost: %s\n", text.c_str());
  return 1;
}

/// Writes \p text to standard output; a failed write or flush is an error.
int Write(const std::string& text) {
  if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() || std::fflush(stdout) != 0)
    return Fail(std::string("cannot write the output: ") + std::strerror(errno));
  return 0;
}

int Usage(const std::string& message) {
  std::string text = HostCtl::Misc::ShortenEchoes(message, EchoedWords());
  std::fprintf(stderr, "ostrahost: %s\nsee ostrahost --help\n", text.c_str());
  return 2;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

std::string HostPath(const std::string& given) {
  if (!given.empty())
    return given;
  if (const char* env = std::getenv("OSTRACLI_HOST"); env && *env)
    return env;
  std::string path = HostCtl::Session::DefaultHostPath();
  if (path.empty())
    throw HostCtl::Lib::HostCtlException(
        "there is no home directory for the default host state (neither XDG_STATE_HOME nor HOME "
        "is set, and the user has none); name a host with --host or OSTRACLI_HOST");
  return path;
}

/// Creates \p path and fills it with \p fill. The host is built beside its
/// final name and linked into place whole, so that no process ever sees a
/// half-made host, whatever kills this one; of two processes that create
/// one path at once, exactly one succeeds and the other finds the host made.
template <typename Fill> void CreateHost(const std::string& path, Fill&& fill) {
  const std::string temp = path + ".new." + std::to_string(::getpid());
  auto discard = [&temp] {
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
      ::unlink((temp + suffix).c_str());
  };
  discard();
  try {
    std::unique_ptr<Model::Store> store = Model::Store::Create(temp);
    fill(*store);
  } catch (...) {
    discard();
    throw;
  }
  if (::link(temp.c_str(), path.c_str()) != 0) {
    int error = errno;
    discard();
    if (error == EEXIST)
      throw HostCtl::Lib::HostCtlException("the file " + path + " exists already");
    throw HostCtl::Lib::HostCtlException("cannot create " + path + ": " + std::strerror(error));
  }
  discard();
  SyncDirectory(path);
}

/// Creates \p path by \p import, or replaces the host it holds.
template <typename Import> void WriteHost(const std::string& path, Import&& import) {
  if (Exists(path)) {
    Model::Store store(path);
    import(store);
    return;
  }
  CreateHost(path, import);
}

/// Creates \p path as a generated host; a failure leaves no file behind.
void WriteGeneratedHost(const std::string& path, const Model::HostSizes& sizes) {
  Model::CheckHostSizes(sizes);
  CreateHost(path, [&](Model::Store& store) { Model::GenerateHost(store, sizes); });
}

int RunInit(const Options& options) {
  const std::string& path = options.positional[0];
  if (Exists(path))
    return Fail("the file " + path + " exists already");
  // Always a new file: another init may make the same path meanwhile,
  // and its host must not be replaced (WriteHost would import into it).
  if (!options.from.empty()) {
    std::FILE* file = nullptr;
    if (std::string problem = OpenLimited(options.from, kDefaultMaxImport, file); !problem.empty())
      return Fail(problem);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
    nlohmann::ordered_json description = Model::ReadDescription(file);
    CreateHost(path, [&](Model::Store& store) { Model::ImportHost(store, description, file); });
    return 0;
  }
  nlohmann::ordered_json description = Model::Profile(options.profile);
  CreateHost(path, [&](Model::Store& store) { Model::ImportHost(store, description); });
  return 0;
}

int RunGenerate(const Options& options) {
  const std::string& path = options.positional[0];
  if (Exists(path))
    return Fail("the file " + path + " exists already");
  WriteGeneratedHost(path, options.sizes);
  return 0;
}

int RunImport(const Options& options) {
  std::FILE* file = nullptr;
  if (std::string problem = OpenLimited(options.positional[0], options.maxImport, file);
      !problem.empty())
    return Fail(problem);
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> closer(file, std::fclose);
  // The description is checked whole before the host is touched, then read
  // again as it is imported: the large arrays are never in memory whole.
  nlohmann::ordered_json description = Model::ReadDescription(file);
  WriteHost(HostPath(options.host),
            [&](Model::Store& store) { Model::ImportHost(store, description, file); });
  return 0;
}

/// A write to standard output failed (errno tells why).
struct OutputFailed {};

int RunExport(const Options& options) {
  Model::Store store(HostPath(options.host));
  try {
    Model::WriteHostDescription(store, [](std::string_view text) {
      if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size())
        throw OutputFailed{};
    });
    if (std::fflush(stdout) != 0)
      throw OutputFailed{};
  } catch (const OutputFailed&) {
    return Fail(std::string("cannot write the output: ") + std::strerror(errno));
  }
  return 0;
}

int RunCapture(const Options& options) {
  if (options.host.empty())
    return Usage("capture takes --host linux or --host netns:NAME");
  std::vector<std::string> unread;
  std::string text = OstraHost::CaptureHost(options.host, unread).dump(2) + "\n";
  int status = 0;
  if (options.output.empty())
    status = Write(text);
  else if (std::string problem = OstraHost::WriteFileWhole(options.output, text); !problem.empty())
    status = Fail(problem);
  if (status == 0)
    for (const std::string& line : unread)
      std::fprintf(stderr, "ostrahost: left at the defaults: %s\n", line.c_str());
  return status;
}

int RunProfile(const Options& options) {
  return Write(Model::Profile(options.positional[0]).dump(2) + "\n");
}

/// The words of snapshot: what each does and whether it takes a NAME.
struct SnapshotVerb {
  const char* word; ///< The word after "snapshot".
  bool named;       ///< It takes a snapshot NAME.
};

const SnapshotVerb kSnapshotVerbs[] = {
    {"save", true}, {"restore", true}, {"delete", true}, {"list", false}};

int RunSnapshot(const Options& options) {
  const std::vector<std::string>& words = options.positional;
  const SnapshotVerb* verb = nullptr;
  for (const SnapshotVerb& candidate : kSnapshotVerbs)
    if (!words.empty() && words[0] == candidate.word)
      verb = &candidate;
  if (!verb)
    return Usage(words.empty() ? "snapshot takes save, restore, list or delete"
                               : "unknown snapshot command " + words[0]);
  if (words.size() != (verb->named ? 2U : 1U))
    return Usage(std::string("snapshot ") + verb->word +
                 (verb->named ? " takes one NAME" : " takes no arguments"));
  const std::string host = HostPath(options.host);
  if (!verb->named) {
    std::string text;
    for (const std::string& name : OstraHost::ListSnapshots(host))
      text += name + "\n";
    return Write(text);
  }
  const std::string& name = words[1];
  if (std::string problem = OstraHost::SnapshotNameProblem(name); !problem.empty())
    return Usage(problem);
  if (words[0] == "save")
    OstraHost::SaveSnapshot(host, name);
  else if (words[0] == "restore")
    OstraHost::RestoreSnapshot(host, name);
  else
    OstraHost::DeleteSnapshot(host, name);
  return 0;
}

/// Arguments of a command that checks their number itself.
constexpr std::size_t kAnyNumber = static_cast<std::size_t>(-1);
/// Whether \p path is a host state file (an SQLite database) rather than a
/// host description.
bool IsHostState(const std::string& path) {
  if (path == "-")
    return false;
  char header[16] = {};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file)
    return false;
  const std::size_t got = std::fread(header, 1, sizeof header, file);
  std::fclose(file);
  return got == sizeof header && std::memcmp(header, "SQLite format 3", 16) == 0;
}

/// Writes the report of \p diff as it is found, as text or as one JSON
/// object; returns the number of changes.
std::size_t WriteChanges(Model::HostDiff& diff, bool json) {
  // JSON as RenderChangesJson writes it: "{}" for no change.
  std::string out = json ? "{" : "";
  bool first = true;
  auto flush = [&](bool all) {
    if (!all && out.size() < (64 << 10))
      return;
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
      throw HostCtl::Lib::HostCtlException(std::string("cannot write the output: ") +
                                           std::strerror(errno));
    out.clear();
  };
  const std::size_t count = diff.Run([&](const HostCtl::Change& change) {
    HostCtl::ChangeReport one;
    one.changes.push_back(change);
    if (json) {
      // One change's object: the report of it without its frame.
      const std::string text = HostCtl::RenderChangesJson(one);
      const std::size_t frame = std::string_view("{\"changes\":[").size();
      out += (first ? "\"changes\":[" : ",") + text.substr(frame, text.size() - frame - 2);
    } else {
      out += HostCtl::RenderChanges(one);
    }
    first = false;
    flush(false);
  });
  if (json)
    out += first ? "}\n" : "]}\n";
  flush(true);
  if (std::fflush(stdout) != 0)
    throw HostCtl::Lib::HostCtlException(std::string("cannot write the output: ") +
                                         std::strerror(errno));
  return count;
}

/// Exit statuses of diff.
enum { kEqual = 0, kDiffer = 1, kDiffFailed = 2 };

int RunDiff(const Options& options) {
  try {
    Model::HostDiff diff;
    std::vector<std::unique_ptr<std::FILE, int (*)(std::FILE*)>> files;
    for (int side = 0; side < 2; ++side) {
      const std::string& path = options.positional[static_cast<std::size_t>(side)];
      if (IsHostState(path)) {
        Model::Store store(path);
        diff.LoadStore(side, store);
        continue;
      }
      std::FILE* file = nullptr;
      if (std::string problem = OpenLimited(path, options.maxImport, file); !problem.empty())
        throw HostCtl::Lib::HostCtlException(problem);
      files.emplace_back(file, std::fclose);
      try {
        diff.LoadFile(side, file);
      } catch (const Model::ImportError& e) {
        throw HostCtl::Lib::HostCtlException(path + " is not a host description: " + e.what());
      }
    }
    return WriteChanges(diff, options.json) == 0 ? kEqual : kDiffer;
  } catch (const HostCtl::Lib::HostCtlException& e) {
    Fail(e.what());
  } catch (const std::bad_alloc&) {
    Fail("not enough memory");
  } catch (const std::exception&) {
    Fail("internal error while comparing the hosts");
  }
  return kDiffFailed;
}

int RunLog(const Options& options) {
  Model::Store store(HostPath(options.host));
  if (options.keep >= 0) {
    Model::SetLogLimit(store, options.keep);
    return 0;
  }
  const std::string since = options.sinceGiven ? SinceTime(options.since) : "";
  std::string out = options.json ? "[" : "";
  bool first = true;
  Model::ReadLog(store, since, [&](const Model::LogEntry& entry) {
    if (options.json) {
      nlohmann::ordered_json item = {{"time", entry.time},
                                     {"command", entry.command},
                                     {"status", entry.status},
                                     {"changes", nlohmann::ordered_json::parse(entry.changes)}};
      out += (first ? "" : ",") +
             item.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    } else {
      out += entry.time + " exit " + std::to_string(entry.status) + ": " + entry.command + "\n";
      HostCtl::ChangeReport report;
      const auto changes = nlohmann::ordered_json::parse(entry.changes);
      for (const auto& item : changes.value("changes", nlohmann::ordered_json::array())) {
        HostCtl::Change change;
        const std::string op = item.value("op", "modify");
        change.op = op == "add"      ? HostCtl::Change::Op::Add
                    : op == "remove" ? HostCtl::Change::Op::Remove
                                     : HostCtl::Change::Op::Modify;
        change.kind = item.value("kind", "");
        change.key = item.value("key", "");
        change.field = item.value("field", "");
        change.before = item.value("before", "");
        change.after = item.value("after", "");
        report.changes.push_back(std::move(change));
      }
      for (const auto& step : changes.value("steps", nlohmann::ordered_json::array()))
        report.steps.push_back(step.get<std::string>());
      const std::string text = HostCtl::RenderChanges(report);
      for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        out += "  " + text.substr(at, end - at + 1);
        at = end + 1;
      }
    }
    first = false;
    if (out.size() >= (64 << 10)) {
      if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size())
        throw HostCtl::Lib::HostCtlException(std::string("cannot write the output: ") +
                                             std::strerror(errno));
      out.clear();
    }
  });
  if (options.json)
    out += "]\n";
  return Write(out);
}

/// One command of ostrahost (Usage.cpp describes them to the user).
struct Subcommand {
  const char* name;       ///< First word of the command line.
  std::size_t positional; ///< Arguments it takes, or kAnyNumber.
  const char* misuse;     ///< Its refusal of another number of arguments.
  int (*run)(const Options& options);
};

const Subcommand kSubcommands[] = {
    {"init", 1, "init takes one PATH", RunInit},
    {"generate", 1, "generate takes one PATH", RunGenerate},
    {"import", 1, "import takes one FILE", RunImport},
    {"export", 0, "export takes no arguments", RunExport},
    {"profile", 1, "profile takes one NAME", RunProfile},
    {"snapshot", kAnyNumber, "", RunSnapshot},
    {"capture", 0, "capture takes no arguments", RunCapture},
    {"diff", 2, "diff takes two hosts, A and B", RunDiff},
    {"log", 0, "log takes no arguments", RunLog},
};

} // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  EchoedWords() = args;
  for (const char* name : {"OSTRACLI_HOST", "XDG_STATE_HOME", "HOME"})
    if (const char* value = std::getenv(name))
      EchoedWords().emplace_back(value);
  if (args.empty())
    return Usage("no command given");
  if (args[0] == "--help" || args[0] == "-h" || args[0] == "--version" || args[0] == "--man") {
    std::string text = OstraHost::UsageText();
    if (args[0] == "--version")
      text = std::string("ostrahost ") + OstraHost::Version() + "\n";
    else if (args[0] == "--man")
      text = OstraHost::ManualPage();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
  }
  const std::string& command = args[0];
  Options options;
  if (std::string refusal = ParseOptions(args, options); !refusal.empty())
    return Usage(refusal);
  if (std::string misfit = OstraHost::OptionsMisfit(command, options); !misfit.empty())
    return Usage(misfit);
  const Subcommand* subcommand = nullptr;
  for (const Subcommand& candidate : kSubcommands)
    if (command == candidate.name)
      subcommand = &candidate;
  if (!subcommand)
    return Usage("unknown command " + command);
  if (subcommand->positional != kAnyNumber && options.positional.size() != subcommand->positional)
    return Usage(subcommand->misuse);
  try {
    return subcommand->run(options);
  } catch (const Model::ImportError& e) {
    return Fail(std::string("invalid host description: ") + e.what());
  } catch (const HostCtl::Lib::HostCtlException& e) {
    return Fail(e.what());
  } catch (const std::bad_alloc&) {
    return Fail("not enough memory");
  } catch (const std::exception&) {
    // A library's own words would tell the user nothing.
    return Fail("internal error while running " + command);
  }
}
