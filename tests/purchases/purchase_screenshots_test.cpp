// Pictures of the purchase and expense screens with seeded data and a fixed clock, written to
// the build's screenshots folder for a person to look at; the test checks size and content.
#include <QDir>

#include "pages/expenses/expense_page.h"
#include "pages/expenses/expense_row_card.h"
#include "pages/expenses/expense_rows_model.h"
#include "pages/expenses/factory_expense_list.h"
#include "purchases/purchase_screens_fixture.h"
#include "support/image_checks.h"
#include "widgets/expense_receipt.h"
#include "widgets/purchase_receipt.h"

namespace {

// Fills the state with seeded data, opens the screens through the navigator and saves what they
// look like as PNG files. Pages go through shoot(), which resizes the window and renders it once
// per size; receipts go through saveDocument(), which renders the widget alone. Both check the
// pixel size and that the picture is not flat, so a blank page fails even when nobody looks at the
// files. Each test calls seed() first, because the pages, links and receipts are built from its
// party and purchase.
class PurchaseScreenshotsTest : public PurchaseScreensTest {
 protected:
  // The size goes into the file name, so purchase_page at 1280 by 800 becomes
  // purchase_page_1280x800.png and the sizes do not overwrite one another.
  void shoot(const QString& name, const QList<QSize>& sizes) {
    // Makes missing parent folders too and succeeds when the folder is already there.
    QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
    for (const QSize size : sizes) {
      window_->resize(size);
      // Lets the layout follow the new size before the window is rendered.
      processEvents();
      // One pixel per point keeps the picture the same size on a scaled display, which the
      // comparison with the asked size depends on.
      const QImage shot = ShareService::renderAtOnePixelPerPoint(window_.get());
      EXPECT_EQ(shot.size(), size);
      EXPECT_FALSE(isFlat(shot));
      shot.save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/%1_%2x%3.png")
                    .arg(name)
                    .arg(size.width())
                    .arg(size.height()));
    }
  }
  // The document is not put in the window or resized here, so it must come to 420 by 594 by
  // itself.
  static void saveDocument(QWidget* document, const QString& name) {
    const QImage shot = ShareService::renderAtOnePixelPerPoint(document);
    EXPECT_EQ(shot.size(), QSize(420, 594));
    EXPECT_FALSE(isFlat(shot));
    shot.save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/%1.png").arg(name));
  }
  // Two parties, one with two saved rice rows, a payment and an open row being typed.
  Party seed() {
    const Party ali = party(QStringLiteral("Ali Traders"), QStringLiteral("0300-1234567"));
    // An empty phone is passed explicitly, since leaving it out would give the helper's default
    // number.
    party(QStringLiteral("Bilal & Sons"), QString());
    // Set before the purchase is added, so the setting agrees with the rows, which are marked as
    // added to the inventory.
    state().setPurchaseAddToInventory(true);
    Purchase purchase;
    purchase.partyId = ali.partyId;
    purchase.partyName = ali.name;
    purchase.receiptNo = 1;
    purchase.date = clock.current;
    // The first pass gives Sugar, 10 x 100 = 1000 with nothing paid, dated two days back. The
    // second gives Basmati Rice, 25 x 120 = 3000 with 500 paid, dated one day back.
    for (int i = 0; i < 2; ++i) {
      purchase.lines.append(
          PurchaseLine({.product = i ? QStringLiteral("Basmati Rice") : QStringLiteral("Sugar"),
                        .category = QStringLiteral("KG"),
                        .quantity = 10.0 + i * 15,
                        .price = 100.0 + i * 20,
                        .salePrice = 150,
                        .paidAmount = i ? 500.0 : 0.0,
                        .addToInventory = true,
                        .isSaved = true,
                        .syncedToInventory = true,
                        .dateTime = clock.current.addDays(-2 + i)}));
    }
    state().addPurchase(purchase);
    // Dated an hour after the Basmati Rice row, so the payment falls on the same day but later.
    // The row being typed is not part of the seed; the test adds it on the form.
    Payment payment{.receiptNo = state().nextPaymentNumber(),
                    .date = clock.current.addDays(-1).addSeconds(3600),
                    .partyId = ali.partyId,
                    .amount = 250,
                    .type = PaymentType::cheque,
                    .bankName = QStringLiteral("Meezan Bank"),
                    .chequeNumber = QStringLiteral("123")};
    state().addPayment(payment);
    return ali;
  }
};

TEST_F(PurchaseScreenshotsTest, PurchasePagesAndDocuments) {
  const Party ali = seed();
  auto* list = new PurchasePage;
  navigator_->push(list);
  shoot(QStringLiteral("purchase_page"), {QSize(1280, 800), QSize(420, 800)});

  PurchaseFormPage* page = openForm(ali);
  // Typed but not saved, so the picture shows the open card with its values: 4 at 450 with 1000
  // paid and a sale price of 520.
  typeRow(openCard(page), QStringLiteral("Cooking Oil"), QStringLiteral("4"), QStringLiteral("450"),
          QStringLiteral("1000"), QStringLiteral("520"));
  shoot(QStringLiteral("purchase_form"), {QSize(1280, 800), QSize(420, 800)});

  const PurchaseRowUI row = *page->rowById(page->currentPurchase().lines[1].lineId);
  PurchaseReceiptInput input = purchaseReceiptInputFor(page->currentPurchase(), row);
  PurchaseReceipt receipt(input);
  saveDocument(&receipt, QStringLiteral("purchase_receipt_420x594"));
  // The same input serves for the out pass; only this flag and the two details differ from the
  // receipt.
  input.isOutPass = true;
  input.driverName = QStringLiteral("Aslam Khan");
  input.vehicleNumber = QStringLiteral("LES-1234");
  PurchaseReceipt outPass(input);
  saveDocument(&outPass, QStringLiteral("purchase_outpass_420x594"));
}

TEST_F(PurchaseScreenshotsTest, ExpensePageWithALinkedRowAndTheOpenPicker) {
  seed();
  const Purchase& purchase = state().purchases().last();
  FactoryExpense sheet;
  sheet.date = clock.current;
  // The first line is tied to the Basmati Rice row through the purchase id, the line id and the
  // product name, all read from the stored purchase. The other two have no link, so both kinds of
  // row appear in the picture.
  sheet.lines = {ExpenseLine{.name = QStringLiteral("Freight to warehouse"),
                             .expenseValue = 1500,
                             .isSaved = true,
                             .dateTime = clock.current.addDays(-1),
                             .linkedPurchaseId = purchase.purchaseId,
                             .linkedPurchaseProduct = purchase.lines[1].product,
                             .linkedPurchaseLineId = purchase.lines[1].lineId},
                 ExpenseLine{.name = QStringLiteral("Electricity bill"),
                             .expenseValue = 8200.5,
                             .isSaved = true,
                             .dateTime = clock.current.addDays(-3)},
                 ExpenseLine{.name = QStringLiteral("Tea for staff"),
                             .expenseValue = 350,
                             .isSaved = true,
                             .dateTime = clock.current.addDays(-4)}};
  state().addFactoryExpense(sheet);
  auto* page = new ExpensePage;
  navigator_->push(page);
  processEvents();
  FactoryExpenseList* list = page->list();
  ExpenseRowCard* blank = nullptr;
  // Stops at the first row that holds an editing card, which is the blank one to type into.
  for (int row = 0; row < list->model()->rowCount() && !blank; ++row) {
    blank = qobject_cast<ExpenseRowCard*>(list->listView()->indexWidget(list->model()->index(row)));
  }
  ASSERT_NE(blank, nullptr);
  type(blank->nameField(), QStringLiteral("Diesel"));
  QTest::keyClick(blank->nameField(), Qt::Key_Escape);
  type(blank->valueField(), QStringLiteral("2400"));
  shoot(QStringLiteral("expense_page"), {QSize(1280, 800), QSize(420, 800)});

  // The picker is addressed by the row's seq and not by its position in the list.
  list->togglePurchaseLink(list->rows()[1].seq);
  // The name must match the party made by seed(), so that the picker has a purchase to offer.
  list->choosePickerParty(list->rows()[1].seq, QStringLiteral("Ali Traders"));
  // Brings the third row to the bottom edge, so the opened picker is in view for the picture.
  list->listView()->scrollTo(list->model()->index(2), QAbstractItemView::PositionAtBottom);
  shoot(QStringLiteral("expense_link_picker"), {QSize(1280, 800), QSize(420, 800)});

  ExpenseReceiptInput input;
  // A receipt covers one expense, here the linked freight line, and takes its date from that line,
  // a day before the sheet's own.
  input.lines = {sheet.lines[0]};
  input.date = sheet.lines[0].dateTime;
  input.appName = QStringLiteral("Quorvane Traders");
  ExpenseReceipt receipt(input);
  saveDocument(&receipt, QStringLiteral("expense_receipt_420x594"));
}

}  // namespace
