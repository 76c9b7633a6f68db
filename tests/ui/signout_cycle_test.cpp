// One program's day of sign-ins and sign-outs: the root with its home page, the real auth,
// permission and business-state services over a private store, a backend that cannot be
// reached and a cloud double. Every kind of sign-out (owner, offline, staff, retail staff,
// revoked, role changed) and font changes between them, several rounds in one process, leave
// the program at its login card with nothing of a closed page left alive. This test also runs
// in the address-sanitizer build, which turns any use of a freed widget into a failure.
#include <gtest/gtest.h>

#include <QApplication>
#include <QJsonDocument>
#include <QPointer>
#include <QTest>

#include "access_control/application/ended_access.h"
#include "access_control/codes/codes_fixture.h"
#include "pages/home_page.h"
#include "pages/my_app.h"
#include "platform/in_memory_secure_store.h"
#include "services/backend/backend_client.h"
#include "services/backend/backend_session.h"
#include "services/jameel_font_service.h"
#include "state/app_state_wiring.h"
#include "widgets/motion.h"
#include "widgets/snack_bar_helper.h"

namespace {

const QString kOwnerUid = QStringLiteral("owner-1");
const QString kRetailCustomer = QStringLiteral("cust-retail");

// The business-state side of the access services, as the program wires it; syncs fail as on a
// device without a network.
struct ProgramLikeHooks : AccessControlHooks {
  QCoro::Task<bool> syncOwner(QString, bool) override { co_return false; }
  void clearOfflineAuthorization() override { AppState::instance().clearOfflineAuthorization(); }
  bool isOfflineMode() const override { return AppState::instance().isOfflineMode(); }
  void clearBusinessCaches() override { AppState::instance().clearAllCaches(); }
  void bindUser(const QString& userId) override { AppState::instance().bindUser(userId, false); }
};

class SignOutCycle : public ::testing::Test {
 protected:
  void SetUp() override {
    Motion::setEnabled(false);
    resetAll();
    auto secure = std::make_unique<InMemorySecureStore>();
    secure_ = secure.get();
    SecureStore::setInstance(std::move(secure));
    AccessControlHooks::setInstance(std::make_unique<ProgramLikeHooks>());
    BackendConfig config;
    config.endpoint = QUrl(QStringLiteral("http://127.0.0.1:9"));
    config.requestTimeout = std::chrono::seconds(2);
    BackendClient& backend = BackendClient::initialize(config, SecureStore::instance());
    CloudService::setInstanceForTests(
        std::make_unique<ScriptedCodesCloud>(backend, AuthService::instance()));
    permissionPort_.emplace(PermissionService::instance());
    AppState::instance().configure({.session = &AuthService::instance(),
                                    .permissions = &*permissionPort_,
                                    .sync = &sync_,
                                    .cloud = &cloud_,
                                    .clock = &clock_});
    LocalStorageService::instance().init();
    root_ = std::make_unique<MyApp>(RootHooks{}, std::chrono::milliseconds(0));
    root_->resize(1280, 800);
    root_->show();
    ASSERT_TRUE(waitFor([this] { return home() != nullptr; }));
  }
  void TearDown() override {
    SnackBarHelper::close();
    root_.reset();
    settle();
    CloudService::resetForTests();
    BackendClient::resetForTests();
    resetAll();
  }
  static void resetAll() {
    HomePage::clearPageCacheForTests();
    JameelFontService::instance().resetForTests();
    resetAccessServices();
    AppState::resetForTests();
    LocalStorageService::instance().resetForTests();
    LocalDatabaseService::instance().resetForTests();
  }

  // Runs posted work and deferred deletions, so that pages closed are gone.
  static void settle() {
    for (int i = 0; i < 5; ++i) {
      QCoreApplication::processEvents(QEventLoop::AllEvents);
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
  }
  template <class Done>
  bool waitFor(Done done) {
    for (int i = 0; i < 250 && !done(); ++i) QTest::qWait(20);
    return done();
  }

  // The home page at the bottom of the navigator.
  HomePage* home() const {
    const QList<Route*>& routes = root_->navigator().routes();
    for (Route* route : routes) {
      if (auto* page = route->findChild<HomePage*>()) return page;
    }
    return nullptr;
  }
  bool atLoginCard() const {
    HomePage* page = home();
    return page && page->needsLogin() && !AuthService::instance().currentUser() &&
           !AppState::instance().isOfflineMode();
  }
  // Widgets of the home page that live outside any window: what a closed page left behind.
  static QStringList strayDashboards() {
    QStringList names;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->objectName() == QLatin1String("mainDashboard")) names << widget->objectName();
    }
    return names;
  }
  void click(QWidget* widget) {
    ASSERT_NE(widget, nullptr);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    settle();
  }
  QAbstractButton* visibleButton(const QString& name) const {
    for (QAbstractButton* button : root_->findChildren<QAbstractButton*>(name)) {
      if (button->isVisible()) return button;
    }
    return nullptr;
  }
  QAbstractButton* topButtonWithText(const QString& text) const {
    Route* top = root_->navigator().top();
    if (!top) return nullptr;
    for (QAbstractButton* button : top->findChildren<QAbstractButton*>()) {
      if (button->text() == text) return button;
    }
    return nullptr;
  }

  // Several font choices in a row, as on the settings page.
  void changeFonts() {
    for (const char* english : {"Roboto", "Open Sans", "Poppins", "Lato"}) {
      AppState::instance().fontSettingsNotifier.setValue(
          FontSettings{.english = QString::fromLatin1(english), .urdu = QStringLiteral("noto")});
    }
    AppState::instance().fontSettingsNotifier.setValue(
        FontSettings{.english = QStringLiteral("Lato"), .urdu = QStringLiteral("system")});
    settle();
  }

  void logOutFromHome() {
    click(visibleButton(QStringLiteral("logoutButton")));
    click(topButtonWithText(QStringLiteral("Log Out")));
    ASSERT_TRUE(waitFor([this] { return atLoginCard(); }));
  }

  void useOffline() {
    click(visibleButton(QStringLiteral("useOfflineButton")));
    ASSERT_TRUE(AppState::instance().isOfflineMode());
    ASSERT_FALSE(home()->needsLogin());
  }

  // An owner whose saved session comes back, as at start-up without a network.
  void signInOwner() {
    const BackendSession session{.accessToken = QStringLiteral("access-1"),
                                 .refreshToken = QStringLiteral("refresh-1"),
                                 .expiresAt = DateTime::now().addSeconds(3600),
                                 .user = BackendUser{.id = kOwnerUid, .email = "o@x.test"}};
    secure_->setValue(BackendConfig().sessionStoreKey,
                      QString::fromUtf8(QJsonDocument(session.toJson()).toJson()));
    runTask(BackendClient::instance().auth().restoreSession());
    runTask(AuthService::instance().restoreSession());
    ASSERT_TRUE(waitFor([this] { return !home()->needsLogin(); }));
  }

  // A staff code accepted by the cloud: the device's business state empties and binds the staff
  // user, and the session opens on the owner's data.
  void signInStaff(const QString& staff, bool retail) {
    AccessControlHooks::instance().clearBusinessCaches();
    LocalStorageService::instance().setScope(kOwnerUid);
    if (retail) {
      AppUser user{.userId = staff,
                   .ownerUid = kOwnerUid,
                   .email = staff + QStringLiteral("@") + AuthService::kQrEmailDomain,
                   .roleId = QStringLiteral("role-sales"),
                   .isActive = true,
                   .retailCustomerId = kRetailCustomer};
      LocalStorageService::instance().upsertAppUser(user);
    }
    AccessControlHooks::instance().bindUser(staff);
    AuthService::instance().setUserForQRLogin(
        AuthUser{staff, staff + QStringLiteral("@") + AuthService::kQrEmailDomain}, kOwnerUid,
        QStringLiteral("SESSION-") + staff, staff);
    ASSERT_TRUE(waitFor([this, retail] {
      return !home()->needsLogin() && home()->retailCustomerId().has_value() == retail;
    }));
  }

  // The owner ended the staff session: the root puts a fresh home under the staff login.
  void endStaffAccess(AccessEndReason reason) {
    runTask(endAccess(reason));
    settle();
    ASSERT_TRUE(waitFor([this] {
      return root_->navigator().top() &&
             root_->navigator().top()->name() == QLatin1String("qr_scanner");
    }));
    root_->navigator().maybePop();
    settle();
    ASSERT_TRUE(waitFor([this] { return atLoginCard(); }));
  }

  InMemorySecureStore* secure_ = nullptr;
  std::optional<PermissionServicePort> permissionPort_;
  FakeSync sync_;
  FakeCloud cloud_;
  FixedClock clock_;
  std::unique_ptr<MyApp> root_;
};

TEST_F(SignOutCycle, EverySignOutLeavesTheLoginCardAndNothingOfAClosedPage) {
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    {
      SCOPED_TRACE("owner");
      signInOwner();
      changeFonts();
      logOutFromHome();
    }
    {
      SCOPED_TRACE("offline");
      useOffline();
      changeFonts();
      logOutFromHome();
      useOffline();
      logOutFromHome();
    }
    {
      SCOPED_TRACE("staff, role changed");
      signInStaff(QStringLiteral("qr_staff-a%1").arg(round), false);
      endStaffAccess(AccessEndReason::roleChanged);
    }
    {
      SCOPED_TRACE("retail staff, revoked");
      signInStaff(QStringLiteral("qr_staff-r%1").arg(round), true);
      changeFonts();
      endStaffAccess(AccessEndReason::revoked);
    }
    {
      SCOPED_TRACE("retail staff, logged out");
      signInStaff(QStringLiteral("qr_staff-l%1").arg(round), true);
      logOutFromHome();
    }
    {
      SCOPED_TRACE("staff, logged out");
      signInStaff(QStringLiteral("qr_staff-s%1").arg(round), false);
      changeFonts();
      logOutFromHome();
    }
    settle();
    EXPECT_TRUE(strayDashboards().isEmpty())
        << "a closed home page left its dashboard alive: " << strayDashboards().size();
  }
  // The business counters still reach every open card without touching a closed page.
  AppState::instance().clearAllCaches(true);
  settle();
  EXPECT_TRUE(atLoginCard());
}

// The font chosen before a sign-out is what the application wears while the sign-out resets the
// settings: the whole-application restyle comes after, from the event loop.
TEST_F(SignOutCycle, ASignOutRestylesTheApplicationOnlyFromTheEventLoop) {
  useOffline();
  AppState::instance().fontSettingsNotifier.setValue(
      FontSettings{.english = QStringLiteral("Roboto"), .urdu = QStringLiteral("system")});
  settle();
  ASSERT_EQ(QApplication::font().families().value(0), QStringLiteral("Roboto"));

  QStringList seenInsideTheReset;
  QObject::connect(&AppState::instance().fontSettingsNotifier, &ChangeNotifier::changed,
                   root_.get(), [&] { seenInsideTheReset << QApplication::font().families(); });
  logOutFromHome();
  ASSERT_FALSE(seenInsideTheReset.isEmpty()) << "the sign-out resets the font settings";
  EXPECT_EQ(seenInsideTheReset.value(0), QStringLiteral("Roboto"))
      << "the application was restyled inside the notifier";
  settle();
  EXPECT_NE(QApplication::font().families().value(0), QStringLiteral("Roboto"))
      << "the default font comes back once the event loop runs";
}

}  // namespace
