// Realtime row changes over one WebSocket at /api/realtime. Every frame is a JSON object
// {"channel", "type", "ref", "body"}; a device joins named channels, each subscribing to changes
// of some tables filtered to its own owner or user. Table changes arrive from PostgreSQL as
// NOTIFY events and go to the channels whose subscription matches their table and filter. A join
// is authorised by an owner's access token or a staff session token, and only for that caller's
// own owner or user filter.
//
// Device -> gateway: "heartbeat" (channel "system"), "join" {"changes": [{"table", "filter"}],
// "access_token" | "session_token"}, "leave", "token" {"access_token"} (a refreshed token
// extends the channel). Gateway -> device: "reply" {"status": "ok", "changes": [{"id", ...}]} or
// {"status": "error", "reason"} answering the frame with the same ref, "change" {"ids", "table",
// "type", "committed_at", "new", "old"}, "closed" when the gateway ends a channel (staff session
// revoked, account disabled), "error" {"reason": "token_expired"} when the owner token a channel
// was joined with ran out (the device joins again with a fresh one).
//
// Changes of one business go out in the order PostgreSQL announced them, also when a large one
// has to be fetched from the outbox first; each business has its own queue, so one business's
// changes never wait for another's. A staff channel hears only what its session may read of a row,
// as the database answers for it (the owner's channels carry the owner's own rows whole), and a
// staff session's channels close as soon as the database announces that the session ended.
//
// Limits: sockets without a channel have a budget, overall and per address, in which a new one
// takes the oldest one's place; joined sockets and channels are capped per session and per owner;
// a socket whose unsent output would grow past its cap is closed.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <QWebSocket>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "api.h"
#include "db_pool.h"

namespace cloud {

class RealtimeHub : public QObject {
 public:
  // Joins and channel checks run on pool; preparing events (large ones fetched, staff rights
  // reckoned) on deliveryPool, so a busy business never holds up another's joins.
  RealtimeHub(const ApiContext& context, DbPool& pool, DbPool& deliveryPool,
              QObject* parent = nullptr);
  ~RealtimeHub() override;

  void start();
  // A new socket from the client address (the device's, not a front's).
  void addSocket(std::unique_ptr<QWebSocket> socket, const QByteArray& clientKey,
                 const QString& address);

 private:
  struct Binding {
    int id = 0;
    QString table;
    QString column;
    QString value;
  };
  struct Channel {
    QList<Binding> bindings;
    qint64 expiresAt = 0;  // 0: no expiry (staff session)
    QString owner;         // the owner whose rows the channel carries
    QString staffUser;     // set for a channel joined with a staff session token
    QString sessionToken;
    // "staff:<session id>" or "owner:<subject>:<sign-in session>": what the per-session caps
    // count, and how a staff session's end finds its channels.
    QString session;
  };
  struct Client {
    QElapsedTimer lastHeard;       // since the device's last frame
    QElapsedTimer withoutChannel;  // since it last held no channel (or connected)
    QWebSocket* socket = nullptr;
    QByteArray clientKey;
    QString address;
    quint64 arrival = 0;   // order of connection, for evicting the oldest waiting socket
    bool closing = false;  // being closed: sent nothing more, counted against no cap
    bool gone = false;     // disconnected: forgotten as soon as the running loop is done
    QHash<QString, Channel> channels;
  };
  struct Scope {
    QString owner;
    QString user;
    qint64 expiresAt = 0;
    QString sessionToken;
    QString session;
  };
  // A notification in announcement order; ready once its event is known (a large one is
  // fetched from the outbox first; none when that failed) and the staff sessions it goes to
  // know what they may read of it.
  struct PendingEvent {
    QJsonObject notice;  // as announced
    bool ready = false;
    std::optional<QJsonObject> event;
    // By session: {"new", "old"}, the keys of each row that staff session may read (null: none
    // of it); none once the session has ended.
    QHash<QString, std::optional<QJsonObject>> staffRows;
  };
  struct StaffSession {
    QString session;
    QString token;
    QString user;
  };

  void onMessage(Client* client, const QString& text);
  void join(Client* client, const QJsonObject& message);
  void completeJoin(QPointer<QWebSocket> socket, QJsonObject message, std::optional<Scope> scope);
  void send(QWebSocket* socket, const QString& channel, const QString& type,
            const QJsonObject& body, const QJsonValue& ref = {});
  void reply(QWebSocket* socket, const QJsonObject& message, QJsonObject body);
  void connectListener();
  void readNotifications();
  // The business (owner) a notification belongs to; events of one business go out in order,
  // and no business's events wait for another's.
  QString businessOf(const QJsonObject& notice) const;
  // Sends the business's ready events and starts preparing the next one.
  void advance(const QString& business);
  // Starts preparing the item on a delivery worker: true when that work is under way, false when
  // the item is ready at once.
  bool startPreparing(const QString& business, const std::shared_ptr<PendingEvent>& item);
  // Fills the item with the event and, when staff channels subscribe to it, asks what each of
  // their sessions may read of it: true while that is asked, false when the item is ready.
  bool startReckoning(const QString& business, const std::shared_ptr<PendingEvent>& item,
                      const QJsonObject& event);
  void prepared(const QString& business, const std::shared_ptr<PendingEvent>& item);
  QList<StaffSession> staffSessionsFor(const QJsonObject& event) const;
  void handleEvent(const PendingEvent& item);
  void dispatch(const PendingEvent& item);
  // Ends every channel the predicate picks, telling its device "closed".
  void closeChannelsWhere(const std::function<bool(const Channel&)>& pick);
  void closeOwnerChannels(const QString& ownerId);
  // The channels of the business's staff user.
  void closeStaffChannels(const QString& ownerId, const QString& userId);
  // Closes sockets that never joined a channel in time or went silent.
  void closeIdleSockets();
  void closeSocket(Client* client);
  void revalidateChannels();
  void expireChannels();
  Client* clientFor(QWebSocket* socket);

  // Limits (realtime_hub_limits.cpp).
  // The waiting socket a new one from the address replaces; none while there is room.
  Client* unjoinedSocketToEvict(const QString& address) const;
  // Why the client may not join the channel in the scope's session; empty when it may.
  QString joinRefusal(const Client* client, const QString& channelName, const Scope& scope) const;
  // Whether the socket can take a frame of that size without going over its unsent-bytes cap.
  bool roomFor(QWebSocket* socket, qint64 bytes) const;
  // Cuts a socket off at once, after the running loop is done with it.
  void dropSocket(Client* client);
  // Forgets a disconnected socket's client, its channels and what they counted, once; never
  // while a loop walks the clients or their channels.
  void forgetSocket(QWebSocket* socket);

  const ApiContext& context_;
  DbPool& pool_;
  DbPool& deliveryPool_;
  std::unique_ptr<PgConnection> listener_;
  std::unique_ptr<QSocketNotifier> notifier_;
  QTimer reconnect_;
  QTimer revalidate_;
  QTimer expiry_;
  QHash<QWebSocket*, Client*> clients_;
  // Events waiting to go out, per business; at most one of each business is being prepared.
  struct BusinessQueue {
    std::deque<std::shared_ptr<PendingEvent>> events;
    bool preparing = false;
  };
  QHash<QString, BusinessQueue> queues_;
  quint64 arrivals_ = 0;
};

}  // namespace cloud
