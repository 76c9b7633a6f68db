// The recorder writes what a session of SQLite's session extension writes for the same work:
// each case runs on two files made alike, one recorded by a session, one by the recorder, and
// the two changesets must hold the same changes (a session lists a table's rows in its own
// hash order, so the changes are compared as sorted lists).

#define SQLITE_ENABLE_SESSION 1
// Both macros must stand before sqlite3.h, which declares the session and preupdate functions only
// when they are defined.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QStringList>
#include <QTemporaryDir>
#include <cctype>
#include <memory>
#include <ostream>
#include <string>

#include "db/change_record.h"
#include "db/database.h"

namespace {

// Covers tables a session treats differently: Thing has a key of one column, Pair a key of two,
// Loose no declared key, which makes a session leave it out, and Skipped is on the ignore list. An
// update that sets Thing's count also writes a Log row through the trigger. The rows are inserted
// while a file is made, before recording starts.
const QStringList kSchema{
    QStringLiteral("CREATE TABLE Thing (id INTEGER PRIMARY KEY AUTOINCREMENT, label TEXT, "
                   "amount REAL, picture BLOB, count INTEGER)"),
    QStringLiteral("CREATE TABLE Pair (a TEXT, b INTEGER, note TEXT, PRIMARY KEY (a, b))"),
    QStringLiteral("CREATE TABLE Loose (note TEXT)"),
    QStringLiteral("CREATE TABLE Skipped (id INTEGER PRIMARY KEY, note TEXT)"),
    QStringLiteral("CREATE TABLE Log (id INTEGER PRIMARY KEY, thing INTEGER)"),
    QStringLiteral("CREATE TRIGGER logged AFTER UPDATE OF count ON Thing BEGIN "
                   "INSERT INTO Log (thing) VALUES (new.id); END"),
    QStringLiteral("INSERT INTO Thing (label, amount, picture, count) VALUES "
                   "('one', 1.5, x'0102', 1), ('two', 2, NULL, 2), ('three', NULL, x'', 3)"),
    QStringLiteral("INSERT INTO Pair VALUES ('x', 1, 'first'), ('y', 2, 'second')"),
    QStringLiteral("INSERT INTO Skipped VALUES (1, 'kept')"),
};
const QStringList kIgnored{QStringLiteral("Skipped")};

// One piece of work: its statements run in order, inside a single transaction, on both files.
struct Case {
  const char* name;
  QStringList work;
};

// GoogleTest finds this overload by argument type and prints the case's name instead of its raw
// bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Several statements on one row come down to one change or none: an update taken back, or an
// insert followed by a delete, leaves nothing to record, while an insert followed by an update is
// one insert with the final values. Moving a key from 1 to 100 counts as a delete and an insert.
const QList<Case> kCases{
    {"insert", {QStringLiteral("INSERT INTO Thing (label, count) VALUES ('new', 9)")}},
    {"update one column", {QStringLiteral("UPDATE Thing SET label = 'uno' WHERE id = 1")}},
    {"update back to what it was",
     {QStringLiteral("UPDATE Thing SET label = 'uno' WHERE id = 1"),
      QStringLiteral("UPDATE Thing SET label = 'one' WHERE id = 1")}},
    {"insert then delete",
     {QStringLiteral("INSERT INTO Thing (id, label) VALUES (50, 'brief')"),
      QStringLiteral("DELETE FROM Thing WHERE id = 50")}},
    {"delete", {QStringLiteral("DELETE FROM Thing WHERE id = 2")}},
    {"insert then update",
     {QStringLiteral("INSERT INTO Thing (id, label) VALUES (60, 'draft')"),
      QStringLiteral("UPDATE Thing SET label = 'final', amount = 3.25 WHERE id = 60")}},
    {"update then delete",
     {QStringLiteral("UPDATE Thing SET label = 'gone soon' WHERE id = 3"),
      QStringLiteral("DELETE FROM Thing WHERE id = 3")}},
    {"delete then insert the same id",
     {QStringLiteral("DELETE FROM Thing WHERE id = 1"),
      QStringLiteral("INSERT INTO Thing (id, label, amount) VALUES (1, 'again', 1.5)")}},
    {"replace over a stored row",
     {QStringLiteral("INSERT OR REPLACE INTO Thing (id, label, count) VALUES (2, 'replaced', 2)")}},
    {"an integer becomes a real", {QStringLiteral("UPDATE Thing SET count = 2.0 WHERE id = 2")}},
    {"values become null and null becomes values",
     {QStringLiteral("UPDATE Thing SET picture = NULL, amount = 0.1 WHERE id = 1"),
      QStringLiteral("UPDATE Thing SET amount = -7.5e300, picture = x'ff00' WHERE id = 3")}},
    {"text beyond ascii and a long blob",
     {QStringLiteral(
         "UPDATE Thing SET label = 'Grüße · 日本 · 🙂', picture = zeroblob(300) "
         "WHERE id = 2")}},
    {"a key of two columns",
     {QStringLiteral("UPDATE Pair SET note = 'changed' WHERE a = 'x'"),
      QStringLiteral("INSERT INTO Pair VALUES ('z', 3, 'third')"),
      QStringLiteral("DELETE FROM Pair WHERE a = 'y'")}},
    {"an update that moves the key", {QStringLiteral("UPDATE Thing SET id = 100 WHERE id = 1")}},
    {"tables without a key and ignored tables",
     {QStringLiteral("INSERT INTO Loose VALUES ('no key')"),
      QStringLiteral("UPDATE Skipped SET note = 'changed'")}},
    {"a trigger's rows are indirect", {QStringLiteral("UPDATE Thing SET count = 7 WHERE id = 1")}},
    {"nothing changed", {QStringLiteral("UPDATE Thing SET label = label")}},
};

// Every change of a changeset as one line (table, operation, indirect, old and new values),
// sorted.
QStringList changesOf(const QByteArray& changeset) {
  QStringList lines;
  sqlite3_changeset_iter* iterator = nullptr;
  // The iterator reads straight from the buffer, so the changeset must outlive it. EXPECT is
  // needed here because ASSERT returns without a value, which a function returning a list cannot
  // do.
  EXPECT_EQ(sqlite3changeset_start(&iterator, static_cast<int>(changeset.size()),
                                   const_cast<char*>(changeset.constData())),
            SQLITE_OK);
  while (sqlite3changeset_next(iterator) == SQLITE_ROW) {
    const char* table = nullptr;
    int columns = 0;
    int operation = 0;
    int indirect = 0;
    sqlite3changeset_op(iterator, &table, &columns, &operation, &indirect);
    unsigned char* keyFlags = nullptr;
    int keyColumns = 0;
    sqlite3changeset_pk(iterator, &keyFlags, &keyColumns);
    QString line =
        QStringLiteral("%1 op=%2 indirect=%3 key=").arg(table).arg(operation).arg(indirect);
    // There is one flag for each column of the table, so Thing, with its key first, gives 10000.
    for (int c = 0; c < keyColumns; ++c) line += QString::number(keyFlags[c]);
    for (const bool old : {true, false}) {
      // An insert has no old values and a delete no new ones; an update shows both.
      if (old ? operation == SQLITE_INSERT : operation == SQLITE_DELETE) continue;
      line += old ? QStringLiteral(" old:") : QStringLiteral(" new:");
      for (int c = 0; c < columns; ++c) {
        sqlite3_value* value = nullptr;
        if (old) {
          sqlite3changeset_old(iterator, c, &value);
        } else {
          sqlite3changeset_new(iterator, c, &value);
        }
        // A null pointer means the changeset holds no value for this column, as for one an update
        // left alone. A stored NULL is different: it comes as a value of type 5 and is written "
        // 5:".
        if (!value) {
          line += QStringLiteral(" -");
          continue;
        }
        const int type = sqlite3_value_type(value);
        // The type goes in front so that integer 2 ("1:2") and real 2.0 ("2:2") do not compare as
        // equal.
        line += QStringLiteral(" %1:").arg(type);
        if (type == SQLITE_INTEGER) line += QString::number(sqlite3_value_int64(value));
        // Seventeen digits tell any two different finite doubles apart.
        if (type == SQLITE_FLOAT) line += QString::number(sqlite3_value_double(value), 'g', 17);
        if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
          const QByteArray bytes(static_cast<const char*>(sqlite3_value_blob(value)),
                                 sqlite3_value_bytes(value));
          // Hex keeps each byte visible, zero bytes and text beyond ASCII included.
          line += QString::fromLatin1(bytes.toHex());
        }
      }
    }
    lines << line;
  }
  // An error met while stepping ends the loop just as the normal end does; it comes out here.
  EXPECT_EQ(sqlite3changeset_finalize(iterator), SQLITE_OK);
  lines.sort();
  return lines;
}

class ChangeRecorderTest : public ::testing::TestWithParam<Case> {
 protected:
  // Both files of a case are made here with the same rows and ids, so a difference between the
  // changesets comes from the recording.
  std::unique_ptr<db::Database> made(const QString& name) {
    auto db = db::Database::open(dir.path(), name);
    for (const QString& sql : kSchema) db->execute(sql);
    return db;
  }

  // The changeset SQLite's own session writes for `work`.
  QByteArray sessionRecord(db::Database& db, const QStringList& work) {
    sqlite3_session* session = nullptr;
    EXPECT_EQ(sqlite3session_create(db.handle(), "main", &session), SQLITE_OK);
    // The filter gets this list by pointer, so it must live until the session is deleted.
    QStringList ignored = kIgnored;
    sqlite3session_table_filter(
        session,
        [](void* context, const char* table) {
          // Zero leaves the table out of the session.
          return static_cast<QStringList*>(context)->contains(QString::fromUtf8(table)) ? 0 : 1;
        },
        &ignored);
    // A null table name attaches all tables, apart from those the filter refuses.
    EXPECT_EQ(sqlite3session_attach(session, nullptr), SQLITE_OK);
    db.write([&] {
      for (const QString& sql : work) db.execute(sql);
    });
    int size = 0;
    void* data = nullptr;
    EXPECT_EQ(sqlite3session_changeset(session, &size, &data), SQLITE_OK);
    // Copies the bytes, because SQLite's buffer belongs to the caller and is freed next.
    const QByteArray changes(static_cast<const char*>(data), size);
    sqlite3_free(data);
    // A session must be deleted before its connection closes.
    sqlite3session_delete(session);
    return changes;
  }

  QTemporaryDir dir;
};

TEST_P(ChangeRecorderTest, RecordsWhatASessionRecords) {
  auto bySession = made(QStringLiteral("session"));
  auto byRecorder = made(QStringLiteral("recorder"));
  const QStringList& work = GetParam().work;

  const QByteArray expected = sessionRecord(*bySession, work);
  // write hands back what its callback returns, here the recorded bytes, which are complete before
  // the transaction ends.
  const QByteArray recorded = byRecorder->write([&] {
    return db::recordChanges(*byRecorder, kIgnored, [&] {
      for (const QString& sql : work) byRecorder->execute(sql);
    });
  });

  EXPECT_EQ(changesOf(recorded), changesOf(expected));
  // Within one table the rows keep the order they were first changed in; with one change per
  // table the bytes are SQLite's own.
  if (changesOf(expected).size() <= 1) {
    EXPECT_EQ(recorded.toHex(), expected.toHex());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangeRecorderTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           // Test names may hold only letters, digits and underscores, so "insert
                           // then delete" becomes insert_then_delete. Case names must still differ
                           // from each other after this.
                           std::string name = info.param.name;
                           for (char& c : name) {
                             // isalnum is undefined for negative values, which a plain char can
                             // hold, hence the cast.
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           }
                           return name;
                         });

// A recording inside another one: the inner one holds its own work, the outer one all of it, as
// two sessions open over the same work would.
TEST(ChangeRecorderNesting, AnInnerRecordingLeavesTheOuterOneWhole) {
  QTemporaryDir dir;
  auto db = db::Database::open(dir.path(), QStringLiteral("nested"));
  for (const QString& sql : kSchema) db->execute(sql);
  QByteArray inner;
  const QByteArray outer = db->write([&] {
    return db::recordChanges(*db, {}, [&] {
      db->execute(QStringLiteral("UPDATE Thing SET label = 'outer' WHERE id = 1"));
      // SQLite keeps one preupdate hook per connection, so the outer recording has to go on
      // learning of changes both while this one runs and after it ends. The Pair deletion below
      // tests the second part.
      inner = db::recordChanges(*db, {}, [&] {
        db->execute(QStringLiteral("UPDATE Thing SET label = 'inner' WHERE id = 2"));
      });
      db->execute(QStringLiteral("DELETE FROM Pair WHERE a = 'x'"));
    });
  });
  EXPECT_EQ(db::changedRowIds(inner).value(QStringLiteral("Thing")), QSet<qint64>{2});
  EXPECT_EQ(db::changedRowIds(outer).value(QStringLiteral("Thing")), (QSet<qint64>{1, 2}));
  // Rows 1 and 2 of Thing and the deleted Pair row. Setting label does not fire the trigger on
  // count, so no Log rows are added.
  EXPECT_EQ(changesOf(outer).size(), 3);
  // Once both ended, the connection has no recorder left to tell of later writes.
  EXPECT_EQ(sqlite3_preupdate_hook(db->handle(), nullptr, nullptr), nullptr);
}

}  // namespace
