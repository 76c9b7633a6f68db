// /api/auth: the token endpoint (password and refresh-token grants), sign-out and the signed-in
// account. Passwords and refresh tokens are checked in the database; the gateway only signs the
// access token.
#include <QDateTime>
#include <QJsonDocument>

#include "api.h"
#include "device_token.h"
#include "jwt.h"

namespace cloud {
namespace {

// The account as devices see it: what they store with the session and nothing else.
QJsonObject userObject(const QJsonObject& user) {
  // A key missing from the database's user object reads as undefined, which QJsonObject does not
  // store, so the reply then lacks that key instead of holding null.
  return QJsonObject{{"id", user.value("id")}, {"email", user.value("email")}};
}

// Turns a granted sign-in or refresh into the reply the device gets. It asks the database nothing
// more: user, session_id, refresh_token and the optional device_token must already be in grant,
// and token() calls it only once the grant's ok is true.
HttpReply sessionReply(const QJsonObject& grant, const ApiContext& context) {
  const QJsonObject user = grant.value("user").toObject();
  // The clock is read once, so iat, exp and expires_at agree. With accessTokenSeconds at 3600 and
  // now at 1000, both exp and expires_at are 4600.
  const qint64 now = QDateTime::currentSecsSinceEpoch();
  const qint64 exp = now + context.settings.accessTokenSeconds;
  // callerFromToken reads these claims back on later requests. It refuses the token if role is
  // unknown, sub is empty or exp is not a number, and takes session_id as the session that a
  // sign-out ends, so a change here needs the same change there.
  const QJsonObject claims{{"sub", user.value("id")}, {"email", user.value("email")},
                           {"role", "quorvane_user"}, {"session_id", grant.value("session_id")},
                           {"iat", double(now)},      {"exp", double(exp)}};
  QJsonObject reply{
      {"access_token", QString::fromUtf8(signJwt(claims, context.settings.jwtSecret))},
      {"token_type", "bearer"},
      {"expires_in", context.settings.accessTokenSeconds},
      {"expires_at", double(exp)},
      {"refresh_token", grant.value("refresh_token")},
      {"user", userObject(user)}};
  // A device that signed in without a token that counts is given one for its next sign-ins.
  const QString deviceToken = grant.value("device_token").toString();
  // When the grant holds no device_token the value reads as an empty string, and the key is left
  // out instead of being sent empty.
  if (!deviceToken.isEmpty()) reply.insert("device_token", deviceToken);
  return jsonReply(200, reply);
}

// Passes one JSON object to a database function and reads one JSON object back. No value means
// that the call itself failed, which callers answer with 503; a refusal by the function is a
// successful call whose object has ok false. error is written only when no value is returned.
std::optional<QJsonObject> callAuthFunction(PgConnection& connection, const char* sql,
                                            const QJsonObject& args, QString& error) {
  const PgResult r = connection.exec(sql, {QJsonDocument(args).toJson(QJsonDocument::Compact)});
  if (!r.ok || !r.scalar()) {
    error = r.message;
    return std::nullopt;
  }
  // Text that is not a JSON object parses to an empty one, so its ok reads as false and a caller
  // that checks ok refuses.
  return QJsonDocument::fromJson(*r.scalar()).object();
}

// The database's text holds no U+0000: a sign-in whose e-mail or password holds one is a bad
// request, still counted as a failure of that e-mail (with the character replaced) and address.
QString withoutNul(const QString& text, bool& hadNul) {
  // hadNul is only ever set, not cleared, so one flag can be passed through several calls and
  // tells whether at least one of the texts held the character.
  if (!text.contains(QChar(0))) return text;
  hadNul = true;
  return QString(text).replace(QChar(0), QChar::ReplacementCharacter);
}

// The device token a sign-in presents, when it could be one: anything else is no token.
QString presentedDeviceToken(const QJsonObject& body) {
  const QString token = body.value("device_token").toString();
  // An unusable token is treated as absent, not as an error, so the sign-in still goes ahead on
  // its password.
  if (token.size() > kMaxDeviceTokenLength || token.contains(QChar(0))) return {};
  return token;
}

// What the database is given of a password grant.
QJsonObject passwordGrantArgs(const HttpRequest& request) {
  // The check before hashing and the grant itself both take their arguments from here, so they
  // judge the same e-mail, password and address.
  const QJsonObject body = QJsonDocument::fromJson(request.body).object();
  bool hadNul = false;
  // Only the e-mail is trimmed; spaces around a password are part of it and must reach the
  // database unchanged.
  const QString email = withoutNul(body.value("email").toString().trimmed(), hadNul);
  const QString password = withoutNul(body.value("password").toString(), hadNul);
  return QJsonObject{{"email", email},
                     {"password", password},
                     {"malformed", hadNul},
                     {"device_token", presentedDeviceToken(body)},
                     {"client_addr", request.peer}};
}

// The answer of a refused grant.
HttpReply refusalReply(const QString& grantType, const QString& reason) {
  // The reasons are words chosen by the database functions. One that is not listed here falls
  // through to the general answer for its grant type.
  if (reason == QLatin1String("rate_limited")) {
    return errorReply(429, codes::kRateLimited, "Too many failed sign-ins. Try again later.");
  }
  if (reason == QLatin1String("too_long")) {
    return errorReply(400, codes::kBadBody,
                      "An e-mail address has at most 254 characters and a password at most "
                      "1024");
  }
  if (reason == QLatin1String("malformed")) {
    return errorReply(400, codes::kBadBody,
                      "An e-mail address or password may not hold the character U+0000");
  }
  if (reason == QLatin1String("user_disabled")) {
    return errorReply(400, codes::kAccountDisabled, "The account is disabled");
  }
  // The unlisted reason is not passed on, so the reply does not tell a device whether the e-mail
  // or the password was wrong.
  if (grantType == QLatin1String("password")) {
    return errorReply(400, codes::kBadCredentials, "Wrong e-mail or password");
  }
  return errorReply(400, codes::kBadRefreshToken, "The refresh token is not valid");
}

// The grant functions run directly on the connection, not through inRequestTransaction. That would
// roll back on a reply of 400 or above, and the failure the database counted for a refused sign-in
// would be lost with it.
HttpReply token(const HttpRequest& request, const ApiContext& context, PgConnection& connection) {
  const QJsonObject body = QJsonDocument::fromJson(request.body).object();
  const QString grantType = body.value("grant_type").toString();
  QString error;
  std::optional<QJsonObject> grant;
  if (grantType == QLatin1String("password")) {
    QJsonObject args = passwordGrantArgs(request);
    // The token the device is given when the database issues it one; it keeps only its hash.
    args.insert("new_device_token",
                makeDeviceToken(context.settings.jwtSecret, args.value("email").toString()));
    grant =
        callAuthFunction(connection, "SELECT auth.password_grant($1::jsonb)::text", args, error);
  } else if (grantType == QLatin1String("refresh_token")) {
    grant = callAuthFunction(connection, "SELECT auth.refresh_grant($1::jsonb)::text",
                             QJsonObject{{"refresh_token", body.value("refresh_token").toString()}},
                             error);
  } else {
    return errorReply(400, codes::kUnsupportedGrant,
                      "grant_type must be \"password\" or \"refresh_token\"");
  }
  // No answer from the database is told apart from a refusal first, so that an outage is not
  // reported as a wrong password or a dead refresh token.
  if (!grant) return databaseUnavailableReply(error);
  if (!grant->value("ok").toBool()) {
    return refusalReply(grantType, grant->value("reason").toString());
  }
  return sessionReply(*grant, context);
}

}  // namespace

// Runs the pre-check function on the same arguments the grant will use, and sorts the outcome into
// no answer, refused, or free to go on to the password check.
SignInCheck checkSignInBeforeHash(const HttpRequest& request, PgConnection& connection) {
  QString error;
  const std::optional<QJsonObject> check =
      callAuthFunction(connection, "SELECT auth.password_precheck($1::jsonb)::text",
                       passwordGrantArgs(request), error);
  // tokenCounts stays without a value here, which is not the same as false: the database has not
  // judged the token.
  if (!check) return SignInCheck{databaseUnavailableReply(error), {}, std::nullopt};
  // Read ahead of the ok test because a refused sign-in reports it too.
  const bool tokenCounts = check->value("token_counts").toBool();
  if (!check->value("ok").toBool()) {
    return SignInCheck{refusalReply(QStringLiteral("password"), check->value("reason").toString()),
                       {},
                       tokenCounts};
  }
  return SignInCheck{
      std::nullopt, check->value("known").toBool() ? check->value("account").toString() : QString(),
      tokenCounts};
}

// Works without the database: the two digests come from the request, and issued is worked out with
// the gateway's secret.
PresentedToken presentedToken(const HttpRequest& request, const ApiContext& context) {
  const QJsonObject body = QJsonDocument::fromJson(request.body).object();
  const QString token = presentedDeviceToken(body);
  // Without a usable token the account stays empty as well, even if the body names an e-mail.
  if (token.isEmpty()) return {};
  const QString email = body.value("email").toString();
  return PresentedToken{deviceTokenKey(token),
                        isIssuedDeviceToken(context.settings.jwtSecret, email, token),
                        deviceTokenAccountKey(email)};
}

HttpReply handleAuth(const HttpRequest& request, const ApiContext& context,
                     PgConnection& connection) {
  const auto caller = identifyCaller(request, context);
  if (!caller) return errorReply(401, codes::kNotSignedIn, "A valid client key or token is needed");
  // This has to stand before the role test below: a device that is signing in has only the public
  // client key, so it would be turned away there.
  if (request.path == QLatin1String("/api/auth/token") && request.method == "POST") {
    return token(request, context, connection);
  }
  if (caller->role != RequestRole::User) {
    return errorReply(401, codes::kNotSignedIn, "This endpoint needs an owner's access token");
  }
  QString error;
  if (request.path == QLatin1String("/api/auth/sign-out") && request.method == "POST") {
    // {"everywhere": true} ends every session of the account, else only the caller's.
    const bool everywhere =
        QJsonDocument::fromJson(request.body).object().value("everywhere").toBool();
    // A token without a session_id claim sends null for the session, not an empty string.
    const auto r = callAuthFunction(
        connection, "SELECT auth.logout($1::jsonb)::text",
        QJsonObject{{"user_id", caller->sub},
                    {"session_id", caller->sessionId.isEmpty() ? QJsonValue() : caller->sessionId},
                    {"scope", everywhere ? "global" : "local"}},
        error);
    if (!r) return databaseUnavailableReply(error);
    return HttpReply{204, "application/json", {}, {}};
  }
  if (request.path == QLatin1String("/api/auth/account") && request.method == "GET") {
    const auto r = callAuthFunction(connection, "SELECT auth.get_user($1::jsonb)::text",
                                    QJsonObject{{"user_id", caller->sub}}, error);
    if (!r) return databaseUnavailableReply(error);
    // A valid signature shows only that the token was issued, so the account is looked up again
    // and may be refused while the token has not yet expired.
    if (!r->value("ok").toBool()) return errorReply(401, codes::kNotSignedIn, "No such account");
    return jsonReply(200, userObject(r->value("user").toObject()));
  }
  // A known path with the wrong method also ends here, as 404 and not 405.
  return errorReply(404, codes::kNotFound, "Not found");
}

}  // namespace cloud
