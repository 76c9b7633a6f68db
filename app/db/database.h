#pragma once
// One SQLite database file: the connection, its cached prepared statements and nested
// write transactions.

#include <QHash>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <utility>

#include "db/statement.h"
#include "db/table_shape.h"

struct sqlite3;

namespace db {

struct OpenOptions {
  // Commits are not forced to disk one by one (WAL with synchronous=NORMAL).
  bool relaxedDurability = true;
  // Size ceiling of the file; 0 leaves SQLite's own.
  qint64 maxSizeBytes = 0;
};

class Database {
 public:
  // Opens (creating when missing) the file "<directory>/<name>.sqlite".
  static std::unique_ptr<Database> open(const QString& directory, const QString& name,
                                        const OpenOptions& options = {});
  // The application-support directory (QStandardPaths::AppDataLocation).
  static QString defaultDirectory();

  // Another connection to this file that can only read, for reads on a worker thread. Each of
  // its reads sees what was committed when the read started, so not the changes of a write
  // transaction still open here.
  std::unique_ptr<Database> openReadOnly() const;

  ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  const QString& path() const { return path_; }
  sqlite3* handle() const { return handle_; }

  // A prepared statement, compiled once per text and kept for the connection's life.
  Statement& statement(const QString& sql);
  void execute(const QString& sql);
  QStringList columnsOf(const QString& table);
  // The names of the indexes created on `table` by statements (not the automatic ones).
  QStringList indexesOf(const QString& table);
  // The table's columns and key as the file has them now, read once per connection; read again
  // after forgetTableShape (a caller that saw the column count move).
  const TableShape& tableShape(const QString& table);
  void forgetTableShape(const QString& table) { shapes_.remove(table); }
  // Rows changed by the last write statement.
  qint64 changes() const;
  // Rows this connection's statements inserted, changed or removed since it was opened, rolled
  // back ones included.
  qint64 totalChanges() const;
  // Tells this connection from every other one this program opened.
  quint64 serial() const { return serial_; }
  // The local id the connection's last insert gave, or what setLastInsertRowId set since.
  qint64 lastInsertRowId() const;
  void setLastInsertRowId(qint64 id);

  // Which form the file's stored values are in (SQLite's user_version); a new file reads 0.
  int formatVersion();
  void setFormatVersion(int version);

  // Runs `work` inside a write transaction; nested calls become savepoints. An exception
  // rolls back that level and propagates.
  template <class Work>
  decltype(auto) write(Work&& work) {
    TransactionLevel level(*this);
    if constexpr (std::is_void_v<decltype(work())>) {
      std::forward<Work>(work)();
      level.commit();
    } else {
      decltype(auto) result = std::forward<Work>(work)();
      level.commit();
      return result;
    }
  }
  bool inTransaction() const { return depth_ > 0; }
  // Runs `ended` once the outermost transaction open now ends, telling whether it committed:
  // what was read or written inside it holds only then. Called at once (as committed) when none
  // is open. `ended` must not raise.
  void whenOutermostEnds(std::function<void(bool committed)> ended);

  // Closes and deletes the file with its WAL companions; the object is unusable afterwards.
  void closeAndDelete();

 private:
  Database(sqlite3* handle, QString path);

  class TransactionLevel {
   public:
    explicit TransactionLevel(Database& db);
    ~TransactionLevel();
    void commit();

   private:
    void tellOutermostEnded(bool committed);

    Database& db_;
    int level_;
    bool done_ = false;
  };

  sqlite3* handle_;
  QString path_;
  quint64 serial_;
  QHash<QString, Statement*> statements_;
  QHash<QString, TableShape> shapes_;
  int depth_ = 0;
  QList<std::function<void(bool committed)>> outermostEnded_;
};

}  // namespace db
