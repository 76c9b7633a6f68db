#include "connection_guard.h"

#include <sys/socket.h>
#include <QTcpSocket>

namespace cloud {
namespace {

// How long a refused connection may keep sending before it is cut off.
constexpr int kLingerMs = 2000;

QByteArray reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 201:
      return "Created";
    case 204:
      return "No Content";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 406:
      return "Not Acceptable";
    case 408:
      return "Request Timeout";
    case 409:
      return "Conflict";
    case 411:
      return "Length Required";
    case 413:
      return "Content Too Large";
    case 431:
      return "Request Header Fields Too Large";
    case 500:
      return "Internal Server Error";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

}  // namespace

void writeHttpReply(QTcpSocket& socket, const HttpReply& reply, bool headOnly, bool closeAfter) {
  if (socket.state() != QAbstractSocket::ConnectedState) return;
  QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' +
                   reasonPhrase(reply.status) + "\r\nContent-Type: " + reply.contentType +
                   "\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  if (closeAfter) out += "Connection: close\r\n";
  out += "\r\n";
  socket.write(out);
  // Written on its own: the socket keeps the body's bytes shared instead of copying a page.
  if (!headOnly && !reply.body.isEmpty()) socket.write(reply.body);
}

ConnectionGuard::ConnectionGuard(QTcpSocket* socket, const ConnectionLimits& limits,
                                 std::function<void()> onGone)
    : QObject(socket),
      socket_(socket),
      limits_(limits),
      onGone_(std::move(onGone)),
      framer_(limits.maxBodyBytes) {
  setObjectName(QStringLiteral("quorvane-connection-guard"));
  address_ = socket_->peerAddress().toString();
  framer_.setHeadCheck([this](qint64 bytes) { return reserveBody(bytes); });
  headStarted_.start();
  bodyStarted_.start();
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { onTimeout(); });
  // Connected before the HTTP server connects its own reader, so this sees the bytes first.
  connect(socket_, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
  rearmTimer();
}

ConnectionGuard::~ConnectionGuard() {
  releaseAllBodies();
  if (onGone_) onGone_();
}

std::optional<FramingRefusal> ConnectionGuard::reserveBody(qint64 bytes) {
  if (limits_.bodyBudget && !limits_.bodyBudget->reserve(address_, bytes)) {
    return FramingRefusal{503, "Too many request bodies in progress; try again later"};
  }
  reservedBodies_.push_back(bytes);
  bodyStarted_.restart();
  return std::nullopt;
}

void ConnectionGuard::releaseAnsweredBody() {
  if (reservedBodies_.empty()) return;
  if (limits_.bodyBudget) limits_.bodyBudget->release(address_, reservedBodies_.front());
  reservedBodies_.pop_front();
}

void ConnectionGuard::releaseAllBodies() {
  while (!reservedBodies_.empty()) releaseAnsweredBody();
}

ConnectionGuard* ConnectionGuard::of(QTcpSocket* socket) {
  return socket->findChild<ConnectionGuard*>(QStringLiteral("quorvane-connection-guard"),
                                             Qt::FindDirectChildrenOnly);
}

ConnectionGuard::Ticket ConnectionGuard::reserveReply(bool headOnly, bool closeAfter) {
  const quint64 number = nextTicket_++;
  replies_.push_back(PendingReply{number, headOnly, closeAfter, std::nullopt});
  timer_.stop();
  return Ticket{number};
}

void ConnectionGuard::deliver(Ticket ticket, HttpReply reply) {
  for (PendingReply& pending : replies_) {
    if (pending.number == ticket.number) {
      pending.reply = std::move(reply);
      break;
    }
  }
  writeReadyReplies();
}

void ConnectionGuard::upgraded() {
  upgraded_ = true;
  replies_.clear();
  releaseAllBodies();
  timer_.stop();
}

void ConnectionGuard::onReadyRead() {
  if (upgraded_ || closing_) return;
  // The HTTP server reads everything available after this, so what is available now is new.
  const QByteArray fresh = socket_->peek(socket_->bytesAvailable());
  const auto phaseBefore = framer_.phase();
  const qint64 completedBefore = framer_.completedRequests();
  if (const auto refusal = framer_.feed(fresh)) {
    refuse(refusal->status, refusal->message);
    return;
  }
  const bool newHead = framer_.phase() == RequestFramer::Phase::Head &&
                       framer_.completedRequests() > 0 &&
                       (phaseBefore == RequestFramer::Phase::Between ||
                        framer_.completedRequests() > completedBefore);
  if (newHead) headStarted_.restart();
  rearmTimer();
}

void ConnectionGuard::drain() {
  // Nothing more of this connection is handled: drop what arrives without keeping it.
  if (socket_->isTransactionStarted()) socket_->commitTransaction();
  socket_->skip(socket_->bytesAvailable());
}

void ConnectionGuard::refuse(int status, const char* message) {
  closing_ = true;
  timer_.stop();
  // The HTTP server must not buffer the rest; from now on this guard reads and drops it.
  QObject::disconnect(socket_, &QTcpSocket::readyRead, nullptr, nullptr);
  connect(socket_, &QTcpSocket::readyRead, this, [this] { drain(); });
  drain();
  releaseAllBodies();
  const Ticket ticket = reserveReply(false, true);
  deliver(ticket, errorReply(status, QByteArray::number(status), QString::fromLatin1(message)));
}

void ConnectionGuard::writeReadyReplies() {
  while (!replies_.empty() && replies_.front().reply) {
    const PendingReply pending = std::move(replies_.front());
    replies_.pop_front();
    releaseAnsweredBody();
    writeHttpReply(*socket_, *pending.reply, pending.headOnly, pending.closeAfter);
    if (pending.closeAfter) {
      replies_.clear();
      closeGracefully();
      return;
    }
  }
  rearmTimer();
}

void ConnectionGuard::closeGracefully() {
  closing_ = true;
  socket_->flush();
  // Half-close after the answer so the peer reads it, then give it a moment to hang up.
  const auto shutdownWrite = [this] {
    if (socket_->bytesToWrite() == 0 && socket_->socketDescriptor() >= 0)
      ::shutdown(int(socket_->socketDescriptor()), SHUT_WR);
  };
  connect(socket_, &QTcpSocket::bytesWritten, this, shutdownWrite);
  shutdownWrite();
  timer_.start(kLingerMs);
}

void ConnectionGuard::rearmTimer() {
  if (upgraded_ || closing_) return;
  using Phase = RequestFramer::Phase;
  const Phase phase = framer_.phase();
  const bool awaitingFirst = phase == Phase::Between && framer_.completedRequests() == 0;
  if (phase == Phase::Head || (awaitingFirst && replies_.empty())) {
    timer_.start(int(qMax<qint64>(0, limits_.headerTimeoutMs - headStarted_.elapsed())));
  } else if (phase == Phase::Body) {
    const qint64 bodyLeft = qMax<qint64>(0, limits_.bodyTimeoutMs - bodyStarted_.elapsed());
    timer_.start(int(qMin<qint64>(limits_.idleTimeoutMs, bodyLeft)));
  } else if (replies_.empty()) {
    timer_.start(limits_.idleTimeoutMs);
  } else {
    timer_.stop();  // the gateway owes an answer; the client waits for it
  }
}

void ConnectionGuard::onTimeout() {
  if (!closing_ && framer_.phase() == RequestFramer::Phase::Head) {
    refuse(408, "The request head did not arrive in time");
    return;
  }
  if (!closing_ && framer_.phase() == RequestFramer::Phase::Body &&
      bodyStarted_.elapsed() >= limits_.bodyTimeoutMs) {
    refuse(408, "The request body did not arrive in time");
    return;
  }
  // Idle, a head that never began, a stalled body or a refused peer that did not hang up.
  closing_ = true;
  socket_->abort();
  socket_->deleteLater();
}

}  // namespace cloud
