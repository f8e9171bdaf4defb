//===- Netstack.cpp - Netstack instances and the kernel IPv6 switch -------===//
//
// Netstack instances live in the netstack table. An instance created in the
// kernel has state 4660; its running maximum connection count and IPv6 switch
// are taken from the configured ones when it is created (added enabled, or
// enabled later). The kernel's IPv6 switch is kept as two settings: the
// running value and the value configured for the next boot.
//
//===----------------------------------------------------------------------===//
#include "sim/NetstackInstance.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Presence.h"
#include "model/CoreModel.h"
#include "model/IpModel.h"
#include "model/Store.h"
#include "sim/Network.h"
#include "sim/TvkNicImpl.h"

#include <algorithm>

namespace Sim {

using HostCtl::Lib::HostCtlException;
using Model::Statement;
using Model::Store;
namespace Ip = Model::Ip;

namespace {

// Linear search; the lists passed here are short, fixed ones from the Ip model.
bool Contains(const std::vector<std::string>& list, const std::string& value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// The running kernel IPv6 switch: an absent setting counts as on, and any stored value other than
// "0" is on.
bool KernelIpv6Running(Store& store) {
  return Model::GetSetting(store, Ip::kIpv6RunningSetting).value_or("1") != "0";
}

// The trailing "FROM netstack " with its space lets callers append "WHERE ..." or "ORDER BY ..."
// directly. The enum below must list the columns in this same order, because the readers address
// them by position.
#define NETSTACK_COLUMNS                                                                           \
  "key, name, state, max_conn, cur_max_conn, ccalgo, ipv6, cur_ipv6, ecn FROM netstack "
enum NetstackColumn {
  kNetstackKey,
  kNetstackName,
  kNetstackState,
  kNetstackMaxConn,
  kNetstackCurMaxConn,
  kNetstackCcalgo,
  kNetstackIpv6,
  kNetstackCurIpv6,
  kNetstackEcn
};

/// One row of NETSTACK_COLUMNS.
NetstackData ReadNetstack(const Statement& row, bool kernelIpv6) {
  NetstackData data;
  data.key = row.Text(kNetstackKey);
  data.name = row.Text(kNetstackName);
  data.state = row.Int<uint32_t>(kNetstackState);
  data.maxConnections = row.Int<uint32_t>(kNetstackMaxConn);
  data.curMaxConnections = row.Int<uint32_t>(kNetstackCurMaxConn);
  data.ccAlgorithm = row.Text(kNetstackCcalgo);
  data.ipv6 = row.Bool(kNetstackIpv6);
  data.curIpv6 = row.Bool(kNetstackCurIpv6) && kernelIpv6;
  data.ecn = row.Text(kNetstackEcn);
  return data;
}

/// Reads instance \p key; false when there is none.
bool LoadNetstack(Store& store, const std::string& key, NetstackData& data) {
  // Must run inside a transaction opened by the caller. On a miss, \p data is left as it was.
  Statement row = store.Prepare("SELECT " NETSTACK_COLUMNS "WHERE key = ?");
  row.Bind(1, key);
  if (!row.Step())
    return false;
  data = ReadNetstack(row, KernelIpv6Running(store));
  return true;
}

// Used inside write transactions, so a key removed by another caller fails here instead of
// updating zero rows without notice.
void RequireNetstack(Store& store, const std::string& key) {
  Statement row = store.Prepare("SELECT 1 FROM netstack WHERE key = ?");
  row.Bind(1, key);
  if (!row.Step())
    throw HostCtlException("Netstack instance " + key + " does not exist");
}

/// Throws when instance \p key still has interfaces; \p doing names the refused
/// action.
void RequireNoInterfaces(Store& store, const std::string& key, const std::string& doing) {
  // Collects the interface names in the host's order into one message, for example "nic0, nic1".
  // The action is refused if there is even one.
  Statement rows = store.Prepare("SELECT name FROM tvknic WHERE netstack = ? ORDER BY ord, name");
  enum { kName };
  rows.Bind(1, key);
  std::string names;
  while (rows.Step())
    names += (names.empty() ? "" : ", ") + rows.Text(kName);
  if (!names.empty())
    throw HostCtlException("Netstack instance " + key + " cannot be " + doing +
                           " while it has Tarvik network interfaces (" + names + ")");
}

// The range is inclusive: 1000 and 100000 pass, while 999 and 100001 throw.
void CheckMaxConnections(uint32_t value) {
  if (value < NetstackInstance::MIN_MAX_CONNECTIONS ||
      value > NetstackInstance::MAX_MAX_CONNECTIONS)
    throw HostCtlException("Maximum connections " + std::to_string(value) +
                           " is out of range; it must be " +
                           std::to_string(NetstackInstance::MIN_MAX_CONNECTIONS) + " to " +
                           std::to_string(NetstackInstance::MAX_MAX_CONNECTIONS));
}

void CheckCongestionControl(const std::string& name) {
  if (!Contains(Ip::CongestionControlAlgorithms(), name))
    throw HostCtlException("Unknown congestion control algorithm " + name);
}

// Accepts only the spellings listed by Ip::EcnModes(); the message names the three modes users are
// expected to type.
void CheckEcn(const std::string& status) {
  if (!Contains(Ip::EcnModes(), status))
    throw HostCtlException("Unknown ECN status " + status +
                           "; it must be disabled, enabled or echo-only");
}

} // namespace

// --- NetstackInstance ----------------------------------------------------

NetstackInstance::NetstackInstance(StorePtr store, std::string key, uint32_t maxConnections,
                                   std::string ccAlgorithm, bool ipv6Enabled,
                                   uint32_t /*layoutVersion*/, std::string ecn)
    : UsesStore(std::move(store)), onHost_(false) {
  // A new instance is shown under its key until it is renamed, and it starts disabled. Its running
  // values mirror the configured ones, matching what AddNetstackInstance stores for them. \p
  // layoutVersion is not kept.
  data_.key = std::move(key);
  data_.name = data_.key;
  data_.state = STATE_DISABLED;
  data_.maxConnections = maxConnections;
  data_.curMaxConnections = maxConnections;
  data_.ccAlgorithm = std::move(ccAlgorithm);
  data_.ipv6 = ipv6Enabled;
  data_.curIpv6 = ipv6Enabled;
  data_.ecn = std::move(ecn);
}

// The instance comes from a host read; stale_ keeps its default of false, so the getters return \p
// data until something marks it stale.
NetstackInstance::NetstackInstance(StorePtr store, NetstackData data)
    : UsesStore(std::move(store)), data_(std::move(data)), onHost_(true) {}

NetstackInstance::~NetstackInstance() = default;

std::vector<std::string> NetstackInstance::GetCongestionControlAlgorithmList() {
  return Ip::CongestionControlAlgorithms();
}

// An instance not yet on the host has nothing to reload, so its cached settings stand. A host
// instance is read in its own read transaction and fully replaced. It throws if the row was
// removed meanwhile, and in that case data_ keeps the old values.
void NetstackInstance::Refresh() {
  stale_ = false;
  if (!onHost_)
    return;
  Store& store = HostStore();
  store.CheckFault("Refresh", data_.key);
  NetstackData fresh;
  if (!store.Read([&] { return LoadNetstack(store, data_.key, fresh); }))
    throw HostCtlException("Netstack instance " + data_.key + " does not exist");
  data_ = std::move(fresh);
}

// Each getter reloads the cached settings first when the object is stale (after Enable, Disable or
// Invalidate), then returns one field of the cache.
#define NETSTACK_GETTER(Type, Name, member)                                                        \
  Type NetstackInstance::Name() {                                                                  \
    if (stale_)                                                                                    \
      Refresh();                                                                                   \
    return data_.member;                                                                           \
  }

NETSTACK_GETTER(std::string, GetKey, key)
NETSTACK_GETTER(std::string, GetInstanceName, name)
NETSTACK_GETTER(uint32_t, GetState, state)
NETSTACK_GETTER(uint32_t, GetMaxConnections, maxConnections)
NETSTACK_GETTER(uint32_t, GetCurrentMaxConnections, curMaxConnections)
NETSTACK_GETTER(std::string, GetCongestionControlAlgorithm, ccAlgorithm)
NETSTACK_GETTER(bool, GetIpv6Enabled, ipv6)
NETSTACK_GETTER(bool, GetCurrentIpv6Enabled, curIpv6)
NETSTACK_GETTER(std::string, GetEcnStatus, ecn)

#undef NETSTACK_GETTER

namespace {

/// Runs \p sql, an UPDATE of one column of netstack \p key whose parameters
/// are \p value and the key, as host operation \p operation: its declared
/// fault first, then one write transaction that requires the instance.
template <typename Value>
void UpdateNetstack(Store& store, const char* operation, const std::string& key, const char* sql,
                    const Value& value) {
  // The fault hook runs before any transaction opens, so an injected fault leaves the store
  // untouched. BindAll binds \p value first and then the key, so \p sql must have its value
  // parameter before its key parameter.
  store.CheckFault(operation, key);
  store.Write([&] {
    RequireNetstack(store, key);
    store.Prepare(sql).BindAll(value, key).Run();
  });
}

} // namespace

void NetstackInstance::SetInstanceName(const std::string& name, bool persist) {
  // The limit counts bytes of the std::string, not characters. The check runs before anything is
  // stored, so a bad name changes neither the host nor the cache.
  if (name.empty() || name.size() > 64)
    throw HostCtlException("A netstack instance name must have 1 to 64 characters");
  // With persist false, or for an instance not yet on the host, only the cached name changes. That
  // value lasts until the next reload replaces it.
  if (persist && onHost_)
    UpdateNetstack(HostStore(), "SetInstanceName", data_.key,
                   "UPDATE netstack SET name = ? WHERE key = ?", name);
  data_.name = name;
}

void NetstackInstance::Enable() {
  if (!onHost_) {
    // A new instance only records its state. AddNetstackInstance does not read it back; its \p
    // disabled flag decides the stored state.
    data_.state = STATE_ENABLED;
    return;
  }
  Store& store = HostStore();
  store.CheckFault("Enable", data_.key);
  store.Write([&] {
    RequireNetstack(store, data_.key);
    // Copying max_conn and ipv6 into their running columns applies the configured values at enable
    // time. The "state <> ?" guard makes enabling an already enabled instance a no-op, so its
    // running values stay as they were.
    store
        .Prepare("UPDATE netstack SET state = ?, cur_max_conn = max_conn, cur_ipv6 = ipv6 "
                 "WHERE key = ? AND state <> ?")
        .BindAll(STATE_ENABLED, data_.key, STATE_ENABLED)
        .Run();
  });
  // The UPDATE may change running columns the cache does not track locally, so the next getter
  // rereads the whole row.
  stale_ = true;
}

void NetstackInstance::Disable() {
  if (!onHost_) {
    data_.state = STATE_DISABLED;
    return;
  }
  Store& store = HostStore();
  store.CheckFault("Disable", data_.key);
  // The default-instance check runs before the transaction opens, so it needs no store access. It
  // is made on the cached key.
  if (data_.key == Ip::kDefaultNetstack)
    throw HostCtlException("The default netstack instance " + data_.key + " cannot be disabled");
  store.Write([&] {
    RequireNetstack(store, data_.key);
    // Inside the same write transaction as the UPDATE, so an interface added meanwhile cannot slip
    // past the check.
    RequireNoInterfaces(store, data_.key, "disabled");
    store.Prepare("UPDATE netstack SET state = ? WHERE key = ?")
        .BindAll(STATE_DISABLED, data_.key)
        .Run();
  });
  stale_ = true;
}

void NetstackInstance::SetMaxConnections(uint32_t value, bool persist) {
  // Validated even when nothing is persisted, so the cache never holds an out-of-range count. Only
  // the configured value changes; curMaxConnections follows it at the next Enable.
  CheckMaxConnections(value);
  if (persist && onHost_)
    UpdateNetstack(HostStore(), "SetMaxConnections", data_.key,
                   "UPDATE netstack SET max_conn = ? WHERE key = ?", value);
  data_.maxConnections = value;
}

void NetstackInstance::SetCongestionControlAlgorithm(const std::string& name, bool persist) {
  CheckCongestionControl(name);
  if (persist && onHost_)
    UpdateNetstack(HostStore(), "SetCongestionControlAlgorithm", data_.key,
                   "UPDATE netstack SET ccalgo = ? WHERE key = ?", name);
  data_.ccAlgorithm = name;
}

void NetstackInstance::SetIpv6Enabled(bool enabled, bool persist) {
  // This sets only the configured per-instance switch. The running flag is taken from it at the
  // next Enable.
  if (persist && onHost_)
    UpdateNetstack(HostStore(), "SetIpv6Enabled", data_.key,
                   "UPDATE netstack SET ipv6 = ? WHERE key = ?", enabled);
  data_.ipv6 = enabled;
}

void NetstackInstance::SetEcnStatus(const std::string& status) {
  CheckEcn(status);
  // Unlike the other setters, this one has no persist flag: a host instance is always written
  // through.
  if (onHost_)
    UpdateNetstack(HostStore(), "SetEcnStatus", data_.key,
                   "UPDATE netstack SET ecn = ? WHERE key = ?", status);
  data_.ecn = status;
}

// --- Network: netstacks and the kernel IPv6 switch --------------------

std::vector<std::unique_ptr<HostCtl::Network::NetstackInstance>> Network::ListNetstackInstances() {
  Store& store = HostStore();
  store.CheckFault("ListNetstackInstances", "*");
  // The kernel switch is read once, inside the same read transaction as the rows, so every listed
  // instance sees the same value. Instances come back in the host's order (ord, then key), each
  // already cached and not stale.
  return store.Read([&] {
    std::vector<std::unique_ptr<HostCtl::Network::NetstackInstance>> stacks;
    bool kernelIpv6 = KernelIpv6Running(store);
    Statement rows = store.Prepare("SELECT " NETSTACK_COLUMNS "ORDER BY ord, key");
    while (rows.Step())
      stacks.push_back(
          std::make_unique<NetstackInstance>(SharedStore(), ReadNetstack(rows, kernelIpv6)));
    return stacks;
  });
}

std::unique_ptr<HostCtl::Network::NetstackInstance>
Network::LookupNetstackInstanceByKey(const std::string& key) {
  Store& store = HostStore();
  store.CheckFault("LookupNetstackInstanceByKey", key);
  NetstackData data;
  // A missing key yields nullptr here, while Refresh on a vanished instance throws.
  if (!store.Read([&] { return LoadNetstack(store, key, data); }))
    return nullptr;
  return std::make_unique<NetstackInstance>(SharedStore(), std::move(data));
}

void Network::AddNetstackInstance(HostCtl::Network::NetstackInstance& instance, bool disabled) {
  Store& store = HostStore();
  // The settings come through the public getters, so an instance read from the host may reload
  // itself here. All checks run before the write transaction, and a bad value stops the add before
  // the store is touched.
  std::string key = instance.GetKey();
  store.CheckFault("AddNetstackInstance", key);
  if (!Ip::IsValidNetstackKey(key))
    throw HostCtlException("Invalid netstack instance key \"" + key +
                           "\": use 1 to 32 letters, digits, \"-\" or \"_\"");
  uint32_t maxConn = instance.GetMaxConnections();
  CheckMaxConnections(maxConn);
  std::string cc = instance.GetCongestionControlAlgorithm();
  CheckCongestionControl(cc);
  std::string ecn = instance.GetEcnStatus();
  CheckEcn(ecn);
  bool ipv6 = instance.GetIpv6Enabled();
  store.Write([&] {
    // The duplicate check comes before the count check, so re-adding an existing key reports that
    // it exists even when the host is full.
    Statement exists = store.Prepare("SELECT 1 FROM netstack WHERE key = ?");
    exists.Bind(1, key);
    if (exists.Step())
      HostCtl::Lib::ThrowExists("Netstack instance " + key + " already exists");
    // next_ord places the new instance after every existing one. With ords 1, 2 and 5 it gets 6;
    // an empty table yields coalesce(NULL, 0) + 1 = 1.
    Statement count = store.Prepare(
        "SELECT count(*) AS instances, coalesce(max(ord), 0) + 1 AS next_ord FROM netstack");
    enum { kInstances, kNextOrd };
    count.Step();
    // With 32 rows present, a 33rd instance is refused.
    if (count.Int(kInstances) >= 32)
      throw HostCtlException("The host has the largest number of netstack instances (32)");
    // Both the configured and the running columns get maxConn and ipv6. The predefined flag is set
    // only when the key is one of Ip::PredefinedNetstacks().
    store
        .Prepare("INSERT INTO netstack(key, ord, name, state, max_conn, cur_max_conn, ccalgo, "
                 "ipv6, cur_ipv6, ecn, predefined) VALUES(?,?,?,?,?,?,?,?,?,?,?)")
        .BindAll(key, count.Int(kNextOrd), instance.GetInstanceName(),
                 disabled ? HostCtl::Network::NetstackInstance::STATE_DISABLED
                          : HostCtl::Network::NetstackInstance::STATE_ENABLED,
                 maxConn, maxConn, cc, ipv6, ipv6, ecn, Contains(Ip::PredefinedNetstacks(), key))
        .Run();
  });
}

void Network::RemoveNetstackInstance(const std::string& key, bool /*force*/) {
  Store& store = HostStore();
  store.CheckFault("RemoveNetstackInstance", key);
  store.Write([&] {
    // The checks run in a fixed order: a missing key throws through ThrowMissing, then the default
    // instance is refused, then instances with interfaces are refused.
    Statement row = store.Prepare("SELECT 1 FROM netstack WHERE key = ?");
    row.Bind(1, key);
    if (!row.Step())
      HostCtl::Lib::ThrowMissing("Netstack instance " + key + " does not exist");
    if (key == Ip::kDefaultNetstack)
      throw HostCtlException("The default netstack instance " + key + " cannot be removed");
    RequireNoInterfaces(store, key, "removed");
    store.Prepare("DELETE FROM netstack WHERE key = ?").Bind(1, key).Run();
  });
}

uint32_t Network::GetNetstackInstanceState(const std::string& key) {
  Store& store = HostStore();
  store.CheckFault("GetNetstackInstanceState", key);
  return store.Read([&] {
    Statement row = store.Prepare("SELECT state FROM netstack WHERE key = ?");
    enum { kState };
    row.Bind(1, key);
    // An unknown key reads as STATE_DISABLED instead of throwing.
    return row.Step() ? row.Int<uint32_t>(kState)
                      : HostCtl::Network::NetstackInstance::STATE_DISABLED;
  });
}

std::vector<std::string> Network::GetPredefinedNetstackInstances() {
  HostStore().CheckFault("GetPredefinedNetstackInstances", "*");
  return Ip::PredefinedNetstacks();
}

bool Network::IsTvkIpv6Enabled() {
  Store& store = HostStore();
  store.CheckFault("IsTvkIpv6Enabled", "*");
  // This is the value configured for the next boot, not the running one. An absent setting or any
  // value other than "0" counts as enabled.
  return store.Read(
      [&] { return Model::GetSetting(store, Ip::kIpv6ConfiguredSetting).value_or("1") != "0"; });
}

void Network::SetTvkIpv6Enabled(bool enabled) {
  Store& store = HostStore();
  store.CheckFault("SetTvkIpv6Enabled", "*");
  // Only the configured setting changes. The running switch, which KernelIpv6Running and the
  // curIpv6 values depend on, stays as it is.
  store.Write([&] { Model::PutSetting(store, Ip::kIpv6ConfiguredSetting, enabled ? "1" : "0"); });
}

std::unique_ptr<HostCtl::Network::TvKernelNicInfo> Network::GetTvKernelNicInfo() {
  // Each call builds a new KernelNics handed SharedStore(); it reads nothing here.
  return std::make_unique<KernelNics>(SharedStore());
}

} // namespace Sim
