// The HTTP side of quorvane-cloud: copies each request out of Qt HttpServer, handles it on a
// database worker and answers when the worker is done, so requests overlap.
#pragma once

#include <QAbstractHttpServer>
#include <memory>

#include "api.h"
#include "db_pool.h"
#include "realtime_hub.h"

namespace cloud {

class GatewayServer : public QAbstractHttpServer {
 public:
  GatewayServer(ApiContext context, QObject* parent = nullptr);
  ~GatewayServer() override;

  // Loads the catalogue and starts the change listener; an error text on failure.
  QString start();

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  ApiContext context_;
  std::unique_ptr<DbPool> pool_;
  std::unique_ptr<RealtimeHub> realtime_;
  QHash<QTcpSocket*, QByteArray> pendingWebSocketKeys_;
};

}  // namespace cloud
