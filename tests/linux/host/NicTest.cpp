//===- tests/linux/host/NicTest.cpp - A NIC's driver settings, on records ---===//
//
// The NIC operations of the Linux host on a FakeKernel whose driver record
// answers as a real driver would: how each reading maps the kernel's values
// to the host's fields, which ethtool change each setting makes, that a
// failing change puts back what the command changed before it, that a
// command taken back restores the driver's state, and that what a driver
// lacks is said in the driver's words. No root needed.
//
//===----------------------------------------------------------------------===//
#include "FakeKernel.h"
#include "Host.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Network/DcbRecords.h"
#include "HostCtl/Network/PnicHwRecords.h"
#include "HostCtl/Network/PnicRecords.h"
#include "backend/Backend.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

using namespace HostCtl::Network;
using HostCtl::Lib::HostCtlException;
using LinuxHostTest::FakeKernel;
using Lines = std::vector<std::string>;

/// The kernel's bit of the link mode named \p name.
uint32_t Bit(const char* name) {
  // Scans each bit from 0 to 255 and returns the first one whose mode has \p name; an unknown name
  // fails the test and returns 0 so the caller can go on.
  for (uint32_t bit = 0; bit < 256; ++bit)
    if (const LinuxNet::LinkModeInfo* mode = LinuxNet::FindLinkMode(bit))
      if (std::strcmp(mode->name, name) == 0)
        return bit;
  ADD_FAILURE() << "no link mode " << name;
  return 0;
}

LinuxNet::Feature MakeFeature(const std::string& name, bool active, bool changeable = true) {
  // The active value fills both middle fields, so a feature starts with active and wanted alike,
  // which the offload test later checks.
  return {name, active, active, changeable};
}

/// A 10 Gb/s fibre NIC whose driver has every setting.
LinuxHostTest::Driver FullDriver() {
  LinuxHostTest::Driver d;
  // The first four fields are the driver name, version, firmware version and bus info that
  // GetDriverInfo reads back.
  d.info = LinuxNet::DriverInfo{"ixgbe", "5.19", "0x800008d8", "0000:3b:00.0", "", 4, 2, 16, 8};
  LinuxNet::LinkSettings s;
  s.modes.autoneg = true;
  s.modes.speed = 10000;
  s.modes.duplex = LinuxNet::DuplexFull;
  // FIBRE and Backplane here become the supported ports 4 and 6 that the info test expects.
  s.modes.supported = {Bit("Autoneg"), Bit("FIBRE"), Bit("Backplane"), Bit("10000baseSR/Full"),
                       Bit("1000baseT/Full")};
  // Advertising the Autoneg bit is what makes advertised negotiation read true.
  s.modes.advertised = {Bit("Autoneg"), Bit("10000baseSR/Full"), Bit("1000baseT/Full")};
  // Port fibre, PHY address 3 and transceiver 1, as GetPnicInfo reads them back.
  s.info = LinuxNet::LinkInfo{LinuxNet::PortFibre, 3, 1, 0};
  s.link = true;
  d.settings = s;
  d.features = std::vector<LinuxNet::Feature>{MakeFeature("rx-checksum", true),
                                              MakeFeature("tx-checksum-ipv4", true),
                                              MakeFeature("tx-checksum-ipv6", false),
                                              MakeFeature("tx-scatter-gather", true),
                                              MakeFeature("tx-tcp-segmentation", true),
                                              MakeFeature("tx-tcp6-segmentation", true),
                                              MakeFeature("tx-udp_tnl-segmentation", false),
                                              MakeFeature("rx-lro", false, false),
                                              MakeFeature("highdma", true, false)};
  // No separate rx or tx channels are in use, so each direction's queue count comes from the
  // combined count of 8.
  d.channels = LinuxNet::Channels{0, 0, 1, 63, std::nullopt, std::nullopt, 1, 8};
  // Maximums of 4096 rx and 8192 tx and current counts of 512 rx and 1024 tx; the unset current
  // jumbo count reads as 0.
  d.rings = LinuxNet::Rings{4096, 0, 0, 8192, 512, std::nullopt, std::nullopt, 1024};
  LinuxNet::Coalesce c;
  c.rxUsecs = 50;
  c.txUsecs = 100;
  // rx-frames is 0 while tx-frames-high stays unset; a later change to the unset one is not sent.
  c.rxMaxFrames = 0;
  c.adaptiveRx = true;
  d.coalesce = c;
  // Pause negotiation and rx are on, and tx is off.
  d.pause = LinuxNet::Pause{true, true, false};
  d.wakeOnLan = LinuxNet::WakeOnLan{0x21, 0x20}; // PHY and magic; magic in use.
  d.messageLevel = 7;
  d.eeprom = std::vector<uint8_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  d.eepromMagic = 0x10fb8086;
  d.registers = LinuxNet::RegisterDump{3, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}};
  // A failed self test with two named results, which RunSelfTest prints as "name: value".
  d.selfTest = LinuxNet::SelfTestResult{true, {{"Register test  (offline)", 0}, {"Link test", 1}}};
  // The broadcast and multicast counters are under differing driver names, which the statistics
  // reading still finds.
  d.stats = std::vector<std::pair<std::string, uint64_t>>{
      {"rx_packets", 9}, {"rx_broadcast", 41}, {"tx_bcast_packets", 42}, {"tx_multicast", 43}};
  return d;
}

class NicOps : public ::testing::Test {
protected:
  // Each test gets its own directory named from the process ID and the test name, so runs in
  // parallel do not share state files.
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("lhnic" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The Netns takes ownership of the fake; k_ keeps a raw pointer that stays valid as long as
    // ctx_ holds the host.
    auto fake = std::make_unique<FakeKernel>();
    k_ = fake.get();
    auto host = std::make_unique<LinuxHost::Netns>(
        LinuxNet::Namespace::Open(""), std::move(fake),
        LinuxHost::StateStore((dir_ / "netns" / std::string(32, 'b') / "1").string(),
                              "netns:unit"));
    ctx_ = std::make_unique<LinuxHost::Context>("netns:unit", "unit", std::move(host));
    // Links go in at indexes 0, 1 and 2, which is why k_->links[1] is vmnic1 below; only vmnic1
    // gets a driver record.
    k_->AddLink("lo", "").type = 772;
    k_->AddLink("vmnic1");
    k_->AddLink("vmnic2");
    k_->drivers["vmnic1"] = FullDriver();
  }
  // Removes whatever the host and the tests wrote under dir_.
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Builds a new NIC object on each call, so each reading sees the driver record as it is at that
  // moment.
  std::unique_ptr<HostCtl::Backend::Pnic> Nic(const std::string& name = "vmnic1") {
    return LinuxHost::MakePnic(*ctx_, name);
  }
  // The driver record the fake answers with for vmnic1; tests edit it in place between calls.
  LinuxHostTest::Driver& D() { return k_->drivers["vmnic1"]; }
  /// Expects \p fn to throw a message that holds \p words.
  template <typename Fn> void ExpectThrow(Fn fn, const std::string& words) {
    // An exception of any other type leaves the test through gtest as an error.
    try {
      fn();
      ADD_FAILURE() << "no error; expected: " << words;
    } catch (const HostCtlException& e) {
      EXPECT_NE(std::string(e.what()).find(words), std::string::npos) << e.what();
    }
  }

  std::filesystem::path dir_;
  FakeKernel* k_ = nullptr;
  std::unique_ptr<LinuxHost::Context> ctx_;
};

// --- Readings.

TEST_F(NicOps, SpeedAndDuplexAreTheKernelsInTheHostsCodes) {
  // Duplex full, half and unknown map to 1, 2 and 0; the speed passes through unchanged, 0
  // included.
  struct Case {
    uint32_t speed;
    uint8_t duplex;
    uint32_t wantDuplex;
  };
  for (const Case& c : {Case{10000, LinuxNet::DuplexFull, 1}, Case{100, LinuxNet::DuplexHalf, 2},
                        Case{0, LinuxNet::DuplexUnknown, 0}}) {
    D().settings->modes.speed = c.speed;
    D().settings->modes.duplex = c.duplex;
    // A fresh NIC for each case reads the edited settings.
    auto nic = Nic();
    EXPECT_EQ(nic->GetSpeed(), c.speed);
    EXPECT_EQ(nic->GetDuplex(), c.wantDuplex) << int(c.duplex);
  }
}

TEST_F(NicOps, AdvertisedModesGiveSpeedDuplexAndMedium) {
  struct Case {
    const char* mode;
    uint32_t speed, duplex, media;
  };
  // Rows: the mode name, then the speed, duplex and medium code expected for it.
  const Case cases[] = {{"1000baseT/Full", 1000, 1, 2},     {"100baseT/Half", 100, 2, 2},
                        {"2500baseX/Full", 2500, 1, 3},     {"10000baseSR/Full", 10000, 1, 9},
                        {"25000baseCR/Full", 25000, 1, 14}, {"10000baseKX4/Full", 10000, 1, 18},
                        {"100baseT1/Full", 100, 1, 1}};
  for (const Case& c : cases) {
    // Bits that are no speed (negotiation, pause, FEC) are no mode.
    D().settings->modes.advertised = {Bit("Pause"), Bit(c.mode), Bit("10000baseR_FEC")};
    PnicInfo info;
    Nic()->GetPnicInfo(info, 0, 0);
    // The Pause and FEC bits are dropped, which leaves exactly the one speed mode.
    ASSERT_EQ(info.advertisedModes.size(), 1u) << c.mode;
    EXPECT_EQ(info.advertisedModes[0].speed, c.speed) << c.mode;
    EXPECT_EQ(info.advertisedModes[0].duplex, c.duplex) << c.mode;
    EXPECT_EQ(info.advertisedModes[0].media, c.media) << c.mode;
    EXPECT_FALSE(info.advertisedAutoNegotiation);
  }
}

TEST_F(NicOps, InfoMapsPortsNegotiationWakeOnAndMessageLevel) {
  PnicInfo info;
  Nic()->GetPnicInfo(info, 0, 0);
  EXPECT_EQ(info.supportedPorts, (std::vector<uint32_t>{4, 6}));
  EXPECT_TRUE(info.supportsAutoNegotiation);
  EXPECT_TRUE(info.advertisedAutoNegotiation);
  EXPECT_TRUE(info.autoNegotiation);
  EXPECT_EQ(info.port, 4u);
  EXPECT_EQ(info.phyAddress, 3u);
  EXPECT_EQ(info.transceiver, 1u);
  EXPECT_TRUE(info.supportsWakeOn);
  // Only the enabled bits are listed, not every supported one.
  EXPECT_EQ(info.wakeOn, (std::vector<uint32_t>{WakeOnMagic}));
  EXPECT_TRUE(info.messageLevelSupported);
  EXPECT_EQ(info.messageLevel, 7u);

  // Port codes: the kernel's up to direct attach, "none" for the rest.
  const std::pair<std::optional<uint8_t>, uint32_t> ports[] = {
      {LinuxNet::PortTp, 0},   {LinuxNet::PortBnc, 2},   {LinuxNet::PortDa, 5},
      {LinuxNet::PortNone, 7}, {LinuxNet::PortOther, 7}, {std::nullopt, 7}};
  // A record without link info reads as port 7, like none and other.
  for (const auto& [port, want] : ports) {
    if (port)
      D().settings->info = LinuxNet::LinkInfo{*port, 0, 0, 0};
    else
      D().settings->info.reset();
    Nic()->GetPnicInfo(info, 0, 0);
    EXPECT_EQ(info.port, want) << (port ? int(*port) : -1);
  }

  // Wake-on: every mode in use, "disabled" when none is, nothing when the
  // driver has none; a driver without a message level says so.
  D().wakeOnLan = LinuxNet::WakeOnLan{0x7f, 0x0b};
  // Enabled 0x0b has three bits set, which read as PHY, unicast and broadcast.
  Nic()->GetPnicInfo(info, 0, 0);
  EXPECT_EQ(info.wakeOn, (std::vector<uint32_t>{WakeOnPhy, WakeOnUnicast, WakeOnBroadcast}));
  D().wakeOnLan = LinuxNet::WakeOnLan{0x20, 0};
  Nic()->GetPnicInfo(info, 0, 0);
  // Wake-on supported but none enabled reads as the single Disabled entry.
  EXPECT_EQ(info.wakeOn, (std::vector<uint32_t>{WakeOnDisabled}));
  D().wakeOnLan.reset();
  D().messageLevel.reset();
  Nic()->GetPnicInfo(info, 0, 0);
  EXPECT_FALSE(info.supportsWakeOn);
  EXPECT_TRUE(info.wakeOn.empty());
  EXPECT_FALSE(info.messageLevelSupported);
}

TEST_F(NicOps, PauseRingsQueuesAndDriverInfo) {
  // Pause{true, true, false} reads back as negotiation on, rx on, tx off.
  PnicPauseParams pause;
  Nic()->GetPauseParams(pause);
  EXPECT_TRUE(pause.supported);
  EXPECT_TRUE(pause.autoNegotiation);
  EXPECT_TRUE(pause.rx);
  EXPECT_FALSE(pause.tx);

  PnicRingParams maximums, current;
  Nic()->GetRingParams(maximums, current);
  EXPECT_EQ(maximums.rx, 4096u);
  EXPECT_EQ(maximums.tx, 8192u);
  // A maximum of 0 reads as 0.
  EXPECT_EQ(maximums.rxMini, 0u);
  EXPECT_EQ(current.rx, 512u);
  EXPECT_EQ(current.tx, 1024u);
  EXPECT_EQ(current.rxJumbo, 0u);

  // Combined channels count in both directions.
  PnicNetqueueInfo queues;
  Nic()->GetNetqueueInfo(queues);
  EXPECT_EQ(queues.rxQueueCount, 8u);
  EXPECT_EQ(queues.txQueueCount, 8u);
  // The current rx count of 2 and tx count of 3 each gain the one combined channel, which gives 3
  // and 4.
  D().channels = LinuxNet::Channels{4, 4, 0, 4, 2, 3, std::nullopt, 1};
  Nic()->GetNetqueueInfo(queues);
  EXPECT_EQ(queues.rxQueueCount, 3u);
  EXPECT_EQ(queues.txQueueCount, 4u);

  PnicDriverInfo driver;
  Nic()->GetDriverInfo(driver);
  EXPECT_EQ(driver.driver, "ixgbe");
  EXPECT_EQ(driver.version, "5.19");
  EXPECT_EQ(driver.firmwareVersion, "0x800008d8");
  EXPECT_EQ(driver.busInfo, "0000:3b:00.0");
  // The driver name can also be read on its own.
  EXPECT_EQ(Nic()->GetDriverName(), "ixgbe");
}

/// Our coalescing parameters by ethtool's names, written out apart from the
/// backend's own table so that a swapped pair shows.
const std::pair<const char*, uint32_t PnicCoalesceParams::*> kOurCoalesce[] = {
    {"rx-usecs", &PnicCoalesceParams::rxUsecs},
    {"rx-frames", &PnicCoalesceParams::rxMaxFrames},
    {"rx-usecs-irq", &PnicCoalesceParams::rxUsecsIrq},
    {"rx-frames-irq", &PnicCoalesceParams::rxMaxFramesIrq},
    {"tx-usecs", &PnicCoalesceParams::txUsecs},
    {"tx-frames", &PnicCoalesceParams::txMaxFrames},
    {"tx-usecs-irq", &PnicCoalesceParams::txUsecsIrq},
    {"tx-frames-irq", &PnicCoalesceParams::txMaxFramesIrq},
    {"stats-block-usecs", &PnicCoalesceParams::statsBlockUsecs},
    {"pkt-rate-low", &PnicCoalesceParams::pktRateLow},
    {"rx-usecs-low", &PnicCoalesceParams::rxUsecsLow},
    {"rx-frames-low", &PnicCoalesceParams::rxMaxFramesLow},
    {"tx-usecs-low", &PnicCoalesceParams::txUsecsLow},
    {"tx-frames-low", &PnicCoalesceParams::txMaxFramesLow},
    {"pkt-rate-high", &PnicCoalesceParams::pktRateHigh},
    {"rx-usecs-high", &PnicCoalesceParams::rxUsecsHigh},
    {"rx-frames-high", &PnicCoalesceParams::rxMaxFramesHigh},
    {"tx-usecs-high", &PnicCoalesceParams::txUsecsHigh},
    {"tx-frames-high", &PnicCoalesceParams::txMaxFramesHigh},
    {"sample-interval", &PnicCoalesceParams::sampleInterval}};

// Looks the name up in the fake's table of kernel coalescing fields; an unknown name fails the
// test and falls back to rxUsecs so the caller can go on.
std::optional<uint32_t> LinuxNet::Coalesce::*KernelMember(const std::string& name) {
  for (const auto& [text, member] : FakeKernel::CoalesceNames())
    if (name == text)
      return member;
  ADD_FAILURE() << "no coalescing parameter " << name;
  return &LinuxNet::Coalesce::rxUsecs;
}

TEST_F(NicOps, EveryCoalescingParameterReadsFromItsOwnKernelField) {
  LinuxNet::Coalesce all;
  uint32_t value = 100;
  // Each kernel field gets a distinct value, 100, 101 and so on in table order, so a parameter
  // read from a neighbour's field shows as a mismatch.
  for (const auto& [name, ours] : kOurCoalesce)
    all.*KernelMember(name) = value++;
  all.adaptiveTx = true;
  D().coalesce = all;
  PnicCoalesceParams p;
  Nic()->GetCoalesceParams(p);
  value = 100;
  for (const auto& [name, ours] : kOurCoalesce)
    EXPECT_EQ(p.*ours, value++) << name;
  EXPECT_FALSE(p.adaptiveRx); // Not reported: off.
  EXPECT_TRUE(p.adaptiveTx);
}

TEST_F(NicOps, EachCoalescingParameterIsSetAloneAndTakenBack) {
  LinuxNet::Coalesce all;
  // All fields start at 10, so any parameter sent without being changed would show in the call
  // list.
  for (const auto& [name, ours] : kOurCoalesce)
    all.*KernelMember(name) = 10;
  for (const auto& [name, ours] : kOurCoalesce) {
    // The record and the call list are reset each round, so every round starts from the same
    // state.
    D().coalesce = all;
    k_->calls.clear();
    auto nic = Nic();
    PnicCoalesceParams p;
    nic->GetCoalesceParams(p);
    p.*ours = 77;
    // Only the one changed parameter is expected on the command line.
    nic->SetCoalesceParams(p);
    EXPECT_EQ(k_->calls, Lines{std::string("ethtool -C vmnic1 ") + name + " 77"});
    EXPECT_EQ((*D().coalesce).*KernelMember(name), 77u) << name;
    // Undo sends the old value back for that same single parameter.
    ctx_->journal.Undo();
    EXPECT_EQ(k_->calls.back(), std::string("ethtool -C vmnic1 ") + name + " 10");
    EXPECT_EQ((*D().coalesce).*KernelMember(name), 10u) << name;
  }
}

TEST_F(NicOps, CoalescingSendsNothingTheDriverLacks) {
  // The fake, like the kernel, refuses a parameter the driver lacks.
  PnicCoalesceParams p;
  Nic()->GetCoalesceParams(p);
  // FullDriver has adaptive rx on, so turning it off is a change to send.
  p.adaptiveRx = false;
  p.txMaxFramesHigh = 9; // The driver has no such parameter.
  Nic()->SetCoalesceParams(p);
  // txMaxFramesHigh is left off the command, not sent and then refused.
  EXPECT_EQ(k_->calls, Lines{"ethtool -C vmnic1 adaptive-rx off"});
  EXPECT_FALSE(*D().coalesce->adaptiveRx);
}

TEST_F(NicOps, OffloadsAndHardwareCapabilitiesFromFeatures) {
  PnicOffloadSettings o;
  Nic()->GetOffloadSettings(o);
  EXPECT_TRUE(o.rxChecksum);
  // tx-checksum-ipv4 being active is enough for the tx checksum to read on, though
  // tx-checksum-ipv6 is off.
  EXPECT_TRUE(o.txChecksum);
  EXPECT_TRUE(o.scatterGather);
  EXPECT_TRUE(o.tso);
  EXPECT_TRUE(o.tso6);
  // tx-udp_tnl-segmentation is off, so encapsulation offload reads off.
  EXPECT_FALSE(o.encapOffload);
  // The text lists the active features in record order and leaves out the three that are off.
  EXPECT_EQ(o.text, "rx-checksum tx-checksum-ipv4 tx-scatter-gather tx-tcp-segmentation "
                    "tx-tcp6-segmentation highdma");

  PnicHwCapabilities caps;
  Nic()->GetHwCapabilities(caps);
  // Bit: supported, active.
  const std::tuple<int, bool, bool> bits[] = {
      {0, true, true},  {1, true, true},  {2, true, true},    {3, true, false},  {4, true, true},
      {5, true, true},  {6, true, true},  {10, false, false}, {12, true, false}, {15, true, true},
      {17, true, true}, {19, true, true}, {23, false, false}, {25, true, false}};
  for (const auto& [bit, supported, active] : bits) {
    EXPECT_EQ((caps.supported >> bit) & 1, supported ? 1u : 0u) << bit;
    EXPECT_EQ((caps.activated >> bit) & 1, active ? 1u : 0u) << bit;
  }
}

TEST_F(NicOps, StatisticsTakeBroadcastsAndMulticastsFromTheDriver) {
  PnicStats s;
  Nic()->GetPnicStats(s);
  EXPECT_EQ(s.rxBroadcast, 41u);
  EXPECT_EQ(s.txBroadcast, 42u);
  EXPECT_EQ(s.txMulticast, 43u);
  // Without driver statistics each of these counters reads UINT64_MAX rather than 0.
  D().stats.reset();
  Nic()->GetPnicStats(s);
  EXPECT_EQ(s.rxBroadcast, UINT64_MAX);
  EXPECT_EQ(s.txBroadcast, UINT64_MAX);
  EXPECT_EQ(s.txMulticast, UINT64_MAX);
}

TEST_F(NicOps, EepromRegistersAndSelfTest) {
  std::vector<uint8_t> bytes;
  // The dump holds 0 to 15, so four bytes from offset 2 are 2, 3, 4 and 5.
  Nic()->GetEepromDump(bytes, 4, 2);
  EXPECT_EQ(bytes, (std::vector<uint8_t>{2, 3, 4, 5}));

  std::vector<uint32_t> words;
  Nic()->GetRegisterDump(words);
  // The six dump bytes fill two 32-bit words.
  ASSERT_EQ(words.size(), 2u);
  uint32_t first = 0, second = 0;
  const uint8_t low[4] = {0x11, 0x22, 0x33, 0x44}, high[4] = {0x55, 0x66, 0, 0};
  // The expected words are built with memcpy so they follow the host's byte order.
  std::memcpy(&first, low, 4);
  std::memcpy(&second, high, 4);
  EXPECT_EQ(words[0], first);
  EXPECT_EQ(words[1], second); // The last word is padded with zeros.

  for (bool online : {true, false}) {
    k_->calls.clear();
    PnicSelfTestResult result;
    // A stale entry is set first to show that the result's lines are replaced, not appended to.
    result.info = {"stale"};
    Nic()->RunSelfTest(result, online);
    // The online flag picks the online or offline word on the command line.
    EXPECT_EQ(k_->calls, Lines{online ? "ethtool -t vmnic1 online" : "ethtool -t vmnic1 offline"});
    EXPECT_TRUE(result.failed);
    EXPECT_EQ(result.info, (Lines{"Register test  (offline): 0", "Link test: 1"}));
  }
}

// --- Changes and taking them back.

TEST_F(NicOps, SpeedAndDuplexChangesAreTakenBackToTheSettingBefore) {
  auto nic = Nic();
  // Duplex code 2 is half; forcing speed and duplex also turns negotiation off.
  nic->SetSpeedDuplex(1000, 2);
  EXPECT_EQ(k_->calls, Lines{"ethtool -s vmnic1 speed 1000 duplex half autoneg off"});
  EXPECT_FALSE(D().settings->modes.autoneg);
  EXPECT_EQ(nic->GetSpeed(), 1000u);
  EXPECT_EQ(nic->GetDuplex(), 2u);
  // Negotiated before: negotiation comes back with what it advertised.
  D().settings->modes.advertised = {Bit("1000baseT/Full")};
  ctx_->journal.Undo();
  // The advertised modes are sent as decimal bit numbers.
  EXPECT_EQ(k_->calls.back(), "ethtool -s vmnic1 autoneg on advertise " +
                                  std::to_string(Bit("Autoneg")) + " " +
                                  std::to_string(Bit("10000baseSR/Full")) + " " +
                                  std::to_string(Bit("1000baseT/Full")));
  EXPECT_TRUE(D().settings->modes.autoneg);

  // Forced before: the speed and duplex come back.
  D().settings->modes = {};
  D().settings->modes.speed = 100;
  D().settings->modes.duplex = LinuxNet::DuplexFull;
  k_->calls.clear();
  // Speed 0 with duplex 0 asks for negotiation.
  Nic()->SetSpeedDuplex(0, 0);
  EXPECT_EQ(k_->calls, Lines{"ethtool -s vmnic1 autoneg on"});
  ctx_->journal.Undo();
  EXPECT_EQ(k_->calls.back(), "ethtool -s vmnic1 speed 100 duplex full autoneg off");
  EXPECT_EQ(D().settings->modes.speed, 100u);

  // Forced with the link down: the driver reports neither speed nor duplex,
  // so taking the change back turns negotiation off and nothing more.
  D().settings->modes.speed = 0;
  D().settings->modes.duplex = LinuxNet::DuplexUnknown;
  k_->calls.clear();
  Nic()->SetSpeedDuplex(1000, 1);
  ctx_->journal.Undo();
  EXPECT_EQ(k_->calls, (Lines{"ethtool -s vmnic1 speed 1000 duplex full autoneg off",
                              "ethtool -s vmnic1 autoneg off"}));
}

TEST_F(NicOps, PauseRingsAndQueuesAreSetAndTakenBack) {
  // Each command carries only the fields asked for: rx 2048 alone for the rings, and combined 4
  // for the queues.
  Nic()->SetPauseParams({true, false, false, true, 0, 0});
  Nic()->SetRingParams({0, 2048, 0, 0, 0});
  PnicNetqueueInfo queues;
  queues.rxCountSelected = true;
  queues.rxQueueCount = 4;
  queues.txCountSelected = true;
  queues.txQueueCount = 4;
  Nic()->SetNetqueueInfo(queues);
  EXPECT_EQ(k_->calls, (Lines{"ethtool -A vmnic1 autoneg off rx off tx on",
                              "ethtool -G vmnic1 rx 2048", "ethtool -L vmnic1 combined 4"}));
  EXPECT_EQ(D().rings->rx, 2048u);
  EXPECT_EQ(D().rings->tx, 1024u);
  EXPECT_EQ(D().channels->combined, 4u);
  k_->calls.clear();
  ctx_->journal.Undo();
  // Undo runs the steps in reverse, last change first, and sets each back to its value from
  // before.
  EXPECT_EQ(k_->calls, (Lines{"ethtool -L vmnic1 combined 8", "ethtool -G vmnic1 rx 512",
                              "ethtool -A vmnic1 autoneg on rx on tx off"}));
  EXPECT_EQ(D().pause->tx, false);

  // Combined queues carry both directions: different counts are refused.
  k_->calls.clear();
  // rx 4 against tx 2 cannot be expressed with combined channels only, and the refusal comes
  // before any command.
  queues.txQueueCount = 2;
  ExpectThrow([&] { Nic()->SetNetqueueInfo(queues); },
              "vmnic1: the driver ixgbe has combined queues only");
  EXPECT_TRUE(k_->calls.empty());
}

TEST_F(NicOps, AFailingSettingPutsBackTheOnesMadeBeforeIt) {
  PnicInfo info;
  info.portChanged = true;
  info.port = 0;
  info.wakeOnChanged = true;
  info.wakeOn = {WakeOnPhy, WakeOnMagic};
  info.messageLevelChanged = true;
  info.messageLevel = 0xff;
  // Makes the message level command fail, so the third setting fails after two have succeeded.
  k_->failOn = "ethtool -s vmnic1 msglvl";
  ExpectThrow([&] { Nic()->SetPnicInfo(info); }, "ethtool -s vmnic1 msglvl 0xff");
  // After the failure the two earlier settings are put back in reverse order: wake-on back to
  // magic, then the port.
  EXPECT_EQ(k_->calls, (Lines{"ethtool -s vmnic1 port 0", "ethtool -s vmnic1 wol pg",
                              "ethtool -s vmnic1 msglvl 0xff", "ethtool -s vmnic1 wol g",
                              "ethtool -s vmnic1 port 4"}));
  EXPECT_EQ(D().settings->info->port, LinuxNet::PortFibre);
  EXPECT_EQ(D().wakeOnLan->enabled, 0x20u);
  EXPECT_EQ(*D().messageLevel, 7u);

  // Without the failure every change is made; "disabled" clears wake-on.
  k_->calls.clear();
  info.wakeOn = {WakeOnDisabled};
  Nic()->SetPnicInfo(info);
  EXPECT_EQ(D().wakeOnLan->enabled, 0u);
  EXPECT_EQ(D().settings->info->port, LinuxNet::PortTp);
  EXPECT_EQ(*D().messageLevel, 0xffu);

  // What cannot be set is refused before anything changes.
  k_->calls.clear();
  // Each refusal is tried on its own fresh record with portChanged set, and each must throw before
  // any command is sent.
  const std::pair<std::function<void(PnicInfo&)>, const char*> refusals[] = {
      {[](PnicInfo& i) { i.port = 6; }, "no port code for the backplane port"},
      {[](PnicInfo& i) { i.phyAddressChanged = true; }, "sets the PHY address and transceiver"},
      {[](PnicInfo& i) {
         i.virtualAddressChanged = true;
         i.virtualAddress = "01:00:5e:00:00:01";
       },
       "it is multicast or zero"}};
  for (const auto& [change, words] : refusals) {
    PnicInfo refused;
    refused.portChanged = true;
    change(refused);
    ExpectThrow([&] { Nic()->SetPnicInfo(refused); }, words);
  }
  EXPECT_TRUE(k_->calls.empty());
}

TEST_F(NicOps, AMacAddressIsPutBackWhenALaterSettingFails) {
  // vmnic1's MAC starts at 02:00:00:00:00:01, so the value it is put back to is known.
  k_->links[1].address = {0x02, 0, 0, 0, 0, 0x01};
  PnicInfo info;
  info.virtualAddressChanged = true;
  info.virtualAddress = "02:00:00:00:00:aa";
  info.wakeOnChanged = true;
  info.wakeOn = {WakeOnUnicast}; // The driver has only PHY and magic.
  ExpectThrow([&] { Nic()->SetPnicInfo(info); }, "wake-on-LAN mode not supported");
  // The MAC is changed first; the refused wake-on mode then sends the MAC back to its old value.
  EXPECT_EQ(k_->calls,
            (Lines{"link set vmnic1 address 02:00:00:00:00:aa", "ethtool -s vmnic1 wol u",
                   "link set vmnic1 address 02:00:00:00:00:01"}));
  EXPECT_EQ(Nic()->GetMacAddress().GetStringAddress(), "02:00:00:00:00:01");
  EXPECT_EQ(D().wakeOnLan->enabled, 0x20u);

  // Without the wake-on change the MAC alone is set, and it stays.
  info.wakeOnChanged = false;
  Nic()->SetPnicInfo(info);
  EXPECT_EQ(Nic()->GetMacAddress().GetStringAddress(), "02:00:00:00:00:aa");
}

TEST_F(NicOps, LinkStateAndAListedNicReadNoDriver) {
  LinuxNet::Link& link = k_->links[1];
  link.carrier = true;
  link.operState = LinuxNet::OperState::Up;
  link.mtu = 9000;
  auto nic = Nic();
  EXPECT_TRUE(nic->IsLinkUp());
  EXPECT_TRUE(nic->IsLinkStatusUp());
  EXPECT_TRUE(nic->IsAdminUp());
  EXPECT_EQ(nic->GetMtu(), 9000u);
  EXPECT_TRUE(nic->GetAttachments().empty());
  nic->SetAdminStatus(true); // Already up: nothing to do.
  EXPECT_TRUE(k_->calls.empty());
  nic->SetAdminStatus(false);
  EXPECT_EQ(k_->calls, Lines{"link set vmnic1 down"});
  EXPECT_FALSE(nic->IsAdminUp());

  // A NIC of a listing has its link modes from the listing's dump.
  LinuxNet::LinkModes modes;
  modes.speed = 25000;
  modes.duplex = LinuxNet::DuplexFull;
  // With the driver's settings gone, the speed and duplex can only come from the dump passed in.
  D().settings.reset();
  auto listed = LinuxHost::MakeListedPnic(*ctx_, k_->links[1], &modes);
  EXPECT_EQ(listed->GetSpeed(), 25000u);
  EXPECT_EQ(listed->GetDuplex(), 1u);
}

TEST_F(NicOps, SeparateQueuesAreSetOneDirectionAtATime) {
  // Four separate rx and four separate tx channels are in use, and no combined ones.
  D().channels = LinuxNet::Channels{8, 8, 0, 0, 4, 4, std::nullopt, std::nullopt};
  PnicNetqueueInfo queues;
  queues.txCountSelected = true;
  queues.txQueueCount = 6;
  // Only tx was selected, so only tx is sent.
  Nic()->SetNetqueueInfo(queues);
  EXPECT_EQ(k_->calls, Lines{"ethtool -L vmnic1 tx 6"});
  ctx_->journal.Undo();
  EXPECT_EQ(k_->calls.back(), "ethtool -L vmnic1 tx 4");
  EXPECT_EQ(D().channels->tx, 4u);
  // Asking for the balancer state throws and sends nothing, so the count stays at the set and its
  // undo.
  queues.balancerStateSelected = true;
  EXPECT_THROW(Nic()->SetNetqueueInfo(queues), HostCtlException);
  EXPECT_EQ(k_->calls.size(), 2u);
}

TEST_F(NicOps, OffloadGroupsAreTakenBackFeatureByFeature) {
  PnicOffloadSettings o;
  // The mask picks the two groups to change; the rx checksum is sent under the short name rx.
  o.mask = OffloadRxChecksum | OffloadTso;
  o.rxChecksum = false;
  o.tso = false;
  k_->failOn = "ethtool -K vmnic1 tso";
  ExpectThrow([&] { Nic()->SetOffloadSettings(o); }, "ethtool -K vmnic1 tso off");
  // After tso fails, rx is taken back under its feature name, rx-checksum.
  EXPECT_EQ(k_->calls, (Lines{"ethtool -K vmnic1 rx off", "ethtool -K vmnic1 tso off",
                              "ethtool -K vmnic1 rx-checksum on"}));
  // Every feature ends up with active and wanted equal again.
  for (const LinuxNet::Feature& f : *D().features)
    EXPECT_EQ(f.active, f.wanted) << f.name;
  EXPECT_TRUE(D().features->at(0).active);

  k_->calls.clear();
  Nic()->SetOffloadSettings(o);
  // The rx checksum clears feature 0, and tso off clears both TCP segmentation features, 4 and 5.
  EXPECT_FALSE(D().features->at(0).active);
  EXPECT_FALSE(D().features->at(4).active);
  EXPECT_FALSE(D().features->at(5).active);
  ctx_->journal.Undo();
  // Undo turns all three features back on in one command.
  EXPECT_EQ(k_->calls.back(),
            "ethtool -K vmnic1 rx-checksum on tx-tcp-segmentation on tx-tcp6-segmentation on");
  EXPECT_TRUE(D().features->at(5).active);
}

TEST_F(NicOps, EepromBytesAreWrittenAndTheOldOnesPutBack) {
  // The byte at offset 3 is written as a one-byte write with the driver's magic.
  Nic()->SetEepromValue(0x10fb8086, 3, 0xaa);
  EXPECT_EQ(k_->calls, Lines{"ethtool -E vmnic1 magic 0x10fb8086 offset 3 length 1"});
  EXPECT_EQ(D().eeprom->at(3), 0xaa);
  ctx_->journal.Undo();
  EXPECT_EQ(D().eeprom->at(3), 3);

  const std::string file = (dir_ / "eeprom.bin").string();
  std::filesystem::create_directories(dir_);
  {
    std::ofstream out(file, std::ios::binary);
    // Three bytes are written from offset 0, so byte 3 keeps its value of 3.
    out << "\x01\x02\x03";
  }
  Nic()->SetEepromFromFile(0x10fb8086, file);
  EXPECT_EQ(std::vector<uint8_t>(D().eeprom->begin(), D().eeprom->begin() + 4),
            (std::vector<uint8_t>{1, 2, 3, 3}));
  ctx_->journal.Undo();
  EXPECT_EQ(D().eeprom->at(0), 0);

  k_->calls.clear();
  // A value over one byte, an unreadable file and an empty file are all refused before any command
  // is sent.
  ExpectThrow([&] { Nic()->SetEepromValue(0x10fb8086, 0, 256); }, "one byte, 0 to 255");
  ExpectThrow([&] { Nic()->SetEepromFromFile(1, (dir_ / "none").string()); }, "Cannot read");
  const std::string empty = (dir_ / "empty.bin").string();
  std::ofstream{empty};
  ExpectThrow([&] { Nic()->SetEepromFromFile(0x10fb8086, empty); }, "the file is empty");
  EXPECT_TRUE(k_->calls.empty());
  // A wrong magic is refused, and the dump stays unchanged.
  ExpectThrow([&] { Nic()->SetEepromValue(1, 0, 1); }, "wrong EEPROM magic");
  EXPECT_EQ(D().eeprom->at(0), 0);
}

TEST_F(NicOps, RestartingNegotiationIsOneStepWithNothingToTakeBack) {
  // Undo adds no command, since a restart has no earlier state to go back to.
  Nic()->RestartNegotiation();
  ctx_->journal.Undo();
  EXPECT_EQ(k_->calls, Lines{"ethtool -r vmnic1"});
}

// --- What a driver lacks.

TEST_F(NicOps, WhatTheDriverLacksIsSaidInItsWords) {
  // vmnic2 has no driver record; each case must name what the driver lacks and send at most one
  // command.
  const std::pair<std::function<void(HostCtl::Backend::Pnic&)>, const char*> cases[] = {
      {[](auto& n) { n.GetSpeed(); }, "link settings"},
      {[](auto& n) { n.SetSpeedDuplex(100, 1); }, "link settings"},
      {[](auto& n) {
         PnicRingParams a, b;
         n.GetRingParams(a, b);
       },
       "ring parameters"},
      {[](auto& n) {
         n.SetRingParams({0, 1, 0, 0, 0});
       },
       "ring parameters"},
      {[](auto& n) {
         PnicCoalesceParams p;
         n.GetCoalesceParams(p);
       },
       "interrupt coalescing"},
      {[](auto& n) { n.SetPauseParams({}); }, "pause parameters"},
      {[](auto& n) {
         PnicNetqueueInfo q;
         n.GetNetqueueInfo(q);
       },
       "channels"},
      {[](auto& n) {
         PnicOffloadSettings o;
         n.GetOffloadSettings(o);
       },
       "offload features"},
      {[](auto& n) {
         std::vector<uint8_t> b;
         n.GetEepromDump(b, 0, 0);
       },
       "EEPROM access"},
      {[](auto& n) { n.SetEepromValue(0, 0, 1); }, "EEPROM access"},
      {[](auto& n) {
         std::vector<uint32_t> w;
         n.GetRegisterDump(w);
       },
       "register dumps"},
      {[](auto& n) {
         PnicSelfTestResult r;
         n.RunSelfTest(r, true);
       },
       "self tests"}};
  for (const auto& [call, what] : cases) {
    k_->calls.clear();
    auto nic = Nic("vmnic2");
    ExpectThrow([&] { call(*nic); },
                std::string("vmnic2: the driver veth does not support ") + what);
    EXPECT_TRUE(k_->calls.empty() || k_->calls.size() == 1) << what;
  }
  // The readings every NIC listing makes are "not supported", not errors.
  PnicPauseParams pause;
  pause.rx = true;
  // The pause reading gives not supported and clears rx instead of throwing.
  Nic("vmnic2")->GetPauseParams(pause);
  EXPECT_FALSE(pause.supported);
  EXPECT_FALSE(pause.rx);
  // peer1 was never added, so it is the NIC itself that is missing.
  ExpectThrow([&] { Nic("peer1")->GetSpeed(); }, "There is no physical NIC named peer1");
}

// --- DCB and the PCI device.

TEST_F(NicOps, DcbModeCapabilitiesAndIeeeConfiguration) {
  LinuxNet::DcbInfo dcb;
  dcb.enabled = true;
  dcb.capabilities = LinuxNet::DcbCapabilities{true, true, false, 0x80, 0x80, false, 0};
  LinuxNet::DcbIeee ieee;
  LinuxNet::DcbPfc pfc;
  pfc.capability = 8;
  pfc.enabled = 0x08;
  // A delay of 300 and a request count of 1000 do not fit the record's byte, so both read back as
  // 255.
  pfc.delay = 300;
  pfc.requests[3] = 1000;
  pfc.indications[3] = 7;
  ieee.pfc = pfc;
  // Three app entries whose first fields, 1, 5 and 9, read as Ethertype, DSCP and Unknown.
  ieee.apps = {{1, 3, 0x8906}, {5, 4, 26}, {9, 1, 1}};
  dcb.ieee = ieee;
  struct Case {
    std::optional<uint8_t> dcbx;
    uint32_t mode;
  };
  // A dcbx value that is absent, 0x0c, 0x04 or 0x01 maps to unknown, IEEE, CEE or unknown.
  for (const Case& c : {Case{std::nullopt, DcbModeUnknown}, Case{0x0c, DcbModeIeee},
                        Case{0x04, DcbModeCee}, Case{0x01, DcbModeUnknown}}) {
    dcb.dcbx = c.dcbx;
    D().dcb = dcb;
    EXPECT_EQ(LinuxHost::MakeDcb(*ctx_, "vmnic1")->GetMode(), c.mode);
  }
  auto d = LinuxHost::MakeDcb(*ctx_, "vmnic1");
  EXPECT_TRUE(d->IsEnabled());
  EXPECT_TRUE(d->IsPfcEnabled());
  EXPECT_EQ(d->GetPfcConfig(), 0x08);
  EXPECT_TRUE(d->GetCapabilities().priorityFlowControl);
  EXPECT_EQ(d->GetCapabilities().pfcTrafficClasses, 0x80);
  DcbIeeePfcConfig config = d->GetIeeePfcConfig();
  EXPECT_EQ(config.delay, 255); // Capped to the record's byte.
  EXPECT_EQ(config.sentFrames[3], 255);
  EXPECT_EQ(config.receivedFrames[3], 7);
  std::vector<DcbAppInfo> apps = d->GetAppInfo();
  ASSERT_EQ(apps.size(), 3u);
  EXPECT_EQ(apps[0].appType, "Ethertype");
  EXPECT_EQ(apps[0].protocolId, std::to_string(0x8906));
  EXPECT_EQ(apps[1].appType, "DSCP");
  EXPECT_EQ(apps[2].appType, "Unknown");
  // Without ETS in the IEEE record the reading throws.
  ExpectThrow([&] { d->GetIeeeEtsConfig(); }, "vmnic1: the driver reports no IEEE ETS");
  LinuxNet::DcbEts ets;
  ets.willing = 1;
  ets.etsCapability = 8;
  // A creditBasedShaper of 0 reads as "Not Supported".
  ets.creditBasedShaper = 0;
  ets.txBandwidth = {10, 20, 30, 40, 0, 0, 0, 0};
  ets.tsa = {2, 2, 2, 2, 0, 0, 0, 0};
  ets.priorityTc = {0, 1, 2, 3, 0, 1, 2, 3};
  ets.recommendedBandwidth = {25, 25, 25, 25, 0, 0, 0, 0};
  D().dcb->ieee->ets = ets;
  DcbIeeeEtsConfig etsConfig = LinuxHost::MakeDcb(*ctx_, "vmnic1")->GetIeeeEtsConfig();
  EXPECT_EQ(etsConfig.willing, 1);
  EXPECT_EQ(etsConfig.supportedCapacity, 8);
  EXPECT_EQ(etsConfig.creditBasedShaper, "Not Supported");
  EXPECT_EQ(etsConfig.txBandwidth, ets.txBandwidth);
  EXPECT_EQ(etsConfig.tsaTable, ets.tsa);
  EXPECT_EQ(etsConfig.priorityAssignment, ets.priorityTc);
  EXPECT_EQ(etsConfig.recommendedBandwidth, ets.recommendedBandwidth);
  ExpectThrow([&] { LinuxHost::MakeDcb(*ctx_, "vmnic2")->IsEnabled(); },
              "vmnic2: the driver veth does not support DCB");
}

TEST_F(NicOps, PciDeviceFromSysfs) {
  EXPECT_EQ(Nic()->GetPciDevice(), nullptr); // A lab NIC has no device.
  LinuxNet::Link& link = k_->links[1];
  link.parentBus = "pci";
  link.parentDevice = "0000:3b:00.0";
  auto device = Nic()->GetPciDevice();
  ASSERT_TRUE(device);
  EXPECT_EQ(device->GetAddress(), "0000:3b:00.0");
  // Without the sysfs vendor and device files the vendor name is Unknown.
  EXPECT_EQ(device->GetVendorName(), "Unknown");
  k_->files["/sys/bus/pci/devices/0000:3b:00.0/vendor"] = "0x8086\n";
  k_->files["/sys/bus/pci/devices/0000:3b:00.0/device"] = "0x10fb\n";
  device = Nic()->GetPciDevice();
  // With a pci.ids database present the names come from it; without one, the raw sysfs IDs are
  // shown with the newline dropped.
  const bool named = std::filesystem::exists("/usr/share/misc/pci.ids") ||
                     std::filesystem::exists("/usr/share/hwdata/pci.ids");
  if (!named) {
    EXPECT_EQ(device->GetVendorName(), "0x8086");
    EXPECT_EQ(device->GetDeviceName(), "0x10fb");
  } else {
    EXPECT_NE(device->GetVendorName(), "Unknown");
  }
  // The description joins PhyDev, the parent bus and the driver name.
  EXPECT_EQ(Nic()->GetPseudoDeviceDescription(), "PhyDev:pci:ixgbe");
}

} // namespace
