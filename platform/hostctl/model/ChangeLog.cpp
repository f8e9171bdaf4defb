//===- model/ChangeLog.cpp - The record of every change kept by a host -----===//
#include "model/ChangeLog.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Misc.h"
#include "model/ChangeRecorder.h"
#include "model/Diff.h"
#include "model/Store.h"

#include <nlohmann/json.hpp>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>

namespace Model {

const char* const kChangeLogSchema = R"sql(
-- Changes kept by the host, oldest first (model/ChangeLog.h). changes holds
-- the report of an entry described when it was kept ('' when it is to be
-- described on reading); changeset the rows the change wrote. An entry with
-- neither marks a rewrite of the host outside the log.
CREATE TABLE change_log(
  id INTEGER PRIMARY KEY,
  time TEXT NOT NULL,
  command TEXT NOT NULL,
  status INTEGER NOT NULL,
  changes TEXT NOT NULL,
  changeset BLOB
);
-- Settings of the log: "limit", the number of entries kept; "marks", the ids
-- of the marks kept, separated by spaces (absent: not known yet).
CREATE TABLE change_log_setting(key TEXT PRIMARY KEY, value NOT NULL) WITHOUT ROWID;
)sql";

namespace {

/// Options whose values are secrets, long and short names.
bool IsSecretOption(const std::string& word, std::string* inlineValue) {
  for (const char* name : {"--encryption-key", "--integrity-key", "-k", "-K"}) {
    const std::string option = name;
    if (word == option)
      return true;
    if (option.size() > 2 && word.compare(0, option.size() + 1, option + "=") == 0) {
      if (inlineValue)
        *inlineValue = option;
      return true;
    }
  }
  return false;
}

std::string Quoted(const std::string& word) {
  if (!word.empty() && word.find_first_of(" \t\n'\"\\") == std::string::npos)
    return word;
  std::string out = "'";
  for (char c : word)
    out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

std::string Now() {
  // The civil date of the day count by hand: gmtime_r reads the time zone
  // files first, which costs a logged change more than all of this.
  const int64_t millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  int64_t days = millis / 86400000;
  int64_t ofDay = millis % 86400000;
  if (ofDay < 0) {
    ofDay += 86400000;
    --days;
  }
  days += 719468; // From 1970-01-01 to 0000-03-01.
  const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const int64_t dayOfEra = days - era * 146097;
  const int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
  const int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
  const int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
  const int64_t year = yearOfEra + era * 400 + (month <= 2);
  char text[64];
  std::snprintf(text, sizeof text, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lld.%03lldZ",
                static_cast<long long>(year), static_cast<long long>(month),
                static_cast<long long>(day), static_cast<long long>(ofDay / 3600000),
                static_cast<long long>(ofDay / 60000 % 60),
                static_cast<long long>(ofDay / 1000 % 60), static_cast<long long>(ofDay % 1000));
  return text;
}

bool IsSecretField(const std::string& field) {
  return field == "encryptionKey" || field == "integrityKey";
}

/// \p body, the compact JSON of an IPsec SA, with its keys masked.
std::string MaskedObject(const std::string& body) {
  nlohmann::ordered_json object = nlohmann::ordered_json::parse(body, nullptr, false);
  if (!object.is_object())
    return body;
  for (const char* field : {"encryptionKey", "integrityKey"})
    if (object.contains(field))
      object[field] = "***";
  return object.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

} // namespace

std::string LoggedCommandLine(const std::vector<std::string>& words) {
  std::string out;
  bool secretNext = false;
  for (const std::string& word : words) {
    std::string piece;
    std::string option;
    if (secretNext) {
      piece = "***";
      secretNext = false;
    } else if (IsSecretOption(word, &option)) {
      secretNext = option.empty();
      piece = secretNext ? word : option + "=***";
    } else {
      piece = Quoted(HostCtl::Misc::Echo(word));
    }
    if (!out.empty())
      out += ' ';
    out += piece;
  }
  return out;
}

HostCtl::ChangeReport WithoutSecrets(HostCtl::ChangeReport report) {
  for (HostCtl::Change& change : report.changes) {
    if (change.kind != "ipsecSAs")
      continue;
    if (change.op == HostCtl::Change::Op::Modify) {
      if (IsSecretField(change.field)) {
        if (!change.before.empty())
          change.before = "\"***\"";
        if (!change.after.empty())
          change.after = "\"***\"";
      }
      continue;
    }
    change.before = change.before.empty() ? "" : MaskedObject(change.before);
    change.after = change.after.empty() ? "" : MaskedObject(change.after);
  }
  return report;
}

int64_t LogLimit(Store& store) {
  Statement limit = store.Prepare("SELECT value FROM change_log_setting WHERE key = 'limit'");
  enum { kValue };
  return limit.Step() ? limit.Int(kValue) : kDefaultLogLimit;
}

namespace {

/// The checksum (FNV-1a) that seals the rows kept in an entry: SQLite reads
/// a changeset as it is given, and some damaged ones keep its reader in a
/// loop, so a changeset is handed to it only as it was written.
uint64_t Checksum(const char* data, std::size_t size) {
  uint64_t hash = 14695981039346656037ULL;
  for (std::size_t i = 0; i < size; ++i)
    hash = (hash ^ static_cast<unsigned char>(data[i])) * 1099511628211ULL;
  return hash;
}
constexpr std::size_t kSeal = sizeof(uint64_t);

/// \p changeset with its checksum in front, as an entry keeps it.
std::string Sealed(const std::string& changeset) {
  const uint64_t sum = Checksum(changeset.data(), changeset.size());
  std::string out(kSeal, '\0');
  for (std::size_t i = 0; i < kSeal; ++i)
    out[i] = static_cast<char>(sum >> (8 * i));
  return out + changeset;
}

/// The changeset \p stored seals, or nothing when it was damaged.
std::optional<std::string> Unsealed(const std::string& stored) {
  if (stored.size() < kSeal)
    return std::nullopt;
  uint64_t sum = 0;
  for (std::size_t i = 0; i < kSeal; ++i)
    sum |= static_cast<uint64_t>(static_cast<unsigned char>(stored[i])) << (8 * i);
  if (sum != Checksum(stored.data() + kSeal, stored.size() - kSeal))
    return std::nullopt;
  return stored.substr(kSeal);
}

/// Entries appended between two trims of the oldest.
constexpr int64_t kTrimEvery = 64;

/// Drops the oldest entries beyond the newest \p limit, \p newest being the
/// id of the newest. Marks are hidden, so they do not count toward the
/// limit; their ids are kept in the settings, which spares each trim a
/// search of the whole log (a log written before they were kept there is
/// searched once).
void Trim(Store& store, int64_t newest, int64_t limit) {
  std::vector<int64_t> marks;
  bool known = false;
  {
    Statement setting = store.Prepare("SELECT value FROM change_log_setting WHERE key = 'marks'");
    enum { kValue };
    if (setting.Step()) {
      known = true;
      const std::string text = setting.Text(kValue);
      for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos)
          end = text.size();
        if (end > at)
          marks.push_back(std::strtoll(text.substr(at, end - at).c_str(), nullptr, 10));
        at = end + 1;
      }
    }
  }
  if (!known) {
    Statement search =
        store.Prepare("SELECT id FROM change_log WHERE changes = '' AND changeset IS NULL");
    enum { kId };
    while (search.Step())
      marks.push_back(search.Int(kId));
  }
  std::sort(marks.begin(), marks.end());
  // Each mark among the entries kept keeps one more.
  int64_t cut = newest - limit;
  for (auto it = marks.rbegin(); limit > 0 && it != marks.rend() && *it > cut; ++it)
    --cut;
  store.Prepare("DELETE FROM change_log WHERE id <= ?").BindAll(cut).Run();
  std::string kept;
  std::size_t dropped = 0;
  for (int64_t mark : marks) {
    if (mark <= cut) {
      ++dropped;
      continue;
    }
    kept += (kept.empty() ? "" : " ") + std::to_string(mark);
  }
  if (!known || dropped)
    store.Prepare("INSERT OR REPLACE INTO change_log_setting VALUES('marks', ?)")
        .BindAll(kept)
        .Run();
}

/// Inserts an entry and drops the oldest beyond the host's limit; ids only
/// grow, so the limit counts back from the newest.
void Append(Store& store, const std::string& command, int status, const std::string& changes,
            const std::string* changeset) {
  store.Write([&] {
    Statement insert = store.Prepare(
        "INSERT INTO change_log(time, command, status, changes, changeset) VALUES(?, ?, ?, ?, ?)");
    insert.BindAll(Now(), command, status, changes);
    if (changeset) {
      const std::string sealed = Sealed(*changeset);
      insert.BindBlob(5, sealed.data(), sealed.size());
    }
    insert.Run();
    // The oldest beyond the limit go in batches, which spares most changes
    // a statement; reading shows no more than the limit.
    const int64_t id = store.LastInsertId();
    if (id % kTrimEvery == 0)
      Trim(store, id, LogLimit(store));
  });
}

/// An entry as stored.
struct Stored {
  LogEntry entry;
  std::optional<std::string> changeset; ///< The rows written, when kept.
  bool damaged = false;                 ///< The rows kept are not as written.
  bool Mark() const { return entry.changes.empty() && !changeset && !damaged; }
};

/// The report of an entry that can no longer be described, for \p reason:
/// the rows it wrote, counted.
std::string NotDescribed(const std::string& reason, const std::optional<std::string>& changeset) {
  HostCtl::ChangeReport report;
  report.steps.push_back(kNotDescribed + reason);
  if (changeset)
    report.steps.push_back(RowsWritten(*changeset));
  return HostCtl::RenderChangesJson(report);
}

/// Throws unless each table of \p written has in \p store the columns it
/// had when written (\p known caches the host's counts).
void CheckLayout(Store& store, const std::map<std::string, int>& written,
                 std::map<std::string, int>& known) {
  for (const auto& [table, columns] : written) {
    auto it = known.find(table);
    if (it == known.end()) {
      sqlite3_stmt* stmt = nullptr;
      const std::string sql = "SELECT * FROM \"" + table + "\"";
      const int count =
          sqlite3_prepare_v2(store.Handle(), sql.c_str(), -1, &stmt, nullptr) == SQLITE_OK
              ? sqlite3_column_count(stmt)
              : -1;
      sqlite3_finalize(stmt);
      it = known.emplace(table, count).first;
    }
    if (it->second != columns)
      throw HostCtl::Lib::HostCtlException("the layout of the host file changed since");
  }
}

/// Describes \p entries (newest first) from the host in \p store, undoing
/// each in the caller's unit; \p broken, when not empty, is why none can be.
void Describe(Store& store, std::vector<Stored>& entries, std::string broken) {
  std::map<std::string, int> layout;
  for (Stored& stored : entries) {
    if (stored.Mark()) {
      if (broken.empty())
        broken = "the host was rewritten after it (by an import or a new layout of its file)";
      continue;
    }
    const bool described = !stored.entry.changes.empty();
    if (!broken.empty()) {
      if (!described)
        stored.entry.changes = NotDescribed(broken, stored.changeset);
      continue;
    }
    if (stored.damaged) {
      if (!described)
        stored.entry.changes = NotDescribed("the rows written cannot be read", std::nullopt);
      broken = "a later change can no longer be undone";
      continue;
    }
    if (!stored.changeset) {
      // Described when kept, without its rows: nothing before it can be.
      broken = "a later change kept no record of the rows it wrote";
      continue;
    }
    const std::string& changeset = *stored.changeset;
    try {
      std::map<std::string, int> columns;
      const Written written = WrittenBy(changeset, &columns);
      CheckLayout(store, columns, layout);
      if (described) {
        UndoChangeset(store, changeset, true);
        continue;
      }
      const DescribeScope scope = ScopeOf(written);
      HostDiff diff;
      diff.LoadStore(1, store, &scope);
      try {
        UndoChangeset(store, changeset, true);
      } catch (const HostCtl::Lib::HostCtlException&) {
        throw HostCtl::Lib::HostCtlException("the host no longer holds the rows as it left them");
      }
      diff.LoadStore(0, store, &scope);
      stored.entry.changes = HostCtl::RenderChangesJson(WithoutSecrets(diff.Report()));
    } catch (const HostCtl::Lib::HostCtlException& e) {
      if (!described)
        stored.entry.changes = NotDescribed(e.what(), changeset);
      broken = "a later change can no longer be undone";
    }
  }
}

} // namespace

void AppendLog(Store& store, const std::string& command, int status,
               const HostCtl::ChangeReport& report, const std::string* changeset) {
  Append(store, command, status, HostCtl::RenderChangesJson(WithoutSecrets(report)), changeset);
}

void AppendLogRows(Store& store, const std::string& command, int status,
                   const std::string& changeset) {
  Append(store, command, status, "", &changeset);
}

void MarkLogBroken(Store& store) {
  store.Write([&] {
    Statement last = store.Prepare(
        "SELECT changes = '' AND changeset IS NULL FROM change_log ORDER BY id DESC LIMIT 1");
    enum { kMark };
    if (!last.Step() || last.Bool(kMark))
      return;
    last.Reset();
    store.Prepare("INSERT INTO change_log(time, command, status, changes) VALUES(?, '', 0, '')")
        .BindAll(Now())
        .Run();
    // Noted with the others, when they are known (Trim).
    store
        .Prepare("UPDATE change_log_setting SET value = ltrim(value || ' ' || ?) "
                 "WHERE key = 'marks'")
        .BindAll(store.LastInsertId())
        .Run();
  });
}

void ReadLog(Store& store, const std::string& since,
             const std::function<void(const LogEntry&)>& fn) {
  // The changes are undone in a transaction that is rolled back: one that
  // writes, which a host file that cannot be written refuses.
  std::string broken;
  try {
    store.BeginUnit(true);
  } catch (const HostCtl::Lib::HostCtlException& e) {
    broken = std::string("the host cannot be written to undo it (") + e.what() + ")";
    store.BeginUnit(false);
  }
  std::vector<Stored> entries;
  try {
    // The entries shown (of the newest within the limit, marks not
    // counted) and every one after them, newest first.
    Statement rows = store.Prepare(
        "SELECT id, time, command, status, changes, changeset FROM change_log "
        "WHERE id >= (SELECT MIN(id) FROM change_log WHERE time >= ? AND id >= "
        "COALESCE((SELECT id FROM change_log WHERE changes != '' OR changeset IS NOT NULL "
        "ORDER BY id DESC LIMIT 1 OFFSET ?), 0)) ORDER BY id DESC");
    rows.BindAll(since, std::max<int64_t>(LogLimit(store) - 1, 0));
    enum { kId, kTime, kCommand, kStatus, kChanges, kChangeset };
    while (rows.Step()) {
      Stored stored;
      stored.entry.id = rows.Int(kId);
      stored.entry.time = rows.Text(kTime);
      stored.entry.command = rows.Text(kCommand);
      stored.entry.status = rows.Int<int>(kStatus);
      stored.entry.changes = rows.Text(kChanges);
      if (!rows.IsNull(kChangeset)) {
        stored.changeset = Unsealed(rows.Text(kChangeset));
        stored.damaged = !stored.changeset;
      }
      entries.push_back(std::move(stored));
    }
    rows.Reset();
    Describe(store, entries, broken);
  } catch (...) {
    store.EndUnit(false);
    throw;
  }
  store.EndUnit(false);
  for (auto it = entries.rbegin(); it != entries.rend(); ++it)
    if (!it->Mark() && it->entry.time >= since && it->entry.changes != "{}")
      fn(it->entry);
}

void SetLogLimit(Store& store, int64_t limit) {
  if (limit < 0 || limit > kMaxLogLimit)
    throw HostCtl::Lib::HostCtlException("the log keeps 0 to " + std::to_string(kMaxLogLimit) +
                                         " entries, not " + std::to_string(limit));
  store.Write([&] {
    store.Prepare("INSERT OR REPLACE INTO change_log_setting VALUES('limit', ?)")
        .Bind(1, limit)
        .Run();
    Statement newest = store.Prepare("SELECT MAX(id) FROM change_log");
    enum { kNewest };
    const int64_t id = newest.Step() ? newest.Int(kNewest) : 0;
    newest.Reset();
    Trim(store, id, limit);
  });
}

} // namespace Model
