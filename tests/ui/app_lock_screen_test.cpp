/*
 * Drives the app lock screen through a real navigator window, with a fake store and a clock that
 * the tests move by hand. A test first puts the store into a locked state, then calls lock(),
 * which asks the controller for an unlock and waits for the lock route to come on top. From there
 * it types into the fields and watches the routes, messages and store settings. Results arrive
 * through the event loop, so most checks poll with a time limit instead of reading the state at
 * once.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "services/app_lock_controller.h"
#include "support/fake_app_lock_store.h"
#include "widgets/app_lock_gate.h"
#include "widgets/app_lock_screen.h"
#include "widgets/navigator.h"

namespace {

// With no email and no code login there is no account to fall back on, so the reset offered on the
// lock screen depends on the store's offline flag alone.
class NoAccount : public AppLockAccount {
 public:
  std::optional<QString> currentEmail() const override { return std::nullopt; }
  bool isCodeLogin() const override { return false; }
  QCoro::Task<> signIn(QString, QString) override { co_return; }
};

// Matches by prefix, so "Forgot PIN?" also finds a button with a longer text. A hidden button
// counts as absent, and the result is then null.
QPushButton* buttonWithText(QWidget* root, const QString& prefix) {
  for (QPushButton* button : root->findChildren<QPushButton*>()) {
    if (button->text().startsWith(prefix) && button->isVisible()) return button;
  }
  return nullptr;
}

// A missing label and a hidden one both give an empty string, so text left in a hidden label is
// not taken for a shown message.
QString visibleMessage(QWidget* root) {
  auto* label = root->findChild<QLabel*>(QStringLiteral("lockMessage"));
  return label && label->isVisible() ? label->text() : QString();
}

class LockScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The controller reads now_ through the fixture on each call, so a test that moves now_ moves
    // the controller's time and the store's together.
    AppLockController::configure(&store_, std::make_unique<NoAccount>(), [this] { return now_; });
    AppLockController::instance().initialize();
    navigator_.resize(1280, 800);
    navigator_.push(new QLabel(QStringLiteral("home")), QStringLiteral("/home"));
    gate_ = new AppLockGate(&navigator_, &navigator_);
    navigator_.show();
    // Widgets count as visible only once their window is shown, and the helpers above rely on
    // isVisible().
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&navigator_));
  }
  // The controller is shared by the whole process and was given a pointer to this fixture's store
  // and clock, so it is reset before they are destroyed.
  void TearDown() override { AppLockController::resetForTests(); }

  void lock() {
    // The controller is passed as a parameter, not captured: the lambda object is gone after this
    // statement, while the coroutine may still be suspended. Its task is not awaited; the wait
    // below is for the route.
    [](AppLockController& c) -> QCoro::Task<> {
      co_await c.requireUnlockIfNeeded();
    }(AppLockController::instance());
    ASSERT_TRUE(QTest::qWaitFor([&] { return topName() == QLatin1String("_app_lock"); }, 2000));
  }
  QString topName() const { return navigator_.top() ? navigator_.top()->name() : QString(); }
  // Searches the whole stack, since a recovery dialog may lie above the lock route. Null means
  // that the lock is gone.
  QWidget* lockRoute() const {
    for (Route* route : navigator_.routes()) {
      if (route->name() == QLatin1String("_app_lock")) return route;
    }
    return nullptr;
  }
  // Needs the lock route to be present, as its result is used without a null check.
  void typeAndUnlock(const QString& text) {
    auto* field = lockRoute()->findChild<QLineEdit*>(QStringLiteral("pinField"));
    field->setText(text);
    QTest::keyClick(field, Qt::Key_Return);
  }

  // Declared before store_, whose clock reads it.
  DateTime now_ = DateTime::utc(2026, 1, 10, 9, 0);
  FakeAppLockStore store_{[this] { return now_; }};
  Navigator navigator_;
  AppLockGate* gate_ = nullptr;
};

TEST_F(LockScreenTest, LockRouteComesOnTopAboveADialogAndGoesOnUnlock) {
  store_.lockWith(QStringLiteral("2468"), 1000, QStringLiteral("ABCD2345"));
  Route* dialog = navigator_.pushDialog(new QLabel(QStringLiteral("an open dialog")));
  lock();
  typeAndUnlock(QStringLiteral("2468"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return lockRoute() == nullptr; }, 5000));
  EXPECT_EQ(navigator_.top(), dialog) << "unlocking leaves the dialog as it was";
}

TEST_F(LockScreenTest, RemovingTheLockRouteWhileLockedBringsItBack) {
  store_.lockWith(QStringLiteral("2468"), 1000);
  lock();
  navigator_.remove(navigator_.top());
  // No events have run since the removal, so the route is still absent here; it returns only once
  // the wait below lets the event loop turn.
  EXPECT_NE(topName(), QStringLiteral("_app_lock"));
  EXPECT_TRUE(QTest::qWaitFor([&] { return topName() == QLatin1String("_app_lock"); }, 2000));
}

TEST_F(LockScreenTest, CooldownDisablesTheInputAndCountsDownUntilItEnds) {
  store_.lockWith(QStringLiteral("2468"), 1000);
  // Set before lock() so that the screen opens already cooling down. The 2.5 s left are shown
  // rounded up, as 3s.
  store_.failure = {.failedAttempts = 5, .cooldownUntil = now_.addMicroseconds(2'500'000)};
  lock();
  QWidget* screen = lockRoute();
  auto* field = screen->findChild<QLineEdit*>(QStringLiteral("pinField"));
  QPushButton* unlock = buttonWithText(screen, QStringLiteral("Unlock"));
  ASSERT_NE(unlock, nullptr);
  EXPECT_FALSE(field->isEnabled());
  EXPECT_FALSE(unlock->isEnabled());
  EXPECT_EQ(visibleMessage(screen), QStringLiteral("Too many attempts. Try again in 3s."));
  // The clock now leaves 1.5 s, shown as 2s. The wait gives the screen real time in which to
  // notice the moved clock.
  now_ = now_.addMicroseconds(1'000'000);
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        return visibleMessage(screen) == QLatin1String("Too many attempts. Try again in 2s.");
      },
      2500));
  // Three seconds in all have passed, half a second beyond the end of the cooldown.
  now_ = now_.addMicroseconds(2'000'000);
  EXPECT_TRUE(QTest::qWaitFor([&] { return field->isEnabled() && unlock->isEnabled(); }, 2500));

  typeAndUnlock(QStringLiteral("1111"));
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return visibleMessage(screen) == QLatin1String("Wrong PIN or password."); }, 5000))
      << "the sixth failure keeps the passed end: no new cooldown";
}

TEST_F(LockScreenTest, WrongPinShowsTheMessageAndClearsTheField) {
  store_.lockWith(QStringLiteral("2468"), 1000);
  lock();
  typeAndUnlock(QStringLiteral("1111"));
  QWidget* screen = lockRoute();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return visibleMessage(screen) == QLatin1String("Wrong PIN or password."); }, 5000));
  EXPECT_TRUE(screen->findChild<QLineEdit*>(QStringLiteral("pinField"))->text().isEmpty());
  EXPECT_EQ(topName(), QStringLiteral("_app_lock"));
}

TEST_F(LockScreenTest, ForgotPinByModeAndRecoveryDialogOutcomes) {
  store_.lockWith(QStringLiteral("2468"), 1000, QStringLiteral("ABCD2345"));
  store_.offline = false;
  lock();
  EXPECT_EQ(buttonWithText(lockRoute(), QStringLiteral("Forgot PIN?")), nullptr)
      << "no offline mode and no signed-in owner: no way to reset";

  store_.offline = true;
  // The test changed the flag directly in the store, so the screen is told to read it again.
  static_cast<AppLockScreen*>(lockRoute()->findChild<AppLockScreen*>())->refresh();
  QPushButton* forgot = buttonWithText(lockRoute(), QStringLiteral("Forgot PIN?"));
  ASSERT_NE(forgot, nullptr);
  EXPECT_EQ(forgot->text(), QStringLiteral("Forgot PIN? Use recovery code"));
  forgot->click();
  ASSERT_EQ(navigator_.top()->kind(), Route::Kind::dialog);
  QWidget* dialog = navigator_.top();
  auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("recoveryField"));
  // Typed key by key in lower case to show that the field turns the input into capitals.
  QTest::keyClicks(field, QStringLiteral("zzzz2222"));
  EXPECT_EQ(field->text(), QStringLiteral("ZZZZ2222"));
  QTest::keyClick(field, Qt::Key_Return);
  auto* error = dialog->findChild<QLabel*>(QStringLiteral("recoveryError"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return error->isVisible(); }, 5000));
  EXPECT_EQ(error->text(), QStringLiteral("Invalid recovery code."));
  // The field must be usable again after a wrong code, as the next step enters the right one in
  // the same dialog.
  EXPECT_TRUE(field->isEnabled());

  field->setText(QStringLiteral("ABCD2345"));
  QTest::keyClick(field, Qt::Key_Return);
  // Home, lock screen and dialog were stacked; one remaining route means that only home is left.
  EXPECT_TRUE(QTest::qWaitFor([&] { return navigator_.routes().size() == 1; }, 5000))
      << "a successful recovery closes the dialog and the lock screen";
  // Recovery turns the lock off in the settings and does not merely open it this once.
  EXPECT_FALSE(store_.settings.enabled);
}

TEST_F(LockScreenTest, Screenshot) {
  store_.lockWith(QStringLiteral("2468"), 1000, QStringLiteral("ABCD2345"));
  lock();
  QTest::qWait(50);
  const QImage image = navigator_.grab().toImage();
  EXPECT_EQ(image.size(), QSize(1280, 800));
  EXPECT_NE(image.pixel(0, 0), image.pixel(640, 400)) << "card on the blue page";
  // QImage::save does not create missing folders.
  QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
  EXPECT_TRUE(image.save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/lock_screen.png")));
}

}  // namespace
