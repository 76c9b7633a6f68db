// The purchase form's payments and documents: no pending payment, the cap in cents, an edit
// saved as one replace, delete, the method label, a staff device's delete request, and the
// receipt and out pass written as JPEGs under their names.
#include <QComboBox>
#include <QFontMetrics>

#include "purchases/purchase_screens_fixture.h"
#include "sales/sales_staff_fixture.h"

namespace {

using Part = PurchaseFormDelegate::Part;
using Role = PurchaseFormEntriesModel::Role;

// A party owed 100.00 for one saved row.
Purchase owed(const Party& p, const DateTime& at) {
  // The single row is 2.5 x 40 = 100.00 with nothing paid on it, and every balance expected by the
  // payment tests starts from that figure. Receipt number 4 also ends up in the suggested file
  // names of the documents.
  Purchase purchase;
  purchase.partyId = p.partyId;
  purchase.partyName = p.name;
  purchase.receiptNo = 4;
  purchase.date = at;
  purchase.lines = {PurchaseLine({.product = QStringLiteral("Rice"),
                                  .category = QStringLiteral("Bag"),
                                  .quantity = 2.5,
                                  .price = 40,
                                  .isSaved = true,
                                  .dateTime = at})};
  // A free function has no access to the fixture's state(), so it goes through the singleton and
  // returns the stored copy.
  AppState::instance().addPurchase(purchase);
  return AppState::instance().purchases().last();
}

// A payment being edited is a real widget set on its list row, while a saved one is only painted
// and has none. Null therefore means that no payment is open. Fetch the pointer again after each
// save attempt, as the list may have rebuilt its row widgets.
PaymentRowUI* openPaymentRow(PurchaseFormPage* page) {
  for (int row = 0; row < page->model()->rowCount(); ++row) {
    if (auto* widget =
            qobject_cast<PaymentRowUI*>(page->listView()->indexWidget(page->model()->index(row))))
      return widget;
  }
  return nullptr;
}

// Leaves out payments that are flagged as deleted, so the counts in the tests cover only those
// still in force.
QList<Payment> livePayments(AppState& app) {
  QList<Payment> live;
  for (const Payment& payment : app.payments()) {
    if (!payment.deleted) live << payment;
  }
  return live;
}

// Finds the first payment in the list, which is enough because these tests hold one at most.
// Without a payment the index is invalid, and callers can test for that with isValid().
QModelIndex paymentIndex(PurchaseFormPage* page) {
  for (int row = 0; row < page->model()->rowCount(); ++row) {
    const QModelIndex index = page->model()->index(row);
    if (index.data(Role::IsPaymentRole).toBool()) return index;
  }
  return {};
}

// Takes one payment through its whole life against a debt of 100.00: refused, saved, edited, left
// open and removed. The stored payments and the balance label are checked along the way, so a step
// that changed one without the other would show.
TEST_F(PurchaseScreensTest, PaymentsCappedInCentsEditedByReplaceAndDeleted) {
  const Party ali = party(QStringLiteral("Ali"));
  PurchaseFormPage* page = openForm(ali);
  page->addPaymentButton()->click();
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("There is no pending payment."));
  EXPECT_EQ(openPaymentRow(page), nullptr);
  // The party had no purchase when this form opened, so it is left and opened again once owed()
  // has stored one.
  back();
  owed(ali, clock.current);
  page = openForm(ali);
  EXPECT_EQ(page->balanceLabel()->text(), QStringLiteral("100.00"));

  page->addPaymentButton()->click();
  processEvents();
  PaymentRowUI* row = openPaymentRow(page);
  ASSERT_NE(row, nullptr);
  // Typed "abc" leaves the field empty; "1e400" cannot be typed at all.
  for (const char* refused : {"abc", "0", "."}) {
    type(row->amountField(), QString::fromLatin1(refused));
    row->saveButton()->click();
    processEvents();
    EXPECT_EQ(snackText(), QStringLiteral("Enter a valid payment amount")) << refused;
    // The row is looked up again because the refused save may have replaced its widget.
    row = openPaymentRow(page);
  }
  // One cent over the pending 100.00, the smallest amount that the cap must refuse.
  type(row->amountField(), QStringLiteral("100.01"));
  row->saveButton()->click();
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Amount exceeds pending balance (100.00)"));
  // None of the refused attempts may have stored a payment.
  EXPECT_TRUE(livePayments(state()).isEmpty());
  row = openPaymentRow(page);
  type(row->amountField(), QStringLiteral("100"));
  row->saveButton()->click();
  processEvents();
  ASSERT_EQ(livePayments(state()).size(), 1);
  // Held by value, because the edit further down replaces the stored payment and its number is
  // compared afterwards.
  const Payment first = livePayments(state())[0];
  // At zero the label changes to words instead of showing 0.00.
  EXPECT_EQ(page->balanceLabel()->text(), QStringLiteral("No pending balance"));
  EXPECT_EQ(openPaymentRow(page), nullptr);  // saved: painted
  // No method was picked in the row, so this is the default.
  EXPECT_EQ(paymentIndex(page).data(Role::MethodRole).toString(), QStringLiteral("Cash"));

  // Edit opens the row and keeps the stored payment; the cap allows the old amount back.
  clickPart(page, paymentIndex(page), Part::toggle);
  row = openPaymentRow(page);
  ASSERT_NE(row, nullptr);
  // Opening the row for editing must not delete the payment, or leaving without saving would lose
  // it.
  ASSERT_EQ(livePayments(state()).size(), 1);
  // Nothing is pending at this point, so the amount passes only because the old 100 is counted as
  // available again. Afterwards 100 - 60 leaves the 40.00 checked below.
  type(row->amountField(), QStringLiteral("60"));
  row->saveButton()->click();
  processEvents();
  ASSERT_EQ(livePayments(state()).size(), 1);
  EXPECT_EQ(livePayments(state())[0].amount, 60);
  // The same receipt number and a single live payment show that the edit replaced the old payment
  // and did not add another.
  EXPECT_EQ(livePayments(state())[0].receiptNo, first.receiptNo);
  EXPECT_EQ(page->balanceLabel()->text(), QStringLiteral("40.00"));

  // Leaving with a stored payment opened keeps it.
  clickPart(page, paymentIndex(page), Part::toggle);
  back();
  EXPECT_EQ(livePayments(state()).size(), 1);

  page = openForm(ali);
  clickPart(page, paymentIndex(page), Part::remove);
  EXPECT_TRUE(livePayments(state()).isEmpty());
  EXPECT_FALSE(paymentIndex(page).isValid());
  // With the payment of 60 removed, the whole 100.00 is owed again.
  EXPECT_EQ(page->balanceLabel()->text(), QStringLiteral("100.00"));
}

// A saved cheque payment keeps its method line whole at 420 pixels and at 1280: a narrow card
// puts the method before the date, which gives way instead.
TEST_F(PurchaseScreensTest, ASavedPaymentKeepsItsMethodLineInANarrowWindow) {
  const Party ali = party(QStringLiteral("Ali"), QStringLiteral("0300-1234567"));
  owed(ali, clock.current);
  state().addPayment(Payment{.receiptNo = state().nextPaymentNumber(),
                             .date = clock.current,
                             .partyId = ali.partyId,
                             .amount = 30,
                             .type = PaymentType::cheque,
                             .bankName = QStringLiteral("Meezan Bank"),
                             .chequeNumber = QStringLiteral("123")});
  PurchaseFormPage* page = openForm(ali);
  // The wide window comes first, so the narrow layout has to be reached by shrinking a page that
  // is already laid out.
  for (const int width : {1280, 420}) {
    SCOPED_TRACE(width);
    window_->resize(width, 800);
    // Keeps the event loop running for 250 ms, so that work delayed by the resize can finish
    // before any geometry is read.
    QTest::qWait(250);
    processEvents();
    const QModelIndex index = paymentIndex(page);
    const QString method = index.data(Role::MethodRole).toString();
    const QRect card = page->delegate()->cardOf(index);
    const SavedPaymentLayout layout = page->delegate()->paymentLayout(card, index);
    // Of the two widths only 420 may switch to the narrow layout.
    EXPECT_EQ(layout.narrow, width == 420);
    if (!layout.narrow) continue;
    // The text is measured in the list's own font. A rectangle at least that wide means the method
    // line is drawn without being shortened.
    EXPECT_GE(layout.method.width(),
              QFontMetrics(page->listView()->font()).horizontalAdvance(method))
        << method.toStdString() << " is cut";
    EXPECT_TRUE(card.contains(layout.method));
    // The wider method line must not run into the amount on the same card.
    EXPECT_FALSE(layout.method.intersects(layout.amount));
  }
}

// Runs both documents of one purchase row from the option dialog to a file on disk, then checks
// the printed cells without any widget. The two cases share one loop, and the out pass has an
// extra step for the driver and vehicle details.
TEST_F(PurchaseScreensTest, ChequeLabelAndTheDocumentsWrittenAsJpegs) {
  const Party ali = party(QStringLiteral("Ali"), QStringLiteral("0300-1234567"));
  const Purchase purchase = owed(ali, clock.current);
  state().addPayment(Payment{.receiptNo = state().nextPaymentNumber(),
                             .date = clock.current,
                             .partyId = ali.partyId,
                             .amount = 30,
                             .type = PaymentType::cheque,
                             .bankName = QStringLiteral("Meezan Bank"),
                             .chequeNumber = QStringLiteral("123")});
  PurchaseFormPage* page = openForm(ali);
  EXPECT_EQ(paymentIndex(page).data(Role::MethodRole).toString(),
            QStringLiteral("Cheque \u00B7 Meezan Bank #123"));

  struct Case {
    QString option;  // the "Select Option" button
    QString savedText;
    QString suggested;
  };
  const QList<Case> cases = {{QStringLiteral("Receipt"), QStringLiteral("Receipt saved to file"),
                              QStringLiteral("purchase_receipt_4.jpg")},
                             {QStringLiteral("Out Pass"), QStringLiteral("Out Pass saved to file"),
                              QStringLiteral("purchase_outpass_4.jpg")}};
  for (const Case& c : cases) {
    const QString path = dir_.filePath(c.suggested);
    // The scripted file dialog answers with this path, so it must be set before the save button is
    // clicked.
    dialogs_->answer = path;
    clickPart(page, rowOf(page, QStringLiteral("Rice")), Part::receipt);
    for (QPushButton* button : navigator_->top()->content()->findChildren<QPushButton*>()) {
      // Only the start of the text is compared, so a button may carry more text after its option's
      // name. The loop ends after the click because the top dialog may have changed by then.
      if (button->text().startsWith(c.option)) {
        button->click();
        break;
      }
    }
    processEvents();
    if (c.option == QStringLiteral("Out Pass")) {
      // Taken once and kept through both refusals, since the details dialog stays open until the
      // form is complete.
      QWidget* details = navigator_->top()->content();
      QPushButton* generate = nullptr;
      for (QPushButton* button : details->findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("Generate")) generate = button;
      }
      ASSERT_NE(generate, nullptr);
      // Each refusal first, then the details.
      auto* driverError = details->findChild<QLabel*>(QStringLiteral("driverError"));
      auto* vehicleError = details->findChild<QLabel*>(QStringLiteral("vehicleError"));
      // Both fields are empty here, yet the driver is reported first; the vehicle is complained
      // about only once a driver is given.
      generate->click();
      processEvents();
      EXPECT_TRUE(driverError->isVisible());
      EXPECT_EQ(driverError->text(), QStringLiteral("Please enter driver name"));
      type(details->findChild<QLineEdit*>(QStringLiteral("driverField")), QStringLiteral("Aslam"));
      generate->click();
      processEvents();
      EXPECT_TRUE(vehicleError->isVisible());
      EXPECT_EQ(vehicleError->text(), QStringLiteral("Please enter vehicle number"));
      type(details->findChild<QLineEdit*>(QStringLiteral("vehicleField")),
           QStringLiteral("LES-1234"));
      // With both details filled in, this third press gets through to the document and its save
      // button.
      generate->click();
      processEvents();
    }
    // Looked up on the new top entry, which is the finished document for either case.
    QPushButton* save =
        navigator_->top()->content()->findChild<QPushButton*>(QStringLiteral("receiptSaveButton"));
    ASSERT_NE(save, nullptr) << c.option.toStdString();
    save->click();
    processEvents();
    EXPECT_EQ(snackText(), c.savedText);
    EXPECT_EQ(dialogs_->suggestions.last(), c.suggested);
    // Reading the file back proves that a picture was written: a missing or unreadable file gives
    // a null image of size 0 x 0.
    EXPECT_EQ(QImage(path).size(), QSize(420, 594));
  }
  // What the documents print for the row.
  PurchaseRowUI row = purchaseRowFromLine(purchase.lines[0], false);
  const PurchaseReceiptContent content =
      buildPurchaseReceiptContent(purchaseReceiptInputFor(purchase, row));
  // The quantity of 2.5 and the price of 40 are printed with two decimals, and the last cell is
  // their product.
  EXPECT_EQ(content.cells[0], (QStringList{"Rice", "Bag", "2.50", "40.00", "100.00"}));
  // owed() puts no phone on the purchase, so this is the number that was given to the party.
  EXPECT_EQ(content.phoneText, QStringLiteral("Phone: 0300-1234567"));
}

// Builds on the staff fixture instead of PurchaseScreensTest, so it has to grant the purchase
// rights itself and does without helpers such as openForm() and clickPart().
class PurchaseStaffTest : public SalesStaffTest {
 protected:
  // The base goes first, and the rights are added to what it has set up. They are both put in the
  // granted set and published, as PurchaseScreensTest does.
  void SetUp() override {
    SalesStaffTest::SetUp();
    for (const QString& key : kAllPurchases) permissions.granted.insert(key);
    publish(kAllPurchases);
  }
};

TEST_F(PurchaseStaffTest, OnAStaffDeviceUnsavingAPaymentFilesTheDeleteRequest) {
  // Signing in comes before any data is made, so the party, the purchase and the payment are all
  // added in the staff session.
  signInStaff();
  state().addParty(QStringLiteral("Ali"), QStringLiteral("0300"));
  Party ali;
  for (const Party& p : state().parties()) {
    if (p.name == QStringLiteral("Ali")) ali = p;
  }
  owed(ali, clock.current);
  state().addPayment(Payment{.receiptNo = state().nextPaymentNumber(),
                             .date = clock.current,
                             .partyId = ali.partyId,
                             .amount = 30});
  auto* list = new PurchasePage;
  navigator_->push(list);
  processEvents();
  // The steps of openForm(), written out because this fixture does not have it.
  list->selectParty(ali);
  processEvents();
  auto* page = qobject_cast<PurchaseFormPage*>(navigator_->top()->content());
  ASSERT_NE(page, nullptr);
  const QModelIndex payment = paymentIndex(page);
  ASSERT_TRUE(payment.isValid());
  const QRect toggle = page->delegate()->hitRect(payment, Part::toggle);
  // An empty rectangle would mean that the part is not offered, and the click below would then hit
  // something else.
  ASSERT_FALSE(toggle.isEmpty());
  QTest::mouseClick(page->listView()->viewport(), Qt::LeftButton, {}, toggle.center());
  processEvents();
  // On the owner's device the same toggle opens the payment for editing. Here it files a request:
  // the chip appears, the payment stays saved and live, and its review status becomes 1.
  EXPECT_EQ(paymentIndex(page).data(Role::ReviewChipRole).toString(),
            QStringLiteral("Pending delete"));
  EXPECT_TRUE(paymentIndex(page).data(Role::SavedRole).toBool());
  ASSERT_EQ(livePayments(state()).size(), 1);
  EXPECT_EQ(livePayments(state())[0].reviewStatus, 1);
}

}  // namespace
