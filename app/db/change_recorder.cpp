#include "db/change_recorder.h"

// The pre-update hook's declarations are behind this in sqlite3.h; the system library has it.
#define SQLITE_ENABLE_PREUPDATE_HOOK 1
#include <sqlite3.h>

#include <cstring>
#include <exception>

#include "db/database.h"
#include "db/database_error.h"

namespace db {

namespace {

// The changeset's markers, as SQLite writes and reads them.
constexpr char kTableMarker = 'T';
constexpr char kUndefined = 0;
constexpr char kInteger = 1;
constexpr char kReal = 2;
constexpr char kText = 3;
constexpr char kBlob = 4;
constexpr char kNull = 5;

void appendVarint(QByteArray& out, quint64 value) {
  char groups[10];
  int count = 0;
  do {
    groups[count++] = static_cast<char>((value & 0x7f) | 0x80);
    value >>= 7;
  } while (value != 0);
  groups[0] = static_cast<char>(groups[0] & 0x7f);
  while (count > 0) out.append(groups[--count]);
}

quint64 readVarint(const char*& at) {
  quint64 value = 0;
  for (;;) {
    const auto byte = static_cast<unsigned char>(*at++);
    value = (value << 7) | (byte & 0x7f);
    if (!(byte & 0x80)) return value;
  }
}

void appendBigEndian(QByteArray& out, quint64 bits) {
  for (int shift = 56; shift >= 0; shift -= 8) out.append(static_cast<char>(bits >> shift));
}

quint64 readBigEndian(const char*& at) {
  quint64 bits = 0;
  for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<unsigned char>(*at++);
  return bits;
}

// One value in the changeset's form: its type, then the integer or real as eight big-endian
// bytes, or the text or blob as its length and bytes.
void appendValue(QByteArray& out, sqlite3_value* value) {
  switch (value ? sqlite3_value_type(value) : SQLITE_NULL) {
    case SQLITE_INTEGER:
      out.append(kInteger);
      appendBigEndian(out, static_cast<quint64>(sqlite3_value_int64(value)));
      return;
    case SQLITE_FLOAT: {
      const double real = sqlite3_value_double(value);
      quint64 bits = 0;
      std::memcpy(&bits, &real, sizeof bits);
      out.append(kReal);
      appendBigEndian(out, bits);
      return;
    }
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      const bool text = sqlite3_value_type(value) == SQLITE_TEXT;
      const void* bytes =
          text ? static_cast<const void*>(sqlite3_value_text(value)) : sqlite3_value_blob(value);
      const int size = sqlite3_value_bytes(value);
      out.append(text ? kText : kBlob);
      appendVarint(out, static_cast<quint64>(size));
      out.append(static_cast<const char*>(bytes), size);
      return;
    }
    default:
      out.append(kNull);
  }
}

QByteArray valueForm(sqlite3_value* value) {
  QByteArray out;
  appendValue(out, value);
  return out;
}

// Binds the next value of a key written by appendValue, and steps past it.
void bindValue(Statement& statement, int index, const char*& at) {
  const char type = *at++;
  switch (type) {
    case kInteger:
      statement.bindInt(index, static_cast<qint64>(readBigEndian(at)));
      return;
    case kReal: {
      const quint64 bits = readBigEndian(at);
      double real = 0;
      std::memcpy(&real, &bits, sizeof real);
      statement.bindDouble(index, real);
      return;
    }
    case kText:
    case kBlob: {
      const auto size = static_cast<qsizetype>(readVarint(at));
      const QByteArray bytes(at, size);
      at += size;
      if (type == kText) {
        statement.bindUtf8(index, bytes);
      } else {
        statement.bindBlob(index, bytes);
      }
      return;
    }
    default:
      statement.bindNull(index);
  }
}

QString quotedName(const QString& name) {
  QString escaped = name;
  escaped.replace(QLatin1Char('"'), QLatin1String("\"\""));
  return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// The row of `table` with the given key, every column in table order.
QString rowReadSql(const QString& table, const TableShape& shape) {
  QStringList matches;
  for (const QString& column : shape.keyNames)
    matches << quotedName(column) + QStringLiteral(" = ?");
  return QStringLiteral("SELECT * FROM main.") + quotedName(table) + QStringLiteral(" WHERE ") +
         matches.join(QStringLiteral(" AND "));
}

// Resets the statement on every way out, so that it holds no read open.
class ResetAfter {
 public:
  explicit ResetAfter(Statement& statement) : statement_(statement) {}
  ~ResetAfter() { statement_.reset(); }
  ResetAfter(const ResetAfter&) = delete;
  ResetAfter& operator=(const ResetAfter&) = delete;

 private:
  Statement& statement_;
};

}  // namespace

ChangeRecorder::ChangeRecorder(Database& db, QStringList ignoredTables)
    : db_(db), ignored_(std::move(ignoredTables)) {
  // This layer is the connection's only user of the hook, so what was there is an outer
  // recorder.
  outer_ = static_cast<ChangeRecorder*>(sqlite3_preupdate_hook(db_.handle(), &onChange, this));
}

ChangeRecorder::~ChangeRecorder() {
  sqlite3_preupdate_hook(db_.handle(), outer_ ? &onChange : nullptr, outer_);
}

void ChangeRecorder::onChange(void* recorder, sqlite3*, int operation, const char* database,
                              const char* table, qint64, qint64) {
  if (std::strcmp(database, "main") != 0) return;
  for (auto* r = static_cast<ChangeRecorder*>(recorder); r; r = r->outer_) {
    r->note(operation, table);
  }
}

void ChangeRecorder::note(int operation, const char* table) {
  if (!error_.isEmpty()) return;
  try {
    TableChanges* changes = tableNamed(table);
    if (!changes || changes->ignored || !changes->shape.hasKey()) return;
    noteRow(*changes, operation, operation != SQLITE_INSERT);
    // The row an update leaves may hold another key: that one is new.
    if (operation == SQLITE_UPDATE) noteRow(*changes, SQLITE_INSERT, false);
  } catch (const AppError& e) {
    error_ = e.message();
  } catch (const std::exception& e) {
    error_ = QString::fromUtf8(e.what());
  }
}

ChangeRecorder::TableChanges* ChangeRecorder::tableNamed(const char* table) {
  const QString name = QString::fromUtf8(table);
  const auto found = tableAt_.constFind(name);
  if (found != tableAt_.constEnd()) {
    TableChanges& changes = tables_[*found];
    if (changes.ignored || !changes.shape.hasKey()) return &changes;
    if (sqlite3_preupdate_count(db_.handle()) == changes.shape.columns) return &changes;
    error_ = QStringLiteral("The table %1 changed its columns while its changes were recorded")
                 .arg(name);
    return nullptr;
  }
  TableChanges changes;
  changes.name = name;
  changes.ignored = ignored_.contains(name);
  if (!changes.ignored) {
    changes.shape = db_.tableShape(name);
    if (changes.shape.hasKey() && sqlite3_preupdate_count(db_.handle()) != changes.shape.columns) {
      // The columns moved since the shape was read (a column added on opening).
      db_.forgetTableShape(name);
      changes.shape = db_.tableShape(name);
    }
  }
  tableAt_.insert(name, tables_.size());
  tables_.append(changes);
  return &tables_.last();
}

void ChangeRecorder::noteRow(TableChanges& table, int operation, bool fromOld) {
  sqlite3* handle = db_.handle();
  const auto valueAt = [&](int column) {
    sqlite3_value* value = nullptr;
    const int rc = fromOld ? sqlite3_preupdate_old(handle, column, &value)
                           : sqlite3_preupdate_new(handle, column, &value);
    if (rc != SQLITE_OK) {
      throw DatabaseError(QStringLiteral("Cannot read a changed row of ") + table.name);
    }
    return value;
  };
  QByteArray key;
  for (int column = 0; column < table.shape.columns; ++column) {
    if (table.shape.keyOrdinals.at(column) != 0) appendValue(key, valueAt(column));
  }
  const bool indirect = sqlite3_preupdate_depth(handle) > 0;
  const auto found = table.rowAt.constFind(key);
  if (found != table.rowAt.constEnd()) {
    // What a row was at the start is what its first change found; a later change only tells
    // whether the row was changed directly at all.
    if (!indirect) table.rows[*found].indirect = false;
    return;
  }
  RowChange row{.operation = operation, .indirect = indirect, .key = key};
  if (operation != SQLITE_INSERT) {
    row.before.reserve(table.shape.columns);
    for (int column = 0; column < table.shape.columns; ++column) {
      row.before.append(valueForm(valueAt(column)));
    }
  }
  table.rowAt.insert(key, table.rows.size());
  table.rows.append(std::move(row));
}

QByteArray ChangeRecorder::changeset() {
  if (!error_.isEmpty()) throw DatabaseError(QStringLiteral("Cannot record changes: ") + error_);
  QByteArray out;
  for (const TableChanges& table : tables_) {
    if (!table.rows.isEmpty()) appendTable(out, table);
  }
  return out;
}

void ChangeRecorder::appendTable(QByteArray& out, const TableChanges& table) {
  const qsizetype headerAt = out.size();
  out.append(kTableMarker);
  appendVarint(out, static_cast<quint64>(table.shape.columns));
  out.append(table.shape.keyOrdinals);
  out.append(table.name.toUtf8());
  out.append('\0');
  const qsizetype rowsAt = out.size();

  Statement& read = db_.statement(rowReadSql(table.name, table.shape));
  for (const RowChange& row : table.rows) {
    ResetAfter reset(read);
    const char* at = row.key.constData();
    for (int index = 1; index <= table.shape.keyNames.size(); ++index) bindValue(read, index, at);
    const bool present = read.step();
    if (present && sqlite3_column_count(read.raw()) != table.shape.columns) {
      throw DatabaseError(QStringLiteral("The table %1 changed its columns while its changes "
                                         "were recorded")
                              .arg(table.name));
    }
    const char indirect = row.indirect ? 1 : 0;
    if (present && row.operation == SQLITE_INSERT) {
      out.append(static_cast<char>(SQLITE_INSERT));
      out.append(indirect);
      for (int column = 0; column < table.shape.columns; ++column) {
        appendValue(out, sqlite3_column_value(read.raw(), column));
      }
    } else if (present) {
      // The columns that differ carry their value before and now; the key's carry the value it
      // is found by; the others are left undefined on both sides.
      QByteArray before;
      QByteArray now;
      bool changed = false;
      for (int column = 0; column < table.shape.columns; ++column) {
        const QByteArray current = valueForm(sqlite3_column_value(read.raw(), column));
        const QByteArray& was = row.before.at(column);
        if (current != was) {
          before.append(was);
          now.append(current);
          changed = true;
        } else if (table.shape.keyOrdinals.at(column) != 0) {
          before.append(was);
          now.append(kUndefined);
        } else {
          before.append(kUndefined);
          now.append(kUndefined);
        }
      }
      if (!changed) continue;
      out.append(static_cast<char>(SQLITE_UPDATE));
      out.append(indirect);
      out.append(before);
      out.append(now);
    } else if (row.operation != SQLITE_INSERT) {
      out.append(static_cast<char>(SQLITE_DELETE));
      out.append(indirect);
      for (const QByteArray& value : row.before) out.append(value);
    }
  }
  // A table whose rows all ended as they began has no place in the changeset.
  if (out.size() == rowsAt) out.truncate(headerAt);
}

}  // namespace db
