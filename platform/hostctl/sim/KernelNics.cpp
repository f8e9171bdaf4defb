//===- KernelNics.cpp - Listing the kernel interfaces ---------------------===//
//
// The look-ups of the kernel interface service: all interfaces of one kind
// (ordinary or system), those of one netstack, one by name, those with a tag.
// Adding and removing interfaces is in TvkNicAttach.cpp.
//
//===----------------------------------------------------------------------===//
#include "sim/TvkNicImpl.h"

#include "HostCtl/Lib.h"
#include "model/Store.h"

namespace Sim {

using HostCtl::Network::TvkNic;
using HostCtl::Network::TvkNicTagType;
using Model::Statement;
using Model::Store;

namespace {

/// Columns read for each listed interface, in the order ReadRow expects.
#define TVKNIC_COLUMNS                                                                             \
  "t.name, t.netstack, t.mac, t.mtu, t.tso_mss, t.rx_queues, "                                     \
  "t.enabled, coalesce(t.port_id, 0) FROM tvknic t "
// These are the positions in the TVKNIC_COLUMNS select list, so the macro and this enum must
// change together; coalesce makes a NIC without a port read as port 0.
enum TvknicColumn {
  kNicName,
  kNicNetstack,
  kNicMac,
  kNicMtu,
  kNicTsoMss,
  kNicRxQueues,
  kNicEnabled,
  kNicPortId
};

// Builds a TvkNicImpl from the current row and hands it the shared StorePtr, so the NIC works on
// the same store as this service.
std::unique_ptr<TvkNic> ReadRow(const StorePtr& store, const Statement& row) {
  TvkNicData data;
  data.name = row.Text(kNicName);
  data.netstack = row.Text(kNicNetstack);
  data.mac = row.Text(kNicMac);
  data.mtu = row.Int<uint32_t>(kNicMtu);
  data.tsoMss = row.Int<uint32_t>(kNicTsoMss);
  data.rxQueues = row.Int<uint32_t>(kNicRxQueues);
  data.enabled = row.Bool(kNicEnabled);
  data.portId = row.Int(kNicPortId);
  return std::make_unique<TvkNicImpl>(store, std::move(data));
}

// The statement must already be bound; an empty result gives an empty vector.
std::vector<std::unique_ptr<TvkNic>> ReadAll(const StorePtr& store, Statement& rows) {
  std::vector<std::unique_ptr<TvkNic>> nics;
  while (rows.Step())
    nics.push_back(ReadRow(store, rows));
  return nics;
}

} // namespace

KernelNics::KernelNics(StorePtr store) : UsesStore(std::move(store)) {}
KernelNics::~KernelNics() = default;

// The bind compares selector == 1, so 1 lists system interfaces and any other value lists ordinary
// ones. Sorting by name after ord keeps the order stable when rows share an ord.
std::vector<std::unique_ptr<TvkNic>> KernelNics::GetTvKernelNics(int selector) {
  Store& store = HostStore();
  store.CheckFault("GetTvKernelNics", "*");
  return store.Read([&] {
    Statement rows =
        store.Prepare("SELECT " TVKNIC_COLUMNS "WHERE t.system = ? ORDER BY t.ord, t.name");
    rows.Bind(1, selector == 1);
    // SharedStore is passed rather than HostStore, because each returned object keeps the StorePtr
    // for its own later operations.
    return ReadAll(SharedStore(), rows);
  });
}

std::vector<std::unique_ptr<TvkNic>>
KernelNics::GetTvKernelNicsByInstanceKey(const std::string& netstack, int selector) {
  Store& store = HostStore();
  store.CheckFault("GetTvKernelNicsByInstanceKey", netstack);
  return store.Read([&] {
    Statement rows = store.Prepare("SELECT " TVKNIC_COLUMNS
                                   "WHERE t.netstack = ? AND t.system = ? ORDER BY t.ord, t.name");
    rows.BindAll(netstack, selector == 1);
    return ReadAll(SharedStore(), rows);
  });
}

// refresh is ignored. A name that is missing, or that belongs to the other kind, gives nullptr
// rather than a throw.
std::unique_ptr<TvkNic> KernelNics::GetTvKernelNicByInterface(const std::string& name,
                                                              bool /*refresh*/, int selector) {
  Store& store = HostStore();
  store.CheckFault("GetTvKernelNicByInterface", name);
  return store.Read([&]() -> std::unique_ptr<TvkNic> {
    Statement row = store.Prepare("SELECT " TVKNIC_COLUMNS "WHERE t.name = ? AND t.system = ?");
    row.BindAll(name, selector == 1);
    if (!row.Step())
      return nullptr;
    return ReadRow(SharedStore(), row);
  });
}

std::vector<std::unique_ptr<TvkNic>> KernelNics::GetTvKernelNicsByTag(TvkNicTagType tag) {
  Store& store = HostStore();
  // The name may be null, in which case the fault check uses "*". The query binds the tag's
  // numeric value either way, and it has no system filter, so both kinds are listed.
  const char* name = TvkNicTagIdToName(tag);
  store.CheckFault("GetTvKernelNicsByTag", name ? name : "*");
  return store.Read([&] {
    Statement rows = store.Prepare("SELECT " TVKNIC_COLUMNS
                                   "JOIN tvknic_tag g ON g.nic = t.name WHERE g.tag = ? "
                                   "ORDER BY t.ord, t.name");
    rows.Bind(1, static_cast<int>(tag));
    return ReadAll(SharedStore(), rows);
  });
}

void KernelNics::GetTvkernelNicNamesByInstanceKey(std::vector<std::string>& names,
                                                  const std::string& netstack, int selector) {
  Store& store = HostStore();
  store.CheckFault("GetTvkernelNicNamesByInstanceKey", netstack);
  // names is cleared after the fault check, so a fault leaves it untouched; a throw during the
  // read can leave it partly filled.
  names.clear();
  store.Read([&] {
    Statement rows = store.Prepare(
        "SELECT name FROM tvknic WHERE netstack = ? AND system = ? ORDER BY ord, name");
    enum { kName };
    rows.BindAll(netstack, selector == 1);
    while (rows.Step())
      names.push_back(rows.Text(kName));
  });
}

} // namespace Sim
