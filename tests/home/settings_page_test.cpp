// The settings page: which sections show for whom, the cloud sign-in card's checks, log out and
// the reset of all data.
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QWheelEvent>

#include "home_fixture.h"
#include "pages/settings_page.h"
#include "state/reset_all_data_result.h"

namespace {

// Keeps the route of the settings page next to the page itself, because the tests follow the page
// through it: whether it is still on top, and which result its finished signal carries.
class SettingsPageTest : public HomeUiTest {
 protected:
  // The settings page above a blank home route; returns it and its route.
  SettingsPage* open() {
    navigator->push(new QWidget, QStringLiteral("/home"));
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    auto* page = new SettingsPage;
    route = navigator->push(page, QStringLiteral("settings"));
    processEvents();
    return page;
  }
  // A section that was never built and one that is built but hidden both count as not visible, so
  // the tests do not depend on how the page leaves a section out.
  bool visible(const QString& name) const {
    QWidget* w = find(name);
    return w && w->isVisibleTo(&window);
  }
  // Signs in staff-7 under owner-1 and binds the same id in AppState. It grants nothing; the test
  // publishes the permissions afterwards.
  void bindStaff() {
    AuthService::instance().setUserForQRLogin(AuthUser{.uid = QStringLiteral("staff-7")},
                                              QStringLiteral("owner-1"), QString(),
                                              QStringLiteral("staff-7"));
    AppState::instance().bindUser(QStringLiteral("staff-7"), false);
    processEvents();
  }
  Route* route = nullptr;
};

TEST_F(SettingsPageTest, OfflineShowsTheCloudCardFirstAndTheResetCards) {
  startGuest();
  open();
  EXPECT_TRUE(visible(QStringLiteral("cloudCard")));
  auto* content = find(QStringLiteral("settingsContent"));
  ASSERT_NE(content, nullptr);
  // The first item of the content layout must be the cloud card, so a section inserted above it
  // fails here.
  EXPECT_EQ(content->layout()->itemAt(0)->widget()->objectName(), QStringLiteral("cloudCard"));
  EXPECT_TRUE(visible(QStringLiteral("dangerZoneCard")));
  EXPECT_TRUE(visible(QStringLiteral("aboutResetCard")));
  EXPECT_EQ(textsOf(QStringLiteral("aboutResetLine")).size(), 4);
  EXPECT_FALSE(visible(QStringLiteral("accessControlCard")))
      << "the offline guest holds no access administration";
}

TEST_F(SettingsPageTest, AStaffLoginSeesNeitherTheCloudCardNorTheResetCards) {
  bindStaff();
  publish(holding({QStringLiteral("settings.edit")}));
  open();
  EXPECT_FALSE(visible(QStringLiteral("cloudCard")));
  EXPECT_FALSE(visible(QStringLiteral("dangerZoneCard")));
  EXPECT_FALSE(visible(QStringLiteral("aboutResetCard")));
  EXPECT_FALSE(visible(QStringLiteral("accessControlCard")));
  // Published while the page is open: the access control card has to appear without the page being
  // opened again.
  publish(holding({QStringLiteral("settings.manage_users")}));
  EXPECT_TRUE(visible(QStringLiteral("accessControlCard")));
}

TEST_F(SettingsPageTest, ConnectRefusesBlankFields) {
  startGuest();
  open();
  auto* email = find<QLineEdit>(QStringLiteral("cloudEmail"));
  auto* password = find<QLineEdit>(QStringLiteral("cloudPassword"));
  // Each pair leaves just one field blank, so both fields are checked separately. The blanks show
  // that spaces alone do not count, in the password either.
  for (const auto& [e, p] : {std::pair{QStringLiteral("  "), QStringLiteral("secret")},
                             std::pair{QStringLiteral("o@x.test"), QStringLiteral("    ")}}) {
    email->setText(e);
    password->setText(p);
    click(find(QStringLiteral("connectToCloud")));
    EXPECT_EQ(textsOf(QStringLiteral("cloudError")),
              QStringList{QStringLiteral("Please enter email and password.")});
    EXPECT_EQ(navigator->top(), route) << "the page stays open";
    // The refusal comes before any sign-in, so no user is set.
    EXPECT_FALSE(AuthService::instance().currentUser().has_value());
  }
}

TEST_F(SettingsPageTest, LogOutClosesWithLogoutOnlyWhenConfirmed) {
  startGuest();
  open();
  // The spy listens to the settings route and not to the dialog's, so it counts only the closing
  // of the page itself.
  QSignalSpy finished(route, &Route::finished);
  click(find(QStringLiteral("settingsLogout")));
  ASSERT_EQ(navigator->top()->name(), QStringLiteral("logout_dialog"));
  // A press on the barrier outside the card dismisses the dialog as a "no".
  QTest::mouseClick(navigator->top(), Qt::LeftButton, {}, QPoint(5, 5));
  processEvents();
  EXPECT_EQ(navigator->top(), route);
  EXPECT_EQ(finished.count(), 0);

  click(find(QStringLiteral("settingsLogout")));
  click(dialogButton(QStringLiteral("Log Out")));
  // Stops the test unless there was exactly one signal, since the next line reads its first
  // argument, the result the page closed with.
  ASSERT_EQ(finished.count(), 1);
  EXPECT_EQ(finished.at(0).at(0).toString(), QStringLiteral("logout"));
}

TEST_F(SettingsPageTest, OfflineResetConfirmsWipesAndReturnsHome) {
  startGuest();
  Item item{.name = QStringLiteral("Cotton")};
  LocalStorageService::instance().upsertItem(item);
  AppState::instance().refreshLocalState();
  // Confirms that the item really is there, so the empty list at the end proves the wipe.
  ASSERT_EQ(AppState::instance().items().size(), 1);
  open();
  click(find(QStringLiteral("resetAllData")));
  ASSERT_EQ(navigator->top()->name(), QStringLiteral("reset_dialog"));
  EXPECT_EQ(textsOf(QStringLiteral("resetLead")),
            QStringList{QStringLiteral("This will permanently delete ALL your local data:")});
  EXPECT_EQ(textsOf(QStringLiteral("resetDialogLine")).size(), 6);
  click(dialogButton(QStringLiteral("Cancel")));
  EXPECT_EQ(AppState::instance().items().size(), 1) << "cancel changes nothing";

  click(find(QStringLiteral("resetAllData")));
  click(dialogButton(QStringLiteral("Reset All Data")));
  // Only the blank home route is left once both the dialog and the settings page have closed.
  EXPECT_TRUE(waitFor([&] { return navigator->routes().size() == 1; }))
      << "the settings page closed";
  EXPECT_EQ(snackText(), QStringLiteral("Local data reset successfully."));
  EXPECT_TRUE(AppState::instance().items().isEmpty());
  // The wipe removes the data but not the guest session, which stays offline.
  EXPECT_TRUE(AppState::instance().isOfflineMode());
}

TEST_F(SettingsPageTest, ARefusedSwitchSnapsBack) {
  // The owner's own device whose permissions lack "settings.edit".
  AppState::instance().bindUser(QStringLiteral("owner-1"), false);
  // An empty permission set, published before the page is built, so the switch starts out
  // disabled.
  publish(holding({}));
  open();
  auto* toggle = find<QCheckBox>(QStringLiteral("independentSalesSwitch"));
  ASSERT_NE(toggle, nullptr);
  EXPECT_FALSE(toggle->isEnabled()) << "a user who may not edit settings gets a dead switch";
  // Enabled by force so that the click reaches the switch. This tests the second barrier, the
  // permission check when saving, which must refuse and put the switch back.
  toggle->setEnabled(true);
  click(toggle);
  EXPECT_FALSE(toggle->isChecked());
  EXPECT_EQ(
      snackText(),
      QStringLiteral(
          "Failed to save: You do not have permission to do this. Ask the owner for access."));
}

// Scrolling the page with the wheel passes over its choices without changing them: a combo box
// or spin box takes the wheel only once it has the focus. "Require unlock after" among them.
TEST_F(SettingsPageTest, TheWheelChangesNoChoiceThatHasNoFocus) {
  startGuest();
  SettingsPage* page = open();
  // A widget has the keyboard focus only in an active window, so without this the focus checks
  // below would prove nothing.
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  // Sends one notch downwards, 120 units or 15 degrees in Qt's scale, to the middle of the widget,
  // and returns whether the event was accepted. A combo box that reacted would move to another
  // entry.
  const auto turn = [](QWidget* target) {
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(target, &wheel);
    return wheel.isAccepted();
  };
  auto* timeout = find<QComboBox>(QStringLiteral("appLockTimeout"));
  ASSERT_NE(timeout, nullptr);
  // Gathers every combo box and spin box on the page, so a choice added later is covered without
  // changing the test.
  QList<QWidget*> choices;
  for (QComboBox* combo : page->findChildren<QComboBox*>()) choices << combo;
  for (QAbstractSpinBox* spin : page->findChildren<QAbstractSpinBox*>()) choices << spin;
  // Guards against a search that finds nothing, which would let the loop below pass without
  // checking the timeout.
  ASSERT_TRUE(choices.contains(timeout));
  EXPECT_TRUE(timeout->isEnabled()) << "the guest manages the app lock";
  for (QWidget* choice : choices) {
    SCOPED_TRACE(choice->objectName().toStdString());
    if (!choice->isEnabled()) continue;
    choice->clearFocus();
    ASSERT_FALSE(choice->hasFocus());
    auto* combo = qobject_cast<QComboBox*>(choice);
    auto* spin = qobject_cast<QAbstractSpinBox*>(choice);
    // Each choice is either a combo box or a spin box, so when one cast gives null the other
    // pointer is valid.
    const QString before = combo ? combo->currentText() : spin->text();
    EXPECT_FALSE(turn(choice)) << "the turn goes on to the page";
    EXPECT_EQ(combo ? combo->currentText() : spin->text(), before);
    // With Qt::WheelFocus the wheel itself would give the widget the focus, and further turns
    // could then change its value.
    EXPECT_NE(choice->focusPolicy(), Qt::WheelFocus);
  }
}

}  // namespace
