// The realtime client against a small in-process realtime server: heartbeats, a dead connection,
// refused joins and the routing of change events to listeners.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebSocket>
#include <QWebSocketServer>

#include "backend/support/run_task.h"
#include "platform/in_memory_secure_store.h"
#include "services/backend/backend_client.h"
#include "services/backend/realtime_channel.h"
#include "services/backend/realtime_client.h"

namespace {

// Drives the realtime client against a scripted server in the same process, so a test can choose
// how the peer behaves and read back what the client sent. The fake has no thread of its own: its
// handlers run on the test's event loop, and its counters move only while a wait lets that loop
// run. A test usually sets the fake's switches, registers listeners on a channel, subscribes,
// waits for a condition, and then checks the recorded joins, statuses or changes. The last two
// tests put a client in front of a port where no realtime server answers yet.
class FakeRealtimeServer {
 public:
  explicit FakeRealtimeServer(bool listening = true)
      : server_(QStringLiteral("fake"), QWebSocketServer::NonSecureMode) {
    if (listening) server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QWebSocketServer::newConnection, [this] {
      while (QWebSocket* socket = server_.nextPendingConnection()) {
        sockets.append(socket);
        QObject::connect(socket, &QWebSocket::textMessageReceived, socket,
                         [this, socket](const QString& text) { onMessage(socket, text); });
      }
    });
  }

  // The port is assigned by the system when listening starts and is 0 before that, so the address
  // is useful only once the server listens.
  QUrl endpoint() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()));
  }
  // Brings up a server built with listening=false on a port the client already has in its config.
  // The result is false when the port cannot be bound.
  bool listenOn(quint16 port) { return server_.listen(QHostAddress::LocalHost, port); }

  // Sends to the newest connection, because sockets from before a reconnect stay in the list. At
  // least one client must have connected, as last() needs a non-empty list.
  void push(const QString& channel, const QJsonObject& body) {
    send(sockets.last(), {{"channel", channel}, {"type", "change"}, {"body", body}});
  }

  // When false, heartbeats are still counted but get no reply, which looks to the client like a
  // dead connection.
  bool answerHeartbeats = true;
  // Joins still to be refused, counted down by one for each refusal: with 2, the first and second
  // join fail and the third is accepted.
  int refuseJoins = 0;
  // Holds refused joins as well as accepted ones, in order of arrival.
  QList<QJsonObject> joins;
  int heartbeats = 0;
  // Grows by one for each accepted connection and never shrinks, so its size tells how often the
  // client connected. The web socket server is the parent of these sockets and deletes them.
  QList<QWebSocket*> sockets;

 private:
  static void send(QWebSocket* socket, const QJsonObject& message) {
    socket->sendTextMessage(
        QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
  }
  // Channel and ref are copied from the request, so the reply names the very message it answers.
  static void reply(QWebSocket* socket, const QJsonObject& message, QJsonObject body) {
    send(socket, {{"channel", message["channel"]},
                  {"type", "reply"},
                  {"ref", message["ref"]},
                  {"body", body}});
  }

  void onMessage(QWebSocket* socket, const QString& text) {
    const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
    const QString type = message["type"].toString();
    if (type == "heartbeat") {
      ++heartbeats;
      if (answerHeartbeats) reply(socket, message, {{"status", "ok"}});
    } else if (type == "join") {
      joins.append(message);
      if (refuseJoins > 0) {
        --refuseJoins;
        reply(socket, message, {{"status", "error"}, {"reason", "unauthorized"}});
        return;
      }
      QJsonArray accepted;
      // Ids follow the order of the listeners in the join: the first gets 101, the second 102.
      // Counting starts afresh for each join, so two channels can hold the same ids and only the
      // channel name tells them apart.
      int id = 100;
      for (const QJsonValue& change : message["body"]["changes"].toArray()) {
        QJsonObject withId = change.toObject();
        withId.insert("id", ++id);
        accepted.append(withId);
      }
      reply(socket, message, {{"status", "ok"}, {"changes", accepted}});
    }
  }

  QWebSocketServer server_;
};

class RealtimeClientFake : public ::testing::Test {
 protected:
  BackendConfig config() const {
    BackendConfig c;
    c.endpoint = server.endpoint();
    c.clientKey = "client-key";
    // Short times let a test see several heartbeats and reconnects within a fraction of a second.
    c.heartbeatInterval = std::chrono::milliseconds(100);
    c.reconnectMinDelay = std::chrono::milliseconds(50);
    c.reconnectMaxDelay = std::chrono::milliseconds(200);
    return c;
  }

  // The order of these members matters: config() reads the server's port while the client is being
  // built, so the server must already be listening, and the store must exist before the client and
  // go after it.
  FakeRealtimeServer server;
  InMemorySecureStore store;
  BackendClient client{config(), store};
  QList<RealtimeSubscribeStatus> statuses;
};

TEST_F(RealtimeClientFake, JoinCarriesTheListenersAndHeartbeatsFollow) {
  client.channel("access-control:o1")
      ->onRowChanges("*", "roles", "owner_uid=eq.o1", {})
      .onRowChanges("update", "app_users", "owner_uid=eq.o1", {})
      .subscribe([this](RealtimeSubscribeStatus s, const QString&) { statuses << s; });
  // Two heartbeats, not one, show that the timer repeats. The single join checked next shows that
  // answered heartbeats leave the channel alone.
  ASSERT_TRUE(waitUntil([&] { return server.heartbeats >= 2; }));
  ASSERT_EQ(server.joins.size(), 1);
  const QJsonObject join = server.joins[0];
  EXPECT_EQ(join["channel"].toString(), "access-control:o1");
  const QJsonArray changes = join["body"]["changes"].toArray();
  ASSERT_EQ(changes.size(), 2);
  EXPECT_EQ(changes[0]["table"].toString(), "roles");
  EXPECT_EQ(changes[0]["filter"].toString(), "owner_uid=eq.o1");
  EXPECT_EQ(changes[1]["table"].toString(), "app_users");
  // Nobody is signed in: no user token travels.
  EXPECT_FALSE(join["body"].toObject().contains("access_token"));
  EXPECT_EQ(statuses, QList<RealtimeSubscribeStatus>{RealtimeSubscribeStatus::Subscribed});
}

TEST_F(RealtimeClientFake, AStaffJoinCarriesTheSessionToken) {
  client.setStaffSession(QStringLiteral("staff-token"), QStringLiteral("staff-1"));
  client.channel("device-slot:staff-1")
      ->onRowChanges("*", "user_devices", "user_id=eq.staff-1", {})
      .subscribe();
  ASSERT_TRUE(waitUntil([&] { return server.joins.size() == 1; }));
  const QJsonObject body = server.joins[0]["body"].toObject();
  EXPECT_EQ(body["session_token"].toString(), "staff-token");
  EXPECT_FALSE(body.contains("access_token"));
}

TEST_F(RealtimeClientFake, AnUnansweredHeartbeatDropsTheConnectionAndRejoins) {
  server.answerHeartbeats = false;
  client.channel("t")
      ->onRowChanges("*", "roles", {}, {})
      .subscribe([this](RealtimeSubscribeStatus s, const QString&) { statuses << s; });
  // The fake accepts the first join, so a second one can come only from a client that gave up the
  // connection and joined again.
  ASSERT_TRUE(waitUntil([&] { return server.joins.size() >= 2; }));
  EXPECT_GE(server.sockets.size(), 2);
  // Only the first three statuses are compared, since heartbeats stay unanswered and the cycle may
  // already have gone further.
  EXPECT_EQ(statuses.mid(0, 3),
            (QList<RealtimeSubscribeStatus>{RealtimeSubscribeStatus::Subscribed,
                                            RealtimeSubscribeStatus::ChannelError,
                                            RealtimeSubscribeStatus::Subscribed}));
}

TEST_F(RealtimeClientFake, ARefusedJoinIsRetried) {
  server.refuseJoins = 2;
  QStringList errors;
  client.channel("t")
      ->onRowChanges("*", "roles", {}, {})
      .subscribe([&](RealtimeSubscribeStatus s, const QString& error) {
        statuses << s;
        if (!error.isEmpty()) errors << error;
      });
  ASSERT_TRUE(waitUntil([&] { return statuses.contains(RealtimeSubscribeStatus::Subscribed); }));
  // Two refusals and the accepted join make three.
  EXPECT_EQ(server.joins.size(), 3);
  EXPECT_EQ(errors, (QStringList{"unauthorized", "unauthorized"}));
}

TEST_F(RealtimeClientFake, EventsReachTheListenersTheServerNamed) {
  QList<RealtimeChange> roles;
  QList<RealtimeChange> users;
  RealtimeChannel* channel = client.channel("c");
  channel->onRowChanges("*", "roles", {}, [&](const RealtimeChange& c) { roles << c; })
      .onRowChanges("*", "app_users", {}, [&](const RealtimeChange& c) { users << c; })
      .subscribe();
  ASSERT_TRUE(waitUntil([&] { return channel->isJoined(); }));

  // Id 102 belongs to the second listener, app_users, by the fake's numbering from 101.
  QJsonObject update{{"ids", QJsonArray{102}},
                     {"table", "app_users"},
                     {"type", "UPDATE"},
                     {"new", QJsonObject{{"user_id", "u"}, {"is_active", false}}},
                     {"old", QJsonObject{{"user_id", "u"}, {"is_active", true}}}};
  server.push("c", update);
  // Without ids the table and event decide.
  QJsonObject insert = update;
  insert.remove("ids");
  insert["table"] = "roles";
  insert["type"] = "INSERT";
  server.push("c", insert);
  // Another channel reaches nobody here.
  update["ids"] = QJsonArray{101, 102};
  // These ids match both listeners of channel "c", so only the channel name keeps the change away
  // from them.
  server.push("other", update);
  ASSERT_TRUE(waitUntil([&] { return users.size() == 1 && roles.size() == 1; }));

  EXPECT_EQ(users[0].eventType, "UPDATE");
  EXPECT_FALSE(users[0].newRow["is_active"].toBool());
  EXPECT_TRUE(users[0].oldRow["is_active"].toBool());
  EXPECT_EQ(roles[0].eventType, "INSERT");
  // Give a stray delivery the chance to show up.
  waitUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(users.size(), 1);
  EXPECT_EQ(roles.size(), 1);
}

TEST_F(RealtimeClientFake, RemovingTheLastChannelClosesTheSocket) {
  RealtimeChannel* channel = client.channel("c");
  channel->onRowChanges("*", "roles", {}, {}).subscribe();
  ASSERT_TRUE(waitUntil([&] { return channel->isJoined(); }));
  runTask(client.removeChannel(channel));
  EXPECT_TRUE(waitUntil([&] { return !client.realtime().isConnected(); }));
  const int joins = server.joins.size();
  // A condition that never holds turns waitUntil into a pause that keeps events running. 300 ms is
  // longer than the 200 ms maximum reconnect delay, so a reconnect still planned would show up as
  // a new join or socket.
  waitUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_EQ(server.joins.size(), joins);  // no reconnect for nobody
  EXPECT_EQ(server.sockets.size(), 1);
}

TEST(RealtimeClientStart, ConnectsOnceTheServerComesUp) {
  quint16 port = 0;
  {
    // The probe has the system pick a free port and releases it at the end of the block, leaving a
    // known port on which nothing listens.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    port = probe.serverPort();
  }
  FakeRealtimeServer server(false);
  InMemorySecureStore store;
  BackendConfig config;
  config.endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
  config.reconnectMinDelay = std::chrono::milliseconds(50);
  config.reconnectMaxDelay = std::chrono::milliseconds(200);
  BackendClient client(config, store);
  RealtimeChannel* channel = client.channel("t");
  channel->onRowChanges("*", "roles", {}, {}).subscribe();

  // Refused attempts first; the client keeps trying.
  waitUntil([] { return false; }, std::chrono::milliseconds(400));
  ASSERT_TRUE(server.listenOn(port));
  EXPECT_TRUE(waitUntil([&] { return channel->isJoined(); }, std::chrono::seconds(5)));
}

// While the gateway is down the front answers the socket's opening with an error page and keeps
// the connection: the refused opening counts as a failure and is tried again on the back-off, so
// the channel is joined soon after the server is back.
TEST(RealtimeClientStart, ARefusedOpeningIsRetriedUntilTheServerIsBack) {
  QTcpServer front;
  ASSERT_TRUE(front.listen(QHostAddress::LocalHost));
  const quint16 port = front.serverPort();
  int openings = 0;
  // Keeps the refused connections so the test itself can end them later; the front never closes
  // one.
  QList<QTcpSocket*> held;
  QObject::connect(&front, &QTcpServer::newConnection, [&] {
    while (QTcpSocket* socket = front.nextPendingConnection()) {
      held << socket;
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [&openings, socket] {
        socket->readAll();
        ++openings;
        // An empty body with keep-alive makes the answer complete while the connection stays open,
        // so the client gets no disconnect to react to and must act on the 502 itself.
        socket->write(
            "HTTP/1.1 502 Bad Gateway\r\nContent-Type: text/html\r\n"
            "Content-Length: 0\r\nConnection: keep-alive\r\n\r\n");
      });
    }
  });
  InMemorySecureStore store;
  BackendConfig config;
  config.endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
  config.reconnectMinDelay = std::chrono::milliseconds(50);
  config.reconnectMaxDelay = std::chrono::milliseconds(200);
  BackendClient client(config, store);
  RealtimeChannel* channel = client.channel("t");
  channel->onRowChanges("*", "roles", {}, {}).subscribe();

  // The first opening comes from subscribing; a second one proves a retry.
  ASSERT_TRUE(waitUntil([&] { return openings >= 2; }, std::chrono::seconds(5)))
      << "a refused opening was not tried again: " << openings;
  // close() only stops the listening and leaves accepted sockets open, so those are deleted
  // separately before the real server takes over the port.
  front.close();
  qDeleteAll(held);
  FakeRealtimeServer server(false);
  ASSERT_TRUE(server.listenOn(port));
  EXPECT_TRUE(waitUntil([&] { return channel->isJoined(); }, std::chrono::seconds(5)));
}

}  // namespace
