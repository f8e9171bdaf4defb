//===- model/ChangeRecorder.cpp - What a unit of work changed --------------===//
#include "model/ChangeRecorder.h"

#include "HostCtl/Lib.h"
#include "model/ChangeLog.h"
#include "model/Diff.h"
#include "model/Store.h"

// The pre-update hook is declared only when asked for; the library has it.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <memory>
#include <vector>

namespace Model {

namespace {

/// Collections that grow to millions of objects, with the tables whose
/// writes may change them (their own, and those their rows go away with):
/// read only when one of those was written.
struct LargeCollection {
  const char* key;                 ///< Top-level key of the description.
  std::vector<const char*> tables; ///< Tables that change it.
};
const LargeCollection kLargeCollections[] = {
    {"routes", {"ipsvc_route", "tvknic", "netstack"}},
    {"hostsEntries", {"ipsvc_hosts"}},
    {"neighbors", {"ipsvc_neighbor", "tvknic"}},
    {"connections", {"ipsvc_connection", "netstack", "ipsvc_world"}},
};

void OnWrite(void* recorder, sqlite3* /*db*/, int /*op*/, const char* /*database*/,
             const char* table, sqlite3_int64 /*key*/, sqlite3_int64 /*newKey*/) {
  static_cast<ChangeRecorder*>(recorder)->Touched(table);
}

} // namespace

ChangeRecorder::~ChangeRecorder() {
  Unhook();
}

void ChangeRecorder::Unhook() {
  if (store_ && store_->Handle())
    sqlite3_preupdate_hook(store_->Handle(), nullptr, nullptr);
}

void ChangeRecorder::Begin(Store& store, bool dryRun) {
  store.BeginUnit(true);
  if (dryRun) {
    try {
      store.BeginUnit(true);
    } catch (...) {
      store.EndUnit(false);
      throw;
    }
  }
  store_ = &store;
  dryRun_ = dryRun;
  touched_.clear();
  sqlite3_preupdate_hook(store.Handle(), OnWrite, this);
}

std::set<std::string> ChangeRecorder::Untouched() const {
  std::set<std::string> skip;
  for (const LargeCollection& large : kLargeCollections) {
    bool written = false;
    for (const char* table : large.tables)
      written = written || touched_.count(table) != 0;
    if (!written)
      skip.insert(large.key);
  }
  return skip;
}

HostCtl::ChangeReport ChangeRecorder::End(bool keep, const std::string& command, int status) {
  if (!store_)
    throw HostCtl::Lib::HostCtlException("Internal error: no change is being watched");
  Unhook();
  Store& store = *store_;
  store_ = nullptr;
  const bool changed = keep && !touched_.empty() && !store.Lost();
  const std::set<std::string> skip = Untouched();
  HostCtl::ChangeReport report;
  if (dryRun_) {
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
        HostDiff diff;
        diff.LoadStore(1, store, &skip);
        inner = false;
        store.EndUnit(false);
        diff.LoadStore(0, store, &skip);
        report = diff.Report();
      }
    } catch (...) {
      endBoth();
      throw;
    }
    endBoth();
    return report;
  }
  if (changed && LogLimit(store) > 0) {
    try {
      HostDiff diff;
      diff.LoadStore(1, store, &skip);
      {
        // The host before the change is the last one committed; the second
        // connection must let go of it before this one commits.
        std::unique_ptr<Store> before = Store::OpenWithoutWaiting(store.GetPath());
        diff.LoadStore(0, *before, &skip);
      }
      report = diff.Report();
    } catch (const HostCtl::Lib::HostCtlException& e) {
      // The change stands; its entry says why it cannot tell what changed.
      report.changes.clear();
      report.steps = {std::string("the changes could not be read: ") + e.what()};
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
