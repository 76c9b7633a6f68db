#pragma once

#include "core/errors.h"

namespace db {

// A failure reported by the local database (a refused write, an unknown property, a broken file).
// In namespace db so that it never meets the backend's DatabaseError, a refusal of the cloud.
class DatabaseError : public AppError {
 public:
  using AppError::AppError;
};

}  // namespace db
