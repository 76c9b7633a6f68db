// The access-control hub and user management as a person meets them.
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionViewItem>

#include "access_admin_fixture.h"
#include "access_control/presentation/guards/permission_guard.h"
#include "access_control/presentation/pages/access_control_settings_page.h"
#include "access_control/presentation/pages/user_management_page.h"
#include "access_control/presentation/widgets/permission_gates.h"
#include "pages/page_registry.h"
#include "support/painted_texts.h"

namespace {

using HubTest = AccessAdminScreensTest;

// With only the settings right, the hub shows its four cards locked and clicks on them push no
// route. Adding the user-management right must turn them into buttons on the same open page,
// without reopening it. The second half then opens each one by keyboard and compares the screens
// reached with the expected keys, in card order.
TEST_F(HubTest, CardsOpenTheirScreensOnlyWithTheRightToManageUsers) {
  holding({QStringLiteral("settings.manage_users")});
  auto* hub = open(new AccessControlSettingsPage);
  QStringList locked;
  // Cards that exist but are hidden are left out by isVisibleTo, so the list holds only what a
  // person would see locked.
  for (QWidget* card : hub->findChildren<QWidget*>(QStringLiteral("lockedAccessMenuCard"))) {
    if (card->isVisibleTo(hub)) locked << card->accessibleName();
  }
  EXPECT_EQ(locked, (QStringList{"Manage Users", "Generate Employee Access", "Active Credentials",
                                 "Devices"}));
  for (QWidget* card : hub->findChildren<QWidget*>(QStringLiteral("lockedAccessMenuCard"))) {
    click(card);
  }
  // Two routes is the count with the hub itself open, so a card that pushed a screen would make it
  // three.
  EXPECT_EQ(navigator->routes().size(), 2) << "a locked card opens nothing";

  holding({QStringLiteral("settings.manage_users"), QStringLiteral("admin.manage_users")});
  processEvents();
  QList<QPushButton*> cards = hub->findChildren<QPushButton*>(QStringLiteral("accessMenuCard"));
  ASSERT_EQ(cards.size(), 4);
  QStringList opened;
  for (QPushButton* card : cards) {
    // Keyboard: the card takes focus and Space opens it.
    card->setFocus();
    QTest::keyClick(card, Qt::Key_Space);
    processEvents();
    opened << navigator->top()->name();
    // Each screen is popped before the next card is pressed, so top() names the screen of that
    // card and not one left over from an earlier press.
    navigator->maybePop();
    processEvents();
  }
  // The first check ties the cards to the page's own key list. The second spells the keys out, so
  // a wrong key or order in that list is caught as well.
  EXPECT_EQ(opened, AccessControlSettingsPage::targetKeys());
  EXPECT_EQ(opened, (QStringList{"user_management", "qr_generator", "credentials", "devices"}));
}

// The user holds the right that unlocks the cards but not the one for the hub itself, so the page
// made by the registry must come wrapped in a guard that ends in denied.
TEST_F(HubTest, TheRegisteredHubIsDeniedWithoutTheSettingsRight) {
  holding({QStringLiteral("admin.manage_users")});
  auto* guard =
      qobject_cast<PermissionGuard*>(PageRegistry::instance().create("access_control_settings"));
  ASSERT_NE(guard, nullptr);
  open(guard);
  // The guard may still report progress after opening. Checking before it leaves that state would
  // test the wait and not the decision.
  ASSERT_TRUE(waitFor([&] { return guard->showing() != PermissionGuard::Showing::progress; }));
  EXPECT_EQ(guard->showing(), PermissionGuard::Showing::denied);
}

// Seeds four users whose rows differ on purpose: Alice is inactive and points to a role id that is
// not stored, Zed has a role with a credential-style name, bob starts with a small letter to test
// the sorting, and Owner is the signed-in account by default.
class UsersTest : public AccessAdminScreensTest {
 protected:
  void SetUp() override {
    AccessAdminScreensTest::SetUp();
    storeRole("r-cashier", "cashier", "Takes sales", true);
    storeRole("r-qr", "__qr_custom_1234");
    storeRole("r-manager", "manager", "Runs the shop");
    storeUser("u-bob", "bob", "bob@x", "r-cashier");
    storeUser("u-zed", "Zed", "zed@x", "r-qr");
    storeUser("u-alice", "Alice", "alice@x", "gone-role", false);
    storeUser(kOwner, "Owner", "owner@x", "r-manager");
  }
  // Reads the names in model order, so a test can check the sorting as well as the content.
  QStringList shownNames(UserManagementPage* page) {
    QStringList names;
    for (int row = 0; row < page->model()->rowCount(); ++row) {
      names << page->model()->index(row).data(UserListModel::NameRole).toString();
    }
    return names;
  }
  // Gives the first row with that name, or -1 if none is shown. Rows can move when the list
  // reloads, so look the row up again after a change. It cannot tell users of the same name apart.
  int rowOf(UserManagementPage* page, const QString& name) {
    return static_cast<int>(shownNames(page).indexOf(name));
  }
};

// Sign-ins with codes of one name: the cloud's record of each tells them apart (when, on which
// device) and says which ended and which is signed in now; roles read as on the credentials list.
TEST_F(UsersTest, CodeSignInsOfOneNameReadApartWithTheirStanding) {
  const DateTime at = DateTime::local(2026, 12, 17, 5, 12);
  struct Case {
    const char* userId;
    // The flag stored on this device. It is set apart from the cloud record below, so the cases
    // can make the two disagree.
    bool activeHere;
    std::optional<StaffSignIn> signIn;
    const char* mark;
    const char* signInLine;
  };
  // The live flag and the end time are passed separately, because a sign-in can be over without an
  // end time, as in the qr_token_over case.
  auto signIn = [&](const char* id, bool live, std::optional<DateTime> ended, const char* device) {
    return StaffSignIn{.userId = id,
                       .signedInAt = at,
                       .endedAt = std::move(ended),
                       .live = live,
                       .deviceName = device};
  };
  // A live record reads as signed in now. A record with an end time reads as ended, and so does
  // one that is neither live nor ended while the local flag is still active. The same record with
  // the local flag off reads as inactive. The end time is the start plus 600 seconds, so 05:12
  // becomes 05:22.
  const Case cases[] = {
      {"qr_live", true, signIn("qr_live", true, std::nullopt, "Till 4"), "SIGNED IN NOW",
       "Signed in 17 Dec 2026, 05:12 on Till 4"},
      {"qr_revoked", false, signIn("qr_revoked", false, at.addSeconds(600), "Till 2"), "ENDED",
       "Signed in 17 Dec 2026, 05:12 on Till 2 · Ended 17 Dec 2026, 05:22"},
      // Ended in the cloud while this device's copy still says active.
      {"qr_token_over", true, signIn("qr_token_over", false, std::nullopt, ""), "ENDED",
       "Signed in 17 Dec 2026, 05:12"},
      // Deactivated by the owner: its session comes back with Activate.
      {"qr_paused", false, signIn("qr_paused", false, std::nullopt, "Till 3"), "INACTIVE",
       "Signed in 17 Dec 2026, 05:12 on Till 3"},
      // The cloud knows no sign-in of it: the local flag decides.
      {"qr_unknown", false, std::nullopt, "INACTIVE", ""},
      {"qr_quiet", true, std::nullopt, "", ""},
  };
  // Every case gets the same name but its own id, so a sign-in put on the wrong row shows up as a
  // wrong mark or line.
  for (const Case& c : cases) {
    storeUser(c.userId, QString("Bilal Staff"), QString(c.userId) + "@x", "r-manager",
              c.activeHere);
    if (c.signIn) cloud->signIns << *c.signIn;
  }
  auto* page = open(new UserManagementPage);
  // The request for sign-ins is recorded by the fake first. The events processed after it let the
  // answer reach the rows before they are read.
  ASSERT_TRUE(waitFor([&] { return cloud->signInLoads.contains(kOwner); }));
  processEvents();
  // Keyed by user id, since rowOf would find the same first row for all the Bilal Staff users. The
  // stored indexes hold only as long as the model is not rebuilt.
  QHash<QString, QModelIndex> rows;
  for (int row = 0; row < page->model()->rowCount(); ++row) {
    rows.insert(page->model()->rows()[row].user.userId, page->model()->index(row));
  }
  for (const Case& c : cases) {
    const QModelIndex index = rows.value(c.userId);
    EXPECT_EQ(index.data(UserListModel::StandingRole).toString(), c.mark) << c.userId;
    EXPECT_EQ(index.data(UserListModel::SignInLineRole).toString(), c.signInLine) << c.userId;
    EXPECT_EQ(index.data(UserListModel::RoleLineRole).toString(), "Role: Manager") << c.userId;
    // The active state follows the mark and not the local flag alone: qr_token_over is active on
    // this device but must read as not active.
    EXPECT_EQ(index.data(UserListModel::ActiveRole).toBool(),
              QString(c.mark) == "SIGNED IN NOW" || QString(c.mark).isEmpty())
        << c.userId;
  }

  // Without the cloud's answer the rows keep what this device holds.
  cloud->signInsError = QStringLiteral("offline");
  // The first page is closed so that the next one loads from the start, with the error in place
  // and no answer from the earlier load to show.
  navigator->popRouteOf(page);
  auto* offline = open(new UserManagementPage);
  processEvents();
  for (int row = 0; row < offline->model()->rowCount(); ++row) {
    const UserListRow& entry = offline->model()->rows()[row];
    EXPECT_EQ(offline->model()->index(row).data(UserListModel::StandingRole).toString(),
              entry.user.isActive ? "" : "INACTIVE")
        << entry.user.userId.toStdString();
  }
}

TEST_F(UsersTest, ListsUsersInCodeUnitOrderWithTheirRoleAndVersion) {
  auto* page = open(new UserManagementPage);
  // Code unit order puts capitals before small letters, so Zed comes before bob. A sort that
  // ignores case would put bob second.
  EXPECT_EQ(shownNames(page), (QStringList{"Alice", "Owner", "Zed", "bob"}));
  const QModelIndex alice = page->model()->index(rowOf(page, "Alice"));
  // Alice's role id matches no stored role, so the line falls back to Unknown instead of staying
  // empty.
  EXPECT_EQ(alice.data(UserListModel::RoleLineRole).toString(), "Role: Unknown");
  EXPECT_FALSE(alice.data(UserListModel::ActiveRole).toBool());
  EXPECT_EQ(page->model()->index(rowOf(page, "Zed")).data(UserListModel::RoleLineRole).toString(),
            "Role: Custom Role (QR)");
  EXPECT_EQ(
      page->model()->index(rowOf(page, "bob")).data(UserListModel::VersionLineRole).toString(),
      "Version: 1");

  // The caller owns the menu that buildMenu returns, so each one is held in a unique_ptr.
  std::unique_ptr<QMenu> active(page->buildMenu(rowOf(page, "bob")));
  EXPECT_EQ(actionTexts(active.get()),
            (QStringList{"Change Role", "Permission Overrides", "Deactivate"}));
  std::unique_ptr<QMenu> inactive(page->buildMenu(rowOf(page, "Alice")));
  EXPECT_EQ(actionTexts(inactive.get()).last(), "Activate");
}

// A code sign-in has no e-mail: its row reads name, role, version with no empty line between.
TEST_F(UsersTest, ARowWithoutAnEmailLeavesNoEmptyLine) {
  storeUser("qr_nomail", QString("Bilal Staff"), "", "r-manager");
  auto* page = open(new UserManagementPage);
  QListView* list = page->listView();
  // Paints one row off screen through the list's own delegate and returns the pieces of text with
  // their places. Each row is drawn from the origin, so the tops of two different rows can be
  // compared directly.
  auto linesOf = [&](const QString& name) {
    const QModelIndex index = page->model()->index(rowOf(page, name));
    QStyleOptionViewItem option;
    option.initFrom(list);
    option.rect = QRect(QPoint(0, 0), list->itemDelegate()->sizeHint(option, index));
    PaintedTexts painted(option.rect.size());
    QPainter painter(&painted);
    list->itemDelegate()->paint(&painter, option, index);
    painter.end();
    return painted.runs();
  };
  // Gives the top of the first piece that contains the text, or -1 when none does.
  auto topOf = [](const QList<PaintedTexts::Run>& runs, const QString& part) {
    for (const PaintedTexts::Run& run : runs) {
      if (run.text.contains(part)) return run.at.top();
    }
    return -1;
  };
  const auto withEmail = linesOf("bob");
  const auto withoutEmail = linesOf("Bilal Staff");
  // Without this check a missing e-mail and a missing role line would both give -1, and the
  // comparison below would pass on nothing.
  ASSERT_NE(topOf(withEmail, "bob@x"), -1);
  // The role line must stand where the other row has its e-mail, and the version line where the
  // other row has its role. Each line moves up by one place.
  EXPECT_EQ(topOf(withoutEmail, "Role: Manager"), topOf(withEmail, "bob@x"));
  EXPECT_EQ(topOf(withoutEmail, "Version: 1"), topOf(withEmail, "Role: "));
}

TEST_F(UsersTest, TheSignedInUsersOwnRowOffersNoChange) {
  auto* page = open(new UserManagementPage);
  std::unique_ptr<QMenu> menu(page->buildMenu(rowOf(page, "Owner")));
  EXPECT_EQ(actionTexts(menu.get()).first(), "You cannot change your own access.");
  // With true as its second argument, actionTexts lists only the entries that can be used.
  EXPECT_TRUE(actionTexts(menu.get(), true).isEmpty()) << "every entry is disabled";
  // Even a direct call is refused before anything is written.
  runTask([&]() -> QCoro::Task<> {
    try {
      co_await AccessAdminService::instance().setActive(storedUser(kOwner), false);
      // Reached only if setActive returns without throwing, so a missing refusal fails the test
      // instead of passing unnoticed.
      ADD_FAILURE() << "own access was changed";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.message(), "You cannot change your own access.");
    }
  }());
  EXPECT_TRUE(storedUser(kOwner).isActive);
  EXPECT_TRUE(cloud->calls.isEmpty());
}

TEST_F(UsersTest, AStaffAdminCannotChangeTheOwnersRowButOthers) {
  signInStaffAdmin();
  holding({"admin.manage_users"});
  auto* page = open(new UserManagementPage);
  std::unique_ptr<QMenu> owners(page->buildMenu(rowOf(page, "Owner")));
  EXPECT_EQ(actionTexts(owners.get()).first(), "You cannot change the owner's access.");
  EXPECT_TRUE(actionTexts(owners.get(), true).isEmpty()) << "every entry is disabled";
  // The same admin on the same page gets a fully usable menu for bob, which shows that the refusal
  // depends on the row and not on the admin's rights.
  std::unique_ptr<QMenu> bobs(page->buildMenu(rowOf(page, "bob")));
  EXPECT_EQ(actionTexts(bobs.get(), true),
            (QStringList{"Change Role", "Permission Overrides", "Deactivate"}));
  // The server refuses it too; the service does not write it locally first.
  runTask([&]() -> QCoro::Task<> {
    try {
      co_await AccessAdminService::instance().setActive(storedUser(kOwner), false);
      ADD_FAILURE() << "the owner's access was changed";
    } catch (const ArgumentError& e) {
      EXPECT_EQ(e.message(), "You cannot change the owner's access.");
    }
  }());
  EXPECT_TRUE(storedUser(kOwner).isActive);
  EXPECT_TRUE(cloud->calls.isEmpty());
}

TEST_F(UsersTest, ChangingARoleWritesLocallyThenCallsTheCloudAndSyncs) {
  auto* page = open(new UserManagementPage);
  std::unique_ptr<QMenu> menu(page->buildMenu(rowOf(page, "bob")));
  action(menu.get(), "Change Role")->trigger();
  processEvents();
  // The dialog offers every role but the credential ones.
  ASSERT_NE(topButton("CASHIER"), nullptr);
  EXPECT_NE(topButton("MANAGER"), nullptr);
  EXPECT_EQ(topButton("__QR_CUSTOM_1234"), nullptr);
  click(topButton("MANAGER"));
  // The local write and the cloud call finish after the click returns, so the message is the sign
  // that the results below can be read.
  ASSERT_TRUE(waitFor([&] { return !snackText().isEmpty(); }));
  EXPECT_EQ(snackText(), "Role updated successfully");
  const AppUser bob = storedUser("u-bob");
  EXPECT_EQ(bob.roleId, "r-manager");
  EXPECT_EQ(bob.permissionVersion, 2);
  EXPECT_EQ(cloud->sentRoleId, std::optional<QString>("r-manager"));
  // Only the role is sent. The active flag stays unset, so the call does not state a value for
  // something the person did not change.
  EXPECT_EQ(cloud->sentActive, std::nullopt);
  EXPECT_EQ(cloud->sentOwner, kOwner);
  EXPECT_EQ(hooks->synced, QStringList{kOwner});
  EXPECT_EQ(
      page->model()->index(rowOf(page, "bob")).data(UserListModel::VersionLineRole).toString(),
      "Version: 2");

  // The same role again writes nothing.
  cloud->calls.clear();
  // The first message is closed here, so the empty text at the end proves that choosing the same
  // role raised no new one.
  SnackBarHelper::close();
  std::unique_ptr<QMenu> again(page->buildMenu(rowOf(page, "bob")));
  action(again.get(), "Change Role")->trigger();
  processEvents();
  click(topButton("MANAGER"));
  EXPECT_EQ(storedUser("u-bob").permissionVersion, 2);
  EXPECT_TRUE(cloud->calls.isEmpty());
  EXPECT_EQ(snackText(), "");
}

// A role change signs the user's device out a moment later: the list reads the sign-ins again
// until that sign-in reads as ended, with no refresh by hand.
TEST_F(UsersTest, TheListFollowsARoleChangeUntilTheSignInItEndedReadsAsEnded) {
  const DateTime at = DateTime::local(2026, 12, 17, 5, 12);
  cloud->signIns = {StaffSignIn{.userId = "u-bob", .signedInAt = at, .live = true}};
  auto* page = open(new UserManagementPage);
  // Looks the row up on each call, because the list may be reloaded between two polls.
  const auto standing = [&] {
    return page->model()->index(rowOf(page, "bob")).data(UserListModel::StandingRole).toString();
  };
  ASSERT_TRUE(waitFor([&] { return standing() == "SIGNED IN NOW"; }));
  std::unique_ptr<QMenu> menu(page->buildMenu(rowOf(page, "bob")));
  action(menu.get(), "Change Role")->trigger();
  processEvents();
  click(topButton("MANAGER"));
  ASSERT_TRUE(waitFor([&] { return !snackText().isEmpty(); }));
  processEvents();

  // The device heard of the change and signed out.
  cloud->signIns = {StaffSignIn{
      .userId = "u-bob", .signedInAt = at, .endedAt = at.addSeconds(60), .live = false}};
  // Nothing touches the page after the fake's answer changes, so only the page's own repeated
  // reading can bring the row to ENDED.
  EXPECT_TRUE(waitFor([&] { return standing() == "ENDED"; })) << standing().toStdString();
}

TEST_F(UsersTest, ARefusedCloudCallIsReportedAndTheLocalChangeStays) {
  // The cloud answers with a refusal while the local store works, so the two sides end up
  // different: the user is inactive here and the message promises a retry.
  cloud->accessAnswer = false;
  auto* page = open(new UserManagementPage);
  std::unique_ptr<QMenu> menu(page->buildMenu(rowOf(page, "bob")));
  action(menu.get(), "Deactivate")->trigger();
  processEvents();
  EXPECT_NE(topButton("CANCEL"), nullptr);
  click(topButton("DEACTIVATE"));
  ASSERT_TRUE(waitFor([&] { return !snackText().isEmpty(); }));
  EXPECT_EQ(snackText(), "Status updated locally, but cloud RPC failed. Sync will retry.");
  EXPECT_FALSE(storedUser("u-bob").isActive);
  EXPECT_EQ(cloud->sentActive, std::optional<bool>(false));
  EXPECT_EQ(cloud->sentRoleId, std::nullopt);
}

TEST_F(UsersTest, APermissionLostWhileOpenStopsTheNextAction) {
  auto* page = open(new UserManagementPage);
  holding({QStringLiteral("settings.manage_users")});
  // The page was opened with the right and keeps no claim to it: assignRole checks again when
  // called, before it shows its dialog.
  runTask(page->assignRole(storedUser("u-bob")));
  EXPECT_EQ(snackText(), "You no longer have permission to manage users.");
  EXPECT_EQ(navigator->routes().size(), 2) << "no dialog opened";
}

}  // namespace
