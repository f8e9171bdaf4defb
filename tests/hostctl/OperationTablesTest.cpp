//===- OperationTablesTest.cpp - The operation tables, read back ----------===//
//
// Every operation of every table is called twice with default arguments:
// on the backend's default object, where it must be not available under its
// own name, and through the public handle over a backend whose objects are
// made from the same tables and report which operation was reached, which
// must be the operation of the same class and name.
//
//===----------------------------------------------------------------------===//
#include "HostCtl/Lib.h"
#include "HostCtl/Session.h"
#include "TvkCtl/Network/DcbInfoImpl.h"
#include "TvkCtl/Network/DnsConfigImpl.h"
#include "TvkCtl/Network/HostsFile.h"
#include "TvkCtl/Network/IpSecConfigImpl.h"
#include "TvkCtl/Network/NetstackInstanceImpl.h"
#include "TvkCtl/Network/NetworkInfoImpl.h"
#include "TvkCtl/Network/PnicImpl.h"
#include "TvkCtl/Network/RoutingInfoImpl.h"
#include "TvkCtl/Network/Switching.h"
#include "TvkCtl/Network/TvkNicImpl.h"
#include "TvkCtl/Resource/ResourceInfoImpl.h"
#include "TvkCtl/System/ModuleImpl.h"
#include "TvkCtl/System/SystemInfoImpl.h"
#include "backend/Backend.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

namespace {

namespace Ops = HostCtl::Backend;

/// A value for a parameter of type \p T that the call may read or fill.
template <class T> std::remove_cvref_t<T>& Default() {
  using Value = std::remove_cvref_t<T>;
  // Checked before the generic branch because a `static Value value{}` cannot be declared for an
  // abstract type; the static_assert stops the build if an abstract parameter appears that an
  // Ops::NetstackInstance cannot be bound to.
  if constexpr (std::is_abstract_v<Value>) {
    // The one abstract parameter: the netstack handed to AddNetstackInstance.
    static_assert(std::is_base_of_v<Value, Ops::NetstackInstance>);
    // Being static, this one object is handed to every call that takes the abstract parameter, and
    // anything an operation writes into it stays for later calls.
    static Ops::NetstackInstance instance;
    return instance;
  } else if constexpr (std::is_same_v<Value, HostCtl::Network::IpAddress>) {
    // Built from a default Ipv4Address instead of going through the generic `value{}` below, so
    // every IpAddress parameter starts out holding an IPv4 address.
    static Value address(HostCtl::Network::Ipv4Address{});
    return address;
  } else {
    // Each other parameter type gets one value-initialised static, shared by every call that takes
    // that type; the non-const reference binds to const&, & and by-value parameters alike, so
    // out-parameters filled by one call are seen by the next.
    static Value value{};
    return value;
  }
}

// Deduces the class, return type and parameter pack from the member pointer and passes one
// Default<A>() per parameter; the result is dropped because the tests judge each call only by the
// exception it throws.
template <class C, class R, class... A> void Invoke(C& object, R (C::*operation)(A...)) {
  (object.*operation)(Default<A>()...);
}
// A second overload is needed because a pointer to a const member function does not match `R
// (C::*)(A...)`.
template <class C, class R, class... A> void Invoke(C& object, R (C::*operation)(A...) const) {
  (object.*operation)(Default<A>()...);
}

/// One operation of a table, called on some object.
struct Call {
  // The part after the first "::" is compared with the operation a NotAvailableException reports.
  std::string name;          ///< "Class::Operation".
  // Built by CALL, which captures the object by reference, so each object must outlive its calls;
  // in both tests they live in the same test body.
  std::function<void()> run; ///< Calls it with default arguments.
};

/// Which operation a recording object was reached by.
struct Reached {
  // Thrown rather than returned, so an override of any return type can stop at once without having
  // to produce a value.
  std::string name; ///< "Class::Operation".
};
// [[noreturn]] lets the RECORD bodies, which have no return statement, compile for non-void Ret.
[[noreturn]] void Reach(const char* table, const char* operation) {
  // Builds the same "Table::Operation" text as CALL's `#Table "::" #Name`, so the second test can
  // compare the two strings directly.
  throw Reached{std::string(table) + "::" + operation};
}

// Objects whose every operation reports itself.
#define RECORD(Table, Ret, Name, Params, Qual)                                                     \
  Ret Name Params Qual override {                                                                  \
    Reach(#Table, #Name);                                                                          \
  }
// Defining HOST_OP before the include turns each line of the table into an override that reports
// this table's name; `override` makes the build fail if a line matches no virtual operation of the
// base.
class RecordingNetwork : public Ops::Network {
#define HOST_OP(Ret, Name, Params, Args, Qual) RECORD(Network, Ret, Name, Params, Qual)
#include "backend/Network.def"
};
class RecordingKernelNics : public Ops::KernelNics {
#define HOST_OP(Ret, Name, Params, Args, Qual) RECORD(KernelNics, Ret, Name, Params, Qual)
#include "backend/KernelNics.def"
};
class RecordingNetstackInstance : public Ops::NetstackInstance {
#define HOST_OP(Ret, Name, Params, Args, Qual) RECORD(NetstackInstance, Ret, Name, Params, Qual)
#include "backend/NetstackInstance.def"
};
class RecordingRouting : public Ops::Routing {
#define HOST_OP(Ret, Name, Params, Args, Qual) RECORD(Routing, Ret, Name, Params, Qual)
#include "backend/Routing.def"
};
class RecordingSwitches : public Ops::Switches {
#define HOST_OP(Ret, Name, Params, Args, Qual) RECORD(Switches, Ret, Name, Params, Qual)
#include "backend/Switches.def"
};
class RecordingPortGroup : public Ops::PortGroup {
#define HOST_OP(Ret, Name, Params, Args, Qual) RECORD(PortGroup, Ret, Name, Params, Qual)
#include "backend/PortGroup.def"
};
class RecordingDVPort : public Ops::DVPort {
#define HOST_OP(Ret, Name, Params, Args, Qual) RECORD(DVPort, Ret, Name, Params, Qual)
#include "backend/DVPort.def"
};
class RecordingPnic : public Ops::Pnic {
#define HOST_OP(Ret, Name, Params, Args, Qual) RECORD(Pnic, Ret, Name, Params, Qual)
#include "backend/Pnic.def"
};
class RecordingDcb : public Ops::Dcb {
#define HOST_OP(Ret, Name, Params, Args, Qual) RECORD(Dcb, Ret, Name, Params, Qual)
#include "backend/Dcb.def"
};
class RecordingDns : public Ops::Dns {
#define HOST_OP(Ret, Name, Params, Args, Qual) RECORD(Dns, Ret, Name, Params, Qual)
#include "backend/Dns.def"
};
class RecordingHostsTable : public Ops::HostsTable {
#define HOST_OP(Ret, Name, Params, Args, Qual) RECORD(HostsTable, Ret, Name, Params, Qual)
#include "backend/HostsTable.def"
};
class RecordingIpSec : public Ops::IpSec {
#define HOST_OP(Ret, Name, Params, Args, Qual) RECORD(IpSec, Ret, Name, Params, Qual)
#include "backend/IpSec.def"
};
class RecordingSystem : public Ops::System {
#define HOST_OP(Ret, Name, Params, Args, Qual) RECORD(System, Ret, Name, Params, Qual)
#include "backend/System.def"
};
class RecordingModule : public Ops::Module {
#define HOST_OP(Ret, Name, Params, Args, Qual) RECORD(Module, Ret, Name, Params, Qual)
#include "backend/Module.def"
};
class RecordingResource : public Ops::Resource {
#define HOST_OP(Ret, Name, Params, Args, Qual) RECORD(Resource, Ret, Name, Params, Qual)
#include "backend/Resource.def"
};

// Every factory hands out a recording object and ignores its arguments, so any handle built over
// this backend ends in a recording override.
class RecordingHost : public Ops::Backend {
public:
  // The first test expects this text from GetHost on exceptions thrown by the plain Ops objects,
  // which this host does not make, so that text comes from the host selected in SetUp.
  std::string Describe() const override { return "a recording host"; }
  std::unique_ptr<Ops::Network> MakeNetwork() override {
    return std::make_unique<RecordingNetwork>();
  }
  // The factory's return type is TvKernelNicInfo, so RecordingKernelNics, through Ops::KernelNics,
  // must convert to that pointer type.
  std::unique_ptr<HostCtl::Network::TvKernelNicInfo> MakeKernelNics() override {
    return std::make_unique<RecordingKernelNics>();
  }
  // The constructor arguments are dropped: the recording object only reports which operation was
  // reached, whatever netstack it was asked for.
  std::unique_ptr<HostCtl::Network::NetstackInstance>
  MakeNewNetstackInstance(const std::string&, uint32_t, const std::string&, bool, uint32_t,
                          const std::string&) override {
    return std::make_unique<RecordingNetstackInstance>();
  }
  std::unique_ptr<Ops::Routing> MakeRouting(const std::string&) override {
    return std::make_unique<RecordingRouting>();
  }
  std::unique_ptr<Ops::Switches> MakeSwitches() override {
    return std::make_unique<RecordingSwitches>();
  }
  std::unique_ptr<Ops::PortGroup> MakePortGroup(const std::string&) override {
    return std::make_unique<RecordingPortGroup>();
  }
  std::unique_ptr<Ops::DVPort> MakeDVPort(const HostCtl::Network::DVPortParam&) override {
    return std::make_unique<RecordingDVPort>();
  }
  std::unique_ptr<Ops::Pnic> MakePnic(const std::string&) override {
    return std::make_unique<RecordingPnic>();
  }
  std::unique_ptr<Ops::Dcb> MakeDcb(const std::string&) override {
    return std::make_unique<RecordingDcb>();
  }
  std::unique_ptr<Ops::Dns> MakeDns(const std::string&) override {
    return std::make_unique<RecordingDns>();
  }
  std::unique_ptr<Ops::HostsTable> MakeHostsTable() override {
    return std::make_unique<RecordingHostsTable>();
  }
  std::unique_ptr<Ops::IpSec> MakeIpSec() override { return std::make_unique<RecordingIpSec>(); }
  std::unique_ptr<Ops::System> MakeSystem() override { return std::make_unique<RecordingSystem>(); }
  std::unique_ptr<Ops::Module> MakeModule(const std::string&) override {
    return std::make_unique<RecordingModule>();
  }
  std::unique_ptr<Ops::Resource> MakeResource() override {
    return std::make_unique<RecordingResource>();
  }
};

// Has the factory shape RegisterFactory takes; the name argument is ignored.
std::unique_ptr<Ops::Backend> MakeRecordingHost(const std::string&) {
  return std::make_unique<RecordingHost>();
}

/// Appends a call of every operation of a table on \p object, whose class
/// \p Class must have each with the table's very signature.
#define CALL(Table, Class, object, Ret, Name, Params, Qual)                                        \
  calls.push_back({#Table "::" #Name, [&object] {                                                  \
                     Invoke(object, static_cast<Ret(Class::*) Params Qual>(&Class::Name));         \
                   }});

class OperationTablesTest : public ::testing::Test {
protected:
  // The recording host takes the place of the Linux host, whose module must
  // not be loaded by accident.
  void SetUp() override {
    ::setenv("OSTRACLI_LINUX_MODULE", "/nonexistent/host-linux.so", 1);
    // Registering under "linux" takes the place of the factory for that name, so the SetHost call
    // below selects the recording host.
    Ops::RegisterFactory("linux", MakeRecordingHost);
    HostCtl::Session::SetHost("linux");
  }
  // Undoes SetUp: the "linux" factory is replaced by nullptr and the current backend is reset, so
  // the recording host does not carry over into other tests.
  void TearDown() override {
    Ops::RegisterFactory("linux", nullptr);
    Ops::ResetCurrent();
    ::unsetenv("OSTRACLI_LINUX_MODULE");
  }
};

// These are the plain Ops classes, not recording ones, so each call runs the base implementation,
// which must throw NotAvailableException naming the operation and the current host.
TEST_F(OperationTablesTest, EveryDefaultIsNotAvailableUnderItsOwnName) {
  Ops::Network network;
  Ops::KernelNics kernelNics;
  Ops::NetstackInstance netstack;
  Ops::Routing routing;
  Ops::Switches switches;
  Ops::PortGroup portGroup;
  Ops::DVPort dvPort;
  Ops::Pnic pnic;
  Ops::Dcb dcb;
  Ops::Dns dns;
  Ops::HostsTable hosts;
  Ops::IpSec ipSec;
  Ops::System system;
  Ops::Module module;
  Ops::Resource resource;
  // Filled by the CALL expansions below, one entry per table line, in table order.
  std::vector<Call> calls;
// Each HOST_OP binds the next table to its object; Params and Qual rebuild the exact member
// pointer type, so a table line whose signature differs from the class's fails to compile instead
// of picking another overload.
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(Network, Ops::Network, network, Ret, Name, Params, Qual)
#include "backend/Network.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(KernelNics, Ops::KernelNics, kernelNics, Ret, Name, Params, Qual)
#include "backend/KernelNics.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(NetstackInstance, Ops::NetstackInstance, netstack, Ret, Name, Params, Qual)
#include "backend/NetstackInstance.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(Routing, Ops::Routing, routing, Ret, Name, Params, Qual)
#include "backend/Routing.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(Switches, Ops::Switches, switches, Ret, Name, Params, Qual)
#include "backend/Switches.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(PortGroup, Ops::PortGroup, portGroup, Ret, Name, Params, Qual)
#include "backend/PortGroup.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(DVPort, Ops::DVPort, dvPort, Ret, Name, Params, Qual)
#include "backend/DVPort.def"
#define HOST_OP(Ret, Name, Params, Args, Qual) CALL(Pnic, Ops::Pnic, pnic, Ret, Name, Params, Qual)
#include "backend/Pnic.def"
#define HOST_OP(Ret, Name, Params, Args, Qual) CALL(Dcb, Ops::Dcb, dcb, Ret, Name, Params, Qual)
#include "backend/Dcb.def"
#define HOST_OP(Ret, Name, Params, Args, Qual) CALL(Dns, Ops::Dns, dns, Ret, Name, Params, Qual)
#include "backend/Dns.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(HostsTable, Ops::HostsTable, hosts, Ret, Name, Params, Qual)
#include "backend/HostsTable.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(IpSec, Ops::IpSec, ipSec, Ret, Name, Params, Qual)
#include "backend/IpSec.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(System, Ops::System, system, Ret, Name, Params, Qual)
#include "backend/System.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(Module, Ops::Module, module, Ret, Name, Params, Qual)
#include "backend/Module.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(Resource, Ops::Resource, resource, Ret, Name, Params, Qual)
#include "backend/Resource.def"

  // A fixed total over all fifteen tables: adding or removing a table line changes calls.size()
  // and fails this check until the number is updated; being an EXPECT, the calls below still run.
  EXPECT_EQ(calls.size(), 194u) << "a table gained or lost a line: count it here";
  for (const Call& call : calls) {
    // Strips the table name: for "Network::Op", find returns 7, so substr starts at 9 and gives
    // "Op".
    const std::string operation = call.name.substr(call.name.find("::") + 2);
    try {
      // An exception of any other type escapes this try and fails the test as uncaught.
      call.run();
      ADD_FAILURE() << call.name << " answered instead of being not available";
    } catch (const HostCtl::Lib::NotAvailableException& error) {
      EXPECT_EQ(error.GetOperation(), operation) << call.name;
      EXPECT_EQ(error.GetHost(), "a recording host") << call.name;
    }
  }
}

// The handles are the TvkCtl implementations; each must pass an operation on to the object the
// current backend makes, which here is one of RecordingHost's objects.
TEST_F(OperationTablesTest, EveryHandleForwardsEachOperationToItsOwn) {
  TvkCtl::Network::NetworkInfoImpl network;
  TvkCtl::Network::TvKernelNicInfoImpl kernelNics;
  // The constructor arguments only have to be accepted; the recording factories ignore them.
  TvkCtl::Network::NetstackInstanceImpl netstack("ns1", 11000, "newreno", true, 2, "off");
  TvkCtl::Network::RoutingInfoImpl routing("defaultTcpipStack");
  TvkCtl::Network::VirtualSwitchInfoImpl switches;
  TvkCtl::Network::PortGroupImpl portGroup("Management Network");
  TvkCtl::Network::DVPortImpl dvPort(HostCtl::Network::DVPortParam{});
  TvkCtl::Network::PnicImpl pnic("vmnic0");
  TvkCtl::Network::DcbInfoImpl dcb("vmnic0");
  TvkCtl::Network::DnsConfigImpl dns("defaultTcpipStack");
  TvkCtl::Network::HostsFile hosts;
  TvkCtl::Network::IpSecConfigImpl ipSec;
  TvkCtl::System::SystemInfoImpl system;
  TvkCtl::System::ModuleImpl module("e1000");
  TvkCtl::Resource::ResourceInfoImpl resource;
  std::vector<Call> calls;
  using namespace TvkCtl::Network;
// Here CALL takes the handle's class, so the member pointer is resolved on the handle; an
// operation the handle lacks, or has with another signature, fails to compile.
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(Network, NetworkInfoImpl, network, Ret, Name, Params, Qual)
#include "backend/Network.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(KernelNics, TvKernelNicInfoImpl, kernelNics, Ret, Name, Params, Qual)
#include "backend/KernelNics.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(NetstackInstance, NetstackInstanceImpl, netstack, Ret, Name, Params, Qual)
#include "backend/NetstackInstance.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(Routing, RoutingInfoImpl, routing, Ret, Name, Params, Qual)
#include "backend/Routing.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(Switches, VirtualSwitchInfoImpl, switches, Ret, Name, Params, Qual)
#include "backend/Switches.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(PortGroup, PortGroupImpl, portGroup, Ret, Name, Params, Qual)
#include "backend/PortGroup.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(DVPort, DVPortImpl, dvPort, Ret, Name, Params, Qual)
#include "backend/DVPort.def"
#define HOST_OP(Ret, Name, Params, Args, Qual) CALL(Pnic, PnicImpl, pnic, Ret, Name, Params, Qual)
#include "backend/Pnic.def"
#define HOST_OP(Ret, Name, Params, Args, Qual) CALL(Dcb, DcbInfoImpl, dcb, Ret, Name, Params, Qual)
#include "backend/Dcb.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(Dns, DnsConfigImpl, dns, Ret, Name, Params, Qual)
#include "backend/Dns.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(HostsTable, HostsFile, hosts, Ret, Name, Params, Qual)
#include "backend/HostsTable.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(IpSec, IpSecConfigImpl, ipSec, Ret, Name, Params, Qual)
#include "backend/IpSec.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(System, TvkCtl::System::SystemInfoImpl, system, Ret, Name, Params, Qual)
#include "backend/System.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(Module, TvkCtl::System::ModuleImpl, module, Ret, Name, Params, Qual)
#include "backend/Module.def"
#define HOST_OP(Ret, Name, Params, Args, Qual)                                                     \
  CALL(Resource, TvkCtl::Resource::ResourceInfoImpl, resource, Ret, Name, Params, Qual)
#include "backend/Resource.def"

  // The same total as the first test, so both tests walk the same table lines.
  EXPECT_EQ(calls.size(), 194u);
  for (const Call& call : calls) {
    try {
      call.run();
      // Reached only when the call returned normally, that is, the handle answered without calling
      // into the backend.
      ADD_FAILURE() << call.name << " never reached the backend";
    } catch (const Reached& reached) {
      // Compares the table and operation the recording object reports with the line that was
      // called, so a handle that forwards to a different operation fails here, even one with the
      // same signature.
      EXPECT_EQ(reached.name, call.name);
    }
  }
}

} // namespace
