#include "api.h"

#include <QDateTime>
#include <QJsonDocument>
#include <QtGlobal>

#include "jwt.h"

namespace cloud {

std::optional<Caller> callerFromToken(const QByteArray& token, const ApiContext& context) {
  const auto claims =
      verifyJwt(token, context.settings.jwtSecret, QDateTime::currentSecsSinceEpoch());
  if (!claims) return std::nullopt;
  Caller c;
  const QString role = claims->value("role").toString();
  if (role == QLatin1String("quorvane_user")) {
    c.role = RequestRole::User;
    c.sub = claims->value("sub").toString();
    // A token naming a user must run out; one without an expiry is never honoured.
    if (c.sub.isEmpty() || !claims->value("exp").isDouble()) return std::nullopt;
    c.sessionId = claims->value("session_id").toString();
  } else if (role != QLatin1String("quorvane_anonymous")) {
    return std::nullopt;
  }
  c.claimsJson = QJsonDocument(*claims).toJson(QJsonDocument::Compact);
  return c;
}

namespace {

std::optional<Caller> callerOfRequest(const HttpRequest& request, const ApiContext& context) {
  const QByteArray auth = request.header("authorization");
  if (auth.startsWith("Bearer ") || auth.startsWith("bearer ")) {
    return callerFromToken(auth.mid(7).trimmed(), context);
  }
  const QByteArray clientKey = request.header(kClientKeyHeader);
  if (!clientKey.isEmpty()) return callerFromToken(clientKey, context);
  return std::nullopt;
}

}  // namespace

std::optional<Caller> identifyCaller(const HttpRequest& request, const ApiContext& context) {
  std::optional<Caller> caller = callerOfRequest(request, context);
  if (caller && request.headers.contains(kSeenResetHeader)) {
    caller->seenReset = "seen:" + request.header(kSeenResetHeader).trimmed();
  }
  return caller;
}

namespace {

// The connection failed or broke (class 08), the server is going away or not yet ready, or it
// lacks the resources (class 53: connections, memory, disk) to take the request now.
bool databaseUnreachable(const QByteArray& sqlState) {
  return sqlState.startsWith("08") || sqlState.startsWith("53") || sqlState == "57P01" ||
         sqlState == "57P02" || sqlState == "57P03";
}

// The transaction met another on the same rows (class 40: serialization failure, deadlock) or
// could not take a lock in time: run again, it may well pass.
bool transactionConflict(const QByteArray& sqlState) {
  return sqlState.startsWith("40") || sqlState == "55P03";
}

// The statement ran past the gateway role's time-out (or was cancelled): nothing of it was
// stored, and the request may be sent again. It is not run again here: it could take as long.
bool cutOffStatement(const QByteArray& sqlState) { return sqlState == "57014"; }

bool isTransactionConflictReply(const HttpReply& reply) {
  return reply.status == 503 &&
         QJsonDocument::fromJson(reply.body).object().value(QStringLiteral("code")).toString() ==
             QLatin1String(codes::kBusyRecords);
}

// Attempts of one request's transaction when it meets others on the same rows.
constexpr int kTransactionAttempts = 3;

}  // namespace

HttpReply databaseUnavailableReply(const QString& databaseText) {
  qWarning("database unavailable: %s", qPrintable(databaseText));
  return errorReply(503, codes::kUnavailable, QString::fromLatin1(kDatabaseUnavailableMessage));
}

HttpReply pgErrorReply(const PgResult& result, const Caller& caller) {
  const QByteArray& s = result.sqlState;
  if (databaseUnreachable(s)) return databaseUnavailableReply(result.message);
  if (transactionConflict(s)) {
    qWarning("transaction conflict %s: %s", s.constData(), qPrintable(result.message));
    return errorReply(503, codes::kBusyRecords, QString::fromLatin1(kBusyRecordsMessage));
  }
  if (cutOffStatement(s)) {
    qWarning("statement cut off %s: %s", s.constData(), qPrintable(result.message));
    return errorReply(503, codes::kTimedOut, QString::fromLatin1(kTimedOutMessage));
  }
  int status = 400;
  if (s == "42501") {
    status = caller.role == RequestRole::User ? 403 : 401;
  } else if (s == "23505" || s == "23503") {
    status = 409;
  } else if (s == "42883" || s == "42P01") {
    status = 404;
  } else if (s == "QV429") {
    status = 429;  // a limit of our own procedures or triggers
  } else if (s.startsWith("XX")) {
    // The database's own fault (a corrupt page, a failed assertion): its words stay in the log.
    qWarning("database internal error %s: %s", s.constData(), qPrintable(result.message));
    return errorReply(500, codes::kInternal, QString::fromLatin1(kDatabaseFaultMessage));
  }
  return errorReply(status, s, result.message, result.detail, result.hint);
}

namespace {

HttpReply runTransactionOnce(PgConnection& connection, const Caller& caller, const QString& peer,
                             const std::function<HttpReply(PgConnection&)>& body) {
  const char* setRole = caller.role == RequestRole::User ? "SET LOCAL ROLE quorvane_user"
                                                         : "SET LOCAL ROLE quorvane_anonymous";
  PgResult begin = connection.exec("BEGIN");
  if (begin.ok) begin = connection.exec(setRole);
  if (!begin.ok) {
    connection.exec("ROLLBACK");
    return pgErrorReply(begin, caller);
  }
  const PgResult claims = connection.exec(
      "SELECT set_config('quorvane.caller_claims', $1, true), "
      "set_config('quorvane.client_addr', $2, true), "
      "set_config('quorvane.seen_reset', $3, true)",
      {caller.claimsJson, peer.toUtf8(), caller.seenReset});
  if (!claims.ok) {
    connection.exec("ROLLBACK");
    return pgErrorReply(claims, caller);
  }
  HttpReply reply = body(connection);
  if (reply.status < 400) {
    const PgResult commit = connection.exec("COMMIT");
    if (!commit.ok) return pgErrorReply(commit, caller);
  } else {
    connection.exec("ROLLBACK");
  }
  return reply;
}

}  // namespace

HttpReply inRequestTransaction(PgConnection& connection, const Caller& caller, const QString& peer,
                               const std::function<HttpReply(PgConnection&)>& body) {
  // A deadlock or serialization failure undid the whole transaction; running it again is the
  // database's own advice, and a device must not take such a failure for a refusal.
  HttpReply reply;
  for (int attempt = 1; attempt <= kTransactionAttempts; ++attempt) {
    reply = runTransactionOnce(connection, caller, peer, body);
    if (!isTransactionConflictReply(reply)) break;
  }
  return reply;
}

}  // namespace cloud
