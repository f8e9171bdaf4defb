//===- model/RowCapture.h - The rows a transaction wrote, as a changeset ---===//
//
// Notes every row a write transaction of the store writes (SQLite's
// pre-update hook) and gives, at its end, the rows written in the format of
// an SQLite session's changeset, which SQLite's changeset functions read
// (invert, apply, iterate). For each row it keeps what a session keeps:
// whether it was there before the transaction, and its values then and
// now; a row added and removed again, or changed back to what it was, is
// left out, and an update holds only the columns it changed (and the
// primary key).
//
// A session reads the rows as they are when the changeset is made, and
// prepares statements of its own to learn each table's columns and to read
// those rows; that cost a kept change more than the rest of its log entry.
// The capture keeps the rows' values as the hook gives them instead, and
// takes each table's columns from the store's own schema text (checked
// against the schema SQLite parsed). It must therefore hear of what SQLite
// undoes without the hook: the store tells it when a savepoint opens and
// ends, and when a statement fails (SQLite then undoes the statement's
// writes), and the capture goes back to what it held at that point.
//
//===----------------------------------------------------------------------===//
#pragma once

#include "model/UnitWatcher.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3;

namespace Model {

class RowCapture final : public UnitWatcher {
public:
  /// Watches the connection of \p store until destroyed (the store's
  /// transaction must be open). \p schemas holds the text that created the
  /// tables; a table not found there is read from SQLite (by a statement).
  RowCapture(Store& store, std::vector<std::string_view> schemas);
  /// Watches \p db alone, which has no store: no savepoint or failed
  /// statement is heard of (tests).
  RowCapture(sqlite3* db, std::vector<std::string_view> schemas);
  ~RowCapture();
  RowCapture(const RowCapture&) = delete;
  RowCapture& operator=(const RowCapture&) = delete;

  /// The rows written to the tables \p wanted accepts (by name), as a
  /// changeset: tables in the order first written, rows too.
  template <typename Wanted> std::string Changeset(Wanted&& wanted) const {
    std::string out;
    for (const Table& table : tables_)
      if (wanted(table.name.c_str()))
        AppendTable(table, out);
    return out;
  }

  void SavepointOpened() override;
  void SavepointEnded(bool kept) override;
  void StatementStarts() override;
  void StatementFailed() override;

  /// Called by the pre-update hook for each row written.
  void OnWrite(int op, const char* table);

  /// The columns of a table and its primary key, as a changeset's header
  /// gives them: per column, 0 or its place in the primary key (from 1).
  struct Layout {
    std::vector<std::string> names; ///< Column names, in order.
    std::vector<unsigned char> pk;  ///< Per column, its place in the key.
    std::vector<bool> real;         ///< Per column, of REAL affinity (set when checked).
  };
  /// The layout \p schema gives table \p name, or no columns when it does
  /// not create that table or cannot be read.
  static Layout ParseLayout(std::string_view schema, std::string_view name);

private:
  /// A row written: by what it was before the transaction and what it is.
  struct Row {
    std::string key;     ///< The primary key's values, encoded.
    bool inserted;       ///< It was not there before.
    bool present;        ///< It is there now.
    bool indirect;       ///< Written only by triggers or foreign key actions.
    std::string before;  ///< Its values before (when not inserted), encoded.
    std::string current; ///< Its values now (when present), encoded.
  };
  struct Table {
    std::string name;
    const char* hookName = nullptr; ///< The name as the hook last gave it.
    int columns = 0;                ///< 0: no primary key, not watched.
    std::vector<unsigned char> pk;
    std::vector<bool> real;      ///< Columns of REAL affinity.
    std::vector<int> keyColumns; ///< The primary key's columns, in its order.
    std::vector<Row> rows;       ///< In the order first written.
    std::unordered_map<std::string, std::size_t> byKey;
  };
  /// What a write changed, to undo it: the row's state before, or that the
  /// row was new to the capture.
  struct Undo {
    std::size_t table;
    std::size_t row;
    bool created;
    bool present;
    bool indirect;
    std::string current;
  };

  void Start();
  Table& TableOf(const char* name);
  /// The layout of table \p name, which has \p columns columns.
  Layout LayoutOf(const std::string& name, int columns) const;
  /// The row of \p table with key \p key, noted as written (and created
  /// with \p inserted, \p before when new).
  Row& Touch(std::size_t table, std::string&& key, bool inserted, bool indirect,
             const std::string& before);
  void AppendTable(const Table& table, std::string& out) const;
  void UndoTo(std::size_t mark);

  sqlite3* db_;
  Store* store_ = nullptr;
  std::vector<std::string_view> schemas_;
  std::vector<Table> tables_;           ///< In the order first written.
  std::vector<Undo> journal_;           ///< Writes since the oldest open savepoint or statement.
  std::vector<std::size_t> savepoints_; ///< Journal length at each open savepoint.
  std::size_t statement_ = 0;           ///< Journal length when the last statement began.
};

} // namespace Model
