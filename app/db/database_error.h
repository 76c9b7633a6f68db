#pragma once

#include "core/errors.h"

namespace db {

// A failure reported by the local database (a refused write, an unknown property, a broken file).
// In namespace db so that it never meets the backend's DatabaseError, a refusal of the cloud.
class DatabaseError : public AppError {
 public:
  using AppError::AppError;
};

// A write refused by a constraint of the file (a unique index, the id).
class ConstraintError : public DatabaseError {
 public:
  ConstraintError(QString message, bool onPrimaryKey)
      : DatabaseError(std::move(message)), onPrimaryKey_(onPrimaryKey) {}
  // The refused value was a local id already taken.
  bool onPrimaryKey() const { return onPrimaryKey_; }

 private:
  bool onPrimaryKey_;
};

}  // namespace db
