/*
 * Translates the app-lock timeout to and from text and answers whether stored lock settings hold
 * enough to check a code against. One table drives the timeout conversions, so storage text, label
 * and member name stay together per option. The settings methods work on plain values and compute
 * no hash themselves.
 */
#include "models/app_lock_settings.h"

#include <array>

namespace {
struct TimeoutEntry {
  AppLockTimeoutOption option;
  const char* storage;
  const char* label;
  const char* name;
};

// The second column is what fromStorage matches; changing a text there makes values already stored
// under the old one read as `immediate`.
constexpr std::array<TimeoutEntry, 4> kTimeouts{{
    {AppLockTimeoutOption::immediate, "immediate", "Immediately", "immediate"},
    {AppLockTimeoutOption::oneMinute, "1m", "1 minute", "oneMinute"},
    {AppLockTimeoutOption::fiveMinutes, "5m", "5 minutes", "fiveMinutes"},
    {AppLockTimeoutOption::launchOnly, "launch_only", "Only on launch", "launchOnly"},
}};

const TimeoutEntry& entryOf(AppLockTimeoutOption option) {
  for (const TimeoutEntry& entry : kTimeouts) {
    if (entry.option == option) return entry;
  }
  // Reached only for a value outside the enum's members; the first row is `immediate`.
  return kTimeouts[0];
}

bool nonEmpty(const std::optional<QString>& text) { return text && !text->isEmpty(); }
}  // namespace

namespace AppLockTimeoutOptionX {
QString storageText(AppLockTimeoutOption option) {
  return QString::fromLatin1(entryOf(option).storage);
}
QString label(AppLockTimeoutOption option) { return QString::fromLatin1(entryOf(option).label); }
AppLockTimeoutOption fromStorage(const std::optional<QString>& text) {
  const QString trimmed = text.value_or(QString()).trimmed();
  for (const TimeoutEntry& entry : kTimeouts) {
    // The comparison is case-sensitive: " 5m " gives fiveMinutes, but "5M" falls through to
    // `immediate`.
    if (trimmed == QLatin1String(entry.storage)) return entry.option;
  }
  return AppLockTimeoutOption::immediate;
}
QString toString(AppLockTimeoutOption option) {
  return QStringLiteral("AppLockTimeoutOption.") + QString::fromLatin1(entryOf(option).name);
}
}  // namespace AppLockTimeoutOptionX

AppLockSettings AppLockSettings::disabled(AppLockTimeoutOption timeout,
                                          std::optional<DateTime> updatedAt) {
  AppLockSettings settings;
  settings.timeout = timeout;
  settings.updatedAt = updatedAt;
  return settings;
}

// Hash and salt may still be present while the lock is off, so `enabled` is part of the test.
bool AppLockSettings::hasCredentialVerifier() const {
  return enabled && nonEmpty(hash) && nonEmpty(salt) && iterations > 0;
}

bool AppLockSettings::hasRecoveryVerifier() const {
  // Does not look at `enabled`. A recoveryIterations of 0 fails here even when `iterations` is
  // 20000, because only an absent count falls back.
  return nonEmpty(recoveryHash) && nonEmpty(recoverySalt) && recoveryIterationCount() > 0;
}

AppLockSettings AppLockSettings::copyWith(const Changes& changes) const {
  AppLockSettings copy = *this;
  if (changes.enabled) copy.enabled = *changes.enabled;
  if (changes.timeout) copy.timeout = *changes.timeout;
  // Strips the outer optional only: noTime() gets in here and assigns an empty time, while an
  // unset field skips the line.
  if (changes.updatedAt) copy.updatedAt = *changes.updatedAt;
  return copy;
}
