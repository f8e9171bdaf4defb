//===- tests/linux/host/ServicesTest.cpp - Resolver, hosts, netstacks -----===//
//
// The Linux host's DNS servers, search domains and hosts entries on a
// FakeKernel's files: what each edit writes, which refusals are an object
// that is there or missing (for --may-exist and --if-exists) and which are
// plain errors, that a refusal writes nothing, and which hosts entries are
// the system's own. Then the netstack's settings on its sysctls, and what a
// host inside a named namespace refuses of netstacks. No root needed: the
// files and settings here are records.
//
//===----------------------------------------------------------------------===//
#include "FakeKernel.h"
#include "Host.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Network/IpAddress.h"
#include "HostCtl/Network/NetstackInstance.h"
#include "HostCtl/Presence.h"
#include "TvkCtl/Network/HostsFile.h"
#include "backend/Backend.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using HostCtl::Lib::HostCtlException;
using HostCtl::Lib::PresenceException;
using LinuxHostTest::FakeKernel;
using Lines = std::vector<std::string>;

// The fake kernel's files map is keyed by these paths; tests seed a file by setting its entry and
// read back what the edits wrote the same way.
const char* const kResolv = "/etc/resolv.conf";
const char* const kHosts = "/etc/hosts";

/// What a refused change threw, and the file it must have left alone.
struct Refusal {
  // Set by either catch branch in Refused; if it stays false the change went through and the test
  // fails with "not refused".
  bool thrown = false;
  int code = 0;           ///< The error code (errno), for a plain refusal.
  std::string message;    ///< As users see it.
  bool presence = false;  ///< An object that is there, or missing.
  bool exists = false;    ///< presence: there (else missing).
  std::string difference; ///< presence and exists: what differs.
};

// Each test gets a fresh FakeKernel behind a Netns host and a Context named netns:unit. The
// temporary directory carries the process id and test name, so tests run side by side never share
// a state store.
class Services : public ::testing::Test {
protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("lhservices" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    auto fake = std::make_unique<FakeKernel>();
    // The raw pointer is taken before the kernel is moved into the host, so it is the only handle
    // the tests keep; it still reaches the same kernel after ctx_ is handed to a backend at 558.
    k_ = fake.get();
    auto host = std::make_unique<LinuxHost::Netns>(
        LinuxNet::Namespace::Open(""), std::move(fake),
        LinuxHost::StateStore((dir_ / "netns" / std::string(32, 'c') / "1").string(),
                              "netns:unit"));
    ctx_ = std::make_unique<LinuxHost::Context>("netns:unit", "unit", std::move(host));
    k_->AddLink("lo", "").type = 772;
  }
  // Removes the state store along with the directory, so a rerun starts with nothing recorded.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  /// Runs \p change, which must be refused without writing any file.
  template <typename Fn> Refusal Refused(Fn change) {
    // A copy of the whole map, so the check below catches a write to any file, not only the one
    // the change was meant to edit.
    const auto before = k_->files;
    // Cleared here so that only calls made by the change are compared against an empty list; edits
    // made while setting up the test do not count.
    k_->calls.clear();
    Refusal r;
    try {
      change();
    } catch (const PresenceException& e) {
      // Handlers are tried in order, so a presence refusal lands here even if it is also a
      // HostCtlException; its code stays 0 and presence is true.
      r = {true,
           0,
           e.what(),
           true,
           e.GetFound() == PresenceException::Found::Exists,
           e.GetDifference()};
    } catch (const HostCtlException& e) {
      // A plain refusal: presence, exists and difference keep their defaults (false, false,
      // empty).
      r.thrown = true;
      r.code = e.GetCode();
      r.message = e.what();
    }
    // The file and call checks run even when nothing was thrown, so a change that went through is
    // reported together with what it wrote.
    EXPECT_TRUE(r.thrown) << "not refused";
    EXPECT_EQ(k_->files, before) << r.message;
    EXPECT_EQ(k_->calls, Lines{}) << r.message;
    return r;
  }

  std::filesystem::path dir_;
  FakeKernel* k_ = nullptr;
  std::unique_ptr<LinuxHost::Context> ctx_;
};

// Parses either family from text, so the DNS calls below take IPv4 and IPv6 servers alike.
HostCtl::Network::IpAddress Ip(const std::string& text) {
  return HostCtl::Network::IpAddress::FromString(text);
}

TEST_F(Services, DnsEditsKeepTheLinesTheyDoNotManage) {
  k_->files[kResolv] = "# made by hand\nnameserver 192.0.2.53\noptions rotate\nsearch a.example\n";
  // The comment line and the options line are not servers or domains; the edits must carry them
  // through unchanged.
  auto dns = LinuxHost::MakeDns(*ctx_, "");
  EXPECT_EQ(dns->GetNameServers(), Lines{"192.0.2.53"});
  EXPECT_EQ(dns->GetSearchDomainsString(), "a.example");

  dns->AddUserNameServer(Ip("2001:db8::53"));
  dns->AddUserSearchDomain("b.example");
  // One edit call for each change; the reads before and after make no calls.
  EXPECT_EQ(k_->calls, (Lines{"edit /etc/resolv.conf", "edit /etc/resolv.conf"}));
  EXPECT_EQ(dns->GetNameServers(), (Lines{"192.0.2.53", "2001:db8::53"}));
  EXPECT_EQ(dns->GetSearchDomainsString(), "a.example b.example");
  const std::string text = k_->files[kResolv];
  EXPECT_NE(text.find("# made by hand\n"), std::string::npos) << text;
  EXPECT_NE(text.find("options rotate\n"), std::string::npos) << text;

  dns->RemoveNameServer(Ip("192.0.2.53"));
  dns->RemoveSearchDomain("a.example");
  EXPECT_EQ(dns->GetNameServers(), Lines{"2001:db8::53"});
  EXPECT_EQ(dns->GetSearchDomainsString(), "b.example");
  dns->RemoveNameServers();
  EXPECT_EQ(dns->GetNameServers(), Lines{});
  // Even with every server removed, the unmanaged options line survives.
  EXPECT_NE(k_->files[kResolv].find("options rotate\n"), std::string::npos);
  // The changes are journalled, so that a later failure of the command puts
  // the file back.
  EXPECT_GT(ctx_->journal.Size(), 0u);
}

TEST_F(Services, DnsRefusalsTellWhatIsThereFromWhatCannotBe) {
  k_->files[kResolv] = "nameserver 192.0.2.1\nnameserver 192.0.2.2\nsearch a.example\n";
  auto dns = LinuxHost::MakeDns(*ctx_, "");
  struct Case {
    const char* what;
    std::function<void()> change;
    bool presence, exists;
    int code;
    const char* message;
  };
  // presence true marks an object that is there (exists) or missing; only the bad domain is a
  // plain error, and only there is the code compared, since presence refusals leave it 0.
  const std::vector<Case> cases = {
      {"listed server", [&] { dns->AddUserNameServer(Ip("192.0.2.2")); }, true, true, 0,
       "the DNS server 192.0.2.2 is already listed"},
      {"unlisted server", [&] { dns->RemoveNameServer(Ip("192.0.2.9")); }, true, false, 0,
       "the DNS server 192.0.2.9 is not listed"},
      {"listed domain", [&] { dns->AddUserSearchDomain("a.example"); }, true, true, 0,
       "the search domain a.example is already listed"},
      {"unlisted domain", [&] { dns->RemoveSearchDomain("z.example"); }, true, false, 0,
       "the search domain z.example is not listed"},
      {"bad domain", [&] { dns->AddUserSearchDomain("a..example"); }, false, false, EINVAL,
       "'a..example' is not a valid domain name"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Refusal r = Refused(c.change);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.presence, c.presence);
    EXPECT_EQ(r.exists, c.exists);
    if (!c.presence) {
      EXPECT_EQ(r.code, c.code);
    }
    // No DNS presence refusal reports a difference: a server or domain is there or not, with
    // nothing else to compare.
    EXPECT_EQ(r.difference, "");
  }
  // A third server is taken; a fourth, which the resolver would never ask,
  // is an error and no presence.
  dns->AddUserNameServer(Ip("192.0.2.3"));
  Refusal r = Refused([&] { dns->AddUserNameServer(Ip("192.0.2.4")); });
  EXPECT_FALSE(r.presence);
  EXPECT_EQ(r.code, ENOSPC);
}

TEST_F(Services, AFileTheKernelCannotWriteLeavesItAsItWas) {
  k_->files[kResolv] = "nameserver 192.0.2.1\n";
  k_->files[kHosts] = "192.0.2.7\tseven\n";
  auto dns = LinuxHost::MakeDns(*ctx_, "");
  auto hosts = LinuxHost::MakeHostsTable(*ctx_);
  const auto before = k_->files;
  // Every edit the kernel is asked for fails.
  k_->failAlways = {"edit"};
  EXPECT_THROW(dns->AddUserNameServer(Ip("192.0.2.2")), HostCtlException);
  EXPECT_THROW(hosts->AddEntryFromUser("192.0.2.8", "eight", {}, ""), HostCtlException);
  EXPECT_EQ(k_->files, before);
  // A failed edit leaves no journal entry, so a later rollback has nothing of it to undo.
  EXPECT_EQ(ctx_->journal.Size(), 0u);
}

TEST_F(Services, LoopbackEntriesAreTheSystemsAndNeitherListedNorChanged) {
  k_->files[kHosts] = "127.0.0.1\tlocalhost\n"
                      "::1\tlocalhost ip6-localhost\n"
                      "127.0.1.1\tthis-host\n"
                      "::ffff:127.0.0.1\tmapped-loop\n"
                      "# 192.0.2.99 commented-out\n"
                      "192.0.2.1\tone alias-one # the first\n"
                      "::ffff:192.0.2.2\tmapped\n"
                      "::2\tnot-loopback\n";
  auto hosts = LinuxHost::MakeHostsTable(*ctx_);
  Lines listed;
  for (const auto& e : hosts->GetEntriesFromConfig()) {
    std::string line = e->GetIpAddress() + " " + e->GetHostName();
    for (const std::string& alias : e->GetAliases())
      line += " " + alias;
    // The file's "# the first" comes back as the comment "the first", so the rebuilt line shows
    // "#the first" with no space.
    if (!e->GetComment().empty())
      line += " #" + e->GetComment();
    listed.push_back(line);
  }
  EXPECT_EQ(listed, (Lines{"192.0.2.1 one alias-one #the first", "::ffff:192.0.2.2 mapped",
                           "::2 not-loopback"}));

  for (const char* loopback : {"127.0.0.1", "127.200.0.1", "::1", "::ffff:127.0.0.1"}) {
    SCOPED_TRACE(loopback);
    Refusal add = Refused([&] { hosts->AddEntryFromUser(loopback, "mine", {}, ""); });
    EXPECT_EQ(add.message, std::string(loopback) +
                               " is a loopback address: its entries are the system's own "
                               "(localhost), which the hosts listing leaves out; an entry for it "
                               "could be neither listed nor removed");
    Refusal remove = Refused([&] { hosts->RemoveEntryFromUser(loopback, "localhost"); });
    EXPECT_EQ(remove.message, "The entry " + std::string(loopback) +
                                  " localhost is a system entry and cannot "
                                  "be removed");
    // Neither refusal is a presence, so a caller that tolerates objects already there or missing
    // still sees them as errors.
    EXPECT_FALSE(add.presence || remove.presence);
  }
}

TEST_F(Services, AHostsEntryThatIsThereSaysHowItDiffers) {
  k_->files[kHosts] = "192.0.2.1\tone alias-one # the first\n";
  auto hosts = LinuxHost::MakeHostsTable(*ctx_);
  struct Case {
    Lines aliases;
    const char* comment;
    const char* difference;
  };
  // Each case adds the entry already there under its own address and name; only an exact match of
  // aliases and comment yields an empty difference.
  const std::vector<Case> cases = {
      {{"alias-one"}, "the first", ""},
      {{}, "the first", "its alias list is \"alias-one\", not \"\""},
      {{"alias-one", "two"}, "the first", "its alias list is \"alias-one\", not \"alias-one two\""},
      {{"alias-one"}, "", "its comment is \"the first\", not \"\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.difference);
    Refusal r = Refused([&] { hosts->AddEntryFromUser("192.0.2.1", "one", c.aliases, c.comment); });
    EXPECT_TRUE(r.presence && r.exists);
    EXPECT_EQ(r.message, "the hosts entry 192.0.2.1 one already exists");
    EXPECT_EQ(r.difference, c.difference);
  }
  // alias-one is only an alias of the entry named one, so removing by it reports a missing entry.
  Refusal missing = Refused([&] { hosts->RemoveEntryFromUser("192.0.2.1", "alias-one"); });
  EXPECT_TRUE(missing.presence && !missing.exists);
  Refusal bad = Refused([&] { hosts->AddEntryFromUser("192.0.2.5", "bad..name", {}, ""); });
  EXPECT_FALSE(bad.presence);
  EXPECT_EQ(bad.code, EINVAL);

  hosts->AddEntryFromUser("192.0.2.5", "five", {"v"}, "added");
  hosts->RemoveEntryFromUser("192.0.2.1", "one");
  // Written back with a tab after the address and " # " before the comment; the removed entry
  // leaves no line behind.
  EXPECT_EQ(k_->files[kHosts], "192.0.2.5\tfive v # added\n");
  EXPECT_EQ(k_->calls, (Lines{"edit /etc/hosts", "edit /etc/hosts"}));
}

TEST_F(Services, NetstackSettingsAreTheNamespacesSysctlsAndAFailedCommandPutsThemBack) {
  k_->sysctls = {{"net.ipv4.tcp_ecn", "2"},
                 {"net.ipv4.tcp_congestion_control", "cubic"},
                 {"net.ipv4.tcp_available_congestion_control", "reno cubic"},
                 {"net.ipv6.conf.all.disable_ipv6", "0"},
                 {"net.ipv6.conf.default.disable_ipv6", "1"}};
  const auto before = k_->sysctls;
  auto network = LinuxHost::MakeNetwork(*ctx_);
  auto stack = network->LookupNetstackInstanceByKey(LinuxHost::kDefaultNetstack);
  ASSERT_TRUE(stack);
  // The value 2 reads as echo-only; the loop below checks the other names.
  EXPECT_EQ(stack->GetEcnStatus(), "echo-only");
  EXPECT_EQ(stack->GetCongestionControlAlgorithm(), "cubic");
  // Enabled, although the default setting is 1; at 545 setting it true writes only that one
  // setting, because the "all" one is already 0.
  EXPECT_TRUE(network->IsTvkIpv6Enabled());

  // The ECN names by value, and a value the kernel may add later as it is.
  const std::vector<std::pair<std::string, std::string>> ecn = {
      {"0", "disabled"}, {"1", "enabled"}, {"2", "echo-only"}, {"3", "3"}, {"12", "12"}};
  for (const auto& [value, name] : ecn) {
    k_->sysctls["net.ipv4.tcp_ecn"] = value;
    EXPECT_EQ(stack->GetEcnStatus(), name) << value;
  }
  // Put back to 2 so that setting echo-only at 542 matches the value and writes nothing.
  k_->sysctls["net.ipv4.tcp_ecn"] = "2";

  k_->calls.clear();
  stack->SetEcnStatus("echo-only"); // as it is: nothing written
  stack->SetEcnStatus("disabled");
  // reno is in the available list ("reno cubic"); bbr at 552 is not, and is refused.
  stack->SetCongestionControlAlgorithm("reno", false);
  network->SetTvkIpv6Enabled(true); // only the setting that differs
  EXPECT_EQ(k_->calls,
            (Lines{"sysctl net.ipv4.tcp_ecn=0", "sysctl net.ipv4.tcp_congestion_control=reno",
                   "sysctl net.ipv6.conf.default.disable_ipv6=0"}));
  // The write itself is not checked; the rollback at 559 must undo it along with the three above.
  network->SetTvkIpv6Enabled(false);
  EXPECT_FALSE(network->IsTvkIpv6Enabled());

  Refusal r = Refused([&] { stack->SetCongestionControlAlgorithm("bbr", false); });
  EXPECT_EQ(r.message, "The congestion control algorithm bbr is not available in " +
                           LinuxHost::kDefaultNetstack);
  r = Refused([&] { stack->SetEcnStatus("on"); });
  EXPECT_EQ(r.message, "Invalid ECN status on");

  // The backend takes the context, so ctx_ is empty afterwards; EndCommand(false) ends the command
  // as failed and the journal puts every sysctl back to before.
  auto backend = LinuxHost::MakeBackend(std::move(ctx_));
  backend->EndCommand(false);
  EXPECT_EQ(k_->sysctls, before);
}

TEST_F(Services, ANetstackIsANamespaceAndAHostInsideOneHasNoOthers) {
  auto network = LinuxHost::MakeNetwork(*ctx_);
  auto stack = network->LookupNetstackInstanceByKey(LinuxHost::kDefaultNetstack);
  ASSERT_TRUE(stack);
  auto listed = network->ListNetstackInstances();
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]->GetKey(), LinuxHost::kDefaultNetstack);
  EXPECT_FALSE(network->LookupNetstackInstanceByKey("other"));
  // An unknown key reads as disabled rather than being refused.
  EXPECT_EQ(network->GetNetstackInstanceState("other"),
            HostCtl::Network::NetstackInstance::STATE_DISABLED);
  EXPECT_EQ(network->GetNetstackInstanceState(LinuxHost::kDefaultNetstack),
            HostCtl::Network::NetstackInstance::STATE_ENABLED);

  auto added = LinuxHost::MakeNewNetstack(*ctx_, "other");
  const std::vector<std::pair<std::function<void()>, std::string>> refused = {
      {[&] { network->AddNetstackInstance(*added, true); },
       "A Linux host keeps no netstack that is not in the kernel: a netstack is a network "
       "namespace"},
      {[&] { network->AddNetstackInstance(*added, false); },
       "A host inside the network namespace unit has no netstacks besides its own"},
      {[&] { network->RemoveNetstackInstance(LinuxHost::kDefaultNetstack, false); },
       "The netstack defaultTcpipStack is the host's own and cannot be removed"},
      {[&] { network->RemoveNetstackInstance("other", false); },
       "The netstack other does not exist on netns:unit"},
      {[&] { stack->SetInstanceName("renamed", false); },
       "A netstack on a Linux host is named by its network namespace, defaultTcpipStack"},
      {[&] { stack->Disable(); },
       "A netstack on a Linux host is a network namespace, which exists or not; remove it "
       "instead"},
      {[&] { stack->SetMaxConnections(100, false); },
       "The maximum number of connections (--maxconn) is not available on a Linux host: the "
       "kernel has no such limit for a network namespace"},
  };
  // Every item is a plain refusal that writes nothing, so tolerating objects there or missing does
  // not hide any of them.
  for (const auto& [change, message] : refused) {
    Refusal r = Refused(change);
    EXPECT_EQ(r.message, message);
    EXPECT_FALSE(r.presence) << message;
  }
  // None of the refusals left anything in the journal.
  EXPECT_EQ(ctx_->journal.Size(), 0u);
}

} // namespace
