//===- SwitchingTest.cpp - Switches, port groups and policies of the host --===//
//
// The switching objects over the demo host: listing and lookup, the host's
// refusals (limits, duplicates, unknown or claimed uplinks, objects in use),
// policy inheritance of port groups, LACP records, and the description's
// export then import.
//
//===----------------------------------------------------------------------===//
#include "TvkCtl/Network/Switching.h"
#include "HostCtl/Lib.h"
#include "HostCtl/Network/NetworkInfo.h"
#include "TvkCtl/Network/NetworkInfoImpl.h"
#include "model/CoreModel.h"
#include "model/HostDescription.h"
#include "model/JsonRead.h"
#include "model/Store.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <unistd.h>

namespace {

using namespace HostCtl::Network;
using namespace TvkCtl::Network;
using HostCtl::Lib::HostCtlException;
using Names = std::vector<std::string>;

/// A fresh host store in a temporary file, made the process's host.
class SwitchingTest : public ::testing::Test {
protected:
  // Closes the current host before deleting the old files, so the host is never left open on files
  // that Remove then deletes. The new name joins the process id with a counter that keeps counting
  // across tests, e.g. switching-test-1234-0.db and then switching-test-1234-1.db. The store
  // exists only inside the inner block, so it is destroyed before SetPath makes the file the
  // process's host.
  void Load(const nlohmann::ordered_json& host) {
    Model::Store::CloseHost();
    Remove();
    // path_ is set before the import runs, so if ImportHost throws, TearDown or the next Load
    // still deletes the partly written file.
    path_ = std::filesystem::temp_directory_path() / ("switching-test-" + std::to_string(getpid()) +
                                                      "-" + std::to_string(counter_++) + ".db");
    {
      auto store = Model::Store::Create(path_.string());
      Model::ImportHost(*store, host);
    }
    Model::Store::SetPath(path_.string());
  }
  /// The demo host without its kernel interfaces (and what refers to them),
  /// so that port counts and clients are those the tests make.
  void SetUp() override {
    nlohmann::ordered_json host = Model::Profile("demo");
    // Erasing a key the profile lacks does nothing; nlohmann's erase by key just returns 0.
    for (const char* key : {"interfaces", "routes", "neighbors"})
      host.erase(key);
    Load(host);
  }
  void TearDown() override {
    // Same order as in Load: close the host, then delete its files.
    Model::Store::CloseHost();
    Remove();
  }
  void Remove() {
    // path_ is empty until the first Load, and then there is nothing to delete.
    if (path_.empty())
      return;
    // Deletes the main file and the side files with the -wal and -shm suffixes. A file that does
    // not exist is skipped without an error.
    for (const char* suffix : {"", "-wal", "-shm"})
      std::filesystem::remove(path_.string() + suffix);
  }
  /// The host as it is now, with kernel interface tvk7 attached to port
  /// group \p group: exported, given the interface, and loaded again. The
  /// port's id is given: interfaces are imported before the virtual
  /// machines, whose exported ports name ids a fresh one could take.
  void AttachTvknic(const std::string& group) {
    nlohmann::ordered_json host = Model::ExportHost(Model::Store::Host());
    // SetUp erased "interfaces", so operator[] first yields null, and push_back turns it into a
    // one-element array.
    host["interfaces"].push_back({{"name", "tvk7"}, {"portgroup", group}, {"portId", 50000000}});
    Load(host);
  }
  // Returns the text of a HostCtlException, or "" when fn returns normally, so an expected ""
  // means the call succeeded. Any other exception type escapes and fails the test.
  static std::string Message(const std::function<void()>& fn) {
    try {
      fn();
    } catch (const HostCtlException& e) {
      return e.what();
    }
    return "";
  }

  std::filesystem::path path_;
  static inline int counter_ = 0;
  // gtest builds a new fixture for each test, so info_ is created fresh for each test before SetUp
  // loads its host.
  VirtualSwitchInfoImpl info_;
};

TEST_F(SwitchingTest, ListsAndFindsSwitchesOfEveryKind) {
  Names names;
  for (const auto& portset : info_.GetAllSwitches())
    names.push_back(portset->GetName());
  // Standard and distributed switches come back in one list, in this order.
  EXPECT_EQ(names, (Names{"coreSwitch", "storageSwitch", "dvs-west"}));
  EXPECT_TRUE(info_.IsLegacySwitch("coreSwitch"));
  EXPECT_TRUE(info_.IsDVSwitch("dvs-west"));
  EXPECT_FALSE(info_.IsOpaqueSwitch("dvs-west"));
  // A lookup that asks for the wrong kind of switch finds nothing: dvs-west is no regular switch,
  // and coreSwitch is no system one.
  EXPECT_FALSE(info_.GetVirtualSwitchByName("dvs-west", PortsetGetRegular));
  EXPECT_FALSE(info_.GetVirtualSwitchByName("coreSwitch", PortsetGetSystem));
  EXPECT_TRUE(PortsetImpl::IsValidVirtualSwitch("dvs-west"));
  EXPECT_FALSE(PortsetImpl::IsValidVirtualSwitch("nope"));

  auto core = NetworkFactory::GetVirtualSwitchById("coreSwitch", PortsetGetRegular);
  ASSERT_TRUE(core);
  EXPECT_EQ(core->GetUplinks(), (Names{"vmnic0", "vmnic1"}));
  // Two used ports, one per uplink. Removing vmnic0 in a later test brings this down to 1.
  EXPECT_EQ(core->GetUsedPorts(), 2u);
  auto ports = core->GetPorts();
  ASSERT_EQ(ports.size(), 2u);
  EXPECT_EQ(ports[0]->GetWorldLeader(), 0);
  EXPECT_GE(ports[0]->GetId(), 33554432);

  auto dvs = NetworkFactory::GetDVSwitchByName("dvs-west");
  ASSERT_TRUE(dvs);
  EXPECT_EQ(dvs->GetUuid(), "6d 2e 11 a0 4c 9f 3b 71-8e 05 d2 44 19 6a c0 f3");
  // For a distributed switch, the identifier a PortsetImpl reports is its UUID string.
  EXPECT_EQ(dynamic_cast<PortsetImpl&>(*dvs).GetIdentifier(), dvs->GetUuid());
  EXPECT_EQ(dvs->GetNumConfiguredPorts(), 64u);
}

TEST_F(SwitchingTest, AddSwitchKeepsNamesUniqueAndPortsWithinLimits) {
  auto added = info_.AddVirtualSwitchWithPolicy(
      NicTeamingPolicy::GetDefaultPolicy(), PortSecurityPolicy::GetDefaultPolicy(),
      ShapingPolicy::GetDefaultPolicy(), NicCapabilities::GetDefaultPolicy(), "labSwitch",
      Portset::DEF_NUM_PORTS);
  // DEF_NUM_PORTS gives 128 ports, and that count is part of the host total used below.
  EXPECT_EQ(added->GetNumPorts(), 128u);
  EXPECT_EQ(added->GetMtu(), 1500u);
  // The default teaming policy names no uplinks.
  EXPECT_EQ(added->GetNicTeamingPolicy().GetUplinkOrder(), Names{});
  // Each call uses default policies, so only the name and port count decide whether it is refused.
  auto add = [&](const std::string& name, uint32_t ports) {
    return Message([&] {
      info_.AddVirtualSwitchWithPolicy(
          NicTeamingPolicy::GetDefaultPolicy(), PortSecurityPolicy::GetDefaultPolicy(),
          ShapingPolicy::GetDefaultPolicy(), NicCapabilities::GetDefaultPolicy(), name, ports);
    });
  };
  EXPECT_EQ(add("labSwitch", 64),
            "Unable to add virtual switch labSwitch: a virtual switch of that name already "
            "exists");
  // Names are unique across every kind of switch, not only among standard ones.
  EXPECT_EQ(add("dvs-west", 64),
            "Unable to add virtual switch dvs-west: a virtual switch of that name already "
            "exists");
  // 128 + 256 + 128 are allocated: 4096 more reach the host's 4608 exactly.
  EXPECT_EQ(add("huge", 4097), "Unable to add virtual switch huge with 4097 ports: a virtual "
                               "switch has 1 to 4096 ports");
  // Exactly 4096 more ports fills the host to its 4608 limit and is accepted.
  EXPECT_EQ(add("edge", 4096), "");
  // After the host is full, even one more port is refused, and the message gives the allocated and
  // total counts.
  EXPECT_EQ(add("more", 1), "Unable to add virtual switch more with 1 ports: 4608 of the host's "
                            "4608 ports are already allocated");
  // 128 bytes is refused, and the port count of 1 is never reached. 127 is the longest accepted
  // length.
  EXPECT_EQ(add(std::string(128, 'x'), 1), "Unable to add virtual switch " + std::string(128, 'x') +
                                               ": the name is longer than 127 bytes");
}

TEST_F(SwitchingTest, UplinksAreHostNicsOnOneSwitchOnly) {
  auto core = info_.GetVirtualSwitchByName("coreSwitch", PortsetGetRegular);
  // Four refusals, one per rule: the NIC does not exist, another standard switch holds it, a
  // distributed switch holds it, or it is not this switch's uplink.
  EXPECT_EQ(Message([&] { core->AddUplink("vmnic9", true); }),
            "Unable to add uplink vmnic9 to coreSwitch: the host has no physical NIC of that name");
  EXPECT_EQ(Message([&] { core->AddUplink("vmnic4", true); }),
            "Unable to add uplink vmnic4 to coreSwitch: it is already an uplink of storageSwitch");
  EXPECT_EQ(Message([&] { core->AddUplink("vmnic2", true); }),
            "Unable to add uplink vmnic2 to coreSwitch: it is already an uplink of dvs-west");
  EXPECT_EQ(Message([&] { core->RemoveUplink("vmnic4", false); }),
            "Unable to remove uplink vmnic4 from coreSwitch: it is not an uplink of this virtual "
            "switch");

  // Removing an uplink takes it out of every teaming order that names it.
  core->RemoveUplink("vmnic0", false);
  EXPECT_EQ(core->GetUplinks(), Names{"vmnic1"});
  // Removing the uplink also frees its port, so used ports go from 2 to 1.
  EXPECT_EQ(core->GetUsedPorts(), 1u);
  NicTeamingPolicy own = core->GetNicTeamingPolicy();
  EXPECT_EQ(own.GetUplinkOrder(), Names{"vmnic1"});
  // The trimmed orders keep their own maximum active counts: 0 on the switch and 1 on Migration.
  EXPECT_EQ(own.GetMaxActiveUplinks(), 0);
  auto migration = NetworkFactory::GetPortGroupByName("Migration");
  NicTeamingPolicy pg = migration->GetConfiguredNicTeamingPolicy();
  // The Migration port group's order lost vmnic0 as well as the switch's own order.
  EXPECT_EQ(pg.GetUplinkOrder(), Names{"vmnic1"});
  EXPECT_EQ(pg.GetMaxActiveUplinks(), 1);

  // The NIC is free again for another switch, where it follows the uplinks.
  auto storage = info_.GetVirtualSwitchByName("storageSwitch", PortsetGetRegular);
  storage->AddUplink("vmnic0", true);
  // The new uplink goes at the end of storageSwitch's existing order, after vmnic4 and vmnic5.
  EXPECT_EQ(storage->GetNicTeamingPolicy().GetUplinkOrder(), (Names{"vmnic4", "vmnic5", "vmnic0"}));
}

TEST_F(SwitchingTest, PortGroupsAreUniqueAndCannotBeRemovedInUse) {
  auto core = info_.GetVirtualSwitchByName("coreSwitch", PortsetGetRegular);
  // Port group names are unique across switches, and the message names the switch that holds the
  // name.
  EXPECT_EQ(Message([&] { core->AddPortGroup("Storage A"); }),
            "Unable to add port group Storage A to coreSwitch: a port group of that name already "
            "exists on storageSwitch");
  EXPECT_EQ(Message([&] { core->AddPortGroup(std::string(128, 'b')); }),
            "Unable to add a port group to coreSwitch: the port group name is longer than 127 "
            "bytes");
  // 127 bytes is the longest accepted name, one below the 128 refused above.
  core->AddPortGroup(std::string(127, 'b'));
  core->AddPortGroup("Backup");
  auto backup = NetworkFactory::GetPortGroupByName("Backup");
  ASSERT_TRUE(backup);
  EXPECT_EQ(backup->GetPortsetName(), "coreSwitch");
  EXPECT_EQ(backup->GetType(), ConnectionPoint::CONNECTION_PORTGROUP);
  EXPECT_EQ(backup->GetVlanId(), 0);
  backup->SetVlanId(4095);
  EXPECT_EQ(backup->GetVlanId(), 4095);
  // 4095 is the highest VLAN ID accepted. 4096 throws and leaves the stored 4095 unchanged.
  EXPECT_NE(Message([&] { backup->SetVlanId(4096); }), "");
  EXPECT_EQ(backup->GetVlanId(), 4095);

  // The host is reloaded here. backup was fetched before the reload, yet it still answers and
  // counts the new interface as its client.
  AttachTvknic("Backup");
  EXPECT_EQ(backup->GetActiveClients(), 1u);
  EXPECT_EQ(Message([&] { core->RemovePortGroup("Backup"); }),
            "Unable to remove port group Backup: it is in use by 1 client");
  // A switch is refused while any kernel interface is on one of its port groups, and the message
  // lists those interfaces.
  EXPECT_EQ(Message([&] { info_.RemoveVirtualSwitch("coreSwitch"); }),
            "Unable to remove virtual switch coreSwitch: kernel interfaces are connected to its "
            "port groups (tvk7)");
  EXPECT_EQ(Message([&] { core->RemovePortGroup("Storage A"); }),
            "Unable to remove port group Storage A: coreSwitch has no port group of that name");

  // Removing storageSwitch also removes its port groups: Storage A can no longer be found or built
  // as a valid handle.
  info_.RemoveVirtualSwitch("storageSwitch");
  EXPECT_FALSE(NetworkFactory::GetPortGroupByName("Storage A"));
  EXPECT_FALSE(PortGroupImpl("Storage A").IsValid());
  // RemoveVirtualSwitch removes standard switches only.
  EXPECT_EQ(Message([&] { info_.RemoveVirtualSwitch("dvs-west"); }),
            "Unable to remove virtual switch dvs-west: it is not a standard virtual switch");
}

TEST_F(SwitchingTest, PortGroupPoliciesFollowTheirSwitch) {
  auto core = info_.GetVirtualSwitchByName("coreSwitch", PortsetGetRegular);
  auto traffic = NetworkFactory::GetPortGroupByName("VM Traffic");
  // IP hash is VM Traffic's own override. Notify-on-failure is true here and follows the switch,
  // as the next step shows.
  EXPECT_EQ(traffic->GetNicTeamingPolicy().GetTeamingPolicy(), NicTeamingPolicy::TEAM_IP_HASH);
  EXPECT_TRUE(traffic->GetNicTeamingPolicy().GetNotifySwitchOnFailure());

  // A field the port group does not override follows a later switch change.
  NicTeamingPolicy policy = core->GetConfiguredNicTeamingPolicy();
  policy.SetNotifySwitchOnFailure(false);
  policy.SetTeamingPolicy(NicTeamingPolicy::TEAM_EXPLICIT);
  core->SetNicTeamingPolicy(policy);
  EXPECT_FALSE(traffic->GetNicTeamingPolicy().GetNotifySwitchOnFailure());
  // The notify flag follows the switch because the group does not override it. The teaming mode
  // stays IP hash because the group does override it.
  EXPECT_EQ(traffic->GetNicTeamingPolicy().GetTeamingPolicy(), NicTeamingPolicy::TEAM_IP_HASH);

  PortSecurityPolicy security = core->GetPortSecurityPolicy();
  security.SetAllowForgedTransmits(false);
  core->SetPortSecurityPolicy(security);
  EXPECT_FALSE(traffic->GetPortSecurityPolicy().GetAllowForgedTransmits());
  // A set mask of 0 means the group overrides no security field, which is why forged transmits
  // follows the switch.
  EXPECT_EQ(traffic->GetConfiguredPortSecurityPolicy().GetSetMask(), 0u);

  // An order naming a NIC that is no uplink of the switch is refused.
  NicTeamingPolicy bad;
  // vmnic4 is an uplink of storageSwitch, not of coreSwitch, which VM Traffic belongs to.
  bad.SetUplinkOrder({"vmnic4"});
  bad.SetMaxActiveUplinks(1);
  EXPECT_EQ(Message([&] { traffic->SetNicTeamingPolicy(bad); }),
            "Unable to set the teaming policy of port group VM Traffic: vmnic4 is not an uplink "
            "of coreSwitch");
}

TEST_F(SwitchingTest, ShapingNeedsEveryRateWhenEnabled) {
  auto core = info_.GetVirtualSwitchByName("coreSwitch", PortsetGetRegular);
  ShapingPolicy on = core->GetTrafficShapingPolicy();
  on.SetEnabled(true);
  // Only the average rate is set. Peak and burst are missing, so enabling is refused.
  on.SetAverageBps(1000);
  EXPECT_EQ(Message([&] { core->SetTrafficShapingPolicy(on); }),
            "Unable to enable traffic shaping on coreSwitch: the average bandwidth, peak "
            "bandwidth and burst size must be set");
  // The refused set leaves shaping as it was, which is off.
  EXPECT_FALSE(core->GetTrafficShapingPolicy().IsEnabled());

  // Storage B turns shaping off over a switch that has every rate; turning
  // it back on needs no rate of its own.
  auto storageB = NetworkFactory::GetPortGroupByName("Storage B");
  EXPECT_FALSE(storageB->GetTrafficShapingPolicy().IsEnabled());
  // Start from the group's own fields, which hold the disable. Setting enabled alone is enough
  // because the rates come from the switch.
  ShapingPolicy pg = storageB->GetConfiguredTrafficShapingPolicy();
  pg.SetEnabled(true);
  storageB->SetTrafficShapingPolicy(pg);
  ShapingPolicy inForce = storageB->GetTrafficShapingPolicy();
  EXPECT_TRUE(inForce.IsEnabled());
  // This peak rate is inherited from storageSwitch, not set on the group.
  EXPECT_EQ(inForce.GetPeakBps(), 8000000000);
}

TEST_F(SwitchingTest, SettingsStayInTheHostsRanges) {
  auto core = info_.GetVirtualSwitchByName("coreSwitch", PortsetGetRegular);
  // 0 is below the 1280 to 9000 range the message states.
  EXPECT_EQ(Message([&] { core->SetMtu(0); }),
            "Unable to set the MTU of coreSwitch to 0: the MTU must be between 1280 and 9000");
  core->SetMtu(9000);
  core->SetCdpStatus(3);
  // A fresh lookup by id shows that both values were stored, not just held in core.
  auto again = NetworkFactory::GetVirtualSwitchById("coreSwitch", PortsetGetRegular);
  EXPECT_EQ(again->GetMtu(), 9000u);
  EXPECT_EQ(again->GetCdpStatus(), 3u);
  // 3 is accepted and 4 is refused, so 3 is the highest CDP status allowed.
  EXPECT_NE(Message([&] { core->SetCdpStatus(4); }), "");
}

TEST_F(SwitchingTest, DistributedPortsAndLacp) {
  auto dvs = NetworkFactory::GetDVSwitchByName("dvs-west");
  auto ports = dvs->GetDVPorts();
  ASSERT_EQ(ports.size(), 6u);
  std::vector<std::string> clients;
  // IsInUse returns the clients of the port through the vector, here the uplink vmnic2.
  EXPECT_TRUE(ports[0]->IsInUse(clients));
  EXPECT_EQ(clients, Names{"vmnic2"});
  // Cleared so the next check starts from an empty vector, whatever IsInUse does with existing
  // entries.
  clients.clear();
  EXPECT_FALSE(ports[2]->IsInUse(clients));
  EXPECT_EQ(ports[2]->GetDVPortgroupId(), "dvportgroup-101");

  DVPortImpl port(DVPortParam{dvs->GetUuid(), "11", 0});
  EXPECT_TRUE(port.IsValid());
  EXPECT_EQ(port.GetPortsetName(), "dvs-west");
  port.SetConnectionId(1234);
  // A new handle with the same UUID and key reads 1234, so SetConnectionId stored the value.
  EXPECT_EQ(DVPortImpl(dvs->GetUuid(), "11").GetConnectionId(), 1234u);
  EXPECT_FALSE(DVPortImpl(dvs->GetUuid(), "99").IsValid());
  // An unknown switch UUID gives a null port, not an exception.
  EXPECT_FALSE(NetworkFactory::GetDVPort(DVPortParam{"no-such-uuid", "11", 0}));

  auto map = dvs->GetUplinkPortMap();
  ASSERT_EQ(map.size(), 2u);
  // The map is keyed by NIC name. Each value is a DVPortParam that NetworkFactory resolves to the
  // port.
  EXPECT_EQ(NetworkFactory::GetDVPort(map["vmnic3"])->GetName(), "lag1-1");

  std::vector<LacpLagInfo> lags;
  dvs->GetLacpInfo(lags);
  ASSERT_EQ(lags.size(), 1u);
  ASSERT_EQ(lags[0].nics.size(), 2u);
  const LacpNicInfo& first = *lags[0].nics[0];
  EXPECT_STREQ(first.nicName, "vmnic2");
  // The record is packed: read its wider fields by value.
  uint8_t actorState = first.actorState;
  uint32_t partnerAge = first.partnerAge;
  uint64_t txErrors = first.txErrors;
  EXPECT_EQ(actorState, 0x3D);
  EXPECT_STREQ(first.actorFlags, "SA");
  EXPECT_EQ(partnerAge, 3725u);
  EXPECT_EQ(txErrors, 1u);

  // The timeout persists and shows in the actor's state and flags.
  dvs->SetLacpTimeout(1, true, "vmnic2");
  lags.clear();
  NetworkFactory::GetDVSwitchByName("dvs-west")->GetLacpInfo(lags);
  EXPECT_STREQ(lags[0].nics[0]->actorFlags, "FA");
  EXPECT_STREQ(lags[0].nics[1]->actorFlags, "SA");
  // An empty NIC name applies the timeout to every NIC of LAG 1, so the second NIC becomes FA too.
  dvs->SetLacpTimeout(1, true, "");
  lags.clear();
  dvs->GetLacpInfo(lags);
  EXPECT_STREQ(lags[0].nics[1]->actorFlags, "FA");
  // An unknown LAG ID and a NIC outside the LAG are refused with separate messages.
  EXPECT_EQ(Message([&] { dvs->SetLacpTimeout(7, false, ""); }),
            "Unable to set the LACP timeout: dvs-west has no LAG with ID 7");
  EXPECT_EQ(Message([&] { dvs->SetLacpTimeout(1, false, "vmnic0"); }),
            "Unable to set the LACP timeout: vmnic0 is not a NIC of LAG 1 on dvs-west");

  std::vector<LagConfig> configs = dvs->GetLagConfigs();
  ASSERT_EQ(configs.size(), 1u);
  // lagId is a C string, so it is compared with EXPECT_STREQ.
  EXPECT_STREQ(configs[0].lagId, "1");
  EXPECT_EQ(configs[0].loadBalancing, 16u);
  EXPECT_EQ(configs[0].uplinkCount, 2u);
}

TEST_F(SwitchingTest, DescriptionSurvivesExportAndImport) {
  auto core = info_.GetVirtualSwitchByName("coreSwitch", PortsetGetRegular);
  core->AddPortGroup("Extra");
  // A non-default VLAN shows that a group's own setting survives the round trip.
  NetworkFactory::GetPortGroupByName("Extra")->SetVlanId(77);
  nlohmann::ordered_json first = Model::ExportHost(Model::Store::Host());
  Load(first);
  nlohmann::ordered_json second = Model::ExportHost(Model::Store::Host());
  // ordered_json keeps key order, so comparing the dumps also checks that export writes keys in a
  // stable order.
  EXPECT_EQ(first.dump(), second.dump());
  EXPECT_EQ(NetworkFactory::GetPortGroupByName("Extra")->GetVlanId(), 77);
}

TEST_F(SwitchingTest, ImportNamesTheBadField) {
  // Returns the ImportError text, or "" when the import succeeds. Load sets path_ before
  // importing, so TearDown still deletes the failed store.
  auto importError = [&](const char* text) {
    try {
      Load(nlohmann::ordered_json::parse(text));
    } catch (const Model::ImportError& e) {
      return std::string(e.what());
    }
    return std::string();
  };
  // This description lists no NICs, so any uplink name is refused. The message gives the field's
  // path with array indices.
  EXPECT_EQ(importError(R"({"vswitches": [{"name": "a", "uplinks": ["vmnic0"]}]})"),
            "vswitches[0].uplinks: \"vmnic0\" is not a NIC of the host");
  EXPECT_EQ(importError(R"({"vswitches": [{"name": "a", "ports": 4097}]})"),
            "vswitches[0].ports: expected an integer in [1 - 4096]");
  // The duplicate is reported at its second use, vswitches[1], while the first use is kept.
  EXPECT_EQ(importError(R"({"vswitches": [{"name": "a", "portgroups": [{"name": "p"}]},
                                          {"name": "b", "portgroups": [{"name": "p"}]}]})"),
            "vswitches[1].portgroups[0].name: \"p\" is used by another port group");
}

} // namespace
