/*
 * Builds the backend's error types, handing the message to the base class and keeping the status
 * or code beside it for callers and for the text form.
 */
#include "services/backend/backend_errors.h"

AuthApiError::AuthApiError(QString status, QString message, bool reasonGiven)
    : BackendError(std::move(message)), status_(std::move(status)), reasonGiven_(reasonGiven) {}

QString AuthApiError::toString() const {
  // Both values go into one arg() call, so a "%1" inside the server's message stays literal
  // instead of being replaced by a second pass.
  return QStringLiteral("AuthApiError(status: %1): %2").arg(status_, message());
}

DatabaseError::DatabaseError(QString code, QString message, QString details, QString hint,
                             int httpStatus)
    : BackendError(std::move(message)),
      code_(std::move(code)),
      details_(std::move(details)),
      hint_(std::move(hint)),
      httpStatus_(httpStatus) {}

QString DatabaseError::toString() const {
  return QStringLiteral("DatabaseError(code: %1): %2").arg(code_, message());
}

StorageApiError::StorageApiError(QString status, QString message)
    : BackendError(std::move(message)), status_(std::move(status)) {}

QString StorageApiError::toString() const {
  return QStringLiteral("StorageApiError(status: %1): %2").arg(status_, message());
}
