// Pending approvals, the device-slot banner on home and the retail-row dialog as a person
// meets them.
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "access_admin_fixture.h"
#include "access_control/presentation/pages/access_denied_page.h"
#include "access_control/presentation/pages/pending_approvals_page.h"
#include "access_control/presentation/widgets/create_retail_row_dialog.h"
#include "access_control/presentation/widgets/device_slot_banner.h"
#include "access_control/presentation/widgets/unsent_changes_strip.h"
#include "pages/home_page.h"
#include "widgets/font_download_progress_bar.h"

namespace {

// Seeds reviews straight into the store and reads the page through its list model, so tests
// compare plain strings instead of painted pixels.
class ApprovalsTest : public AccessAdminScreensTest {
 protected:
  // Two parties and one customer payment, which make two groups. Their ages cover the edges of the
  // wording: 30 seconds reads "just now", 59 minutes is still counted in minutes, and a time in
  // the future must not turn negative.
  void seedReviews() {
    Party leaving{.partyId = "p1", .ownerUid = kOwner, .name = "Ali Traders"};
    leaving.reviewStatus = 1;
    leaving.pendingByDeviceName = QStringLiteral("Till 2");
    leaving.pendingAt = state().now().addSeconds(-30);
    Party renamed{.partyId = "p2", .ownerUid = kOwner, .name = "Bilal"};
    renamed.reviewStatus = 2;
    renamed.pendingAt = state().now().addSeconds(-59 * 60);
    store().upsertParty(leaving);
    store().upsertParty(renamed);
    CustomerPayment paid{.amount = 12.5, .reviewStatus = 2};
    paid.pendingAt = state().now().addSeconds(5);  // a device clock a little ahead
    store().upsertCustomerPaymentEntry(paid);
    state().refreshLocalState();
  }
  // One string per model row: a heading gives its title alone, such as "Party (2)", and an entry
  // gives title and subtitle joined by " | ".
  QStringList rows(PendingApprovalsPage* page) {
    QStringList texts;
    for (int r = 0; r < page->model()->rowCount(); ++r) {
      const QModelIndex index = page->model()->index(r);
      QString text = index.data(ApprovalListModel::TitleRole).toString();
      if (!index.data(ApprovalListModel::HeadingRole).toBool()) {
        text += " | " + index.data(ApprovalListModel::SubtitleRole).toString();
      }
      texts << text;
    }
    return texts;
  }
  // The decision buttons (tooltips) of the entry titled `title`.
  QList<QToolButton*> buttonsOf(PendingApprovalsPage* page, const QString& title) {
    for (int r = 0; r < page->model()->rowCount(); ++r) {
      const QModelIndex index = page->model()->index(r);
      if (index.data(ApprovalListModel::TitleRole).toString() != title) continue;
      // The buttons are widgets laid over the row, not model data, so the row is looked up by
      // title first. A missing entry and a row without a widget both give an empty list.
      QWidget* holder = page->listView()->indexWidget(index);
      return holder ? holder->findChildren<QToolButton*>() : QList<QToolButton*>{};
    }
    return {};
  }
  static QStringList tips(const QList<QToolButton*>& buttons) {
    QStringList result;
    for (QToolButton* b : buttons) result << b->toolTip();
    return result;
  }
};

TEST_F(ApprovalsTest, EmptyListSaysSo) {
  auto* page = open(new PendingApprovalsPage);
  EXPECT_EQ(page->title(), "Pending Approvals (0)");
  auto* empty = page->findChild<QLabel*>("approvalsEmpty");
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->isVisibleTo(page));
  EXPECT_EQ(empty->text(), "Nothing awaiting approval.");
}

TEST_F(ApprovalsTest, GroupsEntriesAndDecidesWithTheKeyboard) {
  seedReviews();
  auto* page = open(new PendingApprovalsPage);
  EXPECT_EQ(page->title(), "Pending Approvals (3)");
  const QStringList shown = rows(page);
  // Two headings and three entries.
  ASSERT_EQ(shown.size(), 5);
  EXPECT_EQ(shown[0], "Party (2)");
  // The order of the two parties within their group is left open, hence contains; the headings and
  // the lone payment are checked by position.
  EXPECT_TRUE(shown.contains("Ali Traders | Delete requested by Till 2 · just now"));
  EXPECT_TRUE(shown.contains("Bilal | Edit requested · 59m ago"));
  EXPECT_EQ(shown[3], "Customer payment (1)");
  EXPECT_EQ(shown[4], "Payment 12.50 | Edit requested · just now") << "never a negative age";

  // A customer payment's edit cannot be reverted: only its confirm is offered.
  EXPECT_EQ(tips(buttonsOf(page, "Payment 12.50")), QStringList{"Confirm edit"});
  EXPECT_EQ(tips(buttonsOf(page, "Bilal")), (QStringList{"Confirm edit", "Revert edit"}));

  // Tab to the pending delete's confirm button and press Space.
  QList<QToolButton*> delete_ = buttonsOf(page, "Ali Traders");
  // Also guards the calls to first() below, which need a list that is not empty.
  ASSERT_EQ(tips(delete_), (QStringList{"Confirm deletion", "Restore"}));
  page->listView()->setFocus();
  // Limited to ten steps, so a broken tab order fails at the check below instead of looping for
  // good.
  for (int i = 0; i < 10 && QApplication::focusWidget() != delete_.first(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
  }
  ASSERT_EQ(QApplication::focusWidget(), delete_.first());
  // The buttons were already there without this grant; it comes just before the key press that
  // carries out the deletion.
  grant({"parties.delete"});
  QTest::keyClick(delete_.first(), Qt::Key_Space);
  // The decision finishes later, so the test waits for the count in the title to fall from 3 to 2.
  // The old button pointers are not used after this, as the row they belonged to is gone.
  ASSERT_TRUE(waitFor([&] { return page->title() == "Pending Approvals (2)"; }));
  EXPECT_EQ(rows(page).first(), "Party (1)");
}

TEST_F(ApprovalsTest, ACodeLoginSessionIsDenied) {
  // With reviews present, the refusal cannot be mistaken for an empty list.
  seedReviews();
  signInStaffAdmin();
  auto* page = open(new PendingApprovalsPage);
  EXPECT_NE(page->findChild<AccessDeniedPage*>(), nullptr);
  // The list is not built at all, rather than built and hidden.
  EXPECT_EQ(page->listView(), nullptr);
}

class BannerTest : public AccessAdminScreensTest {
 protected:
  // Tests set the slot state directly through this notifier, so no claim has to succeed or fail
  // first.
  DeviceSlotStateNotifier& slot() { return DeviceSlotService::instance().state(); }
};

TEST_F(BannerTest, ShowsOnlyWhileAnotherDeviceHoldsTheSlot) {
  auto* holder = open(new QWidget);
  auto* banner = new DeviceSlotBanner(holder);
  banner->resize(800, 60);
  // isVisibleTo asks whether the banner would show if its holder did, so the result does not
  // depend on the window being on screen.
  EXPECT_FALSE(banner->isVisibleTo(holder));
  slot().setValue(DeviceSlotState::taken(QStringLiteral("another device")));
  EXPECT_TRUE(banner->isVisibleTo(holder));
  EXPECT_EQ(banner->message(),
            "This account is active on \"another device\". Release it there to use this device, "
            "or sign out.");
  // Displaced and taken both show the banner, but only taken names the other device.
  slot().setValue(DeviceSlotState::displaced());
  EXPECT_EQ(banner->message(),
            "Another device took over this account. Pending changes will sync once you reclaim.");

  // No remembered session: the reclaim gives back the state it had, a refusal.
  banner->reclaimButton()->setFocus();
  QTest::keyClick(banner->reclaimButton(), Qt::Key_Space);
  ASSERT_TRUE(waitFor([&] { return !snackText().isEmpty(); }));
  // The refusal is worded by the state the slot is in: displaced gives this text, taken gives the
  // one checked further down.
  EXPECT_EQ(snackText(), "Slot still unavailable");
  EXPECT_TRUE(banner->isVisibleTo(holder));
  // The old bar has to go before the second reclaim, or the next wait would be satisfied at once
  // by the first message.
  SnackBarHelper::close();
  slot().setValue(DeviceSlotState::taken(QStringLiteral("Front desk")));
  click(banner->reclaimButton());
  ASSERT_TRUE(waitFor([&] { return !snackText().isEmpty(); }));
  EXPECT_EQ(snackText(), "Other device still holds the slot");

  slot().setValue(DeviceSlotState::active());
  EXPECT_FALSE(banner->isVisibleTo(holder));
}

TEST_F(BannerTest, AReclaimThatCannotReachTheServerStaysReadOnly) {
  // A remembered session whose claim fails: no cloud is set up, so the call cannot be made.
  runTask([]() -> QCoro::Task<> {
    // Claiming leaves a session remembered even though the claim fails, which leads the reclaim
    // below to a different message than in the test above.
    co_await DeviceSlotService::instance().claimOnLogin(QStringLiteral("owner-1"),
                                                        QStringLiteral("owner-1"));
  }());
  // Set after the claim, which may leave a state of its own, so that the reclaim starts from a
  // known one.
  slot().setValue(DeviceSlotState::displaced());
  auto* holder = open(new QWidget);
  auto* banner = new DeviceSlotBanner(holder);
  click(banner->reclaimButton());
  ASSERT_TRUE(waitFor([&] { return !snackText().isEmpty(); }));
  EXPECT_EQ(snackText(), "No internet — try again when online");
  // The failed attempt must end in the state it began with.
  EXPECT_EQ(DeviceSlotService::instance().currentState(), DeviceSlotState::displaced());
  EXPECT_TRUE(banner->isVisibleTo(holder));
}

TEST_F(BannerTest, HomeShowsTheBannerBetweenItsHeaderAndTheFontDownloadBar) {
  auto* home = open(new HomePage);
  auto* column = qobject_cast<QVBoxLayout*>(home->layout());
  ASSERT_NE(column, nullptr);
  // Makes sure the four positions read below exist; itemAt gives null past the end.
  ASSERT_GE(column->count(), 4);
  EXPECT_EQ(column->itemAt(0)->widget()->objectName(), "homeHeader");
  EXPECT_NE(qobject_cast<DeviceSlotBanner*>(column->itemAt(1)->widget()), nullptr);
  // The strip of changes an earlier sign-in left unsent sits between the banner and the bar.
  EXPECT_NE(dynamic_cast<UnsentChangesStrip*>(column->itemAt(2)->widget()), nullptr);
  EXPECT_NE(dynamic_cast<FontDownloadProgressBar*>(column->itemAt(3)->widget()), nullptr);
  slot().setValue(DeviceSlotState::displaced());
  EXPECT_TRUE(column->itemAt(1)->widget()->isVisibleTo(home));
}

using RetailRowTest = AccessAdminScreensTest;

TEST_F(RetailRowTest, ARefusedSaveKeepsTheDialogAndItsEntries) {
  grant({"customers.create"});
  // Takes the name in advance, so that the first save runs into a duplicate.
  state().addRetailCustomer(QStringLiteral("Counter 1"), QString());
  auto* context = open(new QWidget);
  std::optional<Customer> created;
  bool finished = false;
  // The coroutine reaches its captures through this lambda object, so the lambda is kept in a
  // variable that outlives the task; calling a temporary one would leave them dangling after the
  // first suspension.
  auto body = [&]() -> QCoro::Task<> {
    created = co_await showCreateRetailRowDialog(context);
    finished = true;
  };
  // A QCoro task starts running when called and stops at its first wait, so the dialog is on the
  // navigator once the events below are processed.
  QCoro::Task<> task = body();
  processEvents();
  auto* dialog = qobject_cast<CreateRetailRowDialog*>(navigator->top()->content());
  ASSERT_NE(dialog, nullptr);
  dialog->nameField()->setText(QStringLiteral("Counter 1"));
  dialog->numberField()->setText(QStringLiteral("0300"));
  click(topButton("OK"));
  EXPECT_EQ(snackText(), "Customer \"Counter 1\" already exists");
  EXPECT_FALSE(finished);
  // Checked before the fields are read again: click also carries out deferred deletions, so a
  // dialog that had closed could no longer be used.
  ASSERT_EQ(navigator->top()->content(), dialog) << "the dialog stays open";
  EXPECT_EQ(dialog->nameField()->text(), "Counter 1");

  dialog->nameField()->setText(QStringLiteral("Counter 2"));
  // The second attempt goes through the Return key in the number field instead of the OK button.
  // The dialog closes on success, so its pointer is not used afterwards.
  QTest::keyClick(dialog->numberField(), Qt::Key_Return);
  ASSERT_TRUE(waitFor([&] { return finished; }));
  ASSERT_TRUE(created.has_value());
  EXPECT_EQ(created->name, "Counter 2");
  // The customer added at the start and "Counter 2"; the refused attempt added nothing.
  EXPECT_EQ(state().getRetailCustomers().size(), 2);
  EXPECT_TRUE(state().saleRetailMultiRowNotifier.value());
}

}  // namespace
