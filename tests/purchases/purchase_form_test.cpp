// The purchase form through its widgets: opening, saving rows to the inventory, the guard and
// refusals, edit and delete with Undo, following changes made elsewhere, and failed writes.
#include <QInputMethodEvent>

#include "pages/my_app.h"
#include "pages/sales/payment_row_ui.h"
#include "purchases/purchase_screens_fixture.h"
#include "support/double_click.h"
#include "support/painted_row.h"

namespace {

using Part = PurchaseFormDelegate::Part;

TEST_F(PurchaseScreensTest, ANewPartysFormOpensOneBlankRowAndLeavingStoresNothing) {
  const Party ali = party(QStringLiteral("Ali"));
  PurchaseFormPage* page = openForm(ali);
  ASSERT_EQ(page->model()->rowCount(), 1);
  EXPECT_EQ(titles(page), QStringList{QStringLiteral("Row 1")});
  PurchaseRowCard* card = openCard(page);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->categoryField()->currentText(), QStringLiteral("Bag"));
  EXPECT_EQ(page->receiptChip()->text(), QStringLiteral("Receipt #: 1"));
  EXPECT_EQ(page->balanceLabel()->text(), QStringLiteral("No pending balance"));
  back();
  EXPECT_NE(qobject_cast<PurchasePage*>(navigator_->top()->content()), nullptr);
  EXPECT_TRUE(state().purchases().isEmpty());
}

// Blank rows that "Add Row" closes on the empty draft are drafts, not saved purchases: each is
// named by its place and shows its time in the draft orange, where a saved row shows its
// product and a grey time.
TEST_F(PurchaseScreensTest, BlankRowsClosedByAddRowReadAsDrafts) {
  PurchaseFormPage* page = openForm(party(QStringLiteral("Ali")));
  page->addRowButton()->click();
  page->addRowButton()->click();
  processEvents();
  ASSERT_EQ(page->model()->rowCount(), 3);
  const auto dateColour = [page](const QModelIndex& index) {
    const auto painted = paintListRow(page->listView(), page->delegate(), index);
    const QString date = index.data(PurchaseFormEntriesModel::SubtitleRole).toString();
    for (const PaintedTexts::Run& run : painted->runs()) {
      if (run.text.contains(date)) return run.colour.name();
    }
    return QStringLiteral("not drawn");
  };
  for (const int width : {1280, 420}) {
    SCOPED_TRACE(width);
    window_->resize(width, 800);
    processEvents();
    for (const QString& title : {QStringLiteral("Row 2"), QStringLiteral("Row 3")}) {
      const QModelIndex index = rowOf(page, title);
      ASSERT_TRUE(index.isValid()) << titles(page).join(QStringLiteral(" | ")).toStdString();
      EXPECT_EQ(page->listView()->indexWidget(index), nullptr) << "the row is closed";
      const auto painted = paintListRow(page->listView(), page->delegate(), index);
      EXPECT_TRUE(painted->texts().contains(title))
          << painted->texts().join(QStringLiteral(" | ")).toStdString();
      EXPECT_FALSE(painted->texts().contains(QStringLiteral("New Item")));
      EXPECT_EQ(dateColour(index), QStringLiteral("#e64a19"));
    }
    QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
    window_->grab().save(
        QStringLiteral(QUORVANE_SCREENSHOT_DIR "/purchase_blank_drafts_%1.png").arg(width));
  }

  typeRow(openCard(page), QStringLiteral("Rice"), QStringLiteral("10"), QStringLiteral("40"));
  saveOpenRow(page);
  const QModelIndex saved = rowOf(page, QStringLiteral("Rice"));
  ASSERT_TRUE(saved.isValid()) << titles(page).join(QStringLiteral(" | ")).toStdString();
  EXPECT_EQ(dateColour(saved), QColor(Qt::darkGray).name());
}

// Quantity, rate, pay and sale price take digits and one point only: a minus sign or an exponent
// letter is refused as it is typed; a figure past 1,000,000,000,000 stays whole, to be refused.
TEST_F(PurchaseScreensTest, NumberFieldsTakeDigitsAndOnePointOnly) {
  PurchaseFormPage* page = openForm(party(QStringLiteral("Ali")));
  PurchaseRowCard* card = openCard(page);
  ASSERT_NE(card, nullptr);
  const std::pair<const char*, const char*> typedAndShown[] = {
      {"-250", "250"},
      {"abc1e3", "13"},
      {"2e1", "21"},
      {"99999999999999999999", "99999999999999999999"}};
  for (QLineEdit* field :
       {card->qtyField(), card->rateField(), card->payField(), card->salePriceField()}) {
    // Each field on its own: quantity times rate is a row total with a ceiling of its own.
    card->qtyField()->clear();
    card->rateField()->clear();
    for (const auto& [typed, shown] : typedAndShown) {
      type(field, QString::fromLatin1(typed));
      EXPECT_EQ(field->text(), QString::fromLatin1(shown))
          << field->objectName().toStdString() << " " << typed;
    }
  }
}

// Two fast taps on "Save Row" make one purchase row, and on a payment's "Save" one payment.
TEST_F(PurchaseScreensTest, ADoubleClickOnASaveButtonMakesOneRecord) {
  PurchaseFormPage* page = openForm(party(QStringLiteral("Ali")));
  PurchaseRowCard* card = openCard(page);
  ASSERT_NE(card, nullptr);
  typeRow(card, QStringLiteral("Rice"), QStringLiteral("10"), QStringLiteral("40"));
  doubleClick(card->saveButton());
  processEvents();
  ASSERT_EQ(state().purchases().size(), 1);
  EXPECT_EQ(state().purchases()[0].lines.size(), 1) << "Save Row";

  page->findChild<QPushButton*>(QStringLiteral("addPaymentButton"))->click();
  processEvents();
  auto* payment = page->findChild<PaymentRowUI*>();
  ASSERT_NE(payment, nullptr);
  type(payment->amountField(), QStringLiteral("100"));
  doubleClick(payment->saveButton());
  processEvents();
  EXPECT_EQ(state().payments().size(), 1) << "payment Save";
}

TEST_F(PurchaseScreensTest, RowsSavedToTheInventoryWithTheirChecksAndGuard) {
  const Party ali = party(QStringLiteral("Ali"));
  PurchaseFormPage* page = openForm(ali);
  page->addToInventorySwitch()->click();
  processEvents();
  EXPECT_TRUE(state().purchaseAddToInventoryNotifier.value());
  PurchaseRowCard* card = openCard(page);
  ASSERT_TRUE(card->salePriceField()->isVisibleTo(card));  // the blank draft followed

  // Each refusal, in order; nothing stored, the typed texts stay.
  typeRow(card, QStringLiteral("Rice"), QStringLiteral("abc"), QStringLiteral("100"));
  saveOpenRow(page);
  EXPECT_EQ(snackText(), QStringLiteral("Please enter valid product, qty, and rate"));
  card = openCard(page);
  type(card->qtyField(), QStringLiteral("10"));
  saveOpenRow(page);
  EXPECT_EQ(snackText(), QStringLiteral("Please enter sale price when adding to inventory"));
  card = openCard(page);
  type(card->salePriceField(), QStringLiteral("150"));
  type(card->payField(), QStringLiteral("1000.01"));
  saveOpenRow(page);
  EXPECT_EQ(snackText(), QStringLiteral("Pay amount cannot exceed total (1000.00)"));
  EXPECT_TRUE(state().purchases().isEmpty());
  card = openCard(page);
  EXPECT_EQ(card->productField()->text(), QStringLiteral("Rice"));

  // The guard: a quantity that brings the total below the pay goes back to "10".
  type(card->payField(), QStringLiteral("500"));
  type(card->qtyField(), QStringLiteral("4"));
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Qty would reduce total to 400.00, which is less than "
                                        "paid (500.00). Clear pay amount first."));
  card = openCard(page);
  EXPECT_EQ(card->qtyField()->text(), QStringLiteral("10"));

  saveOpenRow(page);
  ASSERT_NE(heldPurchaseOf(ali.partyId), nullptr);
  EXPECT_EQ(liveBatchesOf(QStringLiteral("Rice")), 1);
  EXPECT_DOUBLE_EQ(itemQuantity(QStringLiteral("Rice")), 10);
  EXPECT_EQ(page->balanceLabel()->text(), QStringLiteral("500.00"));

  page->addRowButton()->click();
  processEvents();
  clock.current = clock.current.addDays(1);
  typeRow(openCard(page), QStringLiteral("Rice"), QStringLiteral("10"), QStringLiteral("120"), {},
          QStringLiteral("150"));
  saveOpenRow(page);
  EXPECT_EQ(liveBatchesOf(QStringLiteral("Rice")), 2);
  EXPECT_DOUBLE_EQ(itemQuantity(QStringLiteral("Rice")), 20);
  EXPECT_EQ(page->totalLabel()->text(), QStringLiteral("2200.00"));
  const QModelIndex first = rowOf(page, QStringLiteral("Rice"));
  EXPECT_EQ(first.data(PurchaseFormEntriesModel::QtyRole).toString(), QStringLiteral("Qty: 10.0"));
  EXPECT_EQ(first.data(PurchaseFormEntriesModel::SaleRole).toString(),
            QStringLiteral("Sale: 150.00"));
  ASSERT_EQ(heldPurchaseOf(ali.partyId)->lines.size(), 2);
}

TEST_F(PurchaseScreensTest, EditOfASoldRowIsRefusedAndDeleteWithUndoBringsEverythingBack) {
  const Party ali = party(QStringLiteral("Ali"));
  PurchaseFormPage* page = openForm(ali);
  page->addToInventorySwitch()->click();
  typeRow(openCard(page), QStringLiteral("Rice"), QStringLiteral("10"), QStringLiteral("100"), {},
          QStringLiteral("150"));
  saveOpenRow(page);
  page->addRow();
  typeRow(openCard(page), QStringLiteral("Dal"), QStringLiteral("5"), QStringLiteral("80"), {},
          QStringLiteral("90"));
  saveOpenRow(page);
  const Purchase stored = *heldPurchaseOf(ali.partyId);
  const QString riceLine = stored.lines[1].lineId;
  const QString dalLine = stored.lines[0].lineId;
  ASSERT_EQ(stored.lines[1].product, QStringLiteral("Rice"));

  // A linked expense line, then the expense sheet rewritten with a new row in front.
  FactoryExpense sheet;
  sheet.date = clock.current;
  sheet.lines = {ExpenseLine{.name = QStringLiteral("Freight"),
                             .expenseValue = 40,
                             .isSaved = true,
                             .linkedPurchaseId = stored.purchaseId,
                             .linkedPurchaseProduct = QStringLiteral("Dal"),
                             .linkedPurchaseLineId = dalLine}};
  state().addFactoryExpense(sheet);

  // Selling 3 Rice makes its row's Edit refused; the row stays saved.
  const Customer buyer = customer(QStringLiteral("Walk-in"));
  Sale sale;
  sale.customerId = buyer.customerId;
  sale.customerName = buyer.name;
  sale.date = clock.current;
  sale.receiptNo = 1;
  SaleLine line = sales_fixtures::line(QStringLiteral("Rice"), 3, 200);
  sale.lines = {line};
  state().addSale(sale);
  page->toggleRowSaved(riceLine);
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Items already sold, please delete sale rows first."));
  EXPECT_TRUE(page->rowById(riceLine)->isSaved);

  // Delete Dal: its stock and its expense line go; Undo brings all three back.
  clickPart(page, rowOf(page, QStringLiteral("Dal")), Part::remove);
  EXPECT_EQ(snackText(), QStringLiteral("Row deleted"));
  EXPECT_EQ(liveBatchesOf(QStringLiteral("Dal")), 0);
  EXPECT_TRUE(state().factoryExpenses()[0].lines[0].deleted);
  EXPECT_EQ(heldPurchaseOf(ali.partyId)->lines.size(), 1);
  FactoryExpense rewritten = state().factoryExpenses()[0];
  rewritten.lines.prepend(
      ExpenseLine{.name = QStringLiteral("Tea"), .expenseValue = 5, .isSaved = true});
  state().addFactoryExpense(rewritten);

  QPushButton* undo = SnackBarHelper::current()->findChild<QPushButton*>();
  ASSERT_NE(undo, nullptr);
  undo->click();
  processEvents();
  EXPECT_TRUE(rowOf(page, QStringLiteral("Dal")).isValid());
  EXPECT_EQ(liveBatchesOf(QStringLiteral("Dal")), 1);
  EXPECT_DOUBLE_EQ(itemQuantity(QStringLiteral("Dal")), 5);
  EXPECT_EQ(heldPurchaseOf(ali.partyId)->lines.size(), 2);
  const QList<ExpenseLine>& lines = state().factoryExpenses()[0].lines;
  ASSERT_EQ(lines.size(), 2);
  EXPECT_FALSE(lines[1].deleted);
  EXPECT_EQ(lines[1].name, QStringLiteral("Freight"));
}

TEST_F(PurchaseScreensTest, ALaterChangeElsewhereReloadsAndKeepsATypedRow) {
  const Party ali = party(QStringLiteral("Ali"));
  PurchaseFormPage* page = openForm(ali);
  typeRow(openCard(page), QStringLiteral("Rice"), QStringLiteral("2"), QStringLiteral("10"));
  saveOpenRow(page);
  const qint64 reloadsBefore = page->model()->rowCount();
  EXPECT_EQ(reloadsBefore, 1);  // the page's own save did not bring back a stale copy
  page->addRow();
  type(openCard(page)->productField(), QStringLiteral("Half typed"));

  // Another screen (or a sync) changes the purchase later.
  clock.current = clock.current.addSeconds(60);
  Purchase changed = *heldPurchaseOf(ali.partyId);
  changed.lines[0].quantity = 7;
  state().addPurchase(changed);
  processEvents();
  EXPECT_EQ(titles(page), (QStringList{QStringLiteral("Rice"), QStringLiteral("Half typed")}));
  EXPECT_EQ(rowOf(page, QStringLiteral("Rice")).data(PurchaseFormEntriesModel::QtyRole).toString(),
            QStringLiteral("Qty: 7.0"));
  EXPECT_EQ(openCard(page)->productField()->text(), QStringLiteral("Half typed"));
}

TEST_F(PurchaseScreensTest, ARefusedWriteIsShownStoresNothingAndBackOffersToDiscard) {
  const Party ali = party(QStringLiteral("Ali"));
  PurchaseFormPage* page = openForm(ali);
  engine.refusal = QStringLiteral("This device's slot is held by another device.");
  typeRow(openCard(page), QStringLiteral("Rice"), QStringLiteral("2"), QStringLiteral("10"));
  saveOpenRow(page);
  // The fake engine refuses with a bare exception: its text goes to the log, never the screen.
  EXPECT_EQ(snackText(), QStringLiteral("Error: Something went wrong. Please try again."));
  EXPECT_TRUE(state().purchases().isEmpty());
  PurchaseRowCard* card = openCard(page);
  ASSERT_NE(card, nullptr);  // the row stays open and unsaved, with its texts
  EXPECT_EQ(card->saveButton()->text(), QStringLiteral("Save Row"));
  EXPECT_EQ(card->qtyField()->text(), QStringLiteral("2"));

  back();
  auto* title = navigator_->top()->content()->findChild<QLabel*>(QStringLiteral("dialogTitle"));
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), QStringLiteral("Could not save this purchase"));
  QPushButton* stay = nullptr;
  QPushButton* discard = nullptr;
  for (QPushButton* button : navigator_->top()->content()->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("Stay")) stay = button;
    if (button->text() == QStringLiteral("Discard changes")) discard = button;
  }
  ASSERT_NE(stay, nullptr);
  ASSERT_NE(discard, nullptr);
  discard->click();
  processEvents();
  EXPECT_NE(qobject_cast<PurchasePage*>(navigator_->top()->content()), nullptr);
  EXPECT_TRUE(state().purchases().isEmpty());
}

// A saved row named in Urdu with a number is painted in the order it was typed, at either
// width: read right to left, "1kg" stands to the left of "چینی".
TEST_F(PurchaseScreensTest, AnUrduProductWithANumberIsPaintedInItsOwnOrder) {
  const QString sugar = QStringLiteral("چینی 1kg");
  PurchaseFormPage* page = openForm(party(QStringLiteral("Ali")));
  PurchaseRowCard* card = openCard(page);
  ASSERT_NE(card, nullptr);
  // Urdu arrives as the input method commits it; key events carry Latin letters only.
  card->productField()->setFocus();
  QInputMethodEvent commit;
  commit.setCommitString(sugar);
  QApplication::sendEvent(card->productField(), &commit);
  QTest::keyClick(card->productField(), Qt::Key_Escape);
  type(card->qtyField(), QStringLiteral("8"));
  type(card->rateField(), QStringLiteral("120"));
  saveOpenRow(page);
  for (const int width : {1280, 420}) {
    SCOPED_TRACE(width);
    window_->resize(width, 800);
    processEvents();
    const QModelIndex index = rowOf(page, sugar);
    ASSERT_TRUE(index.isValid()) << titles(page).join(QStringLiteral(" | ")).toStdString();
    const auto painted = paintListRow(page->listView(), page->delegate(), index);
    EXPECT_TRUE(urduNameKeepsItsOrder(*painted, QStringLiteral("چینی"), QStringLiteral("kg")));
  }
}

}  // namespace

// Leaving a purchase whose new row holds only part of a line (a product without quantity or
// rate) would lose what was typed: Esc, as the main window binds it, and the Back arrow both ask
// first. Stay keeps the row as typed; Discard changes leaves and stores nothing.
TEST_F(PurchaseScreensTest, LeavingAHalfTypedRowAsksFirstByEscAndByBack) {
  MyApp root(RootHooks{}, std::chrono::hours(1));
  root.resize(1280, 800);
  root.show();
  root.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
  navigator_ = &root.navigator();
  const struct {
    const char* how;
    const char* product;
    const char* qty;
    const char* rate;
  } cases[] = {
      {"esc", "Rice", "", ""},
      {"back arrow", "Rice", "", ""},
      {"esc", "Rice", "4", ""},
      {"back arrow", "", "4", "120"},
  };
  const Party ali = party(QStringLiteral("Ali"));
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.how) + " " + c.product + "/" + c.qty + "/" + c.rate);
    PurchaseFormPage* page = openForm(ali);
    ASSERT_NE(page, nullptr);
    PurchaseRowCard* card = openCard(page);
    ASSERT_NE(card, nullptr);
    // Typed field by field: the fixture's typeRow closes the product list with Esc, which here
    // would be the back action itself.
    type(card->productField(), QString::fromUtf8(c.product));
    type(card->qtyField(), QString::fromUtf8(c.qty));
    type(card->rateField(), QString::fromUtf8(c.rate));
    processEvents();
    const auto leave = [&] {
      if (std::string(c.how) == "esc") {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
      } else {
        page->findChild<QToolButton*>(QStringLiteral("backButton"))->click();
      }
      processEvents();
    };
    const auto answer = [&](const QString& text) {
      for (QPushButton* button : navigator_->top()->content()->findChildren<QPushButton*>()) {
        if (button->text() == text) return button;
      }
      return static_cast<QPushButton*>(nullptr);
    };

    leave();
    ASSERT_NE(answer(QStringLiteral("Stay")), nullptr) << "left without asking";
    ASSERT_NE(answer(QStringLiteral("Discard changes")), nullptr);
    answer(QStringLiteral("Stay"))->click();
    processEvents();
    ASSERT_EQ(navigator_->top()->content(), page);
    EXPECT_EQ(openCard(page)->productField()->text(), QString::fromUtf8(c.product));
    EXPECT_EQ(openCard(page)->qtyField()->text(), QString::fromUtf8(c.qty));

    leave();
    ASSERT_NE(answer(QStringLiteral("Discard changes")), nullptr);
    answer(QStringLiteral("Discard changes"))->click();
    processEvents();
    EXPECT_NE(qobject_cast<PurchasePage*>(navigator_->top()->content()), nullptr);
    EXPECT_TRUE(state().purchases().isEmpty());
    navigator_->popRouteOf(navigator_->top()->content());
    processEvents();
  }

  // A stored row whose quantity is cleared keeps its stored line when the purchase is written:
  // the clearing is what leaving would lose, so Esc asks too, and Discard keeps the stored line.
  Purchase stored;
  stored.partyId = ali.partyId;
  stored.partyName = ali.name;
  stored.receiptNo = 1;
  stored.lines = {PurchaseLine({.product = QStringLiteral("Sugar"), .quantity = 5, .price = 40})};
  state().addPurchase(stored);
  PurchaseFormPage* page = openForm(ali);
  ASSERT_NE(page, nullptr);
  const QString lineId = stored.lines[0].lineId;
  page->toggleExpanded(lineId);
  processEvents();
  ASSERT_NE(page->cardFor(lineId), nullptr);
  QLineEdit* qty = page->cardFor(lineId)->qtyField();
  qty->setFocus();
  qty->selectAll();
  QTest::keyClick(qty, Qt::Key_Backspace);
  processEvents();
  ASSERT_TRUE(qty->text().isEmpty());
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  processEvents();
  QPushButton* discard = nullptr;
  for (QPushButton* button : navigator_->top()->content()->findChildren<QPushButton*>()) {
    if (button->text() == QStringLiteral("Discard changes")) discard = button;
  }
  ASSERT_NE(discard, nullptr) << "a cleared quantity was left without asking";
  discard->click();
  processEvents();
  ASSERT_NE(heldPurchaseOf(ali.partyId), nullptr);
  EXPECT_EQ(heldPurchaseOf(ali.partyId)->lines[0].quantity, 5);

  navigator_ = nullptr;
  setAppNavigator(nullptr);
}
