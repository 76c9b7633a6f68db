// The access-control pages in a 420-pixel window, with names longer than the window: the window
// need not grow, nothing scrolls sideways, every text shows whole or ends in "…", and each row's
// buttons lie inside its list. Each page is also saved as a picture at 1280 and 420 pixels.
#include <QDir>
#include <QListView>
#include <QToolButton>

#include "access_admin/access_admin_fixture.h"
#include "access_control/presentation/pages/access_control_settings_page.h"
#include "access_control/presentation/pages/devices_page.h"
#include "access_control/presentation/pages/pending_approvals_page.h"
#include "access_control/presentation/pages/user_management_page.h"
#include "access_control/presentation/pages/user_overrides_page.h"
#include "narrow_page_checks.h"

namespace {

// Fills a store with long-named records and then walks a table of pages, measuring each in turn.
// The set-up writes a role, users, a party, a customer and device rows before a page is made. For
// each table entry the test opens the page wide, waits until it has loaded, shrinks the window and
// hands over to NarrowChecks for widths and texts. It then compares button rects and row widgets
// with each visible list's viewport. The window and navigator are shared by the cases, so each
// page is popped before the next one is made.
const QString kLongRole = QStringLiteral("Senior cashier and stock keeper of the night shift");

class NarrowAdminPagesTest : public AccessAdminScreensTest {
 protected:
  void SetUp() override {
    AccessAdminScreensTest::SetUp();
    storeRole(QStringLiteral("r-long"), kLongRole, QStringLiteral("Takes sales and counts stock"));
    storeUser(kOwner, "Owner", "owner@example.test", "r-long");
    storeUser("u-long", "Muhammad Abdul Rehman Siddiqui of the Karachi branch",
              "muhammad.abdul.rehman.siddiqui.karachi.branch@example.test", "r-long");
    // This user is stored with no name and an empty role id, so the long address is the one long
    // text the record brings.
    storeUser("u-off", std::nullopt, "a.very.long.address.for.an.inactive.user@example.test", "",
              false);
    Party leaving{.partyId = "p1",
                  .ownerUid = kOwner,
                  .name = "Rehman Brothers Rice and Flour Mills Private Limited"};
    leaving.reviewStatus = 1;
    leaving.pendingByDeviceName = QStringLiteral("Front counter till by the main entrance");
    // 400 seconds is 6 minutes 40 seconds before the fixture's now, while the customer below lies
    // two hours back.
    leaving.pendingAt = state().now().addSeconds(-400);
    store().upsertParty(leaving);
    Customer renamed{.customerId = "c1", .name = "Karim General Store and Sons Wholesale Traders"};
    renamed.reviewStatus = 2;
    renamed.pendingAt = state().now().addSeconds(-7200);
    store().upsertCustomer(renamed);
    // The two upserts go straight to the store and not through state(), so the refresh has to
    // follow them.
    state().refreshLocalState();
    const DateTime now = state().now();
    cloud->devices = {
        UserDeviceRow{kOwner,
                      "d1",
                      "Office desktop computer in the back room upstairs",
                      "linux",
                      true,
                      true,
                      now.addSeconds(-40),
                      {}},
        UserDeviceRow{"u-long",
                      "d2",
                      "Front counter till by the main entrance",
                      "android",
                      false,
                      true,
                      now.addSeconds(-3600),
                      {}},
        UserDeviceRow{"u-long", "d3", "Old tablet that used to sit in the storeroom", "ios", false,
                      false, now.addSeconds(-90000), now.addSeconds(-86400)}};
  }

  void showAt(int width) {
    // resize() cannot go below the window's minimum size, so a page that is too wide leaves the
    // window wider than asked, and expectReadableAt sees that in width().
    window.resize(width, 800);
    processEvents();
    QTest::qWait(30);
    processEvents();
  }
  void shoot(const QString& name, int width) {
    QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
    // access_hub at 420 becomes narrow_access_hub_420.png; the prefix keeps these pictures apart
    // from those of the other narrow window tests.
    window.grab().save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/narrow_") + name +
                       QStringLiteral("_%1.png").arg(width));
  }
};

// The buttons a row offers, in its list's viewport.
using RowButtons = std::function<QList<QRect>(QListView*, const QModelIndex&)>;

struct AdminCase {
  const char* name;
  std::function<QWidget*()> make;
  // An empty rect counts as a button the row does not offer, and the test passes over it.
  RowButtons buttons;
};

// For pages whose delegates are not asked for buttons; widgets set on their rows are still
// measured.
QList<QRect> noButtons(QListView*, const QModelIndex&) { return {}; }

}  // namespace

TEST_F(NarrowAdminPagesTest, EveryPageShowsItsTextsAndButtonsAt420Pixels) {
  const AdminCase cases[] = {
      {"access_hub", [] { return new AccessControlSettingsPage; }, noButtons},
      {"access_users", [] { return new UserManagementPage; },
       [](QListView* list, const QModelIndex& index) {
         // The cast holds only while the visible lists of this page use UserListDelegate; a list
         // with another delegate would need its own branch.
         auto* delegate = static_cast<UserListDelegate*>(list->itemDelegate());
         return QList<QRect>{delegate->menuButtonRect(index)};
       }},
      {"access_overrides",
       [this] {
         auto* page = new UserOverridesPage(storedUser("u-long"));
         page->groupHeaders().at(1)->setChecked(true);
         return page;
       },
       noButtons},
      {"access_devices", [] { return new DevicesPage; },
       [](QListView* list, const QModelIndex& index) {
         auto* delegate = static_cast<DeviceListDelegate*>(list->itemDelegate());
         return QList<QRect>{delegate->releaseRect(index)};
       }},
      {"access_approvals", [] { return new PendingApprovalsPage; }, noButtons},
  };
  for (const AdminCase& c : cases) {
    SCOPED_TRACE(c.name);
    showAt(1280);
    QWidget* page = open(c.make(), QString::fromLatin1(c.name));
    // The cast gives null for the other pages, so they pass at once and only the devices page is
    // waited for.
    ASSERT_TRUE(waitFor([&] {
      auto* devices = qobject_cast<DevicesPage*>(page);
      return !devices || !devices->isLoading();
    }));
    showAt(1280);
    shoot(QString::fromLatin1(c.name), 1280);
    showAt(420);
    shoot(QString::fromLatin1(c.name), 420);
    NarrowChecks::expectReadableAt(&window, page, 420);
    int rows = 0;
    for (QListView* list : page->findChildren<QListView*>()) {
      if (!list->isVisibleTo(page)) continue;
      const QRect viewport = list->viewport()->rect();
      for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row, 0);
        // Rows scrolled out of view have rects outside the viewport by nature, so measuring them
        // would report false faults.
        if (!viewport.intersects(list->visualRect(index))) continue;
        ++rows;
        for (const QRect& button : c.buttons(list, index)) {
          if (button.isEmpty()) continue;
          // In a viewport 400 wide, right() is 399: a 40-pixel button at x 360 ends at 399 and
          // passes, at x 361 it fails.
          EXPECT_TRUE(viewport.contains(button))
              << "row " << row << " button at x " << button.x() << ".." << button.right()
              << " outside 0.." << viewport.right();
        }
        // A row's own widgets (review controls) too.
        if (QWidget* widget = list->indexWidget(index)) {
          for (QWidget* child : widget->findChildren<QWidget*>()) {
            if (!child->isVisibleTo(widget)) continue;
            const QRect at(child->mapTo(list->viewport(), QPoint(0, 0)), child->size());
            EXPECT_TRUE(viewport.contains(at))
                << "row " << row << " " << child->objectName().toStdString() << " at x " << at.x()
                << ".." << at.right() << " outside 0.." << viewport.right();
          }
        }
      }
    }
    // Without this count a page with empty lists would pass, having measured nothing.
    if (QLatin1String(c.name) != QLatin1String("access_hub") &&
        QLatin1String(c.name) != QLatin1String("access_overrides")) {
      EXPECT_GT(rows, 0) << "the page shows its rows";
    }
    navigator->popRouteOf(page);
    processEvents();
  }
}
