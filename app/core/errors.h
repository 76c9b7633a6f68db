#pragma once
// Errors that carry a user-facing message.

#include <QByteArray>
#include <QString>
#include <exception>

// Base of every error whose message may reach the user.
class AppError : public std::exception {
 public:
  explicit AppError(QString message);
  const QString& message() const { return message_; }
  // The text shown to the user or written to the log.
  virtual QString toString() const { return message_; }
  const char* what() const noexcept override;

 private:
  QString message_;
  mutable QByteArray utf8_;
};

// A call made in a state that does not allow it; its text form is "Bad state: " + message.
class StateError : public AppError {
 public:
  using AppError::AppError;
  QString toString() const override;
};

// Argument outside what an operation accepts.
class ArgumentError : public AppError {
 public:
  using AppError::AppError;
};
