// A plain TCP connection to a gateway for tests that must control bytes, timing and the source
// address (127.0.0.x), which an HTTP client library hides.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QTcpSocket>
#include <functional>

#include "cloud_test_env.h"

namespace cloudtest {

class RawConnection {
 public:
  explicit RawConnection(quint16 port, const QString& from = QStringLiteral("127.0.0.1"),
                         int connectMs = 5000) {
    socket_.bind(QHostAddress(from));
    socket_.connectToHost(QHostAddress::LocalHost, port);
    socket_.waitForConnected(connectMs);
  }

  bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

  void send(const QByteArray& bytes) {
    socket_.write(bytes);
    socket_.waitForBytesWritten(5000);
  }

  // Everything received until `enough` holds for it, the peer closes, or ms pass.
  QByteArray readUntil(const std::function<bool(const QByteArray&)>& enough, int ms) {
    const QDeadlineTimer deadline(ms);
    while (!enough(received_) && socket_.state() == QAbstractSocket::ConnectedState &&
           !deadline.hasExpired()) {
      if (socket_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime()))))
        received_ += socket_.readAll();
    }
    received_ += socket_.readAll();
    return received_;
  }
  // Whatever has arrived by now, without waiting: many connections can be polled in turn and
  // the order of their answers told apart.
  const QByteArray& readNow() {
    if (socket_.waitForReadyRead(0)) received_ += socket_.readAll();
    return received_;
  }
  QByteArray readFor(int ms) {
    return readUntil([](const QByteArray&) { return false; }, ms);
  }
  QByteArray readUntilContains(const QByteArray& text, int ms) {
    return readUntil([&](const QByteArray& data) { return data.contains(text); }, ms);
  }

  // True when the gateway closed the connection within ms.
  bool closedWithin(int ms) {
    readFor(ms);
    return socket_.state() != QAbstractSocket::ConnectedState;
  }

  const QByteArray& received() const { return received_; }

 private:
  QTcpSocket socket_;
  QByteArray received_;
};

// One request as a device sends it: the client key, and the bearer token when given.
inline QByteArray httpRequest(const QByteArray& method, const QString& path,
                              const QString& bearer = {}, const QByteArray& body = {}) {
  QByteArray out = method + ' ' + path.toUtf8() +
                   " HTTP/1.1\r\nHost: gateway\r\nX-Quorvane-Client-Key: " + Backend::clientKey() +
                   "\r\n";
  if (!bearer.isEmpty()) out += "Authorization: Bearer " + bearer.toUtf8() + "\r\n";
  if (!body.isEmpty() || method == "POST") {
    out += "Content-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) +
           "\r\n";
  }
  return out + "\r\n" + body;
}

}  // namespace cloudtest
