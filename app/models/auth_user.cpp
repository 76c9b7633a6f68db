#include "models/auth_user.h"

AuthException::AuthException(QString code, QString message)
    : AppError(std::move(message)), code_(std::move(code)) {}

QString AuthException::toString() const {
  return QStringLiteral("AuthException(") + code_ + QStringLiteral("): ") + message();
}
