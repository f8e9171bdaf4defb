//===- sim/HostStore.h - The store an operation object works on ------------===//
//
// The simulated host's backend hands each operation object it makes the
// store it serves; the object works on that store and on no other, and
// hands it on to the objects it makes in turn (a switch to its port groups,
// a NIC to its sub-objects). The backend's StoreRef is shared with the
// objects, so a handle that outlives its backend (a test or a tool that
// chooses another host) still reads and changes the host it was made for.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <memory>
#include <string>
#include <utility>

namespace Model {
class Store;
} // namespace Model

namespace Sim {

/// The store of the host a backend serves. A backend made for a path keeps
/// to that host: while the process's host store (Model::Store::Host) is open
/// at that path it is that store, so the process's units of work and the
/// objects' operations share one connection; once the process has chosen
/// another host, it is a connection of its own to the file. A backend made
/// without a path serves whichever host the process has chosen.
class StoreRef {
public:
  explicit StoreRef(std::string path = {});
  ~StoreRef();
  StoreRef(const StoreRef&) = delete;
  StoreRef& operator=(const StoreRef&) = delete;

  Model::Store& Get() const;
  /// The host's path; "" follows the process's choice.
  const std::string& Path() const { return path_; }

private:
  std::string path_;                          ///< The host served; "" for the process's.
  mutable std::unique_ptr<Model::Store> own_; ///< Opened once the process moved away.
};

using StorePtr = std::shared_ptr<const StoreRef>;

/// Base of an operation object: the store of the backend that made it.
class UsesStore {
public:
  explicit UsesStore(StorePtr store) : store_(std::move(store)) {}

protected:
  Model::Store& HostStore() const { return store_->Get(); }
  /// For the objects this one makes: they work on the same store.
  const StorePtr& SharedStore() const { return store_; }

private:
  StorePtr store_; ///< From the backend that made the object.
};

} // namespace Sim
