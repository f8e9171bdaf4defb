//===- PortIdImportTest.cpp - Port ids of an imported host -----------------===//
//
// A description gives VM ports and kernel interfaces their port ids, or
// leaves them out (and never gives the uplinks' ports one): import then
// takes the next free id. These cases put a record without an id before
// the record that names the id it would have taken, in each order the parts
// import in, and check every port's id after the import, and that the host
// exports and imports again unchanged.
//
//===----------------------------------------------------------------------===//
#include "model/CoreModel.h"
#include "model/HostDescription.h"
#include "model/JsonRead.h"
#include "model/Store.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using nlohmann::ordered_json;

/// The first id import hands out.
constexpr int64_t kFirst = 33554432;

/// A switch with one uplink and two port groups; each case adds its
/// interfaces and VMs.
const char* const kBase = R"({
  "nics": [{"name": "vmnic0", "mac": "00:11:22:33:44:00"}],
  "vswitches": [{"name": "vs0", "ports": 16, "uplinks": ["vmnic0"],
                 "portgroups": [{"name": "pg"}, {"name": "pg2"}]}]
})";

/// A VM port on pg2, with \p id when it is not 0.
ordered_json VmPort(int64_t id) {
  ordered_json port = {{"switch", "vs0"}, {"portgroup", "pg2"}};
  if (id != 0)
    port["id"] = id;
  return port;
}

/// A VM of world \p world with one port per id of \p ids (0: none given).
ordered_json Vm(int64_t world, std::initializer_list<int64_t> ids) {
  ordered_json ports = ordered_json::array();
  for (int64_t id : ids)
    ports.push_back(VmPort(id));
  return {{"worldId", world}, {"name", "vm" + std::to_string(world)}, {"ports", ports}};
}

/// The kernel interface tvk0 on pg, with \p portId when it is not 0.
ordered_json Interface(int64_t portId) {
  ordered_json nic = {{"name", "tvk0"}, {"portgroup", "pg"}, {"mac", "02:00:00:00:00:10"}};
  if (portId != 0)
    nic["portId"] = portId;
  return nic;
}

class PortIdImportTest : public ::testing::Test {
protected:
  void SetUp() override {
    base_ = ::testing::TempDir() + "portid-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name();
  }
  void TearDown() override {
    for (const char* name : {".db", ".copy.db", ".json"})
      for (const char* suffix : {"", "-journal"})
        std::remove((base_ + name + suffix).c_str());
  }

  /// A new, empty store file named \p name.
  std::unique_ptr<Model::Store> NewStore(const char* name) {
    std::remove((base_ + name).c_str());
    return Model::Store::Create(base_ + name);
  }

  /// Every port of \p store: "kind client" (an uplink's NIC, an interface's
  /// name, a VM port's "vmWORLD.ethN") to its id.
  static std::map<std::string, int64_t> Ports(Model::Store& store) {
    std::map<std::string, int64_t> ports;
    store.Read([&] {
      Model::Statement rows = store.Prepare("SELECT client_kind, client, id FROM port");
      enum { kKind, kClient, kId };
      while (rows.Step())
        ports[rows.Text(kKind) + " " + rows.Text(kClient)] = rows.Int(kId);
    });
    return ports;
  }

  /// Exports \p store, imports the export into a new store and checks that
  /// both hosts export the same text and have the same ports.
  void ExpectRoundTrip(Model::Store& store) {
    const std::string first = Model::ExportHost(store).dump(2);
    auto copy = NewStore(".copy.db");
    Model::ImportHost(*copy, ordered_json::parse(first));
    EXPECT_EQ(Model::ExportHost(*copy).dump(2), first);
    EXPECT_EQ(Ports(*copy), Ports(store));
  }

  std::string base_; ///< Prefix of this test's files.
};

struct Case {
  const char* what;                   ///< What the description does.
  ordered_json interfaces;            ///< Its interfaces (null: none).
  ordered_json vms;                   ///< Its VMs (null: none).
  std::map<std::string, int64_t> ids; ///< Every port's id after import.
};

TEST_F(PortIdImportTest, ARecordWithoutAnIdTakesNoIdThatALaterRecordNames) {
  const Case cases[] = {
      {"an interface without an id, then a VM port naming the next id",
       ordered_json::array({Interface(0)}),
       ordered_json::array({Vm(7, {kFirst + 1})}),
       {{"uplink vmnic0", kFirst}, {"tvknic tvk0", kFirst + 2}, {"vm vm7.eth0", kFirst + 1}}},
      {"the uplink's port, then a VM port naming the first id",
       nullptr,
       ordered_json::array({Vm(7, {kFirst})}),
       {{"uplink vmnic0", kFirst + 1}, {"vm vm7.eth0", kFirst}}},
      {"an interface without an id, then VM ports naming a run of ids",
       ordered_json::array({Interface(0)}),
       ordered_json::array({Vm(7, {kFirst + 2}), Vm(8, {kFirst + 1, kFirst + 3})}),
       {{"uplink vmnic0", kFirst},
        {"tvknic tvk0", kFirst + 4},
        {"vm vm7.eth0", kFirst + 2},
        {"vm vm8.eth0", kFirst + 1},
        {"vm vm8.eth1", kFirst + 3}}},
      {"a VM port without an id, then a VM port naming the next id",
       nullptr,
       ordered_json::array({Vm(7, {0}), Vm(8, {kFirst + 1})}),
       {{"uplink vmnic0", kFirst}, {"vm vm7.eth0", kFirst + 2}, {"vm vm8.eth0", kFirst + 1}}},
      {"ids named far off leave the next ones to the records without",
       ordered_json::array({Interface(0)}),
       ordered_json::array({Vm(7, {kFirst + 100, 0})}),
       {{"uplink vmnic0", kFirst},
        {"tvknic tvk0", kFirst + 1},
        {"vm vm7.eth0", kFirst + 100},
        {"vm vm7.eth1", kFirst + 101}}},
      {"an interface naming its id keeps it",
       ordered_json::array({Interface(kFirst + 5)}),
       ordered_json::array({Vm(7, {0})}),
       {{"uplink vmnic0", kFirst}, {"tvknic tvk0", kFirst + 5}, {"vm vm7.eth0", kFirst + 6}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ordered_json host = ordered_json::parse(kBase);
    if (!c.interfaces.is_null())
      host["interfaces"] = c.interfaces;
    if (!c.vms.is_null())
      host["vms"] = c.vms;
    auto store = NewStore(".db");
    ASSERT_NO_THROW(Model::ImportHost(*store, host));
    EXPECT_EQ(Ports(*store), c.ids);
    EXPECT_TRUE(store->ClaimedPortIds().empty());
    ExpectRoundTrip(*store);
  }
}

TEST_F(PortIdImportTest, ADescriptionReadFromAFileIsImportedTheSame) {
  ordered_json host = ordered_json::parse(kBase);
  host["interfaces"] = ordered_json::array({Interface(0)});
  host["vms"] = ordered_json::array({Vm(7, {kFirst + 1})});
  const std::string path = base_ + ".json";
  {
    std::FILE* out = std::fopen(path.c_str(), "w");
    ASSERT_NE(out, nullptr);
    const std::string text = host.dump(2);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
  }
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "r"), std::fclose);
  ASSERT_TRUE(file);
  auto store = NewStore(".db");
  ordered_json read = Model::ReadDescription(file.get());
  ASSERT_NO_THROW(Model::ImportHost(*store, read, file.get()));
  EXPECT_EQ(Ports(*store), (std::map<std::string, int64_t>{{"uplink vmnic0", kFirst},
                                                           {"tvknic tvk0", kFirst + 2},
                                                           {"vm vm7.eth0", kFirst + 1}}));
}

TEST_F(PortIdImportTest, TwoRecordsNamingOneIdAreStillRefusedAndTheClaimsEnd) {
  struct Refusal {
    const char* what;        ///< What the description does.
    ordered_json interfaces; ///< Its interfaces (null: none).
    ordered_json vms;        ///< Its VMs.
    const char* message;     ///< The refusal.
  };
  const Refusal refusals[] = {
      {"two VM ports", nullptr, ordered_json::array({Vm(7, {kFirst}), Vm(8, {kFirst})}),
       "vms[1].ports[0].id: 33554432 is used by another port"},
      {"an interface and a VM port", ordered_json::array({Interface(kFirst)}),
       ordered_json::array({Vm(7, {kFirst})}),
       "vms[0].ports[0].id: 33554432 is used by another port"},
  };
  for (const Refusal& r : refusals) {
    SCOPED_TRACE(r.what);
    ordered_json host = ordered_json::parse(kBase);
    if (!r.interfaces.is_null())
      host["interfaces"] = r.interfaces;
    host["vms"] = r.vms;
    auto store = NewStore(".db");
    try {
      Model::ImportHost(*store, host);
      ADD_FAILURE() << "imported";
    } catch (const Model::ImportError& e) {
      EXPECT_EQ(std::string(e.what()), r.message);
    }
    // A refused import leaves no claim behind: on the host left empty, the
    // first id is free again.
    EXPECT_TRUE(store->ClaimedPortIds().empty());
    int64_t next = store->Read([&] { return Model::AllocatePortId(*store); });
    EXPECT_EQ(next, kFirst);
  }
}

} // namespace
