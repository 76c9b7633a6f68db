/*
 * Answers the app-lock interface from public fields that a test sets and reads directly. Failed
 * attempts build up in `failure`, and their cooldown is timed by the injected clock, so the test
 * decides what time it is. The methods that replace `settings` emit settingsChanged only once the
 * new value is in place, so a listener reads the new state. The fail flags and `canManage` make
 * the matching writes throw a StateError before anything changes.
 */
#pragma once
// An app-lock store in memory with the business state's rules for failures and cooldowns.

#include <functional>

#include "core/errors.h"
#include "services/app_lock_crypto.h"
#include "services/app_lock_store.h"

class FakeAppLockStore : public AppLockStore {
 public:
  explicit FakeAppLockStore(std::function<DateTime()> now) : now_(std::move(now)) {}

  AppLockSettings loadAppLockSettings() override {
    ++loads;
    return settings;
  }
  AppLockSettings currentAppLockSettings() const override { return settings; }
  AppLockFailureState loadAppLockFailureState() override { return failure; }
  QCoro::Task<AppLockFailureState> recordAppLockFailure() override {
    // Throws before the count moves, so an attempt that could not be written is not counted.
    if (failWrites) throw StateError(QStringLiteral("disk full"));
    failure.failedAttempts += 1;
    // Every fifth failure starts a cooldown, doubling from 30 seconds: failure 5 gives 30, 10
    // gives 60, 20 gives 240, and 25 would give 480 but is held at 300. Capping the shift at 10
    // keeps it in range for large counts.
    if (failure.failedAttempts % 5 == 0) {
      const qint64 k = failure.failedAttempts / 5;
      const qint64 seconds = std::min<qint64>(300, 30LL << std::min<qint64>(k - 1, 10));
      failure.cooldownUntil = now_().addMicroseconds(seconds * 1'000'000);
    }
    co_return failure;
  }
  QCoro::Task<> clearAppLockFailureState() override {
    failure = {};
    co_return;
  }
  QCoro::Task<> saveAppLockSettingsFromUser(AppLockSettings value) override {
    if (!canManage) throw StateError(QStringLiteral("App lock can only be managed by the owner."));
    settings = value;
    Q_EMIT settingsChanged();
    co_return;
  }
  QCoro::Task<> disableAppLockFromUser() override {
    AppLockSettings off = AppLockSettings::disabled(settings.timeout, now_());
    // With `canManage` false the save throws here, so the failure count below stays as it was.
    co_await saveAppLockSettingsFromUser(off);
    failure = {};
  }
  QCoro::Task<> upgradeAppLockVerifier(AppLockSettings upgraded) override {
    if (failUpgrade) throw StateError(QStringLiteral("upgrade refused"));
    // Notes the old iteration count for the recovery verifier before `settings` is replaced; a
    // count already noted is kept.
    if (settings.hasRecoveryVerifier() && !recoveryCount) recoveryCount = settings.iterations;
    settings = upgraded;
    ++upgrades;
    Q_EMIT settingsChanged();
    co_return;
  }
  bool canManageAppLock() const override { return canManage; }
  bool isOfflineMode() const override { return offline; }
  std::optional<qint64> recoveryIterations() const override { return recoveryCount; }
  void setRecoveryIterations(std::optional<qint64> value) override { recoveryCount = value; }

  // Switches the lock off as settings arriving from another device would.
  void switchOffFromElsewhere() {
    settings = AppLockSettings::disabled();
    Q_EMIT settingsChanged();
  }

  // A lock with verifiers made at `iterations` (fast counts keep tests quick).
  void lockWith(const QString& secret, qint64 iterations, const QString& recoveryCode = {},
                AppLockTimeoutOption timeout = AppLockTimeoutOption::immediate) {
    // Each call draws a fresh salt, so the secret and the recovery code never share one.
    const auto verifier = [&](const QString& text) {
      const QString salt = QString::fromLatin1(AppLockCrypto::randomBytes().toBase64());
      return std::make_pair(
          AppLockCrypto::deriveKeyBase64({.secret = text, .salt = salt, .iterations = iterations}),
          salt);
    };
    settings = AppLockSettings{};
    settings.enabled = true;
    settings.timeout = timeout;
    std::tie(settings.hash, settings.salt) = verifier(secret);
    settings.iterations = iterations;
    if (!recoveryCode.isEmpty()) {
      std::tie(settings.recoveryHash, settings.recoverySalt) = verifier(recoveryCode);
    }
    Q_EMIT settingsChanged();
  }

  AppLockSettings settings = AppLockSettings::disabled();
  AppLockFailureState failure;
  std::optional<qint64> recoveryCount;
  bool canManage = true;
  bool offline = true;
  bool failWrites = false;
  bool failUpgrade = false;
  int loads = 0;
  int upgrades = 0;

 private:
  std::function<DateTime()> now_;
};
