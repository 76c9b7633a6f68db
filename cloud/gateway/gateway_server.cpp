#include "gateway_server.h"

#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

namespace cloud {
namespace {

QByteArray methodName(QHttpServerRequest::Method m) {
  switch (m) {
    case QHttpServerRequest::Method::Get:
      return "GET";
    case QHttpServerRequest::Method::Post:
      return "POST";
    case QHttpServerRequest::Method::Put:
      return "PUT";
    case QHttpServerRequest::Method::Delete:
      return "DELETE";
    case QHttpServerRequest::Method::Patch:
      return "PATCH";
    case QHttpServerRequest::Method::Head:
      return "HEAD";
    case QHttpServerRequest::Method::Options:
      return "OPTIONS";
    default:
      return "OTHER";
  }
}

HttpRequest copyRequest(const QHttpServerRequest& r) {
  HttpRequest out;
  out.method = methodName(r.method());
  out.path = r.url().path(QUrl::FullyDecoded);
  out.query = r.query().queryItems(QUrl::FullyDecoded);
  for (const auto& [k, v] : r.headers()) out.headers.insert(k.toLower(), v);
  out.body = r.body();
  out.peer = r.remoteAddress().toString();
  return out;
}

void respond(QHttpServerResponder& responder, const HttpReply& reply) {
  responder.writeStatusLine(static_cast<QHttpServerResponder::StatusCode>(reply.status));
  responder.writeHeader("Content-Type", reply.contentType);
  responder.writeHeader("Content-Length", QByteArray::number(reply.body.size()));
  for (const auto& [k, v] : reply.headers) responder.writeHeader(k, v);
  responder.writeBody(reply.body);
}

}  // namespace

GatewayServer::GatewayServer(ApiContext context, QObject* parent)
    : QAbstractHttpServer(parent), context_(std::move(context)) {
  pool_ = std::make_unique<DbPool>(context_.settings.connInfo(false), context_.settings.poolSize);
  realtime_ = std::make_unique<RealtimeHub>(context_, *pool_);
  connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
    while (hasPendingWebSocketConnections()) {
      std::unique_ptr<QWebSocket> ws = nextPendingWebSocketConnection();
      const QUrlQuery q(ws->requestUrl());
      realtime_->addSocket(std::move(ws), q.queryItemValue("client_key").toUtf8());
    }
  });
}

GatewayServer::~GatewayServer() {
  realtime_.reset();
  pool_.reset();
}

QString GatewayServer::start() {
  PgConnection connection(context_.settings.connInfo(false));
  if (!connection.ensureConnected()) return QStringLiteral("database: ") + connection.lastError();
  auto catalogue = std::make_shared<Catalogue>();
  const QString error = loadCatalogue(connection, *catalogue);
  if (!error.isEmpty()) return QStringLiteral("catalogue: ") + error;
  context_.catalogue = catalogue;
  realtime_->start();
  return {};
}

bool GatewayServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  const QString path = request.url().path();
  // The realtime path writes nothing here: the server then upgrades the socket.
  if (path == QLatin1String("/api/realtime") &&
      request.value("upgrade").compare("websocket", Qt::CaseInsensitive) == 0) {
    return true;
  }
  auto responder = std::make_shared<QHttpServerResponder>(makeResponder(request, socket));
  HttpRequest copy = copyRequest(request);
  if (copy.method == "OPTIONS") {
    HttpReply r{204, "text/plain", {}, {}};
    respond(*responder, r);
    return true;
  }
  std::function<HttpReply(PgConnection&)> work;
  const ApiContext* ctx = &context_;
  if (path == QLatin1String("/health")) {
    work = [](PgConnection& c) {
      const bool ok = c.exec("SELECT 1").ok;
      return jsonReply(ok ? 200 : 503, QJsonObject{{"status", ok ? "ok" : "database unavailable"}});
    };
  } else if (path.startsWith(QLatin1String("/api/auth/"))) {
    work = [copy, ctx](PgConnection& c) { return handleAuth(copy, *ctx, c); };
  } else if (path.startsWith(QLatin1String("/api/tables/"))) {
    work = [copy, ctx](PgConnection& c) { return handleTables(copy, *ctx, c); };
  } else if (path.startsWith(QLatin1String("/api/rpc/"))) {
    work = [copy, ctx](PgConnection& c) { return handleRpc(copy, *ctx, c); };
  } else if (path.startsWith(QLatin1String("/api/storage/"))) {
    work = [copy, ctx](PgConnection&) { return handleStorage(copy, *ctx); };
  } else {
    respond(*responder, errorReply(404, codes::kNotFound, "Not found"));
    return true;
  }
  // A client that hung up meanwhile gets nothing written to its (gone) socket.
  QPointer<QTcpSocket> alive(socket);
  pool_->run<HttpReply>(std::move(work), [responder, alive](HttpReply reply) {
    if (alive) respond(*responder, reply);
  });
  return true;
}

void GatewayServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  QHttpServerResponder responder = makeResponder(request, socket);
  respond(responder, errorReply(404, codes::kNotFound, "Not found"));
}

}  // namespace cloud
