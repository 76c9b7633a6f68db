#include "services/backend/realtime_channel.h"

#include <QJsonArray>

#include "core/errors.h"
#include "services/backend/realtime_client.h"

QString toString(RealtimeSubscribeStatus status) {
  switch (status) {
    case RealtimeSubscribeStatus::Subscribed:
      return QStringLiteral("SUBSCRIBED");
    case RealtimeSubscribeStatus::ChannelError:
      return QStringLiteral("CHANNEL_ERROR");
    case RealtimeSubscribeStatus::TimedOut:
      return QStringLiteral("TIMED_OUT");
    case RealtimeSubscribeStatus::Closed:
      return QStringLiteral("CLOSED");
  }
  return {};
}

RealtimeChannel::RealtimeChannel(RealtimeClient& client, QString topic)
    : client_(client), topic_(std::move(topic)) {}

RealtimeChannel& RealtimeChannel::onPostgresChanges(const QString& event, const QString& schema,
                                                    const QString& table, const QString& filter,
                                                    ChangeCallback callback) {
  static const QStringList kEvents = {QStringLiteral("*"), QStringLiteral("INSERT"),
                                      QStringLiteral("UPDATE"), QStringLiteral("DELETE")};
  const QString upper = event.toUpper();
  if (!kEvents.contains(upper)) {
    throw ArgumentError(QStringLiteral("Unknown realtime event: ") + event);
  }
  listeners_.append(Listener{upper, schema, table, filter, std::move(callback), std::nullopt});
  return *this;
}

void RealtimeChannel::subscribe(StatusCallback statusCallback) {
  statusCallback_ = std::move(statusCallback);
  client_.requestJoin(this);
}

QJsonObject RealtimeChannel::joinConfig() const {
  QJsonArray changes;
  for (const Listener& listener : listeners_) {
    QJsonObject change{{QStringLiteral("event"), listener.event},
                       {QStringLiteral("schema"), listener.schema},
                       {QStringLiteral("table"), listener.table}};
    if (!listener.filter.isEmpty()) change.insert(QStringLiteral("filter"), listener.filter);
    changes.append(change);
  }
  return QJsonObject{
      {QStringLiteral("broadcast"),
       QJsonObject{{QStringLiteral("ack"), false}, {QStringLiteral("self"), false}}},
      {QStringLiteral("presence"), QJsonObject{{QStringLiteral("key"), QString()}}},
      {QStringLiteral("postgres_changes"), changes},
  };
}

void RealtimeChannel::reportStatus(RealtimeSubscribeStatus status, const QString& error) {
  if (statusCallback_) statusCallback_(status, error);
  Q_EMIT statusChanged(status, error);
}

void RealtimeChannel::deliver(const QJsonObject& payload) {
  const QJsonObject data = payload.value(QLatin1String("data")).toObject();
  RealtimeChange change{
      .schema = data.value(QLatin1String("schema")).toString(),
      .table = data.value(QLatin1String("table")).toString(),
      .eventType = data.value(QLatin1String("type")).toString().toUpper(),
      .newRow = data.value(QLatin1String("record")).toObject(),
      .oldRow = data.value(QLatin1String("old_record")).toObject(),
      .commitTimestamp = data.value(QLatin1String("commit_timestamp")).toString(),
  };
  QList<qint64> ids;
  for (const QJsonValue& id : payload.value(QLatin1String("ids")).toArray()) {
    ids.append(static_cast<qint64>(id.toDouble()));
  }
  // A callback may add listeners or remove this channel: walk a copy.
  const QList<Listener> listeners = listeners_;
  for (const Listener& listener : listeners) {
    bool matches = false;
    if (!ids.isEmpty() && listener.serverId) {
      matches = ids.contains(*listener.serverId);
    } else {
      matches = listener.table == change.table &&
                (listener.event == QLatin1String("*") || listener.event == change.eventType);
    }
    if (matches && listener.callback) listener.callback(change);
  }
}
