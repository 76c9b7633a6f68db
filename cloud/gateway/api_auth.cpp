// /auth/v1: password and refresh-token grants, logout and the current user. Passwords and
// refresh tokens are checked in the database; the gateway only signs the access token.
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>

#include "api.h"
#include "jwt.h"

namespace cloud {
namespace {

QJsonObject userObject(const QJsonObject& user) {
  QJsonObject u = user;
  u.insert("aud", "authenticated");
  u.insert("role", "authenticated");
  u.insert("app_metadata", QJsonObject{{"provider", "email"}, {"providers", QJsonArray{"email"}}});
  u.insert("user_metadata", QJsonObject{});
  return u;
}

HttpReply sessionReply(const QJsonObject& grant, const ApiContext& context) {
  const QJsonObject user = grant.value("user").toObject();
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const qint64 exp = now + context.settings.accessTokenSeconds;
  const QJsonObject claims{{"aud", "authenticated"},
                           {"sub", user.value("id")},
                           {"email", user.value("email")},
                           {"role", "authenticated"},
                           {"session_id", grant.value("session_id")},
                           {"iat", double(now)},
                           {"exp", double(exp)}};
  return jsonReply(
      200,
      QJsonObject{{"access_token", QString::fromUtf8(signJwt(claims, context.settings.jwtSecret))},
                  {"token_type", "bearer"},
                  {"expires_in", context.settings.accessTokenSeconds},
                  {"expires_at", double(exp)},
                  {"refresh_token", grant.value("refresh_token")},
                  {"user", userObject(user)}});
}

std::optional<QJsonObject> callAuthFunction(PgConnection& connection, const char* sql,
                                            const QJsonObject& args, QString& error) {
  const PgResult r = connection.exec(sql, {QJsonDocument(args).toJson(QJsonDocument::Compact)});
  if (!r.ok || !r.scalar()) {
    error = r.message;
    return std::nullopt;
  }
  return QJsonDocument::fromJson(*r.scalar()).object();
}

HttpReply invalidGrant(const QString& description) {
  return jsonReply(400, QJsonObject{{"error", "invalid_grant"},
                                    {"error_description", description},
                                    {"code", 400},
                                    {"msg", description}});
}

HttpReply token(const HttpRequest& request, const ApiContext& context, PgConnection& connection) {
  const QJsonObject body = QJsonDocument::fromJson(request.body).object();
  const QString grantType = request.queryValue("grant_type");
  QString error;
  std::optional<QJsonObject> grant;
  if (grantType == QLatin1String("password")) {
    grant = callAuthFunction(connection, "SELECT auth.password_grant($1::jsonb)::text",
                             QJsonObject{{"email", body.value("email").toString().trimmed()},
                                         {"password", body.value("password").toString()},
                                         {"client_addr", request.peer}},
                             error);
  } else if (grantType == QLatin1String("refresh_token")) {
    grant = callAuthFunction(connection, "SELECT auth.refresh_grant($1::jsonb)::text",
                             QJsonObject{{"refresh_token", body.value("refresh_token").toString()}},
                             error);
  } else {
    return jsonReply(400, QJsonObject{{"error", "unsupported_grant_type"},
                                      {"error_description", "unsupported grant_type"}});
  }
  if (!grant) return errorReply(503, "08006", error);
  if (!grant->value("ok").toBool()) {
    const QString reason = grant->value("reason").toString();
    if (reason == QLatin1String("rate_limited")) {
      const QString message = QStringLiteral("Too many failed sign-ins. Try again later.");
      return jsonReply(429, QJsonObject{{"error", "rate_limited"},
                                        {"error_description", message},
                                        {"code", 429},
                                        {"msg", message}});
    }
    if (reason == QLatin1String("user_disabled")) return invalidGrant("User is disabled");
    if (grantType == QLatin1String("password")) return invalidGrant("Invalid login credentials");
    return invalidGrant("Invalid Refresh Token");
  }
  return sessionReply(*grant, context);
}

}  // namespace

HttpReply handleAuth(const HttpRequest& request, const ApiContext& context,
                     PgConnection& connection) {
  const auto caller = identifyCaller(request, context);
  if (!caller) return errorReply(401, "401", "Invalid API key or token");
  if (request.path == QLatin1String("/auth/v1/token") && request.method == "POST") {
    return token(request, context, connection);
  }
  if (caller->role != RequestRole::Authenticated) {
    return errorReply(401, "401", "This endpoint requires a user's access token");
  }
  QString error;
  if (request.path == QLatin1String("/auth/v1/logout") && request.method == "POST") {
    const QString scope = request.queryValue("scope");
    const auto r = callAuthFunction(
        connection, "SELECT auth.logout($1::jsonb)::text",
        QJsonObject{{"user_id", caller->sub},
                    {"session_id", caller->sessionId.isEmpty() ? QJsonValue() : caller->sessionId},
                    {"scope", scope.isEmpty() ? QStringLiteral("local") : scope}},
        error);
    if (!r) return errorReply(503, "08006", error);
    return HttpReply{204, "application/json", {}, {}};
  }
  if (request.path == QLatin1String("/auth/v1/user") && request.method == "GET") {
    const auto r = callAuthFunction(connection, "SELECT auth.get_user($1::jsonb)::text",
                                    QJsonObject{{"user_id", caller->sub}}, error);
    if (!r) return errorReply(503, "08006", error);
    if (!r->value("ok").toBool()) return errorReply(401, "401", "User not found");
    return jsonReply(200, userObject(r->value("user").toObject()));
  }
  return errorReply(404, "404", "Not found");
}

}  // namespace cloud
