//===- TvkNicAttachTest.cpp - Adding and removing kernel interfaces ------===//
//
// Kernel interfaces added to the every-kind host at each kind of connection
// point: what an add refuses before it stores anything, what the interface
// reports of its point afterwards and how the description shows it, removal
// by point and netstack, and a host whose interface names are all taken.
//
//===----------------------------------------------------------------------===//
#include "../support/Fixtures.h"
#include "../support/ScratchHost.h"
#include "HostCtl/Lib.h"
#include "HostCtl/Network/Switching.h"
#include "TvkCtl/Network/Switching.h"
#include "TvkCtl/Network/TvkNicImpl.h"
#include "model/HostDescription.h"
#include "model/Store.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using HostCtl::Lib::HostCtlException;
using HostCtl::Network::ConnectionPoint;
using HostCtl::Network::DVPortParam;
using HostCtl::Network::IpConfig;
using HostCtl::Network::MacAddress;
using HostCtl::Network::OpaqueNetworkParam;
using nlohmann::ordered_json;
using TvkCtl::Network::PortGroupImpl;
using TvkCtl::Network::TvKernelNicInfoImpl;

using TestSupport::EveryKind;

// Returns the HostCtlException text, or "" when fn returns normally. Other exception types escape
// and fail the test.
std::string Message(const std::function<void()>& fn) {
  try {
    fn();
  } catch (const HostCtlException& e) {
    return e.what();
  }
  return "";
}

/// A connection point as a caller describes it, whether or not the host has
/// it: the kind of point the commands build from their options.
class Point : public ConnectionPoint {
public:
  Point(int kind, std::string portset, std::string key = "", OpaqueNetworkParam opaque = {})
      : kind_(kind), portset_(std::move(portset)), key_(std::move(key)),
        opaque_(std::move(opaque)) {}
  std::string GetPortsetName() const override { return portset_; }
  int GetType() const override { return kind_; }
  // The second constructor argument also serves as the port group name, so a port-group Point is
  // named by it.
  std::string GetPortGroupName() const override { return portset_; }
  // The switch UUID is left empty, so the add has to find a distributed switch by the name from
  // GetPortsetName. The later test reads the UUID back from the resulting point.
  DVPortParam GetDVPortParam() const override { return DVPortParam{"", key_, 0}; }
  OpaqueNetworkParam GetOpaqueNetworkParam() const override { return opaque_; }
  // Always valid, so every refusal below comes from the add's own checks, not from the point.
  bool IsValid() const override { return true; }

private:
  int kind_;
  std::string portset_;
  std::string key_;
  OpaqueNetworkParam opaque_;
};

class TvkNicAttachTest : public ::testing::Test {
protected:
  void SetUp() override { Load(EveryKind()); }
  // The old ScratchHost is destroyed before the new one is made. Each host's name comes from the
  // running test's name.
  void Load(const ordered_json& host) {
    host_.reset();
    host_ = std::make_unique<TestSupport::ScratchHost>(
        std::string("attach-") + ::testing::UnitTest::GetInstance()->current_test_info()->name(),
        host.dump());
  }
  static ordered_json Exported() { return Model::ExportHost(Model::Store::Host()); }
  // Returns the exported object of the interface named name, or a JSON null when none matches.
  static ordered_json Interface(const std::string& name) {
    const ordered_json host = Exported();
    for (const ordered_json& nic : host["interfaces"])
      if (nic["name"] == name)
        return nic;
    return nullptr;
  }

  std::unique_ptr<TestSupport::ScratchHost> host_; ///< The host of the test.
  // One TvKernelNicInfoImpl serves every add and remove in a test, across any reloads by Load.
  TvKernelNicInfoImpl nics_;
};

TEST_F(TvkNicAttachTest, AddRefusesBeforeStoringAnything) {
  Point free(ConnectionPoint::CONNECTION_PORTGROUP, "VM Traffic");
  Point internal(ConnectionPoint::CONNECTION_PORTGROUP, "Host Internal");
  Point nowhere(ConnectionPoint::CONNECTION_PORTGROUP, "Nowhere");
  Point odd(7, "coreSwitch");
  Point noDvs(ConnectionPoint::CONNECTION_DVPORT, "dvs-east", "13");
  Point notDvs(ConnectionPoint::CONNECTION_DVPORT, "fabric-overlay", "13");
  Point noPort(ConnectionPoint::CONNECTION_DVPORT, "dvs-west", "77");
  Point unnamed(ConnectionPoint::CONNECTION_OPAQUE, "", "", {"seg-1", "overlay", "x"});
  // One refused add per case. what labels a failure, and message is the exact text expected.
  struct Case {
    const char* what;
    ConnectionPoint* point;
    std::string netstack;
    // A default MacAddress means no MAC is given. A given MAC is reported lowercase, as 0C:42:…
    // becomes 0c:42:… in its message.
    MacAddress mac;
    // 0 means no MTU is given. The last case shows it then counts as 1500, which is above
    // hostInternal's 1280.
    uint32_t mtu;
    uint32_t rxQueues;
    std::string name;
    std::string message;
  } const cases[] = {
      {"no point",
       nullptr,
       "defaultTcpipStack",
       {},
       0,
       0,
       "",
       "A connection point is required for a Tarvik network interface"},
      {"odd point", &odd, "defaultTcpipStack", {}, 0, 0, "", "Unknown connection point type 7"},
      {"leading zero",
       &free,
       "defaultTcpipStack",
       {},
       0,
       0,
       "tvk07",
       "Invalid interface name tvk07; it must be tvk0 to tvk255 without leading zeros"},
      {"small MTU",
       &free,
       "defaultTcpipStack",
       {},
       1279,
       0,
       "",
       "MTU 1279 is out of range; it must be 1280 to 9000"},
      {"large MTU",
       &free,
       "defaultTcpipStack",
       {},
       9001,
       0,
       "",
       "MTU 9001 is out of range; it must be 1280 to 9000"},
      {"queues",
       &free,
       "defaultTcpipStack",
       {},
       0,
       1001,
       "",
       "The number of RX dispatch queues must be 1 to 1000"},
      {"group MAC", &free, "defaultTcpipStack", MacAddress("01:00:5e:00:00:07"), 0, 0, "",
       "MAC address 01:00:5e:00:00:07 is not a unicast address"},
      {"NIC's MAC", &free, "defaultTcpipStack", MacAddress("0C:42:A1:5E:10:01"), 0, 0, "",
       "MAC address 0c:42:a1:5e:10:01 is already used by another interface or NIC"},
      {"no netstack", &free, "nosuch", {}, 0, 0, "", "Netstack instance nosuch does not exist"},
      {"disabled netstack",
       &free,
       "AmbrelProvisioning",
       {},
       0,
       0,
       "",
       "Netstack instance AmbrelProvisioning is not created in the kernel; enable it first"},
      {"taken name",
       &free,
       "defaultTcpipStack",
       {},
       0,
       0,
       "tvk3",
       "Tarvik network interface tvk3 already exists"},
      {"no group",
       &nowhere,
       "defaultTcpipStack",
       {},
       0,
       0,
       "",
       "Port group Nowhere does not exist"},
      {"no switch",
       &noDvs,
       "defaultTcpipStack",
       {},
       0,
       0,
       "",
       "The switch of the connection point does not exist"},
      {"opaque as distributed",
       &notDvs,
       "defaultTcpipStack",
       {},
       0,
       0,
       "",
       "The switch of the connection point does not exist"},
      {"unnamed switch",
       &unnamed,
       "defaultTcpipStack",
       {},
       0,
       0,
       "",
       "The switch of the connection point does not exist"},
      {"no port",
       &noPort,
       "defaultTcpipStack",
       {},
       0,
       0,
       "",
       "Distributed switch dvs-west has no port 77"},
      {"above switch MTU",
       &internal,
       "defaultTcpipStack",
       {},
       0,
       0,
       "",
       "MTU 1500 is above the MTU 1280 of switch hostInternal"},
  };
  // Snapshot of the description, so the final check can show that no refused add stored anything.
  const ordered_json before = Exported();
  for (const Case& c : cases) {
    EXPECT_EQ(Message([&] {
                // Every case passes a default IpConfig and the same 0 and false, so only the
                // fields in the table differ between cases.
                nics_.AddTvKernelNic(c.point, c.netstack, IpConfig(), c.mac, 0, c.mtu, c.rxQueues,
                                     c.name, false);
              }),
              c.message)
        << c.what;
  }
  // Compared as JSON values, so a refused add must leave no trace anywhere in the description.
  EXPECT_TRUE(Exported() == before);
}

TEST_F(TvkNicAttachTest, EachKindOfPointIsReportedAndDescribed) {
  Point dvport(ConnectionPoint::CONNECTION_DVPORT, "dvs-west", "13");
  Point opaque(ConnectionPoint::CONNECTION_OPAQUE, "fabric-overlay", "",
               {"seg-9", "vlan", "ext-9"});
  PortGroupImpl group("VM Traffic");
  // No name is given, so the add picks one. The distributed point carries only the switch name and
  // port key.
  auto onDvs =
      nics_.AddTvKernelNic(&dvport, "driftway", IpConfig(), MacAddress(), 0, 9000, 4, "", false);
  auto onOpaque = nics_.AddTvKernelNic(&opaque, "defaultTcpipStack", IpConfig(),
                                       MacAddress("02:4F:53:00:0B:00"), 0, 1600, 0, "", false);
  // tvk200 is asked for by name, so it takes no part in the lowest-free order the two unnamed adds
  // follow.
  auto onGroup = nics_.AddTvKernelNic(&group, "defaultTcpipStack", IpConfig(), MacAddress(), 0, 0,
                                      0, "tvk200", false);
  // The lowest free names, in order: tvk0 to tvk3 are taken.
  EXPECT_EQ(onDvs->GetInterfaceName(), "tvk4");
  EXPECT_EQ(onOpaque->GetInterfaceName(), "tvk5");

  auto point = onDvs->GetConnectionPoint();
  ASSERT_TRUE(point);
  EXPECT_EQ(point->GetType(), ConnectionPoint::CONNECTION_DVPORT);
  EXPECT_EQ(point->GetPortsetName(), "dvs-west");
  EXPECT_EQ(point->GetDVPortParam().portId, "13");
  // The add filled in the switch UUID that the Point left empty, having resolved the switch by its
  // name.
  EXPECT_EQ(point->GetDVPortParam().switchUuid, "6d 2e 11 a0 4c 9f 3b 71-8e 05 d2 44 19 6a c0 f3");
  point = onOpaque->GetConnectionPoint();
  ASSERT_TRUE(point);
  EXPECT_EQ(point->GetType(), ConnectionPoint::CONNECTION_OPAQUE);
  EXPECT_EQ(point->GetPortsetName(), "fabric-overlay");
  EXPECT_EQ(point->GetOpaqueNetworkParam().networkId, "seg-9");
  point = onGroup->GetConnectionPoint();
  ASSERT_TRUE(point);
  EXPECT_EQ(point->GetPortGroupName(), "VM Traffic");
  // An interface without a point reports none.
  EXPECT_EQ(nics_.GetTvKernelNicByInterface("tvk10", false, 1)->GetConnectionPoint(), nullptr);

  ordered_json dvs = Interface("tvk4");
  ordered_json expectedDvs = {{"netstack", "driftway"},
                              {"mtu", 9000},
                              {"dvs", "dvs-west"},
                              {"dvport", "13"},
                              {"rxQueues", 4}};
  // Only the listed keys are compared, so other keys in the description do not affect the check.
  for (const auto& [key, value] : expectedDvs.items())
    EXPECT_EQ(dvs[key], value) << key;
  // The port id is chosen by the host, so only its presence is checked.
  EXPECT_TRUE(dvs.contains("portId"));
  ordered_json overlay = Interface("tvk5");
  // The MAC comes back lowercase, the 0 queue count becomes 1, and the default IpConfig is
  // described as ipv4Type none.
  ordered_json expectedOverlay = {{"mac", "02:4f:53:00:0b:00"},
                                  {"mtu", 1600},
                                  {"opaqueSwitch", "fabric-overlay"},
                                  {"opaqueNetworkId", "seg-9"},
                                  {"opaqueNetworkType", "vlan"},
                                  {"externalId", "ext-9"},
                                  {"rxQueues", 1},
                                  {"ipv4Type", "none"}};
  for (const auto& [key, value] : expectedOverlay.items())
    EXPECT_EQ(overlay[key], value) << key;

  // The description made now imports to the same host.
  ordered_json now = Exported();
  // Imported into the live host, not a new store, so the description must be complete enough to
  // rebuild the same host over itself.
  Model::ImportHost(Model::Store::Host(), now);
  EXPECT_TRUE(Exported() == now);
}

TEST_F(TvkNicAttachTest, RemoveByPointNeedsTheInterfacesNetstack) {
  Point dvport(ConnectionPoint::CONNECTION_DVPORT, "dvs-west", "10");
  Point opaque(ConnectionPoint::CONNECTION_OPAQUE, "fabric-overlay", "", {"seg-4021", "", ""});
  PortGroupImpl migration("Migration");
  PortGroupImpl storageB("Storage B");
  struct Case {
    ConnectionPoint* point;
    std::string netstack;
    std::string message;
  } const cases[] = {
      {&dvport, "driftway",
       "No Tarvik network interface of netstack driftway is on DVPort 10 of dvs-west"},
      {&opaque, "driftway",
       "No Tarvik network interface of netstack driftway is on opaque switch fabric-overlay"},
      {&migration, "defaultTcpipStack",
       "No Tarvik network interface of netstack defaultTcpipStack is on port group Migration"},
      {&storageB, "defaultTcpipStack",
       "No Tarvik network interface of netstack defaultTcpipStack is on port group Storage B"},
      {nullptr, "defaultTcpipStack",
       "A connection point is required for a Tarvik network interface"},
      // Each removes its interface.
      {&dvport, "defaultTcpipStack", ""},
      {&opaque, "defaultTcpipStack", ""},
      {&migration, "driftway", ""},
  };
  // The cases run in order on one host. The refusals come first, so the interfaces they look for
  // are still present when each is checked. A wrong netstack or a point with no interface both
  // give the "No Tarvik network interface" message.
  for (const Case& c : cases)
    EXPECT_EQ(Message([&] { nics_.RemoveTvKernelNic(c.point, c.netstack); }), c.message)
        << c.netstack;
  std::vector<std::string> left;
  const ordered_json host = Exported();
  for (const ordered_json& nic : host["interfaces"])
    left.push_back(nic["name"]);
  // Only the three interfaces the last three cases did not remove are left.
  EXPECT_EQ(left, (std::vector<std::string>{"tvk0", "tvk2", "tvk10"}));
  // Removing the interface on Migration also frees it as a client of that group.
  EXPECT_EQ(migration.GetActiveClients(), 0u);
}

TEST_F(TvkNicAttachTest, AHostWithEveryNameTakenRefusesAnUnnamedAdd) {
  ordered_json host = ordered_json::parse(R"({
    "vswitches": [{"name": "sw0", "ports": 64, "portgroups": [{"name": "Free"}]}]
  })");
  // Interfaces with names only, tvk0 to tvk255, so no unnamed add can find a free name.
  for (int i = 0; i < 256; ++i)
    host["interfaces"].push_back({{"name", "tvk" + std::to_string(i)}});
  Load(host);
  PortGroupImpl group("Free");
  EXPECT_EQ(Message([&] {
              nics_.AddTvKernelNic(&group, "defaultTcpipStack", IpConfig(), MacAddress(), 0, 0, 0,
                                   "", false);
            }),
            "All 256 Tarvik network interface names are in use");
  // The refused add did not claim a client of the group.
  EXPECT_EQ(group.GetActiveClients(), 0u);
  // Freeing one name lets the next add take exactly that name.
  nics_.GetTvKernelNicByInterface("tvk77", false, 0)->Remove();
  // tvk77 is now the only free name, so the unnamed add must take it.
  auto added = nics_.AddTvKernelNic(&group, "defaultTcpipStack", IpConfig(), MacAddress(), 0, 0, 0,
                                    "", false);
  EXPECT_EQ(added->GetInterfaceName(), "tvk77");
  EXPECT_EQ(group.GetActiveClients(), 1u);
}

} // namespace
