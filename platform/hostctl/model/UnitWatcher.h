//===- model/UnitWatcher.h - What SQLite undoes of a write transaction ----===//
//
// SQLite's pre-update hook hears of every row written, but not of what a
// rollback undoes. A watcher hears it from the store instead: the
// savepoints the store opens and ends (its units of work and the savepoint
// of each operation), and the statements that fail, whose writes SQLite
// undoes (model/RowCapture.h).
//
//===----------------------------------------------------------------------===//
#pragma once

namespace Model {

class Store;

class UnitWatcher {
public:
  virtual void SavepointOpened() = 0;
  /// The innermost savepoint was released (\p kept) or rolled back.
  virtual void SavepointEnded(bool kept) = 0;
  virtual void StatementStarts() = 0;
  /// The statement that started last failed.
  virtual void StatementFailed() = 0;

protected:
  ~UnitWatcher() = default;
};

/// Tells \p watcher of the savepoints and failed statements of \p store
/// until called again (with null: no watcher). One store is watched at a
/// time.
void WatchUnits(const Store& store, UnitWatcher* watcher);

} // namespace Model
