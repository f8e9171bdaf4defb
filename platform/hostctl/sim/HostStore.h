//===- sim/HostStore.h - The store an operation object works on ------------===//
//
// The simulated host's backend hands each operation object it makes the
// store it serves; the object works on that store and on no other. The
// backend's StoreRef is shared with the objects, so a handle that outlives
// its backend (a test that chooses another host) still finds the store.
//
//===----------------------------------------------------------------------===//
#pragma once

#include <memory>
#include <utility>

namespace Model {
class Store;
} // namespace Model

namespace Sim {

/// The store of the host a backend serves: the process's host store, opened
/// on first use at the path the backend was made for.
class StoreRef {
public:
  Model::Store& Get() const;
};

using StorePtr = std::shared_ptr<const StoreRef>;

/// Base of an operation object: the store of the backend that made it.
class UsesStore {
public:
  explicit UsesStore(StorePtr store) : store_(std::move(store)) {}

protected:
  Model::Store& HostStore() const { return store_->Get(); }

private:
  StorePtr store_; ///< From the backend that made the object.
};

} // namespace Sim
