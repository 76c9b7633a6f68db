/*
 * Builds the sign-in error and its text form, which puts the code before the message.
 */
#include "models/auth_user.h"

AuthException::AuthException(QString code, QString message, bool serverReason)
    : AppError(std::move(message)), code_(std::move(code)), serverReason_(serverReason) {}

QString AuthException::toString() const {
  return QStringLiteral("AuthException(") + code_ + QStringLiteral("): ") + message();
}
