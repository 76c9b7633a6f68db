#include "realtime_hub.h"

#include <libpq-fe.h>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QSet>

namespace cloud {
namespace {

const QStringList kTables = {"roles",     "role_permissions", "user_permission_overrides",
                             "app_users", "user_settings",    "user_devices"};

QString eventName(const QString& pgOp) {
  if (pgOp == QLatin1String("INSERT")) return QStringLiteral("INSERT");
  if (pgOp == QLatin1String("DELETE")) return QStringLiteral("DELETE");
  return QStringLiteral("UPDATE");
}

}  // namespace

RealtimeHub::RealtimeHub(const ApiContext& context, DbPool& pool, QObject* parent)
    : QObject(parent), context_(context), pool_(pool) {
  reconnect_.setSingleShot(true);
  reconnect_.setInterval(1000);
  connect(&reconnect_, &QTimer::timeout, this, [this] { connectListener(); });
  // A staff session can be revoked without any table event; check the open ones now and then.
  revalidate_.setInterval(60000);
  connect(&revalidate_, &QTimer::timeout, this, [this] { revalidateStaffChannels(); });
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
}

void RealtimeHub::closeStaffChannels(const QString& userId) {
  for (Client* client : std::as_const(clients_)) {
    for (auto it = client->channels.begin(); it != client->channels.end();) {
      if (!it->staffUser.isEmpty() && it->staffUser == userId) {
        send(client->socket, it.key(), "phx_close", {}, QJsonValue(), it->joinRef);
        it = client->channels.erase(it);
      } else {
        ++it;
      }
    }
  }
}

void RealtimeHub::revalidateStaffChannels() {
  // A session counts only together with its own user, so each pair is checked.
  QSet<QPair<QString, QString>> sessions;
  for (Client* client : std::as_const(clients_)) {
    for (const Channel& c : std::as_const(client->channels)) {
      if (!c.sessionToken.isEmpty()) sessions.insert({c.sessionToken, c.staffUser});
    }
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
          for (Client* client : std::as_const(clients_)) {
            for (auto it = client->channels.begin(); it != client->channels.end();) {
              if (it->sessionToken == token && it->staffUser == user) {
                send(client->socket, it.key(), "phx_close", {}, QJsonValue(), it->joinRef);
                it = client->channels.erase(it);
              } else {
                ++it;
              }
            }
          }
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
  while (PGnotify* n = PQnotifies(conn)) {
    const QJsonObject event = QJsonDocument::fromJson(QByteArray(n->extra)).object();
    PQfreemem(n);
    if (event.contains("outbox_id")) {
      const QByteArray id = QByteArray::number(qint64(event.value("outbox_id").toDouble()));
      pool_.run<PgParam>(
          [id](PgConnection& c) {
            return c.exec("SELECT internal.realtime_fetch($1::bigint)::text", {id}).scalar();
          },
          [this](PgParam payload) {
            if (payload) dispatch(QJsonDocument::fromJson(*payload).object());
          });
    } else {
      dispatch(event);
    }
  }
}

void RealtimeHub::dispatch(const QJsonObject& event) {
  const QString table = event.value("table").toString();
  const QJsonObject record = event.value("record").toObject();
  const QJsonObject old = event.value("old_record").toObject();
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  for (Client* client : std::as_const(clients_)) {
    for (auto it = client->channels.constBegin(); it != client->channels.constEnd(); ++it) {
      if (it->expiresAt && it->expiresAt <= now) continue;  // the access token ran out
      QJsonArray ids;
      for (const Binding& b : it->bindings) {
        if (b.table != table) continue;
        const QJsonValue v =
            record.contains(b.column) ? record.value(b.column) : old.value(b.column);
        if (v.toString() == b.value) ids.append(b.id);
      }
      if (ids.isEmpty()) continue;
      const QJsonObject data{{"schema", "public"},
                             {"table", table},
                             {"commit_timestamp", event.value("commit_timestamp")},
                             {"type", eventName(event.value("type").toString())},
                             {"eventType", eventName(event.value("type").toString())},
                             {"record", record},
                             {"old_record", old},
                             {"new", record},
                             {"old", old},
                             {"errors", QJsonValue()}};
      send(client->socket, it.key(), "postgres_changes", QJsonObject{{"ids", ids}, {"data", data}},
           QJsonValue());
    }
  }
  // A staff user who is deactivated, deleted or removed hears this last event and then nothing.
  if (table == QLatin1String("app_users")) {
    const bool gone = event.value("type").toString() == QLatin1String("DELETE") ||
                      record.value("deleted").toBool() ||
                      (record.contains("is_active") && !record.value("is_active").toBool(true));
    if (gone) closeStaffChannels(old.value("user_id").toString(record.value("user_id").toString()));
  }
}

void RealtimeHub::addSocket(std::unique_ptr<QWebSocket> socket, const QByteArray& apiKey) {
  auto* client = new Client;
  client->socket = socket.release();
  client->socket->setParent(this);
  client->apiKey = apiKey;
  clients_.insert(client->socket, client);
  QWebSocket* ws = client->socket;
  connect(ws, &QWebSocket::textMessageReceived, this, [this, ws](const QString& text) {
    if (Client* c = clientFor(ws)) onMessage(c, text);
  });
  connect(ws, &QWebSocket::disconnected, this, [this, ws] {
    delete clients_.take(ws);
    ws->deleteLater();
  });
}

RealtimeHub::Client* RealtimeHub::clientFor(QWebSocket* socket) { return clients_.value(socket); }

void RealtimeHub::onMessage(Client* client, const QString& text) {
  const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
  const QString event = message.value("event").toString();
  const QString topic = message.value("topic").toString();
  if (event == QLatin1String("heartbeat")) {
    reply(client->socket, message, "ok", {});
  } else if (event == QLatin1String("phx_join")) {
    join(client, message);
  } else if (event == QLatin1String("phx_leave")) {
    client->channels.remove(topic);
    reply(client->socket, message, "ok", {});
    send(client->socket, topic, "phx_close", {}, message.value("ref"), message.value("join_ref"));
  } else if (event == QLatin1String("access_token")) {
    // A refreshed owner token extends the channel, but only for the same subject.
    const auto caller = callerFromToken(
        message.value("payload").toObject().value("access_token").toString().toUtf8(), context_);
    auto it = client->channels.find(topic);
    if (caller && caller->role == RequestRole::Authenticated && it != client->channels.end()) {
      const auto claims = QJsonDocument::fromJson(caller->claimsJson).object();
      // Staff channels have no owner token to refresh; an owner's bindings all name its subject.
      bool sameSubject = it->expiresAt != 0;
      for (const Binding& b : it->bindings) sameSubject = sameSubject && b.value == caller->sub;
      if (sameSubject) it->expiresAt = qint64(claims.value("exp").toDouble());
    }
  } else {
    reply(client->socket, message, "error", QJsonObject{{"reason", "unknown event"}});
  }
}

void RealtimeHub::join(Client* client, const QJsonObject& message) {
  const QJsonObject payload = message.value("payload").toObject();
  QPointer<QWebSocket> socket(client->socket);
  const QString sessionToken =
      payload.value("session_token")
          .toString(payload.value("config").toObject().value("session_token").toString());
  if (!sessionToken.isEmpty()) {
    // The session is checked together with the user the device says it belongs to.
    const QString staffUser = payload.value("user_id").toString(
        payload.value("config").toObject().value("user_id").toString());
    pool_.run<std::optional<Scope>>(
        [sessionToken, staffUser](PgConnection& c) -> std::optional<Scope> {
          const PgResult r = c.exec("SELECT internal.realtime_staff_scope($1, $2)::text",
                                    {sessionToken.toUtf8(), staffUser.toUtf8()});
          if (!r.ok || !r.scalar()) return std::nullopt;
          const QJsonObject s = QJsonDocument::fromJson(*r.scalar()).object();
          return Scope{s.value("owner").toString(), s.value("user").toString(), 0, sessionToken};
        },
        [this, socket, message](std::optional<Scope> scope) {
          completeJoin(socket, message, scope);
        });
    return;
  }
  QByteArray token = payload.value("access_token").toString().toUtf8();
  if (token.isEmpty()) token = client->apiKey;
  const auto caller = callerFromToken(token, context_);
  std::optional<Scope> scope;
  if (caller && caller->role == RequestRole::Authenticated) {
    const auto claims = QJsonDocument::fromJson(caller->claimsJson).object();
    scope = Scope{caller->sub, caller->sub, qint64(claims.value("exp").toDouble()), {}};
  }
  completeJoin(socket, message, scope);
}

void RealtimeHub::completeJoin(QPointer<QWebSocket> socket, QJsonObject message,
                               std::optional<Scope> scope) {
  if (!socket) return;
  Client* client = clientFor(socket.data());
  if (!client) return;
  if (!scope) {
    reply(socket, message, "error", QJsonObject{{"reason", "unauthorized"}});
    return;
  }
  const QJsonArray changes = message.value("payload")
                                 .toObject()
                                 .value("config")
                                 .toObject()
                                 .value("postgres_changes")
                                 .toArray();
  Channel channel;
  channel.joinRef = message.value("join_ref").toString(message.value("ref").toString());
  channel.expiresAt = scope->expiresAt;
  channel.sessionToken = scope->sessionToken;
  if (!scope->sessionToken.isEmpty()) channel.staffUser = scope->user;
  QJsonArray accepted;
  int nextId = 1;
  for (const auto& value : changes) {
    const QJsonObject c = value.toObject();
    const QString table = c.value("table").toString();
    const QString filter = c.value("filter").toString();
    const QString schema = c.value("schema").toString(QStringLiteral("public"));
    const int eq = filter.indexOf(QLatin1String("=eq."));
    const QString column = eq > 0 ? filter.left(eq) : QString();
    const QString filterValue = eq > 0 ? filter.mid(eq + 4) : QString();
    const bool allowed = schema == QLatin1String("public") && kTables.contains(table) &&
                         ((column == QLatin1String("owner_uid") && filterValue == scope->owner) ||
                          (column == QLatin1String("user_id") && filterValue == scope->user));
    if (!allowed) {
      reply(socket, message, "error",
            QJsonObject{{"reason", QStringLiteral("unauthorized subscription to %1 with filter %2")
                                       .arg(table, filter)}});
      return;
    }
    Binding b{nextId++, table, column, filterValue};
    channel.bindings.append(b);
    accepted.append(QJsonObject{{"id", b.id},
                                {"event", c.value("event").toString(QStringLiteral("*"))},
                                {"schema", schema},
                                {"table", table},
                                {"filter", filter}});
  }
  client->channels.insert(message.value("topic").toString(), channel);
  reply(socket, message, "ok", QJsonObject{{"postgres_changes", accepted}});
  send(socket, message.value("topic").toString(), "system",
       QJsonObject{{"status", "ok"},
                   {"message", "Subscribed to PostgreSQL"},
                   {"extension", "postgres_changes"},
                   {"channel", message.value("topic")}},
       QJsonValue(), message.value("join_ref"));
}

void RealtimeHub::send(QWebSocket* socket, const QString& topic, const QString& event,
                       const QJsonObject& payload, const QJsonValue& ref,
                       const QJsonValue& joinRef) {
  QJsonObject m{{"topic", topic}, {"event", event}, {"payload", payload}, {"ref", ref}};
  if (!joinRef.isUndefined()) m.insert("join_ref", joinRef);
  socket->sendTextMessage(QString::fromUtf8(QJsonDocument(m).toJson(QJsonDocument::Compact)));
}

void RealtimeHub::reply(QWebSocket* socket, const QJsonObject& message, const QString& status,
                        const QJsonObject& response) {
  send(socket, message.value("topic").toString(), "phx_reply",
       QJsonObject{{"status", status}, {"response", response}}, message.value("ref"),
       message.value("join_ref"));
}

}  // namespace cloud
