/*
 * Listens on a loopback port and turns the bytes of each connection into a Request for the test's
 * handler. read() gathers input per socket until headers and body are complete, records the
 * request, and then either writes the handler's answer or puts the request on the held list.
 * answer() later takes a held request off that list and writes its reply. A reply closes its
 * connection, so one socket stands for one request. Everything runs on the Qt event loop, which
 * must be turning for requests to arrive.
 */
#pragma once
// A local HTTP server standing in for the gateway's auth endpoints: every request is recorded,
// and the test's handler answers it at once or leaves it held until the test answers it.

#include <QByteArray>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>
#include <functional>
#include <optional>
#include <utility>

class ScriptedAuthServer {
 public:
  struct Request {
    QByteArray path;
    QJsonObject body;
    // Becomes null when the socket is destroyed, which write() checks before replying.
    QPointer<QTcpSocket> socket;
  };
  struct Answer {
    int status = 200;
    QJsonObject body;
  };
  // None holds the request: it stays in held() until answer().
  using Handler = std::function<std::optional<Answer>(const Request&)>;

  explicit ScriptedAuthServer(Handler handler) : handler_(std::move(handler)) {
    // No port is given, so the system picks a free one and endpoint() reports it.
    server_.listen(QHostAddress::LocalHost);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] { read(socket); });
      }
    });
  }

  QUrl endpoint() const {
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(server_.serverPort()));
  }
  const QList<Request>& requests() const { return requests_; }
  const QList<Request>& held() const { return held_; }
  int count(const QByteArray& path) const {
    int n = 0;
    for (const Request& r : requests_) n += r.path == path ? 1 : 0;
    return n;
  }

  void answer(const Request& request, const Answer& answer) {
    // The socket identifies the request, since path and body may repeat.
    held_.removeIf([&](const Request& r) { return r.socket == request.socket; });
    write(request.socket, answer);
  }

  // A token answer as the gateway gives it.
  static QJsonObject session(const QString& access, const QString& refresh,
                             int expiresInSeconds = 3600) {
    return QJsonObject{
        {"access_token", access},
        {"token_type", "bearer"},
        {"expires_in", expiresInSeconds},
        {"refresh_token", refresh},
        {"user", QJsonObject{{"id", "owner-1"}, {"email", "o@x.test"}}},
    };
  }

 private:
  void read(QTcpSocket* socket) {
    // readyRead can fire after any part of a request, so the bytes wait here until the rest has
    // come.
    QByteArray& buffer = buffers_[socket];
    buffer += socket->readAll();
    const qsizetype headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0) return;
    qsizetype length = 0;
    for (const QByteArray& line : buffer.left(headerEnd).split('\n')) {
      // The header name with its colon is 15 characters long, so "Content-Length: 42" leaves 42
      // after trimming. Without the header the length stays 0.
      if (line.toLower().startsWith("content-length:"))
        length = line.mid(15).trimmed().toLongLong();
    }
    // The 4 is the blank line's "\r\n\r\n": with headers ending at 100 and a length of 42, 146
    // bytes are needed.
    if (buffer.size() < headerEnd + 4 + length) return;
    // The path is the second word of the request line, query string included. A body that is not a
    // JSON object becomes an empty one.
    Request request{buffer.left(buffer.indexOf('\n')).split(' ').value(1),
                    QJsonDocument::fromJson(buffer.mid(headerEnd + 4, length)).object(), socket};
    // The buffer is a reference into this hash, so it may be removed only after the request has
    // been built from it.
    buffers_.remove(socket);
    // Recorded before the handler runs, so count() called from the handler includes the current
    // request.
    requests_.append(request);
    if (const std::optional<Answer> answer = handler_(request)) {
      write(socket, *answer);
    } else {
      held_.append(request);
    }
  }

  static void write(QTcpSocket* socket, const Answer& answer) {
    if (!socket) return;
    const QByteArray body =
        answer.status == 204 ? QByteArray() : QJsonDocument(answer.body).toJson();
    socket->write("HTTP/1.1 " + QByteArray::number(answer.status) +
                  " X\r\nContent-Type: application/json\r\nContent-Length: " +
                  QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
    // Closes only after the pending bytes have been written.
    socket->disconnectFromHost();
  }

  Handler handler_;
  QTcpServer server_;
  QHash<QTcpSocket*, QByteArray> buffers_;
  QList<Request> requests_;
  QList<Request> held_;
};
