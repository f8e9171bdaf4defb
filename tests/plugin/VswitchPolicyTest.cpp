//===- VswitchPolicyTest.cpp - The shared teaming, security, shaping layer -===//
//
// SplitUplinks, the failover arithmetic of SetFailoverPolicy, the shaping
// rules and unit conversions, and the LACP text conversions, run directly on
// policy values against a small host whose switch has vmnic0..vmnic2 as
// uplinks (vmnic3 is a NIC of the host that is no uplink).
//
//===----------------------------------------------------------------------===//
#include "common/PolicyParams.h"
#include "vswitch.h"

#include "model/HostDescription.h"
#include "model/Store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

namespace {

using namespace CorvexCli::NetworkNamespace;
using Fabrik::CallSpec::Input;
using Fabrik::CallSpec::Output;
using HostCtl::Network::NicTeamingPolicy;
using HostCtl::Network::ShapingPolicy;
using Names = std::vector<std::string>;

// A fixture that builds, once per suite, a store file holding a host with the four NICs
// vmnic0..vmnic3, and points the store at it; Failover runs each case against the switch uplinks
// vmnic0..vmnic2.
class PolicyParamsTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    // The process id in the file name keeps test processes that run at the same time from sharing
    // one file.
    path_ = std::filesystem::temp_directory_path() /
            ("vswitch-policy-test-" + std::to_string(getpid()) + ".db");
    // Removing any leftover file first lets Create start from an empty store.
    std::filesystem::remove(path_);
    nlohmann::ordered_json host = nlohmann::ordered_json::parse(R"({
      "nics": [
        {"name": "vmnic0", "mac": "00:50:56:00:00:01"},
        {"name": "vmnic1", "mac": "00:50:56:00:00:02"},
        {"name": "vmnic2", "mac": "00:50:56:00:00:03"},
        {"name": "vmnic3", "mac": "00:50:56:00:00:04"}
      ]})");
    {
      // The store made here lives only in this inner block, so it is gone before CloseHost and
      // SetPath run.
      auto store = Model::Store::Create(path_.string());
      Model::ImportHost(*store, host);
    }
    Model::Store::CloseHost();
    Model::Store::SetPath(path_.string());
  }
  static void TearDownTestSuite() {
    Model::Store::CloseHost();
    // Removes the database file and any files with the -wal and -shm suffixes beside it.
    for (const char* suffix : {"", "-wal", "-shm"})
      std::filesystem::remove(path_.string() + suffix);
  }

  /// Order vmnic0, vmnic1, vmnic2 with two active.
  static NicTeamingPolicy Current() {
    NicTeamingPolicy policy;
    policy.SetUplinkOrder({"vmnic0", "vmnic1", "vmnic2"});
    // DescribeFailover splits the order at this count, so vmnic0 and vmnic1 are active and vmnic2
    // is standby.
    policy.SetMaxActiveUplinks(2);
    return policy;
  }

  /// Runs SetFailoverPolicy on a copy of Current(); returns the errors.
  Names Failover(const std::shared_ptr<Input>& input, NicTeamingPolicy& policy,
                 const NicTeamingPolicy& current = Current()) {
    auto output = Output::New();
    // The output policy is reset on each call, so results never carry over from an earlier call in
    // the same test.
    policy = NicTeamingPolicy();
    // vmnic3 is a NIC of the host but is left out of this uplink list, which is what makes it "not
    // connected" below.
    SetFailoverPolicy(*input, *output, policy, current, {"vmnic0", "vmnic1", "vmnic2"});
    return output->GetErrorMessages();
  }

  static inline std::filesystem::path path_;
};

TEST(SplitUplinksTest, KeepsEveryFieldButATrailingEmptyOne) {
  // Commas split the text; empty inner fields and spaces are kept, and only a trailing empty field
  // is dropped, so "" and "a," give zero and one name.
  EXPECT_EQ(SplitUplinks(""), Names{});
  EXPECT_EQ(SplitUplinks("vmnic0"), Names{"vmnic0"});
  EXPECT_EQ(SplitUplinks("vmnic0,vmnic1"), (Names{"vmnic0", "vmnic1"}));
  EXPECT_EQ(SplitUplinks("a,"), Names{"a"});
  EXPECT_EQ(SplitUplinks("vmnic0,,vmnic1"), (Names{"vmnic0", "", "vmnic1"}));
  EXPECT_EQ(SplitUplinks(",a"), (Names{"", "a"}));
  EXPECT_EQ(SplitUplinks(" a , b"), (Names{" a ", " b"}));
}

TEST_F(PolicyParamsTest, ActiveUplinksKeepTheStandbyOnes) {
  auto input = Input::New();
  input->SetString("active-uplinks", "vmnic1,vmnic0");
  NicTeamingPolicy policy;
  EXPECT_EQ(Failover(input, policy), Names{});
  // The given active names come first, then the current standby ones (vmnic2); the max-active
  // count becomes the number of active names given.
  EXPECT_EQ(policy.GetUplinkOrder(), (Names{"vmnic1", "vmnic0", "vmnic2"}));
  EXPECT_EQ(policy.GetMaxActiveUplinks(), 2);
  // Only the order bit is set in the mask, although the max-active count changed too.
  EXPECT_EQ(policy.GetSetMask(), NicTeamingPolicy::MASK_UPLINK_ORDER);

  // A standby uplink named active moves out of the standby part.
  input = Input::New();
  input->SetString("active-uplinks", "vmnic2");
  // vmnic2 leaves the standby part, which is now empty, and the old active vmnic0 and vmnic1 are
  // dropped.
  EXPECT_EQ(Failover(input, policy), Names{});
  EXPECT_EQ(policy.GetUplinkOrder(), Names{"vmnic2"});
  EXPECT_EQ(policy.GetMaxActiveUplinks(), 1);
}

TEST_F(PolicyParamsTest, StandbyUplinksKeepTheActiveOnes) {
  auto input = Input::New();
  input->SetString("standby-uplinks", "vmnic0");
  NicTeamingPolicy policy;
  EXPECT_EQ(Failover(input, policy), Names{});
  // The current active names minus the standby ones (vmnic1) come first, then the given standby
  // list; vmnic2, the old standby, is dropped.
  EXPECT_EQ(policy.GetUplinkOrder(), (Names{"vmnic1", "vmnic0"}));
  EXPECT_EQ(policy.GetMaxActiveUplinks(), 1);

  // A max-active count beyond the order is not read past the order's end.
  NicTeamingPolicy wide;
  wide.SetUplinkOrder({"vmnic0", "vmnic1"});
  wide.SetMaxActiveUplinks(5);
  input = Input::New();
  input->SetString("standby-uplinks", "vmnic2");
  EXPECT_EQ(Failover(input, policy, wide), Names{});
  // The active part is cut at the order's two entries, not read up to five, and the max-active
  // count stays 5.
  EXPECT_EQ(policy.GetUplinkOrder(), (Names{"vmnic0", "vmnic1", "vmnic2"}));
  EXPECT_EQ(policy.GetMaxActiveUplinks(), 5);
}

TEST_F(PolicyParamsTest, BothListsGiveExactlyActiveThenStandby) {
  auto input = Input::New();
  input->SetString("active-uplinks", "vmnic2");
  input->SetString("standby-uplinks", "vmnic1");
  NicTeamingPolicy policy;
  EXPECT_EQ(Failover(input, policy), Names{});
  // Neither list is merged with the current order; the count is the length of the active list.
  EXPECT_EQ(policy.GetUplinkOrder(), (Names{"vmnic2", "vmnic1"}));
  EXPECT_EQ(policy.GetMaxActiveUplinks(), 1);
}

TEST_F(PolicyParamsTest, DuplicatesAndBadNamesAreReported) {
  NicTeamingPolicy policy;
  auto input = Input::New();
  input->SetString("active-uplinks", "vmnic0,vmnic0");
  // A duplicate yields a single message, and the order stays empty as the reset left it.
  EXPECT_EQ(Failover(input, policy), Names{"some NICs appear in the input for more than once."});
  EXPECT_TRUE(policy.GetUplinkOrder().empty());

  input = Input::New();
  input->SetString("active-uplinks", "vmnic0");
  input->SetString("standby-uplinks", "vmnic0");
  // A name in both lists counts as a duplicate too.
  EXPECT_EQ(Failover(input, policy), Names{"some NICs appear in the input for more than once."});

  input = Input::New();
  input->SetString("active-uplinks", "vmnic0,,vmnic9,vmnic3,vmnic1");
  // Each bad entry is reported in input order: the empty field, the unknown vmnic9, and vmnic3,
  // which the host knows but the switch lacks.
  EXPECT_EQ(
      Failover(input, policy),
      (Names{"Unknown NIC name in active uplinks : ", "Unknown NIC name in active uplinks : vmnic9",
             "NIC is not connected to the vswitch : vmnic3"}));
  // With these errors the order and count come out as in Current(), unlike the duplicate case
  // above.
  EXPECT_EQ(policy.GetUplinkOrder(), (Names{"vmnic0", "vmnic1", "vmnic2"}));
  EXPECT_EQ(policy.GetMaxActiveUplinks(), 2);

  input = Input::New();
  input->SetString("standby-uplinks", "vmnic7");
  EXPECT_EQ(Failover(input, policy), Names{"Unknown NIC name in standby uplinks : vmnic7"});
}

TEST_F(PolicyParamsTest, ScalarFailoverOptions) {
  auto input = Input::New();
  input->SetString("load-balancing", "mac");
  input->SetString("failure-detection", "beacon");
  input->SetBool("notify-switches", false);
  input->SetBool("failback", false);
  NicTeamingPolicy policy;
  EXPECT_EQ(Failover(input, policy), Names{});
  // "mac" is stored as TEAM_SRC_MAC and is shown below as "srcmac".
  EXPECT_EQ(policy.GetTeamingPolicy(), NicTeamingPolicy::TEAM_SRC_MAC);
  EXPECT_TRUE(policy.GetLinkCriteria().IsBeacon());
  EXPECT_FALSE(policy.GetNotifySwitchOnFailure());
  // Failback is stored inverted: failback false sets rolling restoration true.
  EXPECT_TRUE(policy.GetRollingRestoration());
  EXPECT_EQ(policy.GetSetMask(), static_cast<uint32_t>(NicTeamingPolicy::MASK_LOAD_BALANCING |
                                                       NicTeamingPolicy::MASK_FAILURE_DETECTION |
                                                       NicTeamingPolicy::MASK_NOTIFY_SWITCHES |
                                                       NicTeamingPolicy::MASK_FAILBACK));
  // An empty NIC list is passed since only the scalar fields are read here.
  FailoverValues shown = DescribeFailover(policy, {});
  EXPECT_EQ(shown.loadBalancing, "srcmac");
  EXPECT_EQ(shown.failureDetection, "beacon");
  EXPECT_FALSE(shown.failback);

  input = Input::New();
  input->SetString("load-balancing", "roundrobin");
  input->SetString("failure-detection", "link");
  // An unknown load-balancing name is refused with one message.
  EXPECT_EQ(Failover(input, policy), Names{"Unknown Load Balancing policy: roundrobin"});
  // The failure-detection value given with the refused option is reported as link.
  EXPECT_EQ(DescribeFailover(policy, {}).failureDetection, "link");
}

TEST(DescribeFailoverTest, SplitsTheOrderAndFindsUnusedUplinks) {
  NicTeamingPolicy policy;
  policy.SetUplinkOrder({"vmnic2", "vmnic0", "vmnic1"});
  policy.SetMaxActiveUplinks(5);
  // A max-active count of 5 past the order's three entries makes all of them active; unused lists
  // the given NICs absent from the order.
  FailoverValues shown = DescribeFailover(policy, {"vmnic0", "vmnic1", "vmnic2", "vmnic3"});
  EXPECT_EQ(shown.active, (Names{"vmnic2", "vmnic0", "vmnic1"}));
  EXPECT_EQ(shown.standby, Names{});
  EXPECT_EQ(shown.unused, Names{"vmnic3"});
  policy.SetMaxActiveUplinks(1);
  // With one active, the remaining order is standby; vmnic0 is in the order, so nothing is unused.
  shown = DescribeFailover(policy, {"vmnic0"});
  EXPECT_EQ(shown.active, Names{"vmnic2"});
  EXPECT_EQ(shown.standby, (Names{"vmnic0", "vmnic1"}));
  EXPECT_EQ(shown.unused, Names{});
  NicTeamingPolicy odd;
  odd.SetTeamingPolicy(static_cast<NicTeamingPolicy::TeamPolicyType>(9));
  // A teaming value outside the known kinds is shown as "unknown".
  EXPECT_EQ(DescribeFailover(odd, {}).loadBalancing, "unknown");
}

TEST(ShapingTest, RatesFollowTheEnabledFlag) {
  ShapingPolicy policy;
  auto input = Input::New();
  input->SetBool("enabled", false);
  input->SetInt("avg-bandwidth", 5);
  auto output = Output::New();
  // While disabled, the rates are not applied, so the average bit stays clear and no error is
  // raised.
  SetShapingPolicy(*input, *output, policy, false);
  EXPECT_FALSE(output->HasError());
  EXPECT_FALSE(policy.IsEnabled());
  EXPECT_FALSE(policy.IsSet(ShapingPolicy::MASK_AVERAGE));

  input = Input::New();
  input->SetBool("enabled", true);
  input->SetInt("avg-bandwidth", 1000);
  output = Output::New();
  SetShapingPolicy(*input, *output, policy, false);
  // Rates are given in Kbps and stored in bps: 1000 × 1000 = 1000000.
  EXPECT_EQ(policy.GetAverageBps(), 1000000);
  // Turning shaping on requires the other two rates when the policy was not already enabled.
  EXPECT_EQ(output->GetErrorMessages(), (Names{"Missing required parameter --peak-bandwidth",
                                               "Missing required parameter --burst-size"}));

  // Already enabled: a lone burst size is accepted and converted to bytes.
  input = Input::New();
  input->SetInt("burst-size", 4);
  output = Output::New();
  SetShapingPolicy(*input, *output, policy, false);
  EXPECT_FALSE(output->HasError());
  // The burst size is given in Kib and stored in bytes: 4 × 1024 / 8 = 512.
  EXPECT_EQ(policy.GetBurstSize(), 512);

  // With requireAll every rate is needed while enabled.
  output = Output::New();
  SetShapingPolicy(*Input::New(), *output, policy, true);
  // With requireAll and an empty input, each of the three rates is reported missing while the
  // policy is enabled.
  EXPECT_EQ(output->GetErrorMessages().size(), 3u);

  // A rate whose bps would not fit 64 bits is refused, not wrapped.
  input = Input::New();
  input->SetInt("peak-bandwidth", 9223372036854775807L);
  output = Output::New();
  SetShapingPolicy(*input, *output, policy, false);
  EXPECT_EQ(output->GetErrorMessages(),
            Names{"The value of --peak-bandwidth is out of range (1 - 9223372036854775)"});
  // The refused rate leaves the peak bit clear.
  EXPECT_FALSE(policy.IsSet(ShapingPolicy::MASK_PEAK));
}

TEST(ShapingTest, ShownInKbpsAndKib) {
  ShapingPolicy policy;
  policy.SetEnabled(false);
  policy.SetAverageBps(1500);
  ShapingValues shown = DescribeShaping(policy);
  // A disabled policy shows -1 for every rate, whatever is stored.
  EXPECT_EQ(shown.average, -1);
  EXPECT_EQ(shown.peak, -1);
  EXPECT_EQ(shown.burst, -1);
  policy.SetEnabled(true);
  policy.SetPeakBps(999);
  policy.SetBurstSize(1000);
  shown = DescribeShaping(policy);
  // Rates show in Kbps rounded down: 1500 bps gives 1 and 999 bps gives 0.
  EXPECT_EQ(shown.average, 1);
  EXPECT_EQ(shown.peak, 0);
  // The burst shows in Kib rounded down: 1000 bytes × 8 / 1024 = 7.8, shown as 7.
  EXPECT_EQ(shown.burst, 7);
}

TEST(SecurityTest, OnlyGivenOptionsAreSet) {
  HostCtl::Network::PortSecurityPolicy policy;
  auto input = Input::New();
  input->SetBool("allow-mac-change", true);
  SetSecurityPolicy(*input, *Output::New(), policy);
  // Options absent from the input leave their mask bits clear.
  EXPECT_EQ(policy.GetSetMask(), HostCtl::Network::PortSecurityPolicy::MASK_MAC_CHANGE);
  EXPECT_TRUE(policy.GetAllowMacAddressChange());
}

TEST(LacpTextTest, PortStateAgeAndLoadBalance) {
  // 0x3D has bits 0, 2, 3, 4 and 5 set, which the 0xFF case maps to ACT, AGG, SYN, COL and DIST;
  // each name keeps its trailing comma.
  EXPECT_EQ(LacpPortStateToString(0x3D), "ACT,AGG,SYN,COL,DIST,");
  EXPECT_EQ(LacpPortStateToString(0), "");
  EXPECT_EQ(LacpPortStateToString(0xFF), "ACT,FTO,AGG,SYN,COL,DIST,DEF,EXP,");
  // Seconds are shown as hours, minutes and seconds: 3725 is 1 h 2 min 5 s, and 360000 shows that
  // hours are not limited to two digits.
  EXPECT_EQ(LacpAgeToString(3725), "01:02:05");
  EXPECT_EQ(LacpAgeToString(0), "00:00:00");
  EXPECT_EQ(LacpAgeToString(360000), "100:00:00");
  EXPECT_EQ(LacpLoadBalanceToString(0), "None");
  EXPECT_EQ(LacpLoadBalanceToString(16), "Src and dst ip, port");
  EXPECT_EQ(LacpLoadBalanceToString(20), "Src portID");
  // A code past the known ones, here 21, is shown as "Unknown".
  EXPECT_EQ(LacpLoadBalanceToString(21), "Unknown");
}

} // namespace
