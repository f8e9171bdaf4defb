//===- model/ChangeLog.cpp - The record of every change kept by a host -----===//
#include "model/ChangeLog.h"

#include "HostCtl/Lib.h"
#include "HostCtl/Misc.h"
#include "model/Store.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <ctime>

namespace Model {

const char* const kChangeLogSchema = R"sql(
-- Changes kept by the host, oldest first (model/ChangeLog.h).
CREATE TABLE change_log(
  id INTEGER PRIMARY KEY,
  time TEXT NOT NULL,
  command TEXT NOT NULL,
  status INTEGER NOT NULL,
  changes TEXT NOT NULL
);
-- Settings of the log: "limit", the number of entries kept.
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
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  std::tm utc{};
  ::gmtime_r(&seconds, &utc);
  char text[96];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis));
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

void AppendLog(Store& store, const std::string& command, int status,
               const HostCtl::ChangeReport& report) {
  store.Write([&] {
    store.Prepare("INSERT INTO change_log(time, command, status, changes) VALUES(?, ?, ?, ?)")
        .BindAll(Now(), command, status, HostCtl::RenderChangesJson(WithoutSecrets(report)))
        .Run();
    // The oldest entries beyond the limit go; ids only grow, so the limit
    // counts back from the newest.
    store.Prepare("DELETE FROM change_log WHERE id <= ?")
        .BindAll(store.LastInsertId() - LogLimit(store))
        .Run();
  });
}

void ReadLog(Store& store, const std::string& since,
             const std::function<void(const LogEntry&)>& fn) {
  store.Read([&] {
    Statement rows = store.Prepare(
        "SELECT id, time, command, status, changes FROM change_log WHERE time >= ? ORDER BY id");
    rows.Bind(1, since);
    enum { kId, kTime, kCommand, kStatus, kChanges };
    while (rows.Step()) {
      LogEntry entry;
      entry.id = rows.Int(kId);
      entry.time = rows.Text(kTime);
      entry.command = rows.Text(kCommand);
      entry.status = rows.Int<int>(kStatus);
      entry.changes = rows.Text(kChanges);
      fn(entry);
    }
  });
}

void SetLogLimit(Store& store, int64_t limit) {
  if (limit < 0 || limit > kMaxLogLimit)
    throw HostCtl::Lib::HostCtlException("the log keeps 0 to " + std::to_string(kMaxLogLimit) +
                                         " entries, not " + std::to_string(limit));
  store.Write([&] {
    store.Prepare("INSERT OR REPLACE INTO change_log_setting VALUES('limit', ?)")
        .Bind(1, limit)
        .Run();
    store.Prepare("DELETE FROM change_log WHERE id <= (SELECT MAX(id) FROM change_log) - ?")
        .Bind(1, limit)
        .Run();
  });
}

} // namespace Model
