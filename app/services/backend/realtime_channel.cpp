/*
 * Gathers row-change listeners for one topic, describes them for the join request, and hands each
 * incoming change to the listeners it matches. The client drives the sequence: subscribe passes
 * the channel to requestJoin, the join body is built from joinChanges, the ids in the server's
 * reply are written back into listeners_ by position, and later changes arrive through deliver.
 * That pairing by position is why listeners_ must keep its order between a join and its reply.
 */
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

RealtimeChannel& RealtimeChannel::onRowChanges(const QString& event, const QString& table,
                                               const QString& filter, ChangeCallback callback) {
  static const QStringList kEvents = {QStringLiteral("*"), QStringLiteral("INSERT"),
                                      QStringLiteral("UPDATE"), QStringLiteral("DELETE")};
  const QString upper = event.toUpper();
  if (!kEvents.contains(upper)) {
    throw ArgumentError(QStringLiteral("Unknown realtime event: ") + event);
  }
  // The upper-case form is stored, so "insert" is accepted and later equals the event type that
  // deliver also upper-cases.
  listeners_.append(Listener{upper, table, filter, std::move(callback), std::nullopt});
  return *this;
}

void RealtimeChannel::subscribe(StatusCallback statusCallback) {
  // Stored before the request, because an open socket starts the join at once. A second subscribe
  // replaces the callback.
  statusCallback_ = std::move(statusCallback);
  client_.requestJoin(this);
}

QJsonArray RealtimeChannel::joinChanges() const {
  QJsonArray changes;
  for (const Listener& listener : listeners_) {
    // One entry per listener, duplicates included, since reply entry i belongs to listener i. The
    // event is not sent; deliver filters by it.
    QJsonObject change{{QStringLiteral("table"), listener.table}};
    if (!listener.filter.isEmpty()) change.insert(QStringLiteral("filter"), listener.filter);
    changes.append(change);
  }
  return changes;
}

void RealtimeChannel::reportStatus(RealtimeSubscribeStatus status, const QString& error) {
  if (statusCallback_) statusCallback_(status, error);
  Q_EMIT statusChanged(status, error);
}

void RealtimeChannel::deliver(const QJsonObject& body) {
  RealtimeChange change{
      .table = body.value(QLatin1String("table")).toString(),
      .eventType = body.value(QLatin1String("type")).toString().toUpper(),
      .newRow = body.value(QLatin1String("new")).toObject(),
      .oldRow = body.value(QLatin1String("old")).toObject(),
      .commitTimestamp = body.value(QLatin1String("committed_at")).toString(),
  };
  QList<qint64> ids;
  for (const QJsonValue& id : body.value(QLatin1String("ids")).toArray()) {
    // Ids pass through double, exact up to 2^53, the same way onMessage converts the listeners'
    // ids.
    ids.append(static_cast<qint64>(id.toDouble()));
  }
  // A callback may add listeners or remove this channel: walk a copy.
  const QList<Listener> listeners = listeners_;
  // With ids [7, 9], a listener holding id 7 matches and one holding 8 does not, even for the same
  // table. Without ids, or for a listener without one, the table name alone decides.
  for (const Listener& listener : listeners) {
    // The gateway names the subscriptions an event matched; the kind of change is the
    // listener's own choice.
    const bool matchesSubscription = !ids.isEmpty() && listener.serverId
                                         ? ids.contains(*listener.serverId)
                                         : listener.table == change.table;
    const bool matches = matchesSubscription && (listener.event == QLatin1String("*") ||
                                                 listener.event == change.eventType);
    if (matches && listener.callback) listener.callback(change);
  }
}
