//===- TreeRun.h - Command lines run on the whole registered tree ---------===//
//
// TreeRun registers the plug-in's whole tree on a root of its own, as the
// command host does when it loads the plug-in, and runs command lines on it
// through the command host in-process, on a scratch host imported from the
// every-kind host description (tests/hostctl/fixtures) unless another is
// given. What a line prints and returns is given back whole.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "Host.h"

#include "../support/Fixtures.h"
#include "../support/ScratchHost.h"
#include "Fabrik/AutoCli.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

extern "C" void AutoCli_RegisterNamespaces(Fabrik::AutoCli::NamespaceNodePtr root);

namespace PluginTest {

using Words = std::vector<std::string>;

/// The every-kind host description.
inline std::string EveryKindHost() {
  return TestSupport::EveryKindText();
}

/// What a command line printed and returned.
struct Ran {
  int status;      ///< Exit status.
  std::string out; ///< Standard output.
  std::string err; ///< Standard error.
};

/// The tree on a scratch host.
class TreeRun {
public:
  explicit TreeRun(const std::string& tag, const std::string& description = EveryKindHost())
      : host_(tag, description) {
    auto root = Fabrik::AutoCli::Namespace::New();
    AutoCli_RegisterNamespaces(root);
    tree_ = std::make_unique<Ostra::CommandTree>(root);
  }

  /// Runs \p args (global options, then "network ...").
  Ran Run(const Words& args) const {
    Ran ran{0, {}, {}};
    ran.status = Ostra::RunCommandLine(*tree_, args, ran.out, ran.err);
    return ran;
  }

  /// Runs \p args with "--formatter json" in front; the parsed result, or
  /// null after a failure (which the test sees as a failed expectation).
  nlohmann::json Json(const Words& args) const {
    Words words = {"--formatter", "json"};
    words.insert(words.end(), args.begin(), args.end());
    Ran ran = Run(words);
    if (ran.status != 0 || ran.out.empty()) {
      ADD_FAILURE() << ::testing::PrintToString(args) << ": " << ran.status << " " << ran.err;
      return nullptr;
    }
    return nlohmann::json::parse(ran.out);
  }

private:
  TestSupport::ScratchHost host_;            ///< The host, current while this lives.
  std::unique_ptr<Ostra::CommandTree> tree_; ///< The registered tree.
};

} // namespace PluginTest
