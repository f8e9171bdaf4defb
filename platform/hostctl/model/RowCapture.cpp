//===- model/RowCapture.cpp - The rows a transaction wrote, as a changeset -===//
#include "model/RowCapture.h"

#include "model/Store.h"

#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <cctype>
#include <cstring>
#include <map>
#include <utility>

namespace Model {

namespace {

// The changeset's encoding (SQLite's session extension): a table header
// 'T', the column count, per column its place in the primary key, the name
// and a 0; then per row its operation, the indirect flag and its records,
// each value a type byte and its bytes. An update's records hold the
// primary key and the columns changed; the others are "undefined" (0).
constexpr char kUndefined = 0x00;
constexpr char kInteger = 0x01;
constexpr char kFloat = 0x02;
constexpr char kText = 0x03;
constexpr char kBlob = 0x04;
constexpr char kNull = 0x05;

/// Appends \p value as SQLite's record varints are written (big-endian, 7
/// bits a byte, the ninth byte whole).
void PutVarint(std::string& out, uint64_t value) {
  unsigned char buf[10];
  int n = 0;
  if (value & (0xff000000ULL << 32)) {
    buf[8] = static_cast<unsigned char>(value);
    value >>= 8;
    for (int i = 7; i >= 0; --i) {
      buf[i] = static_cast<unsigned char>((value & 0x7f) | 0x80);
      value >>= 7;
    }
    out.append(reinterpret_cast<const char*>(buf), 9);
    return;
  }
  unsigned char reversed[10];
  do {
    reversed[n++] = static_cast<unsigned char>((value & 0x7f) | 0x80);
    value >>= 7;
  } while (value);
  reversed[0] &= 0x7f;
  for (int i = 0; i < n; ++i)
    buf[i] = reversed[n - 1 - i];
  out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
}

/// Reads a varint at \p at of \p data (bounded by \p end), moving \p at.
uint64_t GetVarint(const char* data, std::size_t& at, std::size_t end) {
  uint64_t value = 0;
  for (int i = 0; i < 9 && at < end; ++i) {
    const auto byte = static_cast<unsigned char>(data[at++]);
    if (i == 8)
      return (value << 8) | byte;
    value = (value << 7) | (byte & 0x7f);
    if (!(byte & 0x80))
      break;
  }
  return value;
}

void PutBigEndian(std::string& out, uint64_t bits) {
  for (int shift = 56; shift >= 0; shift -= 8)
    out += static_cast<char>(bits >> shift);
}

void PutReal(std::string& out, double number) {
  uint64_t bits = 0;
  std::memcpy(&bits, &number, sizeof bits);
  out += kFloat;
  PutBigEndian(out, bits);
}

/// Whether a column declared of \p type has REAL affinity (SQLite's rules).
bool RealAffinity(const char* type) {
  std::string upper = type ? type : "";
  for (char& c : upper)
    c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  auto has = [&](const char* part) { return upper.find(part) != std::string::npos; };
  return !has("INT") && !has("CHAR") && !has("CLOB") && !has("TEXT") && !has("BLOB") &&
         (has("REAL") || has("FLOA") || has("DOUB"));
}

/// Appends \p value (null: the column has no value) encoded. A whole number
/// in a column of REAL affinity is a real, as SQLite reads it back.
void PutValue(std::string& out, sqlite3_value* value, bool real = false) {
  switch (value ? sqlite3_value_type(value) : SQLITE_NULL) {
  case SQLITE_INTEGER:
    if (real) {
      PutReal(out, static_cast<double>(sqlite3_value_int64(value)));
      break;
    }
    out += kInteger;
    PutBigEndian(out, static_cast<uint64_t>(sqlite3_value_int64(value)));
    break;
  case SQLITE_FLOAT:
    PutReal(out, sqlite3_value_double(value));
    break;
  case SQLITE_TEXT: {
    const auto* text = reinterpret_cast<const char*>(sqlite3_value_text(value));
    const int size = sqlite3_value_bytes(value);
    out += kText;
    PutVarint(out, static_cast<uint64_t>(size));
    out.append(text ? text : "", static_cast<std::size_t>(size));
    break;
  }
  case SQLITE_BLOB: {
    const int size = sqlite3_value_bytes(value);
    const auto* blob = static_cast<const char*>(sqlite3_value_blob(value));
    out += kBlob;
    PutVarint(out, static_cast<uint64_t>(size));
    if (size)
      out.append(blob, static_cast<std::size_t>(size));
    break;
  }
  default:
    out += kNull;
  }
}

/// The end of the value that starts at \p at of \p record.
std::size_t ValueEnd(const std::string& record, std::size_t at) {
  const char type = record[at++];
  if (type == kInteger || type == kFloat)
    return at + 8;
  if (type == kText || type == kBlob) {
    const uint64_t size = GetVarint(record.data(), at, record.size());
    return at + static_cast<std::size_t>(size);
  }
  return at;
}

/// The values of \p record, one slice per column.
void Columns(const std::string& record, int count, std::vector<std::string_view>& out) {
  out.clear();
  std::size_t at = 0;
  for (int i = 0; i < count && at < record.size(); ++i) {
    const std::size_t end = ValueEnd(record, at);
    out.emplace_back(record.data() + at, end - at);
    at = end;
  }
}

void Hook(void* capture, sqlite3* /*db*/, int op, const char* database, const char* table,
          sqlite3_int64 /*key*/, sqlite3_int64 /*newKey*/) {
  if (std::strcmp(database, "main") == 0)
    static_cast<RowCapture*>(capture)->OnWrite(op, table);
}

bool SameWord(std::string_view text, const char* word) {
  const std::size_t size = std::strlen(word);
  if (text.size() != size)
    return false;
  for (std::size_t i = 0; i < size; ++i)
    if (std::toupper(static_cast<unsigned char>(text[i])) != word[i])
      return false;
  return true;
}

/// The word of \p text (a column definition or constraint) at or after
/// \p at, unquoted, with \p at moved past it; empty at the end.
std::string_view NextWord(std::string_view text, std::size_t& at) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
  while (at < text.size()) {
    if (blank(text[at]) || text[at] == ',') {
      ++at;
    } else if (text[at] == '-' && at + 1 < text.size() && text[at + 1] == '-') {
      // A comment, to the end of its line.
      const std::size_t end = text.find('\n', at);
      at = end == std::string_view::npos ? text.size() : end + 1;
    } else {
      break;
    }
  }
  if (at >= text.size())
    return {};
  const char c = text[at];
  if (c == '"' || c == '`' || c == '[') {
    const char close = c == '[' ? ']' : c;
    const std::size_t end = text.find(close, at + 1);
    const std::size_t last = end == std::string_view::npos ? text.size() : end;
    const std::string_view word = text.substr(at + 1, last - at - 1);
    at = last + 1;
    return word;
  }
  if (c == '(' || c == ')')
    return text.substr(at++, 1);
  std::size_t end = at;
  while (end < text.size() && !blank(text[end]) && text[end] != '(' && text[end] != ')' &&
         text[end] != ',')
    ++end;
  const std::string_view word = text.substr(at, end - at);
  at = end;
  return word;
}

} // namespace

RowCapture::Layout RowCapture::ParseLayout(std::string_view schema, std::string_view name) {
  // The table's CREATE TABLE, found by its name (memmem: a search of the
  // text's "CREATE TABLE " one by one cost a change more than its capture).
  const std::string needle = "CREATE TABLE " + std::string(name);
  Layout layout;
  std::size_t at = 0;
  for (;;) {
    const void* found =
        memmem(schema.data() + at, schema.size() - at, needle.data(), needle.size());
    if (!found)
      return layout;
    at = static_cast<std::size_t>(static_cast<const char*>(found) - schema.data()) + needle.size();
    if (at < schema.size() && (schema[at] == '(' || schema[at] == ' ' || schema[at] == '\n'))
      break;
  }
  at = schema.find('(', at);
  if (at == std::string_view::npos)
    return layout;
  // The definitions between the parentheses, split at the commas outside
  // parentheses, quotes and comments.
  std::vector<std::string_view> items;
  std::size_t begin = at + 1;
  int depth = 0;
  for (++at;; ++at) {
    if (at >= schema.size())
      return {};
    const char c = schema[at];
    if (c == '-' && at + 1 < schema.size() && schema[at + 1] == '-') {
      at = schema.find('\n', at);
      if (at == std::string_view::npos)
        return {};
    } else if (c == '\'' || c == '"') {
      at = schema.find(c, at + 1);
      if (at == std::string_view::npos)
        return {};
    } else if (c == '(') {
      ++depth;
    } else if ((c == ')' && depth-- == 0) || (c == ',' && depth == 0)) {
      items.push_back(schema.substr(begin, at - begin));
      begin = at + 1;
      if (c == ')')
        break;
    }
  }
  std::vector<std::string_view> key; // Named by a table constraint.
  for (const std::string_view item : items) {
    std::size_t next = 0;
    const std::string_view first = NextWord(item, next);
    if (first.empty())
      return {};
    if (SameWord(first, "CONSTRAINT") || SameWord(first, "UNIQUE") || SameWord(first, "CHECK") ||
        SameWord(first, "FOREIGN")) {
      continue;
    }
    if (SameWord(first, "PRIMARY")) {
      // PRIMARY KEY(a, b COLLATE x DESC, ...): the first word of each.
      const std::size_t open = item.find('(');
      if (open == std::string_view::npos)
        return {};
      const std::string_view inside = item.substr(open + 1);
      int nesting = 0;
      std::size_t start = 0;
      for (std::size_t i = 0; i <= inside.size(); ++i) {
        const char c = i < inside.size() ? inside[i] : ')';
        if (c == '(')
          ++nesting;
        if ((c == ',' && nesting == 0) || (c == ')' && nesting-- == 0)) {
          std::size_t from = 0;
          const std::string_view column = NextWord(inside.substr(start, i - start), from);
          if (column.empty())
            return {};
          key.push_back(column);
          start = i + 1;
          if (c == ')')
            break;
        }
      }
      continue;
    }
    layout.names.emplace_back(first);
    bool primary = false;
    for (std::string_view last, word = NextWord(item, next); !word.empty();
         last = word, word = NextWord(item, next))
      primary = primary || (SameWord(last, "PRIMARY") && SameWord(word, "KEY"));
    layout.pk.push_back(primary ? 1 : 0);
  }
  for (std::size_t place = 0; place < key.size(); ++place) {
    bool found = false;
    for (std::size_t column = 0; column < layout.names.size(); ++column)
      if (layout.names[column] == key[place]) {
        layout.pk[column] = static_cast<unsigned char>(place + 1);
        found = true;
      }
    if (!found)
      return {};
  }
  return layout;
}

RowCapture::RowCapture(Store& store, std::vector<std::string_view> schemas)
    : db_(store.Handle()), store_(&store), schemas_(std::move(schemas)) {
  Start();
  WatchUnits(store, this);
}

RowCapture::RowCapture(sqlite3* db, std::vector<std::string_view> schemas)
    : db_(db), schemas_(std::move(schemas)) {
  Start();
}

void RowCapture::Start() {
  sqlite3_preupdate_hook(db_, Hook, this);
}

RowCapture::~RowCapture() {
  sqlite3_preupdate_hook(db_, nullptr, nullptr);
  if (store_)
    WatchUnits(*store_, nullptr);
}

RowCapture::Layout RowCapture::LayoutOf(const std::string& name, int columns) const {
  // The text does not change while the process runs: each table of it is
  // parsed once.
  static std::map<std::pair<const char*, std::string>, Layout> parsed;
  for (std::string_view schema : schemas_) {
    auto found = parsed.find({schema.data(), name});
    if (found == parsed.end())
      found = parsed.emplace(std::make_pair(schema.data(), name), ParseLayout(schema, name)).first;
    const Layout& layout = found->second;
    if (layout.names.empty())
      continue;
    // Checked against the schema SQLite read: as many columns, each there
    // and in the primary key or not as parsed.
    bool same = static_cast<int>(layout.names.size()) == columns;
    Layout checked = layout;
    for (std::size_t i = 0; same && i < layout.names.size(); ++i) {
      int primary = 0;
      const char* type = nullptr;
      same =
          sqlite3_table_column_metadata(db_, "main", name.c_str(), layout.names[i].c_str(), &type,
                                        nullptr, nullptr, &primary, nullptr) == SQLITE_OK &&
          (primary != 0) == (layout.pk[i] != 0);
      checked.real.push_back(same && RealAffinity(type));
    }
    if (same)
      return checked;
    break;
  }
  // Not in the schema text, or not as it says: SQLite's own account.
  Layout layout;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT name, pk, type FROM pragma_table_info(?1)", -1, &stmt,
                         nullptr) == SQLITE_OK) {
    sqlite3_bind_text(stmt, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const auto* column = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
      layout.names.emplace_back(column ? column : "");
      layout.pk.push_back(static_cast<unsigned char>(sqlite3_column_int(stmt, 1)));
      layout.real.push_back(
          RealAffinity(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 2))));
    }
  }
  sqlite3_finalize(stmt);
  return layout;
}

RowCapture::Table& RowCapture::TableOf(const char* name) {
  for (Table& table : tables_)
    if (table.hookName == name || table.name == name) {
      table.hookName = name;
      return table;
    }
  Table& table = tables_.emplace_back();
  table.name = name;
  table.hookName = name;
  const Layout layout = LayoutOf(table.name, sqlite3_preupdate_count(db_));
  // A table without a primary key is not watched, as a session does not.
  if (static_cast<int>(layout.pk.size()) == sqlite3_preupdate_count(db_)) {
    table.pk = layout.pk;
    table.real = layout.real;
    for (std::size_t place = 1; place <= layout.pk.size(); ++place)
      for (std::size_t column = 0; column < layout.pk.size(); ++column)
        if (layout.pk[column] == place)
          table.keyColumns.push_back(static_cast<int>(column));
    if (!table.keyColumns.empty())
      table.columns = static_cast<int>(layout.pk.size());
  }
  return table;
}

RowCapture::Row& RowCapture::Touch(std::size_t table, std::string&& key, bool inserted,
                                   bool indirect, const std::string& before) {
  Table& t = tables_[table];
  auto found = t.byKey.find(key);
  if (found != t.byKey.end()) {
    Row& row = t.rows[found->second];
    journal_.push_back({table, found->second, false, row.present, row.indirect, row.current});
    if (!indirect)
      row.indirect = false;
    return row;
  }
  const std::size_t index = t.rows.size();
  t.byKey.emplace(key, index);
  t.rows.push_back({std::move(key), inserted, !inserted, indirect,
                    inserted ? std::string() : before, std::string()});
  journal_.push_back({table, index, true, false, false, std::string()});
  return t.rows.back();
}

void RowCapture::OnWrite(int op, const char* name) {
  if (std::strncmp(name, "sqlite_", 7) == 0)
    return;
  Table& table = TableOf(name);
  if (!table.columns)
    return;
  const auto index = static_cast<std::size_t>(&table - tables_.data());
  const bool indirect = sqlite3_preupdate_depth(db_) > 0;
  // The key and record of the row before (old) or after (new) the write;
  // a row whose key holds a NULL is passed over, as a session passes it.
  auto keyOf = [&](bool old, std::string& key) {
    key.clear();
    for (int column : table.keyColumns) {
      sqlite3_value* value = nullptr;
      (old ? sqlite3_preupdate_old : sqlite3_preupdate_new)(db_, column, &value);
      if (!value || sqlite3_value_type(value) == SQLITE_NULL)
        return false;
      PutValue(key, value, table.real[static_cast<std::size_t>(column)]);
    }
    return true;
  };
  auto recordOf = [&](bool old) {
    std::string record;
    for (int column = 0; column < table.columns; ++column) {
      sqlite3_value* value = nullptr;
      (old ? sqlite3_preupdate_old : sqlite3_preupdate_new)(db_, column, &value);
      PutValue(record, value, table.real[static_cast<std::size_t>(column)]);
    }
    return record;
  };
  std::string oldKey, newKey;
  const bool hasOld = op != SQLITE_INSERT && keyOf(true, oldKey);
  const bool hasNew = op != SQLITE_DELETE && keyOf(false, newKey);
  const bool inPlace = hasOld && hasNew && oldKey == newKey;
  if (hasOld) {
    const bool known = table.byKey.count(oldKey) != 0;
    Row& row =
        Touch(index, std::move(oldKey), false, indirect, known ? std::string() : recordOf(true));
    if (inPlace) {
      row.present = true;
      row.current = recordOf(false);
      return;
    }
    row.present = false;
    row.current.clear();
  }
  if (hasNew) {
    Row& row = Touch(index, std::move(newKey), true, indirect, std::string());
    row.present = true;
    row.current = recordOf(false);
  }
}

void RowCapture::AppendTable(const Table& table, std::string& out) const {
  if (!table.columns)
    return;
  bool header = false;
  std::vector<std::string_view> before, after;
  for (const Row& row : table.rows) {
    if (row.inserted && !row.present)
      continue;
    std::string update;
    if (!row.inserted && row.present) {
      // Only the columns changed; nothing when none of them is.
      Columns(row.before, table.columns, before);
      Columns(row.current, table.columns, after);
      if (static_cast<int>(before.size()) != table.columns ||
          static_cast<int>(after.size()) != table.columns)
        continue;
      std::string newer;
      bool changed = false;
      for (int column = 0; column < table.columns; ++column) {
        const bool differs = before[column] != after[column];
        changed = changed || differs;
        if (differs || table.pk[column])
          update += before[column];
        else
          update += kUndefined;
        if (differs)
          newer += after[column];
        else
          newer += kUndefined;
      }
      if (!changed)
        continue;
      update += newer;
    }
    if (!header) {
      out += 'T';
      PutVarint(out, static_cast<uint64_t>(table.columns));
      out.append(reinterpret_cast<const char*>(table.pk.data()), table.pk.size());
      out += table.name;
      out += '\0';
      header = true;
    }
    if (row.inserted) {
      out += static_cast<char>(SQLITE_INSERT);
      out += static_cast<char>(row.indirect);
      out += row.current;
    } else if (!row.present) {
      out += static_cast<char>(SQLITE_DELETE);
      out += static_cast<char>(row.indirect);
      out += row.before;
    } else {
      out += static_cast<char>(SQLITE_UPDATE);
      out += static_cast<char>(row.indirect);
      out += update;
    }
  }
}

void RowCapture::UndoTo(std::size_t mark) {
  while (journal_.size() > mark) {
    Undo& undo = journal_.back();
    Table& table = tables_[undo.table];
    if (undo.created) {
      table.byKey.erase(table.rows.back().key);
      table.rows.pop_back();
    } else {
      Row& row = table.rows[undo.row];
      row.present = undo.present;
      row.indirect = undo.indirect;
      row.current = std::move(undo.current);
    }
    journal_.pop_back();
  }
}

void RowCapture::SavepointOpened() {
  savepoints_.push_back(journal_.size());
}

void RowCapture::SavepointEnded(bool kept) {
  if (savepoints_.empty())
    return;
  if (!kept)
    UndoTo(savepoints_.back());
  savepoints_.pop_back();
}

void RowCapture::StatementStarts() {
  // With no savepoint open, nothing before this statement can be undone
  // but with the whole transaction.
  if (savepoints_.empty())
    journal_.clear();
  statement_ = journal_.size();
}

void RowCapture::StatementFailed() {
  if (statement_ <= journal_.size())
    UndoTo(statement_);
}

} // namespace Model
