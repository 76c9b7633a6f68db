// The purchase and expense screens with the keyboard only: a party searched and opened with
// Enter, a purchase row typed with Enter walking its fields and saved with Ctrl+S, a payment
// added and saved, an expense row typed and saved, and Esc closing a list or picker before it
// reaches the back action.
#include <QShortcut>

#include "pages/expenses/expense_link_picker.h"
#include "pages/expenses/expense_page.h"
#include "pages/expenses/expense_row_card.h"
#include "pages/expenses/factory_expense_list.h"
#include "purchases/purchase_screens_fixture.h"

namespace {

class PurchaseKeyboardTest : public PurchaseScreensTest {
 protected:
  void SetUp() override {
    PurchaseScreensTest::SetUp();
    // The program's back action, as the main window binds it.
    auto* back = new QShortcut(QKeySequence(Qt::Key_Escape), window_.get());
    QObject::connect(back, &QShortcut::activated, [this] { ++backPresses_; });
    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
  static QWidget* focused() { return QApplication::focusWidget(); }
  static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(focused(), static_cast<Qt::Key>(key), modifiers);
    processEvents();
  }
  static void typeHere(const QString& text) {
    QTest::keyClicks(focused(), text);
    processEvents();
  }
  static QString fieldName() { return focused() ? focused()->objectName() : QString(); }
  int backPresses_ = 0;
};

TEST_F(PurchaseKeyboardTest, APartyFoundARowTypedAndAPaymentSaved) {
  const Party ali = party(QStringLiteral("Ali Traders"));
  // A product bought before, so the product field has a list to close.
  Purchase earlier;
  earlier.partyId = ali.partyId;
  earlier.partyName = ali.name;
  earlier.receiptNo = 1;
  earlier.lines = {PurchaseLine(
      {.product = QStringLiteral("Sugar Fine"), .quantity = 5, .price = 40, .isSaved = true})};
  state().addPurchase(earlier);
  const Party bilal = party(QStringLiteral("Bilal & Sons"), QStringLiteral("0311"));
  auto* list = new PurchasePage;
  navigator_->push(list);
  processEvents();
  list->searchField()->setFocus();
  processEvents();
  typeHere(QStringLiteral("bil"));
  ASSERT_EQ(list->model()->rowCount(), 1);
  press(Qt::Key_Down);
  EXPECT_EQ(focused(), list->listView());
  press(Qt::Key_Return);
  auto* page = qobject_cast<PurchaseFormPage*>(navigator_->top()->content());
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->currentPurchase().partyId, bilal.partyId);

  PurchaseRowCard* card = openCard(page);
  ASSERT_NE(card, nullptr);
  card->productField()->setFocus();
  processEvents();
  typeHere(QStringLiteral("Sugar"));
  press(Qt::Key_Escape);  // closes the suggestion list only
  EXPECT_EQ(backPresses_, 0);
  EXPECT_EQ(fieldName(), QStringLiteral("productField"));
  press(Qt::Key_Return);
  ASSERT_EQ(fieldName(), QStringLiteral("qtyField"));
  typeHere(QStringLiteral("4"));
  press(Qt::Key_Return);
  ASSERT_EQ(fieldName(), QStringLiteral("rateField"));
  typeHere(QStringLiteral("50"));
  press(Qt::Key_Return);
  ASSERT_EQ(fieldName(), QStringLiteral("payField"));
  press(Qt::Key_Return);  // no sale price shown: on to "Save Row"
  ASSERT_EQ(fieldName(), QStringLiteral("saveRowButton"));
  press(Qt::Key_S, Qt::ControlModifier);
  ASSERT_NE(heldPurchaseOf(bilal.partyId), nullptr);
  ASSERT_EQ(heldPurchaseOf(bilal.partyId)->lines.size(), 1);
  EXPECT_EQ(heldPurchaseOf(bilal.partyId)->lines[0].product, QStringLiteral("Sugar"));
  EXPECT_DOUBLE_EQ(heldPurchaseOf(bilal.partyId)->lines[0].price, 50);

  page->addPaymentButton()->setFocus();
  press(Qt::Key_Space);
  EXPECT_EQ(fieldName(), QStringLiteral("amountField"));
  typeHere(QStringLiteral("120"));
  press(Qt::Key_S, Qt::ControlModifier);
  double paid = 0;
  for (const Payment& payment : state().payments()) {
    if (!payment.deleted && payment.partyId == bilal.partyId) paid += payment.amount;
  }
  EXPECT_DOUBLE_EQ(paid, 120);
  EXPECT_EQ(page->balanceLabel()->text(), QStringLiteral("80.00"));
  EXPECT_EQ(backPresses_, 0);
}

TEST_F(PurchaseKeyboardTest, AnExpenseRowTypedAndSavedAndEscClosesThePickerFirst) {
  // A name used before, so the name field has a list to close.
  FactoryExpense earlier;
  earlier.lines = {ExpenseLine{
      .name = QStringLiteral("Diesel for generator"), .expenseValue = 90, .isSaved = true}};
  state().addFactoryExpense(earlier);
  auto* page = new ExpensePage;
  navigator_->push(page);
  processEvents();
  FactoryExpenseList* list = page->list();
  ExpenseRowCard* card = list->cardFor(list->rows()[0].seq);
  ASSERT_NE(card, nullptr);
  card->nameField()->setFocus();
  processEvents();
  typeHere(QStringLiteral("Diesel"));
  press(Qt::Key_Escape);
  EXPECT_EQ(backPresses_, 0);
  press(Qt::Key_Return);
  ASSERT_EQ(fieldName(), QStringLiteral("valueField"));
  typeHere(QStringLiteral("250"));
  press(Qt::Key_Return);
  ASSERT_EQ(fieldName(), QStringLiteral("saveRowButton"));
  press(Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(state().factoryExpenses().size(), 1);
  ASSERT_EQ(state().factoryExpenses()[0].lines.size(), 2);
  EXPECT_EQ(state().factoryExpenses()[0].lines[0].name, QStringLiteral("Diesel"));
  EXPECT_EQ(state().factoryExpenses()[0].lines[0].expenseValue, 250.0);

  const int seq = list->rows()[0].seq;
  list->togglePurchaseLink(seq);
  processEvents();
  ASSERT_NE(list->pickerFor(seq), nullptr);
  press(Qt::Key_Escape);
  EXPECT_EQ(list->pickerFor(seq), nullptr);
  EXPECT_EQ(backPresses_, 0);
  press(Qt::Key_Escape);
  EXPECT_EQ(backPresses_, 1);
}

}  // namespace

namespace {

// One Esc on an open drop-down closes the list and nothing else: the typed row and the form
// stay; the next Esc is the back action.
TEST_F(PurchaseKeyboardTest, EscOnAnOpenCategoryListClosesOnlyTheList) {
  PurchaseFormPage* page = openForm(party(QStringLiteral("Ali")));
  PurchaseRowCard* card = openCard(page);
  ASSERT_NE(card, nullptr);
  type(card->productField(), QStringLiteral("Lentils"));
  QTest::keyClick(card->productField(), Qt::Key_Escape);
  type(card->qtyField(), QStringLiteral("10"));
  QComboBox* category = card->categoryField();
  category->setFocus();
  category->showPopup();
  ASSERT_TRUE(QTest::qWaitFor([&] { return category->view()->isVisible(); }, 2000));
  const int before = backPresses_;
  press(Qt::Key_Escape);
  EXPECT_FALSE(category->view()->isVisible()) << "the list closed";
  EXPECT_EQ(backPresses_, before) << "the form stays";
  card = openCard(page);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->qtyField()->text(), QStringLiteral("10")) << "the typed row stays";
}

}  // namespace
