/*
 * Converts users and sessions to and from JSON and tells when an access token is due for refresh.
 * The expiry is settled once, when a session is read, from the best source the answer offers, and
 * is written back as an absolute time so that a stored session keeps it.
 */
#include "services/backend/backend_session.h"

#include <QByteArray>
#include <QJsonDocument>

namespace {

// The "exp" claim of a JWT, read without checking the signature: the client only needs to
// know when to refresh; the server checks the token.
std::optional<qint64> expiryClaim(const QString& token) {
  const QStringList parts = token.split(QLatin1Char('.'));
  if (parts.size() != 3) return std::nullopt;
  // JWT parts use the URL-safe base64 alphabet without padding. A payload that does not decode to
  // a JSON object ends as a missing claim, not an error.
  const QByteArray payload = QByteArray::fromBase64(
      parts[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
  const QJsonValue exp = QJsonDocument::fromJson(payload).object().value(QLatin1String("exp"));
  if (!exp.isDouble()) return std::nullopt;
  return static_cast<qint64>(exp.toDouble());
}

DateTime fromEpochSeconds(qint64 seconds) {
  return DateTime::fromMicrosSinceEpoch(seconds * 1000000, true);
}

}  // namespace

std::optional<BackendUser> BackendUser::fromJson(const QJsonObject& json) {
  const QJsonValue id = json.value(QLatin1String("id"));
  if (!id.isString() || id.toString().isEmpty()) return std::nullopt;
  return BackendUser{.id = id.toString(), .email = json.value(QLatin1String("email")).toString()};
}

QJsonObject BackendUser::toJson() const {
  return QJsonObject{{QStringLiteral("id"), id}, {QStringLiteral("email"), email}};
}

std::optional<BackendSession> BackendSession::fromJson(const QJsonObject& json) {
  BackendSession session;
  session.accessToken = json.value(QLatin1String("access_token")).toString();
  session.refreshToken = json.value(QLatin1String("refresh_token")).toString();
  // Both tokens are required, since a session without a refresh token could not be renewed.
  if (session.accessToken.isEmpty() || session.refreshToken.isEmpty()) return std::nullopt;

  const QJsonValue expiresAt = json.value(QLatin1String("expires_at"));
  const QJsonValue expiresIn = json.value(QLatin1String("expires_in"));
  // The absolute time comes first. An expires_in of 3600 means one hour from this moment, which
  // holds for a fresh answer but would extend a session read back later.
  if (expiresAt.isDouble()) {
    session.expiresAt = fromEpochSeconds(static_cast<qint64>(expiresAt.toDouble()));
  } else if (expiresIn.isDouble()) {
    session.expiresAt =
        DateTime::now().toUtc().addSeconds(static_cast<qint64>(expiresIn.toDouble()));
  } else if (auto exp = expiryClaim(session.accessToken)) {
    session.expiresAt = fromEpochSeconds(*exp);
  } else {
    // Unknown expiry: treat the token as due, so the first use refreshes it.
    session.expiresAt = DateTime::now().toUtc();
  }
  // A missing or unusable user leaves this empty without rejecting the session.
  session.user = BackendUser::fromJson(json.value(QLatin1String("user")).toObject());
  return session;
}

QJsonObject BackendSession::toJson() const {
  // The division drops the fraction of a second, so a session read back expires up to a second
  // earlier than the one saved, not later.
  QJsonObject json{
      {QStringLiteral("access_token"), accessToken},
      {QStringLiteral("refresh_token"), refreshToken},
      {QStringLiteral("token_type"), QStringLiteral("bearer")},
      {QStringLiteral("expires_at"),
       static_cast<double>(expiresAt.microsecondsSinceEpoch() / 1000000)},
  };
  if (user) json.insert(QStringLiteral("user"), user->toJson());
  return json;
}

bool BackendSession::expiresWithin(std::chrono::seconds margin) const {
  // With a margin of 60 seconds and an expiry at 12:01:00, this turns true at 12:00:00. The
  // comparison includes equality, so a token whose expiry was set to the current time is due at
  // once, even with no margin.
  return DateTime::now().addSeconds(margin.count()) >= expiresAt;
}
