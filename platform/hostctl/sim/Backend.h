//===- sim/Backend.h - The simulated host as a backend ---------------------===//
//
// The simulated host keeps a host in an SQLite store (model/); its objects
// implement the backend interfaces over it. These are its entry points that
// are no method of one of its objects.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "backend/Backend.h"
#include "sim/HostStore.h"

#include <memory>
#include <string>

namespace Model {
class Store;
} // namespace Model

namespace Sim {

// The lookups make objects that work on \p store.
std::unique_ptr<HostCtl::Network::DVSwitch> GetDVSwitchByName(const StorePtr& store,
                                                              const std::string& name);
std::unique_ptr<HostCtl::Network::VirtualSwitch>
GetVirtualSwitchById(const StorePtr& store, const std::string& name,
                     HostCtl::Network::PortsetGetType type);
std::unique_ptr<HostCtl::Network::PortGroup> GetPortGroupByName(const StorePtr& store,
                                                                const std::string& name);
std::unique_ptr<HostCtl::Network::DVPort> GetDVPort(const StorePtr& store,
                                                    const HostCtl::Network::DVPortParam& param);
std::unique_ptr<HostCtl::SmartNic::SmartNic> GetSmartNicByPnic(Model::Store& store,
                                                               const std::string& pnicName);
/// Runs a host command line on the model; see TvkCtl::Util::TvkCtl_Exec.
int Exec(Model::Store& store, const std::string& command, bool background, bool wait,
         bool captureOutput);

} // namespace Sim
