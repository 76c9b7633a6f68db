/*
 * Turns a chain of filter calls into one parameterised statement on the collection's table. Each
 * filter appends an SQL fragment together with its values to conditions_; whereClause joins the
 * fragments and bindConditions binds the values in that same list order, so the two must stay in
 * step. Whole records are read with the collection's own SELECT and rebuilt by its readRow, so
 * column order is decided there. Names pass through the schema before they enter SQL text, since
 * identifiers cannot be bound. Prepared statements are reused, so a read resets its statement
 * before leaving.
 */
#pragma once
// Query and collection members that need both class definitions.

#include <algorithm>

#include "db/collection.h"
#include "db/large_buffer.h"

namespace db {

template <class T>
qint64 Collection<T>::changes() {
  return db_.changes();
}

// Tries the forms from most to least special: the property's read-back expression, then a key
// converted to bytes, then the plain column. Only the last one has to handle absent values itself.
template <class T>
Query<T>& Query<T>::addEquality(const QString& property, const QVariant& value) {
  const auto& p = collection_->schema().property(property);
  if (p.readsLast) {
    throw DatabaseError(QStringLiteral("Property %1 of %2 cannot be filtered on")
                            .arg(property, collection_->name()));
  }
  // The expression is the same text prepareTable puts into the index, which is what lets SQLite
  // use that index for the filter.
  if (!p.filterExpression.isEmpty()) {
    conditions_.append(Condition{p.filterExpression + QStringLiteral(" = ?"), {value}});
    return *this;
  }
  // When the conversion does not give bytes, the original text is compared with the column below,
  // the same choice Collection::bindText makes for getByKey.
  if (p.filterValue && value.typeId() == QMetaType::QString) {
    const QVariant stored = p.filterValue(value.toString());
    if (stored.typeId() == QMetaType::QByteArray) {
      conditions_.append(Condition{quoted(property) + QStringLiteral(" = ?"), {stored}});
      return *this;
    }
  }
  const QString column = quoted(property);
  // An absent stored value matches when it reads back as the value asked for.
  const bool absentMatches = p.filterAbsent.isValid() && p.filterAbsent == value;
  // The parentheses keep the OR inside this condition once whereClause joins it to others with
  // AND. If a property's absent value is false, asking for false finds both 0 and NULL, while
  // asking for true finds only 1.
  conditions_.append(Condition{absentMatches ? QStringLiteral("(%1 = ? OR %1 IS NULL)").arg(column)
                                             : column + QStringLiteral(" = ?"),
                               {value}});
  return *this;
}

template <class T>
Query<T>& Query<T>::greaterThan(const QString& property, const DateTime& value) {
  const auto& p = collection_->schema().property(property);
  // An optional property that is absent stays NULL, and NULL > ? is never true, so its row drops
  // out. Absent in a required property counts as 0, the epoch: it is not later than 100, but it is
  // later than -5.
  const QString column =
      p.optional ? quoted(property) : QStringLiteral("COALESCE(%1, 0)").arg(quoted(property));
  conditions_.append(Condition{column + QStringLiteral(" > ?"),
                               {QVariant::fromValue(value.microsecondsSinceEpoch())}});
  return *this;
}

template <class T>
Query<T>& Query<T>::notGreaterThan(const QString& property, const DateTime& value) {
  const auto& p = collection_->schema().property(property);
  const QString column = quoted(property);
  // Must mirror greaterThan so that each row falls on exactly one side. A required property that
  // is absent counts as 0 here too: with 100 the row is matched here, with -5 it is matched by
  // greaterThan instead.
  const QString sql = p.optional ? QStringLiteral("(%1 IS NULL OR %1 <= ?)").arg(column)
                                 : QStringLiteral("COALESCE(%1, 0) <= ?").arg(column);
  conditions_.append(Condition{sql, {QVariant::fromValue(value.microsecondsSinceEpoch())}});
  return *this;
}

template <class T>
Query<T>& Query<T>::notEqualTo(const QString& property, const QString& value) {
  const auto& p = collection_->schema().property(property);
  if (p.readsLast || !p.filterExpression.isEmpty() || p.filterValue) {
    throw DatabaseError(QStringLiteral("Property %1 of %2 is not stored as its text; it has no "
                                       "inequality filter")
                            .arg(property, collection_->name()));
  }
  const QString column = quoted(property);
  // IS NOT keeps an absent value, unless absent reads as the value itself.
  const bool absentMatches = p.filterAbsent.isValid() && p.filterAbsent == QVariant(value);
  conditions_.append(Condition{absentMatches
                                   ? QStringLiteral("(%1 IS NOT ? AND %1 IS NOT NULL)").arg(column)
                                   : column + QStringLiteral(" IS NOT ?"),
                               {QVariant(value)}});
  return *this;
}

template <class T>
Query<T>& Query<T>::startsWith(const QString& property, const QString& prefix) {
  const auto& p = collection_->schema().property(property);
  if (p.filterValue || p.readsLast) {
    throw DatabaseError(QStringLiteral("Property %1 of %2 is not stored as its text; it has no "
                                       "prefix filter")
                            .arg(property, collection_->name()));
  }
  // The prefix is bound once and used twice, so the placeholder carries this condition's
  // number; the unnumbered placeholders of later conditions continue after it.
  qsizetype number = 1;
  // SQLite gives a bare placeholder the number after the highest one used so far. After an
  // equality (one value) and an after() (three values) the prefix becomes ?5, and the next
  // condition's placeholder becomes 6. This holds only while conditions are appended and never
  // reordered.
  for (const Condition& c : conditions_) number += c.values.size();
  conditions_.append(Condition{QStringLiteral("substr(%1, 1, length(?%2)) = ?%2")
                                   .arg(quoted(property), QString::number(number)),
                               {QVariant(prefix)}});
  return *this;
}

template <class T>
Query<T>& Query<T>::after(const QString& timeProperty, const DateTime& time,
                          const QString& textProperty, const QString& text) {
  for (const QString& property : {timeProperty, textProperty}) {
    const auto& p = collection_->schema().property(property);
    if (p.readsLast || !p.filterExpression.isEmpty() || p.filterValue) {
      throw DatabaseError(QStringLiteral("Property %1 of %2 is not stored as its value; rows "
                                         "cannot be placed after one by it")
                              .arg(property, collection_->name()));
    }
  }
  // The first test alone bounds the time, so an index that orders by it starts at the place.
  const QString t = quoted(timeProperty);
  const qint64 micros = time.microsecondsSinceEpoch();
  // With time 100 and text "b", rows (100, "c") and (101, "a") pass, while (100, "b") and (99,
  // "z") do not. The time is bound twice because it fills two of the three placeholders. Both
  // sorts must be ascending for this to continue a page.
  conditions_.append(
      Condition{QStringLiteral("%1 >= ? AND (%1 > ? OR %2 > ?)").arg(t, quoted(textProperty)),
                {QVariant::fromValue(micros), QVariant::fromValue(micros), QVariant(text)}});
  return *this;
}

template <class T>
Query<T>& Query<T>::sortBy(const QString& property, bool descending) {
  // Called only for its refusal of an unknown name, before the name becomes part of the ORDER BY
  // text.
  collection_->schema().property(property);
  order_ << quoted(property) + (descending ? QStringLiteral(" DESC") : QStringLiteral(" ASC"));
  return *this;
}

template <class T>
QString Query<T>::whereClause() const {
  QString sql;
  for (int i = 0; i < conditions_.size(); ++i) {
    sql += (i == 0 ? QStringLiteral(" WHERE ") : QStringLiteral(" AND ")) + conditions_[i].sql;
  }
  return sql;
}

template <class T>
void Query<T>::bindConditions(Statement& s) const {
  int index = 1;
  for (const Condition& c : conditions_) {
    for (const QVariant& value : c.values) {
      switch (value.typeId()) {
        case QMetaType::QString:
          s.bindText(index, value.toString());
          break;
        case QMetaType::Bool:
          s.bindBool(index, value.toBool());
          break;
        case QMetaType::QByteArray:
          s.bindBlob(index, value.toByteArray());
          break;
        // The remaining values are integers: the qint64 equality and the times in microseconds.
        default:
          s.bindInt(index, value.toLongLong());
          break;
      }
      ++index;
    }
  }
}

template <class T>
QString Query<T>::sql() const {
  // The closing id settles ties between equal sort values, so repeated reads give the same order.
  // A limit of 0 or less means no limit.
  return collection_->selectSql() + whereClause() +
         (order_.isEmpty() ? QStringLiteral(" ORDER BY id")
                           : QStringLiteral(" ORDER BY ") + order_.join(QStringLiteral(", ")) +
                                 QStringLiteral(", id")) +
         (limit_ > 0 ? QStringLiteral(" LIMIT ") + QString::number(limit_) : QString());
}

template <class T>
QList<T> Query<T>::findAll() const {
  return readAll(0);
}

template <class T>
QList<T> Query<T>::findAllCounted() const {
  return readAll(count());
}

template <class T>
QList<T> Query<T>::readAll(qint64 expected) const {
  Statement& s = readConnection().statement(sql());
  bindConditions(s);
  QList<T> out;
  // A counted read is a working-set load: the records saved after it are appended to the same
  // list, so it gets room for an eighth more. Without it the first save after a load moves every
  // record held into a larger buffer.
  if (expected > 0) {
    constexpr qint64 kLeastSpare = 64;
    // 80 matches reserve 144 places, as the minimum of 64 outweighs an eighth; 8000 matches
    // reserve 9000.
    out.reserve(expected + std::max(expected / 8, kLeastSpare));
  }
  // Has to follow the reserve, since growing later would move the list to another buffer. Without
  // a count the capacity is still 0, and so is the size passed.
  adviseLargeBuffer(out.data(), sizeof(T) * static_cast<std::size_t>(out.capacity()));
  try {
    while (s.step()) out.append(collection_->readRow(s));
  } catch (...) {
    s.reset();
    throw;
  }
  s.reset();
  return out;
}

template <class T>
std::optional<T> Query<T>::findFirst() const {
  // Only the first row is read: in index order, the rows after it are never visited.
  Statement& s = readConnection().statement(sql());
  bindConditions(s);
  std::optional<T> first;
  try {
    if (s.step()) first = collection_->readRow(s);
  } catch (...) {
    s.reset();
    throw;
  }
  // Ends a read that may have rows left; a statement left mid-way would keep its read transaction
  // open.
  s.reset();
  return first;
}

// Uses the conditions only: sortBy and limit have no effect, and the ids come in ascending order.
template <class T>
QList<qint64> Query<T>::findIds() const {
  Statement& s =
      readConnection().statement(QStringLiteral("SELECT id FROM ") + quoted(collection_->name()) +
                                 whereClause() + QStringLiteral(" ORDER BY id"));
  bindConditions(s);
  QList<qint64> ids;
  while (s.step()) ids.append(s.columnInt(0));
  s.reset();
  return ids;
}

template <class T>
qint64 Query<T>::count() const {
  Statement& s = readConnection().statement(QStringLiteral("SELECT COUNT(*) FROM ") +
                                            quoted(collection_->name()) + whereClause());
  bindConditions(s);
  // COUNT(*) without grouping yields one row even when nothing matches, so the result of the step
  // is not tested.
  s.step();
  const qint64 n = s.columnInt(0);
  s.reset();
  return n;
}

// Ignores limit and sortBy, and with no conditions it empties the table. It runs on the
// collection's own connection even after through(), and reads the change count inside the same
// write, before another statement can replace it.
template <class T>
qint64 Query<T>::deleteAll() const {
  return collection_->database().write([&] {
    Statement& s = collection_->database().statement(QStringLiteral("DELETE FROM ") +
                                                     quoted(collection_->name()) + whereClause());
    bindConditions(s);
    s.run();
    return collection_->database().changes();
  });
}

}  // namespace db
