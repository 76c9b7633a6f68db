// Per-user overrides and the devices list as a person meets them.
#include <QComboBox>
#include <QListView>
#include <QPushButton>
#include <QToolButton>

#include "access_admin_fixture.h"
#include "access_control/presentation/pages/devices_page.h"
#include "access_control/presentation/pages/user_overrides_page.h"

namespace {

// Gives the target one stored grant with a known id, so the tests can tell an override that was
// kept from one that was made again under a new id.
class OverridesTest : public AccessAdminScreensTest {
 protected:
  void SetUp() override {
    AccessAdminScreensTest::SetUp();
    target = storeUser("u-sam", "Sam", "sam@x", "r-cashier");
    UserPermissionOverride granted;
    granted.overrideId = "o-sales";
    granted.userId = "u-sam";
    granted.permissionName = "sales.create";
    granted.permissionId = "perm-1";
    granted.allowed = true;
    store().upsertUserOverride(granted);
  }
  // Writes each stored override as id, permission and sign, such as o-sales:sales.create+ for the
  // seeded grant. The list is sorted so that a comparison does not depend on the order in which
  // the store returns the rows.
  QStringList storedLive() {
    QStringList live;
    for (const UserPermissionOverride& o : store().loadUserOverrides("u-sam")) {
      live << o.overrideId + QLatin1Char(':') + o.permissionName + (o.allowed ? "+" : "-");
    }
    live.sort();
    return live;
  }
  // Picks a choice as a person would. Setting the text from code does not raise activated in Qt,
  // so the signal is sent by hand; without it the page would not hear of the choice. Only the
  // first box of the permission is used.
  void choose(UserOverridesPage* page, const QString& permission, const QString& text) {
    QComboBox* box = page->choiceBoxes(permission).first();
    box->setCurrentText(text);
    Q_EMIT box->activated(box->currentIndex());
  }
  AppUser target;
};

TEST_F(OverridesTest, ChoicesLoadSaveWithCtrlSAndKeepTheirIds) {
  auto* page = open(new UserOverridesPage(target));
  EXPECT_EQ(page->choiceOf("sales.create"), OverrideChoice::grant);
  EXPECT_EQ(page->choiceOf("ledger.access"), OverrideChoice::inherit);
  // inventory.view stands in two groups; both show the one choice.
  ASSERT_EQ(page->choiceBoxes("inventory.view").size(), 2);
  // The choice is made in the first box only, so the loop below proves that the page carries it
  // over to the second.
  choose(page, "inventory.view", "Deny");
  for (QComboBox* box : page->choiceBoxes("inventory.view")) EXPECT_EQ(box->currentText(), "Deny");
  EXPECT_EQ(page->groupHeaders().size(), 7);

  // The shortcut is pressed from inside a choice box, so saving must work while one of them has
  // the focus.
  page->choiceBoxes("inventory.view").first()->setFocus();
  QTest::keySequence(page->choiceBoxes("inventory.view").first(), QKeySequence::Save);
  ASSERT_TRUE(waitFor([&] { return !snackText().isEmpty(); }));
  EXPECT_EQ(snackText(), "Permission overrides saved.");
  const QStringList live = storedLive();
  // The seeded grant and the new denial make two. inventory.view stands in two groups but must be
  // stored once.
  ASSERT_EQ(live.size(), 2);
  EXPECT_TRUE(live.contains("o-sales:sales.create+")) << "the loaded override keeps its id";
  EXPECT_EQ(storedUser("u-sam").permissionVersion, 2);
  // The cloud gets the whole set, including the grant that did not change, and not just the new
  // denial.
  ASSERT_EQ(cloud->sentOverrides.size(), 2);
  EXPECT_EQ(cloud->sentTarget, "u-sam");
  EXPECT_EQ(hooks->synced, QStringList{kOwner});
}

TEST_F(OverridesTest, AFailedLocalWriteLeavesTheStoreAndTheChoices) {
  auto* page = open(new UserOverridesPage(target));
  // Role drops the stored override and the next line adds a new one, so a save that was only
  // partly undone would show in the stored list either way.
  choose(page, "sales.create", "Role");
  choose(page, "parties.view", "Grant");
  // The user's row refuses every write, after the override rows went through.
  LocalDatabaseService::instance().open().database().execute(
      QStringLiteral("CREATE TRIGGER refuse_user_insert BEFORE INSERT ON AppUser BEGIN "
                     "SELECT RAISE(ABORT, 'disk full'); END"));
  LocalDatabaseService::instance().open().database().execute(
      QStringLiteral("CREATE TRIGGER refuse_user_update BEFORE UPDATE ON AppUser BEGIN "
                     "SELECT RAISE(ABORT, 'disk full'); END"));
  click(page->saveButton());
  ASSERT_TRUE(waitFor([&] { return !snackText().isEmpty(); }));
  EXPECT_TRUE(snackText().startsWith("Failed to save overrides: ")) << snackText().toStdString();
  // The old grant is back although the save had dropped it, and the new one is not there, so both
  // kinds of change were undone.
  EXPECT_EQ(storedLive(), QStringList{"o-sales:sales.create+"}) << "nothing half-applied";
  EXPECT_EQ(page->choiceOf("parties.view"), OverrideChoice::grant) << "the choices stay";
  EXPECT_TRUE(page->saveButton()->isEnabled());
  EXPECT_TRUE(cloud->calls.isEmpty());
}

TEST_F(OverridesTest, AFailedLoadShowsWhyAndOffersNoSave) {
  // Without a scope the store cannot load the overrides, which brings the page into its error
  // state.
  store().setScope(std::nullopt);
  auto* page = open(new UserOverridesPage(target));
  auto* error = page->findChild<QLabel*>("overridesLoadError");
  ASSERT_NE(error, nullptr);
  EXPECT_TRUE(error->isVisibleTo(page));
  // The store's own words name its class: the screen says it in its own.
  EXPECT_EQ(error->text(), "Failed to load overrides: Something went wrong. Please try again.")
      << error->text().toStdString();
  // The choices were not loaded, so a save from here could not tell the user's real overrides from
  // empty ones.
  EXPECT_FALSE(page->saveButton()->isEnabled());
}

TEST_F(OverridesTest, ARefusedCloudSaveKeepsTheLocalRowsAndStartsNoSync) {
  cloud->overridesAnswer = false;
  auto* page = open(new UserOverridesPage(target));
  choose(page, "sales.create", "Role");
  click(page->saveButton());
  ASSERT_TRUE(waitFor([&] { return !snackText().isEmpty(); }));
  EXPECT_EQ(snackText(), "Overrides saved locally, but cloud update failed. Sync will retry.");
  // Choosing Role removed the only override, and the refusal from the cloud does not bring it
  // back.
  EXPECT_TRUE(storedLive().isEmpty());
  EXPECT_TRUE(cloud->sentOverrides.isEmpty());
  // The sync follows only a save that the cloud accepted; compare the first test, where one is
  // recorded.
  EXPECT_TRUE(hooks->synced.isEmpty());
  EXPECT_EQ(storedUser("u-sam").permissionVersion, 2);
}

TEST_F(OverridesTest, AStaffAdminCannotGrantWhatTheyLackNorChangeThemselves) {
  signInStaffAdmin();
  storeUser("u-sam", "Sam", "sam@x", "r-cashier");
  // The admin may manage users but does not hold purchases.delete, so the grant below must be
  // refused by name before the cloud is called.
  holding({"admin.manage_users", "sales.view"});
  auto* page = open(new UserOverridesPage(storedUser("u-sam")));
  choose(page, "purchases.delete", "Grant");
  click(page->saveButton());
  ASSERT_TRUE(waitFor([&] { return !snackText().isEmpty(); }));
  EXPECT_TRUE(
      snackText().contains("You cannot grant a permission you do not hold: purchases.delete"))
      << snackText().toStdString();
  EXPECT_TRUE(cloud->calls.isEmpty());

  storeUser(kStaff, "Me", "me@x", "r-cashier");
  auto* own = open(new UserOverridesPage(storedUser(kStaff)));
  // Closes the message of the first refusal, or the wait below would end at once on the old text.
  SnackBarHelper::close();
  // Nothing was chosen on this page, yet the save is refused: the rule looks at whose access it is
  // and not at what changed.
  click(own->saveButton());
  ASSERT_TRUE(waitFor([&] { return !snackText().isEmpty(); }));
  EXPECT_EQ(snackText(), "Failed to save overrides: You cannot change your own access.");
}

class DevicesTest : public AccessAdminScreensTest {
 protected:
  // Takes primary before admin, but fills the row with admin first, so mind the order when adding
  // a device. Leaving out the release time makes a slot that is still held.
  static UserDeviceRow device(const QString& user, const QString& id, const QString& name,
                              const QString& platform, bool primary, bool admin, DateTime lastSeen,
                              std::optional<DateTime> released = {}) {
    return {user, id, name, platform, admin, primary, lastSeen, released};
  }
};

TEST_F(DevicesTest, RowsShowTheirSlotAndOnlyHeldSlotsCanBeReleased) {
  const DateTime now = state().now();
  // One device for each state: a held admin slot, a held plain slot and a released one. Times are
  // counted back from the fixture's clock, so 59 seconds reads as 59s ago, and 25 hours is cut
  // down to 1d ago.
  cloud->devices = {device(kOwner, "d1", "Office PC", "linux", true, true, now.addSeconds(-59)),
                    device("u-sam", "d2", "Till 2", "android", true, false, now.addSeconds(-3600)),
                    device("u-sam", "d3", "Old tablet", "MacOS", false, false,
                           DateTime::utc(2020, 1, 1), now.addSeconds(-25 * 3600))};
  auto* page = open(new DevicesPage);
  ASSERT_TRUE(waitFor([&] { return !page->isLoading(); }));
  EXPECT_EQ(cloud->calls.first(), "pull_devices:" + kOwner);
  auto row = [&](int r) { return page->model()->index(r); };
  EXPECT_EQ(row(0).data(DeviceListModel::BadgeRole).toString(), "ADMIN");
  EXPECT_EQ(row(1).data(DeviceListModel::BadgeRole).toString(), "ACTIVE");
  EXPECT_EQ(row(2).data(DeviceListModel::BadgeRole).toString(), "");
  EXPECT_EQ(row(0).data(DeviceListModel::LinesRole).toStringList(),
            (QStringList{"User: owner-1", "Platform: linux • Last seen: 59s ago"}));
  EXPECT_EQ(row(2).data(DeviceListModel::LinesRole).toStringList().last(), "Released: 1d ago");
  // The platform name is matched by its exact case: MacOS gets the same icon as an unknown
  // platform, while macos has its own.
  EXPECT_EQ(deviceIconFor("MacOS"), deviceIconFor("something"));
  EXPECT_NE(deviceIconFor("macos"), deviceIconFor("MacOS"));
  auto* delegate = static_cast<DeviceListDelegate*>(page->listView()->itemDelegate());
  // An empty rectangle means the row has no release button, so the held slot must have one and the
  // released slot must not.
  EXPECT_FALSE(delegate->releaseRect(row(1)).isNull());
  EXPECT_TRUE(delegate->releaseRect(row(2)).isNull());

  // Keyboard: the held slot of Till 2, Enter, then the dialog's button.
  page->listView()->setFocus();
  page->listView()->setCurrentIndex(row(1));
  QTest::keyClick(page->listView(), Qt::Key_Return);
  processEvents();
  ASSERT_NE(topButton("Release"), nullptr);
  click(topButton("Release"));
  ASSERT_TRUE(waitFor([&] { return snackText() == "Released \"Till 2\""; }));
  EXPECT_TRUE(cloud->calls.contains("force_release_device:u-sam/d2"));
  // One load came from opening the page and the second from the release.
  EXPECT_EQ(cloud->calls.count("pull_devices:" + kOwner), 2) << "reloaded after the release";
}

// Each device names its user as the user list does: the user's name (a code sign-in's user
// bears the code's name), else the e-mail; a user this device does not hold reads as its id.
TEST_F(DevicesTest, RowsNameTheirUserAsTheUserListDoes) {
  storeUser(QStringLiteral("qr_bfed53ad"), QStringLiteral("Bilal Staff"), "", "r-manager");
  storeUser(QStringLiteral("u-nameless"), std::nullopt, "nameless@x", "r-cashier");
  const DateTime now = state().now();
  cloud->devices = {device("qr_bfed53ad", "d1", "vm", "linux", true, false, now),
                    device("u-nameless", "d2", "Till 2", "android", true, false, now),
                    device("u-gone", "d3", "Old tablet", "ios", false, false, now)};
  auto* page = open(new DevicesPage);
  ASSERT_TRUE(waitFor([&] { return !page->isLoading(); }));
  const QStringList expected{"User: Bilal Staff", "User: nameless@x", "User: u-gone"};
  // Taking the line with value(0) gives an empty text when a row has no lines, so the check fails
  // instead of crashing.
  for (int r = 0; r < 3; ++r) {
    EXPECT_EQ(page->model()->index(r).data(DeviceListModel::LinesRole).toStringList().value(0),
              expected[r]);
  }
}

TEST_F(DevicesTest, FailuresAndAStaffAdminsBusiness) {
  cloud->releaseAnswer = false;
  cloud->devices = {device("u-sam", "d2", "Till 2", "ios", true, false, state().now())};
  auto* page = open(new DevicesPage);
  ASSERT_TRUE(waitFor([&] { return !page->isLoading(); }));
  bool done = false;
  const UserDeviceRow till = cloud->devices.first();
  // The task is started and not awaited, because the dialog has to be answered while it waits. The
  // lambda needs a name of its own: its captures live in the lambda object, which must outlast the
  // suspended coroutine.
  auto release = [&]() -> QCoro::Task<> {
    co_await page->confirmAndRelease(till);
    done = true;
  };
  QCoro::Task<> releasing = release();
  processEvents();
  click(topButton("Release"));
  ASSERT_TRUE(waitFor([&] { return done; }));
  EXPECT_EQ(snackText(), "Could not release device — check connection or permissions");
  EXPECT_EQ(cloud->calls.count("pull_devices:" + kOwner), 1) << "no reload after a refusal";

  cloud->devicesError = QStringLiteral("offline");
  runTask(page->load());
  EXPECT_EQ(page->bodyText(), "Failed to load devices: offline");

  // A staff admin lists the devices of the business it works for, not its own id.
  cloud->devicesError.reset();
  // Clears the earlier calls, so the comparison below sees this load alone.
  cloud->calls.clear();
  signInStaffAdmin();
  runTask(page->load());
  EXPECT_EQ(cloud->calls, QStringList{"pull_devices:" + kOwner});

  AuthService::resetForTests();
  runTask(page->load());
  EXPECT_EQ(page->bodyText(), "Not signed in.");
}

}  // namespace
