// A realtime socket for tests that must choose its source address (127.0.0.x) or stop reading,
// which QWebSocket hides: the WebSocket handshake and masked text frames written by hand over a
// plain TCP connection. Frames from the gateway are not decoded; tests look for their JSON text.
#pragma once

#include <sys/socket.h>
#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QUrl>

#include "cloud_test_env.h"

namespace cloudtest {

class RawRealtimeSocket {
 public:
  // With a read limit the socket reads at most that many bytes and then leaves the rest in the
  // kernel, as a device that stopped reading would.
  RawRealtimeSocket(const QString& gatewayUrl, const QString& from, qint64 readLimit = 0) {
    const QUrl url(gatewayUrl);
    socket_.bind(QHostAddress(from));
    if (readLimit > 0) {
      // Set before connecting, so the peer never sees a larger window.
      socket_.setReadBufferSize(readLimit);
      socket_.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, int(readLimit));
    }
    socket_.connectToHost(url.host(), quint16(url.port()));
    if (!socket_.waitForConnected(5000)) return;
    socket_.write("GET /api/realtime?client_key=" + Backend::clientKey() +
                  " HTTP/1.1\r\nHost: " + url.authority().toUtf8() +
                  "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                  "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                  "Sec-WebSocket-Version: 13\r\n\r\n");
    const QByteArray head = readUntilContains("\r\n\r\n", 5000);
    upgraded_ = head.startsWith("HTTP/1.1 101");
  }

  bool upgraded() const { return upgraded_; }
  bool connected() const { return socket_.state() == QAbstractSocket::ConnectedState; }

  void sendJson(const QJsonObject& message) {
    socket_.write(maskedTextFrame(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    socket_.waitForBytesWritten(5000);
  }

  // Joins a channel with one subscription; true when the gateway answered "ok".
  bool join(const QString& channel, const QString& table, const QString& filter,
            const QJsonObject& auth) {
    QJsonObject body = auth;
    body.insert("changes", QJsonArray{QJsonObject{{"table", table}, {"filter", filter}}});
    const QString ref = QStringLiteral("join-%1").arg(++ref_);
    sendJson({{"channel", channel}, {"type", "join"}, {"body", body}, {"ref", ref}});
    const QByteArray answer = readUntilContains("\"ref\":\"" + ref.toUtf8() + "\"", 5000);
    // The gateway writes keys in order: the reply's body, with its status, comes before its ref.
    const qsizetype at = answer.lastIndexOf("\"ref\":\"" + ref.toUtf8() + "\"");
    const qsizetype start = at < 0 ? -1 : answer.lastIndexOf("{\"body\":", at);
    return start >= 0 && answer.mid(start, at - start).contains("\"status\":\"ok\"");
  }

  bool heartbeat() {
    const QString ref = QStringLiteral("hb-%1").arg(++ref_);
    sendJson({{"channel", "system"}, {"type", "heartbeat"}, {"ref", ref}});
    return readUntilContains("\"ref\":\"" + ref.toUtf8() + "\"", 5000)
        .contains("\"ref\":\"" + ref.toUtf8() + "\"");
  }

  // Whether the connection is still open after waiting up to ms for something to arrive.
  bool openAfter(int ms) {
    if (socket_.waitForReadyRead(ms)) received_ += socket_.readAll();
    return connected();
  }

  // Ends the connection with a reset (no close handshake, unread data dropped), as a device
  // that lost its network or was killed does.
  void reset() {
    const linger hardClose{1, 0};
    ::setsockopt(int(socket_.socketDescriptor()), SOL_SOCKET, SO_LINGER, &hardClose,
                 sizeof hardClose);
    socket_.abort();
  }

  // Reads without limit until the gateway closes the connection or ms pass; whether it closed.
  bool closedWithin(int ms) {
    socket_.setReadBufferSize(0);
    const QDeadlineTimer deadline(ms);
    while (connected() && !deadline.hasExpired()) {
      socket_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
      socket_.skip(socket_.bytesAvailable());
    }
    return !connected();
  }

 private:
  QByteArray readUntilContains(const QByteArray& text, int ms) {
    const QDeadlineTimer deadline(ms);
    while (!received_.contains(text) && connected() && !deadline.hasExpired()) {
      if (socket_.bytesAvailable() == 0) {
        socket_.waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())));
      }
      received_ += socket_.readAll();
    }
    return received_;
  }

  static QByteArray maskedTextFrame(const QByteArray& payload) {
    QByteArray frame;
    frame.append(char(0x81));  // final frame, text
    const qsizetype n = payload.size();
    if (n < 126) {
      frame.append(char(0x80 | n));
    } else if (n < 65536) {
      frame.append(char(0x80 | 126));
      frame.append(char(n >> 8)).append(char(n & 0xff));
    } else {
      frame.append(char(0x80 | 127));
      for (int shift = 56; shift >= 0; shift -= 8) frame.append(char((quint64(n) >> shift) & 0xff));
    }
    const quint32 mask = QRandomGenerator::global()->generate();
    const char key[4] = {char(mask >> 24), char(mask >> 16), char(mask >> 8), char(mask)};
    frame.append(key, 4);
    for (qsizetype i = 0; i < n; ++i) frame.append(char(payload[i] ^ key[i % 4]));
    return frame;
  }

  QTcpSocket socket_;
  QByteArray received_;
  bool upgraded_ = false;
  int ref_ = 0;
};

}  // namespace cloudtest
