#pragma once
// The column groups that business cloud rows share (review, lifecycle, actor), the date and
// embedded-list rules of those rows, and the stable keys of embedded rows that carry none.
// Each group is written and read in one place.

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/record_access.h"
#include "models/cloud_row_reader.h"

namespace CloudRowColumns {

// ---- dates: written as UTC text, read keeping the zone the text names
QJsonValue dateValue(const DateTime& time);
// Null or missing gives none; rejected text gives none; another JSON type fails.
std::optional<DateTime> optionalDate(const CloudRowReader& reader, const QString& key);
// A date every record has: null or rejected text gives cloudRowOldestTime().
DateTime dateOrOldest(const CloudRowReader& reader, const QString& key);
// Null gives none, rejected text gives cloudRowOldestTime().
std::optional<DateTime> optionalDateOrOldest(const CloudRowReader& reader, const QString& key);
// Null fails; rejected text gives cloudRowOldestTime().
DateTime requiredDateOrOldest(const CloudRowReader& reader, const QString& key);

// ---- embedded lists: null gives none, each element must be a map; the element reader is
// given the element and its 0-based position.
template <class F>
auto readEmbedded(const CloudRowReader& reader, const QJsonObject& row, const QString& key,
                  F readElement) -> QList<decltype(readElement(QJsonObject(), qsizetype(0)))>;
[[noreturn]] void failNotAList(const CloudRowReader& reader, const QString& key);
[[noreturn]] void failNotAMap(const CloudRowReader& reader, const QString& key, qsizetype index);

template <class T, class F>
QJsonArray writeEmbedded(const QList<T>& elements, F writeElement) {
  QJsonArray array;
  for (const T& element : elements) array.append(writeElement(element));
  return array;
}

// ---- stable keys: the same parent and position give the same key on every device
QString embeddedKey(const QString& table, const QString& column, const QString& parentId,
                    qsizetype index);

// ---- enumerations by exact name; a missing name gives the fallback, an unknown one fails
template <class E>
E enumByName(const CloudRowReader& reader, const QString& key, E fallback, int count,
             QString (*nameOf)(E));

// ---- the review columns (first five columns of a reviewable row)
template <ReviewableRecord R>
void writeReview(QJsonObject& row, const R& r) {
  row.insert(QStringLiteral("review_status"), r.reviewStatus);
  row.insert(QStringLiteral("pending_by_user_id"), cloudTextValue(r.pendingByUserId));
  row.insert(QStringLiteral("pending_by_device_name"), cloudTextValue(r.pendingByDeviceName));
  row.insert(QStringLiteral("pending_at"), cloudTimeValue(r.pendingAt));
  row.insert(QStringLiteral("pre_edit_snapshot"), cloudTextValue(r.preEditSnapshotJson));
}

template <ReviewableRecord R>
void readReview(const CloudRowReader& reader, R& r) {
  r.reviewStatus = reader.truncatedInteger(QStringLiteral("review_status"), 0);
  r.pendingByUserId = reader.optionalText(QStringLiteral("pending_by_user_id"));
  r.pendingByDeviceName = reader.optionalText(QStringLiteral("pending_by_device_name"));
  r.pendingAt = optionalDate(reader, QStringLiteral("pending_at"));
  r.preEditSnapshotJson = reader.optionalText(QStringLiteral("pre_edit_snapshot"));
}

// ---- the lifecycle columns
template <class R>
void writeLifecycle(QJsonObject& row, const R& r) {
  row.insert(QStringLiteral("created_at"), dateValue(r.createdAt));
  row.insert(QStringLiteral("updated_at"), dateValue(r.updatedAt));
  row.insert(QStringLiteral("deleted"), r.deleted);
  row.insert(QStringLiteral("deleted_at"), cloudTimeValue(r.deletedAt));
}

template <class R>
void readLifecycle(const CloudRowReader& reader, R& r) {
  r.createdAt = dateOrOldest(reader, QStringLiteral("created_at"));
  r.updatedAt = dateOrOldest(reader, QStringLiteral("updated_at"));
  r.deleted = reader.boolean(QStringLiteral("deleted"), false);
  r.deletedAt = optionalDateOrOldest(reader, QStringLiteral("deleted_at"));
}

// ---- the actor columns (last five columns); no column for the updating device's name
template <AuditedRecord R>
void writeActors(QJsonObject& row, const R& r) {
  row.insert(QStringLiteral("created_by_user_id"), cloudTextValue(r.createdByUserId));
  row.insert(QStringLiteral("created_by_device_id"), cloudTextValue(r.createdByDeviceId));
  row.insert(QStringLiteral("created_by_device_name"), cloudTextValue(r.createdByDeviceName));
  row.insert(QStringLiteral("updated_by_user_id"), cloudTextValue(r.updatedByUserId));
  row.insert(QStringLiteral("updated_by_device_id"), cloudTextValue(r.updatedByDeviceId));
}

template <AuditedRecord R>
void readActors(const CloudRowReader& reader, R& r) {
  r.createdByUserId = reader.optionalText(QStringLiteral("created_by_user_id"));
  r.createdByDeviceId = reader.optionalText(QStringLiteral("created_by_device_id"));
  r.createdByDeviceName = reader.optionalText(QStringLiteral("created_by_device_name"));
  r.updatedByUserId = reader.optionalText(QStringLiteral("updated_by_user_id"));
  r.updatedByDeviceId = reader.optionalText(QStringLiteral("updated_by_device_id"));
}

// ---- template definitions

template <class F>
auto readEmbedded(const CloudRowReader& reader, const QJsonObject& row, const QString& key,
                  F readElement) -> QList<decltype(readElement(QJsonObject(), qsizetype(0)))> {
  QList<decltype(readElement(QJsonObject(), qsizetype(0)))> elements;
  const QJsonValue value = row.value(key);
  if (value.isNull() || value.isUndefined()) return elements;
  if (!value.isArray()) failNotAList(reader, key);
  const QJsonArray array = value.toArray();
  elements.reserve(array.size());
  for (qsizetype index = 0; index < array.size(); ++index) {
    const QJsonValue element = array.at(index);
    if (!element.isObject()) failNotAMap(reader, key, index);
    elements.append(readElement(element.toObject(), index));
  }
  return elements;
}

template <class E>
E enumByName(const CloudRowReader& reader, const QString& key, E fallback, int count,
             QString (*nameOf)(E)) {
  const std::optional<QString> name = reader.optionalText(key);
  if (!name) return fallback;
  for (int index = 0; index < count; ++index) {
    const E value = static_cast<E>(index);
    if (nameOf(value) == *name) return value;
  }
  reader.fail(key, QStringLiteral("holds the unknown name \"%1\"").arg(*name));
}

}  // namespace CloudRowColumns
