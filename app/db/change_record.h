#pragma once
// The row changes one piece of work made on a connection, kept as SQLite's changeset, so that
// they can be named (which rows) and undone later.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

namespace db {

class Database;

// Runs `work` and returns the changes it made to the tables with a primary key, those named in
// `ignoredTables` left out. The work's exceptions propagate; nothing is recorded then.
QByteArray recordChanges(Database& db, const QStringList& ignoredTables,
                         const std::function<void()>& work);

// One changeset holding `first` and then `second`.
QByteArray concatChanges(const QByteArray& first, const QByteArray& second);

// The rows a changeset changed: the local ids per table.
QHash<QString, QSet<qint64>> changedRowIds(const QByteArray& changes);

// Puts back what `changes` changed: rows it inserted are removed, rows it changed or removed
// get their earlier values again, whatever happened to them since. A row that no longer exists
// is left alone, and so is a put-back that a unique index refuses.
void undoChanges(Database& db, const QByteArray& changes);

}  // namespace db
