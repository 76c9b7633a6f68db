#include "gateway_server.h"

#include <QHttpServerRequest>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QTcpSocket>
#include <QUrlQuery>
#include <QWebSocket>

#include "connection_guard.h"
#include "guarded_tcp_server.h"

namespace cloud {
namespace {

// Sign-in and realtime need few connections; they only must not wait behind table work. Password
// checks have their own, so token refreshes, sign-outs and health checks never wait behind them.
constexpr int kAuthConnections = 2;
constexpr int kSignInConnections = 2;
// Refusing sign-ins before their hash (addresses that must wait, malformed ones) is quick. One of
// these connections is kept for sign-ins with a device token the cloud still counts.
constexpr int kSignInCheckConnections = 3;
// The /64 networks of one IPv6 /48 together hold this many /64s' shares of the checks under way.
constexpr int kSignInCheckSharesPerNetwork = 4;
constexpr int kRealtimeConnections = 2;
// Preparing realtime events (fetching large ones, reckoning staff rights), one business at a time
// each, apart from joins.
constexpr int kDeliveryConnections = 2;
// The largest body /api/auth takes (as the front's cap): it is read here to route password grants.
constexpr qsizetype kMaxAuthBodyBytes = 16 * 1024;

const QString kRealtimePath = QStringLiteral("/api/realtime");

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

HttpRequest copyRequest(const QHttpServerRequest& r, const TrustedFront& front) {
  HttpRequest out;
  out.method = methodName(r.method());
  out.path = r.url().path(QUrl::FullyDecoded);
  out.query = r.query().queryItems(QUrl::FullyDecoded);
  for (const auto& [k, v] : r.headers()) out.headers.insert(k.toLower(), v);
  out.body = r.body();
  out.peer = front.clientAddress(r.remoteAddress(), out.header(kClientAddressHeader));
  return out;
}

QByteArray clientKeyOf(const QHttpServerRequest& request) {
  return QUrlQuery(request.url()).queryItemValue(QStringLiteral("client_key")).toUtf8();
}

ConnectionLimits limitsOf(const GatewaySettings& settings) {
  const qint64 maxBody = settings.maxBodyBytes;
  // Objects have a lower limit of their own; it holds from the declared length on.
  auto bodyLimit = [maxBody](QByteArrayView target) {
    return target.startsWith("/api/storage/") ? qMin(maxBody, kMaxStorageObjectBytes) : maxBody;
  };
  // Each database connection and its thread take a few descriptors; files and the process a few
  // dozen more.
  const int reserved = 3 * (settings.poolSize + kAuthConnections + kSignInConnections +
                            kSignInCheckConnections + kRealtimeConnections + kDeliveryConnections) +
                       32;
  return ConnectionLimits{
      settings.headerTimeoutSeconds * 1000,
      settings.idleTimeoutSeconds * 1000,
      settings.connectionsPerAddress,
      reserved,
      bodyLimit,
      settings.bodyTimeoutSeconds * 1000,
      std::make_shared<BodyBudget>(settings.bodyBudgetBytes, settings.bodyBudgetPerAddressBytes),
      settings.bodyMinBytesPerSecond,
      settings.bodyGraceSeconds * 1000,
      TrustedFront(settings.trustedFrontAddresses)};
}

bool isPasswordGrant(const HttpRequest& request) {
  return request.method == "POST" && request.path == QLatin1String("/api/auth/token") &&
         QJsonDocument::fromJson(request.body).object().value("grant_type").toString() ==
             QLatin1String("password");
}

// A connection is named by its peer, which the TCP socket and the WebSocket made from it share.
QString connectionKey(const QHostAddress& address, quint16 port) {
  return address.toString() + QLatin1Char(' ') + QString::number(port);
}

}  // namespace

GatewayServer::GatewayServer(ApiContext context, QObject* parent)
    : QAbstractHttpServer(parent),
      context_(std::move(context)),
      front_(context_.settings.trustedFrontAddresses) {
  const QByteArray connInfo = context_.settings.connInfo(false);
  dataPool_ = std::make_unique<DbPool>(connInfo, context_.settings.poolSize);
  authPool_ = std::make_unique<DbPool>(connInfo, kAuthConnections);
  signInCheckPool_ = std::make_unique<DbPool>(connInfo, kSignInCheckConnections);
  signInChecks_ = std::make_unique<SignInChecks>(
      *signInCheckPool_, kSignInCheckConnections, context_.settings.signInsWaitingPerAddress,
      kSignInCheckSharesPerNetwork * context_.settings.signInsWaitingPerAddress);
  signInPool_ = std::make_unique<DbPool>(connInfo, kSignInConnections);
  signInQueue_ = std::make_unique<SignInQueue>(
      *signInPool_, kSignInConnections, context_.settings.signInsWaiting,
      context_.settings.signInsWaitingPerAddress,
      errorReply(503, codes::kUnavailable, "Too many sign-ins are under way. Try again shortly."));
  realtimePool_ = std::make_unique<DbPool>(connInfo, kRealtimeConnections);
  deliveryPool_ = std::make_unique<DbPool>(connInfo, kDeliveryConnections);
  realtime_ = std::make_unique<RealtimeHub>(context_, *realtimePool_, *deliveryPool_);
  connect(this, &QAbstractHttpServer::newWebSocketConnection, this, [this] {
    while (hasPendingWebSocketConnections()) {
      std::unique_ptr<QWebSocket> ws = nextPendingWebSocketConnection();
      // Only now has the handshake completed; until here the guard kept its time-out.
      const Handshake handshake =
          handshaking_.take(connectionKey(ws->peerAddress(), ws->peerPort()));
      if (handshake.guard) handshake.guard->upgraded();
      const QUrlQuery q(ws->requestUrl());
      // Behind the front every socket's peer is the front; its per-address caps count clients.
      const QString address =
          handshake.client.isEmpty() ? countedAddress(ws->peerAddress()) : handshake.client;
      realtime_->addSocket(std::move(ws), q.queryItemValue("client_key").toUtf8(), address);
    }
  });
}

GatewayServer::~GatewayServer() {
  realtime_.reset();
  dataPool_.reset();
  authPool_.reset();
  signInCheckPool_.reset();
  signInChecks_.reset();
  signInPool_.reset();
  realtimePool_.reset();
  deliveryPool_.reset();
  signInQueue_.reset();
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

quint16 GatewayServer::listenGuarded(const QHostAddress& address, quint16 port) {
  auto* server = new GuardedTcpServer(limitsOf(context_.settings), this);
  if (!server->listenGuarded(address, port)) {
    delete server;
    return 0;
  }
  bind(server);
  return server->serverPort();
}

bool GatewayServer::acceptUpgrade(const QHttpServerRequest& request, QTcpSocket* socket) {
  // The key is checked before the socket leaves HTTP, so no unknown client holds a WebSocket.
  HttpReply refusal = errorReply(404, codes::kNotFound, "Not found");
  if (request.url().path() == kRealtimePath) {
    const auto caller = callerFromToken(clientKeyOf(request), context_);
    if (caller && caller->role == RequestRole::Anonymous) {
      if (ConnectionGuard* guard = ConnectionGuard::of(socket)) {
        handshaking_.removeIf([](const auto& entry) { return entry.value().guard.isNull(); });
        const QByteArray forwarded = request.value(QByteArray(kClientAddressHeader));
        handshaking_.insert(
            connectionKey(socket->peerAddress(), socket->peerPort()),
            Handshake{guard, front_.clientAddress(socket->peerAddress(), forwarded)});
      }
      return true;
    }
    refusal = errorReply(401, codes::kNotSignedIn, "A valid client key is required");
  }
  // Refused: the server closes the connection once this is written.
  writeHttpReply(*socket, refusal, false, true);
  return false;
}

bool GatewayServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  ConnectionGuard* guard = ConnectionGuard::of(socket);
  if (!guard) {
    // Every connection comes through a GuardedTcpServer; anything else is not served.
    socket->abort();
    return true;
  }
  // The guard let through only complete WebSocket handshakes among heads offering an upgrade.
  if (!request.value("upgrade").isEmpty()) return acceptUpgrade(request, socket);
  HttpRequest copy = copyRequest(request, front_);
  const bool closeAfter = request.value("connection").toLower().contains("close");
  const ConnectionGuard::Ticket ticket = guard->reserveReply(copy.method == "HEAD", closeAfter);
  QPointer<ConnectionGuard> alive(guard);
  auto answer = [alive, ticket](HttpReply reply) {
    // A client that hung up meanwhile has no guard any more and gets nothing.
    if (alive) alive->deliver(ticket, std::move(reply));
  };
  if (copy.method == "OPTIONS") {
    answer(HttpReply{204, "text/plain", {}, {}});
    return true;
  }
  const QString& path = copy.path;
  const ApiContext* ctx = &context_;
  DbPool* pool = dataPool_.get();
  std::function<HttpReply(PgConnection&)> work;
  if (path == QLatin1String("/health")) {
    pool = authPool_.get();
    work = [](PgConnection& c) {
      const bool ok = c.exec("SELECT 1").ok;
      return jsonReply(ok ? 200 : 503, QJsonObject{{"status", ok ? "ok" : "database unavailable"}});
    };
  } else if (path.startsWith(QLatin1String("/api/auth/"))) {
    if (copy.body.size() > kMaxAuthBodyBytes) {
      answer(errorReply(413, codes::kTooLarge, "The request body is too large"));
      return true;
    }
    if (isPasswordGrant(copy)) {
      checkSignIn(copy, answer);
      return true;
    }
    pool = authPool_.get();
    work = [copy, ctx](PgConnection& c) { return handleAuth(copy, *ctx, c); };
  } else if (path.startsWith(QLatin1String("/api/tables/"))) {
    work = [copy, ctx](PgConnection& c) { return handleTables(copy, *ctx, c); };
  } else if (path.startsWith(QLatin1String("/api/rpc/"))) {
    work = [copy, ctx](PgConnection& c) { return handleRpc(copy, *ctx, c); };
  } else if (path.startsWith(QLatin1String("/api/storage/"))) {
    work = [copy, ctx](PgConnection& c) { return handleStorage(copy, *ctx, c); };
  } else {
    answer(errorReply(404, codes::kNotFound, "Not found"));
    return true;
  }
  pool->run<HttpReply>(std::move(work), std::move(answer));
  return true;
}

void GatewayServer::checkSignIn(const HttpRequest& request,
                                const std::function<void(HttpReply)>& answer) {
  // Without a valid client key a grant is refused before it costs anything or takes a place.
  if (!identifyCaller(request, context_)) {
    answer(errorReply(401, codes::kNotSignedIn, "A valid client key or token is needed"));
    return;
  }
  // The checks under way are bounded per address (an IPv6 /64) and per IPv6 /48, so a flood
  // never piles up in front of everyone else's checks. The device tokens issued for the e-mail
  // share one share of their own, per account, however many of them an account holds or ended;
  // a token the database said no longer counts is counted by its address from then on, like a
  // grant without one.
  const PresentedToken token = presentedToken(request, context_);
  const QString checkedAccount =
      token.issued && !signInChecks_->hasEnded(token.key) ? token.account : QString();
  const bool admitted = signInChecks_->submit(
      request.peer, sharingAddress(request.peer), checkedAccount,
      [request](PgConnection& c) { return checkSignInBeforeHash(request, c); },
      [this, request, token, answer](SignInCheck check) {
        if (token.issued && check.tokenCounts == false) signInChecks_->noteEnded(token.key);
        if (check.refusal) {
          answer(std::move(*check.refusal));
          return;
        }
        // Known places are counted per account: those of its live tokens together, and apart
        // from them those of its known addresses, so a grant without a token never takes the
        // places of the account's devices.
        QString known;
        if (check.tokenCounts == true) {
          known = QStringLiteral("tokens of ") + check.knownAccount;
        } else if (!check.knownAccount.isEmpty()) {
          known = QStringLiteral("account ") + check.knownAccount;
        }
        queueSignIn(request, sharingAddress(request.peer), known, answer);
      });
  if (!admitted) {
    answer(errorReply(429, codes::kRateLimited,
                      "Too many sign-ins from this address are under way. Try again shortly."));
  }
}

void GatewayServer::queueSignIn(const HttpRequest& request, const QString& sharing,
                                const QString& known,
                                const std::function<void(HttpReply)>& answer) {
  const ApiContext* ctx = &context_;
  const SignInQueue::Admission admission = signInQueue_->submit(
      sharing, known, [request, ctx](PgConnection& c) { return handleAuth(request, *ctx, c); },
      answer);
  if (admission == SignInQueue::Admission::AddressFull) {
    answer(errorReply(429, codes::kRateLimited,
                      "Too many sign-ins from this address are under way. Try again shortly."));
  } else if (admission == SignInQueue::Admission::QueueFull) {
    answer(errorReply(503, codes::kUnavailable,
                      "Too many sign-ins are under way. Try again shortly."));
  }
}

void GatewayServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  // Qt calls this after a refused upgrade too, which acceptUpgrade has answered already; a second
  // answer would follow the first on a connection that is closing.
  if (!request.value("upgrade").isEmpty()) return;
  if (ConnectionGuard* guard = ConnectionGuard::of(socket)) {
    guard->deliver(guard->reserveReply(false, false),
                   errorReply(404, codes::kNotFound, "Not found"));
  }
}

}  // namespace cloud
