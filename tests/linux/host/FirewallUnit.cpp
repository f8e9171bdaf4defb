//===- tests/linux/host/FirewallUnit.cpp - Catalogue, state, nft JSON ------===//
//
// The shipped catalogue against the simulated host's demo profile, the
// catalogue's refusals, the state file, and the reading of libnftables' JSON
// listings (as nftables 1.0.6 writes them). The firewall in a kernel is
// tested with real traffic by tests/linux/firewall_test.py.
//
//===----------------------------------------------------------------------===//
#include "Firewall.h"
#include "FirewallTable.h"

#include "HostCtl/Lib.h"
#include "LinuxNet/Files.h"

#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace LinuxHost;

// Reads the whole file through stream iterators; a path that cannot be opened gives an empty
// string rather than an error, so a missing profile shows up as a JSON parse failure.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

/// The message of the refusal \p fn throws, or "" when it throws none.
template <typename Fn> std::string Refusal(Fn fn) {
  // Only HostCtlException is caught: any other exception leaves the lambda and fails the test, so
  // an empty result means fn returned normally.
  try {
    fn();
  } catch (const HostCtl::Lib::HostCtlException& e) {
    return e.what();
  }
  return "";
}

// The catalogue and the profile's firewallRulesets are compared index by index, so the shipped
// files, read in name order, must list the rulesets in the same order as the profile.
TEST(FirewallCatalogue, ShippedFilesHoldTheDemoProfilesRulesets) {
  const std::string source = OSTRA_SOURCE_DIR;
  std::vector<CatalogueRuleset> catalogue =
      ReadCatalogue(source + "/platform/hostctl/linux/firewall.d");
  nlohmann::json demo = nlohmann::json::parse(
      Slurp(source + "/platform/hostctl/model/profiles/demo/80-firewall.json"));
  const nlohmann::json& sets = demo["firewallRulesets"];
  ASSERT_EQ(catalogue.size(), sets.size());
  for (std::size_t i = 0; i < sets.size(); ++i) {
    const nlohmann::json& want = sets[i];
    const CatalogueRuleset& got = catalogue[i];
    SCOPED_TRACE(got.file);
    EXPECT_EQ(got.id, want["name"]);
    // The second argument of each value() call is what the profile means when it leaves the key
    // out: disabled, allowed for all, nothing fixed, no clients, no addresses. The catalogue must
    // fall back to the same values.
    EXPECT_EQ(got.enabled, want.value("enabled", false));
    EXPECT_EQ(got.allowedAll, want.value("allowedAll", true));
    EXPECT_EQ(got.enableFixed, want.value("enableFixed", false));
    EXPECT_EQ(got.allowedIpFixed, want.value("allowedIpFixed", false));
    EXPECT_EQ(got.clients, want.value("clients", 0));
    std::vector<std::string> ips;
    for (const AllowedIp& entry : got.allowedIps)
      ips.push_back(entry.text);
    EXPECT_EQ(ips, want.value("allowedIps", std::vector<std::string>{}));
    ASSERT_EQ(got.rules.size(), want["rules"].size());
    for (std::size_t r = 0; r < got.rules.size(); ++r) {
      const nlohmann::json& rule = want["rules"][r];
      // The profile spells these fields as words, while the catalogue keeps numbers: dst is 1 and
      // src 0, inbound 0 and outbound 1, tcp 0 and udp 1. For example, "outbound udp src" gives
      // direction 1, protocol 1 and portType 0.
      EXPECT_EQ(got.rules[r].portType, rule["portType"] == "dst" ? 1 : 0);
      EXPECT_EQ(got.rules[r].portBegin, rule["portBegin"]);
      EXPECT_EQ(got.rules[r].portEnd, rule["portEnd"]);
      EXPECT_EQ(got.rules[r].direction, rule["direction"] == "inbound" ? 0 : 1);
      EXPECT_EQ(got.rules[r].protocol, rule["protocol"] == "tcp" ? 0 : 1);
    }
  }
}

TEST(FirewallCatalogue, EveryMalformedStatementIsRefusedWithItsFileAndLine) {
  const std::string head = "# a comment\nruleset web\n";
  const std::pair<std::string, std::string> cases[] = {
      {head + "rule inbound sctp dst 80\n",
       "f.ruleset:3: unknown protocol 'sctp'; expected tcp or udp"},
      {head + "rule sideways tcp dst 80\n",
       "f.ruleset:3: unknown direction 'sideways'; expected inbound or outbound"},
      {head + "rule inbound tcp any 80\n",
       "f.ruleset:3: unknown port type 'any'; expected dst or src"},
      {head + "rule inbound tcp dst 65536\n", "f.ruleset:3: '65536' is not a port (0 to 65535)"},
      {head + "rule inbound tcp dst 90-80\n",
       "f.ruleset:3: the port range 90-80 ends before it begins"},
      {head + "rule inbound tcp dst\n",
       "f.ruleset:3: a rule is: rule inbound|outbound tcp|udp dst|src PORT[-PORT]"},
      {head + "enabled yes\nenabled no\n", "f.ruleset:4: 'enabled' is given twice"},
      {head + "allowed-all maybe\n", "f.ruleset:3: allowed-all: 'maybe' is not yes or no"},
      {head + "allowed-ip 10.0.0.300\n",
       "f.ruleset:3: '10.0.0.300' is not an IPv4 or IPv6 address or network"},
      {head + "allowed-ip 10.0.0.0/8\nallowed-ip 10.1.0.0/16\n",
       "f.ruleset:4: 10.1.0.0/16 overlaps 10.0.0.0/8"},
      {head + "allowed-ip fd00::1\nallowed-ip FD00::1\n", "f.ruleset:4: fd00::1 is listed twice"},
      {head + "colour blue\n", "f.ruleset:3: unknown statement 'colour'"},
      {"rule inbound tcp dst 80\nruleset web\n",
       "f.ruleset:1: the first statement must be 'ruleset NAME'"},
      {"ruleset web;drop\n",
       "f.ruleset:1: 'web;drop' is not a ruleset label (a letter, then letters, digits, '_' or "
       "'-'; at most 64)"},
      {"# nothing\n", "f.ruleset: no 'ruleset NAME' statement"},
      {head + "clients 2\n", "f.ruleset: a ruleset with clients is enabled ('enabled yes')"},
  };
  // The parser puts "firewall catalogue " before every message. The case's text is printed on
  // failure so that the failing input can be seen.
  for (const auto& [text, message] : cases)
    EXPECT_EQ(Refusal([&] { ParseRulesetFile("f.ruleset", text); }),
              "firewall catalogue " + message)
        << text;
}

TEST(FirewallCatalogue, FilesAreReadInNameOrderAndALabelMayBeDefinedOnce) {
  // The process id in the name keeps test runs that happen at the same time out of each other's
  // directories.
  auto dir = std::filesystem::temp_directory_path() / ("fwcat" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
  };
  // The files are written out of order, so the result below shows that reading goes by name (10-a
  // before 20-b). README and the .dpkg-old copy are not read, even though the copy repeats label
  // a.
  write("20-b.ruleset", "ruleset b\nrule outbound udp src 9301-9302\n");
  write("10-a.ruleset", "ruleset a\n");
  write("README", "not a ruleset\n");
  write("30-a.ruleset.dpkg-old", "ruleset a\n");
  std::vector<CatalogueRuleset> catalogue = ReadCatalogue(dir.string());
  ASSERT_EQ(catalogue.size(), 2u);
  EXPECT_EQ(catalogue[0].id, "a");
  EXPECT_EQ(catalogue[1].id, "b");
  // "9301-9302" is read as a range ending at 9302, and src maps to portType 0.
  EXPECT_EQ(catalogue[1].rules[0].portEnd, 9302);
  EXPECT_EQ(catalogue[1].rules[0].portType, 0);

  write("30-again.ruleset", "# the same label\n\nruleset a\n");
  EXPECT_EQ(Refusal([&] { ReadCatalogue(dir.string()); }),
            "firewall catalogue " + (dir / "30-again.ruleset").string() +
                ":3: the ruleset a is defined in " + (dir / "10-a.ruleset").string() + " already");
  // Once the directory is gone, reading it throws a refusal containing "cannot be read" instead of
  // returning an empty catalogue.
  std::filesystem::remove_all(dir);
  EXPECT_NE(Refusal([&] { ReadCatalogue(dir.string()); }).find("cannot be read"),
            std::string::npos);
}

TEST(FirewallAllowedIps, CanonicalTextAndConflicts) {
  AllowedIp entry;
  ASSERT_TRUE(ParseAllowedIp("10.20.30.40/16", entry));
  EXPECT_EQ(entry.kind, AllowedIpKind::Ipv4Network);
  EXPECT_EQ(entry.text, "10.20.0.0/16");
  ASSERT_TRUE(ParseAllowedIp("FD00:0020:0:0::7/64", entry));
  EXPECT_EQ(entry.kind, AllowedIpKind::Ipv6Network);
  EXPECT_EQ(entry.text, "fd00:20::/64");
  ASSERT_TRUE(ParseAllowedIp("fd00::0001", entry));
  EXPECT_EQ(entry.text, "fd00::1");
  for (const char* bad : {"", "10.0.0.0/33", "host.example", "10.0.0.1 ", "1.2.3.4/8/8"})
    EXPECT_FALSE(ParseAllowedIp(bad, entry)) << bad;

  auto parse = [](const char* text) {
    AllowedIp e;
    EXPECT_TRUE(ParseAllowedIp(text, e)) << text;
    return e;
  };
  EXPECT_TRUE(Conflicts(parse("10.0.0.0/8"), parse("10.20.0.0/16")));
  EXPECT_TRUE(Conflicts(parse("10.20.0.0/16"), parse("10.0.0.0/8")));
  EXPECT_FALSE(Conflicts(parse("10.0.0.0/16"), parse("10.1.0.0/16")));
  EXPECT_FALSE(Conflicts(parse("10.0.0.0/8"), parse("10.1.2.3")));
  EXPECT_TRUE(Conflicts(parse("fd00::/16"), parse("fd00:20::/64")));
  EXPECT_FALSE(Conflicts(parse("fd00::/16"), parse("10.0.0.0/8")));
  EXPECT_TRUE(Conflicts(parse("192.168.1.1"), parse("192.168.1.1")));
}

TEST(FirewallState, RoundTripsAndKeepsWhatItCanRead) {
  FirewallState state;
  state.enabled = false;
  state.defaultPass = true;
  AllowedIp a, b;
  ASSERT_TRUE(ParseAllowedIp("10.20.0.0/16", a));
  ASSERT_TRUE(ParseAllowedIp("fd00::7", b));
  // The list is given as b before a. The round trip must keep that order rather than sort it, and
  // must reproduce the text byte for byte.
  state.Set({"shellAccess", true, false, 2, {b, a}});
  state.Set({"logForwarder", false, true, 0, {}});
  std::string text = FirewallStore::Format(state);
  FirewallState back = FirewallStore::Parse(text);
  EXPECT_EQ(FirewallStore::Format(back), text);
  ASSERT_EQ(back.rulesets.size(), 2u);
  EXPECT_EQ(back.rulesets[0].allowedIps, (std::vector<AllowedIp>{b, a}));

  // A damaged line costs that line only; allowed entries of another ruleset
  // than the one before them are not taken.
  FirewallState damaged = FirewallStore::Parse(
      "firewall\t1\t0\nruleset\tx\t1\t0\nruleset\tshellAccess\t1\t0\t1\nallowed\tshellAccess\t"
      "nonsense\nallowed\tshellAccess\t10.1.0.0/16\nallowed\tother\t10.9.9.9\n");
  ASSERT_EQ(damaged.rulesets.size(), 1u);
  EXPECT_EQ(damaged.rulesets[0].clients, 1);
  ASSERT_EQ(damaged.rulesets[0].allowedIps.size(), 1u);
  EXPECT_EQ(damaged.rulesets[0].allowedIps[0].text, "10.1.0.0/16");

  // Rulesets never changed have their catalogue's initial state.
  CatalogueRuleset fresh = ParseRulesetFile("f", "ruleset web\nenabled yes\nclients 3\n");
  RulesetState initial = FirewallState().Of(fresh);
  EXPECT_TRUE(initial.enabled);
  EXPECT_TRUE(initial.allowedAll);
  EXPECT_EQ(initial.clients, 3);
}

/// Texts of a list, to compare.
std::vector<std::string> Texts(const std::vector<AllowedIp>& list) {
  std::vector<std::string> texts;
  for (const AllowedIp& entry : list)
    texts.push_back(entry.text);
  return texts;
}

// A text that does not parse fails the current test instead of throwing, and the untouched entry
// is still returned.
AllowedIp Entry(const std::string& text) {
  AllowedIp entry;
  EXPECT_TRUE(ParseAllowedIp(text, entry)) << text;
  return entry;
}

TEST(FirewallState, AppendedRecordsChangeTheListsInOrder) {
  // A file of the release before records were appended reads as it did.
  const std::string old = "# Kept by ostracli: the firewall state that nftables cannot hold.\n"
                          "firewall\t0\t1\n"
                          "ruleset\tshellAccess\t1\t0\t2\n"
                          "allowed\tshellAccess\t10.20.0.0/16\n"
                          "allowed\tshellAccess\tfd00::7\n"
                          "ruleset\tlogForwarder\t0\t0\t0\n"
                          "allowed\tlogForwarder\t172.16.8.0/24\n";
  // The "firewall 0 1" line reads as disabled with the default pass on. Formatting the parsed
  // state must give back the exact old text, comment line included.
  FirewallState before = FirewallStore::Parse(old);
  EXPECT_FALSE(before.enabled);
  EXPECT_TRUE(before.defaultPass);
  ASSERT_EQ(before.rulesets.size(), 2u);
  EXPECT_EQ(before.rulesets[0].clients, 2);
  EXPECT_EQ(Texts(before.rulesets[0].allowedIps),
            (std::vector<std::string>{"10.20.0.0/16", "fd00::7"}));
  EXPECT_EQ(FirewallStore::Format(before), old) << "the format of whole files is unchanged";

  const std::string appended =
      old + FirewallStore::Record("shellAccess", {true, Entry("10.1.1.1")}) +
      FirewallStore::Record("logForwarder", {false, Entry("172.16.8.0/24")}) +
      FirewallStore::Record("shellAccess", {false, Entry("10.20.0.0/16")}) +
      FirewallStore::Record("shellAccess", {true, Entry("10.20.0.0/16")}) +
      FirewallStore::Record("shellAccess", {true, Entry("10.1.1.1")}) +  // Held already.
      FirewallStore::Record("shellAccess", {false, Entry("10.9.9.9")}) + // Never held.
      FirewallStore::Record("nameLookup", {true, Entry("10.3.3.3")}) +   // No record of it.
      "+\tshellAccess\tnonsense\n" + "+\tshellAccess\n";
  EXPECT_EQ(FirewallStore::Record("shellAccess", {false, Entry("fd00::7")}),
            "-\tshellAccess\tfd00::7\n");
  FirewallState after = FirewallStore::Parse(appended);
  ASSERT_EQ(after.rulesets.size(), 2u);
  // Removed and added again: it goes to the end, as a removal and an
  // addition by hand would.
  EXPECT_EQ(Texts(after.rulesets[0].allowedIps),
            (std::vector<std::string>{"fd00::7", "10.1.1.1", "10.20.0.0/16"}));
  EXPECT_TRUE(after.rulesets[1].allowedIps.empty());
  EXPECT_EQ(after.rulesets[0].clients, 2);
  // Written whole, the records are folded in, and it reads the same.
  const std::string folded = FirewallStore::Format(after);
  // Format writes whole allowed records only, so a line starting with '+' cannot follow a newline.
  EXPECT_EQ(folded.find("\n+"), std::string::npos);
  EXPECT_EQ(FirewallStore::Format(FirewallStore::Parse(folded)), folded);

  // One ruleset's list alone, and the records counted.
  FirewallStore::Extent extent;
  // ParseOne applies the appended records to the named ruleset only, and lists the other rulesets
  // with empty lists. The count of 9 appended lines includes the two unreadable ones and the
  // logForwarder and nameLookup records.
  FirewallState one = FirewallStore::ParseOne(appended, "shellAccess", &extent);
  EXPECT_EQ(Texts(one.rulesets[0].allowedIps), Texts(after.rulesets[0].allowedIps));
  EXPECT_TRUE(one.rulesets[1].allowedIps.empty());
  EXPECT_EQ(one.rulesets[1].id, "logForwarder");
  EXPECT_EQ(extent.base, 3u);
  EXPECT_EQ(extent.appended, 9u);
  // A change of one entry reads only what it may conflict with: itself,
  // and for a network the networks of its family.
  const std::string mixed = "ruleset\tweb\t1\t0\t0\nallowed\tweb\t10.1.0.0/16\n"
                            "allowed\tweb\t10.2.2.2\nallowed\tweb\tfd00::/64\n"
                            "allowed\tweb\tfd00::9\n+\tweb\t10.3.0.0/16\n+\tweb\t10.4.4.4\n";
  auto near = [&](const std::string& text) {
    const AllowedIp entry = Entry(text);
    return Texts(FirewallStore::ParseOne(mixed, "web", nullptr, &entry).rulesets[0].allowedIps);
  };
  EXPECT_EQ(near("10.9.0.0/16"), (std::vector<std::string>{"10.1.0.0/16", "10.3.0.0/16"}));
  EXPECT_EQ(near("fd01::/64"), std::vector<std::string>{"fd00::/64"});
  EXPECT_EQ(near("10.4.4.4"), std::vector<std::string>{"10.4.4.4"});
  EXPECT_EQ(near("fd00::9"), std::vector<std::string>{"fd00::9"});
  EXPECT_TRUE(near("10.1.0.1").empty());

  // Without addresses, no list is read.
  for (const RulesetState& ruleset : FirewallStore::Parse(appended, false).rulesets)
    EXPECT_TRUE(ruleset.allowedIps.empty());
}

TEST(FirewallState, AnAppendCutShortIsNotRead) {
  // The record of 10.1.1.12 cut after "10.1.1.1" would name another
  // address: a last record without its newline never counts. A last line
  // of a whole record kind without one (a file edited by hand) still does.
  const std::string base = "firewall\t1\t0\nruleset\tshellAccess\t1\t0\t0\n"
                           "allowed\tshellAccess\t10.1.1.5\n";
  for (const std::string& torn : {std::string("+\tshellAccess\t10.1.1.1"),
                                  std::string("-\tshellAccess\t10.1.1.5"), std::string("+")}) {
    FirewallState state = FirewallStore::Parse(base + torn);
    ASSERT_EQ(state.rulesets.size(), 1u) << torn;
    EXPECT_EQ(Texts(state.rulesets[0].allowedIps), std::vector<std::string>{"10.1.1.5"}) << torn;
  }
  FirewallState hand = FirewallStore::Parse(base + "allowed\tshellAccess\t10.1.1.6");
  EXPECT_EQ(Texts(hand.rulesets[0].allowedIps), (std::vector<std::string>{"10.1.1.5", "10.1.1.6"}));
}

/// A state file in a directory of its own, removed afterwards.
class FirewallStoreTest : public ::testing::Test {
protected:
  void SetUp() override {
    // mkdtemp fills in the XXXXXX of this buffer in place, so dir_ is copied from the buffer only
    // after it succeeds.
    char dir[] = "/tmp/firewall-store-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  /// Adds (or removes) \p text in shellAccess's list, as the ruleset does.
  void Change(const FirewallStore& store, const std::string& text, bool add = true) {
    const AllowedIp entry = Entry(text);
    // The second argument names the entry, so the store reads only what it may conflict with.
    // Edit(shell_) yields the ruleset's state, which on a first change starts from the catalogue's
    // list, as the first file written shows. Returning nullopt means nothing changed and nothing
    // is written; a ListChange describes the one record to append.
    store.UpdateList("shellAccess", &entry, [&](FirewallState& state) -> std::optional<ListChange> {
      RulesetState& rs = state.Edit(shell_);
      auto at = std::find(rs.allowedIps.begin(), rs.allowedIps.end(), entry);
      // Adding an entry that is already held, or removing one that is absent, is no change.
      if (add == (at != rs.allowedIps.end()))
        return std::nullopt;
      if (add)
        rs.allowedIps.push_back(entry);
      else
        rs.allowedIps.erase(at);
      return ListChange{add, entry};
    });
  }
  // The inode tells an append in place from a whole rewrite, which replaces the file.
  ino_t Inode(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_ino;
  }
  std::string dir_; ///< The test's directory.
  CatalogueRuleset shell_ =
      ParseRulesetFile("s", "ruleset shellAccess\nallowed-all no\nallowed-ip 10.20.0.0/16\n");
};

TEST_F(FirewallStoreTest, AListChangeAppendsOneRecordOnceTheRulesetIsSaved) {
  FirewallStore store(dir_ + "/firewall");
  // The ruleset's first change writes the file whole, with its initial list.
  Change(store, "10.1.0.1");
  const std::string first = Slurp(store.Path());
  EXPECT_EQ(first, "# Kept by ostracli: the firewall state that nftables cannot hold.\n"
                   "firewall\t1\t0\nruleset\tshellAccess\t0\t0\t0\n"
                   "allowed\tshellAccess\t10.20.0.0/16\nallowed\tshellAccess\t10.1.0.1\n");
  const ino_t inode = Inode(store.Path());
  // Then each change is one record at the end of the same file.
  Change(store, "10.1.0.2");
  Change(store, "10.1.0.1", false);
  Change(store, "10.1.0.2"); // Held: nothing written.
  // Three calls leave only two records, because the last call re-adds an entry that is already
  // held.
  EXPECT_EQ(Slurp(store.Path()), first + "+\tshellAccess\t10.1.0.2\n-\tshellAccess\t10.1.0.1\n");
  EXPECT_EQ(Inode(store.Path()), inode);
  EXPECT_EQ(Texts(store.ReadOne("shellAccess").rulesets[0].allowedIps),
            (std::vector<std::string>{"10.20.0.0/16", "10.1.0.2"}));
  // A refused change writes nothing.
  EXPECT_THROW(store.UpdateList("shellAccess", nullptr,
                                [](FirewallState& state) -> std::optional<ListChange> {
                                  state.rulesets[0].allowedIps.clear();
                                  throw HostCtl::Lib::HostCtlException("refused");
                                }),
               HostCtl::Lib::HostCtlException);
  EXPECT_EQ(Inode(store.Path()), inode);
  EXPECT_EQ(Slurp(store.Path()).size(), first.size() + 46);
  // Any other change writes the file whole, the records folded in, and
  // the lists of other rulesets kept.
  store.Update([](FirewallState& state) {
    state.Set({"logForwarder", false, false, 0, {Entry("172.16.8.0/24")}});
  });
  const std::string whole = Slurp(store.Path());
  EXPECT_EQ(whole.find("\n+"), std::string::npos);
  EXPECT_EQ(whole.find("\n-"), std::string::npos);
  Change(store, "10.1.0.3");
  FirewallState state = store.Read();
  ASSERT_EQ(state.rulesets.size(), 2u);
  EXPECT_EQ(Texts(state.rulesets[0].allowedIps),
            (std::vector<std::string>{"10.20.0.0/16", "10.1.0.2", "10.1.0.3"}));
  EXPECT_EQ(Texts(state.rulesets[1].allowedIps), std::vector<std::string>{"172.16.8.0/24"});
}

TEST_F(FirewallStoreTest, TheListingsOrderTellsANeverChangedRulesetFromAnEmptiedOne) {
  FirewallStore store(dir_ + "/firewall");
  // ListOrder gives nullopt when there is no file or no record of the ruleset, and an empty vector
  // when the ruleset was saved with an empty list.
  EXPECT_EQ(store.ListOrder("shellAccess"), std::nullopt) << "no file";
  LinuxNet::WriteFileAtomically(store.Path(), "ruleset\tshellAccess\t1\t0\t0\n"
                                              "allowed\tshellAccess\t10.1.0.1\n"
                                              "allowed\tshellAccess\t010.1.0.2\n"
                                              "ruleset\tweb\t1\t0\t0\n"
                                              "+\tshellAccess\tfd00::1\n"
                                              "-\tshellAccess\t10.1.0.1\n");
  // The order alone: entries as they are written (a text that is not
  // canonical matches no element), with the appended records applied.
  const std::optional<std::vector<AllowedIp>> order = store.ListOrder("shellAccess");
  ASSERT_TRUE(order.has_value());
  EXPECT_EQ(Texts(*order), (std::vector<std::string>{"010.1.0.2", "fd00::1"}));
  EXPECT_EQ((*order)[1].kind, AllowedIpKind::Ipv6Address);
  EXPECT_EQ(store.ListOrder("web"), std::vector<AllowedIp>{}) << "saved, and empty";
  EXPECT_EQ(store.ListOrder("nameLookup"), std::nullopt) << "never changed";
}

TEST_F(FirewallStoreTest, AppendedRecordsAreFoldedInBeforeTheyOutgrowTheFile) {
  FirewallStore store(dir_ + "/firewall");
  std::vector<std::string> expected{"10.20.0.0/16"};
  std::size_t largest = 0, rewrites = 0;
  ino_t inode = 0;
  // 300 additions, then 150 removals of every other one.
  for (int i = 0; i < 450; ++i) {
    // Removals target n = 0, 2, …, 298. The text puts n / 200 in the third octet and n % 200 + 1
    // in the fourth, so n = 205 gives 10.3.1.6.
    const int n = i < 300 ? i : (i - 300) * 2;
    const std::string text = "10.3." + std::to_string(n / 200) + "." + std::to_string(n % 200 + 1);
    Change(store, text, i < 300);
    if (i < 300)
      expected.push_back(text);
    else
      expected.erase(std::find(expected.begin(), expected.end(), text));
    FirewallStore::Extent extent;
    FirewallStore::ParseOne(Slurp(store.Path()), "shellAccess", &extent);
    largest = std::max(largest, extent.appended);
    // After every change, the appended records may not exceed kAppendedMin plus a quarter of the
    // whole part's count. Once they would, the store folds them in with a rewrite.
    EXPECT_LE(extent.appended, FirewallStore::kAppendedMin + extent.base / 4) << i;
    // The first change writes the file whole, which replaces the initial inode of 0 and counts as
    // one rewrite. At most 10 rewrites over 450 changes means most changes append.
    rewrites += Inode(store.Path()) != inode;
    inode = Inode(store.Path());
  }
  EXPECT_EQ(Texts(store.Read().rulesets[0].allowedIps), expected);
  EXPECT_GE(largest, FirewallStore::kAppendedMin) << "records were appended";
  EXPECT_GE(rewrites, 3u);
  EXPECT_LE(rewrites, 10u) << "most changes append";
}

TEST(FirewallState, TheHostKeepsItsFileANamespaceKeepsItInItsOwnLife) {
  // An empty namespace directory means the host, which keeps its file under host/. Otherwise the
  // file lives in the namespace's own directory.
  EXPECT_EQ(FirewallStateFile("/var/lib/ostracli", ""), "/var/lib/ostracli/host/firewall");
  EXPECT_EQ(FirewallStateFile("/var/lib/ostracli", "/var/lib/ostracli/netns/b/4026-7"),
            "/var/lib/ostracli/netns/b/4026-7/firewall");
}

TEST(FirewallKernel, ChainsAndRulesTellPolicyBypassAndRulesets) {
  TableView view =
      MakeTableView({{"input", true, false}, {"output", true, true}, {"helper", false, true}},
                    {{"input", 8, "firewall disabled"},
                     {"output", 9, "ruleset timeSync"},
                     {"input", 10, "ruleset web"},
                     {"output", 11, "firewall disabled"},
                     {"input", 12, "an administrator's"}});
  EXPECT_TRUE(view.loaded && view.inputChain && view.outputChain);
  EXPECT_FALSE(view.pass);
  EXPECT_TRUE(view.bypass);
  // Only comments of the form "ruleset NAME" name rulesets. "firewall disabled" and other comments
  // are not counted as rulesets.
  EXPECT_EQ(view.withRules, (std::set<std::string>{"timeSync", "web"}));
  // A "firewall disabled" rule in output alone, with no chains listed, does not set bypass.
  EXPECT_FALSE(MakeTableView({}, {{"output", 1, "firewall disabled"}}).bypass);
}

// The key is 16 bytes when the text contains ':', and 4 bytes otherwise. end marks the element
// that closes an interval.
LinuxNet::NftElement Key(const char* text, bool end = false) {
  LinuxNet::NftElement element;
  unsigned char bytes[16];
  const bool v6 = std::string(text).find(':') != std::string::npos;
  EXPECT_EQ(inet_pton(v6 ? AF_INET6 : AF_INET, text, bytes), 1) << text;
  element.key.assign(bytes, bytes + (v6 ? 16 : 4));
  element.intervalEnd = end;
  return element;
}

TEST(FirewallKernel, IntervalsBecomePrefixesWhateverTheDumpOrder) {
  // The kernel dumps an interval as its first key and the key after its
  // last one; one that runs to the last address has no end.
  std::vector<LinuxNet::NftElement> v4 = {
      Key("10.21.0.0", true), Key("255.255.255.0"),      Key("10.0.0.6", true), Key("10.20.0.0"),
      Key("10.0.0.1"),        Key("192.168.40.8", true), Key("192.168.40.7")};
  EXPECT_EQ(Texts(ElementsToAllowedIps(v4, AllowedIpKind::Ipv4Network)),
            (std::vector<std::string>{"10.20.0.0/16", "192.168.40.7/32", "255.255.255.0/24"}));
  EXPECT_EQ(Texts(ElementsToAllowedIps({Key("0.0.0.0")}, AllowedIpKind::Ipv4Network)),
            (std::vector<std::string>{"0.0.0.0/0"}));
  // Adjacent networks: one's end is the next one's first key.
  EXPECT_EQ(Texts(ElementsToAllowedIps(
                {Key("10.2.0.0", true), Key("10.1.0.0"), Key("10.1.0.0", true), Key("10.0.0.0")},
                AllowedIpKind::Ipv4Network)),
            (std::vector<std::string>{"10.0.0.0/16", "10.1.0.0/16"}));
  EXPECT_EQ(Texts(ElementsToAllowedIps({Key("fd00:20:0:1::", true), Key("fd00:20::")},
                                       AllowedIpKind::Ipv6Network)),
            (std::vector<std::string>{"fd00:20::/64"}));
  EXPECT_EQ(
      Texts(ElementsToAllowedIps({Key("fd00::7"), Key("192.0.2.1")}, AllowedIpKind::Ipv6Address)),
      (std::vector<std::string>{"fd00::7"}));
}

TEST(FirewallKernel, ListingsCompareWithoutHandlesAndElementOrder) {
  const std::string listing =
      R"({"nftables": [{"metainfo": {"version": "1.0.6"}}, {"set": {"family": "inet",
 "name": "web_n4", "table": "ostracli", "type": "ipv4_addr", "handle": 2, "flags": ["interval"],
 "elem": [{"prefix": {"addr": "10.20.0.0", "len": 16}}, "192.168.40.7"]}}]})";
  std::string reordered = listing;
  reordered.replace(reordered.find("\"handle\": 2"), 11, "\"handle\": 7");
  const std::string first = R"({"prefix": {"addr": "10.20.0.0", "len": 16}}, )";
  reordered.erase(reordered.find(first), first.size());
  reordered.insert(reordered.find("\"192.168.40.7\"") + 14,
                   ", " + first.substr(0, first.size() - 2));
  EXPECT_EQ(NormalizeListing(listing), NormalizeListing(reordered));
  std::string other = reordered;
  // Changing one element's value must still make the listings differ, so normalising does not hide
  // content.
  other.replace(other.find("192.168.40.7"), 12, "192.168.40.8");
  EXPECT_NE(NormalizeListing(listing), NormalizeListing(other));
}

} // namespace
