// A sale typed with the keyboard only: Enter walks Item, Qty, Rate and on to the next row,
// Ctrl+S saves the card that has the focus, and Esc closes a suggestion list, then leaves
// the edit of a stored sale without reaching the window's back shortcut.
#include <QShortcut>

#include "sales/sales_screens_fixture.h"

namespace {

class SalesKeyboardTest : public SalesScreensTest {
 protected:
  void SetUp() override {
    SalesScreensTest::SetUp();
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

TEST_F(SalesKeyboardTest, ASaleTypedWithKeysOnly) {
  stock(QStringLiteral("Cement"), 50, 100, QStringLiteral("l1"));
  stock(QStringLiteral("Sand"), 50, 10, QStringLiteral("l2"));
  SaleFormPage* page = openForm(customer(QStringLiteral("Ali")));
  SaleCartCard* card = openCard(page);
  ASSERT_NE(card, nullptr);
  card->addProduct();
  processEvents();
  card = openCard(page);
  ASSERT_EQ(card->state().rows.size(), 2);
  fields(card, "itemField")[0]->setFocus();
  processEvents();

  const char* rows[][3] = {{"Cement", "3", "310"}, {"Sand", "10", "25"}};
  for (const auto& row : rows) {
    ASSERT_EQ(fieldName(), QStringLiteral("itemField"));
    typeHere(QString::fromUtf8(row[0]));
    press(Qt::Key_Escape);  // closes the suggestion list and nothing else
    EXPECT_EQ(fieldName(), QStringLiteral("itemField"));
    press(Qt::Key_Return);
    ASSERT_EQ(fieldName(), QStringLiteral("qtyField"));
    typeHere(QString::fromUtf8(row[1]));
    press(Qt::Key_Return);
    ASSERT_EQ(fieldName(), QStringLiteral("rateField"));
    typeHere(QString::fromUtf8(row[2]));
    press(Qt::Key_Return);
  }
  EXPECT_EQ(fieldName(), QStringLiteral("saveEditButton")) << "the last row's Enter";
  // Tab walks the footer in the order it is shown: "Receipt / Out Pass" before "Save Sale".
  press(Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(fieldName(), QStringLiteral("receiptButton"));
  press(Qt::Key_Tab);
  EXPECT_EQ(fieldName(), QStringLiteral("saveEditButton"));
  EXPECT_EQ(backPresses_, 0);
  EXPECT_TRUE(state().sales().isEmpty());

  press(Qt::Key_S, Qt::ControlModifier);
  ASSERT_EQ(state().sales().size(), 1);
  const Sale saved = state().sales()[0];
  ASSERT_EQ(saved.lines.size(), 2);
  EXPECT_EQ(saved.lines[0].itemName, QStringLiteral("Cement"));
  EXPECT_DOUBLE_EQ(saved.lines[0].quantity, 3);
  EXPECT_DOUBLE_EQ(saved.lines[0].rate, 310);
  EXPECT_EQ(saved.lines[1].itemName, QStringLiteral("Sand"));
  EXPECT_DOUBLE_EQ(saved.totalWithTax(), 3 * 310 + 10 * 25);
  EXPECT_FALSE(page->anyUnsaved());

  // In the new blank card the first Esc only takes the focus out; the second one goes back.
  card = openCard(page);
  ASSERT_NE(card, nullptr);
  ASSERT_FALSE(card->state().isSaved());
  fields(card, "itemField")[0]->setFocus();
  processEvents();
  press(Qt::Key_Escape);
  EXPECT_EQ(backPresses_, 0);
  EXPECT_FALSE(card->isAncestorOf(focused()));
  press(Qt::Key_Escape);
  EXPECT_EQ(backPresses_, 1);
}

TEST_F(SalesKeyboardTest, EscLeavesTheEditOfAStoredSaleAndRestoresItsRows) {
  stock(QStringLiteral("Rice"), 50, 10, QStringLiteral("l1"));
  const Customer ali = customer(QStringLiteral("Ali"));
  Sale stored;
  stored.customerId = ali.customerId;
  stored.customerName = ali.name;
  stored.date = clock.current;
  stored.receiptNo = state().nextSaleNumber();
  SaleLine line;
  line.itemName = QStringLiteral("Rice");
  line.quantity = 4;
  line.rate = 20;
  line.isSaved = true;
  stored.lines = {line};
  state().addSale(stored);
  SaleFormPage* page = openForm(ali);
  const SaleCardState* storedCard = nullptr;
  for (const SaleCardHandle& card : page->cards()) {
    if (card->isSaved()) storedCard = card.get();
  }
  ASSERT_NE(storedCard, nullptr);
  page->toggleExpanded(storedCard);
  processEvents();
  auto* card = qobject_cast<SaleCartCard*>(page->cardWidgetFor(storedCard));
  ASSERT_NE(card, nullptr);
  card->saveEditButton()->click();  // "Edit"
  processEvents();
  card = qobject_cast<SaleCartCard*>(page->cardWidgetFor(storedCard));
  ASSERT_TRUE(card->state().editing);
  QLineEdit* qty = fields(card, "qtyField")[0];
  qty->setFocus();
  qty->selectAll();
  typeHere(QStringLiteral("9"));
  EXPECT_TRUE(page->anyUnsaved());

  press(Qt::Key_Escape);
  EXPECT_EQ(backPresses_, 0) << "the card takes the Esc before the back shortcut";
  card = qobject_cast<SaleCartCard*>(page->cardWidgetFor(storedCard));
  ASSERT_NE(card, nullptr);
  EXPECT_FALSE(card->state().editing);
  EXPECT_EQ(fields(card, "qtyField")[0]->text(), QStringLiteral("4"));
  EXPECT_FALSE(page->anyUnsaved());
  EXPECT_DOUBLE_EQ(state().sales()[0].lines[0].quantity, 4);
}

}  // namespace

// From the Cash button Tab walks the row as it is typed (item, quantity, rate) and on to "Save
// Sale"; it never stops on the Category list. Enter on the highlighted "Save Sale" saves.
TEST_F(SalesKeyboardTest, TabFollowsTheRowAndEnterOnSaveSaleSaves) {
  stock(QStringLiteral("Rice"), 50, 100, QStringLiteral("l1"));
  SaleFormPage* page = openForm(customer(QStringLiteral("Ali")));
  SaleCartCard* card = openCard(page);
  ASSERT_NE(card, nullptr);
  auto* cash = card->findChild<QPushButton*>(QStringLiteral("cashToggle"));
  ASSERT_NE(cash, nullptr);
  cash->setFocus();
  processEvents();
  const QString category =
      card->findChild<QComboBox*>(QStringLiteral("categoryField"))->currentText();

  press(Qt::Key_Tab);
  ASSERT_EQ(fieldName(), QStringLiteral("itemField"));
  typeHere(QStringLiteral("Rice"));
  press(Qt::Key_Escape);  // the suggestion list
  press(Qt::Key_Tab);
  ASSERT_EQ(fieldName(), QStringLiteral("qtyField"));
  typeHere(QStringLiteral("2"));
  press(Qt::Key_Tab);
  ASSERT_EQ(fieldName(), QStringLiteral("rateField"));
  typeHere(QStringLiteral("120"));
  QStringList walked;
  for (int tabs = 0; tabs < 6 && fieldName() != QStringLiteral("saveEditButton"); ++tabs) {
    press(Qt::Key_Tab);
    walked << fieldName();
  }
  ASSERT_EQ(fieldName(), QStringLiteral("saveEditButton")) << walked.join(u' ').toStdString();
  EXPECT_FALSE(walked.contains(QStringLiteral("categoryField"))) << walked.join(u' ').toStdString();
  EXPECT_TRUE(state().sales().isEmpty());

  press(Qt::Key_Return);
  ASSERT_EQ(state().sales().size(), 1) << "Enter on the focused Save Sale saves";
  const Sale saved = state().sales()[0];
  ASSERT_EQ(saved.lines.size(), 1);
  EXPECT_EQ(saved.lines[0].itemName, QStringLiteral("Rice"));
  EXPECT_EQ(saved.lines[0].category, category);
  EXPECT_DOUBLE_EQ(saved.lines[0].quantity, 2);
  EXPECT_DOUBLE_EQ(saved.lines[0].rate, 120);
}

namespace {

// One Esc on a sale row's open Category list closes the list and nothing else.
TEST_F(SalesKeyboardTest, EscOnAnOpenCategoryListClosesOnlyTheList) {
  SaleFormPage* page = openForm(customer(QStringLiteral("Ali")));
  SaleCartCard* card = openCard(page);
  ASSERT_NE(card, nullptr);
  auto* category = card->findChild<QComboBox*>(QStringLiteral("categoryField"));
  ASSERT_NE(category, nullptr);
  category->setFocus();
  category->showPopup();
  ASSERT_TRUE(QTest::qWaitFor([&] { return category->view()->isVisible(); }, 2000));
  press(Qt::Key_Escape);
  EXPECT_FALSE(category->view()->isVisible()) << "the list closed";
  EXPECT_EQ(backPresses_, 0) << "the page stays";
}

}  // namespace
