#pragma once
// Uniform read access to one stored value, whether it sits in a SQLite column, inside the CBOR
// form of an embedded record, or inside the JSON form older files hold, so the absent-value
// rules are written once.

#include <QByteArray>
#include <QCborArray>
#include <QCborStreamReader>
#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <QString>
#include <QStringList>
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

// Exactly one CBOR item: a parse error, a cut-off item or bytes after it all refuse.
inline QCborValue parseCbor(const QByteArray& bytes) {
  QCborStreamReader reader(bytes);
  const QCborValue value = QCborValue::fromCbor(reader);
  if (reader.lastError() != QCborError::NoError) {
    throw MalformedValue{QStringLiteral("not valid CBOR (%1 at byte %2)")
                             .arg(reader.lastError().toString())
                             .arg(reader.currentOffset())};
  }
  if (reader.currentOffset() != bytes.size()) {
    throw MalformedValue{QStringLiteral("%1 bytes left over after the list")
                             .arg(bytes.size() - reader.currentOffset())};
  }
  return value;
}

inline QString cborTypeName(const QCborValue& v) {
  if (v.isInteger()) return QStringLiteral("an integer");
  if (v.isDouble()) return QStringLiteral("a floating-point number");
  if (v.isBool()) return QStringLiteral("a boolean");
  if (v.isString()) return QStringLiteral("a text");
  if (v.isByteArray()) return QStringLiteral("a byte string");
  if (v.isArray()) return QStringLiteral("an array");
  if (v.isMap()) return QStringLiteral("a map");
  if (v.isTag()) return QStringLiteral("a tagged value");
  return QStringLiteral("a simple value");
}

inline MalformedValue wrongCborType(const char* expected, const QCborValue& found) {
  return MalformedValue{
      QStringLiteral("expected %1, found %2").arg(QLatin1String(expected), cborTypeName(found))};
}

struct SqlCell {
  const Statement& statement;
  int column;

  bool isNull() const { return statement.isNull(column); }
  qint64 integer() const { return statement.columnInt(column); }
  double real() const { return statement.columnDouble(column); }
  bool boolean() const { return statement.columnInt(column) != 0; }
  QString text() const { return statement.columnText(column); }
  bool isBytes() const { return statement.isBlob(column); }
  QByteArray bytes() const { return statement.columnBlob(column); }
  QJsonArray array() const { return parseJsonArray(statement.columnUtf8(column)); }
  // The one CBOR item of a BLOB column; a value of any other storage class is refused.
  QCborValue cbor() const {
    if (!statement.isBlob(column)) throw MalformedValue{QStringLiteral("not stored as a BLOB")};
    return parseCbor(statement.columnBlob(column));
  }
};

// A value inside the JSON form of files written before embedded lists were CBOR; read only to
// convert them.
struct JsonCell {
  QJsonValue value;

  bool isNull() const { return value.isNull() || value.isUndefined(); }
  qint64 integer() const { return value.toInteger(); }
  double real() const {
    // JSON has no infinities, so those files hold them as texts.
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
  bool isBytes() const { return false; }
  QByteArray bytes() const { return {}; }
  QJsonArray array() const {
    if (!value.isArray()) throw MalformedValue{QStringLiteral("not a JSON array")};
    return value.toArray();
  }
};

// A value at its number inside a CBOR element: each read insists on the type it was written as.
struct CborCell {
  QCborValue value;

  bool isNull() const { return value.isNull() || value.isUndefined(); }
  qint64 integer() const {
    if (!value.isInteger()) throw wrongCborType("an integer", value);
    return value.toInteger();
  }
  // Whole numbers are stored as integers (cborNumber); older files hold every number as a float.
  double real() const {
    if (value.isInteger()) return static_cast<double>(value.toInteger());
    if (!value.isDouble()) throw wrongCborType("a floating-point number", value);
    return value.toDouble();
  }
  bool boolean() const {
    if (!value.isBool()) throw wrongCborType("a boolean", value);
    return value.toBool();
  }
  QString text() const {
    if (!value.isString()) throw wrongCborType("a text", value);
    return value.toString();
  }
  bool isBytes() const { return value.isByteArray(); }
  QByteArray bytes() const { return value.toByteArray(); }
  QCborArray cborArray() const {
    if (!value.isArray()) throw wrongCborType("an array", value);
    return value.toArray();
  }
};

}  // namespace db
