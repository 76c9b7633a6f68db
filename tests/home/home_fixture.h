#pragma once
// Widget tests of the home and settings pages: a main window with a navigator (snack bars need
// one), a fresh store and the real AppState, permission and auth services, and helpers to start
// an offline guest or publish a permission state.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QLabel>
#include <QMainWindow>
#include <QTest>

#include "access_control/application/access_control_hooks.h"
#include "access_control/application/auth_service.h"
#include "access_control/application/permission_service.h"
#include "pages/home_page.h"
#include "services/jameel_font_service.h"
#include "state/app_state.h"
#include "state/app_state_wiring.h"
#include "state/support/state_fixture.h"
#include "widgets/motion.h"
#include "widgets/navigator.h"
#include "widgets/snack_bar_helper.h"

// Syncs answer what the test says and are counted.
struct RecordingHooks : AccessControlHooks {
  bool answer = true;
  QStringList synced;
  QCoro::Task<bool> syncOwner(QString ownerUid, bool) override {
    synced << ownerUid;
    co_return answer;
  }
};

class HomeUiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Motion::setEnabled(false);
    resetAll();
    auto hooks = std::make_unique<RecordingHooks>();
    this->hooks = hooks.get();
    AccessControlHooks::setInstance(std::move(hooks));
    permissionPort.emplace(PermissionService::instance());
    AppState::instance().configure({.session = &AuthService::instance(),
                                    .permissions = &*permissionPort,
                                    .sync = &sync,
                                    .cloud = &cloud,
                                    .clock = &clock});
    LocalStorageService::instance().init();
    window.resize(1280, 800);
    window.setCentralWidget(navigator = new Navigator);
    setAppNavigator(navigator);
  }
  void TearDown() override {
    SnackBarHelper::close();
    window.close();
    processEvents();
    AccessControlHooks::setInstance(nullptr);
    resetAll();
  }
  static void resetAll() {
    HomePage::clearPageCacheForTests();
    JameelFontService::instance().resetForTests();
    AppState::resetForTests();
    AuthService::resetForTests();
    PermissionService::resetForTests();
    LocalStorageService::instance().resetForTests();
    LocalDatabaseService::instance().resetForTests();
  }

  // Pushes the page as the bottom route and shows the window.
  template <class Page>
  Page* show(Page* page) {
    navigator->push(page, QStringLiteral("/home"));
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    processEvents();
    return page;
  }
  void startGuest() { AppState::instance().initOfflineMode(); }
  void publish(PermissionState state) {
    PermissionService::instance().stateNotifier().setValue(std::move(state));
  }
  static PermissionState holding(const QStringList& names, const QStringList& modules = {}) {
    return PermissionState::authenticated(QStringLiteral("u1"), PermissionSet(names),
                                          PermissionSet(modules), 1);
  }

  QString snackText() const {
    QWidget* bar = SnackBarHelper::current();
    if (!bar) return {};
    QStringList texts;
    for (QLabel* label : bar->findChildren<QLabel*>()) texts << label->text();
    return texts.join(QLatin1Char(' '));
  }
  template <class W = QWidget>
  W* find(const QString& name) const {
    return window.findChild<W*>(name);
  }
  QAbstractButton* buttonWithText(const QString& text) const {
    for (QAbstractButton* b : window.findChildren<QAbstractButton*>()) {
      if (b->isVisible() && b->text() == text) return b;
    }
    return nullptr;
  }
  // A button of the dialog on top.
  QAbstractButton* dialogButton(const QString& text) const {
    Route* top = navigator->top();
    if (!top) return nullptr;
    for (QAbstractButton* b : top->findChildren<QAbstractButton*>()) {
      if (b->text() == text) return b;
    }
    return nullptr;
  }
  // Runs the event loop until `done` holds or about five seconds have passed.
  template <class Done>
  bool waitFor(Done done) {
    for (int i = 0; i < 250 && !done(); ++i) QTest::qWait(20);
    return done();
  }
  void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    processEvents();
    // Closed dialogs and rebuilt rows leave the tree now, so lookups find only what shows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // Visible labels whose object name is `name`, in the order found.
  QStringList textsOf(const QString& name) const {
    QStringList texts;
    for (QLabel* label : window.findChildren<QLabel*>(name)) {
      if (label->isVisibleTo(&window)) texts << label->text();
    }
    return texts;
  }

  QMainWindow window;
  Navigator* navigator = nullptr;
  RecordingHooks* hooks = nullptr;
  std::optional<PermissionServicePort> permissionPort;
  FakeSync sync;
  FakeCloud cloud;
  FixedClock clock;
};
