/*
 * Turns the loosely typed JSON of one cloud row into typed values, and writes times and texts back
 * as JSON. The optional readers go through present(), which treats a missing key and a null alike,
 * and then check the type; the required ones check the raw value, so a missing key or null fails
 * there. A wrong type ends in fail(), which throws a CloudRowError carrying the kind, key and row
 * id kept by the reader.
 */
#include "models/cloud_row_reader.h"

#include <QJsonArray>
#include <cmath>
#include <limits>

#include "core/number_text.h"

namespace {

// Only a number is quoted with its value; texts, lists and maps are named by type, so their
// content stays out of the error message.
QString describe(const QJsonValue& value) {
  switch (value.type()) {
    case QJsonValue::Null:
      return QStringLiteral("null");
    case QJsonValue::Bool:
      return QStringLiteral("a boolean");
    case QJsonValue::Double:
      return QStringLiteral("the number ") + numberText(value.toDouble());
    case QJsonValue::String:
      return QStringLiteral("a text");
    case QJsonValue::Array:
      return QStringLiteral("a list");
    case QJsonValue::Object:
      return QStringLiteral("a map");
    case QJsonValue::Undefined:
      break;
  }
  return QStringLiteral("nothing");
}

// The finite test is needed because an infinity equals its own truncation and would pass as whole.
bool isWhole(double value) { return std::isfinite(value) && value == std::trunc(value); }

qint64 clampedTruncation(double value) {
  // As a double this literal rounds up to 2^63, one more than qint64 can hold. Hence the
  // comparison below must be >=, or a value of exactly 2^63 would reach the cast, which is
  // undefined for it.
  constexpr double kMax = 9223372036854775807.0;
  if (std::isnan(value)) return 0;
  if (value >= kMax) return std::numeric_limits<qint64>::max();
  if (value <= -kMax) return std::numeric_limits<qint64>::min();
  return static_cast<qint64>(std::trunc(value));
}

}  // namespace

// rowId comes already quoted from the reader, while the key is quoted here, giving for example:
// Customer row "c1": "name" must be a text but holds null.
CloudRowError::CloudRowError(const QString& kind, const QString& key, const QString& rowId,
                             const QString& problem)
    : AppError(QStringLiteral("%1 row %2: \"%3\" %4").arg(kind, rowId, key, problem)),
      kind_(kind),
      key_(key),
      rowId_(rowId) {}

// Converted to local time to match what dateTime() returns.
DateTime cloudRowOldestTime() { return DateTime::utc(2020, 1, 1).toLocal(); }

QJsonValue cloudTimeValue(const std::optional<DateTime>& time) {
  return time ? QJsonValue(time->toCloudText()) : QJsonValue();
}

QJsonValue cloudTextValue(const std::optional<QString>& text) {
  return text ? QJsonValue(*text) : QJsonValue();
}

// A missing or non-text id does not fail here; the row can still be read, and its errors say "(no
// id)".
CloudRowReader::CloudRowReader(QString kind, const QJsonObject& row, const QString& idKey)
    : kind_(std::move(kind)), row_(row) {
  const QJsonValue id = row.value(idKey);
  // Built for every row and embedded line read, so plain concatenation rather than arg().
  rowId_ = id.isString() ? QString(QLatin1Char('"') + id.toString() + QLatin1Char('"'))
                         : QStringLiteral("(no id)");
}

void CloudRowReader::fail(const QString& key, const QString& problem) const {
  throw CloudRowError(kind_, key, rowId_, problem);
}

void CloudRowReader::wrongType(const QString& key, const QString& expected,
                               const QJsonValue& value) const {
  fail(key, QStringLiteral("must be %1 but holds %2").arg(expected, describe(value)));
}

std::optional<QJsonValue> CloudRowReader::present(const QString& key) const {
  const QJsonValue value = row_.value(key);
  if (value.isNull() || value.isUndefined()) return std::nullopt;
  return value;
}

// An empty text is accepted; only a missing key, a null or another type fails.
QString CloudRowReader::requiredText(const QString& key) const {
  const QJsonValue value = row_.value(key);
  if (!value.isString()) wrongType(key, QStringLiteral("a text"), value);
  return value.toString();
}

QString CloudRowReader::text(const QString& key, const QString& fallback) const {
  const auto value = optionalText(key);
  return value ? *value : fallback;
}

std::optional<QString> CloudRowReader::optionalText(const QString& key) const {
  const auto value = present(key);
  if (!value) return std::nullopt;
  if (!value->isString()) wrongType(key, QStringLiteral("a text"), *value);
  return value->toString();
}

bool CloudRowReader::boolean(const QString& key, bool fallback) const {
  const auto value = present(key);
  if (!value) return fallback;
  if (!value->isBool()) wrongType(key, QStringLiteral("a boolean"), *value);
  return value->toBool();
}

double CloudRowReader::requiredNumber(const QString& key) const {
  const QJsonValue value = row_.value(key);
  if (!value.isDouble()) wrongType(key, QStringLiteral("a number"), value);
  return value.toDouble();
}

double CloudRowReader::number(const QString& key, double fallback) const {
  const auto value = present(key);
  if (!value) return fallback;
  if (!value->isDouble()) wrongType(key, QStringLiteral("a number"), *value);
  return value->toDouble();
}

qint64 CloudRowReader::truncatedInteger(const QString& key, qint64 fallback) const {
  const auto value = present(key);
  if (!value) return fallback;
  if (!value->isDouble()) wrongType(key, QStringLiteral("a number"), *value);
  // Integers beyond 2^53 survive only through toInteger.
  const qint64 exact = value->toInteger(std::numeric_limits<qint64>::min());
  // The minimum serves as the mark for "not an exact integer". For 3.7 toInteger gives the mark,
  // and the truncation below returns 3. A stored value that really is the minimum also gets here
  // and still comes out as the minimum.
  if (exact != std::numeric_limits<qint64>::min()) return exact;
  return clampedTruncation(value->toDouble());
}

// 12.0 gives 12 and 12.5 fails. Size is not checked: 1e30 counts as whole and comes back as the
// largest qint64.
qint64 CloudRowReader::requiredWholeNumber(const QString& key) const {
  const QJsonValue value = row_.value(key);
  if (!value.isDouble() || !isWhole(value.toDouble())) {
    wrongType(key, QStringLiteral("a whole number"), value);
  }
  // The fallback 0 is never used, since the value was just found to be a number.
  return truncatedInteger(key, 0);
}

// The fallback covers only a missing or null value; a fraction or another type still throws.
qint64 CloudRowReader::wholeNumber(const QString& key, qint64 fallback) const {
  if (!present(key)) return fallback;
  return requiredWholeNumber(key);
}

// One element that is not a text, a null included, fails the whole list rather than being dropped.
// A missing key and an empty array both give an empty list.
QStringList CloudRowReader::textList(const QString& key) const {
  const auto value = present(key);
  if (!value) return {};
  if (!value->isArray()) wrongType(key, QStringLiteral("a list of texts"), *value);
  QStringList texts;
  for (const QJsonValue& element : value->toArray()) {
    if (!element.isString()) {
      fail(key, QStringLiteral("must be a list of texts but holds %1").arg(describe(element)));
    }
    texts << element.toString();
  }
  return texts;
}

std::optional<DateTime> CloudRowReader::dateTime(const QString& key) const {
  const auto value = optionalText(key);
  if (!value) return std::nullopt;
  const auto parsed = DateTime::parse(*value);
  if (!parsed) return std::nullopt;
  return parsed->toLocal();
}

DateTime CloudRowReader::changeTime(const QString& key) const {
  return dateTime(key).value_or(cloudRowOldestTime());
}
