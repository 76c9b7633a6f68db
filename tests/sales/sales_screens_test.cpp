// The sales screens against the real business state over a temporary store: what a person
// sees after typing, saving, paying, selling and printing.
#include <QListWidget>
#include <QThread>

#include "pages/page_registry.h"
#include "sales/sales_screens_fixture.h"
#include "support/double_click.h"
#include "support/image_checks.h"
#include "widgets/memory_text_field.h"
#include "widgets/screen_messages.h"

namespace {

// A mouse event as the window system stamps it: made at `timestamp` milliseconds.
void sendMouse(QWidget* widget, QPoint at, QEvent::Type type, quint64 timestamp) {
  // A release names the left button as the one that changed but reports no button still held, as a
  // real release does.
  QMouseEvent event(type, at, widget->mapToGlobal(at), Qt::LeftButton,
                    type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton,
                    Qt::NoModifier);
  // The stamp is set by hand so that a test can choose when a tap was made, apart from when it is
  // delivered.
  event.setTimestamp(timestamp);
  // sendEvent delivers before it returns, so the event can live on the stack.
  QApplication::sendEvent(widget, &event);
}

// Stocks 5 and 10 bags of Cement in two batches, the first a day older, and sells 7 together with
// 2 of Sand. The sale must use up the older batch, total 2150 and leave the form with nothing
// unsaved.
TEST_F(SalesScreensTest, AWholesaleSaleOfTwoLinesTakesTheOldestBatchFirst) {
  stock(QStringLiteral("Cement"), 5, 100, QStringLiteral("l1"), -2);
  stock(QStringLiteral("Cement"), 10, 120, QStringLiteral("l2"), -1);
  stock(QStringLiteral("Sand"), 20, 10, QStringLiteral("l3"), -1);
  const Customer ali = customer(QStringLiteral("Ali Traders"));
  SaleFormPage* page = openForm(ali);
  SaleCartCard* card = openCard(page);
  ASSERT_NE(card, nullptr) << "a blank expanded card on top";

  type(fields(card, "itemField")[0], QStringLiteral("Cement"));
  type(fields(card, "qtyField")[0], QStringLiteral("7"));
  type(fields(card, "rateField")[0], QStringLiteral("300"));
  card->addProduct();
  // The card is fetched again after the row is added, so that index 1 below is read from the card
  // now standing in the list.
  card = openCard(page);
  type(fields(card, "itemField")[1], QStringLiteral("Sand"));
  type(fields(card, "qtyField")[1], QStringLiteral("2"));
  type(fields(card, "rateField")[1], QStringLiteral("25"));
  EXPECT_TRUE(page->anyUnsaved());
  // The same button serves as "Save Sale" on a card being edited and as "Edit" on a stored one;
  // here it saves.
  card->saveEditButton()->click();
  processEvents();

  ASSERT_EQ(state().sales().size(), 1);
  const Sale& saved = state().sales()[0];
  EXPECT_EQ(saved.lines.size(), 2);
  // 7 × 300 is 2100 and 2 × 25 is 50, which makes the 2150.00 that the folded row and the form's
  // total show further down.
  EXPECT_DOUBLE_EQ(saved.totalWithTax(), 7 * 300 + 2 * 25);
  QList<double> cementLeft;
  for (const StockBatch& batch : state().stockBatches()) {
    if (batch.productName == QLatin1String("Cement")) cementLeft << batch.remainingQuantity;
  }
  // The 7 sold take all 5 of the first batch and 2 of the second, so 5 and 10 become 0 and 8. The
  // comparison also relies on the emptied batch staying in the list.
  EXPECT_EQ(cementLeft, (QList<double>{0, 8})) << "the older batch is emptied first";
  for (const Item& item : state().items()) {
    if (item.name == QLatin1String("Cement")) {
      // The item's own quantity must agree with its batches: 15 bought less 7 sold is 8.
      EXPECT_EQ(item.quantity, 8);
    }
  }

  // The saved card folds to its number and total; a new blank card stands on top.
  bool foundFolded = false;
  // The saved sale is looked for by its title, because the new blank card shares the list and its
  // place should not matter.
  for (int row = 0; row < page->model()->rowCount(); ++row) {
    const QModelIndex index = page->model()->index(row);
    if (index.data(SaleFormEntriesModel::TitleRole).toString() ==
        QStringLiteral("Sale #%1").arg(saved.receiptNo)) {
      foundFolded = true;
      EXPECT_FALSE(index.data(SaleFormEntriesModel::ExpandedRole).toBool());
      EXPECT_EQ(index.data(SaleFormEntriesModel::TotalRole).toString(),
                QStringLiteral("Total 2150.00"));
      EXPECT_EQ(index.data(SaleFormEntriesModel::SavedRole).toString(), QStringLiteral("(saved)"));
    }
  }
  // Without this flag the checks inside the loop would pass unseen if no row had the title.
  EXPECT_TRUE(foundFolded);
  EXPECT_FALSE(page->anyUnsaved());
  EXPECT_EQ(page->totalLabel()->text(), QStringLiteral("2150.00"));
}

// Two rows that each fit the stock of 10 must be refused when together they ask for 11, and the
// refusal must leave stock, sales and the typed card untouched.
TEST_F(SalesScreensTest, AnOverStockRowIsRefusedWithNothingStored) {
  stock(QStringLiteral("Rice"), 10, 50, QStringLiteral("l1"));
  const Customer ali = customer(QStringLiteral("Ali"));
  SaleFormPage* page = openForm(ali);
  SaleCartCard* card = openCard(page);
  ASSERT_NE(card, nullptr);
  type(fields(card, "itemField")[0], QStringLiteral("Rice"));
  type(fields(card, "qtyField")[0], QStringLiteral("6"));
  card->addProduct();
  card = openCard(page);
  // Written in lower case on purpose: "rice" has to count against the same stock as "Rice", or the
  // two rows would look like different products.
  type(fields(card, "itemField")[1], QStringLiteral("rice"));
  type(fields(card, "qtyField")[1], QStringLiteral("5"));
  card->saveEditButton()->click();
  processEvents();
  // The figures fit the first row: 10 in stock less the 5 asked for by the second row leaves 5 for
  // its 6.
  EXPECT_EQ(snackText(), QStringLiteral("Not enough Rice in stock: 5.00 available, 6.00 in this "
                                        "sale. Lower the quantity or add stock first."));
  EXPECT_TRUE(state().sales().isEmpty());
  EXPECT_EQ(state().items()[0].quantity, 10);
  card = openCard(page);
  ASSERT_NE(card, nullptr) << "the card stays open";
  EXPECT_TRUE(card->state().editing);
  // The typed quantity is still there after the refusal, so the person can correct it instead of
  // typing the sale again.
  EXPECT_EQ(fields(card, "qtyField")[1]->text(), QStringLiteral("5"));
}

// Quantities that leave no usable number must stop the save with a message. The cases share one
// page, which also shows that a refused save leaves the card usable for the next try.
TEST_F(SalesScreensTest, BadNumbersAreRefusedBeforeAnythingIsStored) {
  stock(QStringLiteral("Rice"), 100, 50, QStringLiteral("l1"));
  const Customer ali = customer(QStringLiteral("Ali"));
  SaleFormPage* page = openForm(ali);
  // A minus sign cannot be typed at all (NumberFieldsRefuseTheMinusSignAsTyped).
  // Nor an exponent letter: typed "1e400" reads 1400 (NumberFieldsTakeDigitsAndOnePointOnly).
  const std::pair<const char*, const char*> cases[] = {
      {"NaN", "Please add at least one valid product"},
      {"abc", "Please add at least one valid product"},
      {"", "Please add at least one valid product"},
  };
  for (const auto& [qty, message] : cases) {
    SaleCartCard* card = openCard(page);
    ASSERT_NE(card, nullptr);
    type(fields(card, "itemField")[0], QStringLiteral("Rice"));
    // Erased first: the field refuses letters as typed, so they could not replace the text.
    QLineEdit* qtyField = fields(card, "qtyField")[0];
    // For the empty case type() sends no key, so whatever the field held would survive without
    // this Backspace.
    qtyField->setFocus();
    qtyField->selectAll();
    QTest::keyClick(qtyField, Qt::Key_Backspace);
    type(qtyField, QString::fromUtf8(qty));
    // The rate is filled with a good figure so that the quantity is the one thing wrong with the
    // row.
    type(fields(card, "rateField")[0], QStringLiteral("5"));
    card->saveEditButton()->click();
    processEvents();
    EXPECT_EQ(snackText(), QString::fromUtf8(message)) << qty;
    // Checked in each round, so that a case that stored something is named by its own quantity.
    EXPECT_TRUE(state().sales().isEmpty()) << qty;
  }
}

// Quantity, rate and payment amount take digits and one point only: a minus sign or an exponent
// letter is refused as it is typed, so the text never turns into another number ("-250" reads
// 250, "1e3" reads 13); a figure past 1,000,000,000,000 stays whole as typed, to be refused.
const std::pair<const char*, const char*> kTypedAndShown[] = {
    {"-250", "250"},
    {"abc1e3", "13"},
    {"2e1", "21"},
    {"1E2", "12"},
    {"1.5.0", "1.50"},
    {"99999999999999999999", "99999999999999999999"},
    {"1000000000000", "1000000000000"},
};

// Runs the same table of typed and shown texts through quantity, rate and payment amount, so the
// three fields cannot drift apart in what they accept.
TEST_F(SalesScreensTest, NumberFieldsTakeDigitsAndOnePointOnly) {
  stock(QStringLiteral("Rice"), 100, 50, QStringLiteral("l1"));
  const Customer ali = customer(QStringLiteral("Ali"));
  SaleFormPage* page = openForm(ali);
  SaleCartCard* card = openCard(page);
  ASSERT_NE(card, nullptr);
  for (const char* name : {"qtyField", "rateField"}) {
    // Each field on its own: quantity times rate is a row total with a ceiling of its own.
    for (const char* other : {"qtyField", "rateField"}) fields(card, other)[0]->clear();
    for (const auto& [typed, shown] : kTypedAndShown) {
      // The old text is selected and the first accepted key replaces it. For "abc1e3" the letters
      // a, b and c are refused, 1 replaces the selection, e is refused and 3 follows, giving "13".
      type(fields(card, name)[0], QString::fromLatin1(typed));
      EXPECT_EQ(fields(card, name)[0]->text(), QString::fromLatin1(shown)) << name << " " << typed;
    }
  }
  // A sale on credit, so a payment row can open.
  Sale credit;
  // Stored straight through the state, since this test is about the fields and not about how a
  // credit sale is typed.
  credit.customerId = ali.customerId;
  credit.customerName = ali.name;
  credit.date = clock.current;
  credit.receiptNo = state().nextSaleNumber();
  SaleLine line;
  line.itemName = QStringLiteral("Rice");
  line.quantity = 5;
  line.rate = 100;
  line.isSaved = true;
  // Marks the line as sold on credit, so its 5 × 100 stays owed as the customer's balance.
  line.isLoan = true;
  credit.lines = {line};
  state().addSale(credit);
  processEvents();
  // Opens the payment editor inside the sale form's list, which is why it is then looked up under
  // the list view.
  page->tryAddPaymentRow();
  auto* payment = page->listView()->findChild<PaymentRowUI*>();
  ASSERT_NE(payment, nullptr);
  for (const auto& [typed, shown] : kTypedAndShown) {
    type(payment->amountField(), QString::fromLatin1(typed));
    EXPECT_EQ(payment->amountField()->text(), QString::fromLatin1(shown)) << typed;
  }
}

// A credit sale of 5 × 100 leaves 500 owed. A payment just above that must be refused and store
// nothing, and one of 200 must bring the balance to 300.
TEST_F(SalesScreensTest, APaymentLowersTheBalanceAndTheCapRefusesMore) {
  stock(QStringLiteral("Rice"), 100, 50, QStringLiteral("l1"));
  const Customer ali = customer(QStringLiteral("Ali"));
  Sale credit;
  credit.customerId = ali.customerId;
  credit.customerName = ali.name;
  credit.date = clock.current;
  credit.receiptNo = state().nextSaleNumber();
  SaleLine line;
  line.itemName = QStringLiteral("Rice");
  line.quantity = 5;
  line.rate = 100;
  line.isSaved = true;
  line.isLoan = true;
  credit.lines = {line};
  state().addSale(credit);
  SaleFormPage* page = openForm(ali);
  // The balance is read before any payment, so the later 300.00 is known to come from the payment.
  EXPECT_EQ(page->balanceLabel()->text(), QStringLiteral("500.00"));

  page->tryAddPaymentRow();
  // Looks the editor up at each use rather than keeping one pointer, as the list may replace its
  // widgets between steps.
  auto rowWidget = [&]() -> PaymentRowUI* { return page->listView()->findChild<PaymentRowUI*>(); };
  ASSERT_NE(rowWidget(), nullptr);
  // One hundredth above the balance, so the cap is tested right at its edge.
  type(rowWidget()->amountField(), QStringLiteral("500.01"));
  rowWidget()->saveButton()->click();
  EXPECT_EQ(snackText(), QStringLiteral("Amount exceeds pending balance (500.00)"));
  EXPECT_TRUE(state().customerPayments().isEmpty());

  // Typed into the payment row that the refusal left open.
  type(rowWidget()->amountField(), QStringLiteral("200"));
  rowWidget()->saveButton()->click();
  processEvents();
  ASSERT_EQ(state().customerPayments().size(), 1);
  // No method was chosen, so this is the default. The state keeps it as "cash" and the list shows
  // it as "Cash".
  EXPECT_EQ(state().customerPayments()[0].method, QStringLiteral("cash"));
  EXPECT_EQ(page->balanceLabel()->text(), QStringLiteral("300.00"));
  bool shown = false;
  for (int row = 0; row < page->model()->rowCount(); ++row) {
    const QModelIndex index = page->model()->index(row);
    // Sales and payments share this model, so sale rows are passed over before the payment's title
    // and summary are read.
    if (!index.data(SaleFormEntriesModel::IsPaymentRole).toBool()) continue;
    shown = true;
    EXPECT_EQ(index.data(SaleFormEntriesModel::TitleRole).toString(), QStringLiteral("Payment #1"));
    EXPECT_EQ(index.data(SaleFormEntriesModel::SummaryRole).toString(), QStringLiteral("Cash"));
  }
  EXPECT_TRUE(shown);
}

// Prints from a card that has not been saved: first an out pass written to a file, then a receipt
// whose file dialog gives no path.
TEST_F(SalesScreensTest, ReceiptAndOutPassAreSavedAsJpeg) {
  stock(QStringLiteral("Rice"), 100, 50, QStringLiteral("l1"));
  const Customer ali = customer(QStringLiteral("City Hardware"));
  SaleFormPage* page = openForm(ali);
  SaleCartCard* card = openCard(page);
  ASSERT_NE(card, nullptr);
  type(fields(card, "itemField")[0], QStringLiteral("Rice"));
  type(fields(card, "qtyField")[0], QStringLiteral("2"));
  type(fields(card, "rateField")[0], QStringLiteral("75"));
  // The card already carries its receipt number before saving. It is read here because the
  // suggested file name must contain it.
  const qint64 number = card->state().sale.receiptNo;

  const QString path = dir_.filePath(QStringLiteral("outpass.jpg"));
  // The scripted dialog returns this path in place of asking a person.
  dialogs_->answer = path;
  card->findChild<QPushButton*>(QStringLiteral("receiptButton"))->click();
  processEvents();
  // Asked anew at each step, because the option list, the details form and the preview take turns
  // on top of the navigator.
  auto top = [&] { return navigator_->top()->content(); };
  top()->findChild<QPushButton*>(QStringLiteral("outpassOption"))->click();
  processEvents();
  auto* details = qobject_cast<OutPassDialog*>(top());
  ASSERT_NE(details, nullptr);
  // Called with both fields empty, so it must stay on this dialog and show both errors.
  details->generate();
  // isVisibleTo() tells whether the label would show if the dialog were shown, so the check does
  // not depend on the dialog's own visibility.
  EXPECT_TRUE(details->findChild<QLabel*>(QStringLiteral("driverError"))->isVisibleTo(details));
  EXPECT_TRUE(details->findChild<QLabel*>(QStringLiteral("vehicleError"))->isVisibleTo(details));
  details->driverField()->setText(QStringLiteral(" Bashir "));
  details->vehicleField()->setText(QStringLiteral("LES-1"));
  details->generate();
  processEvents();
  top()->findChild<QPushButton*>(QStringLiteral("receiptSaveButton"))->click();
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Out Pass saved to file"));
  // The suggestion is built from the kind of paper, the receipt number and the customer's name.
  EXPECT_EQ(dialogs_->suggestions.last(),
            QStringLiteral("sale_outpass_%1_City Hardware.jpg").arg(number));
  // A missing file or one that is not JPEG loads as a null image of size 0 by 0, so the size check
  // below covers those failures too.
  const QImage decoded(path, "JPG");
  EXPECT_EQ(decoded.size(), QSize(420, 594));

  // With no answer the dialog behaves as if it gave no file, which the page must report instead of
  // claiming a save.
  dialogs_->answer.reset();
  card = openCard(page);
  card->findChild<QPushButton*>(QStringLiteral("receiptButton"))->click();
  processEvents();
  top()->findChild<QPushButton*>(QStringLiteral("receiptOption"))->click();
  processEvents();
  top()->findChild<QPushButton*>(QStringLiteral("receiptSaveButton"))->click();
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Unable to save Receipt"));
  EXPECT_TRUE(state().sales().isEmpty()) << "printing an unsaved sale stores nothing";
}

// The form must refuse to close while a card holds typed text, and must close once that text is
// gone.
TEST_F(SalesScreensTest, PopGuardKeepsAFormWithUnsavedCards) {
  const Customer ali = customer(QStringLiteral("Ali"));
  SaleFormPage* page = openForm(ali);
  SaleCartCard* card = openCard(page);
  ASSERT_NE(card, nullptr);
  // An item name alone is enough to count as unsaved; no quantity or rate is needed.
  type(fields(card, "itemField")[0], QStringLiteral("Rice"));
  const int routes = static_cast<int>(navigator_->routes().size());
  navigator_->maybePop();
  // The number of routes tells whether the form was closed: it stays the same when refused and
  // drops by one at the second try.
  EXPECT_EQ(navigator_->routes().size(), routes);
  EXPECT_EQ(snackText(), QStringLiteral("Please save or delete unsaved sales"));
  QLineEdit* item = fields(openCard(page), "itemField")[0];
  item->setFocus();
  item->selectAll();
  // Emptied by key, because type() with an empty text would send nothing and leave "Rice"
  // standing.
  QTest::keyClick(item, Qt::Key_Backspace);
  navigator_->maybePop();
  EXPECT_EQ(navigator_->routes().size(), routes - 1);
}

// One click sells one unit and takes the badge from 3 to 2. A hold on undo that ends early changes
// nothing; a hold of full length brings the unit back.
TEST_F(SalesScreensTest, QuickSellSellsOneUnitAndAFullHoldUndoesIt) {
  stock(QStringLiteral("Soap"), 3, 20, QStringLiteral("l1"));
  SaleFormPage* page = openRetailQuickSell();
  QuickSellPanel* panel = page->quickSellPanel();
  ASSERT_NE(panel, nullptr);
  // Shortened so that the test need not wait long. The waits below depend on it: 60 ms is well
  // under 300 and 400 is over it.
  panel->setHoldDuration(std::chrono::milliseconds(300));
  const QModelIndex soap = panel->model()->index(0);
  EXPECT_EQ(soap.data(QuickSellModel::BadgeRole).toString(), QStringLiteral("3 left"));
  // The sell and undo parts are painted by the delegate and are not widgets, so the click goes to
  // the viewport at the spot the delegate reports.
  QTest::mouseClick(panel->grid()->viewport(), Qt::LeftButton, {},
                    panel->delegate()->hitRect(soap, QuickSellDelegate::Part::sell).center());
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Sold 1 × Soap"));
  EXPECT_EQ(panel->model()->index(0).data(QuickSellModel::BadgeRole).toString(),
            QStringLiteral("2 left"));

  // Measured after the sale, from the row as it stands now.
  const QPoint undo =
      panel->delegate()->hitRect(panel->model()->index(0), QuickSellDelegate::Part::undo).center();
  QTest::mousePress(panel->grid()->viewport(), Qt::LeftButton, {}, undo);
  QTest::qWait(60);
  QTest::mouseRelease(panel->grid()->viewport(), Qt::LeftButton, {}, undo);
  // Waits past the full 300 ms after the early release, so a hold timer that was left running
  // would fire here and be caught.
  QTest::qWait(400);
  EXPECT_EQ(state().sales().size(), 1) << "a short hold does nothing";
  QTest::mousePress(panel->grid()->viewport(), Qt::LeftButton, {}, undo);
  // The button stays down while this waits. The event loop runs meanwhile, so the hold can
  // complete, and the release follows only after the message has come.
  QTRY_COMPARE_WITH_TIMEOUT(snackText(), QStringLiteral("Undid sale of Soap"), 3000);
  QTest::mouseRelease(panel->grid()->viewport(), Qt::LeftButton, {}, undo);
  EXPECT_EQ(panel->model()->index(0).data(QuickSellModel::BadgeRole).toString(),
            QStringLiteral("3 left"));
}

// A name written right to left reads as typed inside a message's left-to-right line:
// "چینی 1kg" keeps "1kg" on its left instead of tearing into "1 چینیkg".
TEST_F(SalesScreensTest, QuickSellMessagesKeepAnUrduNameInItsTypedOrder) {
  // Mixes right-to-left letters with a number and Latin letters, the kind of name whose parts can
  // change places when painted.
  const QString name = u"چینی 1kg"_qs;
  stock(name, 3, 20, QStringLiteral("l1"));
  SaleFormPage* page = openRetailQuickSell();
  QuickSellPanel* panel = page->quickSellPanel();
  ASSERT_NE(panel, nullptr);
  QTest::mouseClick(
      panel->grid()->viewport(), Qt::LeftButton, {},
      panel->delegate()->hitRect(panel->model()->index(0), QuickSellDelegate::Part::sell).center());
  processEvents();
  // Only the start is compared as text, since the message may carry more than the plain name to
  // keep its order.
  EXPECT_TRUE(snackText().startsWith(QStringLiteral("Sold 1 × "))) << snackText().toStdString();
  // Checked on the painted bar: a label's text() gives the characters in stored order and would
  // look right even when the screen shows them torn apart.
  EXPECT_TRUE(urduNameKeepsItsOrder(*paintedSnackBar(), u"چینی"_qs, QStringLiteral("kg")));

  ASSERT_EQ(state().items().size(), 1);
  // Undone directly through the panel, without the hold, because this test is about the message
  // and not about the gesture.
  panel->undoLastForItem(state().items().first().itemId);
  processEvents();
  EXPECT_TRUE(snackText().startsWith(QStringLiteral("Undid sale of ")))
      << snackText().toStdString();
  EXPECT_TRUE(urduNameKeepsItsOrder(*paintedSnackBar(), u"چینی"_qs, QStringLiteral("kg")));
}

// The sale form's header names its customer at the left, across from "Balance", whichever way
// the name is written.
TEST_F(SalesScreensTest, TheFormHeaderNamesAnUrduCustomerWhereOtherNamesStand) {
  // Each name gets a form of its own. The Latin name sets the expected place and the Urdu one must
  // stand in the same place.
  for (const QString& name : {QStringLiteral("Ali Traders"), u"احمد علی"_qs}) {
    SCOPED_TRACE(name.toStdString());
    SaleFormPage* page = openForm(customer(name));
    auto* label = page->findChild<QLabel*>(QStringLiteral("customerName"));
    ASSERT_NE(label, nullptr);
    // In a label hardly wider than the name, left and right alignment would look the same and the
    // check would prove nothing.
    ASSERT_GT(label->width(), 300) << "room enough for the name to stand apart from its side";
    PaintedTexts painted(label->size());
    label->render(&painted);
    ASSERT_FALSE(painted.runs().isEmpty());
    // Starts at the far right and moves to the leftmost painted run. A right-aligned name would
    // give roughly the label's width less the name's width, far above the 2 px allowed.
    int left = label->width();
    for (const PaintedTexts::Run& run : painted.runs()) left = std::min(left, run.at.left());
    EXPECT_LE(left, 2) << "the name starts " << left << " px into a " << label->width()
                       << " px label";
  }
}

// The records' refusals that quote a name keep a right-to-left one in its typed order too.
TEST_F(SalesScreensTest, RefusalsQuotingAnUrduNameKeepItInItsTypedOrder) {
  // These two keys are not in the fixture's list; the test goes beyond customers to a party and an
  // item made by hand.
  grant({"parties.create", "inventory.update"});
  const QString name = u"چینی 1kg"_qs;
  // The first customer, party and item of this name are accepted. They are what makes each second
  // try below a duplicate.
  state().addCustomer(name, QStringLiteral("0300"), std::nullopt);
  state().addParty(name, QStringLiteral("0300"));
  state().createManualItem(Item{.name = name, .quantity = 2, .price = 3});
  // Pairs the word a refusal must begin with and the call that should be refused.
  const struct {
    const char* refusal;
    std::function<void()> act;
  } cases[] = {
      {"Customer", [&] { state().addCustomer(name, QStringLiteral("0301"), std::nullopt); }},
      {"Party", [&] { state().addParty(name, QStringLiteral("0301")); }},
      {"Item", [&] { state().createManualItem(Item{.name = name, .quantity = 1}); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.refusal);
    try {
      c.act();
      ADD_FAILURE() << "not refused";
      // Nothing was refused, so there is no message to check, and the bar could still hold the one
      // from the case before.
      continue;
    } catch (const std::exception& error) {
      // Shows the caught error the way the screens do, so the painted result covers the path from
      // the record's refusal to the bar.
      showScreenError(window_.get(), error);
    }
    processEvents();
    EXPECT_TRUE(snackText().startsWith(QString::fromLatin1(c.refusal)))
        << snackText().toStdString();
    EXPECT_TRUE(urduNameKeepsItsOrder(*paintedSnackBar(), u"چینی"_qs, QStringLiteral("kg")));
  }
}

// Two fast taps on a save button make one record: Quick Sell's "Sell", the sale card's "Save
// Sale" and a payment row's "Save" each take a double-click as one click.
TEST_F(SalesScreensTest, ADoubleClickOnASaveButtonMakesOneRecord) {
  // Ten in stock leaves plenty for extra sales, so a second record would not be hidden by a
  // refusal for lack of stock.
  stock(QStringLiteral("Soap"), 10, 20, QStringLiteral("l1"));
  SaleFormPage* quick = openRetailQuickSell();
  QuickSellPanel* panel = quick->quickSellPanel();
  ASSERT_NE(panel, nullptr);
  doubleClick(
      panel->grid()->viewport(),
      panel->delegate()->hitRect(panel->model()->index(0), QuickSellDelegate::Part::sell).center());
  processEvents();
  EXPECT_EQ(state().sales().size(), 1) << "Quick Sell";
  EXPECT_EQ(panel->model()->index(0).data(QuickSellModel::BadgeRole).toString(),
            QStringLiteral("9 left"));

  const Customer ali = customer(QStringLiteral("Ali"));
  SaleFormPage* page = openForm(ali);
  SaleCartCard* card = openCard(page);
  ASSERT_NE(card, nullptr);
  type(fields(card, "itemField")[0], QStringLiteral("Soap"));
  type(fields(card, "qtyField")[0], QStringLiteral("1"));
  type(fields(card, "rateField")[0], QStringLiteral("25"));
  doubleClick(card->saveEditButton());
  processEvents();
  // One from Quick Sell and one from the card. A card that took both clicks as saves would make it
  // 3.
  EXPECT_EQ(state().sales().size(), 2) << "Save Sale";

  Sale credit;
  credit.customerId = ali.customerId;
  credit.customerName = ali.name;
  credit.date = clock.current;
  credit.receiptNo = state().nextSaleNumber();
  SaleLine line;
  line.itemName = QStringLiteral("Soap");
  line.quantity = 1;
  // The credit of 100 covers two payments of 40, so the balance cap could not refuse a second one.
  // The count of 1 below therefore comes from the button's handling of the double-click.
  line.rate = 100;
  line.isSaved = true;
  line.isLoan = true;
  credit.lines = {line};
  state().addSale(credit);
  processEvents();
  page->tryAddPaymentRow();
  auto* payment = page->listView()->findChild<PaymentRowUI*>();
  ASSERT_NE(payment, nullptr);
  type(payment->amountField(), QStringLiteral("40"));
  doubleClick(payment->saveButton());
  processEvents();
  EXPECT_EQ(state().customerPayments().size(), 1) << "payment Save";
}

// The sale runs on the screen thread. A second tap made while it ran waits in the queue and is
// taken after it, however long the sale took: it makes no second sale. A tap made after the sale
// ended sells again. (Times are those of the taps, as the window system stamps them.)
TEST_F(SalesScreensTest, QuickSellIgnoresATapMadeWhileItsSaleRan) {
  // Uses chosen time stamps to tell a tap made during a sale from one made after it, though both
  // are delivered once the sale is over.
  stock(QStringLiteral("Soap"), 10, 20, QStringLiteral("l1"));
  SaleFormPage* quick = openRetailQuickSell();
  QuickSellPanel* panel = quick->quickSellPanel();
  ASSERT_NE(panel, nullptr);
  // A slow store: each sale takes 600 ms of the screen thread.
  const QMetaObject::Connection slow = QObject::connect(
      &state().salesVersion, &ChangeNotifier::changed, [] { QThread::msleep(600); });
  QWidget* viewport = panel->grid()->viewport();
  const QPoint sell =
      panel->delegate()->hitRect(panel->model()->index(0), QuickSellDelegate::Part::sell).center();
  // Sends a whole tap, pressed at the given time and released 40 ms later, and then lets the
  // screen settle.
  const auto tap = [&](quint64 pressedAt) {
    sendMouse(viewport, sell, QEvent::MouseButtonPress, pressedAt);
    sendMouse(viewport, sell, QEvent::MouseButtonRelease, pressedAt + 40);
    processEvents();
  };
  // An arbitrary starting point; what counts is the distance of the later taps from it.
  const quint64 start = 50'000'000;
  // Returns after the sale with its 600 ms sleep has run, so the next tap arrives late but carries
  // a stamp from within the sale.
  tap(start);
  tap(start + 500);  // made 0.5 s in, while the first sale still ran
  EXPECT_EQ(state().sales().size(), 1);
  // Two seconds after the start lies well beyond the 600 ms sale, so this tap has to count.
  tap(start + 2000);  // made after it ended
  // Removed once the timed taps are done, so later changes to the sales no longer sleep.
  QObject::disconnect(slow);
  EXPECT_EQ(state().sales().size(), 2);
  // Two sales from ten leave 8, so the ignored tap took no stock either.
  EXPECT_EQ(panel->model()->index(0).data(QuickSellModel::BadgeRole).toString(),
            QStringLiteral("8 left"));
}

// A double-click on "Sell" makes one sale, and takes nothing with it: the window system sends
// press, release, then a double-click in place of the second press and its release. The sale
// of the first tap rebuilds the grid, so the grid never sees the second tap as its own; a tap
// made after the sale ended, however late, sells again.
TEST_F(SalesScreensTest, QuickSellSellsOnEachTapMadeAfterADoubleClick) {
  stock(QStringLiteral("Soap"), 10, 20, QStringLiteral("l1"));
  SaleFormPage* quick = openRetailQuickSell();
  QuickSellPanel* panel = quick->quickSellPanel();
  ASSERT_NE(panel, nullptr);
  QWidget* viewport = panel->grid()->viewport();
  const QPoint sell =
      panel->delegate()->hitRect(panel->model()->index(0), QuickSellDelegate::Part::sell).center();
  // Events are processed after each single step, which gives the grid the chance to rebuild
  // between the parts of the double-click.
  const auto send = [&](QEvent::Type type, quint64 at) {
    sendMouse(viewport, sell, type, at);
    processEvents();
  };
  const quint64 start = 80'000'000;
  send(QEvent::MouseButtonPress, start);
  send(QEvent::MouseButtonRelease, start + 40);
  // Stands in for the second press, 150 ms after the first, and is followed by its own release at
  // 190 ms.
  send(QEvent::MouseButtonDblClick, start + 150);
  send(QEvent::MouseButtonRelease, start + 190);
  EXPECT_EQ(state().sales().size(), 1) << "the double-click";
  // One tap soon after the double-click and one much later: neither may be swallowed as a leftover
  // of it.
  for (const quint64 later : {1500, 4000}) {
    send(QEvent::MouseButtonPress, start + later);
    send(QEvent::MouseButtonRelease, start + later + 40);
  }
  // One sale from the double-click and one from each of the two later taps make 3, and 10 less 3
  // leaves the 7 on the badge.
  EXPECT_EQ(state().sales().size(), 3) << "a sale for each later tap";
  EXPECT_EQ(panel->model()->index(0).data(QuickSellModel::BadgeRole).toString(),
            QStringLiteral("7 left"));
}

// Covers the wholesale tab: the balance line of a customer who owes nothing, the search, the text
// for an empty result, and a picture of the page.
TEST_F(SalesScreensTest, SalePageListsWholesaleCustomersWithBalances) {
  customer(QStringLiteral("Ali Traders"));
  customer(QStringLiteral("Bilal"));
  auto* page = new SalePage;
  navigator_->push(page);
  processEvents();
  page->setTab(0);
  QListView* list = page->wholesaleList();
  ASSERT_EQ(list->model()->rowCount(), 2);
  EXPECT_EQ(list->model()->index(0, 0).data(CustomerListModel::BalanceLineRole).toString(),
            QStringLiteral("No pending balance"));
  // The lower-case "bil" must find "Bilal" and leave out "Ali Traders". The count is read straight
  // away, so the filter has to act as the text changes.
  page->searchField()->setText(QStringLiteral("bil"));
  EXPECT_EQ(list->model()->rowCount(), 1);
  page->searchField()->setText(QStringLiteral("zzz"));
  EXPECT_EQ(page->emptyLabel()->text(), QStringLiteral("No customers found"));
  QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
  // Brings the whole list back, so the picture shows customers and not the empty result.
  page->searchField()->clear();
  processEvents();
  // Rendered at one pixel per point, so the size is 1280 by 800 whatever the scaling of the
  // display.
  const QImage shot = ShareService::renderAtOnePixelPerPoint(window_.get());
  EXPECT_EQ(shot.size(), QSize(1280, 800));
  shot.save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/sales_page_wholesale.png"));
}

// Draws a form holding a stored credit sale, a payment and an open card of three taxed rows, at a
// wide and a narrow window size.
TEST_F(SalesScreensTest, SaleFormScreenshotsWideAndNarrow) {
  stock(QStringLiteral("Cement"), 50, 100, QStringLiteral("l1"));
  stock(QStringLiteral("Sand"), 50, 10, QStringLiteral("l2"));
  stock(QStringLiteral("Bricks"), 500, 5, QStringLiteral("l3"));
  const Customer ali = customer(QStringLiteral("City Hardware"));
  Sale credit;
  credit.customerId = ali.customerId;
  credit.customerName = ali.name;
  credit.date = clock.current.addDays(-1);
  credit.receiptNo = state().nextSaleNumber();
  SaleLine first;
  first.itemName = QStringLiteral("Cement");
  first.quantity = 2;
  first.rate = 300;
  first.isSaved = true;
  first.isLoan = true;
  credit.lines = {first};
  state().addSale(credit);
  CustomerPayment paid;
  paid.customerName = ali.name;
  paid.customerId = ali.customerId;
  // A minute after the sale, so the two entries have a clear order in time. The 250 pays part of
  // the 2 × 300 owed.
  paid.date = clock.current.addDays(-1).addSeconds(60);
  paid.amount = 250;
  // Unlike the plain "cash" elsewhere, this method holds three parts separated by bars.
  paid.method = QStringLiteral("cheque|Meezan Bank|0042");
  state().addCustomerPayment(paid);

  SaleFormPage* page = openForm(ali);
  SaleCartCard* card = openCard(page);
  ASSERT_NE(card, nullptr);
  const char* rows[][3] = {{"Cement", "3", "310"}, {"Sand", "10", "25"}, {"Bricks", "200", "12"}};
  for (int i = 0; i < 3; ++i) {
    // The blank card already has its first row, so a row is added only for the second and third
    // products.
    if (i > 0) card->addProduct();
    card = openCard(page);
    // Written straight into the row's state, on the card just fetched; the fields typed below
    // belong to the same row.
    card->state().rows[i].taxPercentage = 17;
    type(fields(card, "itemField")[i], QString::fromUtf8(rows[i][0]));
    type(fields(card, "qtyField")[i], QString::fromUtf8(rows[i][1]));
    type(fields(card, "rateField")[i], QString::fromUtf8(rows[i][2]));
  }
  QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
  for (const QSize size : {QSize(1280, 800), QSize(420, 800)}) {
    window_->resize(size);
    processEvents();
    const QImage shot = ShareService::renderAtOnePixelPerPoint(window_.get());
    EXPECT_EQ(shot.size(), size);
    // A page that failed to paint would still have the right size, so the picture must also show
    // more than one flat surface.
    EXPECT_FALSE(isFlat(shot));
    shot.save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/sale_form_%1x%2.png")
                  .arg(size.width())
                  .arg(size.height()));
  }
}

// The unfolded card is a widget inside the list: the list must give it its whole height after
// every change of its rows, or the rows below the header are cut off.
TEST_F(SalesScreensTest, AnUnfoldedCardShowsAllItsRowsInTheList) {
  // Goes through opening, adding two rows and choosing credit at both widths, and measures the
  // card after each step.
  const Customer ali = customer(QStringLiteral("Ali"));
  for (const QSize size : {QSize(1280, 800), QSize(420, 800)}) {
    SCOPED_TRACE(size.width());
    window_->resize(size);
    SaleFormPage* page = openForm(ali);
    QWidget* viewport = page->listView()->viewport();
    // The asserts in here end just this helper, not the test, so the later steps still run and
    // report under their own step name.
    const auto expectWholeCardShown = [&](const char* step) {
      processEvents();
      SaleCartCard* card = openCard(page);
      ASSERT_NE(card, nullptr) << step;
      // A card lower than its size hint is one whose list row was not resized with it.
      EXPECT_GE(card->height(), card->sizeHint().height()) << step;
      // Card, rows and button are all mapped to viewport coordinates, so that they can be compared
      // with each other and with the visible area.
      const QRect cardRect(card->mapTo(viewport, QPoint(0, 0)), card->size());
      EXPECT_TRUE(viewport->rect().contains(cardRect)) << step;
      const QList<QWidget*> rows = card->findChildren<QWidget*>(QStringLiteral("saleRow"));
      // Ties the row widgets to the card's state: a row in the state without a widget would escape
      // the geometry checks below.
      ASSERT_EQ(rows.size(), card->state().rows.size()) << step;
      for (QWidget* row : rows) {
        EXPECT_TRUE(row->isVisible()) << step;
        EXPECT_TRUE(cardRect.contains(QRect(row->mapTo(viewport, QPoint(0, 0)), row->size())))
            << step;
      }
      ASSERT_NE(card->saveEditButton(), nullptr) << step;
      EXPECT_TRUE(cardRect.contains(QRect(card->saveEditButton()->mapTo(viewport, QPoint(0, 0)),
                                          card->saveEditButton()->size())))
          << step;
    };
    expectWholeCardShown("opened");
    openCard(page)->findChild<QToolButton*>(QStringLiteral("addProductButton"))->click();
    expectWholeCardShown("a row added");
    openCard(page)->findChild<QToolButton*>(QStringLiteral("addProductButton"))->click();
    expectWholeCardShown("a second row added");
    // The one blank row the card opens with and the two added make 3.
    EXPECT_EQ(openCard(page)->rowEditors().size(), 3);
    openCard(page)->setLoan(true);
    expectWholeCardShown("credit chosen");
    // The form is taken away before the next width, so the next round begins with a new page and a
    // single blank row.
    navigator_->popRouteOf(page);
    processEvents();
  }
}

TEST_F(SalesScreensTest, TheRegistryBuildsTheSalesPageAndTheSaleForm) {
  const Customer ali = customer(QStringLiteral("Ali"));
  // Held by the test, since this page is never handed to the navigator that would otherwise own
  // it.
  std::unique_ptr<QWidget> salePage(PageRegistry::instance().create(QStringLiteral("sale")));
  EXPECT_NE(qobject_cast<SalePage*>(salePage.get()), nullptr);

  // Carries a customer and a number but no lines, as when a sale is about to be typed.
  Sale sale;
  sale.customerId = ali.customerId;
  sale.customerName = ali.name;
  sale.receiptNo = state().nextSaleNumber();
  QWidget* opened = PageRegistry::instance().createSaleForm(sale);
  auto* form = qobject_cast<SaleFormPage*>(opened);
  ASSERT_NE(form, nullptr) << "not the placeholder";
  navigator_->push(form);
  processEvents();
  // The form must take its customer from the sale it was given.
  EXPECT_EQ(form->scopeCustomerId(), ali.customerId);
  EXPECT_EQ(form->findChild<QPushButton*>(QStringLiteral("quickSellTab")), nullptr)
      << "opened outside retail mode";
  EXPECT_NE(form->findChild<QPushButton*>(QStringLiteral("addSaleButton")), nullptr);
  EXPECT_NE(openCard(form), nullptr) << "a blank card to type into";
}

// For the typed "cement" the order must be the equal name, then the one that begins with it, then
// the one that merely contains it, with "Sand" left out.
TEST_F(SalesScreensTest, ItemSuggestionsPutTheExactNameFirstThenNamesStartingWithTheText) {
  // Stocked oldest first: a plain "newest first" list would put "Cement" last.
  stock(QStringLiteral("Cement"), 5, 100, QStringLiteral("l1"), -3);
  stock(QStringLiteral("Cement Bag"), 5, 100, QStringLiteral("l2"), -2);
  stock(QStringLiteral("Red Cement"), 5, 100, QStringLiteral("l3"), -1);
  stock(QStringLiteral("Sand"), 5, 10, QStringLiteral("l4"));
  SaleFormPage* page = openForm(customer(QStringLiteral("Ali")));
  auto* item = qobject_cast<MemoryTextField*>(fields(openCard(page), "itemField")[0]);
  ASSERT_NE(item, nullptr);
  // Typed in lower case, so the match with "Cement" must not depend on capitals.
  type(item, QStringLiteral("cement"));
  processEvents();
  ASSERT_NE(item->optionsList(), nullptr);
  QStringList shown;
  for (int i = 0; i < item->optionsList()->count(); ++i) {
    // The suggestions are shown by row widgets, so the name is read from a row's first label and
    // not from the list item's text.
    QWidget* row = item->optionsList()->itemWidget(item->optionsList()->item(i));
    ASSERT_NE(row, nullptr);
    shown << row->findChildren<QLabel*>().value(0)->text();
  }
  EXPECT_EQ(shown, (QStringList{"Cement", "Cement Bag", "Red Cement"}));
}

// After a picked suggestion fills Qty and selects it, a click into Qty still selects the
// figure, so a typed 9 makes 9, never "509"; so does a first click into a filled Rate. At
// either width.
TEST_F(SalesScreensTest, AClickIntoAFilledNumberFieldSelectsItsFigure) {
  // A quantity of 50 at a cost of 40 gives the figures that the picked suggestion fills in below:
  // 50 for Qty and 80.00 for Rate.
  stock(QStringLiteral("Rice"), 50, 40, QStringLiteral("l1"), -1);
  const Customer ali = customer(QStringLiteral("Ali"));
  for (const int width : {1280, 420}) {
    SCOPED_TRACE(width);
    window_->resize(width, 800);
    SaleFormPage* page = openForm(ali);
    auto* item = qobject_cast<MemoryTextField*>(fields(openCard(page), "itemField").value(0));
    ASSERT_NE(item, nullptr);
    type(item, QStringLiteral("Ric"));
    processEvents();
    ASSERT_NE(item->optionsList(), nullptr);
    // Down moves to the first suggestion and Return takes it, as a person would with the keys.
    QTest::keyClick(item, Qt::Key_Down);
    QTest::keyClick(item, Qt::Key_Return);
    processEvents();
    SaleCartCard* card = openCard(page);
    QLineEdit* qty = fields(card, "qtyField")[0];
    QLineEdit* rate = fields(card, "rateField")[0];
    ASSERT_EQ(qty->text(), QStringLiteral("50"));
    // The click lands near the right edge, past the digits. If it merely placed the cursor, the 9
    // would be added at the end of the 50.
    QTest::mouseClick(qty, Qt::LeftButton, {}, QPoint(qty->width() - 6, qty->height() / 2));
    QTest::keyClicks(qty, QStringLiteral("9"));
    EXPECT_EQ(qty->text(), QStringLiteral("9"));
    ASSERT_EQ(rate->text(), QStringLiteral("80.00"));
    // Rate has not had the focus yet, so this is its first click. Without the selection the typed
    // 75 would join the 80.00 already there.
    QTest::mouseClick(rate, Qt::LeftButton, {}, QPoint(rate->width() - 6, rate->height() / 2));
    QTest::keyClicks(rate, QStringLiteral("75"));
    EXPECT_EQ(rate->text(), QStringLiteral("75"));
    // A second click places the cursor: the figure can be mended in place.
    QTest::mouseClick(rate, Qt::LeftButton, {}, QPoint(rate->width() - 6, rate->height() / 2));
    // The cursor now stands behind the 75, so the 0 is added to it and the figure reads 750.
    QTest::keyClicks(rate, QStringLiteral("0"));
    EXPECT_EQ(rate->text(), QStringLiteral("750"));
    while (navigator_->routes().size() > 1) navigator_->remove(navigator_->top());
    // With just the home page left, the next width starts from a new form.
    processEvents();
  }
}

}  // namespace
