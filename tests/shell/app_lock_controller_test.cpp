/*
 * Drives the app lock controller through locking, unlocking, recovery, cooldown and verifier
 * upgrades, with a fake store and a clock that the tests move by hand. The fixture configures the
 * single controller instance before each test and resets it afterwards, while the store it points
 * to still exists. A test usually puts a credential in the store, starts a lock whose waiter stays
 * suspended, and then ends or probes that lock. The results are read from the controller, from the
 * waiter's slot and from the fields of the store. Waiters and upgrades finish through the event
 * loop, so the tests have to let it run before they check them.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QThreadPool>

#include "backend/support/run_task.h"
#include "services/app_lock_controller.h"
#include "support/fake_app_lock_store.h"

namespace {

constexpr qint64 kFast = 1000;  // stored count of the test verifiers: quick to derive

// An account with no signed-in user, so the cloud recovery has no owner to confirm and is refused.
class NoAccount : public AppLockAccount {
 public:
  std::optional<QString> currentEmail() const override { return std::nullopt; }
  bool isCodeLogin() const override { return false; }
  QCoro::Task<> signIn(QString, QString) override { co_return; }
};

class LockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The clock is read through the fixture at each call, so moving now_ also moves the time the
    // controller sees. The store reads the same clock.
    AppLockController::configure(&store_, std::make_unique<NoAccount>(), [this] { return now_; });
    controller().initialize();
  }
  // Runs before the fixture's members are destroyed, so the controller lets go of store_ while it
  // is still valid.
  void TearDown() override { AppLockController::resetForTests(); }
  AppLockController& controller() { return AppLockController::instance(); }
  // Starts a lock and returns its waiter's result slot.
  std::shared_ptr<std::optional<bool>> startLock() {
    // Shared with the coroutine because several tests drop the returned slot while the waiter is
    // still suspended and will write to it later.
    auto result = std::make_shared<std::optional<bool>>();
    // Captures nothing and takes all it needs as parameters: the closure is gone at the end of
    // this statement, but the coroutine goes on and keeps its parameters in its own frame.
    [](AppLockController& c, std::shared_ptr<std::optional<bool>> out) -> QCoro::Task<> {
      *out = co_await c.requireUnlockIfNeeded();
    }(controller(), result);
    return result;
  }
  void advance(qint64 seconds) { now_ = now_.addMicroseconds(seconds * 1'000'000); }

  DateTime now_ = DateTime::utc(2026, 1, 10, 9, 0);
  FakeAppLockStore store_{[this] { return now_; }};
};

TEST_F(LockTest, WithoutALockTheLaunchGoesOn) {
  EXPECT_TRUE(runTask(controller().requireUnlockIfNeeded()));
  EXPECT_FALSE(controller().locked());
}

TEST_F(LockTest, OneUnlockReleasesEveryWaiterAndTheInputIsTrimmed) {
  store_.lockWith(QStringLiteral("2468"), kFast);
  auto first = startLock();
  auto second = startLock();
  EXPECT_TRUE(controller().locked());
  // Tests whether the slot is filled, not its value: the waiter has not returned yet.
  EXPECT_FALSE(*first);
  EXPECT_TRUE(runTask(controller().verifyUnlock(QStringLiteral("  2468 "))));
  EXPECT_FALSE(controller().locked());
  EXPECT_TRUE(waitUntil([&] { return first->has_value() && second->has_value(); }));
  // The first star reaches the slot and the second the result inside it.
  EXPECT_TRUE(**first);
  EXPECT_TRUE(**second);
}

TEST_F(LockTest, MessagesOfRefusedAttempts) {
  store_.lockWith(QStringLiteral("2468"), kFast);
  startLock();
  EXPECT_FALSE(runTask(controller().verifyUnlock(QStringLiteral("   "))));
  EXPECT_EQ(controller().errorText(), QStringLiteral("Enter your PIN or password."));
  EXPECT_FALSE(runTask(controller().verifyUnlock(QStringLiteral("1111"))));
  EXPECT_EQ(controller().errorText(), QStringLiteral("Wrong PIN or password."));
  // With the store no longer offline, the recovery code is refused for the session before its
  // value matters.
  store_.offline = false;
  EXPECT_FALSE(runTask(controller().recoverOffline(QStringLiteral("ABCD2345"))));
  EXPECT_EQ(controller().errorText(),
            QStringLiteral("Recovery code is not available for this session."));
  EXPECT_FALSE(runTask(controller().recoverCloudOwner(QStringLiteral("pw"))));
  EXPECT_EQ(controller().errorText(),
            QStringLiteral("Cloud reset is only available to the owner."));
  EXPECT_TRUE(controller().locked());
}

TEST_F(LockTest, FifthWrongAttemptCoolsDownThePinButNotTheRecovery) {
  store_.lockWith(QStringLiteral("2468"), kFast, QStringLiteral("ABCD2345"));
  startLock();
  // Four failures stay below the limit; the next one makes five and starts the cooldown.
  for (int i = 0; i < 4; ++i) runTask(controller().verifyUnlock(QStringLiteral("0000")));
  EXPECT_FALSE(runTask(controller().verifyUnlock(QStringLiteral("0000"))));
  EXPECT_EQ(controller().errorText(), QStringLiteral("Too many wrong attempts. Try again later."));
  EXPECT_EQ(store_.failure.failedAttempts, 5);

  // During the cooldown the PIN is not checked or counted, not even the right one.
  EXPECT_FALSE(runTask(controller().verifyUnlock(QStringLiteral("2468"))));
  EXPECT_EQ(controller().errorText(), QStringLiteral("Try again after the cooldown ends."));
  EXPECT_EQ(store_.failure.failedAttempts, 5);
  EXPECT_TRUE(controller().locked());

  // The cooldown does not block a recovery attempt: a wrong code counts as a failed attempt,
  // and the right one, typed in lower case with blanks, recovers at once.
  EXPECT_FALSE(runTask(controller().recoverOffline(QStringLiteral("ZZZZ2222"))));
  EXPECT_EQ(controller().errorText(), QStringLiteral("Invalid recovery code."));
  EXPECT_EQ(store_.failure.failedAttempts, 6);
  EXPECT_TRUE(runTask(controller().recoverOffline(QStringLiteral("  abcd2345 "))));
  EXPECT_FALSE(controller().locked());
  // A recovery switches the lock off altogether and clears the count, so the cooldown does not
  // outlast it.
  EXPECT_FALSE(store_.settings.enabled);
  EXPECT_EQ(store_.failure.failedAttempts, 0);
}

TEST_F(LockTest, RelockOnResumeFollowsTheTimeout) {
  // The pairs sit on the edges: 59 seconds is too short for one minute and 60 is enough, while 299
  // is one second short of five minutes. Without a background time even the immediate option does
  // not lock.
  const struct {
    AppLockTimeoutOption timeout;
    std::optional<qint64> awaySeconds;  // none: resume without a background time
    bool relocks;
  } cases[] = {
      {AppLockTimeoutOption::immediate, 0, true},
      {AppLockTimeoutOption::oneMinute, 59, false},
      {AppLockTimeoutOption::oneMinute, 60, true},
      {AppLockTimeoutOption::fiveMinutes, 299, false},
      {AppLockTimeoutOption::launchOnly, 100000, false},
      {AppLockTimeoutOption::immediate, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // Configured again for each case, because an earlier case may have left the controller locked.
    AppLockController::configure(&store_, std::make_unique<NoAccount>(), [this] { return now_; });
    store_.lockWith(QStringLiteral("2468"), kFast, {}, c.timeout);
    if (c.awaySeconds) {
      controller().didEnterBackground();
      advance(*c.awaySeconds);
    }
    runTask(controller().didResume());
    // Returns as soon as the lock appears. The cases that expect none wait the full 50
    // milliseconds, to give a late lock time to show up.
    waitUntil([&] { return controller().locked(); }, std::chrono::milliseconds(50));
    EXPECT_EQ(controller().locked(), c.relocks)
        << int(c.timeout) << " after " << c.awaySeconds.value_or(-1) << " s";
  }
}

TEST_F(LockTest, SwitchingTheLockOffElsewhereLiftsIt) {
  store_.lockWith(QStringLiteral("2468"), kFast);
  auto waiter = startLock();
  ASSERT_TRUE(controller().locked());
  store_.switchOffFromElsewhere();
  EXPECT_FALSE(controller().locked());
  EXPECT_TRUE(waitUntil([&] { return waiter->has_value(); }));
  // The waiter gets true, as after an unlock, so a launch that was held back goes on.
  EXPECT_TRUE(**waiter);
}

TEST_F(LockTest, AWaiterOfAnEarlierLockIsNotWokenAgainByALaterUnlock) {
  // Two locks end before the event loop runs: the first lock's waiter must hear its own end
  // once, and nothing of it may be touched once it has finished.
  store_.lockWith(QStringLiteral("2468"), kFast);
  auto first = startLock();
  // No event loop turn happens between here and the second lock, so the first waiter's wake-up is
  // still queued when the new lock begins.
  store_.switchOffFromElsewhere();
  store_.lockWith(QStringLiteral("2468"), kFast);
  auto second = startLock();
  ASSERT_TRUE(controller().locked());
  store_.switchOffFromElsewhere();
  EXPECT_TRUE(waitUntil([&] { return first->has_value() && second->has_value(); }));
  EXPECT_TRUE(**first);
  EXPECT_TRUE(**second);
  // Whatever was queued for the first waiter runs now, after both have finished.
  waitUntil([] { return false; }, std::chrono::milliseconds(100));
}

TEST_F(LockTest, AStoreErrorReachesTheCallerAndTheLockHolds) {
  store_.lockWith(QStringLiteral("2468"), kFast);
  startLock();
  // A wrong PIN has to be counted in the store, so a failing write makes the attempt itself throw.
  // The busy flag must be cleared on that path too, or the controller would stay busy after the
  // error.
  store_.failWrites = true;
  EXPECT_THROW(runTask(controller().verifyUnlock(QStringLiteral("0000"))), StateError);
  EXPECT_FALSE(controller().busy());
  EXPECT_TRUE(controller().locked());
}

TEST_F(LockTest, ALegacyVerifierIsUpgradedAfterUnlockAndTheRecoveryCodeKeepsItsCount) {
  store_.lockWith(QStringLiteral("old-pin"), 20000, QStringLiteral("ABCD2345"));
  startLock();
  // Connected before the unlock so that the signal cannot be missed. The unlock returns first and
  // the new verifier is derived afterwards.
  QSignalSpy upgraded(&controller(), &AppLockController::verifierUpgradeFinished);
  const auto updatedAt = store_.settings.updatedAt;
  ASSERT_TRUE(runTask(controller().verifyUnlock(QStringLiteral("old-pin"))));
  ASSERT_TRUE(upgraded.wait(20000));
  EXPECT_TRUE(upgraded.first().first().toBool());
  EXPECT_EQ(store_.settings.iterations, 600000);
  EXPECT_TRUE(store_.settings.enabled);
  // The upgrade changes how the credential is stored, not the credential, so the time of the last
  // change must stay as it was.
  EXPECT_EQ(store_.settings.updatedAt, updatedAt);
  // The unlock supplies only the PIN, so the recovery verifier cannot be derived anew. It keeps
  // its own count of 20000, and without that count the code would no longer match at the end of
  // this test.
  EXPECT_EQ(store_.recoveryCount, 20000);

  startLock();
  EXPECT_TRUE(runTask(controller().verifyUnlock(QStringLiteral("old-pin"))));
  EXPECT_EQ(store_.upgrades, 1) << "a current verifier is not derived again";
  startLock();
  EXPECT_TRUE(runTask(controller().recoverOffline(QStringLiteral("abcd2345"))));
}

TEST_F(LockTest, UpgradeNeedsTheRightToManageAndAFailureNeverBlocksTheUnlock) {
  store_.lockWith(QStringLiteral("old-pin"), 20000);
  // The PIN still unlocks without this right; only the rewrite of the verifier is left out.
  store_.canManage = false;
  startLock();
  ASSERT_TRUE(runTask(controller().verifyUnlock(QStringLiteral("old-pin"))));
  EXPECT_EQ(store_.settings.iterations, 20000);

  store_.canManage = true;
  store_.failUpgrade = true;
  startLock();
  QSignalSpy upgraded(&controller(), &AppLockController::verifierUpgradeFinished);
  ASSERT_TRUE(runTask(controller().verifyUnlock(QStringLiteral("old-pin"))));
  EXPECT_FALSE(controller().locked());
  ASSERT_TRUE(upgraded.wait(20000));
  // The failure is reported through the signal, after the unlock has already succeeded, and the
  // old verifier with its 20000 rounds stays in use.
  EXPECT_FALSE(upgraded.first().first().toBool());
  EXPECT_EQ(store_.settings.iterations, 20000);
}

TEST_F(LockTest, AnUpgradeStillRunningWhenTheControllerGoesAwayWritesNothing) {
  store_.lockWith(QStringLiteral("old-pin"), 20000);
  startLock();
  ASSERT_TRUE(runTask(controller().verifyUnlock(QStringLiteral("old-pin"))));
  // The controller goes away right after the unlock, when the upgrade may still be running on the
  // thread pool.
  AppLockController::resetForTests();
  ASSERT_TRUE(waitUntil([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; },
                        std::chrono::seconds(30)));
  // The pool is idle by now, but a result may still be queued for this thread. This gives it time
  // to arrive before the store is checked.
  waitUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(store_.upgrades, 0);
  EXPECT_EQ(store_.settings.iterations, 20000);
}

TEST_F(LockTest, SettingsCheckCountsFailuresAndObeysTheCooldown) {
  store_.lockWith(QStringLiteral("2468"), kFast);
  EXPECT_TRUE(runTask(controller().verifyCurrentCredentialForSettings(QStringLiteral("2468"))));
  // Five wrong entries reach the same limit as wrong unlocks. After that even the right PIN is
  // refused, and since it is not checked, the count stays at 5.
  for (int i = 0; i < 5; ++i) {
    EXPECT_FALSE(runTask(controller().verifyCurrentCredentialForSettings(QStringLiteral("9"))));
  }
  EXPECT_EQ(store_.failure.failedAttempts, 5);
  EXPECT_FALSE(runTask(controller().verifyCurrentCredentialForSettings(QStringLiteral("2468"))));
  EXPECT_EQ(store_.failure.failedAttempts, 5);
}

TEST_F(LockTest, PreparedCredentialCommitsWithoutLocking) {
  const PreparedAppLockCredential prepared = runTask(controller().prepareCredential(
      QStringLiteral("new-pin"), true, AppLockTimeoutOption::fiveMinutes));
  ASSERT_TRUE(prepared.recoveryCode);
  EXPECT_EQ(prepared.settings.iterations, 600000);
  EXPECT_EQ(prepared.settings.timeout, AppLockTimeoutOption::fiveMinutes);
  // Stands for a count left by an older recovery verifier. The commit has to clear it, or the new
  // code would be checked with the wrong number of rounds.
  store_.recoveryCount = 20000;
  runTask(controller().commitPreparedCredential(prepared));
  EXPECT_FALSE(controller().locked());
  EXPECT_FALSE(store_.recoveryCount) << "the new recovery verifier uses the stored count";
  startLock();
  // The code handed out at preparation has to open the lock that was committed from it.
  EXPECT_TRUE(runTask(controller().recoverOffline(*prepared.recoveryCode)));
}

}  // namespace
