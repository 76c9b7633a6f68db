// What the lock and the settings page change of the app lock: who may manage it, switching it
// off, the cooldown schedule of wrong attempts, and the verifier upgrade after an unlock.
#include <gtest/gtest.h>

#include <QJsonObject>
#include <map>

#include "state/support/state_fixture.h"

namespace {
// Runs the app lock through the state object and compares what comes back with the notifier's
// value and the raw strings stored for the owner. legacyLock supplies a lock with the default
// iteration count and, on request, a recovery pair that names no count of its own; most tests save
// or persist it and then change one thing. A user has to be bound first, because an unbound state
// refuses changes and counts no failures. Times come from the fixture's clock, and pushes to the
// cloud are looked at only after the event loop has run.
AppLockSettings legacyLock(bool withRecovery) {
  AppLockSettings settings{.enabled = true,
                           .timeout = AppLockTimeoutOption::oneMinute,
                           .hash = QStringLiteral("pin-hash-20k"),
                           .salt = QStringLiteral("pin-salt-20k"),
                           .iterations = kAppLockDefaultIterations,
                           .updatedAt = DateTime::utc(2026, 3, 1, 8)};
  // recoveryIterations stays unset even with a recovery pair, so the pair shares the PIN's count
  // until something separates the two.
  if (withRecovery) {
    settings.recoveryHash = QStringLiteral("code-hash-20k");
    settings.recoverySalt = QStringLiteral("code-salt-20k");
  }
  return settings;
}
}  // namespace

using AppLockOpsTest = StateTest;

TEST_F(AppLockOpsTest, OnlyTheOwnerOrAnOfflineGuestManagesTheLock) {
  EXPECT_FALSE(state().canManageAppLock()) << "nobody bound";
  bindStaff();
  EXPECT_FALSE(state().canManageAppLock());
  const QString refused = QStringLiteral("App lock can only be managed by the owner.");
  // All four ways to change the lock must refuse with the same message. The settings passed in are
  // otherwise usable, so only the role can explain the refusal.
  expectError<StateError>([&] { state().saveAppLockSettingsFromUser(legacyLock(false)); }, refused);
  expectError<StateError>([&] { state().updateAppLockTimeout(AppLockTimeoutOption::launchOnly); },
                          refused);
  expectError<StateError>([&] { state().disableAppLockFromUser(); }, refused);
  expectError<StateError>(
      [&] { state().upgradeAppLockVerifier(QStringLiteral("h"), QStringLiteral("s"), 600000); },
      refused);
  // nullopt means that nothing was written at all. A refusal that came after the write would leave
  // "true" or "false" here.
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("app_lock_enabled")), std::nullopt);

  bindOwner();
  EXPECT_TRUE(state().canManageAppLock());
  // ASSERT, because the next check would say nothing about a guest if the offline start had
  // failed.
  ASSERT_TRUE(state().initOfflineMode());
  EXPECT_TRUE(state().canManageAppLock());
}

TEST_F(AppLockOpsTest, SavingStampsTheChangeAndSwitchingOffClearsVerifiersAndFailures) {
  bindOwner();
  AppLockSettings fresh = legacyLock(true);
  // Without this the check below could pass on the time that legacyLock carries instead of one
  // stamped by the save.
  fresh.updatedAt.reset();
  state().saveAppLockSettingsFromUser(fresh);
  EXPECT_EQ(state().appLockSettingsNotifier.value().updatedAt, clock.current.toUtc());
  EXPECT_TRUE(state().getAppLockSettings().hasCredentialVerifier());

  // Changes the timeout alone; the verifier has to survive, or the user's PIN would stop working.
  state().updateAppLockTimeout(AppLockTimeoutOption::fiveMinutes);
  EXPECT_EQ(state().getAppLockSettings().hash, QStringLiteral("pin-hash-20k"));
  EXPECT_EQ(state().getAppLockSettings().timeout, AppLockTimeoutOption::fiveMinutes);

  // Five failures reach the first cooldown, so there is both a count and an end time for the
  // switch-off to clear.
  for (int i = 0; i < 5; ++i) state().recordAppLockFailure();
  state().disableAppLockFromUser();
  const auto stored = [&](const char* name) {
    return store().loadUserSetting(kOwner, QString::fromLatin1(name));
  };
  // Switching off overwrites the verifiers with empty strings but keeps the chosen timeout: "5m"
  // is still stored.
  EXPECT_EQ(stored("app_lock_enabled"), QStringLiteral("false"));
  EXPECT_EQ(stored("app_lock_hash"), QString());
  EXPECT_EQ(stored("app_lock_recovery_hash"), QString());
  EXPECT_EQ(stored("app_lock_timeout"), QStringLiteral("5m"));
  EXPECT_EQ(state().loadAppLockFailureState(), AppLockFailureState{});
  EXPECT_FALSE(state().appLockSettingsNotifier.value().enabled);
}

TEST_F(AppLockOpsTest, EveryFifthWrongAttemptStartsALongerCooldownUpToFiveMinutes) {
  // Without an owner the failure is not counted, which is why the first attempt after binding is
  // number 1.
  EXPECT_EQ(state().recordAppLockFailure(), AppLockFailureState{}) << "nobody bound";
  bindOwner();
  // The wait doubles with each fifth attempt, 30, 60, 120, 240 seconds; the next step would be 480
  // and is held at 300 from attempt 25 on.
  const std::map<int, qint64> cooldownAt = {{5, 30},   {10, 60},  {15, 120}, {20, 240}, {25, 300},
                                            {30, 300}, {35, 300}, {40, 300}, {45, 300}};
  // Keeps the expected end between the steps: attempts 6 to 9 must still report the end set by
  // attempt 5, not an empty one.
  std::optional<DateTime> lastEnd;
  for (int attempt = 1; attempt <= 45; ++attempt) {
    // Half a minute between attempts: a cooldown's end lies in the past by the next one.
    clock.current = clock.current.addMicroseconds(30'000'000);
    // The local name hides the fixture's accessor, hence this->state() in the loop.
    const AppLockFailureState state = this->state().recordAppLockFailure();
    EXPECT_EQ(state.failedAttempts, attempt);
    if (const auto found = cooldownAt.find(attempt); found != cooldownAt.end()) {
      lastEnd = clock.current.toUtc().addMicroseconds(found->second * 1'000'000);
    }
    EXPECT_EQ(state.cooldownUntil, lastEnd) << "attempt " << attempt;
    EXPECT_EQ(this->state().loadAppLockFailureState(), state) << "attempt " << attempt;
  }
  // Clearing writes "0" and an empty string; the two rows stay in the store.
  state().clearAppLockFailureState();
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("app_lock_failed_attempts")),
            QStringLiteral("0"));
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("app_lock_cooldown_until")), QString());
}

TEST_F(AppLockOpsTest, AnUpgradedPinKeepsTheRecoveryCountAndTheChangeTime) {
  bindOwner();
  grant({"settings.edit"});
  // With the second argument false, settings_local_updated_at is not written, so its absence
  // further down speaks for the upgrade as well.
  state()._persistAppLockSettings(legacyLock(true), false, false);
  ASSERT_EQ(state().getAppLockSettings().recoveryIterations, std::nullopt);

  state().upgradeAppLockVerifier(QStringLiteral("pin-hash-600k"), QStringLiteral("pin-salt-600k"),
                                 kAppLockNewVerifierIterations);
  // The recovery hash was derived with 20000 rounds. Once the PIN moves to 600000, the old count
  // has to be kept separately, or the recovery code would be checked with the wrong number of
  // rounds and never match.
  const AppLockSettings upgraded = state().getAppLockSettings();
  EXPECT_EQ(upgraded.hash, QStringLiteral("pin-hash-600k"));
  EXPECT_EQ(upgraded.iterations, 600000);
  EXPECT_EQ(upgraded.recoveryIterationCount(), 20000);
  EXPECT_TRUE(upgraded.hasRecoveryVerifier());
  // The change time stays that of the user's last change, so an upgrade cannot outrank a later
  // change from another device.
  EXPECT_EQ(upgraded.updatedAt, DateTime::utc(2026, 3, 1, 8));
  EXPECT_TRUE(upgraded.enabled);
  EXPECT_EQ(upgraded.timeout, AppLockTimeoutOption::oneMinute);
  EXPECT_EQ(state().appLockSettingsNotifier.value(), upgraded);
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("settings_local_updated_at")),
            std::nullopt)
      << "not a user change";
  // The push runs from the event loop, so nothing can be expected in the list before this.
  processEvents();
  ASSERT_EQ(cloud.pushedSettings.size(), 1);
  EXPECT_EQ(cloud.pushedSettings[0].appLockIterations, 600000);

  // A lower or equal count is no upgrade.
  state().upgradeAppLockVerifier(QStringLiteral("weaker"), QStringLiteral("s"), 20000);
  EXPECT_EQ(state().getAppLockSettings().hash, QStringLiteral("pin-hash-600k"));
}

TEST_F(AppLockOpsTest, ANewerCloudLockStillWinsOverAnUpgrade) {
  bindOwner();
  state()._persistAppLockSettings(legacyLock(true), false, false);
  // Changed on 5 March, after the local lock of 1 March. The upgrade keeps the local time, so this
  // row still counts as newer.
  QJsonObject row{{QStringLiteral("app_lock_enabled"), true},
                  {QStringLiteral("app_lock_hash"), QStringLiteral("other-device-hash")},
                  {QStringLiteral("app_lock_salt"), QStringLiteral("other-device-salt")},
                  {QStringLiteral("app_lock_iterations"), 600000},
                  {QStringLiteral("app_lock_updated_at"), QStringLiteral("2026-03-05T10:00:00Z")}};
  cloud.settingsRow = row;
  state().upgradeAppLockVerifier(QStringLiteral("pin-hash-600k"), QStringLiteral("pin-salt-600k"),
                                 600000);
  processEvents();
  const AppLockSettings settings = state().getAppLockSettings();
  EXPECT_EQ(settings.hash, QStringLiteral("other-device-hash"));
  EXPECT_EQ(settings.updatedAt, DateTime::utc(2026, 3, 5, 10));
  // The row has no recovery fields, and the lock is taken whole: the local recovery pair goes
  // instead of being mixed with another device's PIN.
  EXPECT_FALSE(settings.hasRecoveryVerifier());
  ASSERT_EQ(cloud.pushedSettings.size(), 1);
  EXPECT_EQ(cloud.pushedSettings[0].appLockHash, QStringLiteral("other-device-hash"));
}

TEST_F(AppLockOpsTest, TheRecoveryCountIsWrittenWithEveryRecoveryVerifierAndNeverLeavesTheDevice) {
  bindOwner();
  // A new verifier pair shares the count.
  AppLockSettings fresh = legacyLock(true);
  fresh.iterations = kAppLockNewVerifierIterations;
  state().saveAppLockSettingsFromUser(fresh);
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("app_lock_recovery_iterations")),
            QStringLiteral("600000"));
  // The stored count equals the PIN's 600000, and a read reports an equal count as unset. After
  // the 20000 set below, the two differ and the separate count shows.
  EXPECT_EQ(state().getAppLockSettings().recoveryIterations, std::nullopt);

  // A copy from the cloud resets it to the row's count.
  state().setAppLockRecoveryIterations(20000);
  EXPECT_EQ(state().getAppLockSettings().recoveryIterationCount(), 20000);
  // The row carries one count for both of its verifiers. If the 20000 set above stayed, the new
  // recovery hash would be checked with the wrong count.
  state().applyRemoteAppLockSettingsIfNewer(
      {{QStringLiteral("app_lock_enabled"), true},
       {QStringLiteral("app_lock_hash"), QStringLiteral("h")},
       {QStringLiteral("app_lock_salt"), QStringLiteral("s")},
       {QStringLiteral("app_lock_recovery_hash"), QStringLiteral("rh")},
       {QStringLiteral("app_lock_recovery_salt"), QStringLiteral("rs")},
       {QStringLiteral("app_lock_iterations"), 300000},
       {QStringLiteral("app_lock_updated_at"), QStringLiteral("2027-01-01T00:00:00Z")}});
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("app_lock_recovery_iterations")),
            QStringLiteral("300000"));
  EXPECT_EQ(state().getAppLockSettings().recoveryIterationCount(), 300000);
}
