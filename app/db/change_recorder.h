#pragma once
// Collects the row changes made on a connection while it lives, through SQLite's pre-update
// hook, and writes them as a changeset in SQLite's own format, as a session of the session
// extension would. A session reads every table's columns and compiles a SELECT for it anew each
// time, which costs more than a small write itself; here the table shapes and the statements
// that read rows back are the connection's, kept from one recording to the next.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "db/table_shape.h"

struct sqlite3;

namespace db {

class Database;

class ChangeRecorder {
 public:
  // Starts recording the changes to the main database's tables that have a primary key, those
  // named in `ignoredTables` left out. Recorders on one connection nest: an inner one records
  // for itself and for the outer ones.
  ChangeRecorder(Database& db, QStringList ignoredTables);
  ~ChangeRecorder();
  ChangeRecorder(const ChangeRecorder&) = delete;
  ChangeRecorder& operator=(const ChangeRecorder&) = delete;

  // Each row changed since the start, compared with how it is now: a row added (and still there)
  // as an insert with its values, a row removed as a delete with the values it had, a row
  // changed as an update of the columns that differ. A row that ends as it began is left out.
  QByteArray changeset();

 private:
  // The first change to one row: its operation, whether a trigger made it, and for an update or
  // delete every value the row had then (each in the changeset's value form).
  struct RowChange {
    int operation = 0;
    bool indirect = false;
    QByteArray key;
    QList<QByteArray> before;
  };
  struct TableChanges {
    QString name;
    TableShape shape;
    bool ignored = false;
    QHash<QByteArray, qsizetype> rowAt;
    QList<RowChange> rows;
  };

  static void onChange(void* recorder, sqlite3* handle, int operation, const char* database,
                       const char* table, qint64 oldRowId, qint64 newRowId);
  void note(int operation, const char* table);
  void noteRow(TableChanges& table, int operation, bool fromOld);
  TableChanges* tableNamed(const char* table);
  void appendTable(QByteArray& out, const TableChanges& table);

  Database& db_;
  QStringList ignored_;
  ChangeRecorder* outer_;
  QList<TableChanges> tables_;
  QHash<QString, qsizetype> tableAt_;
  // A failure inside the hook, raised by changeset(): the hook itself cannot throw.
  QString error_;
};

}  // namespace db
