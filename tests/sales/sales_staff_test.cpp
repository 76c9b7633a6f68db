// A code-login (staff) device on the sale form: a save becomes a pending sale that takes no
// stock, its quantities are held back from other cards, it can be saved again unchanged, and
// deleting it asks the owner instead of deleting.
#include "sales/sales_staff_fixture.h"

#include <QDir>
#include <QTest>

#include "pages/sales/sale_page.h"
#include "services/local_storage_service.h"

namespace {

TEST_F(SalesStaffTest, APendingSaleTakesNoStockHoldsItsQuantityAndIsDeletedByRequest) {
  stock(QStringLiteral("Rice"), 10, 40, QStringLiteral("l1"));
  const Customer ali = customer(QStringLiteral("Ali"));
  signInStaff();
  ASSERT_TRUE(AuthService::instance().isQRUser());
  engine.submitted.clear();
  SaleFormPage* page = openForm(ali);

  fillRow(openCard(page), QStringLiteral("Rice"), QStringLiteral("4"));
  openCard(page)->saveEditButton()->click();
  processEvents();
  ASSERT_EQ(state().sales().size(), 1) << snackText().toStdString();
  const Sale pending = state().sales()[0];
  EXPECT_FALSE(pending.stockApplied);
  EXPECT_FALSE(pending.cloudStockApplied);
  EXPECT_EQ(batchRemainders(), QList<double>{10}) << "no batch moves on a staff device";
  ASSERT_EQ(engine.submitted.size(), 1);
  EXPECT_EQ(engine.submitted[0].kind, QStringLiteral("sale.save"));

  // Another card may sell only what the pending sale leaves: 10 - 4.
  SaleCartCard* second = openCard(page);
  ASSERT_NE(second, nullptr);
  ASSERT_FALSE(second->state().isSaved());
  fillRow(second, QStringLiteral("Rice"), QStringLiteral("7"));
  second->saveEditButton()->click();
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Not enough Rice in stock: 6.00 available, 7.00 in this "
                                        "sale. Lower the quantity or add stock first."));
  EXPECT_EQ(state().sales().size(), 1);
  EXPECT_EQ(engine.submitted.size(), 1);
  for (const char* name : {"itemField", "qtyField", "rateField"}) {
    QLineEdit* field = fields(openCard(page), name)[0];
    field->setFocus();
    field->selectAll();
    QTest::keyClick(field, Qt::Key_Backspace);
  }
  ASSERT_FALSE(page->anyUnsaved());

  // The staff member's own pending sale saved again unchanged passes the stock check.
  const SaleCardState* own = nullptr;
  for (const SaleCardHandle& card : page->cards()) {
    if (card->sale.saleId == pending.saleId) own = card.get();
  }
  ASSERT_NE(own, nullptr);
  page->toggleExpanded(own);
  processEvents();
  SnackBarHelper::close();
  cardOf(page, own)->saveEditButton()->click();  // "Edit"
  processEvents();
  ASSERT_TRUE(own->editing);
  cardOf(page, own)->saveEditButton()->click();  // "Save Sale"
  processEvents();
  EXPECT_EQ(snackText(), QString());
  EXPECT_FALSE(own->editing);
  EXPECT_EQ(engine.submitted.size(), 2);
  EXPECT_EQ(batchRemainders(), QList<double>{10});

  // The edit waits for the owner: the card shows the chip in place of review buttons.
  if (!own->expanded) page->toggleExpanded(own);
  processEvents();
  QLabel* editChip = cardOf(page, own)->findChild<QLabel*>("reviewChip");
  ASSERT_NE(editChip, nullptr);
  EXPECT_EQ(editChip->text(), QStringLiteral("Pending edit"));
  EXPECT_EQ(cardOf(page, own)->findChild<QToolButton*>("deleteSaleButton"), nullptr);
  page->toggleExpanded(own);

  // A second pending sale, deleted: the staff member can only ask the owner.
  fillRow(openCard(page), QStringLiteral("Rice"), QStringLiteral("2"));
  openCard(page)->saveEditButton()->click();
  processEvents();
  ASSERT_EQ(state().sales().size(), 2) << snackText().toStdString();
  const SaleCardState* other = nullptr;
  for (const SaleCardHandle& card : page->cards()) {
    if (card->isSaved() && card->sale.saleId != pending.saleId) other = card.get();
  }
  ASSERT_NE(other, nullptr);
  const qint64 number = other->sale.receiptNo;
  page->toggleExpanded(other);
  processEvents();
  QToolButton* remove = cardOf(page, other)->findChild<QToolButton*>("deleteSaleButton");
  ASSERT_NE(remove, nullptr);
  remove->click();
  processEvents();
  QWidget* dialog = navigator_->top()->content();
  EXPECT_EQ(dialog->findChild<QLabel*>("dialogTitle")->text(), QStringLiteral("Request Deletion"));
  EXPECT_EQ(dialog->findChild<QLabel*>("dialogText")->text(),
            QStringLiteral("Request deletion of Sale #%1? An admin must approve before it is "
                           "removed.")
                .arg(number));
  EXPECT_EQ(dialog->findChild<QPushButton*>("primaryButton")->text(), QStringLiteral("Request"));
  dialog->findChild<QPushButton*>("primaryButton")->click();
  processEvents();
  EXPECT_EQ(state().sales().size(), 2) << "a request keeps the sale";
  for (const Sale& sale : state().sales()) {
    if (sale.saleId == other->sale.saleId) {
      EXPECT_EQ(sale.reviewStatus, 1);
    }
  }
  EXPECT_EQ(batchRemainders(), QList<double>{10});
  SaleCartCard* shown = cardOf(page, other);
  ASSERT_NE(shown, nullptr);
  QLabel* chip = shown->findChild<QLabel*>("reviewChip");
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->text(), QStringLiteral("Pending delete"));
  EXPECT_EQ(shown->findChild<QToolButton*>("deleteSaleButton"), nullptr);
}

// A customer whose change waits for review offers the owner its decisions; a staff device shows
// only that it is pending, and a tap where the owner's buttons sit decides nothing.
TEST_F(SalesStaffTest, APendingCustomerOffersTheOwnerItsDecisionsAndStaffOnlyItsChip) {
  using Part = CustomerListDelegate::Part;
  Customer pending = customer(QStringLiteral("Bilal Brothers"));
  pending.reviewStatus = 2;
  pending.pendingAt = state().now();
  LocalStorageService::instance().upsertCustomer(pending);
  state().refreshLocalState();
  auto* page = new SalePage;
  navigator_->push(page);
  processEvents();
  page->setTab(0);
  const QModelIndex row = page->wholesaleList()->model()->index(0, 0);
  const QList<Part> decisions{Part::confirm, Part::restore, Part::revert};
  EXPECT_EQ(page->wholesaleDelegate()->partsOf(row), decisions);
  const QPoint confirmAt = page->wholesaleDelegate()->hitRect(row, Part::confirm).center();

  signInStaff();
  page->rebuild();
  processEvents();
  const QModelIndex staffRow = page->wholesaleList()->model()->index(0, 0);
  EXPECT_TRUE(page->wholesaleDelegate()->partsOf(staffRow).isEmpty());
  QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
  ShareService::renderAtOnePixelPerPoint(window_.get())
      .save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/sales_page_staff_pending_customer.png"));
  QTest::mouseClick(page->wholesaleList()->viewport(), Qt::LeftButton, {}, confirmAt);
  processEvents();
  for (const Customer& held : state().customers()) {
    if (held.customerId == pending.customerId) {
      EXPECT_EQ(held.reviewStatus, 2);
    }
  }
  EXPECT_EQ(snackText(), QString()) << "no refusal to read: nothing was offered";
}

// A staff member's draft card carries the card's delete, as the owner's does, whether or not the
// role may delete the shop's sales: dropping a sale never saved touches no record. Afterwards
// nothing holds the page open.
TEST_F(SalesStaffTest, ADraftCardIsDeletedFromItsHeaderAndThePageThenCloses) {
  stock(QStringLiteral("Rice"), 10, 40, QStringLiteral("l1"));
  const Customer ali = customer(QStringLiteral("Ali"));
  signInStaff();
  const std::pair<const char*, QStringList> roles[] = {
      {"with sales.delete", kAllSales},
      {"without sales.delete", {"sales.create", "sales.update", "customer_payments.create"}}};
  for (const auto& [what, keys] : roles) {
    SCOPED_TRACE(what);
    publish(keys);
    SaleFormPage* page = openForm(ali);
    SaleCartCard* card = openCard(page);
    ASSERT_NE(card, nullptr);
    ASSERT_FALSE(card->state().isSaved());
    fillRow(card, QStringLiteral("Rice"), QStringLiteral("2"));
    ASSERT_TRUE(page->anyUnsaved());
    for (const int width : {1280, 420}) {
      window_->resize(width, 800);
      processEvents();
      QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
      ShareService::renderAtOnePixelPerPoint(window_.get())
          .save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/sale_form_staff_draft_%1.png").arg(width));
    }
    auto* remove = openCard(page)->findChild<QToolButton*>(QStringLiteral("deleteSaleButton"));
    ASSERT_NE(remove, nullptr) << "the draft card offers no delete";
    EXPECT_TRUE(remove->isVisible());
    remove->click();
    processEvents();
    EXPECT_FALSE(page->anyUnsaved());
    EXPECT_TRUE(state().sales().isEmpty());
    const auto routes = navigator_->routes().size();
    navigator_->maybePop();
    processEvents();
    EXPECT_EQ(navigator_->routes().size(), routes - 1) << snackText().toStdString();
    window_->resize(1280, 800);
  }
}

}  // namespace
