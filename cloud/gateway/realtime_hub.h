// Realtime: the Phoenix-channel subset the devices use over /realtime/v1/websocket. Table
// changes arrive from PostgreSQL as NOTIFY events and go to the channels whose postgres_changes
// binding matches their table and filter. A join is authorised by an owner's access token or a
// staff session token, and only for that caller's own owner or user filter.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QWebSocket>
#include <memory>

#include "api.h"
#include "db_pool.h"

namespace cloud {

class RealtimeHub : public QObject {
 public:
  RealtimeHub(const ApiContext& context, DbPool& pool, QObject* parent = nullptr);
  ~RealtimeHub() override;

  void start();
  void addSocket(std::unique_ptr<QWebSocket> socket, const QByteArray& apiKey);

 private:
  struct Binding {
    int id = 0;
    QString table;
    QString column;
    QString value;
  };
  struct Channel {
    QString joinRef;
    QList<Binding> bindings;
    qint64 expiresAt = 0;  // 0: no expiry (staff session)
    QString staffUser;     // set for a channel joined with a staff session token
    QString sessionToken;
  };
  struct Client {
    QWebSocket* socket = nullptr;
    QByteArray apiKey;
    QHash<QString, Channel> channels;
  };
  struct Scope {
    QString owner;
    QString user;
    qint64 expiresAt = 0;
    QString sessionToken;
  };

  void onMessage(Client* client, const QString& text);
  void join(Client* client, const QJsonObject& message);
  void completeJoin(QPointer<QWebSocket> socket, QJsonObject message, std::optional<Scope> scope);
  void send(QWebSocket* socket, const QString& topic, const QString& event,
            const QJsonObject& payload, const QJsonValue& ref, const QJsonValue& joinRef = {});
  void reply(QWebSocket* socket, const QJsonObject& message, const QString& status,
             const QJsonObject& response);
  void connectListener();
  void readNotifications();
  void dispatch(const QJsonObject& event);
  void closeStaffChannels(const QString& userId);
  void revalidateStaffChannels();
  Client* clientFor(QWebSocket* socket);

  const ApiContext& context_;
  DbPool& pool_;
  std::unique_ptr<PgConnection> listener_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer reconnect_;
  QTimer revalidate_;
  QHash<QWebSocket*, Client*> clients_;
};

}  // namespace cloud
