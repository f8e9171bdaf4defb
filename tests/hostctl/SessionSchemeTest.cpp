//===- SessionSchemeTest.cpp - Which backend serves a --host value ---------===//
//
// The session knows no backend by name: each registers the values it claims.
// These cases pin down which value goes where (an exact scheme, a prefix
// ending in ':', everything else to the simulated host), what a module that
// cannot be loaded answers, and that a choice of host reaches the simulated
// host's factory whole.
//
//===----------------------------------------------------------------------===//
#include "HostCtl/Lib.h"
#include "HostCtl/Session.h"
#include "TvkCtl/Network/DnsConfigImpl.h"
#include "backend/Backend.h"
#include "model/Store.h"

#include "../support/ScratchHost.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace Ops = HostCtl::Backend;

/// A backend that says which --host value it was made for.
class NamedHost final : public Ops::Backend {
public:
  explicit NamedHost(std::string spec) : spec_(std::move(spec)) {}
  std::string Describe() const override { return "made for " + spec_; }

private:
  std::string spec_;
};

std::unique_ptr<Ops::Backend> MakeNamedHost(const std::string& spec) {
  return std::make_unique<NamedHost>(spec);
}

std::string NoModulePath() {
  return "/nonexistent/ostra-test-module.so";
}

class SessionSchemeTest : public ::testing::Test {
protected:
  void SetUp() override { ::setenv("OSTRACLI_LINUX_MODULE", "/nonexistent/host-linux.so", 1); }
  void TearDown() override {
    for (const char* scheme : {"exact", "pre:", "gone", "gone:"}) {
      Ops::RegisterFactory(scheme, nullptr);
      Ops::RegisterModule(scheme, {});
    }
    Ops::ResetCurrent();
    ::unsetenv("OSTRACLI_LINUX_MODULE");
  }

  /// The backend's description after choosing \p spec, or the refusal's text.
  static std::string Choose(const std::string& spec) {
    try {
      HostCtl::Session::SetHost(spec);
      return Ops::Current().Describe();
    } catch (const HostCtl::Lib::HostCtlException& e) {
      return std::string("refused: ") + e.what();
    }
  }
};

TEST_F(SessionSchemeTest, ASchemeClaimsItsValueAndAPrefixClaimsWhatStartsWithIt) {
  Ops::RegisterFactory("exact", MakeNamedHost);
  Ops::RegisterFactory("pre:", MakeNamedHost);

  EXPECT_EQ(Choose("exact"), "made for exact");
  EXPECT_EQ(Choose("pre:one"), "made for pre:one");
  EXPECT_EQ(Choose("pre:"), "made for pre:");
  EXPECT_FALSE(HostCtl::Session::IsSimulatedHost("exact"));
  EXPECT_FALSE(HostCtl::Session::IsSimulatedHost("pre:two"));

  // Neither claims more than that: these are the simulated host's paths.
  for (const char* path : {"exact:x", "pre", "exactly", "dir/pre:x", "./exact", ""})
    EXPECT_TRUE(HostCtl::Session::IsSimulatedHost(path)) << path;
}

TEST_F(SessionSchemeTest, TheLinuxHostsValuesAreClaimedBeforeItsModuleIsLoaded) {
  // Claimed by the module's registration alone; the module is not there.
  for (const char* spec : {"linux", "netns:lab"}) {
    EXPECT_FALSE(HostCtl::Session::IsSimulatedHost(spec)) << spec;
    EXPECT_EQ(Choose(spec), std::string("refused: The host ") + spec +
                                " needs the Linux host module (host-linux.so), which this "
                                "ostracli does not have");
  }
  // Only those two forms.
  for (const char* path : {"netns", "linux:x", "linux.db"})
    EXPECT_TRUE(HostCtl::Session::IsSimulatedHost(path)) << path;
}

TEST_F(SessionSchemeTest, AModuleThatCannotBeLoadedRefusesItsHostEveryTime) {
  Ops::RegisterModule("gone:", {&NoModulePath, "the gone module"});
  const std::string refusal =
      "refused: The host gone:a needs the gone module, which this ostracli does not have";
  EXPECT_EQ(Choose("gone:a"), refusal);
  // Refused again, and no other host takes its place.
  EXPECT_EQ(Choose("gone:a"), refusal);
  try {
    Ops::Current();
    ADD_FAILURE() << "a refused host was replaced";
  } catch (const HostCtl::Lib::HostCtlException& e) {
    EXPECT_EQ(std::string("refused: ") + e.what(), refusal);
  }
  // A module removed gives its values back to the simulated host.
  Ops::RegisterModule("gone:", {});
  EXPECT_TRUE(HostCtl::Session::IsSimulatedHost("gone:a"));
}

TEST_F(SessionSchemeTest, AFactoryTakesPrecedenceOverTheModuleOfItsScheme) {
  Ops::RegisterModule("gone", {&NoModulePath, "the gone module"});
  Ops::RegisterFactory("gone", MakeNamedHost);
  EXPECT_EQ(Choose("gone"), "made for gone");
}

TEST_F(SessionSchemeTest, TheSimulatedHostServesPathsAndTheDefaultHostIsMadeFromTheDemo) {
  const std::string path =
      (std::filesystem::temp_directory_path() / ("scheme-" + std::to_string(::getpid()) + ".db"))
          .string();
  std::filesystem::remove(path);
  // A path that does not exist is refused when it is first used, unless it
  // is the default host.
  HostCtl::Session::SetHost(path);
  EXPECT_THROW(HostCtl::Session::BeginCommand(false), HostCtl::Lib::HostCtlException);
  EXPECT_FALSE(std::filesystem::exists(path));
  Ops::ResetCurrent();
  Model::Store::CloseHost();
  HostCtl::Session::SetHost(path, true);
  EXPECT_EQ(Ops::Current().Describe(), "the simulated host");
  HostCtl::Session::BeginCommand(false);
  HostCtl::Session::EndCommand(true);
  EXPECT_TRUE(std::filesystem::exists(path));
  Ops::ResetCurrent();
  Model::Store::CloseHost();
  std::filesystem::remove(path);
}

TEST(SimulatedHostStoreTest, AHandleKeepsItsStoreWhenTheSessionDropsItsBackend) {
  TestSupport::ScratchHost host("handle-store",
                                R"json({"netstacks": [{"key": "defaultTcpipStack"}],
               "dns": [{"netstack": "defaultTcpipStack", "servers": ["10.0.0.53"]}]})json");
  TvkCtl::Network::DnsConfigImpl dns("defaultTcpipStack");
  const std::vector<std::string> before = dns.GetNameServers();
  ASSERT_EQ(before.size(), 1u);
  // The backend that made the handle's operations object goes away (another
  // host is chosen, or a test resets the session): the handle still works on
  // the store it was given, and reads what it read before.
  Ops::ResetCurrent();
  EXPECT_EQ(dns.GetNameServers(), before);
  Ops::ResetCurrent();
}

} // namespace
