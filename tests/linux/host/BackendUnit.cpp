//===- tests/linux/host/BackendUnit.cpp - The Linux backend linked in ------===//
//
// The classification of links, the state file beside a namespace, and the
// backend chosen through the session with its factory registered directly.
//
//===----------------------------------------------------------------------===//
#include "Host.h"
#include "State.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Session.h"
#include "LinuxNet/Files.h"
#include "TvkCtl/Network/Switching.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

// Registers the host factories; the session test calls it before choosing a host.
extern "C" void OstraHost_Register();

namespace {

// Only the name, kind and parent bus are set, which are the fields the classification cases vary;
// every other field keeps its default.
LinuxNet::Link MakeLink(const std::string& name, const std::string& kind,
                        const std::string& bus = "") {
  LinuxNet::Link link;
  link.name = name;
  link.kind = kind;
  link.parentBus = bus;
  return link;
}

// A parent bus makes a NIC whatever its name or kind. A veth qualifies only if named vmnic
// followed by digits alone, so "vmnic", "vmnic1a" and "peer0" fail, and so does a vmnic-named
// bridge.
TEST(LinuxHostClassification, DeviceBackedLinksAndLabVethEndsAreNics) {
  EXPECT_TRUE(LinuxHost::IsNic(MakeLink("eth0", "", "pci")));
  EXPECT_TRUE(LinuxHost::IsNic(MakeLink("enx0", "", "usb")));
  EXPECT_TRUE(LinuxHost::IsNic(MakeLink("vmnic0", "veth")));
  EXPECT_TRUE(LinuxHost::IsNic(MakeLink("vmnic17", "veth")));
  EXPECT_FALSE(LinuxHost::IsNic(MakeLink("vmnic", "veth")));
  EXPECT_FALSE(LinuxHost::IsNic(MakeLink("vmnic1a", "veth")));
  EXPECT_FALSE(LinuxHost::IsNic(MakeLink("peer0", "veth")));
  EXPECT_FALSE(LinuxHost::IsNic(MakeLink("vmnic0", "bridge")));
  EXPECT_FALSE(LinuxHost::IsNic(MakeLink("lo", "")));
  // Being enslaved to a master at index 4 leaves the link a NIC and still keeps it from reading as
  // a kernel interface.
  LinuxNet::Link port = MakeLink("vmnic0", "veth");
  port.master = 4;
  EXPECT_TRUE(LinuxHost::IsNic(port));
  EXPECT_FALSE(LinuxHost::IsKernelInterface(port));
}

class StateFile : public ::testing::Test {
protected:
  void SetUp() override {
    // The directory carries the process id so that concurrent runs do not share state; TearDown
    // removes all of it.
    dir_ = std::filesystem::temp_directory_path() / ("lhstate" + std::to_string(::getpid()));
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

TEST_F(StateFile, OneFilePerKindRewrittenWholeAndRemovedWhenEmpty) {
  // The two 32-character directories stand for two boots' record trees, while "keep" has a
  // different shape of name, which the cleanup must leave alone.
  const std::filesystem::path boot = dir_ / "netns" / std::string(32, 'b');
  const std::filesystem::path earlier = dir_ / "netns" / std::string(32, 'a');
  std::filesystem::create_directories(earlier / "7");
  std::filesystem::create_directories(dir_ / "netns" / "keep");
  std::filesystem::create_directories(boot / "1-5"); // Of a namespace long gone.
  // The store lives under boot/42 and writes its second argument as the file "namespace", as the
  // check below reads back.
  LinuxHost::StateStore store((boot / "42").string(), "netns:lab");
  EXPECT_TRUE(store.Read("portgroup").empty());
  store.Update("portgroup", [](auto& records) { records.push_back({"4", "br0", "pg one", "10"}); });
  store.Update("ipsec-sa", [](auto& records) {
    records.push_back({"s1", "2001:db8::2 0x100 50"});
  });
  EXPECT_EQ(store.Read("portgroup"),
            (std::vector<LinuxHost::StateRecord>{{"4", "br0", "pg one", "10"}}));
  EXPECT_EQ(LinuxNet::ReadTextFile((boot / "42" / "namespace").string()), "netns:lab\n");
  // The first record of a boot removes the records of the boots before, and
  // nothing else.
  EXPECT_FALSE(std::filesystem::exists(earlier));
  EXPECT_TRUE(std::filesystem::exists(dir_ / "netns" / "keep"));
  // So are those of namespaces of this boot that are gone, where every
  // namespace alive can be seen (as root).
  EXPECT_EQ(std::filesystem::exists(boot / "1-5"), ::geteuid() != 0);
  // Neither a callback that throws after clearing the records nor a field holding a tab may touch
  // the file, so its text must stay byte for byte the same.
  const std::string before = LinuxNet::ReadTextFile((boot / "42" / "portgroup").string());
  EXPECT_THROW(store.Update("portgroup",
                            [](auto& kept) {
                              kept.clear();
                              LinuxHost::Refuse("no");
                            }),
               HostCtl::Lib::HostCtlException);
  EXPECT_THROW(store.Update("portgroup", [](auto& kept) { kept.push_back({"a\tb"}); }),
               HostCtl::Lib::HostCtlException);
  EXPECT_EQ(LinuxNet::ReadTextFile((boot / "42" / "portgroup").string()), before);
  // Emptying a kind deletes that kind's file alone, and ipsec-sa stays.
  store.Update("portgroup", [](auto& records) { records.clear(); });
  EXPECT_FALSE(std::filesystem::exists(boot / "42" / "portgroup"));
  EXPECT_TRUE(std::filesystem::exists(boot / "42" / "ipsec-sa"));
}

TEST(LinuxHostSession, TheFactoriesServeLinuxAndNetnsOnly) {
  OstraHost_Register();
  EXPECT_THROW(
      {
        try {
          // The inner catch checks the message and then rethrows, so that EXPECT_THROW still sees
          // the exception.
          HostCtl::Session::SetHost("netns:no-such-unit-ns");
        } catch (const HostCtl::Lib::HostCtlException& e) {
          EXPECT_STREQ(e.what(), "the network namespace no-such-unit-ns does not exist");
          throw;
        }
      },
      HostCtl::Lib::HostCtlException);
  EXPECT_THROW(HostCtl::Session::SetHost("netns:../x"), HostCtl::Lib::HostCtlException);
  HostCtl::Session::SetHost("linux");
  EXPECT_FALSE(HostCtl::Session::HasTransactions());
  // EndBatch with no batch open is refused.
  EXPECT_THROW(HostCtl::Session::EndBatch(false), HostCtl::Lib::HostCtlException);
  // An operation without a mapping names the command, never a made-up value.
  HostCtl::Session::ClearNotAvailable();
  TvkCtl::Network::VirtualSwitchInfoImpl switches;
  EXPECT_THROW(switches.GetDVSwitches(), HostCtl::Lib::NotAvailableException);
  EXPECT_EQ(HostCtl::Session::NotAvailableLine("network vswitch dvs corvex list"),
            "network vswitch dvs corvex list is not available on a Linux host");
  // Resets the chosen backend so that later tests in the process start without a Linux host.
  HostCtl::Backend::ResetCurrent();
}

} // namespace
