#pragma once
// Who is signed in, and the sign-in error the login screens show.

#include <QString>

#include "core/errors.h"

struct AuthUser {
  // The backend's account id, or the staff user id of a code-login session.
  QString uid;
  // "" when the account has none.
  QString email;

  friend bool operator==(const AuthUser&, const AuthUser&) = default;
};

class AuthException : public AppError {
 public:
  // `serverReason`: the message is the cloud's own reason, written for people ("Too many failed
  // sign-ins. Try again later."), and is shown as it is.
  AuthException(QString code, QString message, bool serverReason = false);
  // "invalid-credentials", "sign-in-failed" or "sign-in-error".
  const QString& code() const { return code_; }
  bool serverReason() const { return serverReason_; }
  QString toString() const override;

 private:
  QString code_;
  bool serverReason_ = false;
};
