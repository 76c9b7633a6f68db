#include "realtime_hub.h"

#include <libpq-fe.h>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaObject>
#include <QPointer>
#include <QSet>

namespace cloud {
namespace {

const QStringList kTables = {"roles",     "role_permissions", "user_permission_overrides",
                             "app_users", "user_settings",    "user_devices"};

// Whether the owner's account exists and is not disabled; none when the database cannot say.
std::optional<bool> accountActive(PgConnection& connection, const QString& ownerId) {
  const PgResult r = connection.exec(
      "SELECT coalesce((auth.get_user(jsonb_build_object('user_id', $1::text)) ->> 'ok')::boolean, "
      "false)",
      {ownerId.toUtf8()});
  if (!r.ok || !r.scalar()) return std::nullopt;
  return r.scalar() == QByteArray("t");
}

QString eventName(const QString& pgOp) {
  if (pgOp == QLatin1String("INSERT")) return QStringLiteral("INSERT");
  if (pgOp == QLatin1String("DELETE")) return QStringLiteral("DELETE");
  return QStringLiteral("UPDATE");
}

}  // namespace

RealtimeHub::RealtimeHub(const ApiContext& context, DbPool& pool, DbPool& deliveryPool,
                         QObject* parent)
    : QObject(parent), context_(context), pool_(pool), deliveryPool_(deliveryPool) {
  reconnect_.setSingleShot(true);
  reconnect_.setInterval(1000);
  connect(&reconnect_, &QTimer::timeout, this, [this] { connectListener(); });
  // A staff session can be revoked and an account disabled without any event reaching this
  // gateway; check the open channels now and then.
  revalidate_.setInterval(60000);
  connect(&revalidate_, &QTimer::timeout, this, [this] { revalidateChannels(); });
  expiry_.setInterval(1000);
  connect(&expiry_, &QTimer::timeout, this, [this] {
    expireChannels();
    closeIdleSockets();
  });
}

RealtimeHub::~RealtimeHub() {
  notifier_.reset();
  for (Client* c : std::as_const(clients_)) {
    c->socket->disconnect(this);
    c->socket->close();
    c->socket->deleteLater();
    delete c;
  }
}

void RealtimeHub::start() {
  connectListener();
  revalidate_.start();
  expiry_.start();
}

void RealtimeHub::expireChannels() {
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  for (Client* client : std::as_const(clients_)) {
    for (auto it = client->channels.begin(); it != client->channels.end();) {
      if (it->expiresAt && it->expiresAt <= now) {
        send(client->socket, it.key(), "error", {{"reason", "token_expired"}});
        it = client->channels.erase(it);
      } else {
        ++it;
      }
    }
  }
}

void RealtimeHub::closeIdleSockets() {
  const qint64 joinTimeoutMs = qint64(context_.settings.realtimeJoinTimeoutSeconds) * 1000;
  const qint64 idleTimeoutMs = qint64(context_.settings.idleTimeoutSeconds) * 1000;
  QList<Client*> toClose;
  for (Client* client : std::as_const(clients_)) {
    if (client->closing) continue;
    if (client->channels.isEmpty()) {
      if (!client->withoutChannel.isValid()) client->withoutChannel.start();
    } else {
      client->withoutChannel.invalidate();
    }
    const bool neverJoined =
        client->withoutChannel.isValid() && client->withoutChannel.elapsed() >= joinTimeoutMs;
    if (neverJoined || client->lastHeard.elapsed() >= idleTimeoutMs) toClose << client;
  }
  for (Client* client : std::as_const(toClose)) closeSocket(client);
}

void RealtimeHub::closeSocket(Client* client) {
  client->closing = true;
  QWebSocket* socket = client->socket;
  socket->close(QWebSocketProtocol::CloseCodePolicyViolated);
  // A peer that does not answer the close is cut off.
  QTimer::singleShot(2000, socket, [socket] { socket->abort(); });
}

void RealtimeHub::closeChannelsWhere(const std::function<bool(const Channel&)>& pick) {
  for (Client* client : std::as_const(clients_)) {
    for (auto it = client->channels.begin(); it != client->channels.end();) {
      if (pick(*it)) {
        send(client->socket, it.key(), "closed", {});
        it = client->channels.erase(it);
      } else {
        ++it;
      }
    }
  }
}

// The owner's channels and those of the owner's staff: a disabled owner closes the business.
void RealtimeHub::closeOwnerChannels(const QString& ownerId) {
  closeChannelsWhere([&ownerId](const Channel& c) { return c.owner == ownerId; });
}

void RealtimeHub::closeStaffChannels(const QString& ownerId, const QString& userId) {
  closeChannelsWhere([&](const Channel& c) {
    return !c.staffUser.isEmpty() && c.staffUser == userId && c.owner == ownerId;
  });
}

void RealtimeHub::revalidateChannels() {
  // A staff session counts only together with its own user, so each pair is checked.
  QSet<QPair<QString, QString>> sessions;
  QSet<QString> owners;
  for (Client* client : std::as_const(clients_)) {
    for (const Channel& c : std::as_const(client->channels)) {
      if (!c.sessionToken.isEmpty()) {
        sessions.insert({c.sessionToken, c.staffUser});
      } else {
        owners.insert(c.owner);
      }
    }
  }
  for (const QString& owner : std::as_const(owners)) {
    pool_.run<std::optional<bool>>([owner](PgConnection& c) { return accountActive(c, owner); },
                                   [this, owner](std::optional<bool> active) {
                                     if (active == false)
                                       closeOwnerChannels(owner);  // keep channels when unsure
                                   });
  }
  for (const QPair<QString, QString>& session : std::as_const(sessions)) {
    const QString token = session.first;
    const QString user = session.second;
    pool_.run<bool>(
        [token, user](PgConnection& c) {
          const PgResult r = c.exec("SELECT internal.realtime_staff_scope($1, $2) IS NOT NULL",
                                    {token.toUtf8(), user.toUtf8()});
          return !r.ok || r.scalar() == QByteArray("t");  // keep channels when unsure
        },
        [this, token, user](bool valid) {
          if (valid) return;
          closeChannelsWhere(
              [&](const Channel& c) { return c.sessionToken == token && c.staffUser == user; });
        });
  }
}

void RealtimeHub::connectListener() {
  notifier_.reset();
  listener_ = std::make_unique<PgConnection>(context_.settings.connInfo(false));
  if (!listener_->exec("LISTEN quorvane_realtime").ok) {
    qWarning("realtime: cannot listen for changes, retrying");
    reconnect_.start();
    return;
  }
  PQsetnonblocking(listener_->raw(), 1);
  notifier_ = std::make_unique<QSocketNotifier>(PQsocket(listener_->raw()), QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] { readNotifications(); });
}

void RealtimeHub::readNotifications() {
  PGconn* conn = listener_->raw();
  if (!conn || !PQconsumeInput(conn) || PQstatus(conn) != CONNECTION_OK) {
    qWarning("realtime: change listener lost its connection, reconnecting");
    notifier_.reset();
    reconnect_.start();
    return;
  }
  QSet<QString> touched;
  while (PGnotify* n = PQnotifies(conn)) {
    auto item = std::make_shared<PendingEvent>();
    item->notice = QJsonDocument::fromJson(QByteArray(n->extra)).object();
    PQfreemem(n);
    const QString business = businessOf(item->notice);
    queues_[business].events.push_back(item);
    touched.insert(business);
  }
  for (const QString& business : std::as_const(touched)) advance(business);
}

QString RealtimeHub::businessOf(const QJsonObject& notice) const {
  if (notice.contains("account_disabled")) return notice.value("account_disabled").toString();
  if (notice.contains("session_ended")) {
    // The business whose channels the session holds; none when it holds none here.
    const QString session =
        QStringLiteral("staff:") + QString::number(notice.value("session_ended").toInteger());
    for (const Client* client : std::as_const(clients_)) {
      for (const Channel& c : client->channels) {
        if (c.session == session) return c.owner;
      }
    }
    return {};
  }
  return notice.value("owner_uid").toString();
}

void RealtimeHub::advance(const QString& business) {
  for (;;) {
    const auto queue = queues_.find(business);
    if (queue == queues_.end()) return;
    // Ready events go out in the order they were announced; the first one that is not gets the
    // business's one preparation, so a business never holds more than one delivery worker.
    while (!queue->events.empty() && queue->events.front()->ready) {
      const std::shared_ptr<PendingEvent> item = queue->events.front();
      queue->events.pop_front();
      if (item->event) handleEvent(*item);
    }
    if (queue->events.empty()) {
      queues_.erase(queue);
      return;
    }
    if (queue->preparing) return;
    if (!startPreparing(business, queue->events.front())) continue;  // ready at once
    queue->preparing = true;
    return;
  }
}

void RealtimeHub::prepared(const QString& business, const std::shared_ptr<PendingEvent>& item) {
  item->ready = true;
  const auto queue = queues_.find(business);
  if (queue != queues_.end()) queue->preparing = false;
  advance(business);
}

bool RealtimeHub::startPreparing(const QString& business,
                                 const std::shared_ptr<PendingEvent>& item) {
  if (!item->notice.contains("outbox_id")) return startReckoning(business, item, item->notice);
  // A large change was parked in the outbox; fetch it first.
  const QByteArray id = QByteArray::number(qint64(item->notice.value("outbox_id").toDouble()));
  deliveryPool_.run<PgParam>(
      [id](PgConnection& c) {
        return c.exec("SELECT internal.realtime_fetch($1::bigint)::text", {id}).scalar();
      },
      [this, business, item](PgParam payload) {
        if (!payload || !startReckoning(business, item, QJsonDocument::fromJson(*payload).object()))
          prepared(business, item);
      });
  return true;
}

bool RealtimeHub::startReckoning(const QString& business, const std::shared_ptr<PendingEvent>& item,
                                 const QJsonObject& event) {
  item->event = event;
  const QList<StaffSession> sessions = staffSessionsFor(event);
  if (sessions.isEmpty()) {
    item->ready = true;
    return false;
  }
  // The database says what each session may read of the rows, by the rules of its snapshot.
  QJsonArray list;
  for (const StaffSession& s : sessions)
    list.append(QJsonObject{{"token", s.token}, {"user", s.user}});
  const QByteArray eventJson = QJsonDocument(event).toJson(QJsonDocument::Compact);
  const QByteArray listJson = QJsonDocument(list).toJson(QJsonDocument::Compact);
  deliveryPool_.run<PgParam>(
      [eventJson, listJson](PgConnection& c) {
        return c
            .exec("SELECT internal.realtime_rows_for_sessions($1::jsonb, $2::jsonb)::text",
                  {eventJson, listJson})
            .scalar();
      },
      [this, business, item, sessions](PgParam answer) {
        // Without an answer no staff session hears of this change; its channels stay open.
        const QJsonArray rows = answer ? QJsonDocument::fromJson(*answer).array() : QJsonArray();
        for (qsizetype i = 0; i < qMin(rows.size(), sessions.size()); ++i) {
          const QJsonValue v = rows.at(i);
          item->staffRows.insert(sessions[i].session,
                                 v.isObject() ? std::optional(v.toObject()) : std::nullopt);
        }
        prepared(business, item);
      });
  return true;
}

namespace {

// The keys of the row that are listed; none when the list is not an array.
QJsonObject readablePart(const QJsonObject& row, const QJsonValue& keys) {
  QJsonObject part;
  for (const QJsonValue& key : keys.toArray()) {
    const auto it = row.constFind(key.toString());
    if (it != row.constEnd()) part.insert(it.key(), it.value());
  }
  return part;
}

// Whether the change's rows belong to the business: a row reaches only its own business's
// channels, whatever their filters name.
bool ofBusiness(const QString& owner, const QJsonObject& record, const QJsonObject& old) {
  const auto ownedBy = [&owner](const QJsonObject& row) {
    return row.isEmpty() || row.value("owner_uid").toString() == owner;
  };
  return !owner.isEmpty() && !(record.isEmpty() && old.isEmpty()) && ownedBy(record) &&
         ownedBy(old);
}

// The ids of the channel's subscriptions that the change of a row of that table matches.
template <typename Bindings>
QJsonArray matchingBindings(const Bindings& bindings, const QString& table,
                            const QJsonObject& record, const QJsonObject& old) {
  QJsonArray ids;
  for (const auto& b : bindings) {
    if (b.table != table) continue;
    const QJsonValue v = record.contains(b.column) ? record.value(b.column) : old.value(b.column);
    if (v.toString() == b.value) ids.append(b.id);
  }
  return ids;
}

}  // namespace

QList<RealtimeHub::StaffSession> RealtimeHub::staffSessionsFor(const QJsonObject& event) const {
  const QString table = event.value("table").toString();
  if (table.isEmpty()) return {};
  const QJsonObject record = event.value("new").toObject();
  const QJsonObject old = event.value("old").toObject();
  QList<StaffSession> sessions;
  QSet<QString> seen;
  for (const Client* client : std::as_const(clients_)) {
    if (client->closing) continue;
    for (const Channel& c : client->channels) {
      if (c.sessionToken.isEmpty() || seen.contains(c.session)) continue;
      if (!ofBusiness(c.owner, record, old)) continue;
      if (matchingBindings(c.bindings, table, record, old).isEmpty()) continue;
      seen.insert(c.session);
      sessions.append(StaffSession{c.session, c.sessionToken, c.staffUser});
    }
  }
  return sessions;
}

void RealtimeHub::handleEvent(const PendingEvent& item) {
  const QJsonObject& event = *item.event;
  if (event.contains("account_disabled")) {
    closeOwnerChannels(event.value("account_disabled").toString());
    return;
  }
  if (event.contains("session_ended")) {
    const QString session =
        QStringLiteral("staff:") + QString::number(event.value("session_ended").toInteger());
    closeChannelsWhere([&session](const Channel& c) { return c.session == session; });
    return;
  }
  dispatch(item);
}

void RealtimeHub::dispatch(const PendingEvent& item) {
  const QJsonObject& event = *item.event;
  const QString table = event.value("table").toString();
  const QJsonObject record = event.value("new").toObject();
  const QJsonObject old = event.value("old").toObject();
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  QSet<QString> endedSessions;
  for (Client* client : std::as_const(clients_)) {
    for (auto it = client->channels.constBegin(); it != client->channels.constEnd(); ++it) {
      if (it->expiresAt && it->expiresAt <= now) continue;  // the access token ran out
      if (!ofBusiness(it->owner, record, old)) continue;
      const QJsonArray ids = matchingBindings(it->bindings, table, record, old);
      if (ids.isEmpty()) continue;
      QJsonObject newRow = record;
      QJsonObject oldRow = old;
      if (!it->sessionToken.isEmpty()) {
        const auto readable = item.staffRows.constFind(it->session);
        if (readable == item.staffRows.constEnd()) continue;  // joined after the change came
        if (!readable.value()) {
          endedSessions.insert(it->session);
          continue;
        }
        newRow = readablePart(record, readable.value()->value("new"));
        oldRow = readablePart(old, readable.value()->value("old"));
        if (newRow.isEmpty() && oldRow.isEmpty()) continue;
      }
      send(client->socket, it.key(), "change",
           QJsonObject{{"ids", ids},
                       {"table", table},
                       {"type", eventName(event.value("type").toString())},
                       {"committed_at", event.value("committed_at")},
                       {"new", newRow},
                       {"old", oldRow}});
    }
  }
  // A session the database no longer knows (revoked, its owner disabled) hears nothing more.
  if (!endedSessions.isEmpty()) {
    closeChannelsWhere([&endedSessions](const Channel& c) {
      return !c.sessionToken.isEmpty() && endedSessions.contains(c.session);
    });
  }
  // A staff user who is deactivated, deleted or removed hears this last event and then nothing.
  if (table == QLatin1String("app_users")) {
    const bool gone = event.value("type").toString() == QLatin1String("DELETE") ||
                      record.value("deleted").toBool() ||
                      (record.contains("is_active") && !record.value("is_active").toBool(true));
    if (gone) {
      const QJsonObject row = record.isEmpty() ? old : record;
      closeStaffChannels(row.value("owner_uid").toString(), row.value("user_id").toString());
    }
  }
}

void RealtimeHub::addSocket(std::unique_ptr<QWebSocket> socket, const QByteArray& clientKey,
                            const QString& address) {
  // Sockets without a joined channel have a small budget of their own, and one address a share
  // of it, so sockets opened with the public client key alone cannot take the connections
  // signed-in devices need. A new socket takes the oldest one's place rather than being refused,
  // so a flood cannot keep a device from connecting and joining.
  if (Client* oldest = unjoinedSocketToEvict(address)) {
    oldest->closing = true;
    oldest->socket->abort();
  }
  auto* client = new Client;
  client->socket = socket.release();
  client->socket->setParent(this);
  client->clientKey = clientKey;
  client->address = address;
  client->arrival = ++arrivals_;
  client->lastHeard.start();
  client->withoutChannel.start();
  clients_.insert(client->socket, client);
  QWebSocket* ws = client->socket;
  // The largest message a device sends (a join with its subscriptions and token) is a few KiB.
  ws->setMaxAllowedIncomingMessageSize(quint64(context_.settings.realtimeMaxMessageBytes));
  ws->setMaxAllowedIncomingFrameSize(quint64(context_.settings.realtimeMaxMessageBytes));
  connect(ws, &QWebSocket::textMessageReceived, this, [this, ws](const QString& text) {
    Client* c = clientFor(ws);
    if (c && !c->closing) {
      c->lastHeard.restart();
      onMessage(c, text);
    }
  });
  connect(ws, &QWebSocket::disconnected, this, [this, ws] { forgetSocket(ws); });
}

void RealtimeHub::forgetSocket(QWebSocket* socket) {
  Client* client = clientFor(socket);
  if (!client || client->gone) return;
  client->gone = true;
  client->closing = true;
  // A write that fails (a peer that reset its connection) disconnects the socket at once, from
  // inside whatever loop was sending to it; the client leaves the lists after that loop.
  QMetaObject::invokeMethod(
      this,
      [this, socket] {
        delete clients_.take(socket);
        socket->deleteLater();
      },
      Qt::QueuedConnection);
}

RealtimeHub::Client* RealtimeHub::clientFor(QWebSocket* socket) { return clients_.value(socket); }

void RealtimeHub::onMessage(Client* client, const QString& text) {
  const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
  const QString type = message.value("type").toString();
  const QString channel = message.value("channel").toString();
  if (type == QLatin1String("heartbeat")) {
    reply(client->socket, message, {{"status", "ok"}});
  } else if (type == QLatin1String("join")) {
    join(client, message);
  } else if (type == QLatin1String("leave")) {
    client->channels.remove(channel);
    reply(client->socket, message, {{"status", "ok"}});
  } else if (type == QLatin1String("token")) {
    // A refreshed owner token extends the channel, but only for the same subject.
    const auto caller = callerFromToken(
        message.value("body").toObject().value("access_token").toString().toUtf8(), context_);
    auto it = client->channels.find(channel);
    if (caller && caller->role == RequestRole::User && it != client->channels.end()) {
      const auto claims = QJsonDocument::fromJson(caller->claimsJson).object();
      // Staff channels have no owner token to refresh; an owner's bindings all name its subject.
      bool sameSubject = it->expiresAt != 0;
      for (const Binding& b : it->bindings) sameSubject = sameSubject && b.value == caller->sub;
      if (sameSubject) it->expiresAt = qint64(claims.value("exp").toDouble());
    }
  } else {
    reply(client->socket, message, {{"status", "error"}, {"reason", "unknown frame type"}});
  }
}

void RealtimeHub::join(Client* client, const QJsonObject& message) {
  const QJsonObject body = message.value("body").toObject();
  QPointer<QWebSocket> socket(client->socket);
  const QString sessionToken = body.value("session_token").toString();
  if (!sessionToken.isEmpty()) {
    // The session is checked together with the user the device says it belongs to.
    const QString staffUser = body.value("user_id").toString();
    pool_.run<std::optional<Scope>>(
        [sessionToken, staffUser](PgConnection& c) -> std::optional<Scope> {
          const PgResult r = c.exec("SELECT internal.realtime_staff_scope($1, $2)::text",
                                    {sessionToken.toUtf8(), staffUser.toUtf8()});
          if (!r.ok || !r.scalar()) return std::nullopt;
          const QJsonObject s = QJsonDocument::fromJson(*r.scalar()).object();
          return Scope{s.value("owner").toString(), s.value("user").toString(), 0, sessionToken,
                       QStringLiteral("staff:") + QString::number(s.value("session").toInteger())};
        },
        [this, socket, message](std::optional<Scope> scope) {
          completeJoin(socket, message, scope);
        });
    return;
  }
  QByteArray token = body.value("access_token").toString().toUtf8();
  if (token.isEmpty()) token = client->clientKey;
  const auto caller = callerFromToken(token, context_);
  if (!caller || caller->role != RequestRole::User) {
    completeJoin(socket, message, std::nullopt);
    return;
  }
  // A signed token outlives the account it names: ask the database whether the owner may still
  // sign in.
  const auto claims = QJsonDocument::fromJson(caller->claimsJson).object();
  const Scope scope{caller->sub,
                    caller->sub,
                    qint64(claims.value("exp").toDouble()),
                    {},
                    QStringLiteral("owner:%1:%2").arg(caller->sub, caller->sessionId)};
  pool_.run<std::optional<bool>>(
      [owner = scope.owner](PgConnection& c) { return accountActive(c, owner); },
      [this, socket, message, scope](std::optional<bool> active) {
        completeJoin(socket, message, active == true ? std::optional<Scope>(scope) : std::nullopt);
      });
}

void RealtimeHub::completeJoin(QPointer<QWebSocket> socket, QJsonObject message,
                               std::optional<Scope> scope) {
  if (!socket) return;
  Client* client = clientFor(socket.data());
  if (!client || client->closing) return;
  if (!scope) {
    reply(socket, message, {{"status", "error"}, {"reason", "unauthorized"}});
    return;
  }
  const QString channelName = message.value("channel").toString();
  const QString refusal = joinRefusal(client, channelName, *scope);
  if (!refusal.isEmpty()) {
    reply(socket, message, {{"status", "error"}, {"reason", refusal}});
    return;
  }
  const QJsonArray changes = message.value("body").toObject().value("changes").toArray();
  Channel channel;
  channel.expiresAt = scope->expiresAt;
  channel.owner = scope->owner;
  channel.sessionToken = scope->sessionToken;
  channel.session = scope->session;
  if (!scope->sessionToken.isEmpty()) channel.staffUser = scope->user;
  QJsonArray accepted;
  int nextId = 1;
  for (const auto& value : changes) {
    const QJsonObject c = value.toObject();
    const QString table = c.value("table").toString();
    const QString filter = c.value("filter").toString();
    const int eq = filter.indexOf(QLatin1String("=eq."));
    const QString column = eq > 0 ? filter.left(eq) : QString();
    const QString filterValue = eq > 0 ? filter.mid(eq + 4) : QString();
    const bool allowed = kTables.contains(table) &&
                         ((column == QLatin1String("owner_uid") && filterValue == scope->owner) ||
                          (column == QLatin1String("user_id") && filterValue == scope->user));
    if (!allowed) {
      reply(
          socket, message,
          {{"status", "error"},
           {"reason",
            QStringLiteral("unauthorized subscription to %1 with filter %2").arg(table, filter)}});
      return;
    }
    Binding b{nextId++, table, column, filterValue};
    channel.bindings.append(b);
    accepted.append(QJsonObject{{"id", b.id}, {"table", table}, {"filter", filter}});
  }
  client->channels.insert(channelName, channel);
  reply(socket, message, {{"status", "ok"}, {"changes", accepted}});
}

void RealtimeHub::send(QWebSocket* socket, const QString& channel, const QString& type,
                       const QJsonObject& body, const QJsonValue& ref) {
  Client* client = clientFor(socket);
  if (!client || client->closing) return;
  QJsonObject m{{"channel", channel}, {"type", type}, {"body", body}};
  if (!ref.isUndefined() && !ref.isNull()) m.insert("ref", ref);
  const QByteArray text = QJsonDocument(m).toJson(QJsonDocument::Compact);
  // A device that does not read what it is sent must not make the gateway hold it.
  if (!roomFor(socket, text.size())) {
    dropSocket(client);
    return;
  }
  if (client->closing) return;  // writing out what was queued found the peer gone
  socket->sendTextMessage(QString::fromUtf8(text));
}

void RealtimeHub::reply(QWebSocket* socket, const QJsonObject& message, QJsonObject body) {
  send(socket, message.value("channel").toString(), "reply", body, message.value("ref"));
}

}  // namespace cloud
