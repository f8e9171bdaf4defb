//===- SwitchHandleTest.cpp - Standard and distributed switch handles ----===//
//
// The switch handles of the host library on the every-kind host: what they
// refuse (teaming orders, shaping rates, full switches, system switches,
// switches in use by virtual machines), how removing an uplink shortens the
// teaming orders that name it, which teams need beacon probing, and handles
// that outlive their switch or port.
//
//===----------------------------------------------------------------------===//
#include "../support/Fixtures.h"
#include "../support/ScratchHost.h"
#include "HostCtl/Lib.h"
#include "HostCtl/Network/NetworkInfo.h"
#include "TvkCtl/Network/NetworkInfoImpl.h"
#include "TvkCtl/Network/Switching.h"
#include "model/HostDescription.h"
#include "model/Store.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace HostCtl::Network;
using namespace TvkCtl::Network;
using HostCtl::Lib::HostCtlException;
using nlohmann::ordered_json;
using Names = std::vector<std::string>;

using TestSupport::EveryKind;

// Runs fn and returns the message of the HostCtlException it throws, or an empty string when it
// returns normally; any other exception propagates to the test.
std::string Message(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const HostCtlException& e) {
    return e.what();
  }
  return "";
}

// Fixture that loads the every-kind host into a scratch host named after the running test; info_
// is the switch interface most tests call.
class SwitchHandleTest : public ::testing::Test {
protected:
  void SetUp() override { Load(EveryKind()); }
  void Load(const ordered_json& host) {
    // The previous scratch host is destroyed before the next one is made, so Load can replace the
    // host mid-test.
    host_.reset();
    host_ = std::make_unique<TestSupport::ScratchHost>(
        std::string("switch-") + ::testing::UnitTest::GetInstance()->current_test_info()->name(),
        host.dump());
  }
  std::unique_ptr<VirtualSwitch> Switch(const std::string& name,
                                        PortsetGetType type = PortsetGetRegular) {
    // EXPECT rather than ASSERT, so a missing switch is reported and the null handle is still
    // returned to the caller.
    auto found = info_.GetVirtualSwitchByName(name, type);
    EXPECT_TRUE(found) << name;
    return found;
  }
  /// The switch \p name of the host's description as exported now.
  static ordered_json Described(const std::string& name) {
    // Exports the whole host from the store on each call, so the result reflects changes made
    // through handles; gives JSON null when no switch has that name.
    ordered_json host = Model::ExportHost(Model::Store::Host());
    for (const ordered_json& vswitch : host["vswitches"])
      if (vswitch["name"] == name)
        return vswitch;
    return nullptr;
  }
  std::unique_ptr<VirtualSwitch> AddSwitch(const std::string& name, uint32_t ports,
                                           const NicTeamingPolicy& teaming = {},
                                           const ShapingPolicy& shaping = {}) {
    // Port security and NIC capabilities are always the defaults; teaming and shaping default to
    // empty policies.
    return info_.AddVirtualSwitchWithPolicy(teaming, PortSecurityPolicy::GetDefaultPolicy(),
                                            shaping, NicCapabilities::GetDefaultPolicy(), name,
                                            ports);
  }

  std::unique_ptr<TestSupport::ScratchHost> host_; ///< The host of the test.
  VirtualSwitchInfoImpl info_;
};

// Each case sets an uplink order and an active count on coreSwitch. An empty expected message
// means success, after which the stored policy must match the case; a refused case must leave the
// previous policy.
TEST_F(SwitchHandleTest, TeamingOrdersAreCheckedAgainstTheUplinks) {
  auto core = Switch("coreSwitch");
  struct Case {
    Names order;
    int32_t active;
    const char* message;
  } const cases[] = {
      {{"vmnic1", "vmnic0"}, 1, ""},
      {{"vmnic0", "vmnic4"},
       1,
       "Unable to set the teaming policy of coreSwitch: vmnic4 is not an uplink of its virtual "
       "switch"},
      {{"vmnic0", "vmnic1", "vmnic0"},
       1,
       "Unable to set the teaming policy of coreSwitch: vmnic0 appears more than once"},
      {{"vmnic0"},
       -1,
       "Unable to set the teaming policy of coreSwitch: the number of active uplinks is negative"},
      {{}, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.order));
    NicTeamingPolicy before = core->GetConfiguredNicTeamingPolicy();
    NicTeamingPolicy policy;
    policy.SetUplinkOrder(c.order);
    policy.SetMaxActiveUplinks(c.active);
    EXPECT_EQ(Message([&] { core->SetNicTeamingPolicy(policy); }), c.message);
    NicTeamingPolicy after = core->GetConfiguredNicTeamingPolicy();
    // The first character of the expected message is non-zero exactly when an error is expected.
    if (*c.message) {
      EXPECT_EQ(after.GetUplinkOrder(), before.GetUplinkOrder());
      EXPECT_EQ(after.GetMaxActiveUplinks(), before.GetMaxActiveUplinks());
    } else {
      EXPECT_EQ(after.GetUplinkOrder(), c.order);
      EXPECT_EQ(after.GetMaxActiveUplinks(), c.active);
    }
  }
}

// Removing vmnic1 drops it from coreSwitch's uplinks, from its active and standby lists and from
// its port groups' orders; Migration had vmnic1 active, so only vmnic0 standby is left there.
TEST_F(SwitchHandleTest, RemovingAnUplinkShortensTheOrdersThatNameIt) {
  auto core = Switch("coreSwitch");
  // Active vmnic0, standby vmnic1 on the switch; the reverse on Migration.
  core->RemoveUplink("vmnic1", false);
  ordered_json described = Described("coreSwitch");
  EXPECT_EQ(described["uplinks"], ordered_json::parse(R"(["vmnic0"])"));
  EXPECT_EQ(described["teaming"]["activeUplinks"], ordered_json::parse(R"(["vmnic0"])"));
  EXPECT_EQ(described["teaming"]["standbyUplinks"], ordered_json::array());
  // Port groups are taken by position; the ASSERT on the name stops the test if the order differs.
  ordered_json migration = described["portgroups"][2];
  ASSERT_EQ(migration["name"], "Migration");
  EXPECT_EQ(migration["teaming"], ordered_json::parse(R"({"activeUplinks": [],
                                                          "standbyUplinks": ["vmnic0"]})"))
      << migration.dump();
  // A port group that named no order keeps none.
  EXPECT_FALSE(described["portgroups"][0].contains("teaming"));

  // With both uplinks removed the switch's own order is empty and no uplink is active.
  core->RemoveUplink("vmnic0", false);
  NicTeamingPolicy own = core->GetNicTeamingPolicy();
  EXPECT_EQ(own.GetUplinkOrder(), Names{});
  EXPECT_EQ(own.GetMaxActiveUplinks(), 0);
  // The freed NICs take a port again wherever they go.
  auto storage = Switch("storageSwitch");
  // Adding vmnic1 to storageSwitch uses one more port and appends it after vmnic4 and vmnic5.
  uint32_t used = storage->GetUsedPorts();
  storage->AddUplink("vmnic1", true);
  EXPECT_EQ(storage->GetUsedPorts(), used + 1);
  EXPECT_EQ(storage->GetUplinks(), (Names{"vmnic4", "vmnic5", "vmnic1"}));
}

// The list names each team, the switch itself and its port groups, whose link criteria use beacon
// probing; in every case here beaconing is reported enabled exactly when that list is not empty.
TEST_F(SwitchHandleTest, BeaconProbingIsRequiredByEachTeamThatUsesIt) {
  auto storage = Switch("storageSwitch");
  EXPECT_EQ(storage->GetBeaconRequiredBy(), (Names{"storageSwitch", "Storage A", "Storage B"}));
  EXPECT_TRUE(storage->IsBeaconEnabled());
  auto core = Switch("coreSwitch");
  EXPECT_EQ(core->GetBeaconRequiredBy(), Names{});
  EXPECT_FALSE(core->IsBeaconEnabled());
  EXPECT_EQ(core->GetBeaconInterval(), 1u);
  EXPECT_EQ(core->GetBeaconThreshold(), 3u);
  // System switches are fetched with PortsetGetSystem; they carry their own interval and
  // threshold, 5 and 7, against 1 and 3 on coreSwitch.
  auto internal = Switch("hostInternal", PortsetGetSystem);
  EXPECT_EQ(internal->GetBeaconInterval(), 5u);
  EXPECT_EQ(internal->GetBeaconThreshold(), 7u);

  // A port group that probes over a switch that does not.
  auto migration = NetworkFactory::GetPortGroupByName("Migration");
  NicTeamingPolicy beacon = migration->GetConfiguredNicTeamingPolicy();
  LinkCriteriaSelectionPolicy probing;
  probing.SetBeacon(false);
  beacon.SetLinkCriteria(probing);
  // Once Migration's changed policy is stored, coreSwitch reports Migration as needing beacon
  // probing and beaconing turns on.
  migration->SetNicTeamingPolicy(beacon);
  EXPECT_EQ(core->GetBeaconRequiredBy(), Names{"Migration"});
  EXPECT_TRUE(core->IsBeaconEnabled());
}

// Each new switch below is refused with its own message, and the exports compared before and after
// show that none of them stored anything.
TEST_F(SwitchHandleTest, NewSwitchesAreRefusedBeforeAnythingIsStored) {
  NicTeamingPolicy ordered;
  ordered.SetUplinkOrder({"vmnic0"});
  ordered.SetMaxActiveUplinks(1);
  ShapingPolicy noBurst;
  noBurst.SetEnabled(true);
  noBurst.SetAverageBps(1000);
  noBurst.SetPeakBps(2000);
  // lowPeak adds a burst size so all three values are set, then lowers the peak to 999, below the
  // average of 1000.
  ShapingPolicy lowPeak = noBurst;
  lowPeak.SetBurstSize(4096);
  lowPeak.SetPeakBps(999);
  struct Case {
    std::string name;
    uint32_t ports;
    NicTeamingPolicy teaming;
    ShapingPolicy shaping;
    std::string message;
  } const cases[] = {
      {"", 64, {}, {}, "Unable to add a virtual switch: the name is empty"},
      {"teamed",
       64,
       ordered,
       {},
       "Unable to add virtual switch teamed: a new virtual switch has "
       "no uplinks to order"},
      {"shaped",
       64,
       {},
       noBurst,
       "Unable to enable traffic shaping on shaped: the average "
       "bandwidth, peak bandwidth and burst size must be set"},
      {"shaped",
       64,
       {},
       lowPeak,
       "Unable to set the shaping policy of shaped: the peak bandwidth "
       "must not be lower than the average bandwidth"},
      {"coreSwitch",
       128,
       {},
       {},
       "Unable to add virtual switch coreSwitch: a virtual switch of "
       "that name already exists"},
      {"fabric-overlay",
       64,
       {},
       {},
       "Unable to add virtual switch fabric-overlay: a virtual "
       "switch of that name already exists"},
  };
  const ordered_json before = Model::ExportHost(Model::Store::Host());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The handle returned by AddSwitch is never used; only the thrown message matters.
    EXPECT_EQ(Message([&] { AddSwitch(c.name, c.ports, c.teaming, c.shaping); }), c.message);
  }
  EXPECT_EQ(Model::ExportHost(Model::Store::Host()), before);

  // Zero ports means the usual number; an empty order is no order.
  NicTeamingPolicy emptyOrder;
  emptyOrder.SetUplinkOrder({});
  // A switch asked for with 0 ports gets Portset::DEF_NUM_PORTS, CDP status 1, no uplink order
  // flag and the default capabilities.
  auto added = AddSwitch("lab", 0, emptyOrder);
  EXPECT_EQ(added->GetNumPorts(), static_cast<uint32_t>(Portset::DEF_NUM_PORTS));
  EXPECT_EQ(added->GetCdpStatus(), 1u);
  EXPECT_FALSE(added->GetConfiguredNicTeamingPolicy().IsSet(NicTeamingPolicy::MASK_UPLINK_ORDER));
  EXPECT_TRUE(added->GetNicCapabilities() == NicCapabilities::GetDefaultPolicy());
}

// Both uplinks of coreSwitch are freed first so they can join tiny; its single port takes vmnic0
// and refuses vmnic1, and its uplink list stays unchanged.
TEST_F(SwitchHandleTest, AFullSwitchTakesNoUplinkAndEmptyNamesAreRefused) {
  auto core = Switch("coreSwitch");
  core->RemoveUplink("vmnic0", false);
  core->RemoveUplink("vmnic1", false);
  auto tiny = AddSwitch("tiny", 1);
  tiny->AddUplink("vmnic0", true);
  EXPECT_EQ(Message([&] { tiny->AddUplink("vmnic1", true); }),
            "Unable to add uplink vmnic1 to tiny: all of its ports are in use");
  EXPECT_EQ(tiny->GetUplinks(), Names{"vmnic0"});
  EXPECT_EQ(Message([&] { tiny->AddPortGroup(""); }),
            "Unable to add a port group to tiny: the port group name is empty");
  EXPECT_EQ(Message([&] { tiny->RemovePortGroup("VM Traffic"); }),
            "Unable to remove port group VM Traffic: tiny has no port group of that name");
}

TEST_F(SwitchHandleTest, SwitchesInUseOrKeptByTheHostStay) {
  struct Case {
    const char* name;
    const char* message;
  } const cases[] = {
      {"nowhere", "Unable to remove virtual switch nowhere: the host has no virtual switch of "
                  "that name"},
      {"hostInternal", "Unable to remove virtual switch hostInternal: it is a system switch, "
                       "which the host keeps"},
      {"fabric-overlay", "Unable to remove virtual switch fabric-overlay: it is not a standard "
                         "virtual switch"},
      {"coreSwitch", "Unable to remove virtual switch coreSwitch: kernel interfaces are "
                     "connected to its port groups (tvk0, tvk1)"},
      {"storageSwitch", "Unable to remove virtual switch storageSwitch: kernel interfaces are "
                        "connected to its port groups (tvk2)"},
  };
  // Each refusal names the reason, and for switches with kernel interfaces lists them, such as
  // tvk0 and tvk1 on coreSwitch.
  for (const Case& c : cases)
    EXPECT_EQ(Message([&] { info_.RemoveVirtualSwitch(c.name); }), c.message);

  // Without its kernel interfaces, the virtual machine port holds the switch.
  ordered_json host = EveryKind();
  ordered_json kept = ordered_json::array();
  for (const ordered_json& nic : host["interfaces"])
    if (nic.value("portgroup", "") != "Host Management" &&
        nic.value("portgroup", "") != "Migration")
      kept.push_back(nic);
  host["interfaces"] = kept;
  for (const char* key : {"routes", "neighbors", "defaultGateways"}) {
    ordered_json rows = ordered_json::array();
    // value gives an empty string when a row has no interface field, so such rows are kept.
    for (const ordered_json& row : host[key])
      if (row.value("interface", "") != "tvk0" && row.value("interface", "") != "tvk1")
        rows.push_back(row);
    host[key] = rows;
  }
  Load(host);
  EXPECT_EQ(Message([&] { info_.RemoveVirtualSwitch("coreSwitch"); }),
            "Unable to remove virtual switch coreSwitch: virtual machine ports are connected to "
            "it (ovm0:build-agent.eth1)");
}

// The handle lab outlives the switch it names; every setter is refused with a message naming the
// switch, every getter with one that does not.
TEST_F(SwitchHandleTest, AHandleOutlivingItsSwitchSaysSo) {
  auto lab = AddSwitch("lab", 64);
  lab->AddPortGroup("Lab Net");
  lab->RemovePortGroup("Lab Net");
  info_.RemoveVirtualSwitch("lab");
  EXPECT_FALSE(info_.GetVirtualSwitchByName("lab", PortsetGetRegular));
  const std::string gone = "The virtual switch lab no longer exists";
  struct Case {
    const char* name;
    std::function<void()> call;
    std::string message;
  } const cases[] = {
      {"SetMtu", [&] { lab->SetMtu(9000); }, gone},
      {"SetCdpStatus", [&] { lab->SetCdpStatus(2); }, gone},
      {"AddUplink", [&] { lab->AddUplink("vmnic0", true); }, gone},
      {"RemoveUplink", [&] { lab->RemoveUplink("vmnic0", false); }, gone},
      {"AddPortGroup", [&] { lab->AddPortGroup("Lab Net"); }, gone},
      {"RemovePortGroup", [&] { lab->RemovePortGroup("Lab Net"); }, gone},
      {"SetNicTeamingPolicy", [&] { lab->SetNicTeamingPolicy({}); }, gone},
      {"SetPortSecurityPolicy", [&] { lab->SetPortSecurityPolicy({}); }, gone},
      {"SetTrafficShapingPolicy", [&] { lab->SetTrafficShapingPolicy({}); }, gone},
      {"GetMtu", [&] { lab->GetMtu(); }, "The virtual switch no longer exists"},
      {"GetCdpStatus", [&] { lab->GetCdpStatus(); }, "The virtual switch no longer exists"},
      {"GetBeaconInterval", [&] { lab->GetBeaconInterval(); },
       "The virtual switch no longer exists"},
      {"GetPortSecurityPolicy", [&] { lab->GetPortSecurityPolicy(); },
       "The virtual switch no longer exists"},
      {"GetNicCapabilities", [&] { lab->GetNicCapabilities(); },
       "The virtual switch no longer exists"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Message(c.call), c.message) << c.name;
  // Nothing was made again by the refused calls.
  EXPECT_FALSE(NetworkFactory::GetPortGroupByName("Lab Net"));
  // Neither the port group nor the switch was created again by the refused calls.
  EXPECT_EQ(Described("lab"), nullptr);
}

// On dvs-west, key 999 is not a port, and the all-zero UUID names no distributed switch, so that
// port has an empty portset name and each call on it fails naming the UUID and key.
TEST_F(SwitchHandleTest, DistributedPortsOfAnUnknownSwitchOrKeyAreRefused) {
  auto dvs = NetworkFactory::GetDVSwitchByName("dvs-west");
  ASSERT_TRUE(dvs);
  EXPECT_EQ(dvs->GetMTU(), 9000u);
  const std::string uuid = dvs->GetUuid();
  DVPortImpl missing(uuid, "999");
  DVPortImpl stranger("00 00 00 00 00 00 00 00-00 00 00 00 00 00 00 00", "10");
  const std::string noPort = "The distributed switch " + uuid + " has no port 999";
  std::vector<std::string> clients;
  EXPECT_FALSE(missing.IsValid());
  EXPECT_EQ(Message([&] { missing.GetName(); }), noPort);
  EXPECT_EQ(Message([&] { missing.GetDVPortgroupId(); }), noPort);
  EXPECT_EQ(Message([&] { missing.GetConnectionId(); }), noPort);
  EXPECT_EQ(Message([&] { missing.SetConnectionId(5); }), noPort);
  EXPECT_EQ(Message([&] { missing.IsInUse(clients); }), noPort);
  EXPECT_FALSE(stranger.IsValid());
  EXPECT_EQ(stranger.GetPortsetName(), "");
  EXPECT_EQ(Message([&] { stranger.GetName(); }),
            "The distributed switch 00 00 00 00 00 00 00 00-00 00 00 00 00 00 00 00 has no port "
            "10");

  // A port looked up by key, rather than listed, reads its clients from the
  // host: port 12 is the web front end's first, port 10 is tvk3's.
  DVPortImpl web(uuid, "12");
  EXPECT_TRUE(web.IsInUse(clients));
  EXPECT_EQ(clients, Names{"ovm0:web-frontend.eth0"});
  clients.clear();
  DVPortImpl kernel(uuid, "10");
  EXPECT_TRUE(kernel.IsInUse(clients));
  EXPECT_EQ(clients, Names{"tvk3"});
  // The port by key 10 is of type CONNECTION_DVPORT, has no port group name, and its parameters
  // carry the key as its port id.
  EXPECT_EQ(kernel.GetType(), ConnectionPoint::CONNECTION_DVPORT);
  EXPECT_EQ(kernel.GetPortGroupName(), "");
  EXPECT_EQ(kernel.GetDVPortParam().portId, "10");
}

} // namespace
