//===- model/Diff.cpp - The difference between two host descriptions -------===//
#include "model/Diff.h"

#include "HostCtl/Lib.h"
#include "model/HostDescription.h"
#include "model/JsonRead.h"
#include "model/Part.h"
#include "model/Store.h"

#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <string_view>
#include <tuple>
#include <utility>

namespace Model {

using HostCtl::Change;
using nlohmann::ordered_json;

namespace {

/// How objects of each collection are told apart. A field written with a
/// trailing '?' is a flag: its name joins the identity when it is true (a
/// system route and a user route to the same network are two routes).
/// "@family" tells the IPv6 default route ("default ipv6") from the IPv4 one,
/// whose networks are both written "default".
const std::map<std::string, std::vector<std::string>>& IdentityTable() {
  static const std::map<std::string, std::vector<std::string>> table = {
      {"faults", {"operation", "object"}},
      {"nics", {"name"}},
      {"nics.vfs", {"id"}},
      {"nics.attachments", {"branch"}},
      {"nics.vlanCounters", {"vlanId"}},
      {"vswitches", {"name"}},
      {"vswitches.portgroups", {"name"}},
      {"dvswitches", {"name"}},
      {"dvswitches.dvports", {"key"}},
      {"dvswitches.lags", {"id"}},
      {"opaqueSwitches", {"name"}},
      {"opaqueSwitches.dvports", {"key"}},
      {"opaqueSwitches.lags", {"id"}},
      {"netstacks", {"key"}},
      {"interfaces", {"name"}},
      {"interfaces.ipv6Addresses", {"address", "prefix"}},
      {"interfaces.multicast", {"group"}},
      {"routes", {"netstack", "network", "@family", "system?"}},
      {"defaultGateways", {"netstack"}},
      {"dns", {"netstack"}},
      {"hostsEntries", {"address", "hostname", "system?"}},
      {"neighbors", {"interface", "address"}},
      {"serviceWorlds", {"id"}},
      {"connections",
       {"netstack", "protocol", "localAddress", "localPort", "foreignAddress", "foreignPort"}},
      {"ipsecSAs", {"name"}},
      {"ipsecSPs", {"name"}},
      {"vms", {"name"}},
      {"ens.lcores", {"id"}},
      {"firewallRulesets", {"name"}},
  };
  return table;
}

/// A value as the report holds it: compact JSON ("" for none).
std::string Text(const ordered_json& value) {
  return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

/// The identity of \p element by \p fields, as text.
std::string IdentityOf(const ordered_json& element, const std::vector<std::string>& fields) {
  std::string out;
  for (const std::string& field : fields) {
    if (field == "@family") {
      auto network = element.find("network");
      auto gateway = element.find("gateway");
      if (network != element.end() && *network == "default" && gateway != element.end() &&
          gateway->is_string() && gateway->get<std::string>().find(':') != std::string::npos)
        out += " ipv6";
      continue;
    }
    const bool flag = field.back() == '?';
    auto it = element.find(flag ? field.substr(0, field.size() - 1) : field);
    if (flag) {
      if (it != element.end() && it->is_boolean() && it->get<bool>())
        out += " " + field.substr(0, field.size() - 1);
      continue;
    }
    if (!out.empty())
      out += ' ';
    if (it != element.end())
      out += it->is_string() ? it->get<std::string>() : Text(*it);
  }
  return out;
}

/// A top-level collection: an array of objects with an identity.
bool IsCollection(const std::string& key, const ordered_json& value) {
  return value.is_array() && IdentityFields(key) != nullptr;
}

/// Whether import reads the top-level array \p key element by element (a
/// description's reader drops its elements once checked).
bool IsStreamed(const std::string& key) {
  for (const Part* part : AllParts())
    for (const StreamedKey& streamed : part->streamed)
      if (key == streamed.key)
        return true;
  return false;
}

/// Compares two objects of \p kind known as \p key, field by field.
void DiffObject(const std::string& kind, const std::string& key, const std::string& prefix,
                const ordered_json& a, const ordered_json& b, const HostDiff::Emit& emit);

/// Compares the elements of one collection held in memory: removed and
/// changed objects in the order of \p a, then added ones in the order of \p b.
void DiffArray(const std::string& kind, const std::string& parent, const ordered_json& a,
               const ordered_json& b, const std::vector<std::string>& fields,
               const HostDiff::Emit& emit) {
  auto name = [&](const std::string& id) { return parent.empty() ? id : parent + "/" + id; };
  // Repeated identities pair up in order: the second of one side with the
  // second of the other, and so on.
  auto keyed = [&](const ordered_json& array) {
    std::vector<std::string> keys;
    std::map<std::string, int> seen;
    for (const ordered_json& element : array) {
      std::string id = IdentityOf(element, fields);
      const int n = ++seen[id];
      keys.push_back(n == 1 ? id : id + "#" + std::to_string(n));
    }
    return keys;
  };
  const std::vector<std::string> keysA = keyed(a), keysB = keyed(b);
  std::map<std::string, std::size_t> inB;
  for (std::size_t i = 0; i < keysB.size(); ++i)
    inB.emplace(keysB[i], i);
  std::map<std::string, std::size_t> inA;
  for (std::size_t i = 0; i < keysA.size(); ++i) {
    inA.emplace(keysA[i], i);
    auto it = inB.find(keysA[i]);
    if (it == inB.end())
      emit({Change::Op::Remove, kind, name(keysA[i]), "", Text(a[i]), ""});
    else
      DiffObject(kind, name(keysA[i]), "", a[i], b[it->second], emit);
  }
  for (std::size_t i = 0; i < keysB.size(); ++i)
    if (!inA.count(keysB[i]))
      emit({Change::Op::Add, kind, name(keysB[i]), "", "", Text(b[i])});
}

void DiffObject(const std::string& kind, const std::string& key, const std::string& prefix,
                const ordered_json& a, const ordered_json& b, const HostDiff::Emit& emit) {
  static const ordered_json kNone = ordered_json::array();
  for (const auto& [field, valueA] : a.items()) {
    auto it = b.find(field);
    // A collection inside an object of a collection, keyed under its parent;
    // an empty one may be left out of the description.
    const std::string nested = kind + "." + field;
    const std::vector<std::string>* fields = prefix.empty() ? IdentityFields(nested) : nullptr;
    if (fields && valueA.is_array() && (it == b.end() || it->is_array())) {
      DiffArray(nested, key, valueA, it == b.end() ? kNone : *it, *fields, emit);
      continue;
    }
    if (it == b.end()) {
      emit({Change::Op::Modify, kind, key, prefix + field, Text(valueA), ""});
      continue;
    }
    const ordered_json& valueB = *it;
    if (valueA == valueB)
      continue;
    if (valueA.is_object() && valueB.is_object()) {
      DiffObject(kind, key, prefix + field + ".", valueA, valueB, emit);
      continue;
    }
    emit({Change::Op::Modify, kind, key, prefix + field, Text(valueA), Text(valueB)});
  }
  for (const auto& [field, valueB] : b.items()) {
    if (a.contains(field))
      continue;
    const std::vector<std::string>* fields =
        prefix.empty() ? IdentityFields(kind + "." + field) : nullptr;
    if (fields && valueB.is_array())
      DiffArray(kind + "." + field, key, kNone, valueB, *fields, emit);
    else
      emit({Change::Op::Modify, kind, key, prefix + field, "", Text(valueB)});
  }
}

} // namespace

const std::vector<std::string>* IdentityFields(const std::string& collection) {
  auto it = IdentityTable().find(collection);
  return it == IdentityTable().end() ? nullptr : &it->second;
}

/// The objects of the top-level collections of both sides, ordered by
/// collection and identity. They are held in memory while they are few
/// (describing a change); beyond kMemoryBytes they go to a temporary
/// database that SQLite keeps in a file of its own (never in memory beyond a
/// small page cache), so that two hosts of millions of objects compare in
/// bounded memory. Both orders are byte order of the identity, then side,
/// then the order in which each side's objects came.
struct HostDiff::Spill {
  static constexpr std::size_t kMemoryBytes = 4 << 20;

  Spill() = default;
  ~Spill() {
    sqlite3_finalize(insert);
    sqlite3_finalize(select);
    sqlite3_close(db);
  }
  Spill(const Spill&) = delete;
  Spill& operator=(const Spill&) = delete;

  [[noreturn]] void Fail(const char* doing) const {
    throw HostCtl::Lib::HostCtlException(
        std::string("cannot compare the hosts (") + doing +
        " a temporary database): " + (db ? sqlite3_errmsg(db) : "out of memory"));
  }
  void Exec(const char* sql) {
    if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
      Fail("preparing");
  }
  void Prepare(const char* sql, sqlite3_stmt** stmt) {
    if (sqlite3_prepare_v2(db, sql, -1, stmt, nullptr) != SQLITE_OK)
      Fail("preparing");
  }

  /// Keeps one element of collection \p kind of \p side.
  void Add(const std::string& kind, int side, const ordered_json& element) {
    Row row{kind, IdentityOf(element, *IdentityFields(kind)), side, seq++, Text(element), {}};
    Keep(std::move(row));
  }
  /// The same, keeping the element itself too while the objects are in
  /// memory, so that comparing it with the other side's need not read its
  /// text again.
  void Add(const std::string& kind, int side, ordered_json&& element) {
    Row row{kind, IdentityOf(element, *IdentityFields(kind)), side, seq++, Text(element), {}};
    if (!db) {
      // Held values take several times their text; counted as such.
      bytes += kValueFactor * row.body.size();
      row.value = std::make_unique<ordered_json>(std::move(element));
    }
    Keep(std::move(row));
  }

  /// Hands \p fn the objects of \p kind in order: (identity, side, body,
  /// the element itself when it is held, or null).
  template <typename Fn> void ForEach(const std::string& kind, Fn&& fn) {
    if (!db) {
      if (!sorted) {
        std::sort(memory.begin(), memory.end(), [](const Row& a, const Row& b) {
          return std::tie(a.kind, a.key, a.side, a.seq) < std::tie(b.kind, b.key, b.side, b.seq);
        });
        sorted = true;
      }
      auto it = std::lower_bound(memory.begin(), memory.end(), kind,
                                 [](const Row& row, const std::string& k) { return row.kind < k; });
      for (; it != memory.end() && it->kind == kind; ++it)
        fn(std::string_view(it->key), it->side, std::string_view(it->body), it->value.get());
      return;
    }
    if (!committed) {
      if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK)
        Fail("writing to");
      committed = true;
    }
    sqlite3_bind_text(select, 1, kind.data(), static_cast<int>(kind.size()), SQLITE_STATIC);
    int rc;
    while ((rc = sqlite3_step(select)) == SQLITE_ROW) {
      auto column = [&](int i) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(select, i));
        return std::string_view(text ? text : "",
                                static_cast<std::size_t>(sqlite3_column_bytes(select, i)));
      };
      fn(column(0), sqlite3_column_int(select, 1), column(2), nullptr);
    }
    sqlite3_reset(select);
    if (rc != SQLITE_DONE)
      Fail("reading");
  }

private:
  /// The memory a held element takes, about, per byte of its text.
  static constexpr std::size_t kValueFactor = 4;

  struct Row {
    std::string kind;                    ///< Collection.
    std::string key;                     ///< Identity.
    int side;                            ///< 0 or 1.
    int64_t seq;                         ///< Order of the elements within a side.
    std::string body;                    ///< Compact JSON.
    std::unique_ptr<ordered_json> value; ///< The element, while held in memory.
  };

  void Keep(Row&& row) {
    if (!db) {
      bytes += row.kind.size() + row.key.size() + row.body.size() + sizeof row;
      memory.push_back(std::move(row));
      if (bytes > kMemoryBytes)
        ToDisk();
      return;
    }
    Insert(row);
  }

  /// Moves the objects held so far to a new temporary database.
  void ToDisk() {
    if (sqlite3_open_v2("", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
      Fail("open");
    Exec("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; PRAGMA cache_size=-4096;"
         "PRAGMA temp_store=FILE;"
         "CREATE TABLE object(kind TEXT NOT NULL, key TEXT NOT NULL, side INTEGER NOT NULL,"
         " seq INTEGER NOT NULL, body TEXT NOT NULL, PRIMARY KEY(kind, key, side, seq))"
         " WITHOUT ROWID; BEGIN");
    Prepare("INSERT INTO object VALUES(?, ?, ?, ?, ?)", &insert);
    Prepare("SELECT key, side, body FROM object WHERE kind = ? ORDER BY key, side, seq", &select);
    for (const Row& row : memory)
      Insert(row);
    std::vector<Row>().swap(memory);
    bytes = 0;
  }

  void Insert(const Row& row) {
    sqlite3_bind_text(insert, 1, row.kind.data(), static_cast<int>(row.kind.size()), SQLITE_STATIC);
    sqlite3_bind_text(insert, 2, row.key.data(), static_cast<int>(row.key.size()), SQLITE_STATIC);
    sqlite3_bind_int(insert, 3, row.side);
    sqlite3_bind_int64(insert, 4, row.seq);
    sqlite3_bind_text(insert, 5, row.body.data(), static_cast<int>(row.body.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(insert);
    sqlite3_reset(insert);
    if (rc != SQLITE_DONE)
      Fail("writing to");
  }

  std::vector<Row> memory; ///< The objects while no database is open.
  std::size_t bytes = 0;   ///< About the memory they take.
  bool sorted = false;     ///< memory is in order (nothing is added once it is read).
  sqlite3* db = nullptr;
  sqlite3_stmt* insert = nullptr;
  sqlite3_stmt* select = nullptr;
  bool committed = false; ///< The database's one transaction is over.
  int64_t seq = 0;        ///< Order of the elements within a side.
};

HostDiff::HostDiff() : spill_(std::make_unique<Spill>()) {}
HostDiff::~HostDiff() = default;

void HostDiff::Keep(int side, ordered_json host) {
  for (auto it = host.begin(); it != host.end();) {
    const std::string key = it.key();
    bool known = false;
    for (const std::string& seen : order_)
      known = known || seen == key;
    if (!known)
      order_.push_back(key);
    if (IsCollection(key, *it)) {
      collections_.insert(key);
      for (ordered_json& element : *it)
        spill_->Add(key, side, std::move(element));
      it = host.erase(it);
    } else {
      ++it;
    }
  }
  rest_[side] = std::move(host);
}

void HostDiff::LoadStore(int side, Store& store, const DescribeScope* scope) {
  store.Read([&] {
    ExportStreams streams;
    if (scope) {
      streams.Only(&scope->keys);
      streams.Narrow(&scope->changed);
    }
    ordered_json host =
        scope ? ExportWithStreams(store, streams, scope->parts) : ExportWithStreams(store, streams);
    for (auto it = host.begin(); it != host.end();) {
      // A structured binding cannot be captured by every compiler we build with.
      const std::string key = it.key();
      if (scope && !scope->keys.count(key)) {
        it = host.erase(it);
        continue;
      }
      const ExportStreams::Rows* rows = streams.Find(*it);
      if (!rows) {
        ++it;
        continue;
      }
      collections_.insert(key);
      if (!IdentityFields(key))
        throw HostCtl::Lib::HostCtlException("Internal error: the collection " + key +
                                             " has no identity to compare it by");
      auto add = [&](const ordered_json& element) { spill_->Add(key, side, element); };
      const ExportStreams::RowsById* byId = streams.FindById(*it);
      auto only = scope ? scope->rows.find(key) : decltype(scope->rows.end()){};
      if (scope && only != scope->rows.end() && byId)
        (*byId)(store, only->second, add);
      else
        (*rows)(store, add);
      *it = ordered_json::array();
      ++it;
    }
    Keep(side, std::move(host));
  });
}

void HostDiff::LoadFile(int side, std::FILE* file) {
  ordered_json host = ReadDescription(file);
  Keep(side, std::move(host));
  // The arrays that ReadDescription checked and dropped, read again.
  std::rewind(file);
  ParseDescription(file, [&](const std::string& key, std::size_t, ordered_json& element) {
    if (IsStreamed(key)) {
      if (!collections_.count(key)) {
        collections_.insert(key);
        order_.push_back(key);
      }
      spill_->Add(key, side, element);
    }
    return false;
  });
}

std::size_t HostDiff::Run(const Emit& emit) {
  std::size_t count = 0;
  auto counted = [&](const Change& change) {
    ++count;
    emit(change);
  };
  // The order of the description, whichever side was loaded first and
  // whichever keys it has.
  std::vector<std::string> canonical;
  for (const Part* part : AllParts())
    for (const PartKeys& keys : part->keys)
      if (keys.collection.empty())
        canonical.insert(canonical.end(), keys.keys.begin(), keys.keys.end());
  auto rank = [&](const std::string& key) {
    return static_cast<std::size_t>(std::find(canonical.begin(), canonical.end(), key) -
                                    canonical.begin());
  };
  std::stable_sort(order_.begin(), order_.end(),
                   [&](const std::string& a, const std::string& b) { return rank(a) < rank(b); });
  for (const std::string& key : order_) {
    if (collections_.count(key)) {
      // Objects of one identity, side by side; repeated identities pair up
      // in order.
      std::string current;
      std::vector<std::string> bodies[2];
      std::vector<const ordered_json*> held[2]; // The elements held, or null.
      // Side \p s's element \p i: the one held, or read from its text.
      auto element = [&](int s, std::size_t i, ordered_json& read) -> const ordered_json& {
        if (held[s][i])
          return *held[s][i];
        read = ordered_json::parse(bodies[s][i]);
        return read;
      };
      auto flush = [&] {
        const std::size_t n = std::max(bodies[0].size(), bodies[1].size());
        for (std::size_t i = 0; i < n; ++i) {
          const std::string name = i == 0 ? current : current + "#" + std::to_string(i + 1);
          if (i >= bodies[1].size()) {
            counted({Change::Op::Remove, key, name, "", bodies[0][i], ""});
          } else if (i >= bodies[0].size()) {
            counted({Change::Op::Add, key, name, "", "", bodies[1][i]});
          } else if (bodies[0][i] != bodies[1][i]) {
            ordered_json read[2];
            DiffObject(key, name, "", element(0, i, read[0]), element(1, i, read[1]), counted);
          }
        }
        for (int s = 0; s < 2; ++s) {
          bodies[s].clear();
          held[s].clear();
        }
      };
      spill_->ForEach(key, [&](std::string_view id, int side, std::string_view body,
                               const ordered_json* value) {
        if (id != current || (bodies[0].empty() && bodies[1].empty())) {
          flush();
          current = id;
        }
        bodies[side == 0 ? 0 : 1].emplace_back(body);
        held[side == 0 ? 0 : 1].push_back(value);
      });
      flush();
      continue;
    }
    auto itA = rest_[0].find(key);
    auto itB = rest_[1].find(key);
    if (itA == rest_[0].end() || itB == rest_[1].end()) {
      counted({Change::Op::Modify, key, "", "", itA == rest_[0].end() ? "" : Text(*itA),
               itB == rest_[1].end() ? "" : Text(*itB)});
      continue;
    }
    if (*itA == *itB)
      continue;
    if (itA->is_object() && itB->is_object())
      DiffObject(key, "", "", *itA, *itB, counted);
    else
      counted({Change::Op::Modify, key, "", "", Text(*itA), Text(*itB)});
  }
  return count;
}

HostCtl::ChangeReport HostDiff::Report() {
  HostCtl::ChangeReport report;
  Run([&](const Change& change) { report.changes.push_back(change); });
  return report;
}

} // namespace Model
