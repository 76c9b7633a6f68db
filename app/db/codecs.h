#pragma once
// One codec per stored value type: how a field is bound, read back (with the absent-value
// rules), put into CBOR inside embedded records, shown as JSON, and counted in the size estimate.

#include <QCborArray>
#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QVariant>
#include <cmath>
#include <limits>
#include <optional>

#include "core/date_time.h"
#include "db/cells.h"
#include "db/key_bytes.h"
#include "db/statement.h"

namespace db {

// The local id of a record never stored; also the absent value of an integer without default.
inline constexpr qint64 kAutoIncrement = std::numeric_limits<qint64>::min();

enum class ValueType { Text, Integer, Double, Bool, DateTime, Byte, TextList, EmbeddedList };

inline qint64 textEstimate(const QString& text) { return 3 + 3 * text.size(); }

// JSON has no infinities (Qt writes them as null), so the JSON form shows them as the texts
// "Infinity" and "-Infinity"; not-a-number stays null, the absent value.
inline QJsonValue doubleToJson(double v) {
  if (std::isnan(v)) return QJsonValue();
  if (std::isinf(v)) return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  return QJsonValue(v);
}

// Inside embedded records a whole number is stored as a CBOR integer (one to three bytes for
// the quantities, rates and costs of a sale line, where a float takes three to nine); it reads
// back as the same double. Negative zero and numbers beyond a double's exact integers stay floats.
inline QCborValue cborNumber(double v) {
  constexpr double kExactIntegers = 9007199254740992.0;  // 2^53
  const bool whole = std::isfinite(v) && std::trunc(v) == v && std::fabs(v) <= kExactIntegers &&
                     !(v == 0 && std::signbit(v));
  return whole ? QCborValue(static_cast<qint64>(v)) : QCborValue(v);
}

inline QByteArray compactJson(const QJsonArray& array) {
  return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

struct TextCodec {
  QString absent;  // what an absent value reads as: the field's default or empty text
  static constexpr ValueType type = ValueType::Text;
  static constexpr bool optional = false;
  void bind(Statement& s, int i, const QString& v) const { s.bindText(i, v); }
  template <class Cell>
  QString read(const Cell& c) const {
    return c.isNull() ? absent : c.text();
  }
  QJsonValue toJson(const QString& v) const { return v; }
  QCborValue toCbor(const QString& v) const { return v; }
  qint64 estimate(const QString& v) const { return textEstimate(v); }
  QVariant filterAbsent() const { return absent; }
};

// A text that holds record keys: a canonical UUID is stored as its 16 bytes (a BLOB in its
// column, a byte string inside an embedded record), any other text as it is. Both read back as
// the text written, and filters compare the stored form (filterValue).
struct KeyTextCodec {
  QString absent;
  static constexpr ValueType type = ValueType::Text;
  static constexpr bool optional = false;
  void bind(Statement& s, int i, const QString& v) const {
    if (const auto bytes = keyBytes(v)) {
      s.bindBlob(i, *bytes);
    } else {
      s.bindText(i, v);
    }
  }
  template <class Cell>
  QString read(const Cell& c) const {
    if (c.isNull()) return absent;
    if (!c.isBytes()) return c.text();
    const auto text = keyText(c.bytes());
    if (!text) throw MalformedValue{QStringLiteral("a key of %1 bytes").arg(c.bytes().size())};
    return *text;
  }
  QJsonValue toJson(const QString& v) const { return v; }
  QCborValue toCbor(const QString& v) const {
    if (const auto bytes = keyBytes(v)) return QCborValue(*bytes);
    return v;
  }
  qint64 estimate(const QString& v) const { return textEstimate(v); }
  QVariant filterAbsent() const { return absent; }
  QVariant filterValue(const QString& v) const {
    if (const auto bytes = keyBytes(v)) return QVariant(*bytes);
    return QVariant(v);
  }
};

// An optional text that holds record keys: a present value is stored as KeyTextCodec stores it.
struct OptionalKeyTextCodec {
  static constexpr ValueType type = ValueType::Text;
  static constexpr bool optional = true;
  void bind(Statement& s, int i, const std::optional<QString>& v) const {
    v ? KeyTextCodec{}.bind(s, i, *v) : s.bindNull(i);
  }
  template <class Cell>
  std::optional<QString> read(const Cell& c) const {
    if (c.isNull()) return std::nullopt;
    return KeyTextCodec{}.read(c);
  }
  QJsonValue toJson(const std::optional<QString>& v) const {
    return v ? QJsonValue(*v) : QJsonValue();
  }
  QCborValue toCbor(const std::optional<QString>& v) const {
    return v ? KeyTextCodec{}.toCbor(*v) : QCborValue(nullptr);
  }
  qint64 estimate(const std::optional<QString>& v) const { return v ? textEstimate(*v) : 0; }
  QVariant filterAbsent() const { return {}; }
  QVariant filterValue(const QString& v) const { return KeyTextCodec{}.filterValue(v); }
};

struct OptionalTextCodec {
  static constexpr ValueType type = ValueType::Text;
  static constexpr bool optional = true;
  void bind(Statement& s, int i, const std::optional<QString>& v) const {
    v ? s.bindText(i, *v) : s.bindNull(i);
  }
  template <class Cell>
  std::optional<QString> read(const Cell& c) const {
    if (c.isNull()) return std::nullopt;
    return c.text();
  }
  QJsonValue toJson(const std::optional<QString>& v) const {
    return v ? QJsonValue(*v) : QJsonValue();
  }
  QCborValue toCbor(const std::optional<QString>& v) const {
    return v ? QCborValue(*v) : QCborValue(nullptr);
  }
  qint64 estimate(const std::optional<QString>& v) const { return v ? textEstimate(*v) : 0; }
  QVariant filterAbsent() const { return {}; }
};

struct IntegerCodec {
  std::optional<qint64> defaultValue;  // a constructor default also replaces a stored placeholder
  static constexpr ValueType type = ValueType::Integer;
  static constexpr bool optional = false;
  void bind(Statement& s, int i, qint64 v) const { s.bindInt(i, v); }
  template <class Cell>
  qint64 read(const Cell& c) const {
    if (c.isNull()) return defaultValue.value_or(kAutoIncrement);
    const qint64 v = c.integer();
    return (v == kAutoIncrement && defaultValue) ? *defaultValue : v;
  }
  QJsonValue toJson(qint64 v) const { return QJsonValue(v); }
  QCborValue toCbor(qint64 v) const { return v; }
  qint64 estimate(qint64) const { return 0; }
  QVariant filterAbsent() const {
    return QVariant::fromValue(defaultValue.value_or(kAutoIncrement));
  }
};

struct OptionalIntegerCodec {
  static constexpr ValueType type = ValueType::Integer;
  static constexpr bool optional = true;
  void bind(Statement& s, int i, const std::optional<qint64>& v) const {
    v ? s.bindInt(i, *v) : s.bindNull(i);
  }
  template <class Cell>
  std::optional<qint64> read(const Cell& c) const {
    if (c.isNull()) return std::nullopt;
    return c.integer();
  }
  QJsonValue toJson(const std::optional<qint64>& v) const {
    return v ? QJsonValue(*v) : QJsonValue();
  }
  QCborValue toCbor(const std::optional<qint64>& v) const {
    return v ? QCborValue(*v) : QCborValue(nullptr);
  }
  qint64 estimate(const std::optional<qint64>&) const { return 0; }
  QVariant filterAbsent() const { return {}; }
};

struct DoubleCodec {
  // A constructor default replaces an absent or not-a-number value; without one they read NaN.
  std::optional<double> defaultValue;
  static constexpr ValueType type = ValueType::Double;
  static constexpr bool optional = false;
  void bind(Statement& s, int i, double v) const { s.bindDouble(i, v); }
  template <class Cell>
  double read(const Cell& c) const {
    const double v = c.isNull() ? std::nan("") : c.real();
    if (std::isnan(v) && defaultValue) return *defaultValue;
    return v;
  }
  QJsonValue toJson(double v) const { return doubleToJson(v); }
  QCborValue toCbor(double v) const { return cborNumber(v); }
  qint64 estimate(double) const { return 0; }
  QVariant filterAbsent() const { return defaultValue ? QVariant(*defaultValue) : QVariant(); }
};

struct OptionalDoubleCodec {
  static constexpr ValueType type = ValueType::Double;
  static constexpr bool optional = true;
  void bind(Statement& s, int i, const std::optional<double>& v) const {
    v ? s.bindDouble(i, *v) : s.bindNull(i);
  }
  template <class Cell>
  std::optional<double> read(const Cell& c) const {
    if (c.isNull()) return std::nullopt;
    const double v = c.real();
    if (std::isnan(v)) return std::nullopt;
    return v;
  }
  QJsonValue toJson(const std::optional<double>& v) const {
    return v ? doubleToJson(*v) : QJsonValue();
  }
  QCborValue toCbor(const std::optional<double>& v) const {
    return v ? cborNumber(*v) : QCborValue(nullptr);
  }
  qint64 estimate(const std::optional<double>&) const { return 0; }
  QVariant filterAbsent() const { return {}; }
};

struct BoolCodec {
  bool defaultValue = false;
  static constexpr ValueType type = ValueType::Bool;
  static constexpr bool optional = false;
  void bind(Statement& s, int i, bool v) const { s.bindBool(i, v); }
  template <class Cell>
  bool read(const Cell& c) const {
    return c.isNull() ? defaultValue : c.boolean();
  }
  QJsonValue toJson(bool v) const { return v; }
  QCborValue toCbor(bool v) const { return v; }
  qint64 estimate(bool) const { return 0; }
  QVariant filterAbsent() const { return defaultValue; }
};

struct OptionalBoolCodec {
  static constexpr ValueType type = ValueType::Bool;
  static constexpr bool optional = true;
  void bind(Statement& s, int i, const std::optional<bool>& v) const {
    v ? s.bindBool(i, *v) : s.bindNull(i);
  }
  template <class Cell>
  std::optional<bool> read(const Cell& c) const {
    if (c.isNull()) return std::nullopt;
    return c.boolean();
  }
  QJsonValue toJson(const std::optional<bool>& v) const {
    return v ? QJsonValue(*v) : QJsonValue();
  }
  QCborValue toCbor(const std::optional<bool>& v) const {
    return v ? QCborValue(*v) : QCborValue(nullptr);
  }
  qint64 estimate(const std::optional<bool>&) const { return 0; }
  QVariant filterAbsent() const { return {}; }
};

// Stored as UTC microseconds; read back as local time (the instant survives, the zone does not).
struct DateTimeCodec {
  static constexpr ValueType type = ValueType::DateTime;
  static constexpr bool optional = false;
  void bind(Statement& s, int i, const DateTime& v) const {
    s.bindInt(i, v.microsecondsSinceEpoch());
  }
  template <class Cell>
  DateTime read(const Cell& c) const {
    return c.isNull() ? DateTime::storeNull() : DateTime::fromMicrosSinceEpoch(c.integer(), false);
  }
  QJsonValue toJson(const DateTime& v) const { return QJsonValue(v.microsecondsSinceEpoch()); }
  QCborValue toCbor(const DateTime& v) const { return v.microsecondsSinceEpoch(); }
  qint64 estimate(const DateTime&) const { return 0; }
  QVariant filterAbsent() const { return QVariant::fromValue(qint64(0)); }
};

struct OptionalDateTimeCodec {
  static constexpr ValueType type = ValueType::DateTime;
  static constexpr bool optional = true;
  void bind(Statement& s, int i, const std::optional<DateTime>& v) const {
    v ? s.bindInt(i, v->microsecondsSinceEpoch()) : s.bindNull(i);
  }
  template <class Cell>
  std::optional<DateTime> read(const Cell& c) const {
    if (c.isNull()) return std::nullopt;
    return DateTime::fromMicrosSinceEpoch(c.integer(), false);
  }
  QJsonValue toJson(const std::optional<DateTime>& v) const {
    return v ? QJsonValue(v->microsecondsSinceEpoch()) : QJsonValue();
  }
  QCborValue toCbor(const std::optional<DateTime>& v) const {
    return v ? QCborValue(v->microsecondsSinceEpoch()) : QCborValue(nullptr);
  }
  qint64 estimate(const std::optional<DateTime>&) const { return 0; }
  QVariant filterAbsent() const { return {}; }
};

// An enumeration is stored as its member's index; an absent or unknown index reads as `fallback`
// (the first member unless a kind names another).
template <class E>
struct EnumCodec {
  int memberCount;
  E fallback;
  static constexpr ValueType type = ValueType::Byte;
  static constexpr bool optional = false;
  void bind(Statement& s, int i, E v) const { s.bindInt(i, static_cast<qint64>(v)); }
  template <class Cell>
  E read(const Cell& c) const {
    if (c.isNull()) return fallback;
    const qint64 index = c.integer();
    return (index >= 0 && index < memberCount) ? static_cast<E>(index) : fallback;
  }
  QJsonValue toJson(E v) const { return QJsonValue(static_cast<qint64>(v)); }
  QCborValue toCbor(E v) const { return static_cast<qint64>(v); }
  qint64 estimate(E) const { return 0; }
  QVariant filterAbsent() const { return QVariant::fromValue(static_cast<qint64>(fallback)); }
  // The member index a stored cell reads back as, in SQL: absent and unknown indexes give the
  // fallback, as read() does. Filters and indexes use it, so they agree with what loads.
  QString sqlReadBack(const QString& quotedColumn) const {
    return QStringLiteral("(CASE WHEN %1 BETWEEN 0 AND %2 THEN %1 ELSE %3 END)")
        .arg(quotedColumn)
        .arg(memberCount - 1)
        .arg(static_cast<qint64>(fallback));
  }
};

struct TextListCodec {
  static constexpr ValueType type = ValueType::TextList;
  static constexpr bool optional = false;
  QJsonValue toJson(const QStringList& v) const { return QJsonArray::fromStringList(v); }
  QCborValue toCbor(const QStringList& v) const { return QCborArray::fromStringList(v); }
  void bind(Statement& s, int i, const QStringList& v) const {
    s.bindUtf8(i, compactJson(QJsonArray::fromStringList(v)));
  }
  // Its own column keeps the JSON text; inside an embedded record it is a CBOR array of texts.
  template <class Cell>
  QStringList read(const Cell& c) const {
    QStringList out;
    if (c.isNull()) return out;
    for (const QJsonValue& v : c.array()) {
      if (!v.isString()) throw MalformedValue{QStringLiteral("an entry is not a text")};
      out << v.toString();
    }
    return out;
  }
  QStringList read(const CborCell& c) const {
    QStringList out;
    if (c.isNull()) return out;
    for (const QCborValue& v : c.cborArray()) out << CborCell{v}.text();
    return out;
  }
  qint64 estimate(const QStringList& v) const {
    qint64 size = 3 + 3 * v.size();
    for (const QString& s : v) size += textEstimate(s);
    return size;
  }
  QVariant filterAbsent() const { return {}; }
};

}  // namespace db
