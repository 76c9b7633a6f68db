// One HTTP connection's watch: it sees each byte before the HTTP server does, enforces the
// header-read and idle time-outs and the body cap while the request streams in, stops reading
// while the client leaves its answers unread, and writes the connection's answers in the order
// its requests arrived.
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "body_budget.h"
#include "client_address.h"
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
  // After the grace, a body must keep up this average rate (0: no minimum).
  qint64 bodyMinBytesPerSecond = 4096;
  int bodyGraceMs = 10000;
  // Whose client-address header is believed.
  TrustedFront front;
};

// Bodies up to this size are not budgeted: every connection may hold one, and the connections
// are capped.
inline constexpr qint64 kUnbudgetedBodyBytes = 64 * 1024;
// Reading stops while this many requests of a connection wait for their answers, or while more
// than kMaxUnsentBytes of its answers wait to be sent; a connection that sends more than
// kMaxRequestsInFlight requests ahead of their answers is refused.
inline constexpr qint64 kPausedRequestsInFlight = 4;
inline constexpr qint64 kMaxRequestsInFlight = 16;
inline constexpr qint64 kMaxUnsentBytes = 4 * 1024 * 1024;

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
  // The WebSocket handshake completed: HTTP limits no longer apply.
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
  std::optional<FramingRefusal> startRequest(const RequestHead& head);
  std::optional<FramingRefusal> takeBodyBytes(qint64 bytes);
  bool bodyTooSlow() const;
  void releaseAnsweredBody();
  void releaseAllBodies();
  qint64 requestsInFlight() const;
  // Stops or resumes reading as the answers waiting on this connection require.
  void updateReading();
  void pauseReading();
  void resumeReading();
  void checkWhilePaused();

  QTcpSocket* socket_;
  ConnectionLimits limits_;
  std::function<void()> onGone_;
  RequestFramer framer_;
  std::deque<PendingReply> replies_;
  quint64 nextTicket_ = 1;
  QTimer timer_;
  QElapsedTimer headStarted_;  // since the current request's head began (or the connection)
  QElapsedTimer bodyStarted_;  // since the current request's body began
  QHostAddress peer_;
  // The budget drawn by the bodies of the requests not yet answered, in their order.
  struct BodyShare {
    QString address;
    qint64 bytes = 0;
    bool budgeted = false;
  };
  std::deque<BodyShare> bodies_;
  qint64 repliesWritten_ = 0;
  // While reading is paused the socket's signals are held back, so the HTTP server reads
  // nothing; this timer watches the connection meanwhile.
  QTimer pausedCheck_;
  QElapsedTimer sendProgress_;  // since unsent output last went down
  qint64 lastUnsent_ = 0;
  bool paused_ = false;
  bool upgraded_ = false;
  bool closing_ = false;
};

}  // namespace cloud
