//===- InterfaceAddressTest.cpp - IPv4 and IPv6 settings of interfaces ----===//
//
// ipv4 set and ipv6 set check their options against one another (a static
// address needs an address and a netmask, a gateway or peer DNS only goes
// with the address type that uses it) and refuse malformed addresses; the
// IPv6 address add and remove take address/prefix text. Each case runs on
// the every-kind host and reads the interface back through the get and list
// commands: a refusal changes nothing, a success exactly what it says.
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

class InterfaceAddressTest : public ::testing::Test {
protected:
  /// tvk0's IPv4 row: address, netmask, type, gateway, DHCP DNS.
  std::string Ipv4(const std::string& name = "tvk0") {
    json rows = tree_.Json({"network", "ip", "interface", "ipv4", "get", "-i", name});
    if (rows.size() != 1)
      return "rows: " + std::to_string(rows.size());
    const json& row = rows[0];
    return row.at("IPv4 Address").get<std::string>() + "/" +
           row.at("IPv4 Netmask").get<std::string>() + " " +
           row.at("Address Type").get<std::string>() + " gw " +
           row.at("Gateway").get<std::string>() + (row.at("DHCP DNS").get<bool>() ? " dns" : "");
  }

  /// The IPv6 addresses of \p name as "ADDRESS/PREFIX TYPE".
  Words Ipv6Addresses(const std::string& name = "tvk0") {
    Words addresses;
    for (const json& row :
         tree_.Json({"network", "ip", "interface", "ipv6", "address", "list", "-i", name}))
      addresses.push_back(row.at("Address").get<std::string>() + "/" +
                          std::to_string(row.at("Netmask").get<long>()) + " " +
                          row.at("Type").get<std::string>());
    std::sort(addresses.begin(), addresses.end());
    return addresses;
  }

  /// The IPv6 settings of \p name as the get shows them.
  json Ipv6(const std::string& name = "tvk0") {
    json rows = tree_.Json({"network", "ip", "interface", "ipv6", "get", "-n", name});
    return rows.size() == 1 ? rows[0] : json();
  }

  Ran Set(const std::string& family, const Words& options) {
    Words args = {"network", "ip", "interface", family, "set"};
    args.insert(args.end(), options.begin(), options.end());
    return tree_.Run(args);
  }

  PluginTest::TreeRun tree_{"interface-address"};
};

TEST_F(InterfaceAddressTest, Ipv4SetRefusesOptionsThatDoNotGoTogether) {
  const std::string invalid = " option provided. This address is not a valid IPv4 address";
  const std::string needsBoth = "The --type=static requires the --ipv4 and --netmask options.";
  const std::vector<std::pair<Words, std::vector<std::string>>> cases = {
      {{"-I", "10.20.0.22"},
       {"-I|--ipv4 or -g|--gateway can be specified only if type is specified"}},
      {{"-g", "10.20.0.1"},
       {"-I|--ipv4 or -g|--gateway can be specified only if type is specified"}},
      {{"-t", "dhcp", "-I", "10.20.0.22"},
       {"-I|--ipv4 or -g|--gateway can be specified only if type is static"}},
      {{"-t", "none", "-g", "10.20.0.1"},
       {"-I|--ipv4 or -g|--gateway can be specified only if type is static"}},
      // Every missing or malformed part is reported at once.
      {{"-t", "static"}, {needsBoth, "Invalid --ipv4" + invalid, "Invalid --netmask" + invalid}},
      {{"-t", "static", "-I", "10.20.0.22"}, {needsBoth, "Invalid --netmask" + invalid}},
      {{"-t", "static", "-N", "255.255.255.0"}, {needsBoth, "Invalid --ipv4" + invalid}},
      {{"-t", "static", "-I", "10.20.0.256", "-N", "255.255.255.0"}, {"Invalid --ipv4" + invalid}},
      {{"-t", "static", "-I", "10.20.0.22", "-N", "255.255.255"}, {"Invalid --netmask" + invalid}},
      {{"-t", "static", "-I", "fe80::1", "-N", "255.255.255.0"}, {"Invalid --ipv4" + invalid}},
      {{"-t", "static", "-I", "10.20.0.22", "-N", "255.255.255.0", "-g", "gw"},
       {"Invalid --gateway" + invalid}},
      {{"-t", "static", "-I", "10.20.0.22", "-N", "255.255.255.0", "-P", "true"},
       {"-P|--peer-dns can be specified only if DHCP is enabled"}},
      {{"-t", "none", "-P", "yes"}, {"-P|--peer-dns can be specified only if DHCP is enabled"}},
  };
  // An interface without a gateway of its own shows its netstack's.
  const std::string before = Ipv4();
  EXPECT_EQ(before, "10.20.0.21/255.255.255.0 STATIC gw 10.20.0.1");
  for (const auto& [options, errors] : cases) {
    SCOPED_TRACE(::testing::PrintToString(options));
    Words args = {"-i", "tvk0"};
    args.insert(args.end(), options.begin(), options.end());
    Ran ran = Set("ipv4", args);
    EXPECT_EQ(ran.status, 1);
    std::string expected;
    for (const std::string& error : errors)
      expected += error + "\n";
    EXPECT_EQ(ran.err, expected);
    EXPECT_EQ(Ipv4(), before);
  }
  Ran ran = Set("ipv4", {"-i", "tvk99", "-t", "dhcp"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("tvk99"), std::string::npos) << ran.err;
}

TEST_F(InterfaceAddressTest, Ipv4SetStoresWhatItIsGiven) {
  Ran ran = Set("ipv4", {"-i", "tvk0", "-t", "static", "-I", "10.20.0.22", "-N", "255.255.0.0",
                         "-g", "10.20.0.254"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Ipv4(), "10.20.0.22/255.255.0.0 STATIC gw 10.20.0.254");
  // A gateway not given is reset: the netstack's shows again.
  ran = Set("ipv4", {"-i", "tvk0", "-t", "static", "-I", "10.20.0.23", "-N", "255.255.255.0"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Ipv4(), "10.20.0.23/255.255.255.0 STATIC gw 10.20.0.1");
  // Peer DNS goes with DHCP, in one command or after it.
  ran = Set("ipv4", {"-i", "tvk0", "-t", "dhcp", "-P", "true"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(Ipv4().find(" DHCP "), std::string::npos) << Ipv4();
  EXPECT_EQ(Ipv4().substr(Ipv4().size() - 4), " dns");
  ran = Set("ipv4", {"-i", "tvk0", "-P", "false"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Ipv4().find(" dns"), std::string::npos) << Ipv4();
  // Peer DNS off needs no DHCP: it asks for nothing.
  ran = Set("ipv4", {"-i", "tvk0", "-t", "none", "-P", "false"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  // Another interface is left as it was.
  EXPECT_EQ(Ipv4("tvk1"), "10.30.0.21/255.255.255.0 STATIC gw 10.30.0.1");
}

TEST_F(InterfaceAddressTest, Ipv6AddressesTakeAPrefixLength) {
  const Words before = {"2001:db8:20::21/64 STATIC", "fe80::e42:a1ff:fe5e:1080/64 AUTOCONF"};
  EXPECT_EQ(Ipv6Addresses(), before);
  const std::string format = "Invalid format for IPv6 address. Address must be in the format "
                             "<ipv6-address>/<prefix-length>   Example: 1:2:3:4::/64\n";
  for (const char* text :
       {"2001:db8:20::30", "2001:db8:20::30/", "2001:db8:20::30/129", "2001:db8:20::30/-1",
        "2001:db8:20::30/6x", "10.20.0.30/24", "2001:db8:::30/64", "/64", ""}) {
    SCOPED_TRACE(text);
    for (const char* verb : {"add", "remove"}) {
      Ran ran = tree_.Run(
          {"network", "ip", "interface", "ipv6", "address", verb, "-i", "tvk0", "-I", text});
      EXPECT_EQ(ran.status, 1);
      EXPECT_EQ(ran.err, format);
    }
  }
  EXPECT_EQ(Ipv6Addresses(), before);

  Ran ran = tree_.Run({"network", "ip", "interface", "ipv6", "address", "add", "-i", "tvk0", "-I",
                       "2001:db8:21::5/96"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  Words after = before;
  after.insert(after.begin() + 1, "2001:db8:21::5/96 STATIC");
  EXPECT_EQ(Ipv6Addresses(), after);
  ran = tree_.Run({"network", "ip", "interface", "ipv6", "address", "remove", "-i", "tvk0", "-I",
                   "2001:db8:21::5/96"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Ipv6Addresses(), before);
  // The interface is looked up after the text is checked.
  ran = tree_.Run({"network", "ip", "interface", "ipv6", "address", "add", "-i", "tvk99", "-I",
                   "2001:db8::5/64"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err.find("tvk99"), std::string::npos) << ran.err;
}

TEST_F(InterfaceAddressTest, Ipv6SetChecksGatewayAndPeerDnsAgainstWhatIsLearned) {
  // tvk0 learns from router advertisements: it takes no gateway.
  const json before = Ipv6();
  ASSERT_FALSE(before.is_null());
  Ran ran = Set("ipv6", {"-i", "tvk0", "-g", "2001:db8:20::1"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "Cannot set an interface gateway when Router Advertisement is enabled.\n");
  EXPECT_EQ(Ipv6(), before);
  // Turned off in the same command, the gateway is checked and taken.
  ran = Set("ipv6", {"-i", "tvk0", "-r", "false", "-g", "2001:db8:20::zz"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err,
            "Invalid --gateway option provided.This address is not a valid IPv6 address\n");
  ran = Set("ipv6", {"-i", "tvk0", "-r", "false", "-g", "10.20.0.1"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(Ipv6(), before);
  ran = Set("ipv6", {"-i", "tvk0", "-r", "false", "-g", "2001:db8:20::1"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Ipv6().at("Router Adv Enabled"), false);
  EXPECT_EQ(Ipv6().at("Gateway"), "2001:db8:20::1");

  // tvk1 learns nothing: peer DNS cannot be asked for, unless DHCPv6 is
  // turned on by the same command.
  const json tvk1 = Ipv6("tvk1");
  ran = Set("ipv6", {"-i", "tvk1", "-P", "true"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "-P|--peer-dns can be specified only if DHCPv6 or RA is enabled\n");
  EXPECT_EQ(Ipv6("tvk1"), tvk1);
  ran = Set("ipv6", {"-i", "tvk1", "-P", "false"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  ran = Set("ipv6", {"-i", "tvk1", "-d", "true", "-P", "true"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Ipv6("tvk1").at("DHCPv6 Enabled"), true);
  EXPECT_EQ(Ipv6("tvk1").at("DHCP DNS"), true);
}

} // namespace
