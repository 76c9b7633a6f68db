// Pictures of the administration screens at 1280 and 420 pixels and of the home page with the
// device-slot banner, written to the build folder's "screenshots/" for a person to look at.
// Only the size and that a picture is not one flat colour are checked: fonts differ between
// machines.
#include <QDir>
#include <QImage>
#include <QToolButton>

#include "access_admin_fixture.h"
#include "access_control/presentation/pages/access_control_settings_page.h"
#include "access_control/presentation/pages/devices_page.h"
#include "access_control/presentation/pages/pending_approvals_page.h"
#include "access_control/presentation/pages/user_management_page.h"
#include "access_control/presentation/pages/user_overrides_page.h"
#include "pages/home_page.h"
#include "support/image_checks.h"

namespace {

// Each test runs once per width. SetUp fills the store and the scripted cloud with rows that look
// different from one another, and shoot puts a page in the window, checks the picture and saves
// it.
class AdminScreenshots : public AccessAdminScreensTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    AccessAdminScreensTest::SetUp();
    Role cashier{.roleId = "r-cashier", .name = "cashier", .description = "Takes sales"};
    store().upsertRole(cashier);
    storeUser(kOwner, "Owner", "owner@example.test", "r-cashier");
    storeUser("u-sam", "Sam Akhtar", "sam@example.test", "r-cashier");
    // No name, no role and not active: the row that shows how the list copes with missing values.
    storeUser("u-noor", std::nullopt, "noor@example.test", "", false);
    Party leaving{.partyId = "p1", .ownerUid = kOwner, .name = "Ali Traders"};
    // Status 1 is a requested deletion and 2, on the customer below, a requested edit. Their ages
    // of 400 and 7200 seconds, over six minutes and two hours, differ in size.
    leaving.reviewStatus = 1;
    leaving.pendingByDeviceName = QStringLiteral("Till 2");
    leaving.pendingAt = state().now().addSeconds(-400);
    store().upsertParty(leaving);
    Customer renamed{.customerId = "c1", .name = "Ayesha Store"};
    renamed.reviewStatus = 2;
    renamed.pendingAt = state().now().addSeconds(-7200);
    store().upsertCustomer(renamed);
    // Comes after the store writes above, so that the state the pages read includes them.
    state().refreshLocalState();
    const DateTime now = state().now();
    cloud->devices = {
        UserDeviceRow{kOwner, "d1", "Office PC", "linux", true, true, now.addSeconds(-40), {}},
        UserDeviceRow{"u-sam", "d2", "Till 2", "android", false, true, now.addSeconds(-3600), {}},
        UserDeviceRow{"u-sam", "d3", "Old tablet", "ios", false, false, now.addSeconds(-90000),
                      now.addSeconds(-86400)}};
  }
  // Takes a page that is already set up and hands it to the navigator. The window gets its size
  // first, so the page is laid out at the width under test.
  void shoot(QWidget* page, const QString& name) {
    const QSize size(GetParam(), 800);
    window.resize(size);
    navigator->push(page, QStringLiteral("shot"));
    processEvents();
    // Gives work that finishes after the first round of events, such as a page's load, time to
    // show before the grab.
    QTest::qWait(80);
    const QImage image = window.grab().toImage();
    // The grabbed image is measured in device pixels, so this holds only at a device pixel ratio
    // of 1.
    EXPECT_EQ(image.size(), size);
    EXPECT_FALSE(isFlat(image)) << name.toStdString();
    QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
    // The width is part of the name, as in "access_hub_420.png"; without it the second run would
    // overwrite the first.
    EXPECT_TRUE(image.save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/") + name + QLatin1Char('_') +
                           QString::number(GetParam()) + QStringLiteral(".png")));
  }
};

TEST_P(AdminScreenshots, Hub) { shoot(new AccessControlSettingsPage, "access_hub"); }

TEST_P(AdminScreenshots, HubLocked) {
  // Drops "admin.manage_users", which SetUp had granted, before the page is built.
  holding({QStringLiteral("settings.manage_users")});
  shoot(new AccessControlSettingsPage, "access_hub_locked");
}

TEST_P(AdminScreenshots, Users) {
  // Three sign-ins with codes of one name: one signed in now, two ended.
  Role manager{.roleId = "r-manager", .name = "manager"};
  store().upsertRole(manager);
  const DateTime now = state().now();
  const struct {
    const char* id;
    bool live;
    int minutesAgo;
    const char* device;
  } signIns[] = {
      {"qr_b1", false, 300, "Till 2"}, {"qr_b2", false, 120, "vm"}, {"qr_b3", true, 20, "Till 4"}};
  // The user's active flag follows live. "qr_b1" signed in 300 minutes ago and ended 10 minutes
  // ago; "qr_b3" signed in 20 minutes ago and has no end.
  for (const auto& s : signIns) {
    storeUser(s.id, QString("Bilal Staff"), QString(s.id) + "@example.test", "r-manager", s.live);
    cloud->signIns << StaffSignIn{
        .userId = s.id,
        .signedInAt = now.addSeconds(-60 * s.minutesAgo),
        .endedAt = s.live ? std::nullopt : std::optional<DateTime>(now.addSeconds(-60 * 10)),
        .live = s.live,
        .deviceName = s.device};
  }
  shoot(new UserManagementPage, "access_users");
}

TEST_P(AdminScreenshots, Overrides) {
  auto* page = new UserOverridesPage(storedUser("u-sam"));
  // Opens the second group so that its rows are in the picture; the page must have at least two
  // groups.
  page->groupHeaders().at(1)->setChecked(true);
  shoot(page, "access_overrides");
}

TEST_P(AdminScreenshots, Devices) {
  auto* page = new DevicesPage;
  shoot(page, "access_devices");
  // Fails if the wait in shoot was too short for the device list, in which case the picture shows
  // an unfinished page.
  EXPECT_FALSE(page->isLoading());
}

TEST_P(AdminScreenshots, Approvals) { shoot(new PendingApprovalsPage, "access_approvals"); }

TEST_P(AdminScreenshots, HomeWithTheSlotBanner) {
  // Set before the page exists, so the banner already has its state when the home page is built.
  DeviceSlotService::instance().state().setValue(DeviceSlotState::taken("Front desk"));
  shoot(new HomePage, "home_slot_banner");
}

// Two widths for seven tests make fourteen pictures.
INSTANTIATE_TEST_SUITE_P(Widths, AdminScreenshots, ::testing::Values(1280, 420));

}  // namespace
