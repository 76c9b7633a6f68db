/*
 * Settles what a date column becomes when its text is missing or unreadable, and makes the
 * failures and keys of embedded lists. A readable date comes out the same from each date reader.
 */
#include "services/cloud/cloud_row_columns.h"

#include <QUuid>

namespace CloudRowColumns {

namespace {

// Fixed for ever: changing it would give every embedded row without a key a new one.
const QUuid kEmbeddedKeyNamespace(QStringLiteral("13964867-a802-4106-9bf7-b33ae359e5bc"));

}  // namespace

QJsonValue dateValue(const DateTime& time) { return time.toCloudText(); }

std::optional<DateTime> optionalDate(const CloudRowReader& reader, const QString& key) {
  const std::optional<QString> text = reader.optionalText(key);
  if (!text) return std::nullopt;
  return DateTime::parse(*text);
}

DateTime dateOrOldest(const CloudRowReader& reader, const QString& key) {
  return optionalDate(reader, key).value_or(cloudRowOldestTime());
}

std::optional<DateTime> optionalDateOrOldest(const CloudRowReader& reader, const QString& key) {
  const std::optional<QString> text = reader.optionalText(key);
  // Only a missing value gives none: readLifecycle reads deleted_at this way, so a deletion time
  // with unreadable text still counts as set.
  if (!text) return std::nullopt;
  return DateTime::parse(*text).value_or(cloudRowOldestTime());
}

DateTime requiredDateOrOldest(const CloudRowReader& reader, const QString& key) {
  const QString text = reader.requiredText(key);
  return DateTime::parse(text).value_or(cloudRowOldestTime());
}

// Declared noreturn, so CloudRowReader::fail must not return; readEmbedded relies on this to stop.
void failNotAList(const CloudRowReader& reader, const QString& key) {
  reader.fail(key, QStringLiteral("must be a list of maps"));
}

void failNotAMap(const CloudRowReader& reader, const QString& key, qsizetype index) {
  reader.fail(key, QStringLiteral("holds an element that is not a map at position %1").arg(index));
}

QString embeddedKey(const QString& table, const QString& column, const QString& parentId,
                    qsizetype index) {
  // Table "sales", column "items", parent "p1" and index 0 give "sales.items:p1:0". The key is a
  // hash of this name, so another format or position gives another key.
  const QString name = QStringLiteral("%1.%2:%3:%4").arg(table, column, parentId).arg(index);
  return QUuid::createUuidV5(kEmbeddedKeyNamespace, name).toString(QUuid::WithoutBraces);
}

}  // namespace CloudRowColumns
