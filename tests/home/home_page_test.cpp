// The home page as a person meets it: the sign-in card, the header, the navigation rule, the
// logout and the manual sync.
#include <QDir>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>

#include "backend/support/scripted_auth_server.h"
#include "home_fixture.h"
#include "models/app_user.h"
#include "models/role.h"
#include "models/role_permission.h"
#include "platform/secure_store.h"
#include "services/backend/backend_client.h"
#include "support/text_fit_checks.h"
#include "widgets/app_theme.h"
#include "widgets/first_load_wrapper.h"
#include "widgets/login_card.h"
#include "widgets/quick_actions_grid.h"

namespace {

using HomePageTest = HomeUiTest;

TEST_F(HomePageTest, SignedOutShowsTheCardAndRefusesNavigation) {
  auto* home = show(new HomePage);
  EXPECT_TRUE(home->needsLogin());
  EXPECT_TRUE(find(QStringLiteral("signInBarrier"))->isVisible());
  EXPECT_TRUE(find<LoginCard>(QStringLiteral("loginCard"))->isVisible());

  home->navigateTo(QStringLiteral("settings"));
  EXPECT_EQ(snackText(), QStringLiteral("Choose Offline App or Cloud Sync Login to continue."));
  EXPECT_EQ(navigator->routes().size(), 1);
}

TEST_F(HomePageTest, LoginCardRefusesEmptyFieldsAndPasswordsOfBlanks) {
  show(new HomePage);
  auto* card = find<LoginCard>(QStringLiteral("loginCard"));
  auto* email = find<QLineEdit>(QStringLiteral("loginEmail"));
  auto* password = find<QLineEdit>(QStringLiteral("loginPassword"));
  for (const auto& [e, p] : {std::pair{QString(), QStringLiteral("secret")},
                             std::pair{QStringLiteral("o@x.test"), QStringLiteral("   ")}}) {
    email->setText(e);
    password->setText(p);
    click(find(QStringLiteral("loginButton")));
    EXPECT_EQ(card->errorText(), QStringLiteral("Please enter email and password."));
    EXPECT_EQ(password->text(), p) << "the fields keep what was typed";
  }
}

TEST_F(HomePageTest, UseOfflineAppShowsTheGuestDashboardWithEveryModule) {
  auto* home = show(new HomePage);
  click(find(QStringLiteral("useOfflineButton")));
  EXPECT_FALSE(home->needsLogin());
  EXPECT_FALSE(find(QStringLiteral("signInBarrier"))->isVisible());
  EXPECT_TRUE(AppState::instance().isOfflineMode());
  EXPECT_EQ(find<QuickActionsGrid>(QStringLiteral("quickActions"))->buttonLabels(),
            (QStringList{QStringLiteral("Purchase"), QStringLiteral("Sales"),
                         QStringLiteral("Inventory"), QStringLiteral("Expense"),
                         QStringLiteral("Employees"), QStringLiteral("Ledger")}));
  // Offline: the pill, no Sync button, and pressing F5 does nothing.
  EXPECT_EQ(find<QLabel>(QStringLiteral("homeModePill"))->text(), QStringLiteral("Offline"));
  EXPECT_FALSE(find(QStringLiteral("syncButton"))->isVisible());
  runTask(home->onRefresh());
  EXPECT_TRUE(hooks->synced.isEmpty());
  EXPECT_EQ(SnackBarHelper::current(), nullptr);
}

TEST_F(HomePageTest, FirstVisitShowsTheLoadingScreenOnlyOnce) {
  startGuest();
  auto* home = show(new HomePage);
  home->navigateTo(QStringLiteral("items"));
  ASSERT_EQ(navigator->routes().size(), 2);
  auto* wrapper = qobject_cast<FirstLoadWrapper*>(navigator->top()->content());
  ASSERT_NE(wrapper, nullptr);
  EXPECT_TRUE(wrapper->isLoading());
  EXPECT_EQ(textsOf(QStringLiteral("loadingText")),
            QStringList{QStringLiteral("Loading Items...")});
  // The loading screen goes 50 ms after the first paint; a loaded machine may paint late.
  EXPECT_TRUE(QTest::qWaitFor([&] { return !wrapper->isLoading(); }, 5000))
      << "the loading screen goes after the first paint";
  navigator->maybePop();
  processEvents();

  home->navigateTo(QStringLiteral("items"));
  ASSERT_EQ(navigator->routes().size(), 2);
  EXPECT_EQ(qobject_cast<FirstLoadWrapper*>(navigator->top()->content()), nullptr)
      << "a second visit shows a fresh page at once";
}

TEST_F(HomePageTest, ModuleAccessDecidesWhatOpens) {
  startGuest();
  auto* home = show(new HomePage);
  publish(holding({}, {QStringLiteral("sales.access")}));
  home->navigateTo(QStringLiteral("ledger"));
  EXPECT_EQ(snackText(), QStringLiteral("You do not have access to this screen."));
  EXPECT_EQ(navigator->routes().size(), 1);
  home->navigateTo(QStringLiteral("settings"));
  EXPECT_EQ(navigator->routes().size(), 2) << "settings belongs to no module";
  EXPECT_EQ(navigator->top()->name(), QStringLiteral("settings"));
}

TEST_F(HomePageTest, APageClosingWithLogoutLogsOutWithoutAsking) {
  startGuest();
  auto* home = show(new HomePage);
  home->navigateTo(QStringLiteral("settings"));
  ASSERT_EQ(navigator->routes().size(), 2);
  navigator->maybePop(QStringLiteral("logout"));
  processEvents();
  EXPECT_FALSE(AppState::instance().isOfflineMode());
  EXPECT_TRUE(home->needsLogin());
  EXPECT_TRUE(HomePage::visitedPages().isEmpty());
  EXPECT_EQ(navigator->routes().size(), 1) << "no confirmation dialog";
}

TEST_F(HomePageTest, LogoutAsksAndCancelKeepsTheSession) {
  startGuest();
  auto* home = show(new HomePage);
  click(find(QStringLiteral("logoutButton")));
  ASSERT_EQ(navigator->top()->name(), QStringLiteral("logout_dialog"));
  EXPECT_EQ(textsOf(QStringLiteral("logoutText")).value(0),
            QStringLiteral("Exit the offline session and return to the start screen? Your local "
                           "data stays saved on this device."));
  click(dialogButton(QStringLiteral("Cancel")));
  EXPECT_FALSE(home->needsLogin());
  EXPECT_TRUE(AppState::instance().isOfflineMode());

  click(find(QStringLiteral("logoutButton")));
  click(dialogButton(QStringLiteral("Log Out")));
  EXPECT_TRUE(home->needsLogin());
  EXPECT_FALSE(AppState::instance().isOfflineMode());
}

// Signing out and back in applies the business's fonts again, which repolishes every widget. At
// 420 px the page must still fit its width: the welcome banner once fell back to the type size of
// the 1280 px window it was first shown in, and the page scrolled sideways.
TEST_F(HomePageTest, AfterLogOutAndUseOfflineAppTheNarrowPageFitsItsWidth) {
  const QFont startFont = QApplication::font();
  startGuest();
  show(new HomePage);
  window.resize(420, 800);
  processEvents();
  click(find(QStringLiteral("logoutButton")));
  click(dialogButton(QStringLiteral("Log Out")));
  AppTheme::applyFonts(QStringLiteral("DejaVu Sans"), {});
  click(find(QStringLiteral("useOfflineButton")));
  AppTheme::applyFonts(QStringLiteral("Noto Sans"), {});
  processEvents();

  auto* scroll = find<QScrollArea>(QStringLiteral("homeScroll"));
  ASSERT_NE(scroll, nullptr);
  EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
  EXPECT_LE(scroll->widget()->width(), scroll->viewport()->width());
  auto* greeting = find<QLabel>(QStringLiteral("welcomeGreeting"));
  EXPECT_LE(greeting->sizeHint().width(), scroll->viewport()->width());
  QApplication::setFont(startFont);
}

// The program's own name is no exception: narrow or wide it shows whole where it fits, as any
// business name does, and is never shortened to a part of it without "…".
TEST_F(HomePageTest, TheProgramsNameShowsWholeAtEveryWidth) {
  startGuest();
  show(new HomePage);
  AppState::instance().appNameNotifier.setValue(QStringLiteral(" Quorvane "));
  for (const int width : {600, 599, 420}) {
    SCOPED_TRACE(width);
    window.resize(width, 800);
    processEvents();
    EXPECT_EQ(find<QLabel>(QStringLiteral("homeAppName"))->text(), QStringLiteral(" Quorvane "));
  }
}

// A business name longer than the program's in a 420-pixel window: the name is cut with "…" on
// its one line, and the page neither grows nor scrolls sideways; the period box and the cards
// stay inside the window.
TEST_F(HomePageTest, ALongBusinessNameElidesAndNothingScrollsSidewaysAt420Pixels) {
  startGuest();
  show(new HomePage);
  AppState::instance().appNameNotifier.setValue(QStringLiteral("Ali Rice Store"));
  window.resize(420, 800);
  QTest::qWait(50);
  processEvents();
  EXPECT_EQ(window.width(), 420) << "the window did not have to grow";
  auto* name = find<QLabel>(QStringLiteral("homeAppName"));
  ASSERT_NE(name, nullptr);
  const QRect nameAt(name->mapTo(&window, QPoint(0, 0)), name->size());
  EXPECT_LE(nameAt.right(), 420);
  EXPECT_TRUE(name->text() == QLatin1String("Ali Rice Store") || name->text().endsWith(u'…'))
      << name->text().toStdString();
  for (QScrollBar* bar : window.findChildren<QScrollBar*>()) {
    if (bar->orientation() == Qt::Horizontal) {
      EXPECT_FALSE(bar->isVisible())
          << "sideways scroll in " << bar->parent()->objectName().toStdString();
    }
  }
  for (const char* part : {"periodBox", "profitCard", "overviewSection"}) {
    QWidget* widget = find(QString::fromLatin1(part));
    ASSERT_NE(widget, nullptr) << part;
    const QRect at(widget->mapTo(&window, QPoint(0, 0)), widget->size());
    EXPECT_LE(at.right(), 420) << part << " is cut at x " << at.right();
  }
  QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
  window.grab().save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/home_long_name_420.png"));
}

// Signed out, the sign-in card lies over the page: at either width every text a person sees
// shows whole or ends in "…", the header's title included, and none lies under the card.
TEST_F(HomePageTest, SignedOutNothingIsCutOrHiddenUnderTheSignInCard) {
  auto* home = show(new HomePage);
  ASSERT_TRUE(home->needsLogin());
  for (const int width : {1280, 420}) {
    SCOPED_TRACE(width);
    window.resize(width, 800);
    QTest::qWait(30);
    processEvents();
    auto* card = find<LoginCard>(QStringLiteral("loginCard"));
    ASSERT_TRUE(card->isVisible());
    auto* name = find<QLabel>(QStringLiteral("homeAppName"));
    EXPECT_EQ(name->text(), QStringLiteral("Quorvane"));
    EXPECT_EQ(TextFit::listed(TextFit::textsCutWithoutEllipsis(home)), "");
    EXPECT_EQ(TextFit::listed(TextFit::textsUnder(card, home)), "");
    QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
    window.grab().save(
        QStringLiteral(QUORVANE_SCREENSHOT_DIR "/home_signed_out_%1.png").arg(width));
  }
}

// A sign-in the cloud holds back says the cloud's own reason in full, at either width, and the
// red text shows whole under the Log In button; an answer without a reason keeps the program's
// own sentence.
TEST_F(HomePageTest, ASignInHeldBackSaysTheCloudsReasonInFull) {
  const QString reason = QStringLiteral("Too many failed sign-ins. Try again later.");
  bool explained = true;
  ScriptedAuthServer server([&](const ScriptedAuthServer::Request&) {
    return ScriptedAuthServer::Answer{
        429,
        explained ? QJsonObject{{"code", "rate_limited"}, {"message", reason}} : QJsonObject{}};
  });
  BackendConfig config;
  config.endpoint = server.endpoint();
  config.clientKey = QStringLiteral("client-key");
  BackendClient::initialize(config, SecureStore::instance());
  auto* home = show(new HomePage);
  auto* card = find<LoginCard>(QStringLiteral("loginCard"));
  const struct {
    bool explained;
    QString shown;
  } answers[] = {{true, reason},
                 {false, QStringLiteral("Sign in failed. Check the internet connection and try "
                                        "again.")}};
  for (const auto& answer : answers) {
    explained = answer.explained;
    for (const int width : {1280, 420}) {
      SCOPED_TRACE(testing::Message() << width << (answer.explained ? " explained" : " bare"));
      window.resize(width, 800);
      processEvents();
      card->clearError();
      find<QLineEdit>(QStringLiteral("loginEmail"))->setText(QStringLiteral("o@x.test"));
      find<QLineEdit>(QStringLiteral("loginPassword"))->setText(QStringLiteral("right one"));
      click(find(QStringLiteral("loginButton")));
      ASSERT_TRUE(waitFor([&] { return !card->errorText().isEmpty(); }));
      processEvents();
      EXPECT_EQ(card->errorText(), answer.shown);
      auto* error = find<QLabel>(QStringLiteral("loginError"));
      EXPECT_EQ(TextFit::listed(TextFit::textsCutWithoutEllipsis(card)), "");
      const QRect errorAt(error->mapTo(card, QPoint(0, 0)), error->size());
      EXPECT_TRUE(card->rect().contains(errorAt)) << "the red text lies inside the card";
      EXPECT_GE(card->height(), card->heightForWidth(card->width()));
      if (answer.explained) {
        QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
        window.grab().save(
            QStringLiteral(QUORVANE_SCREENSHOT_DIR "/home_sign_in_held_back_%1.png").arg(width));
      }
    }
  }
  ASSERT_TRUE(home->needsLogin());
  BackendClient::resetForTests();
}

TEST_F(HomePageTest, OwnersSeeThePendingReviewCount) {
  startGuest();
  Sale pending{.receiptNo = 1, .customerId = QStringLiteral("c-1"), .reviewStatus = 2};
  QList<Sale> sales{pending};
  LocalStorageService::instance().upsertSales(sales);
  AppState::instance().refreshLocalState();
  show(new HomePage);
  EXPECT_TRUE(find(QStringLiteral("approvalsButton"))->isVisible());
  auto* badge = find<QLabel>(QStringLiteral("approvalsBadge"));
  ASSERT_TRUE(badge->isVisible());
  EXPECT_EQ(badge->text(), QStringLiteral("1"));
}

TEST_F(HomePageTest, UpdatedVersionIsAnnouncedOnce) {
  startGuest();
  show(new HomePage(HomeArguments{.updatedTo = QStringLiteral("2.3.1")}));
  EXPECT_EQ(snackText(), QStringLiteral("App updated successfully to v2.3.1"));
}

}  // namespace

namespace {

// A staff device bound to the owner's data: the sync button runs and reports, and approvals are
// the owner's alone.
class HomeCodeLoginTest : public HomeUiTest {
 protected:
  void signInStaff() {
    AuthService::instance().setUserForQRLogin(AuthUser{.uid = QStringLiteral("staff-7")},
                                              QStringLiteral("owner-1"), QString(),
                                              QStringLiteral("staff-7"));
    processEvents();
  }
};

TEST_F(HomeCodeLoginTest, ManualSyncReportsBothOutcomes) {
  auto* home = show(new HomePage);
  signInStaff();
  EXPECT_FALSE(home->needsLogin());
  EXPECT_FALSE(find(QStringLiteral("approvalsButton"))->isVisible())
      << "pending approvals are for the owner only";
  for (const bool ok : {true, false}) {
    hooks->answer = ok;
    runTask(home->onRefresh());
    EXPECT_EQ(snackText(), ok ? QStringLiteral("Synced successfully")
                              : QStringLiteral("Sync failed, will retry"));
  }
  EXPECT_EQ(hooks->synced, (QStringList{QStringLiteral("owner-1"), QStringLiteral("owner-1")}));
  EXPECT_FALSE(home->isSyncing());
}

TEST_F(HomeCodeLoginTest, ARoleWithoutModulesGetsTheQrNotice) {
  show(new HomePage);
  signInStaff();
  publish(holding({}, {}));
  EXPECT_EQ(find<QuickActionsGrid>(QStringLiteral("quickActions"))->noticeText(),
            QStringLiteral("This QR role does not include any Home module access yet. Ask your "
                           "administrator to grant at least one of the six access modules."));
}

// A staff device on a Sales + Ledger role: the ledger's item views open no Inventory tile, and
// the Inventory screen stays shut to it as well. The rights come through the permission
// session from the role stored on the device, as at a code login.
TEST_F(HomeCodeLoginTest, TilesFollowTheRightsOfASalesAndLedgerRole) {
  const QString owner = QStringLiteral("owner-1");
  const QString staff = QStringLiteral("staff-7");
  LocalStorageService& store = LocalStorageService::instance();
  store.setScope(owner);
  Role role{.roleId = QStringLiteral("role-sales-ledger"), .name = QStringLiteral("Counter")};
  store.upsertRole(role);
  for (const char* name : {"sales.access", "ledger.access"}) {
    RolePermission grant{.roleId = role.roleId,
                         .permissionId = QString::fromLatin1(name),
                         .permissionName = QString::fromLatin1(name)};
    store.upsertRolePermission(grant);
  }
  AppUser user{.userId = staff, .roleId = role.roleId, .isActive = true};
  store.upsertAppUser(user);
  AuthService::instance().setUserForQRLogin(AuthUser{.uid = staff}, owner, QString(), staff);
  runTask(PermissionService::instance().initializeSession(staff));
  ASSERT_TRUE(PermissionService::instance().state().can(QStringLiteral("inventory.view")))
      << "the ledger still reads the items";

  auto* home = show(new HomePage);
  EXPECT_EQ(find<QuickActionsGrid>(QStringLiteral("quickActions"))->buttonLabels(),
            (QStringList{QStringLiteral("Sales"), QStringLiteral("Ledger")}));
  for (const int width : {1280, 420}) {
    window.resize(width, 800);
    processEvents();
    QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
    window.grab().save(
        QStringLiteral(QUORVANE_SCREENSHOT_DIR "/home_sales_ledger_tiles_%1.png").arg(width));
  }
  const auto routes = navigator->routes().size();
  home->navigateTo(QStringLiteral("items"));
  EXPECT_EQ(snackText(), QStringLiteral("You do not have access to this screen."));
  EXPECT_EQ(navigator->routes().size(), routes);
}

}  // namespace
