// The HTTP side of quorvane-cloud: copies each request out of Qt HttpServer, handles it on a
// database worker and answers when the worker is done, so requests overlap. Answers of one
// connection still leave in the order their requests came.
#pragma once

#include <QAbstractHttpServer>
#include <QHash>
#include <QHostAddress>
#include <QPointer>
#include <memory>

#include "api.h"
#include "client_address.h"
#include "connection_guard.h"
#include "db_pool.h"
#include "realtime_hub.h"
#include "sign_in_checks.h"
#include "sign_in_queue.h"

namespace cloud {

class GatewayServer : public QAbstractHttpServer {
 public:
  GatewayServer(ApiContext context, QObject* parent = nullptr);
  ~GatewayServer() override;

  // Loads the catalogue and starts the change listener; an error text on failure.
  QString start();
  // Listens with the connection limits of the settings; the port, or 0 on failure.
  quint16 listenGuarded(const QHostAddress& address, quint16 port);

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  bool acceptUpgrade(const QHttpServerRequest& request, QTcpSocket* socket);
  // Checks a password sign-in that may be refused before its hash, then queues it, or answers
  // at once when it is refused or its address or the queue is full.
  void checkSignIn(const HttpRequest& request, const std::function<void(HttpReply)>& answer);
  // sharing: the address its places are counted by; known: see SignInQueue::submit.
  void queueSignIn(const HttpRequest& request, const QString& sharing, const QString& known,
                   const std::function<void(HttpReply)>& answer);

  ApiContext context_;
  TrustedFront front_;
  // Guards of connections whose WebSocket handshake was accepted but has not completed.
  // A realtime handshake under way: its connection's guard, and the client it comes from (read
  // from the front's header while the request is still HTTP).
  struct Handshake {
    QPointer<ConnectionGuard> guard;
    QString client;
  };
  QHash<QString, Handshake> handshaking_;
  // Separate connections per kind of work, so slow table reads never hold up sign-in, token
  // refreshes or realtime joins, and password checks never hold up token refreshes.
  std::unique_ptr<DbPool> dataPool_;
  std::unique_ptr<DbPool> authPool_;
  std::unique_ptr<DbPool> signInCheckPool_;  // what refuses sign-ins before they take a place
  std::unique_ptr<SignInChecks> signInChecks_;
  std::unique_ptr<DbPool> signInPool_;
  std::unique_ptr<SignInQueue> signInQueue_;
  std::unique_ptr<DbPool> realtimePool_;
  std::unique_ptr<DbPool> deliveryPool_;
  std::unique_ptr<RealtimeHub> realtime_;
};

}  // namespace cloud
