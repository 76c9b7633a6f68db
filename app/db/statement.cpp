/*
 * Runs one prepared SQLite statement: callers bind values, loop on step() and read columns while
 * it returns true, or call run() when the rows do not matter. Failed prepares, binds and steps
 * leave as exceptions, while the column reads report nothing. reset() readies the statement for
 * another round of binds. Text reads pass through the shared-text table, with the last text of
 * each column kept here as a first guess.
 */
#include "db/statement.h"

#include <sqlite3.h>

#include <QAnyStringView>
#include <QUtf8StringView>
#include <cmath>

#include "db/database_error.h"
#include "db/shared_texts.h"

namespace db {

Statement::Statement(sqlite3* handle, const QString& sql) : handle_(handle), sql_(sql) {
  const QByteArray utf8 = sql.toUtf8();
  // If this fails, SQLite leaves stmt_ null, so the throw from check() leaks nothing even though
  // the destructor does not run.
  const int rc = sqlite3_prepare_v3(handle_, utf8.constData(), static_cast<int>(utf8.size()),
                                    SQLITE_PREPARE_PERSISTENT, &stmt_, nullptr);
  check(rc, "prepare");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

// The message comes from the connection, so call this right after the SQLite call that returned
// `rc`.
void Statement::check(int rc, const char* what) const {
  if (rc == SQLITE_OK || rc == SQLITE_ROW || rc == SQLITE_DONE) return;
  throw DatabaseError(
      QStringLiteral("Database %1 failed: %2 (%3)")
          .arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(handle_)), sql_));
}

void Statement::bindNull(int index) { check(sqlite3_bind_null(stmt_, index), "bind"); }

void Statement::bindInt(int index, qint64 value) {
  check(sqlite3_bind_int64(stmt_, index, value), "bind");
}

void Statement::bindDouble(int index, double value) {
  if (std::isnan(value)) return bindNull(index);
  check(sqlite3_bind_double(stmt_, index, value), "bind");
}

// The temporary bytes die with this call, which works because bindUtf8 has SQLite take its own
// copy.
void Statement::bindText(int index, const QString& text) { bindUtf8(index, text.toUtf8()); }

void Statement::bindUtf8(int index, const QByteArray& utf8) {
  // Bound with its length, so every character (embedded NULs included) survives.
  check(sqlite3_bind_text(stmt_, index, utf8.constData(), static_cast<int>(utf8.size()),
                          SQLITE_TRANSIENT),
        "bind");
}

void Statement::bindBlob(int index, const QByteArray& bytes) {
  check(sqlite3_bind_blob64(stmt_, index, bytes.constData(),
                            static_cast<sqlite3_uint64>(bytes.size()), SQLITE_TRANSIENT),
        "bind");
}

bool Statement::step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Code and message belong to the connection and later calls may replace them, so both are taken
  // before the reset.
  const int extended = sqlite3_extended_errcode(handle_);
  const QString message = QString::fromUtf8(sqlite3_errmsg(handle_));
  sqlite3_reset(stmt_);
  // The low byte of an extended code is the primary one: 1555 (primary key) and 2067 (unique) both
  // give 19, but only 1555 sets the flag.
  if ((extended & 0xff) == SQLITE_CONSTRAINT) {
    throw ConstraintError(QStringLiteral("Write refused: ") + message,
                          extended == SQLITE_CONSTRAINT_PRIMARYKEY);
  }
  throw DatabaseError(QStringLiteral("Database step failed: ") + message);
}

void Statement::run() {
  while (step()) {
  }
  reset();
}

void Statement::reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset keeps the bindings; without this, a parameter left unbound next time would reuse
  // its old value instead of NULL.
  sqlite3_clear_bindings(stmt_);
}

bool Statement::isNull(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_NULL;
}

qint64 Statement::columnInt(int column) const { return sqlite3_column_int64(stmt_, column); }

double Statement::columnDouble(int column) const {
  // SQLite would read NULL as 0.0; NaN mirrors bindDouble, so a missing number survives a round
  // trip.
  if (isNull(column)) return std::nan("");
  return sqlite3_column_double(stmt_, column);
}

QString Statement::columnText(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  // Asked after sqlite3_column_text, whose conversion decides the UTF-8 length.
  const int bytes = sqlite3_column_bytes(stmt_, column);
  if (column >= lastText_.size()) lastText_.resize(column + 1);
  QString& last = lastText_[column];
  // NULL arrives as a null pointer and gives a null QString, while an empty text gives an empty,
  // non-null one.
  if (bytes == 0) {
    last = QString::fromUtf8(data, bytes);
    return last;
  }
  const QUtf8StringView text(data, bytes);
  // The previous row's text is handed to the shared table too, so that an equal text further
  // on finds it there.
  last = sharedText(text, QAnyStringView::equal(text, QStringView(last)) ? last : QString());
  return last;
}

QByteArray Statement::columnUtf8(int column) const {
  const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
  return QByteArray(data, sqlite3_column_bytes(stmt_, column));
}

bool Statement::isBlob(int column) const {
  return sqlite3_column_type(stmt_, column) == SQLITE_BLOB;
}

// A zero-length blob also comes back as a null pointer, so only isNull() tells it from NULL.
QByteArray Statement::columnBlob(int column) const {
  const auto* data = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
  return QByteArray(data, sqlite3_column_bytes(stmt_, column));
}

}  // namespace db
