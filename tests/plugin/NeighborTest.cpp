//===- NeighborTest.cpp - The neighbour list and remove commands ----------===//
//
// The neighbour list selects by IP version, netstack, interface and type;
// remove takes a neighbour of one version, from one interface or from the
// netstack. Each case runs through the command host on the every-kind host,
// whose neighbours are listed here as the file holds them.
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

class NeighborTest : public ::testing::Test {
protected:
  /// The every-kind host runs IPv6 but is configured without it: its IPv6
  /// neighbours are listed only once IPv6 is configured on.
  void EnableIpv6() {
    Ran ran = tree_.Run({"network", "ip", "set", "--ipv6-enabled", "true"});
    ASSERT_EQ(ran.status, 0) << ran.err;
  }

  /// The neighbours listed with \p options, as "ADDRESS dev INTERFACE TYPE".
  Words Neighbors(const Words& options = {}) {
    Words args = {"network", "ip", "neighbor", "list"};
    args.insert(args.end(), options.begin(), options.end());
    Words rows;
    for (const json& row : tree_.Json(args))
      rows.push_back(row.at("Neighbor").get<std::string>() + " dev " +
                     row.at("Tvknic").get<std::string>() + " " + row.at("Type").get<std::string>());
    std::sort(rows.begin(), rows.end());
    return rows;
  }

  PluginTest::TreeRun tree_{"neighbor"};
};

const std::string kGateway = "10.20.0.1 dev tvk0 Dynamic";
const std::string kRouter = "10.20.0.254 dev tvk0 Dynamic";
const std::string kStore = "10.20.0.40 dev tvk0 Static";
const std::string kGateway6 = "2001:db8:20::1 dev tvk0 Router";
const std::string kLinkLocal = "fe80::21c:73ff:fe40:fe dev tvk0 Dynamic";
const Words kIpv4 = {kGateway, kRouter, kStore};
const Words kIpv6 = {kGateway6, kLinkLocal};

TEST_F(NeighborTest, Ipv6NeighboursFollowTheConfiguredIpv6) {
  EXPECT_EQ(Neighbors(), kIpv4);
  EXPECT_EQ(Neighbors({"-v", "6"}), Words{});
  Ran ran = tree_.Run({"network", "ip", "neighbor", "remove", "-v", "6", "-a", "2001:db8:20::1"});
  EXPECT_EQ(ran.status, 0) << ran.err; // Nothing to remove while IPv6 is off.
  EnableIpv6();
  EXPECT_EQ(Neighbors({"-v", "6"}), kIpv6);
}

TEST_F(NeighborTest, ListsSelectByVersionNetstackInterfaceAndType) {
  EnableIpv6();
  Words all = kIpv4;
  all.insert(all.end(), kIpv6.begin(), kIpv6.end());
  std::sort(all.begin(), all.end());
  EXPECT_EQ(Neighbors(), all);
  EXPECT_EQ(Neighbors({"-v", "all"}), all);
  EXPECT_EQ(Neighbors({"-v", "4"}), kIpv4);
  EXPECT_EQ(Neighbors({"--version", "6"}), kIpv6);
  EXPECT_EQ(Neighbors({"-i", "tvk0", "-v", "4"}), kIpv4);
  // Another netstack's neighbours are its own.
  EXPECT_EQ(Neighbors({"-N", "driftway"}), Words{"10.30.0.1 dev tvk1 Dynamic"});
  EXPECT_EQ(Neighbors({"-i", "tvk2"}), Words{});
  EXPECT_EQ(Neighbors({"--type", "system"}), Words{"169.254.0.1 dev tvk10 Local"});

  Ran ran = tree_.Run({"network", "ip", "neighbor", "list", "-i", "tvk99"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("tvk99"), std::string::npos) << ran.err;
  // A system interface is found only among the system ones.
  ran = tree_.Run({"network", "ip", "neighbor", "list", "-i", "tvk10"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("tvk10"), std::string::npos) << ran.err;
  ran = tree_.Run({"network", "ip", "neighbor", "list", "-v", "5"});
  EXPECT_EQ(ran.status, 2);
}

TEST_F(NeighborTest, RemoveTakesOneNeighbourOfOneVersion) {
  EnableIpv6();
  Ran ran = tree_.Run(
      {"network", "ip", "neighbor", "remove", "-v", "4", "-a", "10.20.0.254", "-i", "tvk0"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Neighbors({"-v", "4"}), (Words{kGateway, kStore}));
  EXPECT_EQ(Neighbors({"-v", "6"}), kIpv6);
  // Without an interface, from the netstack.
  ran =
      tree_.Run({"network", "ip", "neighbor", "remove", "-v", "6", "-a", "fe80::21c:73ff:fe40:fe"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Neighbors({"-v", "6"}), Words{kGateway6});
  EXPECT_EQ(Neighbors({"-v", "4"}), (Words{kGateway, kStore}));
  // An interface that does not exist is named.
  ran = tree_.Run(
      {"network", "ip", "neighbor", "remove", "-v", "4", "-a", "10.20.0.1", "-i", "tvk99"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("tvk99"), std::string::npos) << ran.err;
  EXPECT_EQ(Neighbors({"-v", "4"}), (Words{kGateway, kStore}));
  // Another netstack's neighbour stays.
  EXPECT_EQ(Neighbors({"-N", "driftway"}), Words{"10.30.0.1 dev tvk1 Dynamic"});
}

} // namespace
