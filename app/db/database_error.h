#pragma once

#include "core/errors.h"

// A failure reported by the local database (a refused write, an unknown property, a broken file).
class DatabaseError : public AppError {
 public:
  using AppError::AppError;
};
