#pragma once
// Uniform read access to one stored value, whether it sits in a SQLite column or inside the
// JSON form of an embedded record, so the absent-value rules are written once.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <limits>

#include "db/statement.h"

namespace db {

// A stored value that cannot be read as its type. The collection turns it into a DatabaseError
// naming the kind, the property and the local id; reading never guesses an empty value, because
// the next save would write the guess back over the stored data.
struct MalformedValue {
  QString detail;
};

inline QJsonArray parseJsonArray(const QByteArray& text) {
  QJsonParseError error;
  const QJsonDocument document = QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError) {
    throw MalformedValue{QStringLiteral("not valid JSON (%1 at offset %2)")
                             .arg(error.errorString())
                             .arg(error.offset)};
  }
  if (!document.isArray()) throw MalformedValue{QStringLiteral("not a JSON array")};
  return document.array();
}

struct SqlCell {
  const Statement& statement;
  int column;

  bool isNull() const { return statement.isNull(column); }
  qint64 integer() const { return statement.columnInt(column); }
  double real() const { return statement.columnDouble(column); }
  bool boolean() const { return statement.columnInt(column) != 0; }
  QString text() const { return statement.columnText(column); }
  QJsonArray array() const { return parseJsonArray(statement.columnUtf8(column)); }
};

struct JsonCell {
  QJsonValue value;

  bool isNull() const { return value.isNull() || value.isUndefined(); }
  qint64 integer() const { return value.toInteger(); }
  double real() const {
    if (value.isString()) {
      const QString text = value.toString();
      if (text == QLatin1String("Infinity")) return std::numeric_limits<double>::infinity();
      if (text == QLatin1String("-Infinity")) return -std::numeric_limits<double>::infinity();
      return std::numeric_limits<double>::quiet_NaN();
    }
    return value.toDouble();
  }
  bool boolean() const { return value.isBool() ? value.toBool() : value.toInteger() != 0; }
  QString text() const { return value.toString(); }
  QJsonArray array() const {
    if (!value.isArray()) throw MalformedValue{QStringLiteral("not a JSON array")};
    return value.toArray();
  }
};

}  // namespace db
