// A staff member's delete of a record of their own only files a request for the owner; every
// kind asks it in the same words, and the owner's own delete still asks to delete.
#include <functional>

#include "inventory/inventory_screens_fixture.h"
#include "pages/purchases/purchase_page.h"

namespace {

// These tests open each kind's delete question and read it from the dialog on top of the
// navigator. The fixture's SetUp gives the session its permissions, one stocked item and a buyer.
// The helpers then add records, open the page that holds the question, and look up what is still
// held afterwards. A session has to be signed in before a record is added, because the question
// asked depends on who is deleting. closeScreens() has to run between questions so that the next
// topDialog() finds the new one.
class DeletionRequestDialogsTest : public InventoryScreensTest {
 protected:
  void SetUp() override {
    InventoryScreensTest::SetUp();
    grant({"parties.create", "parties.delete"});
    publish(kAllSales + kAllInventory + QStringList{"parties.create", "parties.delete"});
    stock(QStringLiteral("Rice"), 10, 40, QStringLiteral("l1"));
    buyer_ = customer(QStringLiteral("Ali"));
  }

  // Opens the delete question of `sale` from its card on the sale form.
  void askToDeleteSale(const QString& saleId) {
    SaleFormPage* page = openForm(buyer_);
    const SaleCardState* shown = nullptr;
    for (const SaleCardHandle& card : page->cards()) {
      if (card->sale.saleId == saleId) shown = card.get();
    }
    ASSERT_NE(shown, nullptr);
    // toggleExpanded() would close a card that is already open, so it is called on a collapsed one
    // only. The button is looked up after the events have run, once the card is open.
    if (!shown->expanded) page->toggleExpanded(shown);
    processEvents();
    QToolButton* remove = cardOf(page, shown)->findChild<QToolButton*>("deleteSaleButton");
    ASSERT_NE(remove, nullptr);
    remove->click();
    processEvents();
  }
  template <class Page>
  Page* openPage() {
    auto* page = new Page;
    navigator_->push(page);
    processEvents();
    return page;
  }
  template <class R>
  static const R* held(const QList<R>& records, const std::function<bool(const R&)>& matches) {
    // The result points into the list that was passed in, so it is good only while that list stays
    // unchanged. Callers name R themselves, since it can't be deduced from a lambda given for a
    // std::function.
    for (const R& record : records) {
      if (matches(record)) return &record;
    }
    return nullptr;
  }

  // Back to the home route the fixture pushed firs
  void closeScreens() {
    SnackBarHelper::close();
    // Stops at the last route, and also when maybePop() returns false, so a route that will not
    // close can't make this loop run forever.
    while (navigator_->routes().size() > 1 && navigator_->maybePop()) {
    }
    processEvents();
  }

  Customer buyer_;
};

// One row of the table that both passes of the test go through. `name` is also the key into the
// map of record names, so the two must agree.
struct Kind {
  const char* name;
  // Adds a record of `name` in the signed-in session and opens its delete question.
  std::function<void(const QString& name)> askToDelete;
  // The held record's review status; -1 when it is gone.
  std::function<int(const QString& name)> reviewStatus;
  // How the request names the record.
  QString shown;
  // The title of the owner's question, which deletes at once.
  QString ownerTitle;
};

TEST_F(DeletionRequestDialogsTest, EveryKindAStaffMemberCanOnlyAskToDeleteAsksForARequest) {
  // The lambdas read the state when they are called, not when the table is built. The same rows
  // therefore add staff records in the first pass and owner records in the second.
  const QList<Kind> kinds = {
      {"sale",
       [this](const QString& name) {
         // For a sale, `name` serves as the sale id. The 7 passed here is the number the question
         // must show as "Sale #7".
         Sale sale =
             sales_fixtures::sale(name, {sales_fixtures::line("Rice", 1, 50)}, 7, clock.current);
         // The sale is tied to buyer_ because askToDeleteSale() looks for its card on the form
         // opened for that customer.
         sale.customerId = buyer_.customerId;
         sale.customerName = buyer_.name;
         state().addSale(sale);
         askToDeleteSale(name);
       },
       [this](const QString& name) {
         // A record marked deleted counts as gone, so a delete that went through at once gives -1
         // rather than an old status.
         const Sale* sale = held<Sale>(
             state().sales(), [&](const Sale& s) { return s.saleId == name && !s.deleted; });
         return sale ? sale->reviewStatus : -1;
       },
       QStringLiteral("Sale #7"), QStringLiteral("Delete Sale")},
      {"customer",
       [this](const QString& name) {
         const Customer added = customer(name);
         openPage<SalePage>()->deleteCustomer(added);
         processEvents();
       },
       [this](const QString& name) {
         const Customer* customer = held<Customer>(
             state().customers(), [&](const Customer& c) { return c.name == name && !c.deleted; });
         return customer ? customer->reviewStatus : -1;
       },
       QStringLiteral("Customer \"Staff Customer\""), QStringLiteral("Delete Customer")},
      {"party",
       [this](const QString& name) {
         state().addParty(name, QStringLiteral("0300"));
         const Party* added = held<Party>(
             state().parties(), [&](const Party& p) { return p.name == name && !p.deleted; });
         // An ASSERT in a lambda leaves the lambda only. The test itself goes on, and stops at its
         // own check that a dialog is open.
         ASSERT_NE(added, nullptr);
         openPage<PurchasePage>()->deleteParty(*added);
         processEvents();
       },
       [this](const QString& name) {
         const Party* party = held<Party>(
             state().parties(), [&](const Party& p) { return p.name == name && !p.deleted; });
         return party ? party->reviewStatus : -1;
       },
       QStringLiteral("Party \"Staff Party C\""), QStringLiteral("Delete Party")},
      {"item",
       [this](const QString& name) {
         state().createManualItem(Item{.name = name, .category = "General", .quantity = 5});
         const Item* added = heldItem(name);
         ASSERT_NE(added, nullptr);
         openPage<AddItemPage>()->deleteItem(*added);
         processEvents();
       },
       [this](const QString& name) {
         const Item* item = heldItem(name);
         return item ? item->reviewStatus : -1;
       },
       QStringLiteral("Item \"Staff Item\""), QStringLiteral("Delete Item?")},
  };
  // Except for the sale's id, these names appear word for word in the `shown` texts above, so a
  // change here needs the same change there.
  const QMap<QString, QString> names = {{"sale", "staff-sale-1"},
                                        {"customer", "Staff Customer"},
                                        {"party", "Staff Party C"},
                                        {"item", "Staff Item"}};

  signInStaff();
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    const QString name = names.value(QString::fromLatin1(kind.name));
    kind.askToDelete(name);
    QWidget* dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("dialogTitle")->text(),
              QStringLiteral("Request Deletion"));
    QLabel* text = dialog->findChild<QLabel*>("dialogText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->text(), QStringLiteral("Request deletion of %1? An admin must approve before "
                                           "it is removed.")
                                .arg(kind.shown));
    EXPECT_EQ(button(dialog, "Delete"), nullptr);
    if (QLatin1String(kind.name) == QLatin1String("party")) {
      saveScreenshot(QStringLiteral("party_deletion_request"));
    }
    QPushButton* request = button(dialog, "Request");
    // EXPECT, not ASSERT, so that a kind without the button still reaches closeScreens() and the
    // remaining kinds are checked.
    EXPECT_NE(request, nullptr);
    if (request) {
      request->click();
      processEvents();
      // A delete carried out at once would give -1 here, so 1 shows both that the record is held
      // and that its status changed.
      EXPECT_EQ(kind.reviewStatus(name), 1) << "the record stays, waiting for the owner";
    }
    closeScreens();
  }

  // The owner's own records are deleted at once, and the question says so.
  signInOwner();
  for (const Kind& kind : kinds) {
    SCOPED_TRACE(kind.name);
    // The staff pass leaves its records held, so the owner's need other names: "Staff Item"
    // becomes "Staff Item 2". With equal names the lookups could find the staff member's record
    // instead.
    const QString name = names.value(QString::fromLatin1(kind.name)) + QStringLiteral(" 2");
    kind.askToDelete(name);
    QWidget* dialog = topDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->findChild<QLabel*>("dialogTitle")->text(), kind.ownerTitle);
    EXPECT_EQ(button(dialog, "Request"), nullptr);
    // The button is only looked for, not pressed. The question is then closed unanswered, and its
    // text is not compared because `shown` lacks the " 2".
    ASSERT_NE(button(dialog, "Delete"), nullptr);
    closeScreens();
  }
}

// On a narrow window the request opens inside it, whole.
TEST_F(DeletionRequestDialogsTest, ARequestOpenedInANarrowWindowFitsIt) {
  window_->resize(420, 800);
  processEvents();
  signInStaff();
  state().addParty(QStringLiteral("Staff Party C"), QStringLiteral("0300"));
  const Party party = state().parties().constLast();
  openPage<PurchasePage>()->deleteParty(party);
  processEvents();
  QWidget* dialog = topDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("Request Deletion"));
  QWidget* card = dialog->findChild<QWidget*>("dialogCard");
  ASSERT_NE(card, nullptr);
  // The card's place is taken in window coordinates and must lie wholly within 0 to 419 across. A
  // card at x 20 and 380 wide ends at 399 and fits; one starting at -10 fails even though part of
  // it shows.
  const QRect shown(card->mapTo(window_.get(), QPoint(0, 0)), card->size());
  EXPECT_TRUE(window_->rect().contains(shown)) << shown.x() << "+" << shown.width();
  saveScreenshot(QStringLiteral("party_deletion_request_narrow"), {420, 800});
}

}  // namespace
