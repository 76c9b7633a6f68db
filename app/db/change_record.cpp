#include "db/change_record.h"

// The changeset functions are behind these in sqlite3.h; the system library has them.
#define SQLITE_ENABLE_SESSION 1
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <memory>
#include <optional>

#include "db/change_recorder.h"
#include "db/database.h"
#include "db/database_error.h"

namespace db {

namespace {

QByteArray takeBuffer(int size, void* data) {
  QByteArray bytes(static_cast<const char*>(data), size);
  sqlite3_free(data);
  return bytes;
}

void check(int rc, sqlite3* handle, const char* what) {
  if (rc == SQLITE_OK) return;
  throw DatabaseError(
      QString::fromLatin1(what) + QStringLiteral(": ") +
      (handle ? QString::fromUtf8(sqlite3_errmsg(handle)) : QString::fromUtf8(sqlite3_errstr(rc))));
}

struct IteratorDeleter {
  void operator()(sqlite3_changeset_iter* iterator) const { sqlite3changeset_finalize(iterator); }
};

// What the put-back is told, and what it tells back.
struct UndoContext {
  const QStringList* wholeOrNothing;
  UndoOutcome* outcome;
};

// The local id of the row the iterator stands on: the first column, among the new values of an
// insert and the old values otherwise.
std::optional<qint64> rowIdOf(sqlite3_changeset_iter* iterator, int operation) {
  sqlite3_value* id = nullptr;
  if (operation == SQLITE_INSERT) {
    sqlite3changeset_new(iterator, 0, &id);
  } else {
    sqlite3changeset_old(iterator, 0, &id);
  }
  if (!id) return std::nullopt;
  return sqlite3_value_int64(id);
}

// A row that is no longer as the work left it keeps what it holds now: someone changed it since,
// or it is gone, or its id was taken again. A changed row of a whole-or-nothing table stops the
// put-back: what is left of it cannot be taken back on its own.
int onUndoConflict(void* context, int conflict, sqlite3_changeset_iter* iterator) {
  auto* undo = static_cast<UndoContext*>(context);
  const char* table = nullptr;
  int columns = 0;
  int operation = 0;
  sqlite3changeset_op(iterator, &table, &columns, &operation, nullptr);
  const QString name = QString::fromUtf8(table);
  if (conflict == SQLITE_CHANGESET_DATA && undo->wholeOrNothing->contains(name)) {
    undo->outcome->stopped = true;
    undo->outcome->stoppedAt = name;
    return SQLITE_CHANGESET_ABORT;
  }
  if (const std::optional<qint64> id = rowIdOf(iterator, operation)) {
    undo->outcome->keptAsTheyAre[name].insert(*id);
  }
  return SQLITE_CHANGESET_OMIT;
}

// Whether every table the changes name still has at least the columns they were recorded with.
bool fitsTables(Database& db, const QByteArray& changes) {
  sqlite3_changeset_iter* raw = nullptr;
  if (sqlite3changeset_start(&raw, static_cast<int>(changes.size()),
                             const_cast<char*>(changes.constData())) != SQLITE_OK) {
    return false;
  }
  std::unique_ptr<sqlite3_changeset_iter, IteratorDeleter> iterator(raw);
  QHash<QString, int> recorded;
  while (sqlite3changeset_next(raw) == SQLITE_ROW) {
    const char* table = nullptr;
    int columns = 0;
    int operation = 0;
    sqlite3changeset_op(raw, &table, &columns, &operation, nullptr);
    recorded.insert(QString::fromUtf8(table), columns);
  }
  for (auto table = recorded.cbegin(); table != recorded.cend(); ++table) {
    // Read afresh: the file's shape is what counts, not what this connection saw earlier.
    db.forgetTableShape(table.key());
    if (db.tableShape(table.key()).columns < table.value()) return false;
  }
  return true;
}

}  // namespace

QByteArray recordChanges(Database& db, const QStringList& ignoredTables,
                         const std::function<void()>& work) {
  ChangeRecorder recorder(db, ignoredTables);
  work();
  return recorder.changeset();
}

QByteArray concatChanges(const QByteArray& first, const QByteArray& second) {
  if (first.isEmpty()) return second;
  if (second.isEmpty()) return first;
  int size = 0;
  void* data = nullptr;
  check(sqlite3changeset_concat(
            static_cast<int>(first.size()), const_cast<char*>(first.constData()),
            static_cast<int>(second.size()), const_cast<char*>(second.constData()), &size, &data),
        nullptr, "Cannot join changes");
  return takeBuffer(size, data);
}

namespace {

RowIdsByTable rowIdsOf(const QByteArray& changes, bool insertedOnly) {
  RowIdsByTable rows;
  if (changes.isEmpty()) return rows;
  sqlite3_changeset_iter* raw = nullptr;
  if (sqlite3changeset_start(&raw, static_cast<int>(changes.size()),
                             const_cast<char*>(changes.constData())) != SQLITE_OK) {
    return rows;
  }
  std::unique_ptr<sqlite3_changeset_iter, IteratorDeleter> iterator(raw);
  while (sqlite3changeset_next(raw) == SQLITE_ROW) {
    const char* table = nullptr;
    int columns = 0;
    int operation = 0;
    sqlite3changeset_op(raw, &table, &columns, &operation, nullptr);
    if (insertedOnly && operation != SQLITE_INSERT) continue;
    if (const std::optional<qint64> id = rowIdOf(raw, operation)) {
      rows[QString::fromUtf8(table)].insert(*id);
    }
  }
  return rows;
}

}  // namespace

RowIdsByTable changedRowIds(const QByteArray& changes) { return rowIdsOf(changes, false); }

RowIdsByTable insertedRowIds(const QByteArray& changes) { return rowIdsOf(changes, true); }

UndoOutcome undoChanges(Database& db, const QByteArray& changes,
                        const QStringList& wholeOrNothing) {
  UndoOutcome outcome;
  if (changes.isEmpty()) return outcome;
  if (!fitsTables(db, changes)) {
    outcome.unfit = true;
    return outcome;
  }
  int size = 0;
  void* data = nullptr;
  check(
      sqlite3changeset_invert(static_cast<int>(changes.size()), changes.constData(), &size, &data),
      nullptr, "Cannot invert changes");
  const QByteArray inverse = takeBuffer(size, data);
  UndoContext context{&wholeOrNothing, &outcome};
  db.write([&] {
    const int rc = sqlite3changeset_apply(db.handle(), static_cast<int>(inverse.size()),
                                          const_cast<char*>(inverse.constData()), nullptr,
                                          &onUndoConflict, &context);
    // A stop rolled back what the put-back had done so far; the rest of the write stands.
    if (rc == SQLITE_ABORT && outcome.stopped) return;
    check(rc, db.handle(), "Cannot undo changes");
  });
  if (outcome.stopped) outcome.keptAsTheyAre.clear();
  return outcome;
}

}  // namespace db
