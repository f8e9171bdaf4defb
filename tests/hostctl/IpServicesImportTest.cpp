//===- IpServicesImportTest.cpp - Routes, gateways and SAs of a description ===//
//
// The routes, configured gateways and IPsec security associations of a host
// description, added to the every-kind host: each refusal names the element
// and field at fault and leaves the host as it was; the accepted variants
// are stored in their one form.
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

class IpServicesImportTest : public ::testing::Test {
protected:
  void SetUp() override {
    // As in the other fixture, the file is named after the current test. The "ipsvc-import-"
    // prefix keeps these files apart from that fixture's "ipimport-" ones.
    path_ = ::testing::TempDir() + "ipsvc-import-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db";
    // Clears files left by an earlier run before the store is created.
    Remove();
    store_ = Model::Store::Create(path_);
  }
  void TearDown() override {
    // Destroys the store before deleting its files.
    store_.reset();
    Remove();
  }
  void Remove() {
    // Deletes the database and its "-journal" file, ignoring the result of std::remove when one is
    // absent.
    for (const char* suffix : {"", "-journal"})
      std::remove((path_ + suffix).c_str());
  }
  /// The every-kind host with \p element appended to \p collection.
  static ordered_json With(const char* collection, const char* element) {
    // Each call builds a new every-kind host, so cases never see one another's elements. The store
    // is not touched here.
    ordered_json host = EveryKind();
    // Appends at the end, which puts the new route at [6], the new gateway at [2] and the new
    // security association at [3].
    host[collection].push_back(ordered_json::parse(element));
    return host;
  }

  std::string path_;                    ///< Store file.
  std::unique_ptr<Model::Store> store_; ///< The store, open for the test.
};

struct Refusal {
  // The array of the every-kind host that receives the element.
  const char* collection;
  // The element as JSON text, parsed by With for each case.
  const char* element;
  // The exact what() text of the expected ImportError. Most route and security-association
  // messages are reported under .network or .name, whatever detail of the element causes them.
  const char* message;
};

// clang-format off
const Refusal kRefusals[] = {
    // Routes (six in the every-kind host: the new one is [6]).
    {"routes", R"({"network": "10.99.0.0/16", "gateway": "0.0.0.0"})",
     "routes[6].network: A route needs a gateway other than 0.0.0.0"},
    {"routes", R"({"network": "2001:db8:77::/48", "gateway": "::"})",
     "routes[6].network: A route needs a gateway other than ::"},
    {"routes", R"({"network": "10.99.0.0/16", "gateway": "10.20.0.1", "interface": "tvk1"})",
     "routes[6].network: Interface tvk1 is not on netstack defaultTcpipStack"},
    {"routes", R"({"network": "10.99.0.0/16", "gateway": "10.20.0.1", "interface": "tvk99"})",
     "routes[6].network: Interface tvk99 does not exist"},
    {"routes", R"({"netstack": "nosuch", "network": "10.99.0.0/16", "gateway": "10.20.0.1"})",
     "routes[6].network: Netstack instance nosuch does not exist"},
    {"routes", R"({"network": "10.99.0.1/16", "gateway": "10.20.0.1"})",
     "routes[6].network: Invalid route network 10.99.0.1/16: the address has bits set beyond "
     "the prefix length"},
    {"routes", R"({"network": "2001:db8:77::1/48", "gateway": "2001:db8:20::1"})",
     "routes[6].network: Invalid route network 2001:db8:77::1/48: the address has bits set "
     "beyond the prefix length"},
    {"routes", R"({"network": "10.99.0.0/16", "gateway": "10.99.9.9"})",
     "routes[6].network: The gateway 10.99.9.9 is not reachable through any interface of "
     "netstack defaultTcpipStack"},
    {"routes", R"({"network": "2001:db8:77::/48", "gateway": "2001:db8:66::1"})",
     "routes[6].network: The gateway 2001:db8:66::1 is not reachable through any interface of "
     "netstack defaultTcpipStack"},
    {"routes", R"({"network": "10.99.0.0/16", "gateway": "10.30.0.1"})",
     "routes[6].network: The gateway 10.30.0.1 is not reachable through any interface of "
     "netstack defaultTcpipStack"},
    {"routes", R"({"network": "192.168.100.0/24", "gateway": "10.20.0.1"})",
     "routes[6].network: A route to 192.168.100.0/24 already exists in netstack "
     "defaultTcpipStack"},
    {"routes", R"({"network": "10.20.0.0/24", "gateway": "10.20.0.1"})",
     "routes[6].network: A route to 10.20.0.0/24 already exists in netstack defaultTcpipStack"},
    {"routes", R"({"network": "2001:DB8:99::/48", "gateway": "2001:db8:20::fe"})",
     "routes[6].network: A route to 2001:db8:99::/48 already exists in netstack "
     "defaultTcpipStack"},
    {"routes", R"({"network": "10.99.0.0/16", "gateway": "10.20.0.1", "source": "static"})",
     "routes[6].source: expected one of user, config, dhcp"},
    {"routes", R"({"gateway": "10.20.0.1"})", "routes[6].network: missing"},
    // Configured gateways (two: the new one is [2]).
    {"defaultGateways", R"({"netstack": "nosuch", "ipv4": "10.20.0.1"})",
     "defaultGateways[2].netstack: Netstack instance nosuch does not exist"},
    // Security associations (three: the new one is [3]).
    {"ipsecSAs",
     R"({"name": "sa-new", "source": "2001:db8:20::21", "destination": "2001:db8:20::60",
         "spi": 300, "encryption": "null", "encryptionKey": "secret", "integrity": "hmac-sha1",
         "integrityKey": "0x00112233445566778899aabbccddeeff00112233"})",
     "ipsecSAs[3].name: The null encryption algorithm takes no key"},
    {"ipsecSAs",
     R"({"name": "sa-new", "source": "2001:db8:20::21", "destination": "2001:db8:20::60",
         "spi": 300, "encryption": "aes128-cbc", "encryptionKey": "0x3f1a9c07d2e45b6817c0a9e3f4d2b7",
         "integrity": "hmac-sha1", "integrityKey": "0x00112233445566778899aabbccddeeff00112233"})",
     "ipsecSAs[3].name: The encryption key of aes128-cbc must be 16 ASCII characters or 0x "
     "followed by 32 hex digits"},
    {"ipsecSAs",
     R"({"name": "sa-new", "source": "2001:db8:20::21", "destination": "2001:db8:20::60",
         "spi": 300, "encryption": "aes128-cbc", "encryptionKey": "0x3f1a9c07d2e45b6817c0a9e3f4d2b7zz",
         "integrity": "hmac-sha1", "integrityKey": "0x00112233445566778899aabbccddeeff00112233"})",
     "ipsecSAs[3].name: The encryption key of aes128-cbc must be 16 ASCII characters or 0x "
     "followed by 32 hex digits"},
    {"ipsecSAs",
     R"({"name": "sa-new", "source": "2001:db8:20::21", "destination": "2001:db8:20::60",
         "spi": 300, "encryption": "aes128-cbc", "encryptionKey": "sixteen\tletters!",
         "integrity": "hmac-sha1", "integrityKey": "0x00112233445566778899aabbccddeeff00112233"})",
     "ipsecSAs[3].name: The encryption key of aes128-cbc must be 16 ASCII characters or 0x "
     "followed by 32 hex digits"},
    {"ipsecSAs",
     R"({"name": "sa-new", "source": "2001:db8:20::21", "destination": "2001:db8:20::60",
         "spi": 300, "encryption": "aes128-cbc", "encryptionKey": "sixteen letters!",
         "integrity": "hmac-sha1", "integrityKey": "nineteen characters"})",
     "ipsecSAs[3].name: The integrity key of hmac-sha1 must be 20 ASCII characters or 0x "
     "followed by 40 hex digits"},
    {"ipsecSAs",
     R"({"name": "sa-new", "source": "2001:db8:20::21", "destination": "2001:db8:20::60",
         "spi": 255, "encryption": "null", "integrity": "hmac-sha1",
         "integrityKey": "0x00112233445566778899aabbccddeeff00112233"})",
     "ipsecSAs[3].spi: expected an integer in [256 - 4294967295]"},
    {"ipsecSAs",
     R"({"name": "sa-new", "source": "2001:db8:20::21", "destination": "2001:db8:20::60",
         "spi": 300, "encryption": "rot13", "integrity": "hmac-sha1",
         "integrityKey": "0x00112233445566778899aabbccddeeff00112233"})",
     "ipsecSAs[3].encryption: expected one of null, 3des-cbc, aes128-cbc"},
};
// clang-format on

TEST_F(IpServicesImportTest, EachBadElementIsNamedAndTheHostIsKept) {
  // The every-kind host is stored first, so each refusal is tried against a store that already
  // holds it.
  Model::ImportHost(*store_, EveryKind());
  // A snapshot that each refused import must leave unchanged.
  const ordered_json before = Model::ExportHost(*store_);
  for (const Refusal& refusal : kRefusals) {
    // Labels failures with the element, since several cases share one message, such as the three
    // about the aes128-cbc key.
    SCOPED_TRACE(refusal.element);
    try {
      // The description is rebuilt from EveryKind for each case, not taken from the store, so only
      // the one added element differs from what is stored.
      Model::ImportHost(*store_, With(refusal.collection, refusal.element));
      ADD_FAILURE() << "accepted";
    } catch (const Model::ImportError& e) {
      // Requires the exact message, including the index and field of the element.
      EXPECT_EQ(std::string(e.what()), refusal.message);
    }
    // Compared whole, printed only by the failure above.
    EXPECT_TRUE(Model::ExportHost(*store_) == before);
  }
}

TEST_F(IpServicesImportTest, AcceptedRoutesAndKeysAreStoredInTheirOneForm) {
  ordered_json host = EveryKind();
  // Three routes are appended at [6], [7] and [8]. The first two leave out "interface", so the
  // export must show which interface was chosen.
  for (const char* route : {
           // The interface is found by the gateway: the longest subnet holds it.
           R"({"network": "10.99.0.0/16", "gateway": "10.20.0.77"})",
           R"({"network": "2001:DB8:77:0::/64", "gateway": "2001:DB8:20::FE"})",
           // The same network in the other netstack is another route.
           R"({"netstack": "driftway", "network": "192.168.100.0/24", "gateway": "10.30.0.1"})",
       })
    host["routes"].push_back(ordered_json::parse(route));
  // The spi is the top of the range that the refusal of 255 names. The integrity key uses an
  // upper-case "0X" prefix and hex digits, and the encryption key is 16 plain characters.
  host["ipsecSAs"].push_back(ordered_json::parse(R"({
    "name": "sa-ascii", "source": "2001:db8:20::21", "destination": "2001:db8:20::60",
    "spi": 4294967295, "encryption": "aes128-cbc", "encryptionKey": "sixteen letters!",
    "integrity": "hmac-sha1", "integrityKey": "0X00112233445566778899AABBCCDDEEFF00112233"})"));
  // All of these forms must be accepted; a throw ends the test here.
  Model::ImportHost(*store_, host);
  ordered_json out = Model::ExportHost(*store_);

  // Returns a copy of the first element of the array whose field equals value. value(key, "")
  // yields "" when the field is absent, so such elements never match the non-empty values asked
  // for. With no match, a failure is recorded and null JSON is returned, so the comparison that
  // follows also fails.
  auto find = [&](const char* collection, const char* key, const char* value) {
    for (const ordered_json& element : out[collection])
      if (element.value(key, "") == value)
        return element;
    ADD_FAILURE() << "no " << collection << " with " << key << " " << value;
    return ordered_json();
  };
  EXPECT_EQ(find("routes", "network", "10.99.0.0/16"),
            ordered_json::parse(R"({"netstack": "defaultTcpipStack", "network": "10.99.0.0/16",
                                    "gateway": "10.20.0.77", "interface": "tvk0",
                                    "source": "user"})"));
  // Looked up by its exported form. "2001:DB8:77:0::/64" becomes "2001:db8:77::/64", and the
  // gateway "2001:DB8:20::FE" becomes "2001:db8:20::fe"; the interface chosen is again tvk0.
  EXPECT_EQ(find("routes", "network", "2001:db8:77::/64"),
            ordered_json::parse(R"({"netstack": "defaultTcpipStack",
                                    "network": "2001:db8:77::/64",
                                    "gateway": "2001:db8:20::fe", "interface": "tvk0",
                                    "source": "user"})"));
  int copies = 0;
  for (const ordered_json& route : out["routes"])
    copies += route["network"] == "192.168.100.0/24";
  EXPECT_EQ(copies, 2);
  ordered_json sa = find("ipsecSAs", "name", "sa-ascii");
  // Compared with an unsigned literal, since 4294967295 does not fit in an int.
  EXPECT_EQ(sa["spi"], 4294967295u);
  // The 16-character ASCII key is exported exactly as given.
  EXPECT_EQ(sa["encryptionKey"], "sixteen letters!");
  // The export imports to the same host again.
  Model::ImportHost(*store_, out);
  // The whole document must come back unchanged from the second import.
  EXPECT_TRUE(Model::ExportHost(*store_) == out);
}

} // namespace
