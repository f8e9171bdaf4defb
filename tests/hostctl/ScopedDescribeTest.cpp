//===- ScopedDescribeTest.cpp - Describing a change by the objects it wrote -===//
//
// Describing a change exports, of the switches, their port groups and the
// VMs, only the objects whose rows the change wrote. Each change of the tables
// below is described as a dry run and in the log, and both must equal the
// diff of the whole host before and after it: a row that the scope fails to
// map to its object leaves that object out and the reports differ.
//
//===----------------------------------------------------------------------===//
#include "HostCtl/Changes.h"
#include "model/ChangeLog.h"
#include "model/ChangeRecorder.h"
#include "model/Diff.h"
#include "model/HostDescription.h"
#include "model/Part.h"
#include "model/Store.h"

#include "../support/ScratchHost.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using nlohmann::ordered_json;

/// The host holding every kind of object, with more port groups and VMs on
/// them, so that each switch has port groups that a change leaves alone and
/// VMs sit on several port groups and switches.
ordered_json Host() {
  std::ifstream in(std::string(HOSTCTL_FIXTURES) + "/every-kind.json");
  std::stringstream text;
  text << in.rdbuf();
  ordered_json host = ordered_json::parse(text.str());
  for (ordered_json& vs : host["vswitches"])
    if (vs["name"] == "storageSwitch")
      for (const char* name : {"Storage C", "Storage D"})
        vs["portgroups"].push_back({{"name", name}, {"vlanId", 40}});
  host["vms"].push_back(ordered_json::parse(R"({"worldId": 2100600, "name": "ovm0:store-a",
      "ports": [{"switch": "storageSwitch", "portgroup": "Storage A", "macs": ["00:50:5a:00:00:01"]},
                {"switch": "storageSwitch", "portgroup": "Storage C"}]})"));
  host["vms"].push_back(ordered_json::parse(R"({"worldId": 2100601, "name": "ovm0:store-b",
      "ports": [{"switch": "storageSwitch", "portgroup": "Storage B"}]})"));
  return host;
}

/// \p host as a description file.
struct DescriptionFile {
  explicit DescriptionFile(const ordered_json& host) : file(std::tmpfile()) {
    const std::string text = host.dump(2);
    std::fwrite(text.data(), 1, text.size(), file);
    std::rewind(file);
  }
  ~DescriptionFile() { std::fclose(file); }
  DescriptionFile(const DescriptionFile&) = delete;
  DescriptionFile& operator=(const DescriptionFile&) = delete;
  std::FILE* file;
};

/// The change \p sql makes (each statement a unit of its own), described
/// as a dry run and by its log entry, against the diff of the whole host.
void ExpectDescribedWhole(const std::string& name, const std::vector<std::string>& sql) {
  SCOPED_TRACE(name);
  TestSupport::ScratchHost host("scoped-describe", Host().dump());
  Model::Store& store = Model::Store::Host();
  Model::SetLogLimit(store, Model::kSuggestedLogLimit);
  DescriptionFile before(Model::ExportHost(store));
  auto run = [&] {
    for (const std::string& statement : sql) {
      store.BeginUnit(true);
      store.Exec(statement.c_str());
      store.EndUnit(true);
    }
  };
  Model::ChangeRecorder dry;
  dry.Begin(store, true);
  run();
  const std::string dryReport = HostCtl::RenderChangesJson(dry.End(true, "", 0));

  Model::ChangeRecorder kept;
  kept.Begin(store, false);
  run();
  kept.End(true, "change", 0);
  Model::HostDiff diff;
  diff.LoadFile(0, before.file);
  diff.LoadStore(1, store);
  const HostCtl::ChangeReport whole = diff.Report();
  ASSERT_FALSE(whole.Empty());
  const std::string expected = HostCtl::RenderChangesJson(whole);
  EXPECT_EQ(dryReport, expected);
  std::vector<std::string> logged;
  Model::ReadLog(store, "", [&](const Model::LogEntry& entry) { logged.push_back(entry.changes); });
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_EQ(logged[0], expected);
}

struct Change {
  const char* name;
  std::vector<std::string> sql;
};

// A port group by name, a switch by name, a VM by name.
#define PG(name) "(SELECT id FROM portgroup WHERE name = '" name "')"
#define SWITCH(name) "(SELECT id FROM portset WHERE name = '" name "')"
#define WORLD(name) "(SELECT id FROM world WHERE name = '" name "')"

TEST(ScopedDescribeTest, PortGroupChangesAreDescribedAsTheWholeHostDiffSeesThem) {
  const Change changes[] = {
      {"a VLAN", {"UPDATE portgroup SET vlan_id = 99 WHERE id = " PG("Storage A")}},
      {"a policy",
       {"UPDATE portgroup_policy SET security = '{\"allowPromiscuous\":true}' "
        "WHERE portgroup_id = " PG("Storage D")}},
      {"a rename of a port group with VMs",
       {"UPDATE portgroup SET name = 'Storage Z' WHERE id = " PG("Storage A")}},
      {"a move to another switch",
       {"UPDATE portgroup SET portset_id = " SWITCH("coreSwitch") " WHERE id = " PG("Storage D")}},
      {"an order changed",
       {"UPDATE portgroup SET ord = -1, vlan_id = 5 WHERE id = " PG("Storage D")}},
      {"a port group added",
       {"INSERT INTO portgroup(name, portset_id, vlan_id, system, ord) VALUES('New', " SWITCH(
            "storageSwitch") ", 7, 0, 99)",
        "INSERT INTO portgroup_policy(portgroup_id) VALUES(" PG("New") ")"}},
      {"a port group removed", {"DELETE FROM portgroup WHERE id = " PG("Storage D")}},
      {"added, then changed in a later unit",
       {"INSERT INTO portgroup(name, portset_id, vlan_id, system, ord) VALUES('New', " SWITCH(
            "storageSwitch") ", 7, 0, 99)",
        "INSERT INTO portgroup_policy(portgroup_id) VALUES(" PG("New") ")",
        "UPDATE portgroup SET vlan_id = 8 WHERE id = " PG("New")}},
  };
  for (const Change& change : changes)
    ExpectDescribedWhole(change.name, change.sql);
}

TEST(ScopedDescribeTest, SwitchChangesAreDescribedAsTheWholeHostDiffSeesThem) {
  const Change changes[] = {
      {"an MTU", {"UPDATE portset SET mtu = 1600 WHERE id = " SWITCH("storageSwitch")}},
      {"a setting of the switch's own",
       {"UPDATE vswitch SET beacon_interval = 7 WHERE portset_id = " SWITCH("storageSwitch")}},
      {"a rename, with VMs on it",
       {"UPDATE portset SET name = 'renamedSwitch' WHERE id = " SWITCH("storageSwitch")}},
      {"renamed and its MTU changed in two units",
       {"UPDATE portset SET mtu = 1600 WHERE id = " SWITCH("storageSwitch"),
        "UPDATE portset SET name = 'renamedSwitch' WHERE id = " SWITCH("storageSwitch")}},
      {"an uplink removed",
       {"DELETE FROM uplink WHERE nic = 'vmnic5'",
        "DELETE FROM port WHERE client_kind = 'uplink' AND client = 'vmnic5'"}},
      {"removed with its port groups, ports and VMs' ports",
       {"DELETE FROM tvknic WHERE name = 'tvk2'",
        "DELETE FROM port WHERE portset_id = " SWITCH("storageSwitch"),
        "DELETE FROM portset WHERE id = " SWITCH("storageSwitch")}},
      {"added with port groups, then its MTU set",
       {"INSERT INTO portset(name, kind, system, ord, num_ports, mtu) "
        "VALUES('labSwitch', 'standard', 0, 9, 128, 1500)",
        "INSERT INTO vswitch SELECT " SWITCH(
            "labSwitch") ", cdp, beacon_interval, "
                         "beacon_threshold, teaming, security, shaping, capabilities FROM vswitch "
                         "WHERE portset_id = " SWITCH("coreSwitch"),
        "INSERT INTO portgroup(name, portset_id, vlan_id, system, ord) VALUES('Lab', " SWITCH(
            "labSwitch") ", 3, 0, 99)",
        "INSERT INTO portgroup_policy(portgroup_id) VALUES(" PG("Lab") ")",
        "UPDATE portset SET mtu = 9000 WHERE id = " SWITCH("labSwitch")}},
      {"a distributed switch's port", {"UPDATE dvport SET lacp_mode = 2 WHERE port_key = '12'"}},
      {"a distributed switch's uplink removed",
       {"DELETE FROM uplink WHERE nic = 'vmnic3'",
        "DELETE FROM port WHERE client_kind = 'uplink' AND client = 'vmnic3'"}},
      {"an opaque switch renamed",
       {"UPDATE portset SET name = 'fabric-under' WHERE name = 'fabric-overlay'"}},
      {"a LAG of an opaque switch",
       {"UPDATE lag SET load_balancing = load_balancing + 1 WHERE lag_id = 7"}},
      {"a distributed switch's own setting", {"UPDATE dvswitch SET cdp = 'both'"}},
      {"a distributed switch removed with its interface",
       {"DELETE FROM tvknic WHERE name = 'tvk3'",
        "DELETE FROM port WHERE portset_id = " SWITCH("dvs-west"),
        "DELETE FROM portset WHERE id = " SWITCH("dvs-west")}},
      {"an uplink moved between switches in one unit",
       {"UPDATE uplink SET portset_id = " SWITCH("coreSwitch") " WHERE nic = 'vmnic5'"}},
  };
  for (const Change& change : changes)
    ExpectDescribedWhole(change.name, change.sql);
}

TEST(ScopedDescribeTest, VmChangesAreDescribedAsTheWholeHostDiffSeesThem) {
  const Change changes[] = {
      {"a VM renamed", {"UPDATE world SET name = 'ovm0:renamed' WHERE id = 2100600"}},
      {"a port moved to another port group",
       {"UPDATE port SET portgroup_id = " PG("Storage D") " WHERE world_id = 2100601"}},
      {"a port's counters", {"UPDATE port SET rx_bytes = 5 WHERE world_id = 2100600"}},
      {"a port removed from a VM that stays",
       {"DELETE FROM port WHERE world_id = 2100600 AND portgroup_id = " PG("Storage C")}},
      {"a MAC address", {"UPDATE vm_port_mac SET mac = '00:50:5a:00:00:09'"}},
      {"a VM removed with its ports",
       {"DELETE FROM port WHERE world_id = 2100601", "DELETE FROM world WHERE id = 2100601"}},
      {"a VM added on a port group",
       {"INSERT INTO world(id, name) VALUES(2100700, 'ovm0:new')",
        "INSERT INTO port(id, portset_id, portgroup_id, client_kind, client, world_id) VALUES("
        "40000000, " SWITCH("storageSwitch") ", " PG("Storage B") ", 'vm', 'ovm0:new.eth0', "
                                                                  "2100700)"}},
      {"an interface's port moved to another port group",
       {"UPDATE port SET portgroup_id = " PG("Storage B") " WHERE client = 'tvk2'"}},
      {"an interface's port moved to another switch",
       {"UPDATE port SET portset_id = " SWITCH("coreSwitch") ", portgroup_id = " PG(
           "Host Management") " WHERE client = 'tvk2'"}},
      {"an ENS lcore's affinity", {"UPDATE ens_lcore SET affinity = affinity + 1"}},
      {"an ENS lcore's switch renamed",
       {"UPDATE portset SET name = 'renamed' WHERE id = (SELECT portset_id FROM ens_lcore WHERE "
        "portset_id IS NOT NULL LIMIT 1)"}},
      {"an interface's port group renamed and the interface removed",
       {"UPDATE portgroup SET name = 'Moved' WHERE id = " PG("Migration"),
        "DELETE FROM tvknic WHERE name = 'tvk2'"}},
  };
  for (const Change& change : changes)
    ExpectDescribedWhole(change.name, change.sql);
}

TEST(ScopedDescribeTest, NicChangesAreDescribedAsTheWholeHostDiffSeesThem) {
  const Change changes[] = {
      {"an MTU", {"UPDATE pnic SET mtu = 1600 WHERE name = 'vmnic1'"}},
      {"a hardware record", {"DELETE FROM pnic_record WHERE nic = 'vmnic1' AND kind = 'stats'"}},
      {"a VF", {"UPDATE sriov_vf SET active = 1 - active"}},
      {"an attachment's VLAN (a column that names no NIC)",
       {"UPDATE pnic_attachment SET vlan_id = vlan_id + 1"}},
      {"an attachment removed", {"DELETE FROM pnic_attachment"}},
      {"VLAN counters of an uplink",
       {"UPDATE uplink SET vlan_stats = 1 - vlan_stats", "DELETE FROM pnic_vlan_counter"}},
      {"a NIC removed with its records", {"DELETE FROM pnic WHERE name = 'vmnic3'"}},
  };
  for (const Change& change : changes)
    ExpectDescribedWhole(change.name, change.sql);
}

TEST(ScopedDescribeTest, IpChangesAreDescribedAsTheWholeHostDiffSeesThem) {
  const Change changes[] = {
      {"a netstack renamed", {"UPDATE netstack SET name = 'renamed' WHERE key = 'driftway'"}},
      {"an interface moved to another netstack",
       {"UPDATE tvknic SET netstack = 'driftway' WHERE name = 'tvk2'"}},
      {"an interface's MTU", {"UPDATE tvknic SET mtu = 9000 WHERE name = 'tvk0'"}},
      {"an IPv6 address", {"DELETE FROM tvknic_ipv6 WHERE nic = 'tvk2'"}},
      {"the kernel's IPv6", {"UPDATE setting SET value = '0' WHERE key LIKE '%ipv6%'"}},
      {"a netstack removed with its interfaces",
       {"DELETE FROM tvknic WHERE netstack = 'driftway'",
        "DELETE FROM netstack WHERE key = 'driftway'"}},
  };
  for (const Change& change : changes)
    ExpectDescribedWhole(change.name, change.sql);
}

/// The port groups (by switch), VMs and NICs that describing a change that
/// wrote \p written exports.
struct Exported {
  std::vector<std::string> portgroups; ///< "switch/port group".
  std::vector<std::string> vms;        ///< VM names.
  std::vector<std::string> nics;       ///< NIC names.
  std::vector<std::string> others;     ///< Distributed and opaque switches.
  std::size_t switches = 0;            ///< Standard switches.
  bool interfaces = false;             ///< Whether the interfaces were.
  bool nicHardware = false;            ///< Whether a NIC's hardware settings were.
  bool ens = false;                    ///< Whether ENS was.
};

Exported ExportFor(const Model::Written& written) {
  Model::Store& store = Model::Store::Host();
  const Model::DescribeScope scope = Model::ScopeOf(written);
  Exported out;
  store.Read([&] {
    Model::ExportStreams streams;
    streams.Only(&scope.keys);
    streams.Narrow(&scope.changed);
    const ordered_json host = Model::ExportWithStreams(store, streams, scope.parts);
    for (const ordered_json& vs : host.value("vswitches", ordered_json::array())) {
      ++out.switches;
      for (const ordered_json& pg : vs["portgroups"])
        out.portgroups.push_back(vs["name"].get<std::string>() + "/" +
                                 pg["name"].get<std::string>());
    }
    for (const ordered_json& vm : host.value("vms", ordered_json::array()))
      out.vms.push_back(vm["name"]);
    for (const ordered_json& nic : host.value("nics", ordered_json::array())) {
      out.nics.push_back(nic["name"]);
      out.nicHardware = out.nicHardware || nic.contains("ring");
    }
    out.ens = host.contains("ens");
    for (const char* key : {"dvswitches", "opaqueSwitches"})
      for (const ordered_json& other : host.value(key, ordered_json::array()))
        out.others.push_back(other["name"]);
    out.interfaces = scope.keys.count("interfaces") != 0;
  });
  return out;
}

int64_t IdOf(const char* sql) {
  Model::Store& store = Model::Store::Host();
  return store.Read([&] {
    Model::Statement row = store.Prepare(sql);
    EXPECT_TRUE(row.Step()) << sql;
    return row.Int(0);
  });
}

TEST(ScopedDescribeTest, OnlyTheObjectsOfTheRowsWrittenAreExported) {
  TestSupport::ScratchHost host("scoped-export", Host().dump());
  const int64_t storageA = IdOf("SELECT id FROM portgroup WHERE name = 'Storage A'");
  const int64_t storageD = IdOf("SELECT id FROM portgroup WHERE name = 'Storage D'");
  const int64_t storage = IdOf("SELECT id FROM portset WHERE name = 'storageSwitch'");
  using Strings = std::vector<std::string>;

  // A port group's row: that port group and the VMs on it, and every
  // switch's own fields.
  Model::Written written;
  written.Note("portgroup", storageA);
  Exported out = ExportFor(written);
  EXPECT_EQ(out.portgroups, Strings{"storageSwitch/Storage A"});
  EXPECT_EQ(out.vms, Strings{"ovm0:store-a"});
  EXPECT_EQ(out.switches, 3u);

  // Its policy: the port group alone (VMs do not show policies).
  written = {};
  written.Note("portgroup_policy", storageD);
  out = ExportFor(written);
  EXPECT_EQ(out.portgroups, Strings{"storageSwitch/Storage D"});
  EXPECT_TRUE(out.vms.empty());

  // A switch updated with its name kept: its own fields, no port group.
  written = {};
  written.Note("portset", storage);
  written.NoteKept("portset", storage);
  out = ExportFor(written);
  EXPECT_TRUE(out.portgroups.empty());
  EXPECT_TRUE(out.vms.empty());

  // Written otherwise (added, removed, renamed, or not known): whole, with
  // the VMs on it.
  written = {};
  written.Note("portset", storage);
  out = ExportFor(written);
  EXPECT_EQ(out.portgroups, (Strings{"storageSwitch/Storage A", "storageSwitch/Storage B",
                                     "storageSwitch/Storage C", "storageSwitch/Storage D"}));
  EXPECT_EQ(out.vms, (Strings{"ovm0:store-a", "ovm0:store-b"}));

  // Updated in place and then written again in the same change: not kept.
  written.Note("portset", storage);
  written.NoteKept("portset", storage);
  EXPECT_EQ(ExportFor(written).portgroups.size(), 4u);

  // A port written that is gone: the VM it was noted with (none for a
  // port of no VM), or every VM when whose it was is unknown.
  written = {};
  written.Note("port", 1);
  written.NoteOwner("port", 1, 2100601);
  EXPECT_EQ(ExportFor(written).vms, Strings{"ovm0:store-b"});
  written.NoteOwner("port", 1, 0);
  EXPECT_TRUE(ExportFor(written).vms.empty());
  written.owners.clear();
  EXPECT_EQ(ExportFor(written).vms.size(), 6u);

  // A NIC's rows: the NICs they name, or all when a name is not known.
  written = {};
  written.Note("pnic_record", 0);
  written.NoteName("pnic_record", reinterpret_cast<const unsigned char*>("vmnic1"));
  written.Note("uplink", 0);
  written.NoteName("uplink", reinterpret_cast<const unsigned char*>("vmnic4"));
  EXPECT_EQ(ExportFor(written).nics, (Strings{"vmnic1", "vmnic4"}));
  written.NoteName("uplink", nullptr);
  EXPECT_EQ(ExportFor(written).nics.size(), 6u);
  written.unnamed.clear();
  written.named.erase("uplink");
  EXPECT_EQ(ExportFor(written).nics.size(), 6u);
}

/// Notes a value of \p facet for a row of \p table in \p written.
void Facet(Model::Written& written, const char* table, const char* facet,
           const std::string& value) {
  written.NoteFacet(table, facet, reinterpret_cast<const unsigned char*>(value.c_str()));
}

TEST(ScopedDescribeTest, OnlyTheSwitchesOfTheRowsWrittenAreExported) {
  TestSupport::ScratchHost host("scoped-switches", Host().dump());
  const std::string storage =
      std::to_string(IdOf("SELECT id FROM portset WHERE name = 'storageSwitch'"));
  const std::string west = std::to_string(IdOf("SELECT id FROM portset WHERE name = 'dvs-west'"));
  using Strings = std::vector<std::string>;

  // An uplink's port and row: its switch alone, and no interface.
  Model::Written written;
  written.Note("uplink", 0);
  Facet(written, "uplink", "switch", storage);
  written.Note("port", 1);
  Facet(written, "port", "switch", storage);
  Facet(written, "port", "portKind", "uplink");
  written.NoteName("uplink", reinterpret_cast<const unsigned char*>("vmnic5"));
  Exported out = ExportFor(written);
  EXPECT_EQ(out.switches, 1u);
  EXPECT_TRUE(out.others.empty());
  EXPECT_FALSE(out.interfaces);
  // Its NIC without the hardware settings, which no row written touches,
  // and no ENS (its lcores name switches, whose rows were not written).
  EXPECT_EQ(out.nics, Strings{"vmnic5"});
  EXPECT_FALSE(out.nicHardware);
  EXPECT_FALSE(out.ens);
  written.Note("pnic_record", 0);
  written.NoteName("pnic_record", reinterpret_cast<const unsigned char*>("vmnic5"));
  EXPECT_TRUE(ExportFor(written).nicHardware);
  written.Note("portset", 0);
  Facet(written, "portset", "switch", storage);
  EXPECT_TRUE(ExportFor(written).ens);

  // An interface's port: the interfaces too.
  Facet(written, "port", "portKind", "tvknic");
  EXPECT_TRUE(ExportFor(written).interfaces);

  // A port group's policy names no switch: its port group's switch.
  written = {};
  written.Note("portgroup_policy", IdOf("SELECT id FROM portgroup WHERE name = 'Storage D'"));
  written.Note("dvport", 0);
  Facet(written, "dvport", "switch", west);
  out = ExportFor(written);
  EXPECT_EQ(out.switches, 1u);
  EXPECT_EQ(out.portgroups, Strings{"storageSwitch/Storage D"});
  EXPECT_EQ(out.others, Strings{"dvs-west"});

  // A row whose switch or kind was not read, or a table written with none
  // noted: every switch, and the interfaces.
  written = {};
  written.Note("port", 1);
  Facet(written, "port", "switch", storage);
  written.NoteFacet("port", "portKind", nullptr);
  out = ExportFor(written);
  EXPECT_EQ(out.switches, 3u);
  EXPECT_EQ(out.others.size(), 4u);
  EXPECT_TRUE(out.interfaces);
  written.unfaceted.clear();
  written.facets.clear();
  out = ExportFor(written);
  EXPECT_EQ(out.switches, 3u);
  EXPECT_TRUE(out.interfaces);
}

} // namespace
