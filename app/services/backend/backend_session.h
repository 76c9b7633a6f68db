#pragma once
// The password session the auth endpoints hand out, and the user it belongs to.

#include <QJsonObject>
#include <QString>
#include <optional>

#include "core/date_time.h"

struct BackendUser {
  QString id;
  // Empty when the account has no e-mail.
  QString email;

  // A map without a text "id" is no user.
  static std::optional<BackendUser> fromJson(const QJsonObject& json);
  QJsonObject toJson() const;
};

struct BackendSession {
  QString accessToken;
  QString refreshToken;
  // When the access token stops being accepted.
  DateTime expiresAt;
  std::optional<BackendUser> user;

  // Reads a token answer or a persisted session; none without both tokens. The expiry comes
  // from "expires_at" (seconds since the epoch), else "expires_in" from now, else the
  // token's own "exp" claim.
  static std::optional<BackendSession> fromJson(const QJsonObject& json);
  QJsonObject toJson() const;

  // True when the access token expires within the margin.
  bool expiresWithin(std::chrono::seconds margin) const;
};
