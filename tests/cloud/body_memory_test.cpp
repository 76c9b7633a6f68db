// Request bodies and realtime messages hold bounded memory: bodies draw on a budget per address
// and for all as their bytes arrive, return it when they end, and must arrive within a total
// time; a realtime message larger than any a device sends closes its socket. Each case runs its
// own gateway with small limits, on loopback, and stops by itself.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>
#include <QUrl>
#include <memory>

#include "cloud_test_env.h"
#include "realtime_channel.h"

using namespace cloudtest;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// A connection from its own loopback address that sends a head declaring a body, and then as much
// of the body as asked.
class Upload {
 public:
  Upload(const ExtraGateway& gateway, const QString& address, qint64 declared) {
    socket_.bind(QHostAddress(address));
    socket_.connectToHost(QHostAddress::LocalHost, gateway.port());
    socket_.waitForConnected(5000);
    socket_.write(
        "POST /api/rpc/pull_owner_settings HTTP/1.1\r\nHost: x\r\nContent-Type: "
        "application/json\r\nContent-Length: " +
        QByteArray::number(declared) + "\r\n\r\n");
    socket_.waitForBytesWritten(5000);
  }

  void send(qint64 bytes) {
    const QByteArray chunk(qMin<qint64>(bytes, kMiB), ' ');
    for (qint64 sent = 0; sent < bytes; sent += chunk.size()) {
      socket_.write(chunk.constData(), qMin<qint64>(chunk.size(), bytes - sent));
      socket_.waitForBytesWritten(5000);
    }
  }

  // The status of the answer that arrived within the time, 0 for none; -1 when the gateway hung
  // up without one.
  int status(int waitMs) {
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < waitMs) {
      if (socket_.bytesAvailable() > 0 || socket_.waitForReadyRead(100)) {
        buffer_ += socket_.readAll();
        if (buffer_.contains("\r\n")) return buffer_.split(' ').value(1).toInt();
      }
      if (socket_.state() != QAbstractSocket::ConnectedState) return buffer_.isEmpty() ? -1 : 0;
    }
    return 0;
  }

  void close() { socket_.abort(); }

 private:
  QTcpSocket socket_;
  QByteArray buffer_;
};

}  // namespace

TEST(BodyMemory, BodiesDrawOnABudgetPerAddressAndForAllAndReturnIt) {
  ExtraGateway gateway({{"max_body_bytes", 4 * kMiB},
                        {"body_budget_per_address_bytes", 6 * kMiB},
                        {"body_budget_bytes", 10 * kMiB}});
  ASSERT_TRUE(gateway.started());
  const QString a = randomLoopbackAddress();
  const QString b = randomLoopbackAddress();
  const QString c = randomLoopbackAddress();

  auto first = std::make_unique<Upload>(gateway, a, 4 * kMiB);
  first->send(3 * kMiB + kMiB / 2);
  // A declared length costs nothing until its bytes come.
  Upload declared(gateway, a, 4 * kMiB);
  EXPECT_EQ(declared.status(500), 0);
  // Bytes beyond the address's budget are refused as they arrive.
  Upload second(gateway, a, 4 * kMiB);
  second.send(3 * kMiB);
  EXPECT_EQ(second.status(3000), 503);
  Upload third(gateway, b, 4 * kMiB);
  third.send(3 * kMiB);
  EXPECT_EQ(third.status(300), 0);  // still reading
  // All bodies together would pass the global budget.
  Upload fourth(gateway, c, 4 * kMiB);
  fourth.send(4 * kMiB);
  EXPECT_EQ(fourth.status(3000), 503);

  // A finished connection returns what it held.
  first->close();
  first.reset();
  QThread::msleep(300);
  Upload fifth(gateway, c, 4 * kMiB);
  fifth.send(4 * kMiB);
  const int served = fifth.status(10000);
  EXPECT_NE(served, 503);
  EXPECT_GT(served, 0);
  third.close();
  declared.close();
}

TEST(BodyMemory, MemoryOfFinishedBodiesIsReturned) {
  ExtraGateway gateway({{"max_body_bytes", 16 * kMiB},
                        {"body_budget_per_address_bytes", 16 * kMiB},
                        {"body_budget_bytes", 256 * kMiB}});
  ASSERT_TRUE(gateway.started());
  QThread::msleep(500);
  const qint64 before = residentBytes(gateway.pid());
  ASSERT_GT(before, 0);
  {
    std::vector<std::unique_ptr<Upload>> uploads;
    for (int i = 0; i < 8; ++i) {
      uploads.push_back(std::make_unique<Upload>(gateway, randomLoopbackAddress(), 16 * kMiB - 1));
      uploads.back()->send(16 * kMiB - 1);
    }
    for (auto& upload : uploads) EXPECT_GT(upload->status(20000), 0);
  }
  // Served: 8 bodies of 16 MiB went through; what they held goes back to the system.
  QThread::msleep(1500);
  const qint64 after = residentBytes(gateway.pid());
  EXPECT_LT(after, before + 48 * kMiB) << "before " << before << " after " << after;
}

TEST(BodyMemory, ABodyMustArriveWithinItsTotalTime) {
  ExtraGateway gateway({{"body_timeout_seconds", 2}, {"idle_timeout_seconds", 60}});
  ASSERT_TRUE(gateway.started());
  Upload trickle(gateway, randomLoopbackAddress(), 100);
  QElapsedTimer t;
  t.start();
  int status = 0;
  // One byte every 300 ms keeps the connection from ever being idle.
  while (status == 0 && t.elapsed() < 8000) {
    trickle.send(1);
    status = trickle.status(300);
  }
  EXPECT_TRUE(status == 408 || status == -1) << status;
  EXPECT_LT(t.elapsed(), 8000);
}

TEST(BodyMemory, ARealtimeMessageBeyondTheCapClosesItsSocket) {
  ExtraGateway gateway({{"realtime_max_message_bytes", 64 * 1024}});
  ASSERT_TRUE(gateway.started());
  Channel channel(gateway.url());
  ASSERT_TRUE(channel.heartbeat());
  const QString big =
      QString::fromLatin1(R"({"channel":"system","type":"heartbeat","ref":"big","pad":")" +
                          QByteArray(kMiB, 'x') + R"("})");
  channel.sendText(big);
  EXPECT_TRUE(channel.closedWithin(5000));
  for (const QJsonObject& m : channel.messages()) {
    EXPECT_NE(m.value("ref").toString(), "big") << "the oversized message was served";
  }
}
