#pragma once
// Errors of the backend client. Messages never carry a token, a password or a key.

#include <QString>

#include "core/errors.h"

// Any failure reaching or answered by the backend.
class BackendError : public AppError {
 public:
  using AppError::AppError;
};

// The network failed, the request timed out, or the client was shut down.
class BackendNetworkError : public BackendError {
 public:
  using BackendError::BackendError;
};

// The backend address may not be used (BackendConfig::addressRefusal): nothing was sent.
class BackendAddressRefused : public BackendError {
 public:
  using BackendError::BackendError;
};

// An answer of the auth endpoints: the HTTP status as text ("400") and the server's message.
// `reasonGiven` when the message is the server's own sentence from the answer's body, not one
// this client made up for an answer without one.
class AuthApiError : public BackendError {
 public:
  AuthApiError(QString status, QString message, bool reasonGiven = false);
  const QString& status() const { return status_; }
  bool reasonGiven() const { return reasonGiven_; }
  QString toString() const override;

 private:
  QString status_;
  bool reasonGiven_ = false;
};

// A refusal of the table or procedure endpoints: a database code ("23505") and its message.
class DatabaseError : public BackendError {
 public:
  DatabaseError(QString code, QString message, QString details = {}, QString hint = {},
                int httpStatus = 0);
  const QString& code() const { return code_; }
  const QString& details() const { return details_; }
  const QString& hint() const { return hint_; }
  int httpStatus() const { return httpStatus_; }
  QString toString() const override;

 private:
  QString code_;
  QString details_;
  QString hint_;
  int httpStatus_;
};

// A refusal of the object storage: the HTTP status as text and the server's message.
class StorageApiError : public BackendError {
 public:
  StorageApiError(QString status, QString message);
  const QString& status() const { return status_; }
  QString toString() const override;

 private:
  QString status_;
};
