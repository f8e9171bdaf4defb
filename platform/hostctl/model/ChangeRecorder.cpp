//===- model/ChangeRecorder.cpp - What a unit of work changed --------------===//
#include "model/ChangeRecorder.h"

#include "HostCtl/Lib.h"
#include "model/ChangeLog.h"
#include "model/Diff.h"
#include "model/Part.h"
#include "model/RowCapture.h"
#include "model/Store.h"

// The pre-update hook and the session extension are declared only when asked
// for; the library has them.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#define SQLITE_ENABLE_SESSION 1
#include <sqlite3.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>
#include <vector>

namespace Model {

namespace {

/// The arrays that a part reads one by one (ExportStreams), with the tables
/// whose writes may change them: each is read only when one of those was
/// written, whatever else of its part was. Those with a row table are the
/// collections that grow to millions of objects: each has one element per
/// row of that table, made from the row alone, with an identity no two rows
/// share, and only the rows written are read (rows that go with a deleted
/// netstack or interface are written too).
struct StreamedCollection {
  const char* key;                 ///< Top-level key of the description.
  std::vector<const char*> tables; ///< Tables that change it.
  const char* rowTable;            ///< Read row by row: the table of its rows.
};
const StreamedCollection kStreamedCollections[] = {
    {"routes", {"ipsvc_route"}, "ipsvc_route"},
    {"defaultGateways", {"netstack"}, nullptr},
    {"dns", {"netstack", "ipsvc_dns_server", "ipsvc_dns_search"}, nullptr},
    {"hostsEntries", {"ipsvc_hosts"}, "ipsvc_hosts"},
    {"neighbors", {"ipsvc_neighbor"}, "ipsvc_neighbor"},
    {"serviceWorlds", {"ipsvc_world"}, nullptr},
    // Connections may share an identity: they are read whole.
    {"connections", {"ipsvc_connection", "netstack", "ipsvc_world"}, nullptr},
    {"ipsecSAs", {"ipsvc_ipsec_sa"}, nullptr},
    {"ipsecSPs", {"ipsvc_ipsec_sp"}, nullptr},
};

/// Keys that a part puts whole but reads apart from its other keys, with
/// the tables their export reads: each is compared only when one of those
/// was written (of a table that its part reads some rows of, one of those
/// rows, see kRowsRead), whatever else of its part was. Of the tables in
/// \p namesOf a key shows the names alone: a row updated with its identity
/// kept (IdentityColumns) leaves it as it was. Parts leave out the keys they
/// are not asked for (ExportStreams::Wanted).
struct KeyReadAlone {
  const char* key;                  ///< Top-level key of the description.
  std::vector<const char*> tables;  ///< Tables that change it.
  std::vector<const char*> namesOf; ///< Those of them it shows the names of alone.
};
const KeyReadAlone kKeysReadAlone[] = {
    {"netstacks", {"netstack"}, {}},
    {"kernel", {"setting"}, {}},
    // An interface shows the name of its port group or switch.
    {"interfaces",
     {"dvport", "port", "portgroup", "portset", "tvknic", "tvknic_ipv6", "tvknic_mcast",
      "tvknic_tag"},
     {"portgroup", "portset"}},
    // Its lcores show their switches' names.
    {"ens", {"ens_lcore", "portset", "setting"}, {"portset"}},
};

/// The log's own tables are no part of the host.
bool IsLogTable(const std::string& table) {
  return table.compare(0, 10, "change_log") == 0;
}

/// Whether two values of a column are the same.
bool SameValue(sqlite3_value* a, sqlite3_value* b) {
  if (!a || !b)
    return a == b;
  const int type = sqlite3_value_type(a);
  if (type != sqlite3_value_type(b))
    return false;
  if (type == SQLITE_INTEGER)
    return sqlite3_value_int64(a) == sqlite3_value_int64(b);
  if (type == SQLITE_FLOAT)
    return sqlite3_value_double(a) == sqlite3_value_double(b);
  if (type == SQLITE_NULL)
    return true;
  const int size = sqlite3_value_bytes(a);
  return size == sqlite3_value_bytes(b) && std::memcmp(sqlite3_value_blob(a), sqlite3_value_blob(b),
                                                       static_cast<std::size_t>(size)) == 0;
}

/// The text of \p value, or null when it could not be read.
const unsigned char* TextOf(int rc, sqlite3_value* value) {
  return rc == SQLITE_OK && value ? sqlite3_value_text(value) : nullptr;
}

/// Hands \p note the text of \p column in the row that a write \p op (seen
/// by the pre-update hook of \p db) replaces and in the one it makes, those
/// there are; null where it cannot be read.
template <typename Note> void EachValue(sqlite3* db, int op, int column, Note&& note) {
  sqlite3_value* value = nullptr;
  if (op != SQLITE_INSERT) {
    const int rc = sqlite3_preupdate_old(db, column, &value);
    note(TextOf(rc, value));
  }
  value = nullptr;
  if (op != SQLITE_DELETE) {
    const int rc = sqlite3_preupdate_new(db, column, &value);
    note(TextOf(rc, value));
  }
}

/// The same for the change \p iter of a changeset. An update holds the old
/// values of its key and of the columns it changed, and the new values of
/// the latter alone: a value that is neither is not known.
template <typename Note>
void EachValue(sqlite3_changeset_iter* iter, int op, int column, Note&& note) {
  sqlite3_value* value = nullptr;
  if (op != SQLITE_INSERT) {
    const int rc = sqlite3changeset_old(iter, column, &value);
    note(TextOf(rc, value));
  }
  value = nullptr;
  if (op != SQLITE_DELETE && sqlite3changeset_new(iter, column, &value) == SQLITE_OK && value)
    note(sqlite3_value_text(value));
  else if (op == SQLITE_INSERT)
    note(nullptr);
}

void OnWrite(void* recorder, sqlite3* db, int op, const char* /*database*/, const char* table,
             sqlite3_int64 key, sqlite3_int64 newKey) {
  auto* self = static_cast<ChangeRecorder*>(recorder);
  // The old row of an update or delete, the new one of an insert or update
  // (once when they are one).
  if (op != SQLITE_INSERT)
    self->Touched(table, key);
  if (op != SQLITE_DELETE && (op != SQLITE_UPDATE || key != newKey))
    self->Touched(table, newKey);
  if (const std::vector<int>* names = NameColumns(table))
    for (int column : *names)
      EachValue(db, op, column, [&](const unsigned char* name) { self->Named(table, name); });
  for (const FacetColumn& facet : FacetColumns(table))
    EachValue(db, op, facet.column,
              [&](const unsigned char* value) { self->Faceted(table, facet.facet, value); });
  if (op == SQLITE_DELETE) {
    const int column = OwnerColumn(table);
    sqlite3_value* owner = nullptr;
    if (column >= 0 && sqlite3_preupdate_old(db, column, &owner) == SQLITE_OK && owner)
      self->Owned(table, key, sqlite3_value_int64(owner));
  }
  if (op != SQLITE_UPDATE || key != newKey)
    return;
  if (const std::vector<int>* columns = IdentityColumns(table)) {
    for (int column : *columns) {
      sqlite3_value* before = nullptr;
      sqlite3_value* after = nullptr;
      if (sqlite3_preupdate_old(db, column, &before) != SQLITE_OK ||
          sqlite3_preupdate_new(db, column, &after) != SQLITE_OK || !SameValue(before, after))
        return;
    }
    self->KeptIdentity(table, key);
  }
}

/// The table whose rows hold IPsec keys: its changes never reach the log.
constexpr char kSecretTable[] = "ipsvc_ipsec_sa";

/// Every table of the host but the keys' and the log's.
bool WatchedForLog(const char* table) {
  return !IsLogTable(table) && std::strcmp(table, kSecretTable) != 0;
}

bool IsSecretTable(const char* table) {
  return std::strcmp(table, kSecretTable) == 0;
}

/// The text that created the host's tables, which the capture reads them from.
std::vector<std::string_view> HostSchemas() {
  std::vector<std::string_view> schemas;
  for (const Part* part : AllParts())
    schemas.emplace_back(part->schema);
  return schemas;
}

/// Walks the changes of \p changeset; \p fn gets each one's iterator.
template <typename Fn> void EachChange(const std::string& changeset, Fn&& fn) {
  sqlite3_changeset_iter* iter = nullptr;
  if (sqlite3changeset_start(&iter, static_cast<int>(changeset.size()),
                             const_cast<char*>(changeset.data())) != SQLITE_OK)
    throw HostCtl::Lib::HostCtlException("the rows written cannot be read");
  int rc = SQLITE_OK;
  try {
    while ((rc = sqlite3changeset_next(iter)) == SQLITE_ROW)
      fn(iter);
  } catch (...) {
    sqlite3changeset_finalize(iter);
    throw;
  }
  if (sqlite3changeset_finalize(iter) != SQLITE_OK || rc != SQLITE_DONE)
    throw HostCtl::Lib::HostCtlException("the rows written cannot be read");
}

} // namespace

void Written::Note(const std::string& table, int64_t id) {
  if (IsLogTable(table))
    return;
  tables.insert(table);
  rows[table].push_back(id);
}

const std::vector<int>* IdentityColumns(const char* table) {
  // A switch is named by its name and kind (which collection it is in), a
  // port group by its name.
  static const std::vector<int> kPortset = {1, 2};
  static const std::vector<int> kPortgroup = {1};
  if (std::strcmp(table, "portset") == 0)
    return &kPortset;
  return std::strcmp(table, "portgroup") == 0 ? &kPortgroup : nullptr;
}

const std::vector<int>* NameColumns(const char* table) {
  // The rows of a NIC: its own, its records, VFs, VLAN counters, its uplink
  // rows (vlanStats), and an attachment, which both its NICs show.
  static const std::map<std::string, std::vector<int>, std::less<>> kNames = {
      {"pnic", {0}},
      {"pnic_record", {0}},
      {"sriov_vf", {0}},
      {"pnic_attachment", {0, 1}},
      {"pnic_vlan_counter", {0}},
      {"uplink", {1}},
  };
  auto it = kNames.find(std::string_view(table));
  return it == kNames.end() ? nullptr : &it->second;
}

const std::vector<FacetColumn>& FacetColumns(const char* table) {
  // Every row of a switch's own tables names the switch; a port also tells
  // what it connects.
  static const std::map<std::string, std::vector<FacetColumn>, std::less<>> kFacets = {
      {"portset", {{0, "switch"}}},   {"vswitch", {{0, "switch"}}},
      {"dvswitch", {{0, "switch"}}},  {"uplink", {{0, "switch"}}},
      {"dvport", {{0, "switch"}}},    {"lag", {{0, "switch"}}},
      {"portgroup", {{2, "switch"}}}, {"port", {{1, "switch"}, {4, "portKind"}}},
  };
  static const std::vector<FacetColumn> kNone;
  auto it = kFacets.find(std::string_view(table));
  return it == kFacets.end() ? kNone : it->second;
}

bool ChangedRows::FacetValues(const char* facet, std::set<std::string>& values) const {
  // Every row written to a table of the facet holds a value of it.
  for (const auto& [table, rows] : ids)
    for (const FacetColumn& column : FacetColumns(table.c_str())) {
      if (std::strcmp(column.facet, facet) != 0)
        continue;
      auto of = facets.find(table);
      if (unfaceted.count(table) || of == facets.end())
        return false;
      auto found = of->second.find(facet);
      if (found == of->second.end())
        return false;
      values.insert(found->second.begin(), found->second.end());
    }
  return true;
}

int OwnerColumn(const char* table) {
  // A port belongs to its world (a VM's; 0 for others).
  return std::strcmp(table, "port") == 0 ? 6 : -1;
}

namespace {
const KeyReadAlone* KeyAlone(const std::string& key) {
  for (const KeyReadAlone& alone : kKeysReadAlone)
    if (key == alone.key)
      return &alone;
  return nullptr;
}
} // namespace

const std::vector<const char*>* TablesOfKeyReadAlone(const std::string& key) {
  const KeyReadAlone* alone = KeyAlone(key);
  return alone ? &alone->tables : nullptr;
}

const std::vector<const char*>* TablesOfStreamed(const std::string& key) {
  for (const StreamedCollection& streamed : kStreamedCollections)
    if (key == streamed.key)
      return &streamed.tables;
  return nullptr;
}

Written WrittenBy(const std::string& changeset, std::map<std::string, int>* columns) {
  Written written;
  EachChange(changeset, [&](sqlite3_changeset_iter* iter) {
    const char* table = nullptr;
    int count = 0, op = 0;
    sqlite3changeset_op(iter, &table, &count, &op, nullptr);
    sqlite3_value* key = nullptr;
    if (op == SQLITE_INSERT)
      sqlite3changeset_new(iter, 0, &key);
    else
      sqlite3changeset_old(iter, 0, &key);
    const int64_t id = key ? sqlite3_value_int64(key) : 0;
    written.Note(table, id);
    // An update holds the new values of the columns it changed alone.
    const std::vector<int>* identity = op == SQLITE_UPDATE ? IdentityColumns(table) : nullptr;
    if (identity && std::none_of(identity->begin(), identity->end(), [&](int column) {
          sqlite3_value* after = nullptr;
          return sqlite3changeset_new(iter, column, &after) != SQLITE_OK || after;
        }))
      written.NoteKept(table, id);
    if (const std::vector<int>* names = NameColumns(table))
      for (int column : *names)
        EachValue(iter, op, column,
                  [&](const unsigned char* name) { written.NoteName(table, name); });
    for (const FacetColumn& facet : FacetColumns(table))
      EachValue(iter, op, facet.column,
                [&](const unsigned char* value) { written.NoteFacet(table, facet.facet, value); });
    sqlite3_value* owner = nullptr;
    if (op == SQLITE_DELETE && OwnerColumn(table) >= 0 &&
        sqlite3changeset_old(iter, OwnerColumn(table), &owner) == SQLITE_OK && owner)
      written.NoteOwner(table, id, sqlite3_value_int64(owner));
    if (columns)
      (*columns)[table] = count;
  });
  return written;
}

std::string RowsWritten(const std::string& changeset) {
  // Per table, in the order first written: added, changed, removed.
  std::vector<std::pair<std::string, std::array<int64_t, 3>>> counts;
  try {
    EachChange(changeset, [&](sqlite3_changeset_iter* iter) {
      const char* table = nullptr;
      int columns = 0, op = 0;
      sqlite3changeset_op(iter, &table, &columns, &op, nullptr);
      if (counts.empty() || counts.back().first != table)
        counts.push_back({table, {}});
      ++counts.back().second[op == SQLITE_INSERT ? 0 : op == SQLITE_UPDATE ? 1 : 2];
    });
  } catch (const HostCtl::Lib::HostCtlException& e) {
    return e.what();
  }
  std::string out;
  static const char* const kDone[] = {"added", "changed", "removed"};
  for (const auto& [table, done] : counts) {
    out += (out.empty() ? "rows written: " : "; ") + table + ":";
    const char* sep = " ";
    for (int i = 0; i < 3; ++i)
      if (done[i]) {
        out += sep + std::to_string(done[i]) + " " + kDone[i];
        sep = ", ";
      }
  }
  return out.empty() ? "no rows written" : out;
}

namespace {

/// Whether the row a conflict found already holds what the change \p iter
/// sets: an undo that has nothing left to do.
bool AlreadyUndone(sqlite3_changeset_iter* iter, int conflict) {
  const char* table = nullptr;
  int columns = 0, op = 0;
  sqlite3changeset_op(iter, &table, &columns, &op, nullptr);
  if (conflict == SQLITE_CHANGESET_NOTFOUND)
    return op == SQLITE_DELETE; // The row to remove is gone.
  if (conflict != SQLITE_CHANGESET_DATA || op != SQLITE_UPDATE)
    return false;
  for (int column = 0; column < columns; ++column) {
    sqlite3_value* wanted = nullptr;
    sqlite3_value* held = nullptr;
    if (sqlite3changeset_new(iter, column, &wanted) != SQLITE_OK || !wanted)
      continue; // Not set by the change.
    if (sqlite3changeset_conflict(iter, column, &held) != SQLITE_OK || !held)
      return false;
    const int type = sqlite3_value_type(wanted);
    if (type != sqlite3_value_type(held))
      return false;
    if (type == SQLITE_INTEGER && sqlite3_value_int64(wanted) != sqlite3_value_int64(held))
      return false;
    if (type == SQLITE_FLOAT && sqlite3_value_double(wanted) != sqlite3_value_double(held))
      return false;
    if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
      const int size = sqlite3_value_bytes(wanted);
      if (size != sqlite3_value_bytes(held) ||
          std::memcmp(sqlite3_value_blob(wanted), sqlite3_value_blob(held),
                      static_cast<std::size_t>(size)) != 0)
        return false;
    }
  }
  return true;
}

} // namespace

void UndoChangeset(Store& store, const std::string& changeset, bool strict) {
  int size = 0;
  void* inverse = nullptr;
  int rc = sqlite3changeset_invert(static_cast<int>(changeset.size()),
                                   const_cast<char*>(changeset.data()), &size, &inverse);
  std::unique_ptr<void, decltype(&sqlite3_free)> owned(inverse, &sqlite3_free);
  if (rc != SQLITE_OK)
    store.Fail(rc, "undoing a change to describe it");
  // Undoing the change in its own transaction, a row that went with its
  // parent (whose insertion was undone first) is not found, and one that an
  // action of a foreign key changed on the way differs: both are passed
  // over. Later, the rows must be as the change left them, but for those
  // that already hold what the undo sets.
  auto lenient = [](void*, int conflict, sqlite3_changeset_iter*) {
    switch (conflict) {
    case SQLITE_CHANGESET_NOTFOUND:
      return SQLITE_CHANGESET_OMIT;
    case SQLITE_CHANGESET_DATA:
      return SQLITE_CHANGESET_REPLACE;
    default:
      return SQLITE_CHANGESET_ABORT;
    }
  };
  auto exact = [](void*, int conflict, sqlite3_changeset_iter* iter) {
    return AlreadyUndone(iter, conflict) ? SQLITE_CHANGESET_OMIT : SQLITE_CHANGESET_ABORT;
  };
  rc = sqlite3changeset_apply_v2(store.Handle(), size, inverse, nullptr, strict ? +exact : +lenient,
                                 nullptr, nullptr, nullptr,
                                 strict ? 0 : SQLITE_CHANGESETAPPLY_NOSAVEPOINT);
  if (rc != SQLITE_OK)
    store.Fail(rc, "undoing a change to describe it");
}

namespace {

/// Tables of which a part reads some rows alone: a change that wrote only
/// other rows of them leaves its keys as they were. The IP part reads the
/// ports of its interfaces, whose kind is "tvknic".
struct RowsRead {
  const char* part;  ///< Name of the part.
  const char* table; ///< The table it reads some rows of.
  const char* facet; ///< The facet that tells those rows (see FacetColumns).
  const char* value; ///< Their value of it.
};
const RowsRead kRowsRead[] = {
    {"ip", "port", "portKind", "tvknic"},
};

/// Whether \p written (whose rows are \p changed) wrote rows of \p table
/// that \p part reads.
bool WroteRead(const Written& written, const ChangedRows& changed, const Part& part,
               const char* table) {
  if (!written.tables.count(table))
    return false;
  for (const RowsRead& some : kRowsRead)
    if (std::strcmp(part.name, some.part) == 0 && std::strcmp(table, some.table) == 0) {
      std::set<std::string> values;
      return !changed.FacetValues(some.facet, values) || values.count(some.value) != 0;
    }
  return true;
}

} // namespace

DescribeScope ScopeOf(const Written& written) {
  DescribeScope scope;
  auto wrote = [&](const char* table) { return written.tables.count(table) != 0; };
  auto sorted = [](std::vector<int64_t> ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    return ids;
  };
  for (const auto& [table, ids] : written.rows)
    scope.changed.ids[table] = sorted(ids);
  // A row whose every write was an update that kept its identity.
  for (const auto& [table, ids] : written.kept) {
    const std::vector<int64_t>& all = written.rows.at(table);
    std::vector<int64_t> kept;
    for (int64_t id : sorted(ids))
      if (std::count(ids.begin(), ids.end(), id) == std::count(all.begin(), all.end(), id))
        kept.push_back(id);
    scope.changed.kept[table] = std::move(kept);
  }
  scope.changed.owners = written.owners;
  scope.changed.named = written.named;
  scope.changed.unnamed = written.unnamed;
  scope.changed.facets = written.facets;
  scope.changed.unfaceted = written.unfaceted;
  std::set<const Part*> readWritten;
  for (const Part* part : AllParts())
    if (std::any_of(part->reads.begin(), part->reads.end(), [&](const char* table) {
          return WroteRead(written, scope.changed, *part, table);
        })) {
      readWritten.insert(part);
      for (const std::string& key : TopLevelKeys(*part))
        scope.keys.insert(key);
    }
  for (const StreamedCollection& large : kStreamedCollections) {
    if (!scope.keys.count(large.key))
      continue;
    if (!std::any_of(large.tables.begin(), large.tables.end(), wrote)) {
      scope.keys.erase(large.key);
    } else if (large.rowTable) {
      scope.rows[large.key] = scope.changed.Of(large.rowTable);
    }
  }
  for (const Part* part : AllParts())
    for (const std::string& key : TopLevelKeys(*part)) {
      const KeyReadAlone* alone = KeyAlone(key);
      if (!alone || !scope.keys.count(key))
        continue;
      auto changes = [&](const char* table) {
        if (!WroteRead(written, scope.changed, *part, table))
          return false;
        if (std::none_of(alone->namesOf.begin(), alone->namesOf.end(),
                         [&](const char* named) { return std::strcmp(named, table) == 0; }))
          return true;
        const std::vector<int64_t>& ids = scope.changed.Of(table);
        return std::any_of(ids.begin(), ids.end(),
                           [&](int64_t id) { return scope.changed.Reshaped(table, id); });
      };
      if (std::none_of(alone->tables.begin(), alone->tables.end(), changes))
        scope.keys.erase(key);
    }
  // Every part that writes to a key compared, so that its objects are whole.
  // The first part to write a key makes its objects; the ones after it add
  // to them. When none of the tables that the maker reads was written, the
  // objects are the same on both sides, and so is what a part whose tables
  // were not written either adds to them: such a part is left out.
  std::map<std::string, const Part*> makers;
  for (const Part* part : AllParts()) {
    const bool own = readWritten.count(part) != 0;
    bool wanted = false;
    for (const std::string& key : TopLevelKeys(*part)) {
      const Part* maker = makers.emplace(key, part).first->second;
      if (scope.keys.count(key) && (own || maker == part || readWritten.count(maker)))
        wanted = true;
    }
    if (wanted)
      scope.parts.push_back(part);
  }
  return scope;
}

ChangeRecorder::ChangeRecorder() = default;

ChangeRecorder::~ChangeRecorder() {
  Unhook();
}

void ChangeRecorder::Unhook() {
  capture_.reset();
  if (dryRun_ && store_ && store_->Handle())
    sqlite3_preupdate_hook(store_->Handle(), nullptr, nullptr);
}

void ChangeRecorder::Begin(Store& store, bool dryRun) {
  store.BeginUnit(true);
  try {
    if (dryRun) {
      store.BeginUnit(true);
    } else if (LogLimit(store) > 0) {
      capture_ = std::make_unique<RowCapture>(store, HostSchemas());
    }
  } catch (...) {
    store.EndUnit(false);
    throw;
  }
  store_ = &store;
  dryRun_ = dryRun;
  written_ = {};
  if (dryRun)
    sqlite3_preupdate_hook(store.Handle(), OnWrite, this);
}

HostCtl::ChangeReport ChangeRecorder::DescribeKept(Store& store, const Written& written,
                                                   const std::string& changeset,
                                                   const std::string& secret) {
  const DescribeScope scope = ScopeOf(written);
  HostDiff diff;
  diff.LoadStore(1, store, &scope);
  bool undone = false;
  undoneInPlace_ = false;
  store.BeginUnit(true);
  try {
    // The keys' table first: its rows may refer to the others.
    UndoChangeset(store, secret, false);
    UndoChangeset(store, changeset, false);
    undone = true;
    diff.LoadStore(0, store, &scope);
  } catch (const HostCtl::Lib::HostCtlException&) {
    store.EndUnit(false);
    if (undone)
      throw;
    // The host before the change is the last one committed; the second
    // connection must let go of it before this one commits.
    std::unique_ptr<Store> before = Store::OpenWithoutWaiting(store.GetPath());
    diff.LoadStore(0, *before, &scope);
    return diff.Report();
  } catch (...) {
    store.EndUnit(false);
    throw;
  }
  store.EndUnit(false);
  undoneInPlace_ = true;
  return diff.Report();
}

HostCtl::ChangeReport ChangeRecorder::End(bool keep, const std::string& command, int status) {
  if (!store_)
    throw HostCtl::Lib::HostCtlException("Internal error: no change is being watched");
  Store& store = *store_;
  HostCtl::ChangeReport report;
  if (dryRun_) {
    Unhook();
    store_ = nullptr;
    const bool changed = keep && !written_.Empty() && !store.Lost();
    // Both units end, whatever happens: the savepoint (while open), then the
    // transaction, each rolled back.
    bool inner = true;
    auto endBoth = [&] {
      if (inner) {
        inner = false;
        try {
          store.EndUnit(false);
        } catch (...) {
          store.EndUnit(false);
          throw;
        }
      }
      store.EndUnit(false);
    };
    try {
      if (changed) {
        const DescribeScope scope = ScopeOf(written_);
        HostDiff diff;
        diff.LoadStore(1, store, &scope);
        inner = false;
        store.EndUnit(false);
        diff.LoadStore(0, store, &scope);
        report = diff.Report();
      }
    } catch (...) {
      endBoth();
      throw;
    }
    endBoth();
    return report;
  }
  // The entry holds the rows written; a change to the keys' table is
  // described now, so that the keys never reach the log.
  std::string changeset, secret;
  HostCtl::ChangeReport described;
  bool logged = false;
  bool rowsKnown = true;
  try {
    if (keep && !store.Lost() && capture_) {
      changeset = capture_->Changeset(WatchedForLog);
      secret = capture_->Changeset(IsSecretTable);
      // Undoing the change to describe it writes too.
      capture_.reset();
      logged = !changeset.empty() || !secret.empty();
      if (!secret.empty()) {
        Written written = WrittenBy(changeset);
        const Written keys = WrittenBy(secret);
        written.tables.insert(keys.tables.begin(), keys.tables.end());
        written.rows.insert(keys.rows.begin(), keys.rows.end());
        described = DescribeKept(store, written, changeset, secret);
        // Rows written that change no part of the description still go
        // in, for the entries before this one to be described through it.
        logged = !described.Empty() || !changeset.empty();
      }
    }
  } catch (const HostCtl::Lib::HostCtlException& e) {
    // The change stands; its entry says why it cannot tell what changed.
    described.changes.clear();
    described.steps = {std::string("the changes could not be read: ") + e.what()};
    logged = true;
    rowsKnown = false;
  }
  Unhook();
  store_ = nullptr;
  if (logged) {
    try {
      if (rowsKnown && secret.empty())
        AppendLogRows(store, command, status, changeset);
      else
        AppendLog(store, command, status, described, rowsKnown ? &changeset : nullptr);
    } catch (...) {
      store.EndUnit(false);
      throw;
    }
  }
  store.EndUnit(keep);
  return {};
}

} // namespace Model
