//===- Network.cpp - Physical NICs of the network root --------------------===//
#include "sim/Network.h"

#include "HostCtl/SmartNic.h"
#include "model/Store.h"
#include "sim/Pnic.h"

namespace Sim {

using Model::Statement;
using Model::Store;

// Holds only the store; every operation reads or writes through it.
Network::Network(StorePtr store) : UsesStore(std::move(store)) {}
Network::~Network() = default;

std::vector<std::unique_ptr<HostCtl::Network::Pnic>>
Network::GetPnics(HostCtl::Network::PnicGetType type) {
  Store& store = HostStore();
  store.CheckFault("GetPnics", "*");
  std::vector<std::unique_ptr<HostCtl::Network::Pnic>> nics;
  // All NICs are read in one read transaction, in the host's order. Each Pnic is built from its
  // row, so it starts not stale.
  store.Read([&] {
    for (PnicData& data : ListPnicData(store))
      nics.push_back(std::make_unique<Pnic>(SharedStore(), std::move(data)));
  });
  return nics;
}

std::unique_ptr<HostCtl::Network::Pnic> Network::GetPnicByName(const std::string& name) {
  Store& store = HostStore();
  store.CheckFault("GetPnicByName", name);
  PnicData data;
  // A missing name yields nullptr instead of a throw.
  bool found = store.Read([&] { return LoadPnicData(store, name, data); });
  if (!found)
    return nullptr;
  return std::make_unique<Pnic>(SharedStore(), std::move(data));
}

} // namespace Sim

namespace Sim {

using HostCtl::SmartNic::SmartNic;

namespace {
class SmartNicImpl : public SmartNic {
public:
  explicit SmartNicImpl(std::string id) : id_(std::move(id)) {}
  std::string GetId() const override { return id_; }

private:
  std::string id_; ///< DPU identifier.
};
} // namespace

// Returns nullptr both when no NIC has that name and when its dpu_id is NULL; the query does not
// tell the two apart.
std::unique_ptr<SmartNic> GetSmartNicByPnic(Model::Store& store, const std::string& pnicName) {
  store.CheckFault("GetSmartNicByPnic", pnicName);
  return store.Read([&]() -> std::unique_ptr<SmartNic> {
    Model::Statement row =
        store.Prepare("SELECT dpu_id FROM pnic WHERE name = ? AND dpu_id IS NOT NULL");
    enum { kDpuId };
    row.Bind(1, pnicName);
    if (!row.Step())
      return nullptr;
    return std::make_unique<SmartNicImpl>(row.Text(kDpuId));
  });
}

} // namespace Sim
