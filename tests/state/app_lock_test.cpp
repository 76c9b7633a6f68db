// App-lock settings: local reads with their defaults, storing, and the newer-wins exchange with
// the cloud row.
#include <gtest/gtest.h>

#include <QJsonObject>

#include "state/support/state_fixture.h"

namespace {
// Covers how lock settings are read from stored strings, written back, and exchanged with the
// cloud row by change time. lockWith builds the local side and cloudLock the remote one, with a
// different hash, salt and timeout, so a test can tell from one field which copy won. Tests that
// need a local lock bind the owner first and persist it, then apply a row directly or let a push
// find it. The outcome is read through getAppLockSettings, and in places also from the notifier
// and the store.
AppLockSettings lockWith(const DateTime& changedAt) {
  return AppLockSettings{.enabled = true,
                         .timeout = AppLockTimeoutOption::fiveMinutes,
                         .hash = QStringLiteral("hash-local"),
                         .salt = QStringLiteral("salt-local"),
                         .updatedAt = changedAt};
}

// The spaces around the hash check that remote text is trimmed. iterations is a raw JSON value so
// that tests can also pass strings, fractions and counts out of range.
QJsonObject cloudLock(const QString& changedAt, const QJsonValue& iterations = 20000) {
  return {{QStringLiteral("app_lock_enabled"), true},
          {QStringLiteral("app_lock_timeout"), QStringLiteral("1m")},
          {QStringLiteral("app_lock_hash"), QStringLiteral(" hash-cloud ")},
          {QStringLiteral("app_lock_salt"), QStringLiteral("salt-cloud")},
          {QStringLiteral("app_lock_iterations"), iterations},
          {QStringLiteral("app_lock_updated_at"), changedAt}};
}
}  // namespace

using AppLockTest = StateTest;

TEST_F(AppLockTest, WithoutAnOwnerEverythingReadsAsOff) {
  EXPECT_EQ(state().getAppLockSettings(), AppLockSettings::disabled());
  EXPECT_EQ(state().loadAppLockFailureState(), AppLockFailureState{});
  // With nobody bound there is no owner to store under, so the call must not publish the lock
  // either.
  state()._persistAppLockSettings(lockWith(DateTime::utc(2026, 1, 1)), true, false);
  EXPECT_EQ(state().appLockSettingsNotifier.value(), AppLockSettings::disabled());
}

TEST_F(AppLockTest, StoredValuesReadBackWithTheirFallbacks) {
  bindOwner();
  // Writes raw strings straight into the store, past the state's own saving, so the reading side
  // meets values that are empty, padded or not numbers.
  const auto put = [&](const char* name, const QString& value) {
    store().saveUserSetting(kOwner, QString::fromLatin1(name), value);
  };
  put("app_lock_enabled", QStringLiteral("true"));
  put("app_lock_hash", QString());
  put("app_lock_salt", QStringLiteral("s"));
  put("app_lock_timeout", QStringLiteral(" 5m "));
  // Text that is no number falls back to the default 20000 instead of reading as 0.
  put("app_lock_iterations", QStringLiteral("many"));
  const AppLockSettings read = state().getAppLockSettings();
  EXPECT_FALSE(read.enabled);  // switched on without a verifier reads as off
  EXPECT_EQ(read.timeout, AppLockTimeoutOption::fiveMinutes);
  EXPECT_EQ(read.iterations, 20000);
  // Never stored in this test, so the value is the default.
  EXPECT_EQ(read.kdf, QStringLiteral("pbkdf2-hmac-sha256"));
  EXPECT_FALSE(read.updatedAt.has_value());

  put("app_lock_failed_attempts", QStringLiteral("3"));
  put("app_lock_cooldown_until", QStringLiteral("2026-03-10T09:05:00Z"));
  const AppLockFailureState failures = state().loadAppLockFailureState();
  EXPECT_EQ(failures.failedAttempts, 3);
  EXPECT_EQ(failures.cooldownUntil, DateTime::utc(2026, 3, 10, 9, 5));
  // An empty string is how a cleared cooldown is stored; it must read as no cooldown, not as a bad
  // date.
  put("app_lock_cooldown_until", QString());
  EXPECT_FALSE(state().loadAppLockFailureState().cooldownUntil.has_value());
}

TEST_F(AppLockTest, PersistStoresTheNineValuesAndPublishes) {
  bindOwner();
  const DateTime changedAt = DateTime::utc(2026, 3, 1, 8);
  state()._persistAppLockSettings(lockWith(changedAt), true, false);
  // Compares the whole struct, so a field lost on the way to the notifier or the store fails here.
  EXPECT_EQ(state().appLockSettingsNotifier.value(), lockWith(changedAt));
  EXPECT_EQ(state().getAppLockSettings(), lockWith(changedAt));
  // The second argument, true, marks a user change and makes the call write this time.
  EXPECT_TRUE(store().loadUserSetting(kOwner, QStringLiteral("settings_local_updated_at")));
  // A lock without a recovery pair stores an empty string, which also overwrites an older recovery
  // hash.
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("app_lock_recovery_hash")), QString());
}

TEST_F(AppLockTest, ACloudCopyWinsOnlyWhenStrictlyNewer) {
  bindOwner();
  state()._persistAppLockSettings(lockWith(DateTime::utc(2026, 3, 1, 8)), false, false);
  // The same second as the local change: a tie keeps the local copy. The row below, one second
  // later, is taken.
  state().applyRemoteAppLockSettingsIfNewer(cloudLock(QStringLiteral("2026-03-01T08:00:00Z")));
  EXPECT_EQ(state().getAppLockSettings().hash, QStringLiteral("hash-local"));
  state().applyRemoteAppLockSettingsIfNewer(QJsonObject{});
  EXPECT_EQ(state().getAppLockSettings().hash, QStringLiteral("hash-local"));

  state().applyRemoteAppLockSettingsIfNewer(cloudLock(QStringLiteral("2026-03-01T08:00:01Z")));
  const AppLockSettings taken = state().getAppLockSettings();
  EXPECT_EQ(taken.hash, QStringLiteral("hash-cloud"));
  EXPECT_EQ(taken.timeout, AppLockTimeoutOption::oneMinute);
  EXPECT_EQ(taken.updatedAt, DateTime::utc(2026, 3, 1, 8, 0, 1));
  EXPECT_EQ(state().appLockSettingsNotifier.value(), taken);
  // Taking the cloud's copy is not a change by this user, so it sets no local change time.
  EXPECT_EQ(store().loadUserSetting(kOwner, QStringLiteral("settings_local_updated_at")),
            std::nullopt);
  // Pushes run from the event loop; without this the empty list would prove nothing. A copy just
  // taken must not be sent straight back.
  processEvents();
  EXPECT_TRUE(cloud.pushedSettings.isEmpty());
}

TEST_F(AppLockTest, CloudIterationCountsAreReadAndAbsurdOnesRefused) {
  const std::optional<DateTime> at = DateTime::utc(2026, 1, 1);
  struct Case {
    QJsonValue iterations;
    qint64 expected;
  };
  // Numbers and numeric strings are both read, a missing count gives 20000, and a fraction is cut,
  // not rounded: 12345.9 becomes 12345.
  for (const Case& c : {Case{20000.0, 20000}, Case{QStringLiteral("15000"), 15000},
                        Case{QJsonValue(), 20000}, Case{12345.9, 12345}}) {
    QJsonObject row = cloudLock(QStringLiteral("2026-01-01T00:00:00Z"), c.iterations);
    // The null case stands for a row without the key.
    if (c.iterations.isNull()) row.remove(QStringLiteral("app_lock_iterations"));
    EXPECT_EQ(AppState::_appLockSettingsFromRemote(row, at).iterations, c.expected);
  }

  bindOwner();
  state()._persistAppLockSettings(lockWith(DateTime::utc(2026, 3, 1)), false, false);
  // 2e9 still fits a 32-bit integer, so it is refused for its size and not for overflow. Both rows
  // are newer than the local lock, which leaves the count as the only reason to refuse them, and
  // the whole row is dropped, not just the count.
  for (const QJsonValue& absurd : {QJsonValue(0), QJsonValue(2e9)}) {
    state().applyRemoteAppLockSettingsIfNewer(
        cloudLock(QStringLiteral("2026-04-01T00:00:00Z"), absurd));
    EXPECT_EQ(state().getAppLockSettings().hash, QStringLiteral("hash-local"));
  }
}

TEST_F(AppLockTest, PushTakesANewerCloudLockInsteadOfOverwritingIt) {
  bindOwner();
  state()._persistAppLockSettings(lockWith(DateTime::utc(2026, 3, 1)), false, false);
  cloud.settingsRow = cloudLock(QStringLiteral("2026-03-02T00:00:00Z"));
  // The push looks at the cloud row before it writes. The row is a day newer, so its lock is
  // adopted locally first and the single push then carries it.
  EXPECT_TRUE(runTask(state().pushSettingsToCloud()));
  ASSERT_EQ(cloud.pushedSettings.size(), 1);
  EXPECT_EQ(cloud.pushedSettings[0].appLockHash, QStringLiteral("hash-cloud"));
  EXPECT_EQ(state().getAppLockSettings().hash, QStringLiteral("hash-cloud"));
}
