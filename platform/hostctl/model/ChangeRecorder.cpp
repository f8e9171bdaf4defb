//===- model/ChangeRecorder.cpp - What a unit of work changed --------------===//
#include "model/ChangeRecorder.h"

#include "HostCtl/Lib.h"
#include "model/ChangeLog.h"
#include "model/Diff.h"
#include "model/Part.h"
#include "model/Store.h"

// The pre-update hook and the session extension are declared only when asked
// for; the library has them.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#define SQLITE_ENABLE_SESSION 1
#include <sqlite3.h>

#include <algorithm>
#include <memory>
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

/// The log's own tables are no part of the host.
bool IsLogTable(const std::string& table) {
  return table.compare(0, 10, "change_log") == 0;
}

void OnWrite(void* recorder, sqlite3* /*db*/, int op, const char* /*database*/, const char* table,
             sqlite3_int64 key, sqlite3_int64 newKey) {
  auto* self = static_cast<ChangeRecorder*>(recorder);
  // The old row of an update or delete, the new one of an insert or update.
  if (op != SQLITE_INSERT)
    self->Touched(table, key);
  if (op != SQLITE_DELETE)
    self->Touched(table, newKey);
}

/// Undoes the changes \p changeset holds (in the caller's savepoint).
/// Changes already undone by a foreign key's action are passed over.
void Undo(Store& store, const std::string& changeset) {
  int size = 0;
  void* inverse = nullptr;
  int rc = sqlite3changeset_invert(static_cast<int>(changeset.size()),
                                   const_cast<char*>(changeset.data()), &size, &inverse);
  std::unique_ptr<void, decltype(&sqlite3_free)> owned(inverse, &sqlite3_free);
  if (rc != SQLITE_OK)
    store.Fail(rc, "undoing a change to describe it");
  auto onConflict = [](void*, int conflict, sqlite3_changeset_iter*) {
    switch (conflict) {
    case SQLITE_CHANGESET_NOTFOUND:
      // The row went with its parent, whose insertion was undone first.
      return SQLITE_CHANGESET_OMIT;
    case SQLITE_CHANGESET_DATA:
      // An action of a foreign key changed it on the way.
      return SQLITE_CHANGESET_REPLACE;
    default:
      return SQLITE_CHANGESET_ABORT;
    }
  };
  rc = sqlite3changeset_apply_v2(store.Handle(), size, inverse, nullptr, onConflict, nullptr,
                                 nullptr, nullptr, SQLITE_CHANGESETAPPLY_NOSAVEPOINT);
  if (rc != SQLITE_OK)
    store.Fail(rc, "undoing a change to describe it");
}

} // namespace

void Written::Note(const std::string& table, int64_t id) {
  if (IsLogTable(table))
    return;
  tables.insert(table);
  for (const StreamedCollection& large : kStreamedCollections)
    if (large.rowTable && table == large.rowTable) {
      rows[table].push_back(id);
      return;
    }
}

const std::vector<const char*>* TablesOfStreamed(const std::string& key) {
  for (const StreamedCollection& streamed : kStreamedCollections)
    if (key == streamed.key)
      return &streamed.tables;
  return nullptr;
}

DescribeScope ScopeOf(const Written& written) {
  DescribeScope scope;
  auto wrote = [&](const char* table) { return written.tables.count(table) != 0; };
  for (const Part* part : AllParts())
    if (std::any_of(part->reads.begin(), part->reads.end(), wrote))
      for (const std::string& key : TopLevelKeys(*part))
        scope.keys.insert(key);
  for (const StreamedCollection& large : kStreamedCollections) {
    if (!scope.keys.count(large.key))
      continue;
    if (!std::any_of(large.tables.begin(), large.tables.end(), wrote)) {
      scope.keys.erase(large.key);
    } else if (large.rowTable) {
      std::vector<int64_t> ids = written.rows.at(large.rowTable);
      std::sort(ids.begin(), ids.end());
      ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
      scope.rows[large.key] = std::move(ids);
    }
  }
  // Every part that writes to a key compared, so that its objects are whole.
  for (const Part* part : AllParts()) {
    const std::vector<std::string> keys = TopLevelKeys(*part);
    if (std::any_of(keys.begin(), keys.end(),
                    [&](const std::string& key) { return scope.keys.count(key) != 0; }))
      scope.parts.push_back(part);
  }
  return scope;
}

ChangeRecorder::~ChangeRecorder() {
  Unhook();
}

void ChangeRecorder::Unhook() {
  if (session_) {
    sqlite3session_delete(session_);
    session_ = nullptr;
  }
  if (dryRun_ && store_ && store_->Handle())
    sqlite3_preupdate_hook(store_->Handle(), nullptr, nullptr);
}

void ChangeRecorder::Begin(Store& store, bool dryRun) {
  store.BeginUnit(true);
  try {
    if (dryRun) {
      store.BeginUnit(true);
    } else if (LogLimit(store) > 0) {
      int rc = sqlite3session_create(store.Handle(), "main", &session_);
      if (rc == SQLITE_OK)
        rc = sqlite3session_attach(session_, nullptr);
      if (rc != SQLITE_OK) {
        sqlite3session_delete(session_);
        session_ = nullptr;
        store.Fail(rc, "watching a change for the log");
      }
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

Written ChangeRecorder::TakeSession(std::string* changeset) {
  Written written;
  if (!session_)
    return written;
  int size = 0;
  void* data = nullptr;
  const int rc = sqlite3session_changeset(session_, &size, &data);
  std::unique_ptr<void, decltype(&sqlite3_free)> owned(data, &sqlite3_free);
  sqlite3session_delete(session_);
  session_ = nullptr;
  if (rc != SQLITE_OK)
    store_->Fail(rc, "reading what a change wrote");
  changeset->assign(static_cast<const char*>(data), static_cast<std::size_t>(size));
  sqlite3_changeset_iter* iter = nullptr;
  if (sqlite3changeset_start(&iter, size, data) != SQLITE_OK)
    store_->Fail(SQLITE_CORRUPT, "reading what a change wrote");
  while (sqlite3changeset_next(iter) == SQLITE_ROW) {
    const char* table = nullptr;
    int columns = 0, op = 0;
    sqlite3changeset_op(iter, &table, &columns, &op, nullptr);
    sqlite3_value* key = nullptr;
    if (op == SQLITE_INSERT)
      sqlite3changeset_new(iter, 0, &key);
    else
      sqlite3changeset_old(iter, 0, &key);
    written.Note(table, key ? sqlite3_value_int64(key) : 0);
  }
  if (sqlite3changeset_finalize(iter) != SQLITE_OK)
    store_->Fail(SQLITE_CORRUPT, "reading what a change wrote");
  return written;
}

HostCtl::ChangeReport ChangeRecorder::DescribeKept(Store& store, const Written& written,
                                                   const std::string& changeset) {
  const DescribeScope scope = ScopeOf(written);
  HostDiff diff;
  diff.LoadStore(1, store, &scope);
  bool undone = false;
  undoneInPlace_ = false;
  store.BeginUnit(true);
  try {
    Undo(store, changeset);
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
  std::string changeset;
  Written written;
  try {
    if (keep && !store.Lost())
      written = TakeSession(&changeset);
  } catch (const HostCtl::Lib::HostCtlException& e) {
    // The change stands; its entry says why it cannot tell what changed.
    written.tables.insert("?");
    report.steps = {std::string("the changes could not be read: ") + e.what()};
  }
  Unhook();
  store_ = nullptr;
  if (!written.Empty()) {
    if (report.steps.empty()) {
      try {
        report = DescribeKept(store, written, changeset);
      } catch (const HostCtl::Lib::HostCtlException& e) {
        report.changes.clear();
        report.steps = {std::string("the changes could not be read: ") + e.what()};
      }
    }
    if (!report.Empty()) {
      try {
        AppendLog(store, command, status, report);
      } catch (...) {
        store.EndUnit(false);
        throw;
      }
    }
  }
  store.EndUnit(keep);
  return {};
}

} // namespace Model
