//===- model/ChangeRecorder.h - What a unit of work changed ----------------===//
//
// Watches one write transaction of the host store and tells, at its end,
// what it changed in the terms of the host description (model/Diff.h). It
// notes which tables the transaction wrote (SQLite's pre-update hook) and
// describes only then, and reads the large collections of the description
// only when their tables were written.
//
// A dry run keeps an inner savepoint: at the end the host after the change
// is read, the savepoint rolled back, the host before it read from the same
// transaction, and everything rolled back. A kept change reads the host
// before it through a second connection, which sees the last committed
// state, and writes the log entry in the change's own transaction.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "HostCtl/Changes.h"

#include <set>
#include <string>

namespace Model {

class Store;

class ChangeRecorder {
public:
  ChangeRecorder() = default;
  ~ChangeRecorder();
  ChangeRecorder(const ChangeRecorder&) = delete;
  ChangeRecorder& operator=(const ChangeRecorder&) = delete;

  /// Starts the outermost write unit of \p store and watches it.
  void Begin(Store& store, bool dryRun);
  /// Whether a unit is being watched.
  bool Active() const { return store_ != nullptr; }
  /// Ends the unit begun by Begin. A dry run keeps nothing and returns what
  /// the unit would have changed (nothing when \p keep is false). Otherwise
  /// \p keep commits the unit, with a log entry of \p command and \p status
  /// when it changed the host, and returns nothing. Throws HostCtlException
  /// when the unit cannot be committed (nothing is kept then).
  HostCtl::ChangeReport End(bool keep, const std::string& command, int status);

  /// Called for every row written while watching (the hook's target).
  void Touched(const char* table) { touched_.insert(table); }

private:
  /// The collections that need not be read: their tables were not written.
  std::set<std::string> Untouched() const;
  void Unhook();

  Store* store_ = nullptr;        ///< Store of the watched unit.
  bool dryRun_ = false;           ///< Begin opened the dry run's savepoint.
  std::set<std::string> touched_; ///< Tables written since Begin.
};

} // namespace Model
