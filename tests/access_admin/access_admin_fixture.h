/*
 * Puts the screens' shared services into a known state around each test and gives the test hands
 * and eyes on the window. SetUp resets the services, installs the two fakes, signs the owner in,
 * sets the permissions and shows the window. A test then opens a page, clicks or types, and reads
 * back the snack bar, the menus, the store or what the fakes recorded. The services own the fakes
 * while the fixture keeps plain pointers to them, which must not be used once TearDown has reset
 * the services.
 */
#pragma once
// The administration screens over the real business state and local store: an owner signed in
// (or a staff admin of that owner), a window with the shell's navigator, a scripted cloud for
// the user, override and device calls, and helpers that read what a person sees.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QtTest/QTest>

#include "access_control/application/access_admin_service.h"
#include "access_control/application/access_control_hooks.h"
#include "access_control/application/auth_service.h"
#include "access_control/application/device_slot_service.h"
#include "access_control/application/permission_service.h"
#include "state/support/state_fixture.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar_helper.h"

// Google Test finds this by argument-dependent lookup, so it has to stay in the global namespace
// beside QString; failed comparisons then print readable text.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

// Answers the cloud calls as the test says and records them.
struct ScriptedAdminCloud : AccessAdminCloud {
  // What the three changing calls return; a test sets one to false to play a refusal.
  bool accessAnswer = true;
  bool overridesAnswer = true;
  bool releaseAnswer = true;
  // When set, the pull throws a StateError with this text and the rows below are not returned.
  std::optional<QString> devicesError;
  QList<UserDeviceRow> devices;
  std::optional<QString> signInsError;
  QList<StaffSignIn> signIns;
  QStringList signInLoads;  // the owner of each load

  QStringList calls;
  // Empty both before the first call and after a call that passed no role; look at calls to tell
  // the two apart.
  std::optional<QString> sentRoleId;
  std::optional<bool> sentActive;
  QList<UserPermissionOverride> sentOverrides;
  QString sentOwner;
  QString sentTarget;

  // Arguments are taken by value because a coroutine keeps its own copies in its frame; references
  // to a caller's temporaries could dangle after a suspension.
  QCoro::Task<bool> updateAppUserAccess(QString owner, QString target,
                                        std::optional<QString> roleId,
                                        std::optional<bool> isActive) override {
    calls << QStringLiteral("update_app_user_access");
    sentOwner = owner;
    sentTarget = target;
    sentRoleId = roleId;
    sentActive = isActive;
    co_return accessAnswer;
  }
  QCoro::Task<bool> replaceUserOverrides(QList<UserPermissionOverride> overrides, QString owner,
                                         QString target) override {
    calls << QStringLiteral("replace_user_permission_overrides");
    sentOverrides = overrides;
    sentOwner = owner;
    sentTarget = target;
    co_return overridesAnswer;
  }
  QCoro::Task<QList<UserDeviceRow>> pullUserDevices(QString owner) override {
    calls << QStringLiteral("pull_devices:") + owner;
    // Thrown inside the coroutine, so the error is held in the task and reaches the caller at its
    // co_await, not at the call itself.
    if (devicesError) throw StateError(*devicesError);
    // A copy: the task takes what it returns.
    QList<UserDeviceRow> rows = devices;
    co_return rows;
  }
  QCoro::Task<QList<StaffSignIn>> listSignIns(QString owner) override {
    // A read: counted apart from the calls that change something.
    signInLoads << owner;
    if (signInsError) throw StateError(*signInsError);
    QList<StaffSignIn> rows = signIns;
    co_return rows;
  }
  QCoro::Task<bool> forceReleaseDevice(QString deviceId, QString userId) override {
    // Recorded user first, the reverse of the parameters: device "d2" of "u-sam" gives
    // "force_release_device:u-sam/d2".
    calls << QStringLiteral("force_release_device:") + userId + QLatin1Char('/') + deviceId;
    co_return releaseAnswer;
  }
};

// Records the owner of each requested sync and reports success at once, so no real sync runs; the
// flag is ignored.
struct CountingHooks : AccessControlHooks {
  QStringList synced;
  QCoro::Task<bool> syncOwner(QString ownerUid, bool) override {
    synced << ownerUid;
    co_return true;
  }
};

class AccessAdminScreensTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    Motion::setEnabled(false);
    // Has to come before the fakes go in: resetServices sets the hooks to null and would drop the
    // ones installed below.
    resetServices();
    auto cloud = std::make_unique<ScriptedAdminCloud>();
    // The plain pointer is taken before the move empties the local unique_ptr, which hides the
    // member of the same name, hence this->.
    this->cloud = cloud.get();
    AccessAdminService::instance().setCloudForTests(std::move(cloud));
    auto hooks = std::make_unique<CountingHooks>();
    this->hooks = hooks.get();
    AccessControlHooks::setInstance(std::move(hooks));
    signInOwner();
    holding({QStringLiteral("admin.manage_users"), QStringLiteral("settings.manage_users")});
    window.resize(1280, 800);
    // The window takes ownership of the navigator, so the fixture never deletes it.
    window.setCentralWidget(navigator = new Navigator);
    setAppNavigator(navigator);
    navigator->push(new QLabel(QStringLiteral("home")), QStringLiteral("/home"));
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  void TearDown() override {
    SnackBarHelper::close();
    // The global pointer is cleared while the navigator still lives. Events left over from closing
    // the window run before the services are reset, so late handlers still meet them.
    setAppNavigator(nullptr);
    window.close();
    processEvents();
    resetServices();
    StateTest::TearDown();
  }
  static void resetServices() {
    AccessAdminService::resetForTests();
    AccessControlHooks::setInstance(nullptr);
    AuthService::resetForTests();
    PermissionService::resetForTests();
    DeviceSlotService::resetForTests();
  }

  void signInOwner() {
    AuthService::instance().currentUserNotifier().setValue(AuthUser{.uid = kOwner});
    bindOwner();
  }
  // A code-login staff member of the owner who may manage users.
  void signInStaffAdmin() {
    AuthService::instance().setUserForQRLogin(AuthUser{.uid = kStaff}, kOwner, QString(), kStaff);
    bindStaff();
  }
  void holding(const QStringList& names) {
    // Replaces the whole permission state, so names from an earlier call are lost: holding only
    // "settings.manage_users" takes "admin.manage_users" away again.
    PermissionService::instance().stateNotifier().setValue(
        PermissionState::authenticated(kOwner, PermissionSet(names), {}, 1));
  }

  template <class Page>
  Page* open(Page* page, const QString& name = QStringLiteral("page")) {
    navigator->push(page, name);
    processEvents();
    return page;
  }

  // Joins the texts of all labels in the current bar, and is empty without one, which lets tests
  // wait for a non-empty text.
  QString snackText() const {
    QWidget* bar = SnackBarHelper::current();
    if (!bar) return {};
    QStringList texts;
    for (QLabel* label : bar->findChildren<QLabel*>()) texts << label->text();
    return texts.join(QLatin1Char(' '));
  }
  // A button of the route on top (a dialog), by its text or accessible name.
  QAbstractButton* topButton(const QString& text) const {
    Route* top = navigator->top();
    if (!top) return nullptr;
    for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
      if (b->text() == text || b->accessibleName() == text) return b;
    }
    return nullptr;
  }
  void click(QWidget* widget) {
    // In a helper this ends only the helper: the test is marked failed but runs on after the call.
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    processEvents();
    // Carries out pending deleteLater calls, so a widget that the click dismissed may be gone on
    // return; do not reuse pointers to it unchecked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  template <class Done>
  bool waitFor(Done done) {
    // At most 250 waits of 20 ms, about five seconds. The condition is asked once more at the end,
    // so a change during the last wait still counts.
    for (int i = 0; i < 250 && !done(); ++i) QTest::qWait(20);
    return done();
  }
  static QStringList actionTexts(QMenu* menu, bool enabledOnly = false) {
    QStringList texts;
    for (QAction* a : menu->actions()) {
      if (a->isSeparator() || (enabledOnly && !a->isEnabled())) continue;
      texts << a->text();
    }
    return texts;
  }
  static QAction* action(QMenu* menu, const QString& text) {
    for (QAction* a : menu->actions()) {
      if (a->text() == text) return a;
    }
    return nullptr;
  }

  AppUser storeUser(const QString& id, std::optional<QString> name, const QString& email,
                    const QString& roleId, bool active = true) {
    AppUser user;
    user.userId = id;
    user.name = std::move(name);
    user.email = email;
    user.roleId = roleId;
    user.isActive = active;
    store().upsertAppUser(user);
    // The copy built here, not one read back; use storedUser to see what the store holds after a
    // change.
    return user;
  }
  void storeRole(const QString& id, const QString& name, const QString& description = {},
                 bool system = false) {
    Role role{.roleId = id, .name = name, .description = description, .isSystemRole = system};
    store().upsertRole(role);
  }
  AppUser storedUser(const QString& id) {
    for (const AppUser& u : store().loadAppUsers()) {
      if (u.userId == id) return u;
    }
    // Records a failure without stopping the test, which goes on with an empty user.
    ADD_FAILURE() << "no stored user " << id.toStdString();
    return {};
  }

  QMainWindow window;
  Navigator* navigator = nullptr;
  ScriptedAdminCloud* cloud = nullptr;
  CountingHooks* hooks = nullptr;
};
