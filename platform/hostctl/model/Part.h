//===- model/Part.h - One part of the host model ---------------------------===//
//
// The host model is split into parts, one per area (NICs, switches, IP, ...).
// A part owns some tables of the store and some keys of the JSON host
// description; it creates its tables, imports its keys and exports them.
// Parts are listed explicitly in Parts.cpp (no static registration).
//
//===----------------------------------------------------------------------===//
#pragma once

#include "model/Store.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Model {

class JsonObject;

/// The rows a change wrote, for a part that exports only the objects those
/// rows belong to when the change is described (both sides of the change are
/// read with the same ChangedRows, the host after it first).
struct ChangedRows {
  /// Table -> rowids written, sorted, each once (a table without rowids has
  /// its rows noted as written, with ids that mean nothing).
  std::map<std::string, std::vector<int64_t>> ids;
  /// Table -> rows updated in place whose identity (the columns that name
  /// the object they make, such as a switch's name and kind) kept its value.
  /// A row not known to be so counts as added, removed or renamed.
  std::map<std::string, std::vector<int64_t>> kept;
  /// Table -> rows removed -> the object each belonged to, where known (a
  /// port's world).
  std::map<std::string, std::map<int64_t, int64_t>> owners;
  /// Table -> names of the objects its rows written belong to, for tables
  /// whose rows name their object (a NIC's), see NameColumns; tables in
  /// \p unnamed had a row whose name could not be read.
  std::map<std::string, std::set<std::string>> named;
  std::set<std::string> unnamed;
  /// Collection -> ids of the objects a part chose on the side read first,
  /// for the other side to read as well; a collection in \p whole is read
  /// whole on both sides. Parts fill these while they export.
  mutable std::map<std::string, std::set<int64_t>> chosen;
  mutable std::set<std::string> whole;

  /// Whether any row of \p table was written.
  bool Wrote(const char* table) const { return ids.count(table) != 0; }
  /// The rowids of \p table written (none when it was not).
  const std::vector<int64_t>& Of(const char* table) const;
  /// Whether row \p id of \p table was written other than by an update
  /// that kept its identity.
  bool Reshaped(const char* table, int64_t id) const;
  /// The object that row \p id of \p table, removed, belonged to, or null
  /// when that is not known.
  const int64_t* OwnerOf(const char* table, int64_t id) const;
  /// Adds to \p names the names of the objects that the rows written to
  /// \p tables belong to; false when a table written has rows whose names
  /// are not known.
  bool NamesOf(const std::vector<const char*>& tables, std::set<std::string>& names) const;
  /// Table -> facet -> the values its rows written held in the facet's
  /// column, before or after the change (see FacetColumns); tables in
  /// \p unfaceted had a row whose values could not be read.
  std::map<std::string, std::map<std::string, std::set<std::string>>> facets;
  std::set<std::string> unfaceted;
  /// Adds to \p values the values of \p facet that the rows written held
  /// (none when no row of its tables was written); false when one of them
  /// is not known.
  bool FacetValues(const char* facet, std::set<std::string>& values) const;
};

/// Keys a part accepts in the objects of one collection of the host
/// description. Collection "" is the top level of the document; any other
/// name is a top-level array of objects (such as "nics"), or a nested array
/// written as "parent.child" (such as "vswitches.portgroups").
struct PartKeys {
  std::string collection;        ///< Where the keys are accepted.
  std::vector<std::string> keys; ///< The keys this part reads there.
};

/// Collections that export writes element by element as it reads them,
/// instead of holding them in memory: the ones that grow to millions of rows.
/// A part puts a placeholder where such an array goes; the writer of the
/// description replaces it by the elements its rows function emits, in the
/// same read transaction.
class ExportStreams {
public:
  /// Hands one element of the array to the writer.
  using Emit = std::function<void(const nlohmann::ordered_json&)>;
  /// Emits every element of one array, in order.
  using Rows = std::function<void(Store&, const Emit&)>;
  /// Emits the elements made from the rows of the given ids (of the array's
  /// one table), those that exist, each element coming from one row alone.
  using RowsById = std::function<void(Store&, const std::vector<int64_t>&, const Emit&)>;

  /// Sets \p object[\p key] to the placeholder of an array that \p rows
  /// fills; \p byId, when given, reads single rows of it.
  void Put(nlohmann::ordered_json& object, const char* key, Rows rows, RowsById byId = {});
  /// The rows function of a placeholder, or null when \p value is none.
  const Rows* Find(const nlohmann::ordered_json& value) const;
  /// The single-row reader of a placeholder, or null when it has none.
  const RowsById* FindById(const nlohmann::ordered_json& value) const;

  /// Asks parts to put only the arrays of \p keys (null: all); the caller
  /// leaves the others out anyway, and a part may skip reading them.
  void Only(const std::set<std::string>* keys) { only_ = keys; }
  /// Whether the array of \p key is wanted.
  bool Wanted(const char* key) const { return !only_ || only_->count(key) != 0; }

  /// Asks parts to export, of their large collections, only the objects
  /// that the rows of \p changed belong to (null: all). The objects left
  /// out are the same on both sides of the change.
  void Narrow(const ChangedRows* changed) { changed_ = changed; }
  /// The rows a described change wrote, or null when the whole host is
  /// exported.
  const ChangedRows* Changed() const { return changed_; }

private:
  std::vector<Rows> rows_;     ///< Indexed by the placeholder's number.
  std::vector<RowsById> byId_; ///< The same, readers of single rows (may be empty).
  const std::set<std::string>* only_ = nullptr; ///< Keys wanted; null for all.
  const ChangedRows* changed_ = nullptr;        ///< See Narrow.
};

/// A top-level array of the host description whose elements a part imports
/// one at a time, so that a description can be read as it streams by.
struct StreamedKey {
  const char* key; ///< Top-level key of the array.
  /// Imports one element (inside the import's write transaction). Streamed
  /// arrays are imported after every part's importFn, in list order.
  void (*importElement)(const JsonObject& element, Store& store);
};

/// One part of the host model.
struct Part {
  /// Short name, such as "nic".
  const char* name;
  /// SQL that creates the part's tables.
  const char* schema;
  /// The keys the part reads from the host description.
  std::vector<PartKeys> keys;
  /// Reads the part's keys from \p host into the store (inside the import's
  /// write transaction). Parts import in list order; a part may rely on the
  /// rows of the parts before it. Throws ImportError on a bad value.
  void (*importFn)(const nlohmann::ordered_json& host, Store& store);
  /// Adds the part's keys to \p host (inside a read transaction). Parts
  /// export in list order and may add keys to objects made by earlier parts;
  /// large arrays go to \p streams.
  void (*exportFn)(nlohmann::ordered_json& host, Store& store, ExportStreams& streams);
  /// The part's arrays that are imported element by element (importFn leaves
  /// them alone).
  std::vector<StreamedKey> streamed = {};
  /// Every table exportFn reads, its own and other parts': a change that
  /// writes none of them leaves the part's keys as they were, and describing
  /// it need not export them (ChangeRecorder). ChangeReportTest checks the
  /// list against what an export reads.
  std::vector<const char*> reads = {};
  /// Adds to \p ids the port ids that the part's records in \p host give
  /// (integers alone: a bad value is refused when it is imported). Import
  /// gives a record without an id none of these, wherever in the
  /// description the record that names it comes.
  void (*claimPortIds)(const nlohmann::ordered_json& host, std::vector<int64_t>& ids) = nullptr;
};

/// Appends the integers held at \p key by the objects of array \p array of
/// \p object; values of any other shape are left for the import to refuse.
void CollectIntegers(const nlohmann::ordered_json& object, const char* array, const char* key,
                     std::vector<int64_t>& out);

/// The top-level keys of the description that \p part writes or adds to.
std::vector<std::string> TopLevelKeys(const Part& part);

/// All parts, in import order.
const std::vector<const Part*>& AllParts();

} // namespace Model
