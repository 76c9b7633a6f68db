// The listening socket of the gateway. It accepts connections itself rather than through
// QTcpServer, which keeps retrying a failed accept at full speed once the process is out of
// descriptors. It refuses connections beyond the per-address cap and beyond what the descriptor
// limit leaves for connections (the rest is kept for database connections and threads, which
// cannot start without one), and puts a ConnectionGuard on every connection it hands to the HTTP
// server. Should descriptors run out all the same, it refuses what waits, logs, pauses briefly
// and goes on.
#pragma once

#include <QHash>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTimer>
#include <memory>

#include "connection_guard.h"

namespace cloud {

class GuardedTcpServer : public QTcpServer {
 public:
  explicit GuardedTcpServer(const ConnectionLimits& limits, QObject* parent = nullptr);
  ~GuardedTcpServer() override;

  // QTcpServer::listen, then accepting through this class.
  bool listenGuarded(const QHostAddress& address, quint16 port);

  // QTcpServer turns its own accepting back on here; it must stay off.
  QTcpSocket* nextPendingConnection() override;

 protected:
  // Should QTcpServer accept one all the same, it is watched like the others.
  void incomingConnection(qintptr descriptor) override;

 private:
  void acceptWaiting();
  void takeConnection(int descriptor);
  void outOfDescriptors();
  void refuseWaitingConnections();
  // Answers 503 and closes, without keeping the descriptor a moment longer.
  void refuse(int descriptor);

  ConnectionLimits limits_;
  // Shared with the guards, which may outlive this server by a moment at shutdown.
  std::shared_ptr<QHash<QString, int>> perAddress_;
  std::shared_ptr<int> open_;
  int maxConnections_;
  std::unique_ptr<QSocketNotifier> readable_;
  QTimer resume_;
  int spareDescriptor_ = -1;
  bool exhausted_ = false;
  qint64 refusedWhileExhausted_ = 0;
};

}  // namespace cloud
