//===- FirewallCommandsTest.cpp - Firewall, rulesets and allowed addresses -===//
//
// The firewall's set commands, run through the command host on the
// every-kind host: what each refuses before it reaches the host (no option
// given, a ruleset that does not exist, an allowed-IP change while the
// ruleset allows everyone, an empty address), the host's refusals of
// rulesets whose state is fixed, and what a success changes, read back
// through the get and list commands.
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

class FirewallCommandsTest : public ::testing::Test {
protected:
  Ran Run(const Words& args) { return tree_.Run(args); }

  /// The allowed addresses of \p ruleset, sorted.
  Words Allowed(const std::string& ruleset) {
    json rows = tree_.Json({"network", "firewall", "ruleset", "allowedip", "list", "-r", ruleset});
    if (rows.size() != 1)
      return {"rows: " + std::to_string(rows.size())};
    Words addresses = rows[0].at("Allowed IP Addresses").get<Words>();
    std::sort(addresses.begin(), addresses.end());
    return addresses;
  }

  /// Whether \p ruleset is enabled, as the list shows it.
  bool Enabled(const std::string& ruleset) {
    json rows = tree_.Json({"network", "firewall", "ruleset", "list", "-r", ruleset});
    return rows.size() == 1 && rows[0].at("Enabled").get<bool>();
  }

  Ran AllowedIp(const std::string& verb, const std::string& ruleset, const std::string& address) {
    return Run({"network", "firewall", "ruleset", "allowedip", verb, "-r", ruleset, "-i", address});
  }

  PluginTest::TreeRun tree_{"firewall-commands"};
};

const Words kShellAccess = {"10.20.0.0/16", "192.168.40.7", "fd00:20::/64"};

TEST_F(FirewallCommandsTest, AllowedAddressesChangeOnlyOnAListedRuleset) {
  EXPECT_EQ(Allowed("shellAccess"), kShellAccess);
  EXPECT_EQ(Allowed("consoleWeb"), Words{"All"});
  const std::vector<std::tuple<std::string, std::string, std::string>> refused = {
      {"nosuch", "10.30.0.5", "Invalid Ruleset Id.\n"},
      {"consoleWeb", "10.30.0.5",
       "Couldn't update allowed ip list when allowed-all flag is true.\n"},
      {"shellAccess", "", "Invalid allowedip parameter.\n"},
  };
  for (const auto& [ruleset, address, err] : refused) {
    for (const char* verb : {"add", "remove"}) {
      SCOPED_TRACE(std::string(verb) + " " + ruleset + " " + address);
      Ran ran = AllowedIp(verb, ruleset, address);
      EXPECT_EQ(ran.status, 1);
      EXPECT_EQ(ran.err, err);
      EXPECT_EQ(ran.out, "");
    }
  }
  // The host refuses what is no address or network.
  for (const char* bad : {"banana", "10.30.0.256", "10.30.0.0/33", "fd00::/129"}) {
    SCOPED_TRACE(bad);
    Ran ran = AllowedIp("add", "shellAccess", bad);
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err, "");
  }
  EXPECT_EQ(Allowed("shellAccess"), kShellAccess);
  EXPECT_EQ(Allowed("consoleWeb"), Words{"All"});

  Ran ran = AllowedIp("add", "shellAccess", "10.30.0.5");
  ASSERT_EQ(ran.status, 0) << ran.err;
  ran = AllowedIp("add", "shellAccess", "2001:db8:5::/48");
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Allowed("shellAccess"), (Words{"10.20.0.0/16", "10.30.0.5", "192.168.40.7",
                                           "2001:db8:5::/48", "fd00:20::/64"}));
  ran = AllowedIp("remove", "shellAccess", "192.168.40.7");
  ASSERT_EQ(ran.status, 0) << ran.err;
  ran = AllowedIp("remove", "shellAccess", "10.30.0.5");
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Allowed("shellAccess"), (Words{"10.20.0.0/16", "2001:db8:5::/48", "fd00:20::/64"}));
}

TEST_F(FirewallCommandsTest, RulesetSetNeedsAnOptionAndAConfigurableRuleset) {
  Ran ran = Run({"network", "firewall", "ruleset", "set", "-r", "shellAccess"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "Need parameter --enabled or --allowed-all\n");
  ran = Run({"network", "firewall", "ruleset", "set", "-r", "nosuch", "-e", "true"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "Invalid Ruleset Id.\n");

  EXPECT_FALSE(Enabled("shellAccess"));
  ran = Run({"network", "firewall", "ruleset", "set", "-r", "shellAccess", "-e", "true"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_TRUE(Enabled("shellAccess"));
  // Setting what is set already changes nothing and succeeds.
  ran = Run({"network", "firewall", "ruleset", "set", "-r", "shellAccess", "-e", "true"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_TRUE(Enabled("shellAccess"));

  // Allowing everyone, then the list again.
  ran = Run({"network", "firewall", "ruleset", "set", "-r", "shellAccess", "-a", "true"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Allowed("shellAccess"), Words{"All"});
  ran = Run({"network", "firewall", "ruleset", "set", "-r", "shellAccess", "-a", "false"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Allowed("shellAccess"), kShellAccess);

  // A ruleset whose state is fixed keeps it.
  EXPECT_TRUE(Enabled("consoleWeb"));
  ran = Run({"network", "firewall", "ruleset", "set", "-r", "consoleWeb", "-e", "false"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err, "");
  EXPECT_TRUE(Enabled("consoleWeb"));
  ran = Run({"network", "firewall", "ruleset", "set", "-r", "nameLookup", "-a", "false"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err, "");
  EXPECT_EQ(Allowed("nameLookup"), Words{"All"});
}

TEST_F(FirewallCommandsTest, FirewallSetChangesWhatItIsGiven) {
  auto state = [&]() {
    json firewall = tree_.Json({"network", "firewall", "get"});
    return firewall.is_null() ? std::string("?")
                              : std::string(firewall.at("Enabled").get<bool>() ? "on " : "off ") +
                                    firewall.at("DefaultAction").get<std::string>();
  };
  EXPECT_EQ(state(), "off PASS");
  Ran ran = Run({"network", "firewall", "set"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "Need parameter --enabled or --default-action\n");
  ran = Run({"network", "firewall", "set", "-e", "true"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(state(), "on PASS");
  ran = Run({"network", "firewall", "set", "-d", "false"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(state(), "on DROP");
  ran = Run({"network", "firewall", "set", "-e", "false", "-d", "true"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(state(), "off PASS");
}

} // namespace
