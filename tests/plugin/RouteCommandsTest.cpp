//===- RouteCommandsTest.cpp - Routes, DNS servers and hosts entries -------===//
//
// The route, DNS server and hosts entry commands, run through the command
// host on the whole registered tree against the every-kind host: what add
// and remove change (read back through the listings), the branches of a
// default route's removal (the default gateway, another listed default
// route, no default route), netstacks and the system type, addresses of
// the wrong family or malformed, and --may-exist and --if-exists on each.
//
//===----------------------------------------------------------------------===//
#include "TreeRun.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace {

using nlohmann::json;
using PluginTest::Ran;
using PluginTest::Words;

// Each test gets a new fixture and so a new tree_, so what one test adds or removes is seen only
// through its own listings and is gone at the start of the next test.
class RouteCommandsTest : public ::testing::Test {
protected:
  Ran Run(const Words& args) { return tree_.Run(args); }

  /// "network ip route FAMILY WORDS...".
  Ran Route(const std::string& family, const Words& words, const Words& global = {}) {
    // The global words go in front of "network", where the command host reads options such as
    // --may-exist; for example Route("ipv4", {"add", "-n", "x"}, {"--may-exist"}) runs
    // {"--may-exist", "network", "ip", "route", "ipv4", "add", "-n", "x"}.
    Words args = global;
    args.insert(args.end(), {"network", "ip", "route", family});
    args.insert(args.end(), words.begin(), words.end());
    return Run(args);
  }

  /// The routes of FAMILY as "NETWORK/NETMASK via GATEWAY dev INTERFACE".
  Words Routes(const std::string& family, const Words& options = {}) {
    // Options such as -N driftway or --type system follow "list", so the same helper reads any
    // netstack's or type's routes.
    Words args = {"network", "ip", "route", family, "list"};
    args.insert(args.end(), options.begin(), options.end());
    Words routes;
    // Each row of the JSON listing becomes one string of four fields, so a whole table can be
    // compared with a constant in a single EXPECT_EQ.
    for (const json& row : tree_.Json(args))
      routes.push_back(row.at("Network").get<std::string>() + "/" +
                       row.at("Netmask").get<std::string>() + " via " +
                       row.at("Gateway").get<std::string>() + " dev " +
                       row.at("Interface").get<std::string>());
    // Sorting makes the result independent of the host's listing order; the constants below are
    // written already sorted, with "default" after the numeric networks and "fe80" after
    // "default".
    std::sort(routes.begin(), routes.end());
    return routes;
  }

  PluginTest::TreeRun tree_{"route-commands"};
};

// The routes of the default netstack: those of the interfaces' own subnets
// (tvk0's addresses, the lease of tvk2's DHCP), a user route and the default
// gateway.
const std::string kTvk0Net = "10.20.0.0/255.255.255.0 via 0.0.0.0 dev tvk0";
const std::string kTvk2Net = "10.83.189.0/255.255.255.0 via 0.0.0.0 dev tvk2";
const std::string kUserRoute = "192.168.100.0/255.255.255.0 via 10.20.0.254 dev tvk0";
const std::string kDefault = "default/0.0.0.0 via 10.20.0.1 dev tvk0";
const Words kIpv4 = {kTvk0Net, kTvk2Net, kUserRoute, kDefault};
// IPv6 netmasks are shown in mask form: a /64 prefix reads ffff:ffff:ffff:ffff:: and a /48 reads
// ffff:ffff:ffff::.
const Words kIpv6 = {"2001:db8:20::/ffff:ffff:ffff:ffff:: via :: dev tvk0",
                     "2001:db8:40::/ffff:ffff:ffff:ffff:: via :: dev tvk2",
                     "2001:db8:99::/ffff:ffff:ffff:: via 2001:db8:20::fe dev tvk0",
                     "default/:: via 2001:db8:20::1 dev tvk0",
                     "fe80::/ffff:ffff:ffff:ffff:: via :: dev tvk0"};
// The driftway netstack has its own subnet and default gateway on tvk1, separate from the default
// netstack's routes.
const Words kDriftway = {"10.30.0.0/255.255.255.0 via 0.0.0.0 dev tvk1",
                         "default/0.0.0.0 via 10.30.0.1 dev tvk1"};

/// \p words without \p word.
Words Without(Words words, const std::string& word) {
  // The erase-remove idiom drops every equal entry; words is taken by value, so the constant
  // passed in stays whole.
  words.erase(std::remove(words.begin(), words.end(), word), words.end());
  return words;
}

TEST_F(RouteCommandsTest, ListsSelectByNetstackAndType) {
  EXPECT_EQ(Routes("ipv4"), kIpv4);
  EXPECT_EQ(Routes("ipv6"), kIpv6);
  EXPECT_EQ(Routes("ipv4", {"-N", "driftway"}), kDriftway);
  EXPECT_EQ(Routes("ipv4", {"--type", "system"}),
            (Words{"169.254.0.0/255.255.0.0 via 0.0.0.0 dev tvk10",
                   "169.254.100.0/255.255.255.0 via 169.254.0.1 dev tvk10"}));
  // The system type is listed only for defaultTcpipStack, so naming another netstack with it is
  // refused.
  Ran ran = Route("ipv4", {"list", "--type", "system", "-N", "driftway"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "Invalid netstack value, should be 'defaultTcpipStack'.\n");
  // "system" is the only value --type accepts; "regular" is refused rather than taken as the
  // default type.
  ran = Route("ipv4", {"list", "--type", "regular"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "Invalid type value, should be 'system'.\n");
}

TEST_F(RouteCommandsTest, AddAndRemoveChangeOneRoute) {
  for (const auto& [family, network, gateway, shown] :
       std::vector<std::tuple<std::string, std::string, std::string, std::string>>{
           {"ipv4", "10.99.0.0/16", "10.20.0.254",
            "10.99.0.0/255.255.0.0 via 10.20.0.254 dev tvk0"},
           {"ipv6", "2001:db8:aa::/64", "2001:db8:20::fe",
            "2001:db8:aa::/ffff:ffff:ffff:ffff:: via 2001:db8:20::fe dev tvk0"}}) {
    SCOPED_TRACE(family);
    const Words before = Routes(family);
    Ran ran = Route(family, {"add", "-n", network, "-g", gateway});
    ASSERT_EQ(ran.status, 0) << ran.err;
    // An add answers with a boolean, printed as "true".
    EXPECT_EQ(ran.out, "true\n");
    Words after = before;
    after.push_back(shown);
    // The new route is sorted in so that the expected list matches the sorted order Routes
    // returns.
    std::sort(after.begin(), after.end());
    EXPECT_EQ(Routes(family), after);

    // The same route again is refused, unless --may-exist forgives it.
    ran = Route(family, {"add", "-n", network, "-g", gateway});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err, "");
    // --may-exist turns the refusal of an identical route into a silent success, and the listing
    // stays the same.
    ran = Route(family, {"add", "-n", network, "-g", gateway}, {"--may-exist"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    EXPECT_EQ(Routes(family), after);

    // --network and --gateway are the long forms of -n and -g and remove the same route.
    ran = Route(family, {"remove", "--network", network, "--gateway", gateway});
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(Routes(family), before);
    // A route that is gone is refused, unless --if-exists forgives it.
    ran = Route(family, {"remove", "-n", network, "-g", gateway});
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err, "");
    ran = Route(family, {"remove", "-n", network, "-g", gateway}, {"--if-exists"});
    EXPECT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ran.err, "");
    // --if-exists does not make an add's refusal a success, nor the other way.
    ran = Route(family, {"remove", "-n", network, "-g", gateway}, {"--may-exist"});
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(Routes(family), before);
  }
}

TEST_F(RouteCommandsTest, RemovingTheDefaultRouteClearsTheDefaultGateway) {
  // Not a default route: refused, and nothing changes.
  Ran ran = Route("ipv4", {"remove", "-n", "default", "-g", "10.20.0.9"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "10.20.0.9 is not a default route.\n");
  EXPECT_EQ(Routes("ipv4"), kIpv4);
  ran = Route("ipv6", {"remove", "-n", "default", "-g", "2001:db8:20::fe"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "2001:db8:20::fe is not a default route.\n");
  EXPECT_EQ(Routes("ipv6"), kIpv6);

  // The default gateway: the route goes, of its netstack only.
  ran = Route("ipv4", {"remove", "-n", "default", "-g", "10.20.0.1"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Routes("ipv4"), Without(kIpv4, kDefault));
  EXPECT_EQ(Routes("ipv4", {"-N", "driftway"}), kDriftway);
  EXPECT_EQ(Routes("ipv6"), kIpv6);
  ran = Route("ipv6", {"remove", "-n", "default", "-g", "2001:db8:20::1"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Routes("ipv6"), Without(kIpv6, "default/:: via 2001:db8:20::1 dev tvk0"));

  // A default route added by hand is one of the listed ones, and goes as one.
  ran = Route("ipv4", {"add", "-n", "default", "-g", "10.20.0.2"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const Words byHand = {kTvk0Net, kTvk2Net, kUserRoute, "default/0.0.0.0 via 10.20.0.2 dev tvk0"};
  EXPECT_EQ(Routes("ipv4"), byHand);
  // That hand-made default is removed like any listed route, leaving the same table as removing
  // the default gateway did.
  ran = Route("ipv4", {"remove", "-n", "default", "-g", "10.20.0.2"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(Routes("ipv4"), Without(kIpv4, kDefault));
}

TEST_F(RouteCommandsTest, MalformedAndForeignAddressesChangeNothing) {
  // Each case is malformed or of the wrong family: a prefix length past 32 or 128, a network
  // without a prefix, a word that is no address, an octet of 256, an address of the other family,
  // an empty gateway, or a triple colon.
  const std::vector<std::pair<std::string, Words>> cases = {
      {"ipv4", {"-n", "10.0.0.0/33", "-g", "10.20.0.254"}},
      {"ipv4", {"-n", "10.0.0.0", "-g", "10.20.0.254"}},
      {"ipv4", {"-n", "banana", "-g", "10.20.0.254"}},
      {"ipv4", {"-n", "10.0.0.0/8", "-g", "10.20.0.256"}},
      {"ipv4", {"-n", "10.0.0.0/8", "-g", "2001:db8:20::fe"}},
      {"ipv4", {"-n", "2001:db8::/32", "-g", "10.20.0.254"}},
      {"ipv4", {"-n", "10.0.0.0/8", "-g", ""}},
      {"ipv6", {"-n", "2001:db8::/129", "-g", "2001:db8:20::fe"}},
      {"ipv6", {"-n", "2001:db8::/64", "-g", "10.20.0.254"}},
      {"ipv6", {"-n", "10.0.0.0/8", "-g", "2001:db8:20::fe"}},
      {"ipv6", {"-n", "2001:db8:::/64", "-g", "2001:db8:20::fe"}},
  };
  for (const auto& [family, words] : cases) {
    SCOPED_TRACE(family + " " + ::testing::PrintToString(words));
    Words add = {"add"};
    add.insert(add.end(), words.begin(), words.end());
    Ran ran = Route(family, add);
    EXPECT_EQ(ran.status, 1);
    EXPECT_NE(ran.err, "");
    EXPECT_EQ(ran.out, "");
    // --may-exist forgives only an object that is there.
    EXPECT_EQ(Route(family, add, {"--may-exist"}).status, 1);
    Words remove = {"remove"};
    remove.insert(remove.end(), words.begin(), words.end());
    // For the same reason, --if-exists does not forgive a remove with malformed or foreign words.
    EXPECT_EQ(Route(family, remove, {"--if-exists"}).status, 1);
  }
  // None of the refused adds or removes may have left a route behind in either family.
  EXPECT_EQ(Routes("ipv4"), kIpv4);
  EXPECT_EQ(Routes("ipv6"), kIpv6);
  // A netstack that does not exist is refused, not created.
  Ran ran = Route("ipv4", {"add", "-n", "10.1.0.0/16", "-g", "10.20.0.254", "-N", "nosuch"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_NE(ran.err, "");
  // Listing the unknown netstack also fails, which shows that the refused add did not create it.
  EXPECT_EQ(Run({"network", "ip", "route", "ipv4", "list", "-N", "nosuch"}).status, 1);
}

TEST_F(RouteCommandsTest, DnsServersKeepTheirOrder) {
  // A null listing becomes {"?"}, so a failed listing shows up as a mismatch instead of throwing
  // from at().
  auto servers = [&]() {
    json list = tree_.Json({"network", "ip", "dns", "server", "list"});
    return list.is_null() ? Words{"?"} : list.at("DNS Servers").get<Words>();
  };
  EXPECT_EQ(servers(), (Words{"10.20.0.53", "10.20.1.53"}));
  Ran ran = Run({"network", "ip", "dns", "server", "add", "-s", "2001:db8::53"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  // A new server goes at the end, after those already there.
  EXPECT_EQ(servers(), (Words{"10.20.0.53", "10.20.1.53", "2001:db8::53"}));
  // A server that is already listed is refused unless --may-exist is given.
  ran = Run({"network", "ip", "dns", "server", "add", "-s", "10.20.0.53"});
  EXPECT_EQ(ran.status, 1);
  ran = Run({"--may-exist", "network", "ip", "dns", "server", "add", "-s", "10.20.0.53"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  ran = Run({"network", "ip", "dns", "server", "add", "-s", "not-an-address"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(servers(), (Words{"10.20.0.53", "10.20.1.53", "2001:db8::53"}));
  ran = Run({"network", "ip", "dns", "server", "remove", "-s", "10.20.1.53"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(servers(), (Words{"10.20.0.53", "2001:db8::53"}));
  ran = Run({"network", "ip", "dns", "server", "remove", "-s", "10.20.1.53"});
  EXPECT_EQ(ran.status, 1);
  ran = Run({"--if-exists", "network", "ip", "dns", "server", "remove", "-s", "10.20.1.53"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  // --all removes every server, leaving an empty list rather than a failure.
  ran = Run({"network", "ip", "dns", "server", "remove", "--all"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(servers(), Words{});
}

TEST_F(RouteCommandsTest, HostsEntriesAreTheUsersOnly) {
  // The entries keep the host's listing order; they are not sorted, so an append must show up
  // last.
  auto entries = [&]() {
    Words names;
    for (const json& row : tree_.Json({"network", "ip", "hosts", "list"}))
      names.push_back(row.at("IP address").get<std::string>() + " " +
                      row.at("HostName").get<std::string>());
    return names;
  };
  const Words before = entries();
  // Only the user's two entries are listed; the system's own entries, such as localhost, do not
  // appear.
  EXPECT_EQ(before, (Words{"10.20.0.40 store01.lab.example", "10.20.0.41 backup01.lab.example"}));
  Ran ran = Run({"network", "ip", "hosts", "add", "-I", "10.20.0.42", "-H", "web01.lab.example",
                 "-A", "web01", "-A", "w1"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  Words after = before;
  after.push_back("10.20.0.42 web01.lab.example");
  EXPECT_EQ(entries(), after);
  // The same entry with the same aliases again is forgiven by --may-exist, and the list does not
  // grow.
  ran = Run({"--may-exist", "network", "ip", "hosts", "add", "-I", "10.20.0.42", "-H",
             "web01.lab.example", "-A", "web01", "-A", "w1"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(entries(), after);
  // The system's own entries are not listed, and cannot be removed.
  ran = Run({"network", "ip", "hosts", "remove", "-I", "127.0.0.1", "-H", "localhost"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err.rfind("Error removing etc host item:", 0), 0U) << ran.err;
  // An octet of 300 is refused with the add's error prefix.
  ran = Run({"network", "ip", "hosts", "add", "-I", "10.20.0.300", "-H", "bad"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err.rfind("Error adding etc host item:", 0), 0U) << ran.err;
  ran = Run({"network", "ip", "hosts", "remove", "-I", "10.20.0.42", "-H", "web01.lab.example"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(entries(), before);
  ran = Run({"--if-exists", "network", "ip", "hosts", "remove", "-I", "10.20.0.42", "-H",
             "web01.lab.example"});
  EXPECT_EQ(ran.status, 0) << ran.err;
}

TEST_F(RouteCommandsTest, MayExistForgivesOnlyAnObjectThatIsAsAsked) {
  // The same values: nothing to do, nothing printed.
  const Words storage = {"network", "ip",         "hosts", "add",
                         "-I",      "10.20.0.40", "-H",    "store01.lab.example"};
  Words same = storage;
  // These aliases and comment are the words the host already holds for this entry, so --may-exist
  // finds nothing to change and prints nothing.
  same.insert(same.end(), {"-A", "store01", "-C", "shared storage"});
  same.insert(same.begin(), "--may-exist");
  Ran ran = Run(same);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ran.err, "");

  // The object is there with other values: the refusal stands, and says
  // what differs.
  Words other = storage;
  // The same address and name with another alias is a different object, so a plain add is refused
  // as already existing.
  other.insert(other.end(), {"-A", "other"});
  ran = Run(other);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "Error adding etc host item:An entry for 10.20.0.40 store01.lab.example "
                     "already exists\n");
  // With --may-exist the refusal stands, and a parenthesised part naming both the held alias
  // "store01" and the asked one "other" is added to the message.
  other.insert(other.begin(), "--may-exist");
  ran = Run(other);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err.rfind("Error adding etc host item:An entry for 10.20.0.40 store01.lab.example "
                          "already exists (",
                          0),
            0U)
      << ran.err;
  EXPECT_NE(ran.err.find("\"store01\""), std::string::npos) << ran.err;
  EXPECT_NE(ran.err.find("\"other\""), std::string::npos) << ran.err;

  ran = Route("ipv4", {"add", "-n", "192.168.100.0/24", "-g", "10.20.0.253"}, {"--may-exist"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "A route to 192.168.100.0/24 already exists in netstack defaultTcpipStack "
                     "(it goes through another gateway)\n");
  EXPECT_EQ(Routes("ipv4"), kIpv4);
}

} // namespace
