// One HTTP connection's watch: it sees each byte before the HTTP server does, enforces the
// header-read and idle time-outs and the body cap while the request streams in, and writes the
// connection's answers in the order its requests arrived.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "body_budget.h"
#include "http_types.h"
#include "request_framer.h"

class QTcpSocket;

namespace cloud {

struct ConnectionLimits {
  int headerTimeoutMs = 10000;
  int idleTimeoutMs = 60000;
  int connectionsPerAddress = 64;
  // Descriptors kept from connections for the process's own use.
  int reservedDescriptors = 64;
  RequestFramer::BodyLimit maxBodyBytes = [](QByteArrayView) { return 32 * 1024 * 1024; };
  // A body must arrive in full within this time, however steadily it trickles.
  int bodyTimeoutMs = 120000;
  // Shared by every connection of the server; none: bodies are not budgeted.
  std::shared_ptr<BodyBudget> bodyBudget;
};

// Writes a complete HTTP/1.1 answer on the socket.
void writeHttpReply(QTcpSocket& socket, const HttpReply& reply, bool headOnly, bool closeAfter);

class ConnectionGuard : public QObject {
 public:
  // Becomes a child of the socket, so it lives exactly as long as the connection; onGone runs
  // when it ends.
  ConnectionGuard(QTcpSocket* socket, const ConnectionLimits& limits, std::function<void()> onGone);
  ~ConnectionGuard() override;

  static ConnectionGuard* of(QTcpSocket* socket);

  // A place in line for the answer of the request being handled now.
  struct Ticket {
    quint64 number = 0;
  };
  Ticket reserveReply(bool headOnly, bool closeAfter);
  // Fills the ticket's answer; answers are written as soon as all earlier ones are.
  void deliver(Ticket ticket, HttpReply reply);
  // The connection became a WebSocket: HTTP limits no longer apply.
  void upgraded();

 private:
  struct PendingReply {
    quint64 number = 0;
    bool headOnly = false;
    bool closeAfter = false;
    std::optional<HttpReply> reply;
  };

  void onReadyRead();
  void drain();
  void refuse(int status, const char* message);
  void writeReadyReplies();
  void closeGracefully();
  void rearmTimer();
  void onTimeout();
  std::optional<FramingRefusal> reserveBody(qint64 bytes);
  void releaseAnsweredBody();
  void releaseAllBodies();

  QTcpSocket* socket_;
  ConnectionLimits limits_;
  std::function<void()> onGone_;
  RequestFramer framer_;
  std::deque<PendingReply> replies_;
  quint64 nextTicket_ = 1;
  QTimer timer_;
  QElapsedTimer headStarted_;  // since the current request's head began (or the connection)
  QElapsedTimer bodyStarted_;  // since the current request's body began
  QString address_;
  // Body bytes reserved for the requests not yet answered, in their order.
  std::deque<qint64> reservedBodies_;
  bool upgraded_ = false;
  bool closing_ = false;
};

}  // namespace cloud
