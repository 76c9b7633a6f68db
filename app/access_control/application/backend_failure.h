#pragma once
// Reading a backend failure without including the backend's error classes: its DatabaseError
// shares its name with the local database's, so no source file can see both.

#include <QString>
#include <exception>
#include <optional>

struct AuthApiFailure {
  QString status;
  QString message;
  // The message is the server's own sentence (see AuthApiError::reasonGiven).
  bool reasonGiven = false;
};

struct DatabaseFailure {
  QString code;
  QString message;
};

std::optional<AuthApiFailure> asAuthApiFailure(const std::exception& error);
std::optional<DatabaseFailure> asDatabaseFailure(const std::exception& error);
