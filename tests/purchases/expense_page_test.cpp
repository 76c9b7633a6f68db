// The expenses page through its widgets: opening writes nothing, rows saved and refused, the
// leave guard, deleting the last row with Undo, links to purchase rows (also when the purchase
// row goes and comes back), following the sheet, failed writes and the receipt.
#include <QFile>

#include "pages/expenses/expense_link_picker.h"
#include "pages/expenses/expense_page.h"
#include "pages/expenses/expense_receipt_flow.h"
#include "pages/expenses/expense_row_card.h"
#include "pages/expenses/expense_row_delegate.h"
#include "pages/expenses/expense_rows_model.h"
#include "pages/expenses/factory_expense_list.h"
#include "pages/page_registry.h"
#include "purchases/purchase_screens_fixture.h"
#include "support/double_click.h"
#include "support/painted_row.h"
#include "support/painted_texts.h"

namespace {

using Role = ExpenseRowsModel::Role;
using Part = ExpenseRowDelegate::Part;

class ExpensePageTest : public PurchaseScreensTest {
 protected:
  FactoryExpenseList* openPage() {
    auto* page = new ExpensePage;
    navigator_->push(page);
    processEvents();
    return page->list();
  }
  static ExpenseRowCard* openCard(FactoryExpenseList* list) {
    for (int row = 0; row < list->model()->rowCount(); ++row) {
      if (auto* card = qobject_cast<ExpenseRowCard*>(
              list->listView()->indexWidget(list->model()->index(row))))
        return card;
    }
    return nullptr;
  }
  static void typeAndSave(FactoryExpenseList* list, const QString& name, const QString& value) {
    ExpenseRowCard* card = openCard(list);
    ASSERT_NE(card, nullptr);
    type(card->nameField(), name);
    QTest::keyClick(card->nameField(), Qt::Key_Escape);
    type(card->valueField(), value);
    card->saveButton()->click();
    processEvents();
  }
  static QStringList names(FactoryExpenseList* list) {
    QStringList result;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
      const QModelIndex index = list->model()->index(row);
      if (!index.data(Role::IsPickerRole).toBool()) result << index.data(Role::NameRole).toString();
    }
    return result;
  }
  static QModelIndex rowNamed(FactoryExpenseList* list, const QString& name) {
    for (int row = 0; row < list->model()->rowCount(); ++row) {
      const QModelIndex index = list->model()->index(row);
      if (!index.data(Role::IsPickerRole).toBool() && index.data(Role::NameRole) == name)
        return index;
    }
    return {};
  }
  static void clickPart(FactoryExpenseList* list, const QModelIndex& index, Part part) {
    const QRect rect = list->delegate()->hitRect(index, part);
    ASSERT_FALSE(rect.isEmpty());
    QTest::mouseClick(list->listView()->viewport(), Qt::LeftButton, {}, rect.center());
    processEvents();
  }
  QList<ExpenseLine> liveLines() {
    QList<ExpenseLine> lines;
    for (const FactoryExpense& sheet : state().factoryExpenses()) {
      if (sheet.deleted) continue;
      for (const ExpenseLine& line : sheet.lines) {
        if (!line.deleted) lines << line;
      }
    }
    return lines;
  }
  void pressUndo() {
    QWidget* bar = SnackBarHelper::current();
    ASSERT_NE(bar, nullptr);
    QPushButton* undo = bar->findChild<QPushButton*>();
    ASSERT_NE(undo, nullptr);
    undo->click();
    processEvents();
  }
  // A party's purchase with saved rows of these products.
  Purchase purchaseOf(const QString& partyName, const QStringList& products, qint64 receiptNo = 1) {
    const Party p = party(partyName);
    Purchase purchase;
    purchase.partyId = p.partyId;
    purchase.partyName = p.name;
    purchase.receiptNo = receiptNo;
    purchase.date = clock.current;
    for (const QString& product : products) {
      purchase.lines.append(PurchaseLine({.product = product,
                                          .category = QStringLiteral("Bag"),
                                          .quantity = 2,
                                          .price = 12.5,
                                          .isSaved = true,
                                          .dateTime = clock.current}));
    }
    state().addPurchase(purchase);
    for (const Purchase& held : state().purchases()) {
      if (held.purchaseId == purchase.purchaseId) return held;
    }
    return purchase;
  }
};

// Two fast taps on "Save Row" store one expense line.
TEST_F(ExpensePageTest, ADoubleClickOnSaveRowStoresOneLine) {
  FactoryExpenseList* list = openPage();
  ExpenseRowCard* card = openCard(list);
  ASSERT_NE(card, nullptr);
  type(card->nameField(), QStringLiteral("Diesel"));
  QTest::keyClick(card->nameField(), Qt::Key_Escape);
  type(card->valueField(), QStringLiteral("1500"));
  doubleClick(card->saveButton());
  processEvents();
  EXPECT_EQ(liveLines().size(), 1);
}

TEST_F(ExpensePageTest, OpeningStoresNothingAndSavedRowsAreWritten) {
  FactoryExpenseList* list = openPage();
  EXPECT_EQ(names(list), QStringList{QString()});
  ASSERT_NE(openCard(list), nullptr);
  EXPECT_EQ(list->totalLabel()->text(), QStringLiteral("Total: 0.00"));
  EXPECT_TRUE(state().factoryExpenses().isEmpty());

  // Refusals keep the texts and store nothing.
  typeAndSave(list, QStringLiteral("   "), QStringLiteral("10"));
  EXPECT_EQ(snackText(), QStringLiteral("Please enter name and value"));
  typeAndSave(list, QStringLiteral("Diesel"), QStringLiteral("0"));
  EXPECT_EQ(snackText(), QStringLiteral("Please enter name and value"));
  EXPECT_TRUE(state().factoryExpenses().isEmpty());
  EXPECT_EQ(openCard(list)->nameField()->text(), QStringLiteral("Diesel"));

  // A minus sign or an exponent letter is refused as typed, and a figure past the ceiling stays
  // whole: the text never turns into another number.
  const std::pair<const char*, const char*> typedAndShown[] = {
      {"-250", "250"}, {"abc1e3", "13"}, {"99999999999999999999", "99999999999999999999"}};
  for (const auto& [typed, shown] : typedAndShown) {
    type(openCard(list)->valueField(), QString::fromLatin1(typed));
    EXPECT_EQ(openCard(list)->valueField()->text(), QString::fromLatin1(shown)) << typed;
  }
  // The total counts unsaved rows.
  type(openCard(list)->valueField(), QStringLiteral("1500"));
  EXPECT_EQ(list->totalLabel()->text(), QStringLiteral("Total: 1500.00"));
  openCard(list)->saveButton()->click();
  processEvents();
  ASSERT_EQ(state().factoryExpenses().size(), 1);
  ASSERT_EQ(liveLines().size(), 1);
  EXPECT_EQ(liveLines()[0].expenseValue, 1500.0);
  EXPECT_EQ(openCard(list), nullptr);  // the saved row is painted, folded
  EXPECT_EQ(rowNamed(list, QStringLiteral("Diesel")).data(Role::ValueRole).toString(),
            QStringLiteral("Value: 1500.00"));

  // Two rows in quick succession are both stored, newest first.
  list->addRowButton()->click();
  processEvents();
  typeAndSave(list, QStringLiteral("Tea"), QStringLiteral("20"));
  list->addRow();
  typeAndSave(list, QStringLiteral("Rent"), QStringLiteral("300"));
  QStringList stored;
  for (const ExpenseLine& line : liveLines()) stored << line.name;
  EXPECT_EQ(stored, (QStringList{"Rent", "Tea", "Diesel"}));
  EXPECT_EQ(state().factoryExpenses().size(), 1);

  // Opened again, the sheet reads back with "1500.0" and one blank row at the top.
  back();
  list = openPage();
  EXPECT_EQ(names(list), (QStringList{"", "Rent", "Tea", "Diesel"}));
  EXPECT_EQ(rowNamed(list, QStringLiteral("Diesel")).data(Role::AmountRole).toString(),
            QStringLiteral("1500.0"));
}

// A folded row paints its value with two decimals in the wide and in the narrow layout, for a
// value just typed and for one read back from the store ("120.0").
TEST_F(ExpensePageTest, AFoldedRowPaintsItsValueWithTwoDecimalsAtEitherWidth) {
  FactoryExpenseList* list = openPage();
  typeAndSave(list, QStringLiteral("Tea"), QStringLiteral("7.5"));
  list->addRow();
  typeAndSave(list, QStringLiteral("Rent"), QStringLiteral("120"));
  const std::pair<const char*, const char*> rows[] = {{"Tea", "Value: 7.50"},
                                                      {"Rent", "Value: 120.00"}};
  for (const bool reopened : {false, true}) {
    if (reopened) {
      back();
      list = openPage();
    }
    for (const int width : {1280, 420}) {
      window_->resize(width, 800);
      processEvents();
      ASSERT_EQ(list->isWide(), width > 600);
      for (const auto& [name, value] : rows) {
        SCOPED_TRACE(testing::Message()
                     << name << " at " << width << (reopened ? " reopened" : ""));
        const QModelIndex index = rowNamed(list, QString::fromLatin1(name));
        ASSERT_TRUE(index.isValid());
        QStyleOptionViewItem option;
        option.initFrom(list->listView()->viewport());
        option.rect = list->listView()->visualRect(index);
        PaintedTexts painted(list->listView()->viewport()->size());
        {
          QPainter painter(&painted);
          list->delegate()->paint(&painter, option, index);
        }
        EXPECT_TRUE(painted.texts().contains(QString::fromLatin1(value)))
            << painted.texts().join(QStringLiteral(" | ")).toStdString();
      }
    }
  }
}

TEST_F(ExpensePageTest, LeaveGuardAndTheThirdUnnamedRowsTitle) {
  FactoryExpenseList* list = openPage();
  type(openCard(list)->valueField(), QStringLiteral("5"));
  back();
  EXPECT_EQ(snackText(), QStringLiteral("Please save or delete unsaved rows"));
  EXPECT_NE(qobject_cast<ExpensePage*>(navigator_->top()->content()), nullptr);
  openCard(list)->valueField()->selectAll();
  QTest::keyClick(openCard(list)->valueField(), Qt::Key_Backspace);
  list->addRow();
  list->addRow();
  // Exactly 600 wide is already the wide layout: unnamed rows are titled by position.
  window_->resize(600 + 2 * 12 + 40, 800);
  processEvents();
  list->resize(600, list->height());
  processEvents();
  ASSERT_TRUE(list->isWide());
  EXPECT_EQ(list->model()->index(2).data(Role::TitleRole).toString(), QStringLiteral("Row 3"));
  back();  // blank unsaved rows do not hold the user back
  EXPECT_EQ(navigator_->top()->content()->objectName(), QString());
  EXPECT_TRUE(state().factoryExpenses().isEmpty());
}

TEST_F(ExpensePageTest, DeletingTheLastRowWaitsForTheBarAndUndoWritesNothing) {
  FactoryExpenseList* list = openPage();
  typeAndSave(list, QStringLiteral("Diesel"), QStringLiteral("100"));
  ASSERT_EQ(names(list), QStringList{"Diesel"});  // a saved row brings no new blank row
  const QString sheetId = state().factoryExpenses()[0].factoryExpenseId;
  clickPart(list, rowNamed(list, QStringLiteral("Diesel")), Part::remove);
  EXPECT_EQ(snackText(), QStringLiteral("Row deleted"));
  EXPECT_TRUE(list->rows().isEmpty());
  EXPECT_TRUE(list->emptyLabel()->isVisibleTo(list));
  EXPECT_EQ(list->emptyLabel()->text(),
            QStringLiteral("No rows yet. Tap \"Add Row\" to add an expense row."));
  EXPECT_FALSE(state().factoryExpenses()[0].deleted);  // waits while the bar is up

  pressUndo();
  EXPECT_EQ(names(list), QStringList{"Diesel"});
  EXPECT_FALSE(state().factoryExpenses()[0].deleted);
  EXPECT_EQ(liveLines().size(), 1);

  // Without Undo, the sheet goes once the bar has gone.
  list->deleteRowWithUndo(list->rows()[0].seq);
  SnackBarHelper::close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  processEvents();
  ASSERT_EQ(state().factoryExpenses()[0].factoryExpenseId, sheetId);
  EXPECT_TRUE(state().factoryExpenses()[0].deleted);

  // Another row starts another sheet.
  list->addRow();
  typeAndSave(list, QStringLiteral("Tea"), QStringLiteral("5"));
  EXPECT_EQ(liveLines().size(), 1);
  EXPECT_EQ(state().factoryExpenses().size(), 2);
}

// A blank row beside the last saved one changes nothing: the sheet is never stored empty, it
// goes whole once the bar has gone, and Undo brings the row back.
TEST_F(ExpensePageTest, DeletingTheLastSavedRowBesideABlankRowStoresNoEmptySheet) {
  FactoryExpenseList* list = openPage();
  typeAndSave(list, QStringLiteral("Diesel"), QStringLiteral("100"));
  list->addRow();
  ASSERT_EQ(names(list), (QStringList{"", "Diesel"}));
  const QString sheetId = state().factoryExpenses()[0].factoryExpenseId;

  clickPart(list, rowNamed(list, QStringLiteral("Diesel")), Part::remove);
  EXPECT_EQ(snackText(), QStringLiteral("Row deleted"));
  EXPECT_EQ(names(list), QStringList{QString()}) << "the blank row stays";
  ASSERT_EQ(state().factoryExpenses().size(), 1);
  EXPECT_FALSE(state().factoryExpenses()[0].deleted) << "waits while the bar is up";
  EXPECT_EQ(liveLines().size(), 1) << "the stored sheet keeps its line until then";

  pressUndo();
  EXPECT_EQ(names(list), (QStringList{"", "Diesel"}));
  EXPECT_EQ(liveLines().size(), 1);

  clickPart(list, rowNamed(list, QStringLiteral("Diesel")), Part::remove);
  SnackBarHelper::close();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  processEvents();
  ASSERT_EQ(state().factoryExpenses().size(), 1);
  EXPECT_EQ(state().factoryExpenses()[0].factoryExpenseId, sheetId);
  EXPECT_TRUE(state().factoryExpenses()[0].deleted);
  for (const FactoryExpense& sheet : state().factoryExpenses()) {
    EXPECT_TRUE(sheet.deleted || !sheet.lines.isEmpty()) << "no live sheet without lines";
  }
  EXPECT_EQ(names(list), QStringList{QString()});
}

// The "Select Purchase" list paints "چینی 1kg" as the items list does: read right to left,
// "1kg" stands to the left of "چینی", not "1" before it and "kg" after it.
TEST_F(ExpensePageTest, TheSelectPurchaseListPaintsAnUrduNameInItsOwnOrder) {
  purchaseOf(QStringLiteral("Ali"), {QStringLiteral("چینی 1kg")}, 7);
  FactoryExpenseList* list = openPage();
  typeAndSave(list, QStringLiteral("Freight"), QStringLiteral("40"));
  const int seq = rowNamed(list, QStringLiteral("Freight")).data(Role::SeqRole).toInt();
  clickPart(list, rowNamed(list, QStringLiteral("Freight")), Part::link);
  ASSERT_NE(list->pickerFor(seq), nullptr);
  list->pickerFor(seq)->entries()[0]->click();
  processEvents();
  for (const int width : {1280, 420}) {
    SCOPED_TRACE(width);
    window_->resize(width, 800);
    processEvents();
    ExpenseLinkPicker* picker = list->pickerFor(seq);
    ASSERT_NE(picker, nullptr);
    ASSERT_EQ(picker->titleLabel()->text(), QStringLiteral("Select Purchase"));
    ASSERT_EQ(picker->entries().size(), 1);
    QPushButton* entry = picker->entries()[0];
    PaintedTexts painted(entry->size());
    {
      QPainter painter(&painted);
      // As on the screen, where the button's painter takes its left-to-right direction.
      painter.setLayoutDirection(entry->layoutDirection());
      entry->render(&painter);
    }
    EXPECT_TRUE(urduNameKeepsItsOrder(painted, QStringLiteral("چینی"), QStringLiteral("kg")));
  }
}

TEST_F(ExpensePageTest, LinkUnlinkAndAPurchaseRowDeletedAndRestoredElsewhere) {
  const Purchase rice =
      purchaseOf(QStringLiteral("Ali"), {QStringLiteral("Rice"), QStringLiteral("Sugar")}, 7);
  purchaseOf(QStringLiteral("ali"), {QStringLiteral("Dal")});
  FactoryExpenseList* list = openPage();
  typeAndSave(list, QStringLiteral("Freight"), QStringLiteral("40"));
  const int seq = rowNamed(list, QStringLiteral("Freight")).data(Role::SeqRole).toInt();

  clickPart(list, rowNamed(list, QStringLiteral("Freight")), Part::link);
  ExpenseLinkPicker* picker = list->pickerFor(seq);
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->titleLabel()->text(), QStringLiteral("Select Party"));
  QStringList parties;
  for (QPushButton* entry : picker->entries()) parties << entry->text();
  EXPECT_EQ(parties, (QStringList{"Ali", "ali"}));
  picker->entries()[0]->click();
  processEvents();
  picker = list->pickerFor(seq);
  EXPECT_EQ(picker->titleLabel()->text(), QStringLiteral("Select Purchase"));
  ASSERT_EQ(picker->entries().size(), 2);
  EXPECT_EQ(picker->entries()[0]->text(),
            QStringLiteral("Rice\nReceipt #7 | Qty: 2.0 | Rs. 25.00"));
  picker->entries()[0]->click();
  processEvents();
  EXPECT_EQ(list->pickerFor(seq), nullptr);
  const QModelIndex linked = rowNamed(list, QStringLiteral("Freight"));
  EXPECT_EQ(linked.data(Role::LinkLineRole).toString(), QStringLiteral("Linked to: Rice"));
  EXPECT_EQ(linked.data(Role::LinkTipRole).toString(), QStringLiteral("Linked: Rice"));
  ASSERT_EQ(liveLines().size(), 1);
  EXPECT_EQ(liveLines()[0].linkedPurchaseLineId, rice.lines[0].lineId);

  // The purchase row is deleted on the purchase form: the linked row leaves the page.
  PurchaseFormPage* form = openForm(Party{.partyId = rice.partyId, .name = rice.partyName});
  ASSERT_NE(form, nullptr);
  form->deleteRowWithUndo(rice.lines[0].lineId);
  processEvents();
  EXPECT_TRUE(names(list).isEmpty());
  // The expense page saves meanwhile (a new row); Undo on the form still brings the linked row
  // back, linked as before.
  list->addRow();
  typeAndSave(list, QStringLiteral("Tea"), QStringLiteral("5"));
  pressUndo();
  EXPECT_EQ(names(list), (QStringList{"Tea", "Freight"}));
  EXPECT_EQ(rowNamed(list, QStringLiteral("Freight")).data(Role::LinkLineRole).toString(),
            QStringLiteral("Linked to: Rice"));

  // A purchase line missing altogether (here: its purchase removed by a sync) is marked, not
  // dropped; "Unlink" clears the tie.
  FactoryExpense sheet = state().factoryExpenses()[0];
  for (ExpenseLine& line : sheet.lines) {
    if (line.name == QStringLiteral("Freight")) line.linkedPurchaseId = QStringLiteral("gone");
  }
  sheet.updatedAt = sheet.updatedAt.addSeconds(1);
  state().addFactoryExpense(sheet);
  processEvents();
  const QModelIndex stale = rowNamed(list, QStringLiteral("Freight"));
  EXPECT_TRUE(stale.data(Role::StaleLinkRole).toBool());
  clickPart(list, stale, Part::unlink);
  for (const ExpenseLine& line : liveLines()) EXPECT_TRUE(line.linkedPurchaseId.isEmpty());
  EXPECT_EQ(rowNamed(list, QStringLiteral("Freight")).data(Role::LinkTipRole).toString(),
            QStringLiteral("Link to purchase"));
}

TEST_F(ExpensePageTest, ASheetChangedElsewhereIsTakenInAndTypingStays) {
  FactoryExpenseList* list = openPage();
  typeAndSave(list, QStringLiteral("Diesel"), QStringLiteral("100"));
  list->addRow();
  type(openCard(list)->nameField(), QStringLiteral("Half typed"));

  FactoryExpense synced = state().factoryExpenses()[0];
  synced.lines.prepend(
      ExpenseLine{.name = QStringLiteral("Wages"), .expenseValue = 900, .isSaved = true});
  state().addFactoryExpense(synced);
  processEvents();
  EXPECT_EQ(names(list), (QStringList{"Half typed", "Wages", "Diesel"}));

  // The next save writes on top of what came in.
  type(openCard(list)->valueField(), QStringLiteral("3"));
  openCard(list)->saveButton()->click();
  processEvents();
  QStringList stored;
  for (const ExpenseLine& line : liveLines()) stored << line.name;
  EXPECT_EQ(stored, (QStringList{"Half typed", "Wages", "Diesel"}));
}

TEST_F(ExpensePageTest, AFailedWriteIsShownAndTheRowStaysUnsaved) {
  FactoryExpenseList* list = openPage();
  // The right was taken away on the server; the screen has not heard yet.
  permissions.granted.remove(QStringLiteral("expenses.create"));
  typeAndSave(list, QStringLiteral("Diesel"), QStringLiteral("100"));
  EXPECT_EQ(
      snackText(),
      QStringLiteral("Error: You do not have permission to do this. Ask the owner for access."));
  EXPECT_TRUE(state().factoryExpenses().isEmpty());
  ExpenseRowCard* card = openCard(list);
  ASSERT_NE(card, nullptr);
  EXPECT_EQ(card->saveButton()->text(), QStringLiteral("Save Row"));
  EXPECT_EQ(card->valueField()->text(), QStringLiteral("100"));
  permissions.granted.insert(QStringLiteral("expenses.create"));
  card->saveButton()->click();
  processEvents();
  EXPECT_EQ(liveLines().size(), 1);
}

TEST_F(ExpensePageTest, ReadOnlyWithoutCreate) {
  FactoryExpense sheet;
  sheet.lines = {ExpenseLine{.name = QStringLiteral("Rent"), .expenseValue = 300, .isSaved = true}};
  state().addFactoryExpense(sheet);
  QStringList keys = kAllPurchases;
  keys.removeAll(QStringLiteral("expenses.create"));
  permissions.granted.remove(QStringLiteral("expenses.create"));
  publish(keys);
  FactoryExpenseList* list = openPage();
  EXPECT_EQ(names(list), QStringList{"Rent"});  // no blank row
  EXPECT_FALSE(list->addRowButton()->isVisibleTo(list));
  const QModelIndex rent = rowNamed(list, QStringLiteral("Rent"));
  EXPECT_TRUE(list->delegate()->hitRect(rent, Part::edit).isEmpty());
  // Deleting writes the sheet, which takes "expenses.create": the bin is not offered.
  EXPECT_TRUE(list->delegate()->hitRect(rent, Part::remove).isEmpty());
  EXPECT_FALSE(list->delegate()->hitRect(rent, Part::receipt).isEmpty());

  // Opened, the locked row offers only what acts: the receipt, a disabled link, no bin.
  clickPart(list, rent, Part::toggle);
  ExpenseRowCard* card = openCard(list);
  ASSERT_NE(card, nullptr);
  EXPECT_TRUE(card->receiptButton()->isEnabled());
  EXPECT_FALSE(card->linkButton()->isEnabled());
  EXPECT_EQ(card->deleteButton(), nullptr);
  EXPECT_EQ(names(list), QStringList{"Rent"});
}

// With both rights an opened saved row keeps its bin, and it deletes.
TEST_F(ExpensePageTest, AnOpenedSavedRowDeletesWithBothRights) {
  FactoryExpense sheet;
  sheet.lines = {ExpenseLine{.name = QStringLiteral("Rent"), .expenseValue = 300, .isSaved = true},
                 ExpenseLine{.name = QStringLiteral("Tea"), .expenseValue = 20, .isSaved = true}};
  state().addFactoryExpense(sheet);
  FactoryExpenseList* list = openPage();
  const int rent = rowNamed(list, QStringLiteral("Rent")).data(Role::SeqRole).toInt();
  clickPart(list, rowNamed(list, QStringLiteral("Rent")), Part::toggle);
  ExpenseRowCard* card = list->cardFor(rent);
  ASSERT_NE(card, nullptr);
  ASSERT_NE(card->deleteButton(), nullptr);
  EXPECT_TRUE(card->linkButton()->isEnabled());
  card->deleteButton()->click();
  processEvents();
  EXPECT_FALSE(names(list).contains(QStringLiteral("Rent")));
  ASSERT_EQ(liveLines().size(), 1);
  EXPECT_EQ(liveLines()[0].name, QStringLiteral("Tea"));
}

TEST_F(ExpensePageTest, ReceiptOfAnUnsavedRowIsWrittenAsAJpegUnderTheSheetsName) {
  FactoryExpense sheet;
  sheet.factoryExpenseId = QStringLiteral("3f2a9c1e-0000-4000-8000-000000000000");
  sheet.lines = {ExpenseLine{.name = QStringLiteral("Rent"), .expenseValue = 300, .isSaved = true}};
  state().addFactoryExpense(sheet);
  FactoryExpenseList* list = openPage();
  type(openCard(list)->nameField(), QString());
  type(openCard(list)->valueField(), QStringLiteral("abc"));
  const QString path = dir_.filePath(QStringLiteral("expense.jpg"));
  dialogs_->answer = path;
  const ExpenseReceiptContent content =
      buildExpenseReceiptContent(expenseReceiptInputFor(list->rows()[0]));
  EXPECT_EQ(content.cells[0][0], QStringLiteral("Expense Item"));
  EXPECT_EQ(content.totalText, QStringLiteral("Total: 0.00"));
  openCard(list)->receiptButton()->click();
  processEvents();
  QPushButton* save =
      navigator_->top()->content()->findChild<QPushButton*>(QStringLiteral("receiptSaveButton"));
  ASSERT_NE(save, nullptr);
  save->click();
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Receipt saved to file"));
  ASSERT_FALSE(dialogs_->suggestions.isEmpty());
  EXPECT_EQ(dialogs_->suggestions.last(), QStringLiteral("expense_receipt_3f2a9c1e.jpg"));
  QImage image(path);
  EXPECT_EQ(image.size(), QSize(420, 594));
}

}  // namespace

namespace {

// The home dashboard opens both screens by their page keys.
TEST_F(ExpensePageTest, TheRegistryOpensThePurchaseAndExpenseScreensByKey) {
  std::unique_ptr<QWidget> purchases(PageRegistry::instance().create(QStringLiteral("purchase")));
  EXPECT_NE(qobject_cast<PurchasePage*>(purchases.get()), nullptr);
  std::unique_ptr<QWidget> expenses(PageRegistry::instance().create(QStringLiteral("expense")));
  EXPECT_NE(qobject_cast<ExpensePage*>(expenses.get()), nullptr);
}

}  // namespace
