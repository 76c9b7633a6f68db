#include "db/database.h"

#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <atomic>

#include "db/database_error.h"

namespace db {

namespace {

// Counts from 1, so no connection has serial 0; the counter is atomic, so connections opened on
// different threads still get different numbers.
quint64 nextSerial() {
  static std::atomic<quint64> opened{0};
  return ++opened;
}

}  // namespace

std::unique_ptr<Database> Database::open(const QString& directory, const QString& name,
                                         const OpenOptions& options) {
  if (!QDir().mkpath(directory)) {
    throw DatabaseError(QStringLiteral("Cannot create the database folder ") + directory);
  }
  const QString path = QDir(directory).filePath(name + QStringLiteral(".sqlite"));
  sqlite3* handle = nullptr;
  const int rc =
      sqlite3_open_v2(QFile::encodeName(path).constData(), &handle,
                      SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // A failed open usually still yields a handle. It holds the error text, so that is copied out
    // before the handle is closed.
    const QString message = QString::fromUtf8(sqlite3_errmsg(handle));
    sqlite3_close_v2(handle);
    throw DatabaseError(QStringLiteral("Cannot open the database ") + path + QStringLiteral(": ") +
                        message);
  }
  std::unique_ptr<Database> db(new Database(handle, path));
  db->execute(QStringLiteral("PRAGMA journal_mode=WAL"));
  db->execute(options.relaxedDurability ? QStringLiteral("PRAGMA synchronous=NORMAL")
                                        : QStringLiteral("PRAGMA synchronous=FULL"));
  db->execute(QStringLiteral("PRAGMA foreign_keys=OFF"));
  // Statement journals (needed by upserts inside a transaction) stay in memory, not in temp files.
  db->execute(QStringLiteral("PRAGMA temp_store=MEMORY"));
  if (options.maxSizeBytes > 0) {
    Statement& pageSize = db->statement(QStringLiteral("PRAGMA page_size"));
    pageSize.step();
    const qint64 bytesPerPage = pageSize.columnInt(0);
    pageSize.reset();
    // The division rounds down, so the page limit never stands for more than the size asked:
    // 10,000,000 bytes at 4096 per page gives 2441 pages.
    db->execute(
        QStringLiteral("PRAGMA max_page_count=%1").arg(options.maxSizeBytes / bytesPerPage));
  }
  return db;
}

// Without SQLITE_OPEN_CREATE a missing file raises instead of being created empty. The new object
// has its own serial, statement cache and depth.
std::unique_ptr<Database> Database::openReadOnly() const {
  sqlite3* handle = nullptr;
  const int rc = sqlite3_open_v2(QFile::encodeName(path_).constData(), &handle,
                                 SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    const QString message = QString::fromUtf8(sqlite3_errmsg(handle));
    sqlite3_close_v2(handle);
    throw DatabaseError(QStringLiteral("Cannot open the database ") + path_ +
                        QStringLiteral(" for reading: ") + message);
  }
  return std::unique_ptr<Database>(new Database(handle, path_));
}

QString Database::defaultDirectory() {
  return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

Database::Database(sqlite3* handle, QString path)
    : handle_(handle), path_(std::move(path)), serial_(nextSerial()) {}

Database::~Database() {
  qDeleteAll(statements_);
  statements_.clear();
  // Null after closeAndDelete, which has already closed the connection.
  if (handle_) sqlite3_close_v2(handle_);
}

// The hash stores pointers, so a returned reference survives later insertions. Callers using the
// same text share one object, including its position and bindings.
Statement& Database::statement(const QString& sql) {
  auto it = statements_.constFind(sql);
  if (it != statements_.constEnd()) return **it;
  auto* created = new Statement(handle_, sql);
  statements_.insert(sql, created);
  return *created;
}

void Database::execute(const QString& sql) {
  char* error = nullptr;
  const int rc = sqlite3_exec(handle_, sql.toUtf8().constData(), nullptr, nullptr, &error);
  if (rc != SQLITE_OK) {
    const QString message = QString::fromUtf8(error ? error : sqlite3_errmsg(handle_));
    // SQLite allocated this text, so it is freed here, after the copy; freeing null does nothing.
    sqlite3_free(error);
    throw DatabaseError(QStringLiteral("Database statement failed: ") + message +
                        QStringLiteral(" (") + sql + QStringLiteral(")"));
  }
}

QStringList Database::columnsOf(const QString& table) {
  // The table-valued form takes the name as a bound value, so one cached statement serves every
  // table. An unknown table gives an empty list.
  Statement& info = statement(QStringLiteral("SELECT name FROM pragma_table_info(?)"));
  info.bindText(1, table);
  QStringList names;
  while (info.step()) names << info.columnText(0);
  info.reset();
  return names;
}

QStringList Database::indexesOf(const QString& table) {
  // Automatic indexes (primary key, UNIQUE constraints) have no SQL of their own and stay.
  Statement& list = statement(QStringLiteral(
      "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = ? AND sql IS NOT NULL"));
  list.bindText(1, table);
  QStringList names;
  while (list.step()) names << list.columnText(0);
  list.reset();
  return names;
}

// The reference points into shapes_, so use it before that hash changes again. An unknown table's
// empty shape is cached too.
const TableShape& Database::tableShape(const QString& table) {
  auto found = shapes_.constFind(table);
  if (found != shapes_.constEnd()) return *found;
  // pk is the column's place in the key, 0 outside it.
  Statement& info = statement(QStringLiteral("SELECT name, pk FROM pragma_table_info(?)"));
  info.bindText(1, table);
  TableShape shape;
  while (info.step()) {
    const qint64 place = info.columnInt(1);
    // Both lists follow column order, not key order: columns a, b with PRIMARY KEY (b, a) give
    // ordinals 2, 1 and names a, b.
    shape.keyOrdinals.append(static_cast<char>(place));
    if (place > 0) shape.keyNames.append(info.columnText(0));
    ++shape.columns;
  }
  info.reset();
  return *shapes_.insert(table, shape);
}

qint64 Database::changes() const { return sqlite3_changes64(handle_); }

qint64 Database::totalChanges() const { return sqlite3_total_changes64(handle_); }

qint64 Database::lastInsertRowId() const { return sqlite3_last_insert_rowid(handle_); }

void Database::setLastInsertRowId(qint64 id) { sqlite3_set_last_insert_rowid(handle_, id); }

int Database::formatVersion() {
  Statement& version = statement(QStringLiteral("PRAGMA user_version"));
  version.step();
  const int value = static_cast<int>(version.columnInt(0));
  version.reset();
  return value;
}

void Database::setFormatVersion(int version) {
  execute(QStringLiteral("PRAGMA user_version = %1").arg(version));
}

void Database::closeAndDelete() {
  // Statements go before the connection they were compiled on, and the connection before its
  // files.
  qDeleteAll(statements_);
  statements_.clear();
  sqlite3_close_v2(handle_);
  handle_ = nullptr;
  for (const char* suffix : {"", "-wal", "-shm"}) QFile::remove(path_ + QLatin1String(suffix));
}

// Transaction statements are prepared once and kept like any other: a write opens and closes
// a level for each nested write it makes, and compiling each of those anew cost more than the
// small writes inside them.
Database::TransactionLevel::TransactionLevel(Database& db) : db_(db), level_(db.depth_) {
  // The outermost level takes the write lock at once, not at its first write. If this throws, no
  // destructor runs for this level, so depth_ is raised only afterwards.
  db_.statement(level_ == 0 ? QStringLiteral("BEGIN IMMEDIATE")
                            : QStringLiteral("SAVEPOINT level%1").arg(level_))
      .run();
  ++db_.depth_;
}

// If the statement throws, done_ stays false and the destructor rolls back. Releasing level1 only
// merges its changes into the level around it; they last only if level 0 commits.
void Database::TransactionLevel::commit() {
  db_.statement(level_ == 0 ? QStringLiteral("COMMIT")
                            : QStringLiteral("RELEASE level%1").arg(level_))
      .run();
  done_ = true;
  --db_.depth_;
  if (level_ == 0) tellOutermostEnded(true);
}

Database::TransactionLevel::~TransactionLevel() {
  if (done_) return;
  --db_.depth_;
  try {
    if (level_ == 0) {
      db_.statement(QStringLiteral("ROLLBACK")).run();
    } else {
      db_.statement(QStringLiteral("ROLLBACK TO level%1").arg(level_)).run();
      // ROLLBACK TO undoes the changes but leaves the savepoint open, so it is released as well.
      db_.statement(QStringLiteral("RELEASE level%1").arg(level_)).run();
    }
  } catch (const DatabaseError&) {
    // The transaction is already gone (SQLite rolls back on some errors by itself).
  }
  if (level_ == 0) tellOutermostEnded(false);
}

void Database::TransactionLevel::tellOutermostEnded(bool committed) {
  // The list is emptied before the calls, so a callback can register another without disturbing
  // this loop, and none runs twice.
  for (const auto& ended : std::exchange(db_.outermostEnded_, {})) ended(committed);
}

void Database::whenOutermostEnds(std::function<void(bool committed)> ended) {
  if (depth_ == 0) {
    ended(true);
    return;
  }
  // Stays registered even if the nested level that added it rolls back; it hears only how level 0
  // ended.
  outermostEnded_.append(std::move(ended));
}

}  // namespace db
