#include "guarded_tcp_server.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QTcpSocket>
#include <cerrno>
#include <cstring>
#include <limits>

namespace cloud {
namespace {

constexpr int kResumeAfterMs = 250;
// Accepted per wake-up, so one burst of connections cannot hold up the event loop.
constexpr int kAcceptBatch = 64;

QByteArray busyReply() {
  static const QByteArray body = R"({"code":"QV130","message":"Too many connections"})";
  static const QByteArray reply =
      "HTTP/1.1 503 Service Unavailable\r\nContent-Type: application/json\r\nContent-Length: " +
      QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
  return reply;
}

int openSpareDescriptor() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

bool isOutOfDescriptors(int error) {
  return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

// Connections may use the descriptors the process may open, less what the database connections,
// their threads, stored files and the process itself need.
int connectionBudget(int reserved) {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
    return std::numeric_limits<int>::max();
  }
  const rlim_t budget = limit.rlim_cur > rlim_t(reserved) ? limit.rlim_cur - rlim_t(reserved) : 0;
  return int(qBound<rlim_t>(1, budget, rlim_t(std::numeric_limits<int>::max())));
}

}  // namespace

GuardedTcpServer::GuardedTcpServer(const ConnectionLimits& limits, QObject* parent)
    : QTcpServer(parent),
      limits_(limits),
      perAddress_(std::make_shared<QHash<QString, int>>()),
      open_(std::make_shared<int>(0)),
      maxConnections_(connectionBudget(limits.reservedDescriptors)),
      spareDescriptor_(openSpareDescriptor()) {
  resume_.setSingleShot(true);
  resume_.setInterval(kResumeAfterMs);
  connect(&resume_, &QTimer::timeout, this, [this] {
    if (readable_) readable_->setEnabled(true);
  });
}

GuardedTcpServer::~GuardedTcpServer() {
  if (spareDescriptor_ >= 0) ::close(spareDescriptor_);
}

bool GuardedTcpServer::listenGuarded(const QHostAddress& address, quint16 port) {
  if (!listen(address, port)) return false;
  pauseAccepting();  // QTcpServer's own accepting stays off for good
  readable_ = std::make_unique<QSocketNotifier>(socketDescriptor(), QSocketNotifier::Read);
  connect(readable_.get(), &QSocketNotifier::activated, this, [this] { acceptWaiting(); });
  return true;
}

QTcpSocket* GuardedTcpServer::nextPendingConnection() {
  QTcpSocket* socket = QTcpServer::nextPendingConnection();
  pauseAccepting();
  return socket;
}

void GuardedTcpServer::incomingConnection(qintptr descriptor) { takeConnection(int(descriptor)); }

void GuardedTcpServer::acceptWaiting() {
  const int listener = int(socketDescriptor());
  for (int i = 0; i < kAcceptBatch; ++i) {
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (peer >= 0) {
      takeConnection(peer);
      continue;
    }
    if (errno == EINTR || errno == ECONNABORTED) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return;
    if (isOutOfDescriptors(errno)) {
      outOfDescriptors();
    } else {
      qWarning("http: accepting a connection failed: %s", strerror(errno));
      readable_->setEnabled(false);
      resume_.start();
    }
    return;
  }
}

void GuardedTcpServer::takeConnection(int descriptor) {
  if (*open_ >= maxConnections_) {
    if (!exhausted_) {
      qWarning("http: %d connections open, all the descriptor limit allows; refusing new ones",
               *open_);
    }
    exhausted_ = true;
    refuse(descriptor);
    return;
  }
  if (exhausted_) {
    exhausted_ = false;
    qWarning("http: accepting connections again (%lld refused meanwhile)", refusedWhileExhausted_);
    refusedWhileExhausted_ = 0;
  }
  auto* socket = new QTcpSocket(this);
  if (!socket->setSocketDescriptor(descriptor)) {
    ::close(descriptor);
    delete socket;
    return;
  }
  // The front's connections carry many clients; it caps connections per client itself.
  const QString address = limits_.front.isFront(socket->peerAddress())
                              ? QString()
                              : countedAddress(socket->peerAddress());
  if (!address.isEmpty()) {
    int& count = (*perAddress_)[address];
    if (count >= limits_.connectionsPerAddress) {
      socket->write(busyReply());
      connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      socket->disconnectFromHost();
      return;
    }
    ++count;
  }
  ++*open_;
  // A reply goes out as its head and then its body; without this the body would wait for the
  // peer's delayed acknowledgement of the head.
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  new ConnectionGuard(socket, limits_, [counts = perAddress_, open = open_, address] {
    --*open;
    if (address.isEmpty()) return;
    auto it = counts->find(address);
    if (it != counts->end() && --*it <= 0) counts->erase(it);
  });
  addPendingConnection(socket);
  Q_EMIT newConnection();
}

void GuardedTcpServer::outOfDescriptors() {
  // Only reached when something besides connections used up the descriptors.
  if (!exhausted_) {
    qWarning("http: out of file descriptors; refusing new connections until some close");
  }
  exhausted_ = true;
  refuseWaitingConnections();
  // The listening socket stays readable while peers wait, so trying again at once would spin.
  readable_->setEnabled(false);
  resume_.start();
}

void GuardedTcpServer::refuseWaitingConnections() {
  // One descriptor is kept in reserve so that waiting peers get an answer and a close instead
  // of hanging in the backlog.
  if (spareDescriptor_ < 0) return;
  ::close(spareDescriptor_);
  const int listener = int(socketDescriptor());
  for (;;) {
    const int peer = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (peer < 0) break;
    refuse(peer);
  }
  spareDescriptor_ = openSpareDescriptor();
}

void GuardedTcpServer::refuse(int descriptor) {
  [[maybe_unused]] const auto sent =
      ::send(descriptor, busyReply().constData(), size_t(busyReply().size()), MSG_NOSIGNAL);
  ::close(descriptor);
  ++refusedWhileExhausted_;
}

}  // namespace cloud
