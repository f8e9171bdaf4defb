//===- model/ChangeLog.h - The record of every change kept by a host -------===//
//
// Each change committed to a simulated host leaves one entry, written in the
// same transaction as the change itself: a change is logged if and only if
// it was kept. An entry holds the time, the command line (long values cut,
// IPsec keys replaced by "***"), the exit status and what changed, in the
// form of the host description's diff. The log keeps the newest entries, by
// default 10,000 (ostrahost log --keep N changes it per host; 0 turns the
// log off, and a change then costs nothing more).
//
// The log is no part of the host: export leaves it out, and import, which
// replaces the host, leaves it in place.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "HostCtl/Changes.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Model {

class Store;

/// SQL that creates the log's tables.
extern const char* const kChangeLogSchema;

/// Entries kept unless the host says otherwise: none. Describing a change
/// reads only what it wrote, but still adds a quarter or more to a durable
/// change's instructions (docs/changes.md), so a host keeps a log only when
/// told to (`ostrahost log --keep N`).
inline constexpr int64_t kDefaultLogLimit = 0;
/// The number of entries the documentation suggests for `log --keep`.
inline constexpr int64_t kSuggestedLogLimit = 10000;
/// The largest number of entries a host may be told to keep.
inline constexpr int64_t kMaxLogLimit = 100000000;

/// One entry of the log.
struct LogEntry {
  int64_t id = 0;      ///< Position in the log, increasing.
  std::string time;    ///< UTC, "2026-01-31T12:00:00.123Z".
  std::string command; ///< The command line; lines of a batch one per line.
  int status = 0;      ///< Exit status (a batch: its worst line's).
  std::string changes; ///< The changes, as RenderChangesJson writes them.
};

/// \p words as one command line for the log: IPsec keys replaced by "***",
/// values longer than the echo limit cut as messages cut them, words with
/// blanks or quotes quoted.
std::string LoggedCommandLine(const std::vector<std::string>& words);

/// \p report with the IPsec keys it holds replaced by "***".
HostCtl::ChangeReport WithoutSecrets(HostCtl::ChangeReport report);

/// Appends an entry (inside the caller's write transaction) and drops the
/// oldest beyond the host's limit.
void AppendLog(Store& store, const std::string& command, int status,
               const HostCtl::ChangeReport& report);

/// The entries at or after \p since (an ISO 8601 time, compared as text;
/// "" for all), oldest first, handed to \p fn (inside one read).
void ReadLog(Store& store, const std::string& since,
             const std::function<void(const LogEntry&)>& fn);

/// How many entries the host keeps.
int64_t LogLimit(Store& store);
/// Sets how many entries the host keeps (0, no log, to kMaxLogLimit),
/// dropping the oldest beyond it now.
void SetLogLimit(Store& store, int64_t limit);

} // namespace Model
