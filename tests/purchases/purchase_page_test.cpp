// The purchases page: empty states, search, adding (and a duplicate), the delete refusal,
// review buttons, and which purchase a party opens on.
#include <QJsonDocument>

#include "purchases/purchase_screens_fixture.h"
#include "services/cloud/cloud_service.h"

namespace {

using Part = PartyListDelegate::Part;

// Drives the page as a person would: the helpers push it on the navigator, click its buttons and
// type into its dialogs, and the tests then read the list model, the snack text and the
// navigator's top entry. Business data comes from the fixture's state, or is written to the store
// first where a test needs a review status. Most steps end in processEvents(), so that queued
// changes have landed before anything is checked.
class PurchasePageTest : public PurchaseScreensTest {
 protected:
  PurchasePage* openPage() {
    auto* page = new PurchasePage;
    navigator_->push(page);
    processEvents();
    return page;
  }
  // Reads the model rather than the data behind it, so the result follows the search filter and
  // the row order on the page.
  static QStringList names(PurchasePage* page) {
    QStringList result;
    for (int row = 0; row < page->model()->rowCount(); ++row) {
      result << page->model()->index(row).data(PartyListModel::NameRole).toString();
    }
    return result;
  }
  // Gives null when the click brought up anything other than the add dialog, so the first use in a
  // test has to assert on it.
  AddPartyDialog* openAddDialog(PurchasePage* page) {
    page->addButton()->click();
    processEvents();
    return qobject_cast<AddPartyDialog*>(navigator_->top()->content());
  }
  // Clicks the first button named primaryButton anywhere inside the top dialog. It returns
  // straight after the click because the click may close the dialog, and the remaining button
  // pointers must not be touched then. With no such button the failure is recorded but the test
  // runs on.
  void confirmTopDialog() {
    for (QPushButton* button : navigator_->top()->content()->findChildren<QPushButton*>()) {
      if (button->objectName() == QStringLiteral("primaryButton")) {
        button->click();
        processEvents();
        return;
      }
    }
    ADD_FAILURE() << "no confirming button";
  }
  // Stores a purchase of one saved row at a price of 10, so qty 2 adds 20.00 to what the party is
  // owed. The return value is read back from the state, which gives callers the stored purchaseId
  // to compare with.
  Purchase purchaseOf(const Party& p, qint64 receiptNo, double qty) {
    Purchase purchase;
    purchase.partyId = p.partyId;
    purchase.partyName = p.name;
    purchase.receiptNo = receiptNo;
    purchase.date = clock.current;
    purchase.lines = {PurchaseLine({.product = QStringLiteral("Rice"),
                                    .quantity = qty,
                                    .price = 10,
                                    .isSaved = true,
                                    .dateTime = clock.current})};
    state().addPurchase(purchase);
    return state().purchases().last();
  }
};

TEST_F(PurchasePageTest, EmptyStatesSearchAndAdding) {
  PurchasePage* page = openPage();
  EXPECT_EQ(page->emptyLabel()->text(),
            QStringLiteral("No parties yet.\nTap + button to add a party."));
  EXPECT_TRUE(page->emptyLabel()->isVisible());
  EXPECT_FALSE(page->searchField()->isVisible());  // no parties: the title alone
  EXPECT_EQ(page->titleLabel()->text(), QStringLiteral("Select Party"));

  AddPartyDialog* dialog = openAddDialog(page);
  ASSERT_NE(dialog, nullptr);
  // Nothing has been typed yet, so this save must be refused on the missing name.
  dialog->saveButton()->click();
  EXPECT_EQ(snackText(), QStringLiteral("Please enter party name"));
  type(dialog->nameField(), QStringLiteral("Ali Traders"));
  // The dialog has to survive this Escape, since its phone field is typed into next.
  QTest::keyClick(dialog->nameField(), Qt::Key_Escape);
  type(dialog->phoneField(), QString(25, QLatin1Char('9')));
  EXPECT_EQ(dialog->phoneField()->text().size(), 20);  // the field takes at most 20
  dialog->saveButton()->click();
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Party \"Ali Traders\" added successfully"));
  EXPECT_EQ(names(page), QStringList{QStringLiteral("Ali Traders")});

  // A duplicate (surrounding blanks trimmed) keeps the dialog open with its message.
  dialog = openAddDialog(page);
  type(dialog->nameField(), QStringLiteral("  Ali Traders "));
  QTest::keyClick(dialog->nameField(), Qt::Key_Escape);
  dialog->saveButton()->click();
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Party \"Ali Traders\" already exists"));
  // The same pointer on top shows that the refused dialog was neither closed nor replaced.
  EXPECT_EQ(navigator_->top()->content(), dialog);
  type(dialog->nameField(), QStringLiteral("A/B"));
  QTest::keyClick(dialog->nameField(), Qt::Key_Escape);
  dialog->saveButton()->click();
  processEvents();
  // Only the prefix is compared, as the rest is the text of the error itself.
  EXPECT_TRUE(snackText().startsWith(QStringLiteral("Error adding party: ")));
  EXPECT_EQ(navigator_->top()->content(), dialog);
  // Both refusals left the dialog open, so it is closed here to uncover the page for the search
  // checks.
  navigator_->maybePop();
  processEvents();

  // This party goes straight into the state without the dialog, and rebuild() then makes the page
  // read the parties again.
  party(QStringLiteral("Bilal"), QStringLiteral("0333-777"));
  page->rebuild();
  EXPECT_TRUE(page->searchField()->isVisible());
  // Matches on the phone: "0333-777" contains 777 once the blanks around the search are dropped,
  // while Ali Traders has a phone of twenty nines and falls out.
  type(page->searchField(), QStringLiteral(" 777 "));
  EXPECT_EQ(names(page), QStringList{QStringLiteral("Bilal")});
  type(page->searchField(), QStringLiteral("zzz"));
  // Parties exist but none match, so the text differs from the one shown for an empty list.
  EXPECT_EQ(page->emptyLabel()->text(), QStringLiteral("No parties found"));
  EXPECT_TRUE(page->emptyLabel()->isVisible());
}

TEST_F(PurchasePageTest, BalancesDeleteRefusalAndTheOpenedPurchase) {
  const Party ali = party(QStringLiteral("Ali"));
  const Party none = party(QStringLiteral("Nobody"));
  purchaseOf(ali, 1, 2);
  const Purchase third = purchaseOf(ali, 3, 5);
  PurchasePage* page = openPage();
  ASSERT_EQ(names(page).size(), 2);
  // Rows are found by name, so the test does not depend on how the page sorts the parties.
  const QModelIndex aliRow = page->model()->index(names(page).indexOf(QStringLiteral("Ali")));
  // The two purchases add up: 2 x 10 plus 5 x 10 is 70.00, and no payment has been made against
  // them.
  EXPECT_EQ(aliRow.data(PartyListModel::BalanceLineRole).toString(),
            QStringLiteral("Pending Balance: 70.00"));
  EXPECT_EQ(page->model()
                ->index(names(page).indexOf(QStringLiteral("Nobody")))
                .data(PartyListModel::BalanceLineRole)
                .toString(),
            QStringLiteral("No pending balance"));

  // Delete: confirmed, then refused with the business rule's reason; nothing deleted.
  page->deleteParty(ali);
  processEvents();
  // deleteParty() only asks first; the refusal comes after this confirmation.
  confirmTopDialog();
  EXPECT_EQ(snackText(), QStringLiteral("This party has purchases. Delete the purchases first."));
  EXPECT_EQ(names(page).size(), 2);

  // The highest receipt number opens.
  page->selectParty(ali);
  processEvents();
  auto* form = qobject_cast<PurchaseFormPage*>(navigator_->top()->content());
  ASSERT_NE(form, nullptr);
  EXPECT_EQ(form->currentPurchase().purchaseId, third.purchaseId);
  EXPECT_EQ(form->receiptChip()->text(), QStringLiteral("Receipt #: 3"));
  // Leaves the form so that the page is on top again, which the last check of this test relies on.
  navigator_->maybePop();
  processEvents();

  // Without "purchases.create" a party with no purchase cannot start one.
  publish({"purchases.update"});
  page->selectParty(none);
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("No purchases yet for \"Nobody\""));
  // No form was pushed over the page.
  EXPECT_EQ(navigator_->top()->content(), page);
}

TEST_F(PurchasePageTest, ReviewButtonsSettleAPendingEdit) {
  const Party ali = party(QStringLiteral("Ali"), QStringLiteral("111"));
  // A staff edit waiting for the owner.
  store().setScope(kOwner);
  // A copy of the stored party keeps its partyId, so the upsert below changes that party instead
  // of adding a second one.
  Party pending = state().parties()[0];
  pending.reviewStatus = 2;
  // The snapshot is taken from ali, which still has the old name. It has to hold the values from
  // before the edit, because they are what the revert button brings back.
  pending.preEditSnapshotJson = QString::fromUtf8(
      QJsonDocument(CloudService::_partyToMap(ali)).toJson(QJsonDocument::Compact));
  pending.name = QStringLiteral("Ali Edited");
  // Written to the store behind the state's back, so refreshLocalState() is needed before the page
  // can see the edit.
  store().upsertParty(pending);
  state().refreshLocalState();
  PurchasePage* page = openPage();
  const QModelIndex row = page->model()->index(0);
  EXPECT_EQ(page->delegate()->partsOf(row), (QList<Part>{Part::confirm, Part::restore}));
  EXPECT_EQ(row.data(PartyListModel::ReviewStatusRole).toInt(), 2);
  // The row's buttons are parts of the delegate without widgets of their own, so the click goes to
  // the viewport at the centre of the part's rectangle.
  const QRect revert = page->delegate()->hitRect(row, Part::restore);
  QTest::mouseClick(page->listView()->viewport(), Qt::LeftButton, {}, revert.center());
  processEvents();
  // Reverting brings back the old name and also clears the review status to 0, which ends the
  // pending edit.
  EXPECT_EQ(names(page), QStringList{QStringLiteral("Ali")});
  EXPECT_EQ(page->model()->index(0).data(PartyListModel::ReviewStatusRole).toInt(), 0);
}

// The page open while a sync brings the staff's delete request back: the row offers the review
// buttons at once, not only after leaving the page.
TEST_F(PurchasePageTest, TheListFollowsADeleteRequestASyncBrings) {
  party(QStringLiteral("Ali"), QStringLiteral("111"));
  PurchasePage* page = openPage();
  // Starting from 0 proves that the 1 checked at the end came from the refresh.
  ASSERT_EQ(page->model()->index(0).data(PartyListModel::ReviewStatusRole).toInt(), 0);

  store().setScope(kOwner);
  Party requested = state().parties()[0];
  requested.reviewStatus = 1;
  requested.pendingByUserId = QStringLiteral("qr_staff");
  store().upsertParty(requested);
  state().refreshLocalState();
  // There is no page->rebuild() here on purpose of the check: the open page must pick up the
  // change by itself.
  processEvents();

  // The index is taken anew, since one fetched before the refresh may no longer be valid after the
  // model changed.
  const QModelIndex row = page->model()->index(0);
  EXPECT_EQ(row.data(PartyListModel::ReviewStatusRole).toInt(), 1);
  EXPECT_EQ(page->delegate()->partsOf(row), (QList<Part>{Part::confirm, Part::restore}));
  // A delete request leaves the party in the list until it is settled.
  EXPECT_EQ(names(page), QStringList{QStringLiteral("Ali")});
}

}  // namespace
