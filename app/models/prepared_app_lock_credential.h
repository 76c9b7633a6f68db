#pragma once
// New app-lock credentials made by the settings page, stored only when it commits them.

#include <QString>
#include <optional>

#include "models/app_lock_settings.h"

struct PreparedAppLockCredential {
  AppLockSettings settings;
  // The plain code, shown once by the settings page and never stored.
  std::optional<QString> recoveryCode;
};
