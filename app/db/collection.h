#pragma once
// A collection of one record kind in its own SQLite table: keyed writes, reads, filters and
// the one-property reader, all derived from the kind's schema.

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "db/database.h"
#include "db/format_upgrade.h"
#include "db/schema.h"

namespace db {

inline QString quoted(const QString& identifier) {
  return QLatin1Char('"') + identifier + QLatin1Char('"');
}

template <class T>
class Collection;

// Conditions on one collection, all of which must hold; values always travel as parameters.
template <class T>
class Query {
 public:
  explicit Query(Collection<T>& collection) : collection_(&collection) {}

  Query& equalTo(const QString& property, const QString& value) {
    return addEquality(property, QVariant(value));
  }
  Query& equalTo(const QString& property, const char* value) {
    return equalTo(property, QString::fromUtf8(value));
  }
  Query& equalTo(const QString& property, bool value) {
    return addEquality(property, QVariant(value));
  }
  Query& equalTo(const QString& property, qint64 value) {
    return addEquality(property, QVariant::fromValue(value));
  }
  // Reads as anything but `value` (an absent value reads as the property's absent text).
  Query& notEqualTo(const QString& property, const QString& value);
  // Strictly later: a value equal to `value` is left out.
  Query& greaterThan(const QString& property, const DateTime& value);
  // Every row greaterThan leaves out: not later than `value`, or absent.
  Query& notGreaterThan(const QString& property, const DateTime& value);
  // Exact, case-sensitive text prefix ("_" and "%" have no special meaning, unlike LIKE).
  Query& startsWith(const QString& property, const QString& prefix);

  Query& ownerUidEqualTo(const QString& ownerUid) {
    return equalTo(QStringLiteral("ownerUid"), ownerUid);
  }
  // The condition that `deleted` is false (the only value ever asked for).
  Query& deletedEqualTo() { return equalTo(QStringLiteral("deleted"), false); }

  // Rows placed after (`time`, `text`) in the order of the two properties: a later time, or
  // the same time and a greater text. With sortBy on both and limit, reads a long list a page
  // at a time from where the last page ended, however many rows came before.
  Query& after(const QString& timeProperty, const DateTime& time, const QString& textProperty,
               const QString& text);

  Query& sortBy(const QString& property, bool descending = false);
  // findAll reads at most `rows` rows (in the order asked for).
  Query& limit(qint64 rows) {
    limit_ = rows;
    return *this;
  }

  // Runs the reads through `connection`, another connection to the same file (a read-only one
  // on a worker thread); it must outlive the reads. Writes always go through the collection's.
  Query& through(Database& connection) {
    connection_ = &connection;
    return *this;
  }

  QList<T> findAll() const;
  // findAll for large reads: counts the matches first and sizes the list once, with room for
  // the records saved after it, because a list that grows moves every record it holds again and
  // touches fresh memory each time.
  QList<T> findAllCounted() const;
  // The SELECT that findAll runs, for checking its plan.
  QString sql() const;
  std::optional<T> findFirst() const;
  QList<qint64> findIds() const;
  qint64 count() const;
  // Removes the matching records; gives how many.
  qint64 deleteAll() const;

 private:
  struct Condition {
    QString sql;
    // One for each placeholder of `sql`, in order.
    QVariantList values;
  };
  Query& addEquality(const QString& property, const QVariant& value);
  QString whereClause() const;
  QList<T> readAll(qint64 expected) const;
  void bindConditions(Statement& s) const;
  Database& readConnection() const { return connection_ ? *connection_ : collection_->database(); }

  Collection<T>* collection_;
  Database* connection_ = nullptr;
  QList<Condition> conditions_;
  QStringList order_;
  qint64 limit_ = 0;
};

template <class T>
class Collection : public UpgradableCollection {
 public:
  using Record = T;

  Collection(Database& db, const Schema<T>& schema) : db_(db), schema_(schema) { prepareTable(); }
  // For a kind that describes itself with a static schema().
  explicit Collection(Database& db) : Collection(db, T::schema()) {}

  Database& database() { return db_; }
  const Schema<T>& schema() const { return schema_; }
  const QString& name() const { return schema_.name(); }

  Query<T> filter() { return Query<T>(*this); }
  QList<T> findAll() { return filter().findAll(); }
  qint64 count() { return filter().count(); }

  // The stored record whose key equals `key` exactly, or nothing.
  std::optional<T> getByKey(const QString& key) {
    requireKey();
    Statement& s = db_.statement(selectSql_ + QStringLiteral(" WHERE ") +
                                 quoted(schema_.keyProperty()) + QStringLiteral(" = ?"));
    const auto& keyProperty = schema_.property(schema_.keyProperty());
    bindText(s, 1, key, keyProperty.filterValue);
    return firstRow(s);
  }

  // Stores through the key index: replaces the record holding the same key and takes over its
  // local id. A record that holds a local id of another stored key is refused.
  qint64 putByKey(T& record) {
    requireKey();
    return db_.write([&] { return writeOne(WriteMode::ByKey, record); });
  }
  // Deletes the record whose key equals `key` exactly; true when one was stored.
  bool deleteByKey(const QString& key) {
    requireKey();
    return filter().equalTo(schema_.keyProperty(), key).deleteAll() > 0;
  }
  // putByKey for each record in list order, in one transaction.
  QList<qint64> putAllByKey(QList<T>& records) {
    requireKey();
    return db_.write([&] {
      QList<qint64> ids;
      ids.reserve(records.size());
      for (T& record : records) ids.append(writeOne(WriteMode::ByKey, record));
      return ids;
    });
  }
  // A plain insert: refused when another record holds the same key or id.
  qint64 insert(T& record) {
    return db_.write([&] { return writeOne(WriteMode::Insert, record); });
  }
  // Stores by local id: inserts a record holding the placeholder, replaces the row of its id
  // otherwise (for kinds without a business key).
  qint64 put(T& record) {
    return db_.write([&] { return writeOne(WriteMode::ById, record); });
  }
  QList<qint64> putAll(QList<T>& records) {
    return db_.write([&] {
      QList<qint64> ids;
      for (T& record : records) ids.append(writeOne(WriteMode::ById, record));
      return ids;
    });
  }

  std::optional<T> get(qint64 id) {
    Statement& s = db_.statement(selectSql_ + QStringLiteral(" WHERE id = ?"));
    s.bindInt(1, id);
    return firstRow(s);
  }
  bool remove(qint64 id) { return removeAll({id}) > 0; }
  // One transaction with one statement stepped per id: a savepoint per row would cost more with
  // every row the enclosing transaction already changed.
  qint64 removeAll(const QList<qint64>& ids) {
    return db_.write([&] {
      Statement& s = db_.statement(QStringLiteral("DELETE FROM ") + quoted(name()) +
                                   QStringLiteral(" WHERE id = ?"));
      qint64 removed = 0;
      for (qint64 id : ids) {
        s.bindInt(1, id);
        s.run();
        removed += changes();
      }
      return removed;
    });
  }
  void clear() {
    db_.write([&] { db_.execute(QStringLiteral("DELETE FROM ") + quoted(name())); });
  }

  // The stored value of one property by its number, with the absent rules; derived values
  // give what was stored. Nothing when no record has that id.
  std::optional<QVariant> readProperty(qint64 id, int propertyIndex) {
    schema_.checkPropertyIndex(propertyIndex);
    const auto& p = schema_.properties()[propertyIndex];
    if (p.readsLast) {
      throw DatabaseError(QStringLiteral("Property %1 of %2 is rebuilt with its record; read the "
                                         "record")
                              .arg(p.name, name()));
    }
    Statement& s =
        db_.statement(QStringLiteral("SELECT ") + quoted(p.name) + QStringLiteral(" FROM ") +
                      quoted(name()) + QStringLiteral(" WHERE id = ?"));
    s.bindInt(1, id);
    std::optional<QVariant> value;
    try {
      if (s.step()) value = p.readStored(s, 0);
    } catch (const MalformedValue& e) {
      s.reset();
      throw malformed(p.name, id, e);
    }
    s.reset();
    return value;
  }

  // Rebuilds one record from a row selected with selectColumns().
  T readRow(const Statement& s) const {
    T record = makeForReading<T>();
    // Values rebuilt from others are read once all the others are in.
    for (const bool last : {false, true}) {
      for (int i = 0; i < readable_.size(); ++i) {
        if (readable_[i]->readsLast != last) continue;
        try {
          readable_[i]->load(record, s, i + 1);
        } catch (const MalformedValue& e) {
          throw malformed(readable_[i]->name, s.columnInt(0), e);
        }
      }
    }
    if (schema_.hasLocalId()) schema_.setId(record, s.columnInt(0));
    return record;
  }
  const QString& selectSql() const { return selectSql_; }

  // A list column of an older file is declared TEXT: its JSON is read into records and written
  // back as CBOR into a new BLOB column of the same name, and the old column is dropped.
  void convertJsonLists() override {
    for (const auto& p : schema_.properties()) {
      if (!p.convertJson || declaredType(p.name) == QLatin1String("BLOB")) continue;
      const QString old = p.name + QStringLiteral("_json");
      alterTable(QStringLiteral("RENAME COLUMN %1 TO %2").arg(quoted(p.name), quoted(old)));
      alterTable(QStringLiteral("ADD COLUMN %1 BLOB").arg(quoted(p.name)));
      QList<std::pair<qint64, QByteArray>> converted;
      Statement& read = db_.statement(QStringLiteral("SELECT id, %1 FROM %2 WHERE %1 IS NOT NULL")
                                          .arg(quoted(old), quoted(name())));
      try {
        while (read.step()) {
          const qint64 id = read.columnInt(0);
          try {
            converted.append({id, p.convertJson(read.columnUtf8(1))});
          } catch (const MalformedValue& e) {
            throw malformed(p.name, id, e);
          }
        }
      } catch (...) {
        read.reset();
        throw;
      }
      read.reset();
      Statement& write = db_.statement(
          QStringLiteral("UPDATE %1 SET %2 = ? WHERE id = ?").arg(quoted(name()), quoted(p.name)));
      for (const auto& [id, bytes] : converted) {
        write.bindBlob(1, bytes);
        write.bindInt(2, id);
        write.run();
      }
      alterTable(QStringLiteral("DROP COLUMN %1").arg(quoted(old)));
    }
  }

  // Rewrites every record of a file older than the version in which this kind's stored form
  // last changed in today's form, and drops the columns no property declares any more. A record
  // that cannot be read refuses the whole conversion. Gives how many records were rewritten.
  qint64 rewriteStoredForm(int fileVersion) override {
    if (schema_.storedFormVersion() <= fileVersion) return 0;
    for (const QString& column : db_.columnsOf(name())) {
      if (column != QLatin1String("id") && schema_.indexOf(column) < 0) {
        alterTable(QStringLiteral("DROP COLUMN ") + quoted(column));
      }
    }
    // In slices by id, so a large file is never held whole.
    constexpr int kSlice = 5000;
    qint64 rewritten = 0;
    qint64 after = kAutoIncrement;
    for (;;) {
      Statement& read =
          db_.statement(selectSql_ + QStringLiteral(" WHERE id > ? ORDER BY id LIMIT ") +
                        QString::number(kSlice));
      read.bindInt(1, after);
      QList<T> slice;
      try {
        while (read.step()) slice.append(readRow(read));
      } catch (...) {
        read.reset();
        throw;
      }
      read.reset();
      if (slice.isEmpty()) break;
      for (T& record : slice) writeOne(WriteMode::ById, record);
      after = schema_.getId(slice.last());
      rewritten += slice.size();
    }
    return rewritten;
  }

 private:
  static void bindText(Statement& s, int index, const QString& text,
                       const std::function<QVariant(const QString&)>& storedForm) {
    const QVariant value = storedForm ? storedForm(text) : QVariant(text);
    if (value.typeId() == QMetaType::QByteArray) {
      s.bindBlob(index, value.toByteArray());
    } else {
      s.bindText(index, text);
    }
  }
  void requireKey() const {
    if (!schema_.hasKey()) throw DatabaseError(name() + QStringLiteral(" has no business key"));
  }
  qint64 changes();

  // The first row's record; the statement is reset even when the row cannot be read, so the
  // next call can bind it again.
  std::optional<T> firstRow(Statement& s) const {
    std::optional<T> found;
    try {
      if (s.step()) found = readRow(s);
    } catch (...) {
      s.reset();
      throw;
    }
    s.reset();
    return found;
  }

  void alterTable(const QString& change) {
    db_.execute(QStringLiteral("ALTER TABLE ") + quoted(name()) + QLatin1Char(' ') + change);
  }
  QString declaredType(const QString& column) {
    Statement& info =
        db_.statement(QStringLiteral("SELECT type FROM pragma_table_info(?) WHERE name = ?"));
    info.bindText(1, name());
    info.bindText(2, column);
    const QString type = info.step() ? info.columnText(0) : QString();
    info.reset();
    return type;
  }

  DatabaseError malformed(const QString& property, qint64 id, const MalformedValue& e) const {
    return DatabaseError(QStringLiteral("Cannot read %1 with local id %2: property %3 is "
                                        "malformed (%4)")
                             .arg(name())
                             .arg(id)
                             .arg(property, e.detail));
  }

  enum class WriteMode { Insert, ById, ByKey };

  qint64 writeOne(WriteMode mode, T& record) {
    // Statements are looked up once: hashing the long SQL text per record would dominate bulk
    // writes.
    Statement*& cached = mode == WriteMode::ByKey    ? upsertByKeyStatement_
                         : mode == WriteMode::Insert ? insertStatement_
                                                     : upsertByIdStatement_;
    if (!cached) {
      cached = &db_.statement(mode == WriteMode::ByKey    ? upsertByKeySql_
                              : mode == WriteMode::Insert ? insertSql_
                                                          : upsertByIdSql_);
    }
    Statement& s = *cached;
    const qint64 held = schema_.hasLocalId() ? schema_.getId(record) : kAutoIncrement;
    held == kAutoIncrement ? s.bindNull(1) : s.bindInt(1, held);
    const auto& props = schema_.properties();
    for (int i = 0; i < props.size(); ++i) props[i].bind(record, s, i + 2);
    // No RETURNING clause: SQLite runs one as a trigger, which gives every write a statement
    // journal, and inside a savepoint releasing that journal walks all the savepoint has kept,
    // so a write of thousands of records in one command took time growing with their square.
    // An insert sets the connection's last row id; an update of the row the key or id names
    // leaves it as it was set here.
    db_.setLastInsertRowId(0);
    try {
      s.step();
      s.reset();
    } catch (const ConstraintError& e) {
      s.reset();
      // Only a clash on the id means the record carries another key's local id; any other
      // failure keeps SQLite's own words.
      if (e.onPrimaryKey() && held != kAutoIncrement && mode == WriteMode::ByKey) {
        throw DatabaseError(
            QStringLiteral("Refused to store %1: local id %2 belongs to a record with "
                           "another key")
                .arg(name())
                .arg(held));
      }
      throw;
    } catch (const DatabaseError&) {
      s.reset();
      throw;
    }
    qint64 id = db_.lastInsertRowId();
    if (id == 0 && mode == WriteMode::ById) id = held;
    if (id == 0 && mode == WriteMode::ByKey) id = storedIdOfKey(record);
    if (schema_.hasLocalId()) schema_.setId(record, id);
    return id;
  }

  // The local id of the stored record with the record's key.
  qint64 storedIdOfKey(const T& record) {
    if (!idByKeyStatement_) idByKeyStatement_ = &db_.statement(idByKeySql_);
    Statement& s = *idByKeyStatement_;
    schema_.property(schema_.keyProperty()).bind(record, s, 1);
    qint64 id = kAutoIncrement;
    try {
      if (s.step()) id = s.columnInt(0);
      s.reset();
    } catch (const DatabaseError&) {
      s.reset();
      throw;
    }
    return id;
  }

  void prepareTable() {
    const auto& props = schema_.properties();
    QStringList columns{QStringLiteral("id INTEGER PRIMARY KEY AUTOINCREMENT")};
    QStringList names;
    QStringList placeholders{QStringLiteral("?")};
    QStringList updates;
    for (const auto& p : props) {
      columns << quoted(p.name) + QLatin1Char(' ') + sqlType(p.type);
      names << quoted(p.name);
      placeholders << QStringLiteral("?");
      updates << quoted(p.name) + QStringLiteral(" = excluded.") + quoted(p.name);
      if (!p.derived) readable_.append(&p);
    }
    db_.execute(QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quoted(name()) +
                QStringLiteral(" (") + columns.join(QStringLiteral(", ")) + QStringLiteral(")"));
    // A database written by an older version gains the new properties as absent values.
    const QStringList existing = db_.columnsOf(name());
    for (const auto& p : props) {
      if (!existing.contains(p.name)) {
        db_.execute(QStringLiteral("ALTER TABLE ") + quoted(name()) +
                    QStringLiteral(" ADD COLUMN ") + quoted(p.name) + QLatin1Char(' ') +
                    sqlType(p.type));
      }
    }
    QStringList declaredIndexes;
    for (const IndexSpec& index : schema_.indexes()) {
      QStringList indexColumns;
      // An index over a read-back expression gets its own name: a file written before kept
      // the column index under the plain name, which the filters no longer use.
      QString indexName = name() + QLatin1Char('_') + index.name();
      for (const QString& property : index.properties) {
        const auto& p = schema_.property(property);  // refuses an unknown name
        if (p.filterExpression.isEmpty()) {
          indexColumns << quoted(property);
        } else {
          indexColumns << p.filterExpression;
          indexName += QStringLiteral("_asRead");
        }
      }
      db_.execute(QStringLiteral("CREATE %1INDEX IF NOT EXISTS %2 ON %3 (%4)")
                      .arg(index.unique ? QStringLiteral("UNIQUE ") : QString(), quoted(indexName),
                           quoted(name()), indexColumns.join(QStringLiteral(", "))));
      declaredIndexes << indexName;
    }
    // Indexes cost file space and write time on every row, so one that no query uses any more
    // is dropped when a file written by an older version is opened. An index holds nothing
    // that the table does not, so dropping it loses no data.
    for (const QString& stale : db_.indexesOf(name())) {
      if (!declaredIndexes.contains(stale)) {
        db_.execute(QStringLiteral("DROP INDEX IF EXISTS ") + quoted(stale));
      }
    }

    const QString insert = QStringLiteral("INSERT INTO ") + quoted(name()) +
                           QStringLiteral(" (id, ") + names.join(QStringLiteral(", ")) +
                           QStringLiteral(") VALUES (") + placeholders.join(QStringLiteral(", ")) +
                           QStringLiteral(")");
    insertSql_ = insert;
    upsertByIdSql_ = insert + QStringLiteral(" ON CONFLICT(id) DO UPDATE SET ") +
                     updates.join(QStringLiteral(", "));
    if (schema_.hasKey()) {
      upsertByKeySql_ = insert + QStringLiteral(" ON CONFLICT(") + quoted(schema_.keyProperty()) +
                        QStringLiteral(") DO UPDATE SET ") + updates.join(QStringLiteral(", "));
      idByKeySql_ = QStringLiteral("SELECT id FROM ") + quoted(name()) + QStringLiteral(" WHERE ") +
                    quoted(schema_.keyProperty()) + QStringLiteral(" = ?");
    }
    QStringList readColumns{QStringLiteral("id")};
    for (const auto* p : readable_) readColumns << quoted(p->name);
    selectSql_ = QStringLiteral("SELECT ") + readColumns.join(QStringLiteral(", ")) +
                 QStringLiteral(" FROM ") + quoted(name());
  }

  static QString sqlType(ValueType type) {
    switch (type) {
      case ValueType::Integer:
      case ValueType::Bool:
      case ValueType::DateTime:
      case ValueType::Byte:
        return QStringLiteral("INTEGER");
      case ValueType::Double:
        return QStringLiteral("REAL");
      case ValueType::EmbeddedList:
        return QStringLiteral("BLOB");
      case ValueType::Text:
      case ValueType::TextList:
        break;
    }
    return QStringLiteral("TEXT");
  }

  Database& db_;
  const Schema<T>& schema_;
  QList<const Property<T>*> readable_;
  QString insertSql_;
  QString upsertByIdSql_;
  QString upsertByKeySql_;
  QString idByKeySql_;
  QString selectSql_;
  Statement* insertStatement_ = nullptr;
  Statement* upsertByIdStatement_ = nullptr;
  Statement* upsertByKeyStatement_ = nullptr;
  Statement* idByKeyStatement_ = nullptr;
};

}  // namespace db

#include "db/collection_impl.h"
