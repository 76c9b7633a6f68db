// Connection-level limits as a client meets them: through the front (nginx) that is the one
// public entry, and, for the gateway's own guards behind it, directly at a gateway with small
// limits. Every case runs on loopback, holds at most a few hundred MB and stops by itself; the
// verdicts are what the processes answered and held, never how long it took.
#include <gtest/gtest.h>

#include <QFile>
#include <QThread>
#include <QUrl>
#include <memory>
#include <vector>

#include "cloud_test_env.h"
#include "raw_connection.h"

using namespace cloudtest;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

quint16 frontPort() { return quint16(QUrl(Backend::url()).port()); }
quint16 directPort() { return quint16(QUrl(Backend::directUrl()).port()); }

// The status of the first answer in the bytes, 0 when none came.
int statusOf(const QByteArray& received) {
  if (!received.startsWith("HTTP/1.1 ")) return 0;
  return received.mid(9, 3).toInt();
}

// Answers in the bytes (status lines of complete heads).
int answersIn(const QByteArray& received) { return int(received.count("HTTP/1.1 ")); }

QByteArray handshake(const QByteArray& path, const QByteArray& extraHeaders) {
  return "GET " + path + "?client_key=" + Backend::clientKey() + " HTTP/1.1\r\nHost: g\r\n" +
         extraHeaders + "\r\n";
}

const QByteArray kWebSocketHeaders =
    "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
    "Sec-WebSocket-Version: 13\r\n";

// A head that declares a body, then only a little of it.
QByteArray postHead(const QByteArray& path, qint64 declared, const QString& bearer = {}) {
  return "POST " + path + " HTTP/1.1\r\nHost: g\r\nX-Quorvane-Client-Key: " + Backend::clientKey() +
         "\r\nAuthorization: Bearer " +
         (bearer.isEmpty() ? Backend::clientKey() : bearer.toUtf8()) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(declared) +
         "\r\n\r\n";
}

QByteArray signInBody(const Owner& owner) {
  return R"({"grant_type":"password","email":")" + owner.email.toUtf8() +
         R"(","password":"correct horse"})";
}

// A stored public object of the given size, for answers large enough to matter.
QString storeStamp(const Owner& owner, qint64 bytes) {
  const QString path = "/api/storage/stamps/" + owner.uid + "/" + uniqueId("big") + ".bin";
  const Response stored = Backend::request("PUT", path, QByteArray(bytes, 's'), owner.accessToken,
                                           {{"Content-Type", "application/octet-stream"}});
  EXPECT_EQ(stored.status, 200) << stored.body.constData();
  return path;
}

// Sends the same GET on one connection, one at a time, and never reads the answers.
void pipelineUnread(RawConnection& connection, const QString& path, int requests) {
  for (int i = 0; i < requests; ++i) {
    connection.send(httpRequest("GET", path));
    QThread::msleep(30);
  }
}

}  // namespace

// The front is the one entry: it serves the API, passes a WebSocket handshake to the realtime
// path only, and answers what it refuses in the gateway's error form.
TEST(FrontLimits, TheFrontPassesOnlyACompleteHandshakeOnTheRealtimePath) {
  struct Case {
    const char* name;
    QByteArray head;
    int status;
  };
  const QList<Case> cases = {
      {"complete handshake", handshake("/api/realtime", kWebSocketHeaders), 101},
      {"upgrade without Connection",
       handshake("/api/realtime",
                 "Upgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                 "Sec-WebSocket-Version: 13\r\n"),
       400},
      {"no key", handshake("/api/realtime", "Upgrade: websocket\r\nConnection: Upgrade\r\n"), 400},
      // Elsewhere the upgrade offer is dropped and the request is served as plain HTTP.
      {"other path", handshake("/health", kWebSocketHeaders), 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(frontPort());
    connection.send(c.head);
    EXPECT_EQ(statusOf(connection.readUntilContains("\r\n\r\n", 10000)), c.status)
        << connection.received().left(300).constData();
  }
}

TEST(FrontLimits, TheFrontCapsBodiesByPathBeforeTheyArrive) {
  const Owner owner = Backend::newOwner("frontcap");
  struct Case {
    QByteArray path;
    qint64 declared;
    bool refused;
  };
  const QByteArray stamp = "/api/storage/stamps/" + owner.uid.toUtf8() + "/cap.bin";
  const QList<Case> cases = {
      {"/api/auth/token", 32 * 1024, true},
      {"/api/rpc/pull_owner_settings", 5 * kMiB, true},
      {"/api/tables/parties", 5 * kMiB, true},
      {stamp, 11 * kMiB, true},
      {"/api/rpc/pull_owner_settings", 1000, false},
      {stamp, 2 * kMiB, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.path + ' ' + QByteArray::number(c.declared)).constData());
    RawConnection connection(frontPort());
    connection.send(postHead(c.path, c.declared, owner.accessToken) + QByteArray(512, ' '));
    const QByteArray answer = connection.readUntilContains("\r\n\r\n", c.refused ? 10000 : 1500);
    if (c.refused) {
      EXPECT_EQ(statusOf(answer), 413) << answer.left(300).constData();
      EXPECT_TRUE(connection.readUntilContains("QV123", 5000).contains("QV123"));
    } else {
      // Still being read: the body is within its path's cap.
      EXPECT_EQ(statusOf(answer), 0) << answer.left(300).constData();
    }
  }
}

TEST(FrontLimits, ConnectionsPerAddressAndRequestsPerConnectionAreCapped) {
  // Requests in progress from one address beyond its cap are refused with the gateway's 503.
  const QString address = randomLoopbackAddress();
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 270; ++i) {
    held.push_back(std::make_unique<RawConnection>(frontPort(), address));
    held.back()->send(postHead("/api/rpc/pull_owner_settings", 1000) + "{");
  }
  QThread::msleep(500);
  int refused = 0;
  for (const auto& connection : held) {
    const QByteArray answer = connection->readUntilContains("\r\n\r\n", 5);
    if (statusOf(answer) == 503) ++refused;
  }
  EXPECT_GE(refused, 270 - 256);
  EXPECT_LE(refused, 270 - 250);
  held.clear();

  // One connection serves a bounded number of requests, then closes.
  RawConnection connection(frontPort(), randomLoopbackAddress());
  QByteArray pipeline;
  for (int i = 0; i < 1010; ++i) pipeline += httpRequest("GET", "/no-such-path");
  connection.send(pipeline);
  EXPECT_TRUE(connection.closedWithin(30000));
  EXPECT_EQ(answersIn(connection.received()), 1000);
}

// Per-address limits count the client nginx saw: the header naming it is believed from the front
// alone, and the front overwrites whatever the client sent in it.
TEST(FrontLimits, TheClientAddressHeaderIsBelievedOnlyFromTheFront) {
  const int perAddress =
      Backend::adminScalar(
          "SELECT value FROM internal.settings WHERE key = 'sign_in_failures_per_address'")
          .toInt();
  ASSERT_GT(perAddress, 0);
  for (const quint16 port : {frontPort(), directPort()}) {
    SCOPED_TRACE(port == frontPort() ? "through the front" : "at the gateway");
    const QString address = randomLoopbackAddress();
    int limited = 0;
    for (int attempt = 0; attempt < perAddress + 2; ++attempt) {
      // Each guess names another client and another account, so only the real address links
      // them.
      const QByteArray body = R"({"grant_type":"password","email":")" +
                              uniqueId("nobody").toUtf8() +
                              R"(@example.com","password":"wrong guess"})";
      QByteArray request = httpRequest("POST", "/api/auth/token", Backend::clientKey(), body);
      request.replace("\r\n\r\n", "\r\nX-Quorvane-Client-Address: " +
                                      randomLoopbackAddress().toUtf8() + "\r\n\r\n");
      RawConnection connection(port, address);
      connection.send(request);
      const int status = statusOf(connection.readUntilContains("\r\n\r\n", 10000));
      EXPECT_TRUE(status == 400 || status == 429) << status;
      if (status == 429) ++limited;
    }
    EXPECT_GE(limited, 1);
  }
}

// Issue 43, fault 1. An upgrade offer that is not a complete WebSocket handshake is refused by the
// gateway's guard itself, so it never stops watching a connection that still speaks HTTP.
TEST(FrontLimits, TheGatewayRefusesUpgradeOffersThatAreNoHandshake) {
  ExtraGateway gateway({{"max_body_bytes", kMiB}, {"header_timeout_seconds", 1}});
  ASSERT_TRUE(gateway.started());
  struct Case {
    const char* name;
    QByteArray head;
  };
  const QList<Case> cases = {
      {"upgrade without Connection",
       handshake("/api/realtime",
                 "Upgrade: websocket\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                 "Sec-WebSocket-Version: 13\r\n")},
      {"another protocol",
       handshake("/api/realtime", "Upgrade: h2c\r\nConnection: Upgrade\r\nHTTP2-Settings: x\r\n")},
      {"no key", handshake("/api/realtime", "Upgrade: websocket\r\nConnection: Upgrade\r\n")},
      {"with a body", "POST /api/realtime?client_key=" + Backend::clientKey() +
                          " HTTP/1.1\r\nHost: g\r\n" + kWebSocketHeaders +
                          "Content-Length: 5\r\n\r\nhello"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(gateway.port(), randomLoopbackAddress());
    // Behind the offer, a body far over the cap: it must never be taken in.
    connection.send(c.head + postHead("/api/rpc/pull_owner_settings", 64 * kMiB) +
                    QByteArray(64 * 1024, ' '));
    const QByteArray answer = connection.readUntilContains("\r\n\r\n", 10000);
    EXPECT_EQ(statusOf(answer), 400) << answer.left(300).constData();
    EXPECT_TRUE(connection.closedWithin(10000));
    EXPECT_EQ(answersIn(connection.received()), 1) << connection.received().constData();
  }

  RawConnection proper(gateway.port(), randomLoopbackAddress());
  proper.send(handshake("/api/realtime", kWebSocketHeaders));
  EXPECT_EQ(statusOf(proper.readUntilContains("\r\n\r\n", 10000)), 101)
      << proper.received().left(300).constData();
  // Once the handshake completed, the HTTP time-outs no longer apply.
  EXPECT_FALSE(proper.closedWithin(2500));
}

// A refused realtime upgrade gets one answer and the connection closes: nothing more is written
// after it, which the front would otherwise log as an upstream sending more than it announced.
TEST(FrontLimits, ARefusedUpgradeIsAnsweredOnceAndClosed) {
  struct Case {
    const char* name;
    QByteArray head;
    int status;
  };
  const QByteArray badKey =
      "GET /api/realtime?client_key=not-a-key HTTP/1.1\r\nHost: g\r\n" + kWebSocketHeaders + "\r\n";
  const QList<Case> cases = {
      {"no valid client key", badKey, 401},
      {"not the realtime path", handshake("/api/elsewhere", kWebSocketHeaders), 404},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RawConnection connection(directPort(), randomLoopbackAddress());
    connection.send(c.head);
    EXPECT_TRUE(connection.closedWithin(10000));
    EXPECT_EQ(statusOf(connection.received()), c.status)
        << connection.received().left(300).constData();
    EXPECT_EQ(answersIn(connection.received()), 1) << connection.received().constData();
  }

  QFile log(Backend::folder() + "/nginx/error.log");
  const auto complaints = [&log] {
    if (!log.open(QIODevice::ReadOnly)) return -1;
    const int count = int(log.readAll().count("upstream sent more data"));
    log.close();
    return count;
  };
  const int before = complaints();
  ASSERT_GE(before, 0);
  for (int i = 0; i < 3; ++i) {
    RawConnection connection(frontPort(), randomLoopbackAddress());
    connection.send(badKey);
    EXPECT_EQ(statusOf(connection.readUntilContains("\r\n\r\n", 10000)), 401)
        << connection.received().left(300).constData();
  }
  // The front writes its log as it goes; give it a moment to show a complaint.
  QThread::msleep(300);
  EXPECT_EQ(complaints(), before);
}

// Issue 43, fault 3. Bodies draw on the budget as their bytes arrive: connections that declare
// large bodies and trickle them hold next to nothing, and are cut off once they fall below the
// minimum rate, while the owner's sign-in and uploads are served.
TEST(FrontLimits, TricklingBodiesHoldNoBudgetAndAreCutOff) {
  ExtraGateway gateway({{"max_body_bytes", 4 * kMiB},
                        {"body_budget_bytes", 16 * kMiB},
                        {"body_budget_per_address_bytes", 16 * kMiB},
                        {"body_min_bytes_per_second", 1024},
                        {"body_grace_seconds", 2}});
  ASSERT_TRUE(gateway.started());
  const Owner owner = Backend::newOwner("trickle");
  std::vector<std::unique_ptr<RawConnection>> trickles;
  for (int i = 0; i < 8; ++i) {
    trickles.push_back(std::make_unique<RawConnection>(gateway.port(), randomLoopbackAddress()));
    trickles.back()->send(postHead("/api/rpc/pull_owner_settings", 2 * kMiB) + " ");
  }
  QThread::msleep(300);

  RawConnection signIn(gateway.port(), randomLoopbackAddress());
  signIn.send(httpRequest("POST", "/api/auth/token", Backend::clientKey(), signInBody(owner)));
  EXPECT_EQ(statusOf(signIn.readUntilContains("\r\n\r\n", 10000)), 200)
      << signIn.received().left(300).constData();
  RawConnection upload(gateway.port(), randomLoopbackAddress());
  upload.send("PUT /api/storage/stamps/" + owner.uid.toUtf8() +
              "/trickle.bin HTTP/1.1\r\nHost: g\r\nX-Quorvane-Client-Key: " + Backend::clientKey() +
              "\r\nAuthorization: Bearer " + owner.accessToken.toUtf8() + "\r\nContent-Length: " +
              QByteArray::number(kMiB) + "\r\n\r\n" + QByteArray(kMiB, 'u'));
  EXPECT_EQ(statusOf(upload.readUntilContains("\r\n\r\n", 10000)), 200)
      << upload.received().left(300).constData();

  // Far below the minimum rate: each trickle is refused (or cut) on its own.
  for (const auto& trickle : trickles) {
    const QByteArray answer = trickle->readUntilContains("\r\n\r\n", 15000);
    EXPECT_TRUE(statusOf(answer) == 408 || trickle->closedWithin(1)) << answer.constData();
  }
}

TEST(FrontLimits, TricklingBodiesThroughTheFrontLeaveTheOwnerServed) {
  const Owner owner = Backend::newOwner("fronttrickle");
  std::vector<std::unique_ptr<RawConnection>> trickles;
  for (int i = 0; i < 8; ++i) {
    trickles.push_back(std::make_unique<RawConnection>(frontPort(), randomLoopbackAddress()));
    trickles.back()->send(postHead("/api/rpc/pull_owner_settings", 3 * kMiB) + " ");
  }
  for (int round = 0; round < 5; ++round) {
    EXPECT_FALSE(Backend::signIn(owner.email, "correct horse").accessToken.isEmpty());
    EXPECT_EQ(
        Backend::request(
            "PUT", "/api/storage/stamps/" + owner.uid + "/r" + QString::number(round) + ".bin",
            QByteArray(200 * 1024, 'r'), owner.accessToken,
            {{"Content-Type", "application/octet-stream"}})
            .status,
        200);
  }
}

// Issue 43, fault 4. A client that pipelines requests for large answers and never reads them
// makes the gateway stop reading its connection, so the answers it holds stay few; a pipeline far
// deeper than any client sends is refused outright.
TEST(FrontLimits, UnreadAnswersStopTheGatewayReadingTheirConnection) {
  ExtraGateway gateway({});
  ASSERT_TRUE(gateway.started());
  const Owner owner = Backend::newOwner("unread");
  const QString stamp = storeStamp(owner, 8 * kMiB);
  QThread::msleep(500);
  const qint64 before = residentBytes(gateway.pid());
  ASSERT_GT(before, 0);

  RawConnection hoarder(gateway.port(), randomLoopbackAddress());
  pipelineUnread(hoarder, stamp, 30);  // 240 MiB of answers, were they all read in
  QThread::sleep(3);
  const qint64 held = residentBytes(gateway.pid()) - before;
  EXPECT_LT(held, 100 * kMiB) << "the gateway took in the answers nobody reads: " << held;

  RawConnection other(gateway.port(), randomLoopbackAddress());
  other.send(httpRequest("GET", "/health"));
  EXPECT_EQ(statusOf(other.readUntilContains("\"ok\"", 10000)), 200);

  RawConnection deep(gateway.port(), randomLoopbackAddress());
  QByteArray pipeline;
  for (int i = 0; i < 40; ++i) pipeline += httpRequest("GET", stamp);
  deep.send(pipeline);
  EXPECT_EQ(statusOf(deep.readUntilContains("\r\n\r\n", 10000)), 503)
      << deep.received().left(300).constData();
  EXPECT_TRUE(deep.closedWithin(10000));
}

TEST(FrontLimits, UnreadAnswersThroughTheFrontHoldLittleInTheGateway) {
  const Owner owner = Backend::newOwner("frontunread");
  const QString stamp = storeStamp(owner, 8 * kMiB);
  QThread::msleep(500);
  const qint64 before = residentBytes(Backend::gatewayPid());
  ASSERT_GT(before, 0);
  {
    std::vector<std::unique_ptr<RawConnection>> hoarders;
    for (int i = 0; i < 3; ++i) {
      hoarders.push_back(std::make_unique<RawConnection>(frontPort(), randomLoopbackAddress()));
      pipelineUnread(*hoarders.back(), stamp, 20);
    }
    QThread::sleep(3);
    const qint64 held = residentBytes(Backend::gatewayPid()) - before;
    EXPECT_LT(held, 100 * kMiB) << "the gateway took in the answers nobody reads: " << held;
    EXPECT_EQ(Backend::request("GET", "/health").status, 200);
  }
}

// Issue 43, "Also": heads that never end are bounded by the front's header limits and never
// reach the gateway.
TEST(FrontLimits, UnfinishedLargeHeadsAreRefusedByTheFront) {
  const qint64 before = residentBytes(Backend::gatewayPid());
  ASSERT_GT(before, 0);
  QByteArray head = "GET /health HTTP/1.1\r\nHost: g\r\n";
  while (head.size() < 58 * 1024) head += "X-Padding: " + QByteArray(1000, 'p') + "\r\n";
  std::vector<std::unique_ptr<RawConnection>> heads;
  for (int i = 0; i < 100; ++i) {
    heads.push_back(std::make_unique<RawConnection>(frontPort(), randomLoopbackAddress()));
    heads.back()->send(head);
  }
  for (const auto& connection : heads) {
    const QByteArray answer = connection->readUntilContains("\r\n\r\n", 10000);
    EXPECT_EQ(statusOf(answer), 400) << answer.left(200).constData();
  }
  const qint64 held = residentBytes(Backend::gatewayPid()) - before;
  EXPECT_LT(held, 16 * kMiB) << held;

  // Behind it, the gateway's own cap on heads still holds.
  RawConnection direct(directPort(), randomLoopbackAddress());
  direct.send(head + head);
  EXPECT_EQ(statusOf(direct.readUntilContains("\r\n\r\n", 10000)), 431)
      << direct.received().left(200).constData();
}
