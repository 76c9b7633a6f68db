#pragma once
// The shop's app-lock settings as stored per owner and carried in the cloud settings row: the
// verifiers a PIN, password or recovery code produced, never the secrets themselves.

#include <QString>
#include <optional>

#include "core/date_time.h"

enum class AppLockTimeoutOption { immediate, oneMinute, fiveMinutes, launchOnly };

namespace AppLockTimeoutOptionX {
QString storageText(AppLockTimeoutOption option);
QString label(AppLockTimeoutOption option);
// Trimmed; a missing or unknown text gives `immediate`.
AppLockTimeoutOption fromStorage(const std::optional<QString>& text);
// "AppLockTimeoutOption." followed by the member name.
QString toString(AppLockTimeoutOption option);
}  // namespace AppLockTimeoutOptionX

inline constexpr const char* kAppLockKdf = "pbkdf2-hmac-sha256";
// The count verifiers made before the count was raised used; a stored lock without a count
// reads as this.
inline constexpr qint64 kAppLockDefaultIterations = 20000;
// The count every new verifier is derived with.
inline constexpr qint64 kAppLockNewVerifierIterations = 600000;

struct AppLockSettings {
  bool enabled = false;
  AppLockTimeoutOption timeout = AppLockTimeoutOption::immediate;
  std::optional<QString> hash;
  std::optional<QString> salt;
  QString kdf = QString::fromLatin1(kAppLockKdf);
  qint64 iterations = kAppLockDefaultIterations;
  std::optional<DateTime> updatedAt;
  std::optional<QString> recoveryHash;
  std::optional<QString> recoverySalt;
  // The count of a recovery verifier that differs from `iterations`: a recovery code is never
  // stored, so its verifier cannot be derived again when the PIN verifier is. Device-local
  // (never in the cloud row); none means it shares `iterations`.
  std::optional<qint64> recoveryIterations;

  static AppLockSettings disabled(AppLockTimeoutOption timeout = AppLockTimeoutOption::immediate,
                                  std::optional<DateTime> updatedAt = std::nullopt);

  bool hasCredentialVerifier() const;
  bool hasRecoveryVerifier() const;
  qint64 recoveryIterationCount() const { return recoveryIterations.value_or(iterations); }

  // Leaving `updatedAt` out keeps the change time; passing an empty optional clears it.
  struct Changes {
    std::optional<bool> enabled;
    std::optional<AppLockTimeoutOption> timeout;
    std::optional<std::optional<DateTime>> updatedAt;
  };
  AppLockSettings copyWith(const Changes& changes) const;
  // The explicit "no change time" for Changes::updatedAt.
  static std::optional<std::optional<DateTime>> noTime() {
    return std::optional<std::optional<DateTime>>(std::in_place, std::nullopt);
  }

  friend bool operator==(const AppLockSettings&, const AppLockSettings&) = default;
};

// Wrong PIN attempts and the cooldown they started.
struct AppLockFailureState {
  qint64 failedAttempts = 0;
  std::optional<DateTime> cooldownUntil;

  bool isCoolingDown(const DateTime& nowUtc) const {
    return cooldownUntil && nowUtc < *cooldownUntil;
  }
  friend bool operator==(const AppLockFailureState&, const AppLockFailureState&) = default;
};
