//===- model/ChangeLog.h - The record of every change kept by a host -------===//
//
// Each change committed to a simulated host leaves one entry, written in the
// same transaction as the change itself: a change is logged if and only if
// it was kept. An entry holds the time, the command line (long values cut,
// IPsec keys replaced by "***"), the exit status and the rows the change
// wrote (a changeset in the format of SQLite's session extension). What
// changed, in the form of the host description's diff, is worked out when
// the log is read: from the host as it is, the entries are undone newest
// first in a transaction that is rolled back, and each one's diff is that
// of the host before and after it, read as a dry run reads it. A change to
// an IPsec SA is described when it is kept instead, and its keys stay out of
// the changeset. The log keeps the newest entries, by default 10,000
// (ostrahost log --keep N changes it per host; 0 turns the log off and
// empties it); the marks below do not count.
//
// The walk back is only sound while the host is what the entries left. What
// rewrites the host outside them (an import, a new layout of the file)
// leaves a mark in the log, hidden when it is read; an entry older than a
// mark, or one whose rows are no longer as it left them, is shown with the
// rows it wrote and the reason it can no longer be described.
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

/// Entries kept unless the host says otherwise (`ostrahost log --keep N`).
inline constexpr int64_t kDefaultLogLimit = 10000;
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

/// The prefix of the report of an entry that can no longer be described.
inline constexpr char kNotDescribed[] = "the change can no longer be described: ";

/// \p words as one command line for the log: IPsec keys replaced by "***",
/// values longer than the echo limit cut as messages cut them, words with
/// blanks or quotes quoted.
std::string LoggedCommandLine(const std::vector<std::string>& words);

/// \p report with the IPsec keys it holds replaced by "***".
HostCtl::ChangeReport WithoutSecrets(HostCtl::ChangeReport report);

/// Appends an entry described now (inside the caller's write transaction)
/// and drops the oldest beyond the host's limit. \p changeset, when given,
/// holds the rows the change wrote, so that older entries can still be
/// described through it; without it the entry ends the walk back.
void AppendLog(Store& store, const std::string& command, int status,
               const HostCtl::ChangeReport& report, const std::string* changeset = nullptr);
/// Appends an entry of the change whose rows \p changeset holds, described
/// when the log is read.
void AppendLogRows(Store& store, const std::string& command, int status,
                   const std::string& changeset);

/// Marks in the log that the host was rewritten outside it (inside the
/// caller's write transaction): the entries before the mark can no longer be
/// described from the host. Nothing when the log is empty.
void MarkLogBroken(Store& store);

/// The entries at or after \p since (an ISO 8601 time, compared as text;
/// "" for all), oldest first, each with its report, handed to \p fn.
/// Describing them undoes the changes in a write transaction that is rolled
/// back; a host that cannot be written gets its entries without a diff.
void ReadLog(Store& store, const std::string& since,
             const std::function<void(const LogEntry&)>& fn);

/// How many entries the host keeps.
int64_t LogLimit(Store& store);
/// Sets how many entries the host keeps (0, no log, to kMaxLogLimit),
/// dropping the oldest beyond it now.
void SetLogLimit(Store& store, int64_t limit);

} // namespace Model
