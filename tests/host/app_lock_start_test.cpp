// A PIN set in an earlier run locks the program at its next start, and unlocking it stores a
// stronger verifier: the lock runs on the business state's store, as in the shipped program.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

#include "core/detached.h"
#include "main_window.h"
#include "pages/my_app.h"
#include "platform/platform_services.h"
#include "platform_registration.h"
#include "services/app_lock_controller.h"
#include "services/app_lock_crypto.h"
#include "services/local_database_service.h"
#include "services/local_storage_service.h"
#include "startup.h"
#include "state/app_state.h"

namespace {

// The test's last count check means something only while this differs from
// kAppLockNewVerifierIterations.
constexpr qint64 kOldCount = 20000;

// What an earlier run left: offline mode with a PIN made at the old, lower count.
void setPinInAnEarlierRun(const QString& pin) {
  LocalDatabaseService::instance().open();
  LocalStorageService::instance().init();
  AppState& state = AppState::instance();
  ASSERT_TRUE(state.initOfflineMode());
  // The 32 random bytes become 44 Base64 characters, all of them Latin-1. This one string is both
  // stored and fed to the derivation, so the same PIN gives the same hash again at unlock.
  const QString salt = QString::fromLatin1(AppLockCrypto::randomBytes(32).toBase64());
  AppLockSettings lock;
  lock.enabled = true;
  lock.salt = salt;
  lock.iterations = kOldCount;
  lock.hash =
      AppLockCrypto::deriveKeyBase64({.secret = pin, .salt = salt, .iterations = kOldCount});
  state.saveAppLockSettingsFromUser(lock);
  // Checked before the reset below, so a PIN that was never saved fails here and not later as a
  // missing lock screen.
  ASSERT_TRUE(state.getAppLockSettings().hasCredentialVerifier());
  // The business state of that run is gone; only the store file (kept open here) remains.
  AppState::resetForTests();
  LocalStorageService::instance().resetForTests();
}

// Hidden fields of the same name are passed over. Null means no lock screen is showing yet, which
// the test polls for.
QLineEdit* visiblePinField(QWidget* root) {
  for (QLineEdit* field : root->findChildren<QLineEdit*>(QStringLiteral("pinField"))) {
    if (field->isVisible()) return field;
  }
  return nullptr;
}

// Empty while no such label is visible, so a poll comparing the text simply goes on.
QString lockMessage(QWidget* root) {
  for (QLabel* label : root->findChildren<QLabel*>(QStringLiteral("lockMessage"))) {
    if (label->isVisible()) return label->text();
  }
  return {};
}

TEST(HostAppLock, AStoredPinLocksTheNextStartAndUnlockingStrengthensItsVerifier) {
  setPinInAnEarlierRun(QStringLiteral("2468"));

  PlatformServices::resetForTests();
  registerPlatformServices();
  MainWindow window;
  window.show();
  MyApp* root = nullptr;
  QString failure;
  // Both callbacks write to locals of this test, by reference. Exactly one of them has to fire for
  // the wait below to end early.
  detached(Startup::start(
      &window, StartupOptions{.splashPause = std::chrono::milliseconds(0)},
      [&](MyApp* shown) { root = shown; }, [&](QString cause) { failure = cause; }));
  // Waiting on either outcome lets a failed start end at once with its cause, not after 30
  // seconds.
  ASSERT_TRUE(QTest::qWaitFor([&] { return root || !failure.isEmpty(); }, 30000));
  ASSERT_TRUE(failure.isEmpty()) << failure.toStdString();

  AppLockController& lock = AppLockController::instance();
  ASSERT_TRUE(QTest::qWaitFor([&] { return visiblePinField(&window) != nullptr; }, 10000))
      << "the lock screen is shown over the first page";
  EXPECT_TRUE(lock.locked());
  // The folder is made first because saving a pixmap does not create it. Neither result is
  // checked, so a missing screenshot does not fail the test.
  QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
  window.grab().save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/lock_at_start.png"));

  QLineEdit* field = visiblePinField(&window);
  field->setText(QStringLiteral("1357"));
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return lockMessage(&window) == QStringLiteral("Wrong PIN or password."); }, 10000));
  // The wrong PIN is counted in the state, not only shown; the right one below must bring the
  // count from 1 back to 0.
  EXPECT_EQ(AppState::instance().loadAppLockFailureState().failedAttempts, 1);

  // A spy records only what is emitted after it is made, so it must stand before the right PIN is
  // entered.
  QSignalSpy upgraded(&lock, &AppLockController::verifierUpgradeFinished);
  field->setText(QStringLiteral("2468"));
  QTest::keyClick(field, Qt::Key_Return);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !lock.locked(); }, 10000));
  EXPECT_EQ(AppState::instance().loadAppLockFailureState().failedAttempts, 0);
  ASSERT_TRUE(upgraded.wait(60000));
  EXPECT_TRUE(upgraded.first().first().toBool());
  const AppLockSettings stored = AppState::instance().getAppLockSettings();
  EXPECT_EQ(stored.iterations, kAppLockNewVerifierIterations);
  EXPECT_TRUE(stored.enabled);
  window.close();
  // The controller is one instance for the whole process, so its state is dropped for later tests.
  AppLockController::resetForTests();
}

}  // namespace
