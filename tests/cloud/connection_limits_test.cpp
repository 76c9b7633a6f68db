// What one client can do to the gateway's connections: half-open and idle sockets, many sockets
// from one address, oversized bodies, WebSocket upgrades without the client key, running the
// process out of descriptors, and the order of answers on one connection.
#include <gtest/gtest.h>
#include <QFile>
#include <QThread>
#include <memory>
#include <vector>

#include "cloud_test_env.h"
#include "raw_connection.h"

using namespace cloudtest;

namespace {

// The space after the number makes the match exact, and an empty or partial answer does not match.
bool isStatus(const QByteArray& response, int status) {
  return response.startsWith("HTTP/1.1 " + QByteArray::number(status) + ' ');
}

// Seconds of CPU the process has used (user and system).
double cpuSeconds(qint64 pid) {
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!stat.open(QIODevice::ReadOnly)) return -1;
  // The process name stands in parentheses and may itself contain spaces, so the split starts
  // after the last ")". The first field left is the third of the line, which puts user time (14th)
  // at index 11 and system time (15th) at index 12. Both count clock ticks, taken here as 100 a
  // second.
  const QList<QByteArray> fields = stat.readAll().split(')').last().trimmed().split(' ');
  return (fields.value(11).toDouble() + fields.value(12).toDouble()) / 100.0;
}

}  // namespace

// Four connections from one address fill its cap. The fifth has to arrive while they are still
// open, before the short timeouts free a place.
TEST(ConnectionLimits, SilentAndIdleConnectionsAreClosedAndOneAddressIsCapped) {
  ExtraGateway gateway(
      {{"header_timeout_seconds", 1}, {"idle_timeout_seconds", 2}, {"connections_per_address", 4}});
  ASSERT_TRUE(gateway.started());
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 4; ++i) {
    held.push_back(std::make_unique<RawConnection>(gateway.port(), "127.0.0.2"));
    ASSERT_TRUE(held.back()->connected());
  }
  held[0]->send("GET /health HTTP/1.1\r\nHost: gateway\r\n");  // a head that never ends

  RawConnection fifth(gateway.port(), "127.0.0.2");
  // The fifth sends nothing, so the refusal answers the connection itself and not a request.
  EXPECT_TRUE(isStatus(fifth.readFor(5000), 503)) << fifth.received().constData();

  // A different source address is served while the first one is full, which shows that the cap
  // counts per address.
  RawConnection other(gateway.port(), "127.0.0.1");
  other.send(httpRequest("GET", "/health"));
  EXPECT_TRUE(isStatus(other.readUntilContains("\"ok\"", 10000), 200));

  for (const auto& connection : held) EXPECT_TRUE(connection->closedWithin(10000));
  // Only this connection had begun a request, so it is the one checked for a 408 answer before the
  // close.
  EXPECT_TRUE(isStatus(held[0]->received(), 408)) << held[0]->received().constData();
  // A kept-alive connection that asks nothing more is closed too.
  EXPECT_TRUE(other.closedWithin(10000));
}

// Each case declares its body in the head but sends just 4096 bytes, so an answer can only come
// from the head. Waiting for the whole body would run into the read timeout.
TEST(ConnectionLimits, OversizedAndUnframedBodiesAreRefusedBeforeTheyArrive) {
  ExtraGateway gateway({{"max_body_bytes", 1024 * 1024}});
  ASSERT_TRUE(gateway.started());
  const Owner owner = Backend::newOwner("bodycap");
  // The default code is that of the three size cases; the chunked case brings its own.
  struct Case {
    QByteArray head;
    int status;
    QByteArray code = "QV123";
  };
  const QByteArray key = "X-Quorvane-Client-Key: " + Backend::clientKey() +
                         "\r\nAuthorization: Bearer " + owner.accessToken.toUtf8() + "\r\n";
  // The limit is 1048576 bytes, so 1048577 is the smallest length that must be refused. A chunked
  // body declares no length at all and is answered with 411.
  const QList<Case> cases = {
      {"POST /api/tables/rpc/pull_owner_settings HTTP/1.1\r\nHost: g\r\n" + key +
           "Content-Length: 1073741824\r\n\r\n",
       413},
      {"POST /api/tables/parties HTTP/1.1\r\nHost: g\r\n" + key + "Content-Length: 1048577\r\n\r\n",
       413},
      {"PUT /api/storage/stamps/" + owner.uid.toUtf8() + "/big.png HTTP/1.1\r\nHost: g\r\n" + key +
           "Content-Length: 1073741824\r\n\r\n",
       413},
      {"POST /api/tables/parties HTTP/1.1\r\nHost: g\r\n" + key +
           "Transfer-Encoding: chunked\r\n\r\n",
       411, "QV106"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.head.left(40).constData());
    RawConnection connection(gateway.port());
    connection.send(c.head + QByteArray(4096, 'x'));
    EXPECT_TRUE(isStatus(connection.readUntilContains("\r\n\r\n", 10000), c.status))
        << connection.received().left(200).constData();
    // The gateway's own code, never the bare status.
    EXPECT_TRUE(connection.readUntilContains("\"message\"", 10000).contains(
        "\"code\":\"" + c.code + "\""))
        << connection.received().left(300).constData();
  }
}

// Declares 11 MiB, 11534336 bytes, and sends 1024 of them, so the refusal has to rest on the
// declared length.
TEST(ConnectionLimits, StorageRefusesAnObjectOverItsLimitFromTheDeclaredLength) {
  // Through the front, as a client sends it: bodies of other paths may be larger, objects not.
  const Owner owner = Backend::newOwner("bigstamp");
  RawConnection connection(quint16(QUrl(Backend::url()).port()));
  connection.send("PUT /api/storage/stamps/" + owner.uid.toUtf8() +
                  "/big.png HTTP/1.1\r\nHost: g\r\nX-Quorvane-Client-Key: " + Backend::clientKey() +
                  "\r\nAuthorization: Bearer " + owner.accessToken.toUtf8() +
                  "\r\nContent-Length: " + QByteArray::number(11 * 1024 * 1024) + "\r\n\r\n" +
                  QByteArray(1024, 'x'));
  EXPECT_TRUE(isStatus(connection.readUntilContains("\r\n\r\n", 10000), 413))
      << connection.received().left(200).constData();
}

TEST(ConnectionLimits, AWebSocketUpgradeNeedsTheClientKey) {
  const Owner owner = Backend::newOwner("wskey");
  // The handshake is the same in all four cases, so the key alone decides. A valid access token of
  // an owner does not stand in for the client key; 101 means the upgrade was accepted.
  const QList<QPair<QByteArray, int>> cases = {{"", 401},
                                               {"not-a-key", 401},
                                               {owner.accessToken.toUtf8(), 401},
                                               {Backend::clientKey(), 101}};
  for (const auto& [key, status] : cases) {
    SCOPED_TRACE(key.left(20).constData());
    RawConnection connection(quint16(QUrl(Backend::url()).port()));
    connection.send("GET /api/realtime?client_key=" + key +
                    " HTTP/1.1\r\nHost: g\r\nUpgrade: websocket\r\n"
                    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                    "Sec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_TRUE(isStatus(connection.readUntilContains("\r\n\r\n", 10000), status))
        << connection.received().left(200).constData();
  }
}

// The gateway may hold 128 descriptors, and 120 connections together with its own files, listener
// and database connections go beyond that. The high address cap and the 60 second header timeout
// keep those limits from refusing or closing connections first.
TEST(ConnectionLimits, OutOfDescriptorsTheGatewayRefusesWithoutSpinningAndRecovers) {
  ExtraGateway gateway(
      {{"connections_per_address", 1000}, {"header_timeout_seconds", 60}, {"pool_size", 2}}, 128);
  ASSERT_TRUE(gateway.started());
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 120; ++i) {
    held.push_back(std::make_unique<RawConnection>(gateway.port(), "127.0.0.1", 1000));
  }
  const double cpuBefore = cpuSeconds(gateway.pid());
  QThread::sleep(2);
  const double cpuUsed = cpuSeconds(gateway.pid()) - cpuBefore;
  // A loop that keeps retrying a failed accept would use close to 2 seconds of CPU during the 2
  // second sleep; an idle process uses almost none.
  EXPECT_LT(cpuUsed, 1.0) << "the gateway spins while out of descriptors";

  int refused = 0;
  for (const auto& connection : held) {
    if (isStatus(connection->readFor(20), 503)) ++refused;
  }
  EXPECT_GT(refused, 0) << "connections beyond the descriptors hang instead of being refused";

  // Closes the held sockets, which lets the gateway get its descriptors back.
  held.clear();
  QByteArray health;
  // The gateway needs time to notice the closed sockets, so a failed attempt is repeated, up to 20
  // times with a pause before each.
  for (int attempt = 0; attempt < 20 && !isStatus(health, 200); ++attempt) {
    QThread::msleep(250);
    RawConnection connection(gateway.port());
    connection.send(httpRequest("GET", "/health"));
    health = connection.readUntilContains("}", 2000);
  }
  EXPECT_TRUE(isStatus(health, 200)) << health.constData();
}

// Both requests go out in a single write, so the second is already waiting while the first is
// being worked on.
TEST(ConnectionLimits, PipelinedRequestsAreAnsweredInTheirOrder) {
  RawConnection connection(quint16(QUrl(Backend::url()).port()));
  // The first needs the database, the second is answered at once.
  connection.send(httpRequest("GET", "/health") + httpRequest("GET", "/no-such-path"));
  const QByteArray both = connection.readUntil(
      [](const QByteArray& data) { return data.contains("\"ok\"") && data.contains("Not found"); },
      10000);
  // Both markers have to be present before their positions are compared: indexOf gives -1 for a
  // missing one, and a missing "ok" would then seem to come first.
  ASSERT_TRUE(both.contains("\"ok\"") && both.contains("Not found")) << both.constData();
  EXPECT_LT(both.indexOf("\"ok\""), both.indexOf("Not found")) << both.constData();
}
