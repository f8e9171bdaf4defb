//===- DnsChangesTest.cpp - Unsaved resolver changes and their saving ----===//
//
// A resolver configuration handle keeps its changes until SaveConfig: what it
// reads meanwhile includes them, later changes are checked against them, and
// saving applies them to what is stored then, refusing one that another
// writer has made impossible and writing none of them. Tests run on the
// every-kind host, whose default netstack has two servers and two search
// domains.
//
//===----------------------------------------------------------------------===//
#include "../support/ScratchHost.h"
#include "HostCtl/Lib.h"
#include "TvkCtl/Network/DnsConfigImpl.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using HostCtl::Lib::HostCtlException;
using HostCtl::Network::IpAddress;
using TvkCtl::Network::DnsConfigImpl;
using Servers = std::vector<std::string>;

const char* const kStack = "defaultTcpipStack";

// Reads the every-kind fixture and appends each object of \p extraFaults to its "faults" array.
// nlohmann turns a missing or null "faults" into an array on push_back. With no argument the
// fixture text is returned unchanged apart from serialisation.
std::string EveryKind(const std::string& extraFaults = "") {
  std::ifstream in(std::string(HOSTCTL_FIXTURES) + "/every-kind.json");
  auto host = nlohmann::ordered_json::parse(std::string(std::istreambuf_iterator<char>(in), {}));
  if (!extraFaults.empty())
    for (auto& fault : nlohmann::ordered_json::parse(extraFaults))
      host["faults"].push_back(fault);
  return host.dump();
}

/// The message \p fn throws, or "" when it throws nothing.
std::string Refusal(const std::function<void()>& fn) {
  // Only HostCtlException is caught; any other exception propagates and fails the test.
  try {
    fn();
  } catch (const HostCtlException& e) {
    return e.what();
  }
  return "";
}

IpAddress Ip(const char* text) {
  return IpAddress::FromString(text);
}

class DnsChangesTest : public ::testing::Test {
protected:
  // Builds each ScratchHost's tag from the running test's name, so tags differ between tests.
  std::string Tag() const {
    return std::string("dns-") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
};

TEST_F(DnsChangesTest, UnsavedChangesAreReadBackAndCheckedAgainstEachOther) {
  TestSupport::ScratchHost host(Tag(), EveryKind());
  DnsConfigImpl dns(kStack);
  dns.RemoveNameServer(Ip("10.20.0.53"));
  dns.AddUserNameServer(Ip("10.20.9.53"));
  EXPECT_EQ(dns.GetNameServers(), (Servers{"10.20.1.53", "10.20.9.53"}));
  // A server removed but not saved may be added again, and goes last.
  dns.AddUserNameServer(Ip("10.20.0.53"));
  EXPECT_EQ(dns.GetNameServers(), (Servers{"10.20.1.53", "10.20.9.53", "10.20.0.53"}));
  EXPECT_EQ(Refusal([&] { dns.AddUserNameServer(Ip("10.20.9.53")); }),
            "The DNS server 10.20.9.53 is already configured for netstack defaultTcpipStack");
  // Removing every server forgets the unsaved additions too.
  dns.RemoveNameServers();
  EXPECT_EQ(Refusal([&] { dns.RemoveNameServer(Ip("10.20.9.53")); }),
            "The DNS server 10.20.9.53 is not configured for netstack defaultTcpipStack");
  EXPECT_EQ(Refusal([&] { dns.RemoveNameServer(Ip("10.20.1.53")); }),
            "The DNS server 10.20.1.53 is not configured for netstack defaultTcpipStack");
  dns.AddUserNameServer(Ip("10.20.1.53"));
  EXPECT_EQ(dns.GetNameServers(), (Servers{"10.20.1.53"}));

  // Search domains compare without regard to case, and keep the case given.
  EXPECT_EQ(Refusal([&] { dns.AddUserSearchDomain("LAB.Example"); }),
            "The search domain LAB.Example is already configured for netstack defaultTcpipStack");
  dns.RemoveSearchDomain("EXAMPLE");
  dns.AddUserSearchDomain("Corp.Example");
  // The unsaved removal is honoured: "example" no longer counts as configured.
  EXPECT_EQ(Refusal([&] { dns.RemoveSearchDomain("example"); }),
            "The search domain example is not configured for netstack defaultTcpipStack");
  EXPECT_EQ(Refusal([&] { dns.AddUserSearchDomain("corp.example"); }),
            "The search domain corp.example is already configured for netstack defaultTcpipStack");
  EXPECT_EQ(dns.GetSearchDomainsString(), "lab.example Corp.Example");

  // Nothing is stored until saved.
  EXPECT_EQ(DnsConfigImpl(kStack).GetNameServers(), (Servers{"10.20.0.53", "10.20.1.53"}));
  // Saving applies the changes, and a new handle reads them back.
  dns.SaveConfig();
  DnsConfigImpl reread(kStack);
  EXPECT_EQ(reread.GetNameServers(), (Servers{"10.20.1.53"}));
  EXPECT_EQ(reread.GetSearchDomainsString(), "lab.example Corp.Example");
  // A removed domain is removed whatever case it was given in.
  reread.RemoveSearchDomain("corp.EXAMPLE");
  reread.SaveConfig();
  EXPECT_EQ(DnsConfigImpl(kStack).GetSearchDomainsString(), "lab.example");
}

TEST_F(DnsChangesTest, RefreshReadsOtherWritersAndKeepsOwnChanges) {
  TestSupport::ScratchHost host(Tag(), EveryKind());
  DnsConfigImpl mine(kStack);
  EXPECT_EQ(mine.GetNameServers(), (Servers{"10.20.0.53", "10.20.1.53"}));
  // This addition stays unsaved while the other handle saves a removal and a new domain.
  mine.AddUserNameServer(Ip("10.20.7.53"));
  {
    DnsConfigImpl other(kStack);
    other.RemoveNameServer(Ip("10.20.0.53"));
    other.AddUserSearchDomain("other.example");
    other.SaveConfig();
  }
  // What was read before is kept until Refresh.
  mine.Refresh();
  EXPECT_EQ(mine.GetNameServers(), (Servers{"10.20.1.53", "10.20.7.53"}));
  EXPECT_EQ(mine.GetSearchDomainsString(), "lab.example example other.example");
  mine.SaveConfig();
  EXPECT_EQ(DnsConfigImpl(kStack).GetNameServers(), (Servers{"10.20.1.53", "10.20.7.53"}));
  // Saving with no change writes nothing and refuses nothing.
  mine.SaveConfig();
  EXPECT_EQ(DnsConfigImpl(kStack).GetNameServers(), (Servers{"10.20.1.53", "10.20.7.53"}));
}

TEST_F(DnsChangesTest, ASaveThatConflictsWithAnotherWriterWritesNothing) {
  struct Case {
    const char* name;
    std::function<void(DnsConfigImpl&)> mine;  ///< This writer's changes.
    std::function<void(DnsConfigImpl&)> other; ///< Saved first by another.
    const char* message;                       ///< The refusal of this save.
  } const cases[] = {
      {"both add one server",
       [](DnsConfigImpl& d) {
         d.AddUserNameServer(Ip("10.20.5.53"));
         d.AddUserNameServer(Ip("10.20.6.53"));
       },
       [](DnsConfigImpl& d) { d.AddUserNameServer(Ip("10.20.6.53")); },
       "The DNS server 10.20.6.53 is already configured for netstack defaultTcpipStack"},
      {"both remove one server",
       [](DnsConfigImpl& d) {
         d.AddUserNameServer(Ip("10.20.5.53"));
         d.RemoveNameServer(Ip("10.20.1.53"));
       },
       [](DnsConfigImpl& d) { d.RemoveNameServer(Ip("10.20.1.53")); },
       "The DNS server 10.20.1.53 is not configured for netstack defaultTcpipStack"},
      {"a removed domain", [](DnsConfigImpl& d) { d.RemoveSearchDomain("example"); },
       [](DnsConfigImpl& d) { d.RemoveSearchDomain("Example"); },
       "The search domain example is not configured for netstack defaultTcpipStack"},
      {"an added domain", [](DnsConfigImpl& d) { d.AddUserSearchDomain("new.example"); },
       [](DnsConfigImpl& d) { d.AddUserSearchDomain("NEW.example"); },
       "The search domain new.example is already configured for netstack defaultTcpipStack"},
  };
  // In each case this handle records its changes, then another handle saves a change that makes
  // one of them impossible. The refused save must also leave stored the non-conflicting changes
  // out, such as 10.20.5.53.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a fresh scratch host from the fixture, so one case's saves do not affect the
    // next.
    TestSupport::ScratchHost host(Tag(), EveryKind());
    DnsConfigImpl mine(kStack);
    c.mine(mine);
    DnsConfigImpl other(kStack);
    c.other(other);
    other.SaveConfig();
    // The stored state is captured after the other writer's save and must be unchanged after the
    // refusal.
    DnsConfigImpl stored(kStack);
    const Servers servers = stored.GetNameServers();
    const std::string domains = stored.GetSearchDomainsString();
    EXPECT_EQ(Refusal([&] { mine.SaveConfig(); }), c.message);
    DnsConfigImpl after(kStack);
    EXPECT_EQ(after.GetNameServers(), servers);
    EXPECT_EQ(after.GetSearchDomainsString(), domains);
  }
}

TEST_F(DnsChangesTest, ClearingSavedBeforeAdditionsKeepsOnlyTheAdditions) {
  TestSupport::ScratchHost host(Tag(), EveryKind());
  DnsConfigImpl dns(kStack);
  dns.AddUserNameServer(Ip("10.20.5.53"));
  // Clearing discards the earlier unsaved 10.20.5.53. The additions made after it are kept in the
  // order given, IPv6 first.
  dns.RemoveNameServers();
  dns.AddUserNameServer(Ip("2001:db8:20::53"));
  dns.AddUserNameServer(Ip("10.20.0.53"));
  dns.SaveConfig();
  EXPECT_EQ(DnsConfigImpl(kStack).GetNameServers(), (Servers{"2001:db8:20::53", "10.20.0.53"}));
  // A netstack without servers may be cleared; removing one is refused.
  DnsConfigImpl drift("driftway");
  drift.RemoveNameServers();
  EXPECT_EQ(Refusal([&] { drift.RemoveNameServer(Ip("10.20.0.53")); }),
            "The DNS server 10.20.0.53 is not configured for netstack driftway");
  drift.SaveConfig();
  EXPECT_TRUE(DnsConfigImpl("driftway").GetNameServers().empty());
  EXPECT_EQ(DnsConfigImpl("driftway").GetSearchDomainsString(), "");
}

TEST_F(DnsChangesTest, EveryOperationRefusesAMissingNetstack) {
  TestSupport::ScratchHost host(Tag(), EveryKind());
  const std::string missing = "Netstack instance nosuch does not exist";
  DnsConfigImpl dns("nosuch");
  EXPECT_EQ(Refusal([&] { dns.AddUserNameServer(Ip("10.0.0.53")); }), missing);
  EXPECT_EQ(Refusal([&] { dns.RemoveNameServer(Ip("10.0.0.53")); }), missing);
  EXPECT_EQ(Refusal([&] { dns.RemoveNameServers(); }), missing);
  EXPECT_EQ(Refusal([&] { dns.AddUserSearchDomain("a.example"); }), missing);
  EXPECT_EQ(Refusal([&] { dns.RemoveSearchDomain("a.example"); }), missing);
  EXPECT_EQ(Refusal([&] { dns.GetNameServers(); }), missing);
  EXPECT_EQ(Refusal([&] { dns.GetSearchDomainsString(); }), missing);
  EXPECT_EQ(Refusal([&] { dns.Refresh(); }), missing);
  // Nothing was recorded, so there is nothing to save.
  EXPECT_EQ(Refusal([&] { dns.SaveConfig(); }), "");
}

TEST_F(DnsChangesTest, DeclaredFaultsStopTheirOperationOnly) {
  const char* operations[] = {"AddUserNameServer",      "RemoveNameServer",    "RemoveNameServers",
                              "GetNameServers",         "AddUserSearchDomain", "RemoveSearchDomain",
                              "GetSearchDomainsString", "SaveConfig",          "DnsConfigRefresh"};
  for (const char* operation : operations) {
    SCOPED_TRACE(operation);
    // Each pass declares a fault for one operation name on defaultTcpipStack only.
    TestSupport::ScratchHost host(
        Tag(), EveryKind(std::string(R"([{"operation": ")") + operation +
                         R"(", "object": "defaultTcpipStack", "message": "resolver is busy"}])"));
    DnsConfigImpl dns(kStack);
    const std::string op = operation;
    // Reading the configuration refreshes it first.
    auto expect = [&](const std::string& which, const std::function<void()>& fn) {
      // Only the faulted operation is refused, except that a fault on refreshing also stops every
      // Get call, since reading refreshes first. For example, with op "DnsConfigRefresh",
      // "GetNameServers" starts with "Get" at position 0 and is refused, while "SaveConfig" is
      // not.
      bool refused = op == which || (op == "DnsConfigRefresh" && which.rfind("Get", 0) == 0);
      EXPECT_EQ(Refusal(fn), refused ? "resolver is busy" : "") << which;
    };
    expect("RemoveNameServer", [&] { dns.RemoveNameServer(Ip("10.20.0.53")); });
    expect("AddUserNameServer", [&] { dns.AddUserNameServer(Ip("10.20.4.53")); });
    expect("AddUserSearchDomain", [&] { dns.AddUserSearchDomain("four.example"); });
    expect("RemoveSearchDomain", [&] { dns.RemoveSearchDomain("example"); });
    expect("DnsConfigRefresh", [&] { dns.Refresh(); });
    expect("GetNameServers", [&] { dns.GetNameServers(); });
    expect("GetSearchDomainsString", [&] { dns.GetSearchDomainsString(); });
    expect("SaveConfig", [&] { dns.SaveConfig(); });
    expect("RemoveNameServers", [&] { dns.RemoveNameServers(); });
    // The fault is the default netstack's: another netstack works.
    DnsConfigImpl drift("driftway");
    // The fault names defaultTcpipStack only, so adding and saving on driftway go through in every
    // pass.
    EXPECT_EQ(Refusal([&] {
                drift.AddUserNameServer(Ip("10.30.0.53"));
                drift.SaveConfig();
              }),
              "");
  }
}

} // namespace
