#pragma once
// The note an outside updater leaves after installing a new version, read once by the splash.

#include "models/update_check.h"

class ScreenUpdateCheck {
 public:
  virtual ~ScreenUpdateCheck() = default;
  // Reads and removes the updater's note. Never fails.
  virtual UpdateCheck checkUpdateFlag() = 0;
};
