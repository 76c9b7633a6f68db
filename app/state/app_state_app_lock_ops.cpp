// What the app lock and the settings page change of the lock: who may manage it, saving,
// switching off, the timeout, wrong attempts with their cooldown, and the verifier upgrade.
#include <algorithm>

#include "core/detached.h"
#include "core/errors.h"
#include "services/cloud/session_view.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"

namespace {
const QString kFailedAttempts = QStringLiteral("app_lock_failed_attempts");
const QString kCooldownUntil = QStringLiteral("app_lock_cooldown_until");
const QString kRecoveryIterations = QStringLiteral("app_lock_recovery_iterations");

// Every fifth wrong attempt starts a cooldown that doubles from 30 seconds up to 5 minutes.
constexpr qint64 kAttemptsPerCooldown = 5;
constexpr qint64 kFirstCooldownSeconds = 30;
constexpr qint64 kLongestCooldownSeconds = 300;

qint64 cooldownSeconds(qint64 failedAttempts) {
  const qint64 doublings = failedAttempts / kAttemptsPerCooldown - 1;
  // Past four doublings the cap holds; the shift stays small however large the counter grows.
  const qint64 seconds = kFirstCooldownSeconds << std::min<qint64>(doublings, 4);
  return std::min(seconds, kLongestCooldownSeconds);
}

QCoro::Task<> pushDetached(AppState* state) { co_await state->pushSettingsToCloud(); }
}  // namespace

bool AppState::canManageAppLock() const {
  if (isOfflineMode_) return true;
  if (ports_.session && ports_.session->isQRUser()) return false;
  return !_ownerUidOrEmpty().isEmpty();
}

void AppState::saveAppLockSettingsFromUser(const AppLockSettings& settings) {
  if (!canManageAppLock()) {
    throw StateError(QStringLiteral("App lock can only be managed by the owner."));
  }
  AppLockSettings stamped = settings;
  if (!stamped.updatedAt) stamped.updatedAt = now().toUtc();
  _persistAppLockSettings(stamped, true, true);
}

void AppState::disableAppLockFromUser() {
  const AppLockSettings current = getAppLockSettings();
  saveAppLockSettingsFromUser(AppLockSettings::disabled(current.timeout, now().toUtc()));
  clearAppLockFailureState();
}

void AppState::updateAppLockTimeout(AppLockTimeoutOption option) {
  const AppLockSettings current = getAppLockSettings();
  saveAppLockSettingsFromUser(current.copyWith({.timeout = option, .updatedAt = now().toUtc()}));
}

AppLockFailureState AppState::recordAppLockFailure() {
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty()) return {};
  AppLockFailureState state = loadAppLockFailureState();
  state.failedAttempts += 1;
  // The counter is not reset when a cooldown ends: the next multiple of five starts a longer one.
  if (state.failedAttempts % kAttemptsPerCooldown == 0) {
    state.cooldownUntil =
        now().toUtc().addMicroseconds(cooldownSeconds(state.failedAttempts) * 1'000'000);
  }
  LocalStorageService& store = storage();
  store.runInTransaction([&] {
    store.saveUserSetting(owner, kFailedAttempts, QString::number(state.failedAttempts));
    store.saveUserSetting(owner, kCooldownUntil,
                          state.cooldownUntil ? state.cooldownUntil->toIso8601() : QString());
  });
  return state;
}

void AppState::clearAppLockFailureState() {
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty()) return;
  LocalStorageService& store = storage();
  store.runInTransaction([&] {
    store.saveUserSetting(owner, kFailedAttempts, QStringLiteral("0"));
    store.saveUserSetting(owner, kCooldownUntil, QString());
  });
}

void AppState::upgradeAppLockVerifier(const QString& hash, const QString& salt, qint64 iterations) {
  if (!canManageAppLock()) {
    throw StateError(QStringLiteral("App lock can only be managed by the owner."));
  }
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty()) return;
  const AppLockSettings current = getAppLockSettings();
  // Switched off or already stronger (here or from another device): nothing to upgrade.
  if (!current.hasCredentialVerifier() || current.iterations >= iterations) return;
  AppLockSettings upgraded = current;
  upgraded.hash = hash;
  upgraded.salt = salt;
  upgraded.iterations = iterations;
  // The recovery code is never stored, so its verifier keeps the count it was made with.
  if (current.hasRecoveryVerifier()) upgraded.recoveryIterations = current.recoveryIterationCount();
  // One transaction writes the verifier and the recovery count together; the change time is
  // the stored one, so a newer change on another device still wins at the next exchange.
  LocalStorageService& store = storage();
  AppLockSettings stored;
  store.runInTransaction([&] {
    stored = _storeAppLockSettings(owner, upgraded, false);
    if (!current.updatedAt) {
      // Never changed by a user: it stays without a change time.
      store.saveUserSetting(owner, QStringLiteral("app_lock_updated_at"), QString());
      stored.updatedAt.reset();
    }
  });
  appLockSettingsNotifier.setValue(stored);
  if (isOfflineMode_) return;
  startDetached(pushDetached(this), QStringLiteral("settings push"));
}

void AppState::setAppLockRecoveryIterations(std::optional<qint64> iterations) {
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty()) return;
  storage().saveUserSetting(owner, kRecoveryIterations,
                            iterations ? QString::number(*iterations) : QString());
  loadAppLockSettings();
}
