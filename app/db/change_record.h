#pragma once
// The row changes one piece of work made on a connection, kept as SQLite's changeset, so that
// they can be named (which rows) and undone later.

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>

#include "db/row_ids_by_table.h"

namespace db {

class Database;

// Runs `work` and returns the changes it made to the tables with a primary key, those named in
// `ignoredTables` left out. The work's exceptions propagate; nothing is recorded then.
QByteArray recordChanges(Database& db, const QStringList& ignoredTables,
                         const std::function<void()>& work);

// One changeset holding `first` and then `second`. Raises DatabaseError when a table they both
// name had another number of columns when each was recorded (a later version changed it).
QByteArray concatChanges(const QByteArray& first, const QByteArray& second);

// The rows a changeset changed: the local ids per table.
RowIdsByTable changedRowIds(const QByteArray& changes);
// The rows a changeset added (rather than changed or removed): the local ids per table.
RowIdsByTable insertedRowIds(const QByteArray& changes);

// What undoChanges did.
struct UndoOutcome {
  // Nothing was put back: a row of a table the caller named whole-or-nothing was changed since.
  bool stopped = false;
  // The table of that row.
  QString stoppedAt;
  // Nothing was put back: a table the changes name has fewer columns now than when they were
  // recorded (a later version dropped one), so they no longer say which values go where.
  bool unfit = false;
  // Rows left as they are because they were changed, removed or taken again since.
  RowIdsByTable keptAsTheyAre;
};

// Puts back what `changes` changed, where nobody changed the row since: rows it inserted are
// removed, rows it changed or removed get their earlier values again. A row changed since keeps
// its current content, a row removed since stays removed, and a put-back that a unique index
// refuses is left out. Where a row of a table in `wholeOrNothing` was changed since, nothing at
// all is put back; nor where a table has lost a column since the changes were recorded (a table
// that gained one takes them back, the new column as it is).
UndoOutcome undoChanges(Database& db, const QByteArray& changes,
                        const QStringList& wholeOrNothing = {});

}  // namespace db
