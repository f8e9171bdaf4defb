//===- RowCaptureTest.cpp - The rows captured against an SQLite session ---===//
#include "model/RowCapture.h"
#include "model/Part.h"
#include "model/Store.h"

#include "../support/ScratchHost.h"
#include "model/HostDescription.h"

#include <gtest/gtest.h>

#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

/// The changes of \p changeset, one line each, sorted: what a session and
/// the capture must agree on, whatever order each keeps its rows in.
std::vector<std::string> Lines(const std::string& changeset) {
  std::vector<std::string> lines;
  sqlite3_changeset_iter* iter = nullptr;
  EXPECT_EQ(sqlite3changeset_start(&iter, static_cast<int>(changeset.size()),
                                   const_cast<char*>(changeset.data())),
            SQLITE_OK);
  auto value = [](sqlite3_value* v) -> std::string {
    if (!v)
      return "-";
    switch (sqlite3_value_type(v)) {
    case SQLITE_NULL:
      return "NULL";
    case SQLITE_INTEGER:
      return "i" + std::to_string(sqlite3_value_int64(v));
    case SQLITE_FLOAT:
      return "f" + std::to_string(sqlite3_value_double(v));
    case SQLITE_TEXT:
      return "'" + std::string(reinterpret_cast<const char*>(sqlite3_value_text(v))) + "'";
    default:
      return "b" + std::to_string(sqlite3_value_bytes(v));
    }
  };
  while (sqlite3changeset_next(iter) == SQLITE_ROW) {
    const char* table = nullptr;
    int columns = 0, op = 0, indirect = 0;
    sqlite3changeset_op(iter, &table, &columns, &op, &indirect);
    unsigned char* pk = nullptr;
    int pkColumns = 0;
    sqlite3changeset_pk(iter, &pk, &pkColumns);
    std::string line =
        std::string(table) + " op" + std::to_string(op) + (indirect ? " indirect" : "") + " pk";
    for (int i = 0; i < pkColumns; ++i)
      line += std::to_string(pk[i]);
    for (int i = 0; i < columns; ++i) {
      sqlite3_value* old = nullptr;
      sqlite3_value* now = nullptr;
      if (op != SQLITE_INSERT)
        sqlite3changeset_old(iter, i, &old);
      if (op != SQLITE_DELETE)
        sqlite3changeset_new(iter, i, &now);
      line += " " + value(old) + ">" + value(now);
    }
    lines.push_back(line);
  }
  EXPECT_EQ(sqlite3changeset_finalize(iter), SQLITE_OK);
  std::sort(lines.begin(), lines.end());
  return lines;
}

std::string SessionChangeset(sqlite3_session* session) {
  int size = 0;
  void* data = nullptr;
  EXPECT_EQ(sqlite3session_changeset(session, &size, &data), SQLITE_OK);
  std::string out(static_cast<const char*>(data), static_cast<std::size_t>(size));
  sqlite3_free(data);
  return out;
}

bool All(const char*) {
  return true;
}

// Tables of every kind a host has: a rowid one, one WITHOUT ROWID whose key
// is not in column order, a text key, children by cascade and by SET NULL,
// one without a key (neither watches it).
const char kSchema[] = R"sql(
CREATE TABLE parent(
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE, -- a comment, (with a comma)
  weight REAL,
  data BLOB
);
CREATE TABLE child(
  parent_id INTEGER NOT NULL REFERENCES parent(id) ON DELETE CASCADE,
  tag TEXT NOT NULL,
  note TEXT DEFAULT 'a, b',
  PRIMARY KEY(tag, parent_id)
) WITHOUT ROWID;
CREATE TABLE link(
  name TEXT PRIMARY KEY,
  parent_id INTEGER REFERENCES parent(id) ON DELETE SET NULL
);
CREATE TABLE loose(a INTEGER, b TEXT);
)sql";
// Not in the text the capture is given: its layout comes from SQLite.
const char kUnlisted[] = "CREATE TABLE unlisted(k TEXT, v INTEGER, PRIMARY KEY(v, k));";
const char kSeed[] = R"sql(
INSERT INTO parent VALUES(1, 'one', 1.5, x'0102'), (2, 'two', NULL, NULL), (3, 'three', 3, x'');
INSERT INTO child VALUES(1, 'a', 'x'), (1, 'b', NULL), (2, 'a', 'y');
INSERT INTO link VALUES('l1', 1), ('l2', 2);
INSERT INTO loose VALUES(1, 'x');
INSERT INTO unlisted VALUES('k', 1);
)sql";

/// Every row of the plain database, to tell whether an undo restored it.
std::string Dump(sqlite3* db) {
  std::string out;
  // Not "loose": neither a session nor the capture watches it.
  for (const char* table : {"parent", "child", "link", "unlisted"}) {
    sqlite3_stmt* stmt = nullptr;
    const std::string sql = std::string("SELECT * FROM ") + table + " ORDER BY 1, 2";
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      out += table;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i)
        out += std::string("|") + std::to_string(sqlite3_column_type(stmt, i)) + ":" +
               (sqlite3_column_text(stmt, i)
                    ? reinterpret_cast<const char*>(sqlite3_column_text(stmt, i))
                    : "");
      out += "\n";
    }
    sqlite3_finalize(stmt);
  }
  return out;
}

struct Case {
  const char* name;
  const char* sql; ///< Run after the session and the capture started.
};

const Case kCases[] = {
    {"insert", "INSERT INTO parent VALUES(4, 'four', 4.25, x'ff')"},
    {"delete", "DELETE FROM link WHERE name = 'l1'"},
    {"update one column", "UPDATE parent SET weight = 2.5 WHERE id = 1"},
    {"updates merge, first old and last new",
     "UPDATE parent SET weight = 7 WHERE id = 2; UPDATE parent SET name = 'deux' WHERE id = 2; "
     "UPDATE parent SET weight = 8 WHERE id = 2"},
    {"an update back to where it began leaves nothing",
     "UPDATE parent SET name = 'uno' WHERE id = 1; UPDATE parent SET name = 'one' WHERE id = 1"},
    {"an update to the same values leaves nothing", "UPDATE child SET note = note"},
    {"insert then update stays an insert",
     "INSERT INTO child VALUES(3, 'c', 'n'); UPDATE child SET note = 'm' WHERE tag = 'c'"},
    {"insert then delete leaves nothing",
     "INSERT INTO link VALUES('l3', 3); DELETE FROM link WHERE name = 'l3'"},
    {"delete then insert again is an update",
     "DELETE FROM link WHERE name = 'l2'; INSERT INTO link VALUES('l2', 3)"},
    {"a changed key is a delete and an insert", "UPDATE parent SET id = 9 WHERE id = 3"},
    {"a changed key of a table without rowid", "UPDATE child SET tag = 'z' WHERE tag = 'b'"},
    {"cascade delete", "DELETE FROM parent WHERE id = 1"},
    {"cascade after direct writes",
     "UPDATE child SET note = 'q' WHERE tag = 'a' AND parent_id = 1; "
     "DELETE FROM parent WHERE id = 1"},
    {"set null", "DELETE FROM parent WHERE id = 2"},
    {"replace", "INSERT OR REPLACE INTO parent VALUES(5, 'one', 0, NULL)"},
    {"a whole number in a real column", "UPDATE parent SET weight = 4 WHERE id = 1"},
    {"upsert", "INSERT INTO link VALUES('l1', 3) ON CONFLICT(name) DO UPDATE SET parent_id = "
               "excluded.parent_id"},
    {"many rows", "UPDATE parent SET weight = id * 10; DELETE FROM child WHERE parent_id = 2"},
    {"text, blob, null and real values",
     "UPDATE parent SET data = NULL, weight = 1e300 WHERE id = 1; "
     "UPDATE parent SET data = x'00ff', name = '' WHERE id = 3"},
    {"a table without a primary key is not watched", "UPDATE loose SET b = 'y'"},
    {"a table the schema text does not hold",
     "UPDATE unlisted SET k = 'kk'; INSERT INTO unlisted VALUES('n', 2)"},
};

class PlainDatabase {
public:
  PlainDatabase() {
    EXPECT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
    Run("PRAGMA foreign_keys = ON");
    Run(kSchema);
    Run(kUnlisted);
    Run(kSeed);
  }
  ~PlainDatabase() { sqlite3_close(db); }
  void Run(const char* sql) {
    ASSERT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, nullptr), SQLITE_OK)
        << sql << ": " << sqlite3_errmsg(db);
  }
  sqlite3* db = nullptr;
};

/// The changeset a session gives of what \p writes writes in a transaction
/// of \p db, which is rolled back. (The session and the capture both need
/// the connection's one pre-update hook: each watches a run of its own.)
std::string SessionOf(sqlite3* db, const std::function<void()>& writes) {
  sqlite3_session* session = nullptr;
  EXPECT_EQ(sqlite3session_create(db, "main", &session), SQLITE_OK);
  EXPECT_EQ(sqlite3session_attach(session, nullptr), SQLITE_OK);
  writes();
  std::string changeset = SessionChangeset(session);
  sqlite3session_delete(session);
  return changeset;
}

TEST(RowCaptureTest, EachWriteGivesTheChangesetASessionGives) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    PlainDatabase plain;
    const std::string before = Dump(plain.db);
    plain.Run("BEGIN");
    const std::string expected = SessionOf(plain.db, [&] { plain.Run(c.sql); });
    plain.Run("ROLLBACK");
    ASSERT_EQ(Dump(plain.db), before);
    plain.Run("BEGIN");
    std::string captured;
    {
      Model::RowCapture capture(plain.db, {kSchema});
      plain.Run(c.sql);
      captured = capture.Changeset(All);
    }
    EXPECT_EQ(Lines(captured), Lines(expected));
    // One row written: no order to differ in, the bytes are the same.
    if (Lines(expected).size() <= 1) {
      EXPECT_EQ(captured, expected);
    }

    // Its inverse brings every row back.
    int size = 0;
    void* inverse = nullptr;
    ASSERT_EQ(sqlite3changeset_invert(static_cast<int>(captured.size()), captured.data(), &size,
                                      &inverse),
              SQLITE_OK);
    auto omitGone = [](void*, int conflict, sqlite3_changeset_iter*) {
      return conflict == SQLITE_CHANGESET_NOTFOUND ? SQLITE_CHANGESET_OMIT : SQLITE_CHANGESET_ABORT;
    };
    EXPECT_EQ(sqlite3changeset_apply(plain.db, size, inverse, nullptr, omitGone, nullptr),
              SQLITE_OK);
    sqlite3_free(inverse);
    EXPECT_EQ(Dump(plain.db), before);
    plain.Run("ROLLBACK");
  }
}

TEST(RowCaptureTest, ASavepointRolledBackOrAFailedStatementLeavesWhatCameBefore) {
  // Told by hand here; the host's store tells it itself (below).
  PlainDatabase plain;
  Model::RowCapture* told = nullptr;
  auto writes = [&] {
    auto tell = [&](auto what) {
      if (told)
        what(*told);
    };
    tell([](Model::RowCapture& c) { c.StatementStarts(); });
    plain.Run("UPDATE parent SET weight = 11 WHERE id = 1");
    tell([](Model::RowCapture& c) { c.SavepointOpened(); });
    plain.Run("SAVEPOINT a; UPDATE parent SET weight = 12 WHERE id = 1; "
              "INSERT INTO link VALUES('gone', 1); DELETE FROM parent WHERE id = 2");
    tell([](Model::RowCapture& c) { c.SavepointOpened(); });
    plain.Run("SAVEPOINT b; UPDATE parent SET name = 'kept' WHERE id = 3");
    tell([](Model::RowCapture& c) { c.SavepointEnded(true); });
    plain.Run("RELEASE b; ROLLBACK TO a; RELEASE a");
    tell([](Model::RowCapture& c) { c.SavepointEnded(false); });
    // A statement that fails half-way: SQLite undoes the rows it wrote.
    tell([](Model::RowCapture& c) { c.StatementStarts(); });
    EXPECT_NE(sqlite3_exec(plain.db, "UPDATE parent SET name = 'same'", nullptr, nullptr, nullptr),
              SQLITE_OK);
    tell([](Model::RowCapture& c) { c.StatementFailed(); });
    tell([](Model::RowCapture& c) { c.StatementStarts(); });
    plain.Run("INSERT INTO child VALUES(3, 'late', NULL)");
  };
  plain.Run("BEGIN");
  const std::string expected = SessionOf(plain.db, writes);
  plain.Run("ROLLBACK");
  plain.Run("BEGIN");
  Model::RowCapture capture(plain.db, {kSchema});
  told = &capture;
  writes();
  const std::string captured = capture.Changeset(All);
  EXPECT_EQ(Lines(captured), Lines(expected));
  EXPECT_EQ(Lines(captured).size(), 2u);
  plain.Run("ROLLBACK");
}

TEST(RowCaptureTest, ASchemaTextThatDiffersFromTheFileGivesWayToSQLite) {
  // A column fewer, and another key: both read from SQLite instead.
  static const char kStale[] = R"sql(
CREATE TABLE parent(id INTEGER PRIMARY KEY, name TEXT, weight REAL);
CREATE TABLE link(name TEXT, parent_id INTEGER PRIMARY KEY);
)sql";
  const char* sql = "UPDATE parent SET weight = 9 WHERE id = 2; UPDATE link SET parent_id = 3";
  PlainDatabase plain;
  plain.Run("BEGIN");
  const std::string expected = SessionOf(plain.db, [&] { plain.Run(sql); });
  plain.Run("ROLLBACK");
  plain.Run("BEGIN");
  Model::RowCapture capture(plain.db, {kStale});
  plain.Run(sql);
  EXPECT_EQ(Lines(capture.Changeset(All)), Lines(expected));
  EXPECT_EQ(Lines(expected).size(), 3u);
  plain.Run("ROLLBACK");
}

// The host's store: its units, its operations' savepoints and its failed
// statements reach the capture without help.
class HostCapture : public ::testing::Test {
protected:
  HostCapture() : host_("row-capture", Model::Profile("demo").dump()) {}
  Model::Store& store() { return Model::Store::Host(); }
  /// Runs \p sql as one operation (a savepoint), which \p fails after.
  void Operation(const std::string& sql, bool fails = false) {
    try {
      store().Write([&] {
        store().Exec(sql.c_str());
        if (fails)
          throw std::runtime_error("refused");
      });
    } catch (const std::runtime_error&) {
    }
  }
  /// \p writes watched by a session, then by the capture, each in a
  /// transaction rolled back: both must give the same changes. How many.
  std::size_t ExpectAsSession(const std::function<void()>& writes) {
    store().BeginUnit(true);
    const std::string expected = SessionOf(store().Handle(), writes);
    store().EndUnit(false);
    std::vector<std::string_view> schemas;
    for (const Model::Part* part : Model::AllParts())
      schemas.emplace_back(part->schema);
    store().BeginUnit(true);
    std::string captured;
    {
      Model::RowCapture capture(store(), schemas);
      writes();
      captured = capture.Changeset(All);
    }
    store().EndUnit(false);
    EXPECT_EQ(Lines(captured), Lines(expected));
    return Lines(captured).size();
  }

  TestSupport::ScratchHost host_;
};

TEST_F(HostCapture, ABatchWithAFailingLineKeepsTheOthers) {
  // The switch, the DNS server, the NIC of the statement that went on.
  EXPECT_EQ(ExpectAsSession([&] {
              // Lines of a batch, each an operation in the batch's unit.
              store().BeginUnit(true);
              Operation("UPDATE portset SET mtu = 9000 WHERE name = 'coreSwitch'");
              Operation("DELETE FROM tvknic WHERE name = 'tvk1'", /*fails=*/true);
              Operation("INSERT INTO ipsvc_dns_server VALUES('defaultTcpipStack', '10.9.9.9', 99)");
              // A statement that fails on its second row, after writing the first.
              EXPECT_THROW(store().Prepare("UPDATE portgroup SET name = 'same'").Run(),
                           HostCtl::Lib::HostCtlException);
              EXPECT_THROW(store().Exec("UPDATE pnic SET mtu = 1 WHERE name = 'vmnic0'; "
                                        "UPDATE portgroup SET name = 'same'"),
                           HostCtl::Lib::HostCtlException);
              store().EndUnit(true);
            }),
            3u);
}

TEST_F(HostCapture, AnAtomicBatchThatFailsLeavesNothing) {
  EXPECT_EQ(ExpectAsSession([&] {
              Operation("UPDATE pnic SET mtu = 9000 WHERE name = 'vmnic0'");
              store().BeginUnit(true);
              Operation("UPDATE portset SET mtu = 9000 WHERE name = 'coreSwitch'");
              store().BeginUnit(true);
              Operation("DELETE FROM tvknic WHERE name = 'tvk1'"); // Cascades.
              store().EndUnit(true);
              Operation("UPDATE portgroup SET vlan_id = 99", /*fails=*/true);
              store().EndUnit(false);
            }),
            1u);
}

TEST_F(HostCapture, CascadesAcrossTheHostAsTheSessionSeesThem) {
  // The interface and the port group with what went with them, and the SAs.
  EXPECT_GT(ExpectAsSession([&] {
              Operation("DELETE FROM tvknic WHERE name = 'tvk1'");
              Operation("DELETE FROM portgroup WHERE name = 'VM Traffic'");
              Operation("UPDATE ipsvc_ipsec_sa SET encryption_key = "
                        "'00112233445566778899aabbccddeeff'");
            }),
            4u);
}

TEST(RowCaptureLayout, TheSchemaTextGivesColumnsAndThePlaceOfEachInTheKey) {
  struct Row {
    const char* table;
    std::vector<std::string> names;
    std::vector<unsigned char> pk;
  };
  const Row rows[] = {
      {"parent", {"id", "name", "weight", "data"}, {1, 0, 0, 0}},
      {"child", {"parent_id", "tag", "note"}, {2, 1, 0}},
      {"link", {"name", "parent_id"}, {1, 0}},
      {"loose", {"a", "b"}, {0, 0}},
      {"par", {}, {}}, // Only a prefix of a table's name.
  };
  for (const Row& row : rows) {
    const Model::RowCapture::Layout layout = Model::RowCapture::ParseLayout(kSchema, row.table);
    EXPECT_EQ(layout.names, row.names) << row.table;
    EXPECT_EQ(layout.pk, row.pk) << row.table;
  }
}

} // namespace
