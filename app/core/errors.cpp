/*
 * Keeps the UTF-8 bytes of what() in a member, so the returned pointer outlives the call.
 */
#include "core/errors.h"

AppError::AppError(QString message) : message_(std::move(message)) {}

const char* AppError::what() const noexcept {
  utf8_ = toString().toUtf8();
  return utf8_.constData();
}

QString StateError::toString() const { return QStringLiteral("Bad state: ") + message(); }
