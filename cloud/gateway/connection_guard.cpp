#include "connection_guard.h"

#include <sys/socket.h>
#include <QTcpSocket>

#include "error_codes.h"

namespace cloud {
namespace {

// How long a refused connection may keep sending before it is cut off.
constexpr int kLingerMs = 2000;
// How often a paused connection is looked at.
constexpr int kPausedCheckMs = 50;
// What a paused socket may read ahead before it stops reading from the network.
constexpr qint64 kPausedReadBufferBytes = 64 * 1024;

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
  peer_ = socket_->peerAddress();
  framer_.setHeadCheck([this](const RequestHead& head) { return startRequest(head); });
  framer_.setBodyCheck([this](qint64 bytes) { return takeBodyBytes(bytes); });
  headStarted_.start();
  bodyStarted_.start();
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, [this] { onTimeout(); });
  pausedCheck_.setInterval(kPausedCheckMs);
  connect(&pausedCheck_, &QTimer::timeout, this, [this] { checkWhilePaused(); });
  // Connected before the HTTP server connects its own reader, so this sees the bytes first.
  connect(socket_, &QTcpSocket::readyRead, this, [this] { onReadyRead(); });
  rearmTimer();
}

ConnectionGuard::~ConnectionGuard() {
  releaseAllBodies();
  if (onGone_) onGone_();
}

std::optional<FramingRefusal> ConnectionGuard::startRequest(const RequestHead& head) {
  // The HTTP server reads every request of a chunk at once, so a pipeline deeper than this is
  // refused here, before it does.
  if (requestsInFlight() + 1 > kMaxRequestsInFlight) {
    return FramingRefusal{503, "Too many requests ahead of their answers"};
  }
  bodies_.push_back(BodyShare{limits_.front.clientAddress(peer_, head.clientAddress), 0,
                              head.bodyBytes > kUnbudgetedBodyBytes});
  bodyStarted_.restart();
  return std::nullopt;
}

std::optional<FramingRefusal> ConnectionGuard::takeBodyBytes(qint64 bytes) {
  // Counted as bytes arrive, not from the declared length: a body that declares much and sends
  // little holds little.
  BodyShare& body = bodies_.back();
  if (!body.budgeted || !limits_.bodyBudget) return std::nullopt;
  if (!limits_.bodyBudget->reserve(body.address, bytes)) {
    return FramingRefusal{503, "Too many request bodies in progress; try again later"};
  }
  body.bytes += bytes;
  return std::nullopt;
}

bool ConnectionGuard::bodyTooSlow() const {
  if (limits_.bodyMinBytesPerSecond <= 0) return false;
  const qint64 dueAt =
      limits_.bodyGraceMs + framer_.bodyReceived() * 1000 / limits_.bodyMinBytesPerSecond;
  return bodyStarted_.elapsed() >= dueAt;
}

void ConnectionGuard::releaseAnsweredBody() {
  if (bodies_.empty()) return;
  const BodyShare& body = bodies_.front();
  if (limits_.bodyBudget && body.bytes > 0) limits_.bodyBudget->release(body.address, body.bytes);
  bodies_.pop_front();
}

void ConnectionGuard::releaseAllBodies() {
  while (!bodies_.empty()) releaseAnsweredBody();
}

qint64 ConnectionGuard::requestsInFlight() const {
  return framer_.startedRequests() - repliesWritten_;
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
  resumeReading();
  upgraded_ = true;
  replies_.clear();
  releaseAllBodies();
  timer_.stop();
  QObject::disconnect(socket_, &QTcpSocket::readyRead, this, nullptr);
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
  updateReading();
}

void ConnectionGuard::drain() {
  // Nothing more of this connection is handled: drop what arrives without keeping it.
  if (socket_->isTransactionStarted()) socket_->commitTransaction();
  socket_->skip(socket_->bytesAvailable());
}

namespace {

// The gateway's own code for a refusal made while a request is framed.
QByteArray framingCode(int status) {
  switch (status) {
    case 413:
    case 431:
      return codes::kTooLarge;
    case 408:
      return codes::kTooSlow;
    case 503:
      return codes::kUnavailable;
    default:
      return codes::kMalformedRequest;
  }
}

}  // namespace

void ConnectionGuard::refuse(int status, const char* message) {
  resumeReading();
  closing_ = true;
  timer_.stop();
  // The HTTP server must not buffer the rest; from now on this guard reads and drops it.
  QObject::disconnect(socket_, &QTcpSocket::readyRead, nullptr, nullptr);
  connect(socket_, &QTcpSocket::readyRead, this, [this] { drain(); });
  drain();
  releaseAllBodies();
  const Ticket ticket = reserveReply(false, true);
  deliver(ticket, errorReply(status, framingCode(status), QString::fromLatin1(message)));
}

void ConnectionGuard::writeReadyReplies() {
  while (!replies_.empty() && replies_.front().reply) {
    const PendingReply pending = std::move(replies_.front());
    replies_.pop_front();
    releaseAnsweredBody();
    ++repliesWritten_;
    writeHttpReply(*socket_, *pending.reply, pending.headOnly, pending.closeAfter);
    if (pending.closeAfter) {
      replies_.clear();
      closeGracefully();
      return;
    }
  }
  rearmTimer();
  updateReading();
}

void ConnectionGuard::updateReading() {
  if (closing_ || upgraded_) return;
  const bool hold =
      requestsInFlight() >= kPausedRequestsInFlight || socket_->bytesToWrite() > kMaxUnsentBytes;
  if (hold && !paused_) {
    pauseReading();
  } else if (!hold && paused_) {
    resumeReading();
  }
}

void ConnectionGuard::pauseReading() {
  paused_ = true;
  // The socket stops taking bytes from the network once this much waits, so the client's own
  // sending is held back; blocked signals keep the HTTP server from reading what waits.
  socket_->setReadBufferSize(kPausedReadBufferBytes);
  socket_->blockSignals(true);
  timer_.stop();
  lastUnsent_ = socket_->bytesToWrite();
  sendProgress_.restart();
  pausedCheck_.start();
}

void ConnectionGuard::resumeReading() {
  if (!paused_) return;
  paused_ = false;
  pausedCheck_.stop();
  socket_->blockSignals(false);
  socket_->setReadBufferSize(0);
  if (socket_->state() != QAbstractSocket::ConnectedState) {
    // The hang-up happened while signals were held back; the HTTP server still has to hear it.
    Q_EMIT socket_->disconnected();
    return;
  }
  rearmTimer();
  if (socket_->bytesAvailable() > 0) {
    // What arrived meanwhile was announced to nobody. Queued, so that it is read outside the
    // answer being written now.
    QMetaObject::invokeMethod(
        socket_, [socket = socket_] { Q_EMIT socket->readyRead(); }, Qt::QueuedConnection);
  }
}

void ConnectionGuard::checkWhilePaused() {
  if (socket_->state() != QAbstractSocket::ConnectedState) {
    resumeReading();
    return;
  }
  const qint64 unsent = socket_->bytesToWrite();
  if (unsent < lastUnsent_) sendProgress_.restart();
  lastUnsent_ = unsent;
  if (unsent > 0 && sendProgress_.elapsed() >= limits_.idleTimeoutMs) {
    // The client reads none of its answers: they are dropped with the connection.
    resumeReading();
    closing_ = true;
    socket_->abort();
    socket_->deleteLater();
    return;
  }
  updateReading();
}

void ConnectionGuard::closeGracefully() {
  resumeReading();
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
  if (paused_) {
    // The gateway holds the client back; checkWhilePaused watches the connection meanwhile.
    timer_.stop();
    return;
  }
  using Phase = RequestFramer::Phase;
  const Phase phase = framer_.phase();
  const bool awaitingFirst = phase == Phase::Between && framer_.completedRequests() == 0;
  if (phase == Phase::Head || phase == Phase::Upgrading || (awaitingFirst && replies_.empty())) {
    timer_.start(int(qMax<qint64>(0, limits_.headerTimeoutMs - headStarted_.elapsed())));
  } else if (phase == Phase::Body) {
    const qint64 elapsed = bodyStarted_.elapsed();
    qint64 next = qMin<qint64>(limits_.idleTimeoutMs, limits_.bodyTimeoutMs - elapsed);
    if (limits_.bodyMinBytesPerSecond > 0) {
      // When the body, should nothing more arrive, falls below the minimum rate.
      const qint64 dueAt =
          limits_.bodyGraceMs + framer_.bodyReceived() * 1000 / limits_.bodyMinBytesPerSecond;
      next = qMin(next, dueAt - elapsed);
    }
    timer_.start(int(qMax<qint64>(0, next)));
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
      (bodyStarted_.elapsed() >= limits_.bodyTimeoutMs || bodyTooSlow())) {
    refuse(408, "The request body did not arrive in time");
    return;
  }
  // Idle, a head that never began, a stalled body, a handshake that never completed or a refused
  // peer that did not hang up.
  resumeReading();
  closing_ = true;
  socket_->abort();
  socket_->deleteLater();
}

}  // namespace cloud
