//===- NetstackTagTest.cpp - Netstack instances and interface tags --------===//
//
// Netstack add, remove, get and set, and the tags of interfaces, run through
// the command host on the every-kind host: the host's refusals reach the
// user with the command's words in front, --may-exist and --if-exists
// forgive only the presence of the object, a maximum that does not fit 32
// bits is refused before the host sees it, and a tag goes only where its
// service's netstack allows.
//
//===----------------------------------------------------------------------===//
#include "TreeRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using nlohmann::json;
using PluginTest::Ran;
using PluginTest::Words;

class NetstackTagTest : public ::testing::Test {
protected:
  Ran Run(const Words& args) { return tree_.Run(args); }

  /// The netstack keys, sorted.
  Words Netstacks() {
    Words keys;
    for (const json& row : tree_.Json({"network", "ip", "netstack", "list"}))
      keys.push_back(row.at("Key").get<std::string>());
    std::sort(keys.begin(), keys.end());
    return keys;
  }

  /// What "netstack get" shows of \p key.
  json Netstack(const std::string& key) {
    json rows = tree_.Json({"network", "ip", "netstack", "get", "-N", key});
    return rows.size() == 1 ? rows[0] : json();
  }

  /// The tags of \p name, as listed.
  Words Tags(const std::string& name) {
    json result = tree_.Json({"network", "ip", "interface", "tag", "get", "-i", name});
    return result.is_null() ? Words{"?"} : result.at("Tags").get<Words>();
  }

  Ran Tag(const std::string& verb, const std::string& name, const std::string& tag,
          const Words& global = {}) {
    Words args = global;
    args.insert(args.end(), {"network", "ip", "interface", "tag", verb, "-i", name, "-t", tag});
    return Run(args);
  }

  PluginTest::TreeRun tree_{"netstack-tag"};
};

const Words kNetstacks = {"AmbrelProvisioning", "defaultTcpipStack", "driftway"};

TEST_F(NetstackTagTest, NetstacksAreAddedAndRemovedOnce) {
  EXPECT_EQ(Netstacks(), kNetstacks);
  Ran ran = Run({"network", "ip", "netstack", "add", "-N", "lab"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  Words after = kNetstacks;
  after.push_back("lab");
  EXPECT_EQ(Netstacks(), after);

  ran = Run({"network", "ip", "netstack", "add", "-N", "lab"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err.rfind("Unable to add Netstack Instance. Error was : ", 0), 0U) << ran.err;
  ran = Run({"--may-exist", "network", "ip", "netstack", "add", "-N", "lab"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "");

  ran = Run({"network", "ip", "netstack", "remove", "-N", "lab"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Netstacks(), kNetstacks);
  ran = Run({"network", "ip", "netstack", "remove", "-N", "lab"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err.rfind("Unable to Remove Netstack Instance. Error was : ", 0), 0U) << ran.err;
  ran = Run({"--if-exists", "network", "ip", "netstack", "remove", "-N", "lab"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Netstacks(), kNetstacks);
}

TEST_F(NetstackTagTest, NetstackSetRefusesBeforeItChangesAnything) {
  const json before = Netstack("driftway");
  ASSERT_FALSE(before.is_null());
  const std::vector<std::pair<Words, std::string>> cases = {
      {{"-N", "nosuch", "-n", "x"}, "Unable to find a Netstack instance nosuch\n"},
      // Not 32 bits: refused by the command, never cut to its low bits.
      {{"-N", "driftway", "-m", "4294967296"},
       "option --maxconn: value 4294967296 is out of range [0 - 4294967295]\n"},
      {{"-N", "driftway", "-m", "-1"},
       "option --maxconn: value -1 is out of range [0 - 4294967295]\n"},
      // 4294968296 would be 1000 in 32 bits, a maximum the host takes.
      {{"-N", "driftway", "-m", "4294968296"},
       "option --maxconn: value 4294968296 is out of range [0 - 4294967295]\n"},
  };
  for (const auto& [options, err] : cases) {
    SCOPED_TRACE(::testing::PrintToString(options));
    Words args = {"network", "ip", "netstack", "set"};
    args.insert(args.end(), options.begin(), options.end());
    Ran ran = Run(args);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, err);
    EXPECT_EQ(Netstack("driftway"), before);
  }
  // The host's own range, stated in its refusal.
  Ran ran = Run({"network", "ip", "netstack", "set", "-N", "driftway", "-m", "999"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("Maximum connections 999 is out of range"), std::string::npos) << ran.err;

  ran = Run({"network", "ip", "netstack", "set", "-N", "driftway", "-m", "5000", "-c", "cubic",
             "--ecn", "disabled", "-n", "Drift"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const json after = Netstack("driftway");
  EXPECT_EQ(after.at("Max Connections"), 5000);
  EXPECT_EQ(after.at("Congestion Control Algorithm"), "cubic");
  EXPECT_EQ(after.at("ECN Status"), "disabled");
  EXPECT_EQ(after.at("Name"), "Drift");
  // An empty name or algorithm leaves the one there.
  ran = Run({"network", "ip", "netstack", "set", "-N", "driftway", "-n", ""});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Netstack("driftway").at("Name"), "Drift");
}

TEST_F(NetstackTagTest, TagsGoWhereTheirNetstackAllows) {
  EXPECT_EQ(Tags("tvk0"), Words{"HostConsole"});
  EXPECT_EQ(Tags("tvk1"), Words{"Driftway"});

  for (const char* verb : {"add", "remove"}) {
    Ran ran = Tag(verb, "tvk0", "Bogus");
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(
        ran.err,
        "Invalid tag name Bogus\nSupported tags are: HostConsole, Driftway, TwinRun, Replica, "
        "ReplicaCopy, Ambrel, SharedStore, StoreWitness, ArchiveCopy, TimeSync, "
        "BlockOverTcp, BlockOverRdma\n");
  }
  Ran ran = Tag("add", "tvk99", "Replica");
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "Unable to find tvknic with name tvk99\n");
  ran = Run({"network", "ip", "interface", "tag", "get", "-i", "tvk99"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "Unable to find an interface with name tvk99\n");

  // A service netstack takes its own service's tag only.
  ran = Tag("add", "tvk1", "HostConsole");
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "netstack mismatch for tagHostConsole\n");
  // A service's tag stays on its own netstack while that one runs.
  ran = Tag("add", "tvk0", "Driftway");
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "Failed to add Driftway tag when dedicated stack is instantiated\n");
  ran = Tag("remove", "tvk1", "Driftway");
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "Can not remove tag from pre-defined netstack.\n");
  EXPECT_EQ(Tags("tvk0"), Words{"HostConsole"});
  EXPECT_EQ(Tags("tvk1"), Words{"Driftway"});

  ran = Tag("add", "tvk0", "Replica");
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Tags("tvk0"), (Words{"HostConsole", "Replica"}));
  ran = Tag("remove", "tvk0", "HostConsole");
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Tags("tvk0"), Words{"Replica"});
  // Other interfaces keep theirs.
  EXPECT_EQ(Tags("tvk2"), (Words{"SharedStore", "StoreWitness"}));
}

} // namespace
