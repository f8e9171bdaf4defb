//===- dry_probe.cpp - A command line run as a dry run, for the tests ------===//
//
//   dry_probe HOST [--real] [--batch] WORD...
//
// Runs one command line of ostracli on the simulated host HOST with the
// library's dry run on, as the command host's --dry-run does, and prints the
// collected report as JSON on the first line of its output and the command's
// exit status on the second; the command's own output goes to standard error.
// With --batch, WORD... is the name of a batch file instead. With --real the
// line runs for real in the same way (benchmarks compare the two).
//
//===----------------------------------------------------------------------===//
#include "Host.h"

#include "HostCtl/Changes.h"
#include "HostCtl/Lib.h"
#include "HostCtl/Session.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: dry_probe HOST [--batch] WORD...\n");
    return 2;
  }
  const std::string host = argv[1];
  int next = 2;
  const bool real = std::strcmp(argv[next], "--real") == 0;
  next += real ? 1 : 0;
  const bool batch = next < argc && std::strcmp(argv[next], "--batch") == 0;
  next += batch ? 1 : 0;
  std::vector<std::string> words(argv + next, argv + argc);
  std::unique_ptr<Ostra::CommandTree> tree;
  try {
    tree = Ostra::CommandTree::Load(Ostra::DefaultPluginDirectory());
    Ostra::SelectHost(host, false);
    HostCtl::Session::SetDryRun(!real);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "dry_probe: %s\n", e.what());
    return 2;
  }
  int status = 0;
  if (batch) {
    status = Ostra::RunBatch(*tree, words.at(0), {}, false, false);
  } else {
    std::vector<std::string> args = {"--host", host};
    args.insert(args.end(), words.begin(), words.end());
    std::string out, err;
    status = Ostra::RunCommandLine(*tree, args, out, err);
    std::fprintf(stderr, "%s%s", out.c_str(), err.c_str());
  }
  const std::string report = HostCtl::RenderChangesJson(HostCtl::Session::TakeChanges());
  std::printf("%s\n%d\n", report.c_str(), status);
  return 0;
}
