//===- IpImportTest.cpp - Netstacks and interfaces of a host description -===//
//
// The IP part of a host description: every field an import refuses, named
// by its path, with the host left as it was; and how the export writes back
// values that a description may give in more than one way (upper-case MAC
// and IPv6 text, DHCP addresses, repeated tags).
//
//===----------------------------------------------------------------------===//
#include "../support/Fixtures.h"
#include "HostCtl/Lib.h"
#include "model/HostDescription.h"
#include "model/JsonRead.h"
#include "model/Store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using nlohmann::ordered_json;

using TestSupport::EveryKind;

class IpImportTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Each test gets its own store file, named after the running test, so no two tests share a
    // database; for example, AHostWithoutTheDefaultNetstackGetsOne uses
    // "ipimport-AHostWithoutTheDefaultNetstackGetsOne.db" in gtest's temporary directory.
    path_ = ::testing::TempDir() + "ipimport-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    // Files left by an earlier run of the same test are deleted before the store is created, so
    // the test never starts on an old database.
    Remove();
    store_ = Model::Store::Create(path_);
  }
  void TearDown() override {
    // The store object is destroyed before its files are removed, so the removal comes after the
    // store is gone.
    store_.reset();
    Remove();
  }
  void Remove() {
    // Deletes both the database file and its "-journal" companion. std::remove reports a missing
    // file only through its return value, which is ignored here, so this also works when nothing
    // exists yet.
    for (const char* suffix : {"", "-journal"})
      std::remove((path_ + suffix).c_str());
  }
  /// The interface named \p name in \p host's export.
  static ordered_json Interface(const ordered_json& host, const std::string& name) {
    // Walks the export's "interfaces" array in order and returns a copy of the first element whose
    // "name" equals the one asked for.
    for (const ordered_json& nic : host["interfaces"])
      if (nic["name"] == name)
        return nic;
    // When no interface matches, records a non-fatal failure and returns null JSON. The test goes
    // on, and its later comparisons against that value fail instead.
    ADD_FAILURE() << "no interface " << name;
    return nullptr;
  }

  std::string path_;                    ///< Store file.
  std::unique_ptr<Model::Store> store_; ///< The store, open for the test.
};

/// A refused element: appended to \p collection of the every-kind host (or,
/// for "kernel", put in its place).
struct Refusal {
  // Where the element goes: the name of an array of the every-kind host to append to, or "kernel"
  // to replace that object whole.
  const char* collection;
  // The element as JSON text, parsed only when its case runs.
  const char* element;
  // The exact text expected from the ImportError's what(): the path of the field at fault, a
  // colon, then the reason.
  const char* message;
};

// clang-format off
const Refusal kRefusals[] = {
    // Netstacks (the every-kind host has three: the new one is [3]).
    {"netstacks", R"({"key": "two words"})",
     R"(netstacks[3].key: expected 1 to 32 letters, digits, "-" or "_")"},
    {"netstacks", R"({"key": "abcdefghijklmnopqrstuvwxyz0123456"})",
     R"(netstacks[3].key: expected 1 to 32 letters, digits, "-" or "_")"},
    {"netstacks", R"({"key": ""})",
     R"(netstacks[3].key: expected 1 to 32 letters, digits, "-" or "_")"},
    {"netstacks", R"({"key": "defaultTcpipStack", "enabled": false})",
     "netstacks[3].enabled: the default netstack is always enabled"},
    {"netstacks", R"({"key": "driftway"})",
     R"(netstacks[3].key: "driftway" is used by another netstack)"},
    {"netstacks", R"({"key": "fresh", "ccAlgorithm": "bbr"})",
     "netstacks[3].ccAlgorithm: expected one of newreno, cubic, htcp"},
    {"netstacks", R"({"key": "fresh", "ecn": "always"})",
     "netstacks[3].ecn: expected one of disabled, enabled, echo-only"},
    {"netstacks", R"({"key": "fresh", "maxConnections": 999})",
     "netstacks[3].maxConnections: expected an integer in [1000 - 100000]"},
    {"netstacks", R"({"key": "fresh", "currentMaxConnections": 100001})",
     "netstacks[3].currentMaxConnections: expected an integer in [1000 - 100000]"},
    {"netstacks", R"({"key": "fresh", "ipv6": "yes"})",
     "netstacks[3].ipv6: expected true or false"},
    {"netstacks", R"({"name": "fresh"})", "netstacks[3].key: missing"},
    {"kernel", R"({"ipv6Running": 1})", "kernel.ipv6Running: expected true or false"},
    {"kernel", R"({"ipv6Running": true, "ipv6Configure": false})",
     "kernel.ipv6Configure: unknown field"},
    // Interfaces (six in the every-kind host: the new one is [6]).
    {"interfaces", R"({"name": "tvk256"})", "interfaces[6].name: expected tvk0 to tvk255"},
    {"interfaces", R"({"name": "eth0"})", "interfaces[6].name: expected tvk0 to tvk255"},
    {"interfaces", R"({"name": "tvk1"})", R"(interfaces[6].name: "tvk1" is used by another interface)"},
    {"interfaces", R"({"name": "tvk20", "netstack": "nosuch"})",
     R"(interfaces[6].netstack: no netstack "nosuch")"},
    {"interfaces", R"({"name": "tvk20", "mac": "01:00:5e:00:00:01"})",
     "interfaces[6].mac: expected a unicast MAC address"},
    {"interfaces", R"({"name": "tvk20", "mac": "0c:42:a1:5e:10"})",
     "interfaces[6].mac: expected a unicast MAC address"},
    {"interfaces", R"({"name": "tvk20", "mac": "0C:42:A1:5E:10:80"})",
     "interfaces[6].mac: 0c:42:a1:5e:10:80 is used by another interface or NIC"},
    {"interfaces", R"({"name": "tvk20", "mac": "0c:42:a1:5e:10:00"})",
     "interfaces[6].mac: 0c:42:a1:5e:10:00 is used by another interface or NIC"},
    {"interfaces", R"({"name": "tvk20", "mtu": 9001})",
     "interfaces[6].mtu: expected an integer in [1280 - 9000]"},
    {"interfaces", R"({"name": "tvk20", "mtu": 1279})",
     "interfaces[6].mtu: expected an integer in [1280 - 9000]"},
    {"interfaces", R"({"name": "tvk20", "ipv4Type": "auto"})",
     "interfaces[6].ipv4Type: expected static, dhcp or none"},
    {"interfaces", R"({"name": "tvk20", "ipv4Type": "static", "ipv4Address": "10.0.0.300"})",
     "interfaces[6].ipv4Address: expected a dotted IPv4 address"},
    {"interfaces", R"({"name": "tvk20", "ipv4Type": "none", "ipv4Gateway": "gw"})",
     "interfaces[6].ipv4Gateway: expected a dotted IPv4 address"},
    {"interfaces",
     R"({"name": "tvk20", "ipv4Type": "static", "ipv4Address": "10.9.0.5", "ipv4Netmask": "255.0.255.0"})",
     "interfaces[6].ipv4Address: netmask 255.0.255.0 is not a valid netmask"},
    {"interfaces", R"({"name": "tvk20", "ipv4Type": "static", "ipv4Address": "10.9.0.5"})",
     "interfaces[6].ipv4Address: netmask 0.0.0.0 is not a valid netmask"},
    {"interfaces",
     R"({"name": "tvk20", "ipv4Type": "static", "ipv4Address": "127.0.0.5", "ipv4Netmask": "255.0.0.0"})",
     "interfaces[6].ipv4Address: address 127.0.0.5 is not a unicast address"},
    {"interfaces",
     R"({"name": "tvk20", "ipv4Type": "static", "ipv4Address": "10.9.0.255", "ipv4Netmask": "255.255.255.0"})",
     "interfaces[6].ipv4Address: address 10.9.0.255 is the network or broadcast address of its subnet"},
    {"interfaces", R"({"name": "tvk20", "ipv6Gateway": "fe80::zz"})",
     "interfaces[6].ipv6Gateway: expected an IPv6 address"},
    {"interfaces", R"({"name": "tvk20", "portgroup": "VM Traffic", "dvs": "dvs-west", "dvport": "10"})",
     "interfaces[6].portgroup: give at most one connection point: portgroup, dvs with dvport, or "
     "opaqueSwitch"},
    {"interfaces", R"({"name": "tvk20", "dvs": "dvs-west", "dvport": "10", "opaqueSwitch": "fabric-overlay"})",
     "interfaces[6].dvs: give at most one connection point: portgroup, dvs with dvport, or "
     "opaqueSwitch"},
    {"interfaces", R"({"name": "tvk20", "portgroup": "Nowhere"})",
     "interfaces[6].portgroup: no port group of that name"},
    {"interfaces", R"({"name": "tvk20", "dvs": "dvs-east", "dvport": "10"})",
     "interfaces[6].dvs: no distributed switch of that name"},
    {"interfaces", R"({"name": "tvk20", "dvs": "coreSwitch", "dvport": "10"})",
     "interfaces[6].dvs: no distributed switch of that name"},
    {"interfaces", R"({"name": "tvk20", "dvs": "dvs-west", "dvport": "999"})",
     "interfaces[6].dvport: no port of that key on the distributed switch"},
    {"interfaces", R"({"name": "tvk20", "dvs": "dvs-west"})", "interfaces[6].dvport: missing"},
    {"interfaces", R"({"name": "tvk20", "opaqueSwitch": "dvs-west", "opaqueNetworkId": "n"})",
     "interfaces[6].opaqueSwitch: no opaque switch of that name"},
    {"interfaces", R"({"name": "tvk20", "opaqueSwitch": "fabric-overlay"})",
     "interfaces[6].opaqueNetworkId: missing"},
    {"interfaces", R"({"name": "tvk20", "portgroup": "Host Internal", "mtu": 1500})",
     "interfaces[6].mtu: above the MTU 1280 of switch hostInternal"},
    {"interfaces", R"({"name": "tvk20", "portgroup": "VM Traffic", "portId": 33554440})",
     "interfaces[6].portId: port 33554440 is in use"},
    {"interfaces", R"({"name": "tvk20", "portgroup": "VM Traffic", "portId": 0})",
     "interfaces[6].portId: expected an integer in [1 - 2147483647]"},
    {"interfaces", R"({"name": "tvk20", "tsoMss": 535})",
     "interfaces[6].tsoMss: expected an integer in [536 - 65535]"},
    {"interfaces", R"({"name": "tvk20", "rxQueues": 0})",
     "interfaces[6].rxQueues: expected an integer in [1 - 1000]"},
    {"interfaces", R"({"name": "tvk20", "dhcpv6": "no"})",
     "interfaces[6].dhcpv6: expected true or false"},
    {"interfaces", R"({"name": "tvk20", "ipv6Addresses": [{"address": "10.9.0.5", "prefix": 64}]})",
     "interfaces[6].ipv6Addresses[0].address: expected an IPv6 address"},
    {"interfaces", R"({"name": "tvk20", "ipv6Addresses": [{"address": "2001:db8::5", "prefix": 129}]})",
     "interfaces[6].ipv6Addresses[0].prefix: expected an integer in [0 - 128]"},
    {"interfaces", R"({"name": "tvk20", "ipv6Addresses": [{"address": "2001:db8::5"}]})",
     "interfaces[6].ipv6Addresses[0].prefix: missing"},
    {"interfaces",
     R"({"name": "tvk20", "ipv6Addresses": [{"address": "2001:db8::5", "prefix": 64},
                                           {"address": "2001:DB8:0::5", "prefix": 64}]})",
     "interfaces[6].ipv6Addresses[1].address: listed twice"},
    {"interfaces", R"({"name": "tvk20", "tags": ["HostConsole", "Coffee"]})",
     R"(interfaces[6].tags: "Coffee" is not a tag)"},
    {"interfaces", R"({"name": "tvk20", "tags": "HostConsole"})",
     "interfaces[6].tags: expected an array of strings"},
    {"interfaces", R"({"name": "tvk20", "multicast": [{"group": "everyone", "linkLayer": "01:00:5e:00:00:01"}]})",
     "interfaces[6].multicast[0].group: expected an IPv4 or IPv6 group address"},
    {"interfaces", R"({"name": "tvk20", "multicast": [{"group": "224.0.0.1", "linkLayer": "01:00:5e"}]})",
     "interfaces[6].multicast[0].linkLayer: expected a MAC address"},
    {"interfaces",
     R"({"name": "tvk20", "multicast": [{"group": "224.0.0.1", "linkLayer": "01:00:5e:00:00:01"},
                                       {"group": "224.0.0.1", "linkLayer": "01:00:5e:00:00:01"}]})",
     "interfaces[6].multicast[1].group: listed twice"},
    {"interfaces",
     R"({"name": "tvk20", "multicast": [{"group": "ff02::1", "linkLayer": "33:33:00:00:00:01"},
                                       {"group": "FF02:0::1", "linkLayer": "33:33:00:00:00:01"}]})",
     "interfaces[6].multicast[1].group: listed twice"},
    {"interfaces",
     R"({"name": "tvk20", "multicast": [{"group": "224.0.0.1", "linkLayer": "01:00:5e:00:00:01", "refcount": 0}]})",
     "interfaces[6].multicast[0].refcount: expected an integer in [1 - 4294967295]"},
};
// clang-format on

TEST_F(IpImportTest, EachBadFieldIsNamedAndTheHostIsKept) {
  // The unchanged every-kind host is imported once first, so that each refusal is tried against a
  // store that already holds a valid host.
  const ordered_json base = EveryKind();
  Model::ImportHost(*store_, base);
  // A snapshot of the accepted host. After every refused import, the export must still equal it.
  const ordered_json before = Model::ExportHost(*store_);
  for (const Refusal& refusal : kRefusals) {
    // Several cases share one message, so each failure is labelled with the element text to tell
    // them apart.
    SCOPED_TRACE(refusal.element);
    // Every case starts from a fresh copy of base, so an element added for one refusal never
    // carries into the next.
    ordered_json host = base;
    ordered_json element = ordered_json::parse(refusal.element);
    // "kernel" is a single object rather than an array, so its element replaces it. For example,
    // {"ipv6Running": 1} becomes the whole kernel section.
    if (std::string(refusal.collection) == "kernel")
      host["kernel"] = element;
    else
      host[refusal.collection].push_back(element);
    // A case passes only if an ImportError with exactly the listed message is thrown. Any other
    // exception type leaves the test body, and gtest reports it as a failure.
    try {
      Model::ImportHost(*store_, host);
      // Reached only when the import returned normally, that is, when it accepted an element it
      // should have refused.
      ADD_FAILURE() << "accepted";
    } catch (const Model::ImportError& e) {
      EXPECT_EQ(std::string(e.what()), refusal.message);
    }
    // Compared whole, printed only by the failure above.
    EXPECT_TRUE(Model::ExportHost(*store_) == before);
  }
}

// Spot checks at the limits the refusals probe. The second key has 32 characters, while the
// refused one has 33. tvk255 and mtu 9000 are the upper ends of the ranges in the refused
// messages. "Host Internal" with mtu 1280 equals the switch MTU named in its refusal. Two
// multicast entries with different groups are accepted, where a repeated group is refused.
TEST_F(IpImportTest, TheSameElementsAreAcceptedOnceTheFaultIsMended) {
  // Each refusal above differs from an accepted element in the one field it
  // names: mended, the element imports (so that the refusal is not caused by
  // something else about it).
  struct Mended {
    // The array to append to. None of these cases uses "kernel", so the loop needs no replacement
    // branch.
    const char* collection;
    // The element as JSON text, with no message, since every case is expected to import.
    const char* element;
  } const cases[] = {
      {"netstacks", R"({"key": "fresh_stack-2", "ccAlgorithm": "htcp", "ecn": "echo-only"})"},
      {"netstacks", R"({"key": "abcdefghijklmnopqrstuvwxyz012345"})"},
      {"interfaces", R"({"name": "tvk255", "mtu": 9000})"},
      {"interfaces",
       R"({"name": "tvk20", "portgroup": "Host Internal", "mtu": 1280, "portId": 50000000})"},
      {"interfaces", R"({"name": "tvk20", "dvs": "dvs-west", "dvport": "13", "portId": 50000000})"},
      {"interfaces", R"({"name": "tvk20", "ipv4Type": "static", "ipv4Address": "10.9.0.254",
                         "ipv4Netmask": "255.255.255.254"})"},
      {"interfaces", R"({"name": "tvk20", "multicast": [
          {"group": "224.0.0.1", "linkLayer": "01:00:5e:00:00:01"},
          {"group": "224.0.0.2", "linkLayer": "01:00:5e:00:00:02"}]})"},
  };
  // Nothing is imported before the loop. Each case imports base plus its own single element as the
  // whole host description.
  const ordered_json base = EveryKind();
  for (const Mended& mended : cases) {
    // The element text labels any failure, so a throwing case can be told apart from the others.
    SCOPED_TRACE(mended.element);
    ordered_json host = base;
    // The copy of base is made afresh per case, so only one added element is present in each
    // import.
    host[mended.collection].push_back(ordered_json::parse(mended.element));
    // EXPECT_NO_THROW records a thrown exception as a failure and lets the remaining cases still
    // run.
    EXPECT_NO_THROW(Model::ImportHost(*store_, host));
  }
}

// The given values differ from the exported form on purpose. The MAC and IPv6 text are upper-case,
// the IPv6 addresses have zero groups written out, a tag is repeated, and an IPv4 address is given
// with ipv4Type "none".
TEST_F(IpImportTest, ExportWritesValuesInTheirOneForm) {
  ordered_json host = EveryKind();
  host["interfaces"].push_back(ordered_json::parse(R"({
    "name": "tvk20", "mac": "02:4F:53:00:14:0A", "ipv4Type": "none",
    "ipv4Address": "10.9.0.5", "ipv4Netmask": "255.255.255.0",
    "ipv6Gateway": "2001:DB8:0:0::1",
    "ipv6Addresses": [{"address": "2001:DB8:0:0:0:0:0:20", "prefix": 64}],
    "tags": ["Replica", "HostConsole", "Replica"],
    "multicast": [{"group": "224.0.0.251", "linkLayer": "01:00:5E:00:00:FB"},
                  {"group": "FF02::FB", "linkLayer": "33:33:00:00:00:FB"}]
  })"));
  // ImportHost must accept these forms; a throw here ends the test before any comparison.
  Model::ImportHost(*store_, host);
  // Only the new interface is taken from the export, so the rest of the every-kind host does not
  // enter the comparison.
  ordered_json out = Interface(Model::ExportHost(*store_), "tvk20");
  // An interface without IPv4 has no address, whatever the description gave;
  // the tag given twice is kept once, in its first place.
  ordered_json expected = ordered_json::parse(R"({
    "name": "tvk20", "netstack": "defaultTcpipStack", "mac": "02:4f:53:00:14:0a",
    "mtu": 1500, "enabled": true, "tsoMss": 65535, "rxQueues": 1, "ipv4Type": "none",
    "dhcpDns": false, "ipv6Enabled": true, "dhcpv6": false, "routerAdv": false,
    "ipv6DhcpDns": false, "ipv6Gateway": "2001:db8::1",
    "ipv6Addresses": [{"address": "2001:db8::20", "prefix": 64, "type": 0, "status": 0}],
    "tags": ["Replica", "HostConsole"],
    "multicast": [{"group": "224.0.0.251", "linkLayer": "01:00:5e:00:00:fb", "refcount": 1},
                  {"group": "ff02::fb", "linkLayer": "33:33:00:00:00:fb", "refcount": 1}]
  })");
  // Compares the whole object, so each field must be present with its expected value. Every
  // default must appear: netstack defaultTcpipStack, mtu 1500, tsoMss 65535, each address's type
  // and status 0, each group's refcount 1. Each value must be in the exported form:
  // "2001:DB8:0:0:0:0:0:20" becomes "2001:db8::20", and "02:4F:53:00:14:0A" becomes
  // "02:4f:53:00:14:0a". The dump prints the actual object on failure.
  EXPECT_EQ(out, expected) << out.dump(2);
}

// Neither interface gives a MAC, and only the first gives an IPv4 address beside "dhcp". This
// checks both generated MACs and what happens to the given address.
TEST_F(IpImportTest, DhcpInterfacesGetTheirLeaseAndAFreshMacWhenNoneIsGiven) {
  ordered_json host = EveryKind();
  host["interfaces"].push_back(
      ordered_json::parse(R"({"name": "tvk21", "ipv4Type": "dhcp", "ipv4Address": "1.2.3.4"})"));
  // tvk22 gives nothing but its name and DHCP, so its MAC is generated too.
  host["interfaces"].push_back(ordered_json::parse(R"({"name": "tvk22", "ipv4Type": "dhcp"})"));
  Model::ImportHost(*store_, host);
  // One export is taken and reused below, both to compare MACs and as the description for the
  // second import.
  ordered_json exported = Model::ExportHost(*store_);
  ordered_json first = Interface(exported, "tvk21");
  ordered_json second = Interface(exported, "tvk22");
  // The fresh MAC addresses are distinct from each other and from every
  // address of the host; the address given with DHCP is not the lease.
  EXPECT_NE(first["mac"], second["mac"]);
  // First compares tvk21's MAC with every other interface of the export, skipping tvk21 itself,
  // whose MAC trivially equals its own.
  for (const ordered_json& nic : exported["interfaces"]) {
    if (nic["name"] != "tvk21") {
      EXPECT_NE(nic["mac"], first["mac"]);
    }
  }
  // Then compares it with each entry of the "nics" array, since the expected uniqueness covers
  // those too.
  for (const ordered_json& nic : exported["nics"])
    EXPECT_NE(nic["mac"], first["mac"]);
  // ipv4Type stays "dhcp" even though an address was given with it.
  EXPECT_EQ(first["ipv4Type"], "dhcp");
  EXPECT_FALSE(first.contains("ipv4Address")) << first.dump();
  // Imported again, the export is the same (the lease follows the MAC).
  Model::ImportHost(*store_, exported);
  // The whole document is compared, so any field that changes on a second import fails the test.
  EXPECT_TRUE(Model::ExportHost(*store_) == exported);
}

// A minimal description without defaultTcpipStack: one disabled netstack "ops" with IPv6 off, a
// kernel section, and one interface on "ops".
TEST_F(IpImportTest, AHostWithoutTheDefaultNetstackGetsOne) {
  Model::ImportHost(*store_, ordered_json::parse(R"({
    "netstacks": [{"key": "ops", "enabled": false, "ipv6": false}],
    "kernel": {"ipv6Running": false},
    "interfaces": [{"name": "tvk0", "netstack": "ops", "mac": "02:00:00:00:00:01"}]
  })"));
  ordered_json out = Model::ExportHost(*store_);
  // ASSERT rather than EXPECT, so the indexed checks below run only when there are exactly two
  // netstacks. The dump shows what was exported otherwise.
  ASSERT_EQ(out["netstacks"].size(), 2u) << out["netstacks"].dump();
  // The added default netstack is expected first, ahead of "ops", even though the description
  // listed only "ops".
  EXPECT_EQ(out["netstacks"][0]["key"], "defaultTcpipStack");
  // Enabled, matching the refusal elsewhere of a default netstack with "enabled": false.
  EXPECT_EQ(out["netstacks"][0]["enabled"], true);
  EXPECT_EQ(out["netstacks"][1]["key"], "ops");
  // "ops" keeps the disabled state and the IPv6 setting the description gave.
  EXPECT_EQ(out["netstacks"][1]["enabled"], false);
  EXPECT_EQ(out["netstacks"][1]["ipv6"], false);
  // The current value of a setting follows the configured one.
  EXPECT_EQ(out["netstacks"][1]["currentIpv6"], false);
  // IPv6 not running is not configured either, unless the description says.
  EXPECT_EQ(out["kernel"],
            ordered_json::parse(R"({"ipv6Running": false, "ipv6Configured": false})"));
}

} // namespace
