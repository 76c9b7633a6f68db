/*
 * Turns a caught exception into a plain struct by checking its dynamic type; no value means the
 * error is of another kind, so callers can try both functions.
 */
#include "access_control/application/backend_failure.h"

#include "services/backend/backend_errors.h"

std::optional<AuthApiFailure> asAuthApiFailure(const std::exception& error) {
  const auto* api = dynamic_cast<const AuthApiError*>(&error);
  if (!api) return std::nullopt;
  return AuthApiFailure{api->status(), api->message(), api->reasonGiven()};
}

std::optional<DatabaseFailure> asDatabaseFailure(const std::exception& error) {
  const auto* db = dynamic_cast<const DatabaseError*>(&error);
  if (!db) return std::nullopt;
  return DatabaseFailure{db->code(), db->message()};
}
