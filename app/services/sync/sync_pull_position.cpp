/*
 * Writes a pull position as compact JSON and reads it back, both through the key names below; a
 * text stored under other names for the required keys reads as none.
 */
#include "services/sync/sync_pull_position.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QLatin1String kSince("since");
const QLatin1String kServerTime("server_time");
const QLatin1String kTable("table");
const QLatin1String kAfterKey("after_key");

}  // namespace

QString SyncPullPosition::toText() const {
  QJsonObject object{{kSince, since.toCloudText()}, {kTable, table}, {kAfterKey, afterKey}};
  if (serverTime) object.insert(kServerTime, serverTime->toCloudText());
  return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

std::optional<SyncPullPosition> SyncPullPosition::fromText(const QString& text) {
  // Malformed JSON gives an empty object here, so the empty table name below rejects it.
  const QJsonObject object = QJsonDocument::fromJson(text.toUtf8()).object();
  const std::optional<DateTime> since = DateTime::parse(object.value(kSince).toString());
  const QString table = object.value(kTable).toString();
  // An empty key array passes; only a missing or non-array one fails.
  if (!since || table.isEmpty() || !object.value(kAfterKey).isArray()) return std::nullopt;
  SyncPullPosition position{*since, std::nullopt, table, object.value(kAfterKey).toArray()};
  // A missing server time is valid, but an unparsable one rejects the whole text.
  if (object.contains(kServerTime)) {
    position.serverTime = DateTime::parse(object.value(kServerTime).toString());
    if (!position.serverTime) return std::nullopt;
  }
  return position;
}
