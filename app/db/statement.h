#pragma once
// A prepared SQLite statement with typed binds and column reads.

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace db {

class Statement {
 public:
  Statement(sqlite3* handle, const QString& sql);
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  // Binds are 1-based, as in SQLite.
  void bindNull(int index);
  void bindInt(int index, qint64 value);
  void bindDouble(int index, double value);  // not-a-number is stored as NULL
  void bindText(int index, const QString& text);
  void bindUtf8(int index, const QByteArray& utf8);
  void bindBool(int index, bool value) { bindInt(index, value ? 1 : 0); }
  void bindBlob(int index, const QByteArray& bytes);

  // Steps once; true while a row is available.
  bool step();
  // Runs to completion, discarding rows.
  void run();
  void reset();

  // Column reads are 0-based.
  bool isNull(int column) const;
  qint64 columnInt(int column) const;
  double columnDouble(int column) const;
  // A text equal to the one last read from the same column shares its storage: owners,
  // categories and source ids repeat row after row, and a large load then holds one copy.
  QString columnText(int column) const;
  QByteArray columnUtf8(int column) const;
  bool isBlob(int column) const;
  QByteArray columnBlob(int column) const;

  const QString& sql() const { return sql_; }
  // For reads of SQLite's own values (sqlite3_column_value).
  sqlite3_stmt* raw() const { return stmt_; }

 private:
  void check(int rc, const char* what) const;

  sqlite3* handle_;
  sqlite3_stmt* stmt_ = nullptr;
  QString sql_;
  mutable QList<QString> lastText_;
};

}  // namespace db
