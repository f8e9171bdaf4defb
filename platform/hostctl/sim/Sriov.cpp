//===- Sriov.cpp - SR-IOV NICs and their virtual functions ----------------===//
//
// The SR-IOV operations of the network root: the NICs with SR-IOV enabled,
// their virtual functions and the counters of one virtual function, over the
// sriov column of pnic and the sriov_vf table of model/NicPart.cpp.
//
//===----------------------------------------------------------------------===//
#include "sim/Network.h"

#include "HostCtl/Lib.h"
#include "model/NicModel.h"
#include "model/Store.h"
#include "sim/Pnic.h"

#include <nlohmann/json.hpp>

namespace Sim {

using HostCtl::Lib::HostCtlException;
using Model::Statement;
using Model::Store;
using namespace HostCtl::Network;

namespace {

// Returns true only when pnic has a row with this name and sriov set to 1, since Step reports
// whether the query produced a row.
bool IsSriovNic(Store& store, const std::string& name) {
  Statement row = store.Prepare("SELECT 1 FROM pnic WHERE name = ? AND sriov = 1");
  row.Bind(1, name);
  return row.Step();
}

/// Refuses a name that is no SR-IOV NIC of the host.
void RequireSriovNic(Store& store, const std::string& name) {
  // Both refusals throw, but the message tells a NIC that exists with SR-IOV off apart from a name
  // no physical NIC has.
  if (!IsSriovNic(store, name)) {
    if (Model::PnicExists(store, name))
      throw HostCtlException("NIC " + name + " does not have SR-IOV enabled");
    throw HostCtlException("There is no physical NIC named " + name + " on this host");
  }
}

} // namespace

std::vector<std::unique_ptr<HostCtl::Network::Pnic>> Network::GetSriovNics() {
  Store& store = HostStore();
  // Listings pass "*" to CheckFault, while per-NIC calls pass the NIC name.
  store.CheckFault("GetSriovNics", "*");
  return store.Read([&] {
    // All names are read into a vector first, in ord order, before LoadPnicData runs its own
    // queries for each one.
    std::vector<std::string> names;
    Statement rows = store.Prepare("SELECT name FROM pnic WHERE sriov = 1 ORDER BY ord");
    enum { kName };
    while (rows.Step())
      names.push_back(rows.Text(kName));
    std::vector<std::unique_ptr<HostCtl::Network::Pnic>> nics;
    for (const std::string& name : names) {
      PnicData data;
      // A name whose LoadPnicData returns false is skipped, so the result can be shorter than the
      // list of SR-IOV names.
      if (LoadPnicData(store, name, data))
        nics.push_back(std::make_unique<Pnic>(SharedStore(), std::move(data)));
    }
    return nics;
  });
}

std::unique_ptr<HostCtl::Network::Pnic> Network::GetSriovNicByName(const std::string& name) {
  Store& store = HostStore();
  store.CheckFault("GetSriovNicByName", name);
  return store.Read([&]() -> std::unique_ptr<HostCtl::Network::Pnic> {
    PnicData data;
    // A missing name or a NIC without SR-IOV yields nullptr here, whereas the VF calls below throw
    // through RequireSriovNic.
    if (!IsSriovNic(store, name) || !LoadPnicData(store, name, data))
      return nullptr;
    return std::make_unique<Pnic>(SharedStore(), std::move(data));
  });
}

std::vector<SriovNicVFInfo> Network::GetSriovNicVFInfo(const std::string& name) {
  Store& store = HostStore();
  store.CheckFault("GetSriovNicVFInfo", name);
  return store.Read([&] {
    RequireSriovNic(store, name);
    std::vector<SriovNicVFInfo> vfs;
    Statement rows = store.Prepare("SELECT vf_id, active, pci_address, owner_world FROM sriov_vf "
                                   "WHERE nic = ? ORDER BY vf_id");
    enum { kVfId, kActive, kPciAddress, kOwnerWorld };
    rows.Bind(1, name);
    while (rows.Step())
      vfs.push_back({rows.Int<uint8_t>(kVfId), rows.Bool(kActive), rows.Text(kPciAddress),
                     rows.Text(kOwnerWorld)});
    return vfs;
  });
}

void Network::GetSriovNicVFStats(SriovNicVFStats& stats, const std::string& name, int vfId) {
  Store& store = HostStore();
  store.CheckFault("GetSriovNicVFStats", name);
  // Only the counters text is read inside Read, and the JSON is parsed after Read returns.
  std::string text = store.Read([&] {
    RequireSriovNic(store, name);
    Statement row = store.Prepare("SELECT counters FROM sriov_vf WHERE nic = ? AND vf_id = ?");
    enum { kCounters };
    row.BindAll(name, vfId);
    // This throws only after the NIC check has passed, so its message always concerns a missing VF
    // ID.
    if (!row.Step())
      throw HostCtlException("NIC " + name + " has no VF with ID " + std::to_string(vfId));
    return row.Text(kCounters);
  });
  nlohmann::json counters = nlohmann::json::parse(text);
  // Each listed key sets its member of stats through a member pointer, and a key absent from the
  // JSON gives 0; for example, counters "{}" zero every field.
  for (const auto& key : Model::kVfStatsKeys)
    stats.*key.member = counters.value(key.key, uint64_t{0});
}

} // namespace Sim
