//===- model/ChangeRecorder.h - What a unit of work changed ----------------===//
//
// Watches one write transaction of the host store and tells, at its end,
// what it changed in the terms of the host description (model/Diff.h).
// Describing a change costs in proportion to what it wrote: only the parts
// of the description whose tables the transaction wrote are exported, and
// of the large collections only the rows it wrote.
//
// A dry run keeps an inner savepoint and notes the tables and rows written
// (SQLite's pre-update hook): at the end the host after the change is read,
// the savepoint rolled back, the host before it read from the same
// transaction, and everything rolled back.
//
// A kept change on a host that keeps its log has the rows it writes noted,
// as they were before and as they are (model/RowCapture.h). At the end they
// go into the log entry as a changeset, in the change's own transaction, and
// are described when the log is read (model/ChangeLog.h). A change to an
// IPsec SA is described at once instead, so that its keys never reach the
// log: the rows of that table make a changeset of their own; the host after
// the change is read; in a savepoint, both changesets are undone and the
// host before read; the savepoint is rolled back, which leaves the change as
// it was. Should the undo fail, the host before is read through a second
// connection, which sees the last committed state.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "HostCtl/Changes.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Model {

class RowCapture;
class Store;
struct DescribeScope;

/// What a transaction wrote: the tables, and the ids of the rows written.
struct Written {
  std::set<std::string> tables;                     ///< Tables written.
  std::map<std::string, std::vector<int64_t>> rows; ///< Table -> ids of rows written.
  /// Table -> rows updated in place with their identity kept (see
  /// IdentityColumns); a row written and not noted here may have been
  /// added, removed or renamed.
  std::map<std::string, std::vector<int64_t>> kept;

  /// Notes a write of row \p id (its rowid; meaningless for a table without
  /// rowids) of \p table: once per insert, delete or update of a row.
  void Note(const std::string& table, int64_t id);
  /// Table -> removed row -> the object it belonged to (see OwnerColumn).
  std::map<std::string, std::map<int64_t, int64_t>> owners;

  /// Notes that an update of row \p id of \p table left its identity
  /// columns as they were.
  void NoteKept(const std::string& table, int64_t id) { kept[table].push_back(id); }
  /// Notes that row \p id of \p table, removed, belonged to object \p owner.
  void NoteOwner(const std::string& table, int64_t id, int64_t owner) { owners[table][id] = owner; }
  /// Notes the name of the object a row written to \p table belongs to, or
  /// with null, that it could not be read.
  void NoteName(const std::string& table, const unsigned char* name) {
    if (name)
      named[table].insert(reinterpret_cast<const char*>(name));
    else
      unnamed.insert(table);
  }
  bool Empty() const { return tables.empty(); }

  /// Table -> names of the objects its rows written belong to (see
  /// NameColumns); tables in \p unnamed had rows whose names were not read.
  std::map<std::string, std::set<std::string>> named;
  std::set<std::string> unnamed;

  /// Notes a value that a row written to \p table held in a column of
  /// \p facet (see FacetColumns), or with null, that it could not be read.
  void NoteFacet(const char* table, const char* facet, const unsigned char* value) {
    if (value)
      facets[table][facet].insert(reinterpret_cast<const char*>(value));
    else
      unfaceted.insert(table);
  }
  /// Table -> facet -> the values its rows written held in the facet's
  /// column, before and after; tables in \p unfaceted had rows whose values
  /// were not read.
  std::map<std::string, std::map<std::string, std::set<std::string>>> facets;
  std::set<std::string> unfaceted;
};

/// A column noted for every row written, old and new values, for what it
/// tells of the row: "switch" (the id of the switch it belongs to) or
/// "portKind" (what a port connects).
struct FacetColumn {
  int column;        ///< Index of the column in its table.
  const char* facet; ///< What its value tells.
};

/// The facet columns of \p table (none for most tables).
const std::vector<FacetColumn>& FacetColumns(const char* table);

/// The columns (by index) that name the object a row of \p table makes, for
/// the tables whose updates in place are told from renames; null for others.
const std::vector<int>* IdentityColumns(const char* table);

/// The column (by index) of \p table that names the object a row belongs to,
/// noted for the rows removed, whose owner the host after the change cannot
/// tell (a port's VM); -1 for other tables.
int OwnerColumn(const char* table);

/// The columns (by index) of \p table that hold the name of the object its
/// rows belong to (a NIC's), noted for every row written, old and new, since
/// these tables have no rowids to find their rows by; null for others.
const std::vector<int>* NameColumns(const char* table);

/// The tables whose writes may change the array \p key that its part reads
/// one by one, or null when that key is not such an array.
const std::vector<const char*>* TablesOfStreamed(const std::string& key);

/// The tables whose writes may change the key \p key, which its part reads
/// apart from its other keys, or null when that key is not read so.
const std::vector<const char*>* TablesOfKeyReadAlone(const std::string& key);

/// The part of the host description that a transaction which wrote
/// \p written may have changed.
DescribeScope ScopeOf(const Written& written);

/// What the changes of \p changeset (in SQLite's changeset format) wrote; with
/// \p columns, also the number of columns each table has in it. Throws
/// HostCtlException when it cannot be read.
Written WrittenBy(const std::string& changeset, std::map<std::string, int>* columns = nullptr);

/// The rows \p changeset writes, counted per table ("portgroup: 1 changed"),
/// or why they cannot be counted.
std::string RowsWritten(const std::string& changeset);

/// Undoes the changes \p changeset holds in the caller's unit of \p store.
/// In the change's own transaction, a row that went with its parent, or that
/// a foreign key's action changed on the way, is passed over. With
/// \p strict (the host has been committed since), every row must be as the
/// change left it or already as the undo makes it, and a conflict leaves
/// the store as it was. Throws HostCtlException on a conflict.
void UndoChangeset(Store& store, const std::string& changeset, bool strict);

class ChangeRecorder {
public:
  ChangeRecorder();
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

  /// Whether the last kept unit's host before was read by undoing it in
  /// this connection (not through a second one).
  bool UndoneInPlace() const { return undoneInPlace_; }

  /// Called for every row written during a dry run (the hook's target).
  void Touched(const char* table, int64_t id) { written_.Note(table, id); }
  /// Called for a row updated during a dry run with its identity kept.
  void KeptIdentity(const char* table, int64_t id) { written_.NoteKept(table, id); }
  /// Called for each name of the object a row written during a dry run
  /// belongs to (null: not readable).
  void Named(const char* table, const unsigned char* name) { written_.NoteName(table, name); }
  /// Called for each value a row written during a dry run held in a facet
  /// column (null: not readable).
  void Faceted(const char* table, const char* facet, const unsigned char* value) {
    written_.NoteFacet(table, facet, value);
  }
  /// Called for a row removed during a dry run that belonged to \p owner.
  void Owned(const char* table, int64_t id, int64_t owner) { written_.NoteOwner(table, id, owner); }

private:
  /// The report of a kept unit that wrote \p written, as \p changeset and
  /// then \p secret hold.
  HostCtl::ChangeReport DescribeKept(Store& store, const Written& written,
                                     const std::string& changeset, const std::string& secret);
  void Unhook();

  Store* store_ = nullptr;              ///< Store of the watched unit.
  bool dryRun_ = false;                 ///< Begin opened the dry run's savepoint.
  std::unique_ptr<RowCapture> capture_; ///< The rows a kept unit writes, for the log.
  Written written_;                     ///< Dry run: what was written since Begin.
  bool undoneInPlace_ = false;          ///< See UndoneInPlace.
};

} // namespace Model
