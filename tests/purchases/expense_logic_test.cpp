// The expense sheet's pure logic: the row mapping, the save check and leave guard, the lines a
// save stores, the coalescing scheduler, stale links, the link picker and the receipt.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "sales/sales_test_support.h"
#include "viewmodels/coalescing_save_scheduler.h"
#include "viewmodels/expense_receipt_content.h"
#include "viewmodels/expense_rows.h"

namespace {

// Uses a fixed time so that lines built from separate rows do not differ by the clock. Sequence
// number, fold and links stay at their defaults unless a test sets them.
FactoryExpenseRowUI expenseRow(const QString& name, const QString& value, bool saved = false) {
  FactoryExpenseRowUI row;
  row.nameText = name;
  row.valueText = value;
  row.isSaved = saved;
  row.dateTime = DateTime::local(2024, 3, 7, 14, 5);
  return row;
}

TEST(ExpenseRows, MappingBothWays) {
  FactoryExpenseRowUI row =
      expenseRow(QStringLiteral("  Diesel ") + QString(120, 'x'), "1500", true);
  row.linkedPurchaseId = QStringLiteral("P");
  row.linkedPurchaseLineId = QStringLiteral("L");
  row.linkedPurchaseProduct = QStringLiteral("Rice");
  const ExpenseLine line = expenseLineFromRow(row);
  EXPECT_EQ(line.name.size(), 100);  // trimmed, cut to 100
  EXPECT_TRUE(line.name.startsWith(QStringLiteral("Diesel")));
  EXPECT_EQ(line.expenseValue, 1500.0);
  EXPECT_EQ(line.linkedPurchaseLineId, QStringLiteral("L"));
  // The trip back does not restore the typed text: "1500" returns as "1500.0", because the row is
  // rebuilt from the number. The sequence number is not part of the line and has to be passed in.
  const FactoryExpenseRowUI back = expenseRowFromLine(line, 3);
  EXPECT_EQ(back.valueText, QStringLiteral("1500.0"));
  EXPECT_EQ(back.seq, 3);
  EXPECT_TRUE(back.isSaved);
  // A typed zero gives a value that tests false, and blank text comes back blank and not as "0.0".
  EXPECT_FALSE(expenseLineFromRow(expenseRow("A", "0", true)).expenseValue);
  EXPECT_EQ(expenseRowFromLine(expenseLineFromRow(expenseRow("A", "", true)), 0).valueText,
            QString());
}

TEST(ExpenseRows, SaveCheckLeaveGuardAndTotal) {
  const QString refused = QStringLiteral("Please enter name and value");
  struct Case {
    FactoryExpenseRowUI row;
    std::optional<QString> message;
  };
  // One message covers both a blank name and a bad value. Text that parses to something unusable
  // is refused as well: zero, "nan", and "1e400", which is beyond the range of a double.
  const QList<Case> cases = {
      {expenseRow("   ", "10"), refused},  {expenseRow("Tea", "0"), refused},
      {expenseRow("Tea", "abc"), refused}, {expenseRow("Tea", "1e400"), refused},
      {expenseRow("Tea", "nan"), refused}, {expenseRow("Tea", "10"), std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(expenseRowSaveRefusal(c.row), c.message) << c.row.valueText.toStdString();
  }
  // Leaving is blocked only by an unsaved row with something typed in it. A blank row or a saved
  // one does not hold the user back, while a name or a value alone is enough to.
  EXPECT_TRUE(expenseCanPop({expenseRow("", ""), expenseRow("Tea", "5", true)}));
  EXPECT_FALSE(expenseCanPop({expenseRow("", " 5")}));
  EXPECT_FALSE(expenseCanPop({expenseRow("Tea", "")}));
  // Unsaved rows count towards the total and unreadable text adds nothing: 5 + 0 + 2.5 = 7.5.
  EXPECT_DOUBLE_EQ(
      expenseTotal({expenseRow("a", "5"), expenseRow("b", "abc"), expenseRow("c", "2.5", true)}),
      7.5);
}

TEST(ExpenseRows, StoredLinesKeepDeletedOnesAfterSavedRows) {
  ExpenseLine deleted;
  deleted.name = QStringLiteral("Linked");
  deleted.isSaved = true;
  deleted.deleted = true;
  deleted.linkedPurchaseId = QStringLiteral("P");
  ExpenseLine live;
  live.name = QStringLiteral("Live");
  // The first list is what the sheet shows, the second what was stored before. Saved rows replace
  // the earlier live lines, the unsaved "Draft" is left out, and deleted lines are carried over at
  // the end with their link, so the deletion is not lost when the sheet is stored again.
  const QList<ExpenseLine> lines = expenseLinesToStore(
      {expenseRow("New", "3", true), expenseRow("Draft", "4")}, {live, deleted});
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0].name, QStringLiteral("New"));
  EXPECT_TRUE(lines[1].deleted);
  EXPECT_EQ(lines[1].linkedPurchaseId, QStringLiteral("P"));
}

// A sheet changed elsewhere comes back as saved rows; typed rows stay where they were, and a
// row whose line is still there keeps its key and its fold.
TEST(ExpenseRows, ReloadKeepsUnsavedRowsAndKeysOfKeptLines) {
  FactoryExpenseRowUI blank = expenseRow("", "");
  blank.seq = 1;
  FactoryExpenseRowUI rent = expenseRow("Rent", "500.0", true);
  rent.seq = 2;
  rent.isExpanded = true;
  FactoryExpenseRowUI draft = expenseRow("Diesel", "12");
  draft.seq = 3;
  FactoryExpenseRowUI gone = expenseRow("Tea", "5.0", true);
  gone.seq = 4;
  const QList<FactoryExpenseRowUI> rows = {blank, rent, draft, gone};

  ExpenseLine synced = expenseLineFromRow(expenseRow("Wages", "900", true));
  ExpenseLine removed = expenseLineFromRow(gone);
  removed.deleted = true;
  // Passed by reference and advanced for each row that needs a new key. Only "Wages" does, so it
  // takes 10 and the counter ends at 11.
  int nextSeq = 10;
  const QList<FactoryExpenseRowUI> merged =
      mergeReloadedExpenseRows(rows, {synced, expenseLineFromRow(rent), removed}, nextSeq);
  QStringList names;
  QList<int> seqs;
  for (const FactoryExpenseRowUI& row : merged) {
    names << row.nameText;
    seqs << row.seq;
  }
  // The typed rows hold positions 0 and 2, and the stored lines fill the places between them in
  // stored order: "Wages" goes where "Rent" stood, and "Rent" moves to the end with its key 2 and
  // its fold. "Tea" disappears because its line is now deleted.
  EXPECT_EQ(names, (QStringList{"", "Wages", "Diesel", "Rent"}));
  EXPECT_EQ(seqs, (QList<int>{1, 10, 3, 2}));
  EXPECT_TRUE(merged[3].isExpanded);
  EXPECT_EQ(nextSeq, 11);

  // Nothing left in the sheet: only the typed rows remain.
  EXPECT_EQ(mergeReloadedExpenseRows(rows, {}, nextSeq).size(), 2);
}

TEST(ExpenseRows, SameSheetSeesAnyStoredChange) {
  FactoryExpense sheet;
  sheet.lines = {expenseLineFromRow(expenseRow("Rent", "500", true))};
  EXPECT_TRUE(sameSheet(sheet, sheet));
  // Each change is applied to its own copy of the sheet, so each one must be noticed alone, from a
  // single line's link down to an update time one second later.
  const QList<std::function<void(FactoryExpense&)>> changes = {
      [](FactoryExpense& e) { e.lines[0].deleted = true; },
      [](FactoryExpense& e) { e.lines[0].expenseValue = 501; },
      [](FactoryExpense& e) { e.lines[0].linkedPurchaseLineId = QStringLiteral("L"); },
      [](FactoryExpense& e) { e.lines.append(ExpenseLine{}); },
      [](FactoryExpense& e) { e.deleted = true; },
      [](FactoryExpense& e) { e.updatedAt = e.updatedAt.addSeconds(1); }};
  for (const auto& change : changes) {
    FactoryExpense other = sheet;
    change(other);
    EXPECT_FALSE(sameSheet(sheet, other));
  }
}

TEST(CoalescingSaveScheduler, OneAtATimeExactlyOneMoreAfter) {
  int runs = 0;
  // The save callback has to call the scheduler it is passed to, which does not exist yet when the
  // lambda is written. The pointer is set after construction and before the first request.
  CoalescingSaveScheduler* self = nullptr;
  CoalescingSaveScheduler scheduler([&] {
    ++runs;
    // Requests made while a save runs: three of them give one more save.
    if (runs == 1) {
      self->request();
      self->request();
      self->request();
      EXPECT_TRUE(self->isPending());
    }
  });
  self = &scheduler;
  scheduler.request();
  // The first request runs the save, and the three made inside it only mark one more as pending,
  // which runs before the outer call returns. That makes 2 runs, not 4.
  EXPECT_EQ(runs, 2);
  EXPECT_FALSE(scheduler.isSaving());
  scheduler.request();
  EXPECT_EQ(runs, 3);

  // A failing save clears the running flag so the next request runs.
  int attempts = 0;
  CoalescingSaveScheduler failing([&] {
    if (++attempts == 1) throw std::runtime_error("disk");
  });
  // The exception reaches the caller of request(). If the running flag stayed set after it, later
  // requests would only be marked as pending and nothing would be saved again.
  EXPECT_THROW(failing.request(), std::runtime_error);
  EXPECT_FALSE(failing.isSaving());
  failing.request();
  EXPECT_EQ(attempts, 2);
  // After stop() a request is ignored, so the count stays at 2.
  failing.stop();
  failing.request();
  EXPECT_EQ(attempts, 2);
}

Purchase purchase(const QString& id, const QString& party, qint64 no, QList<PurchaseLine> lines,
                  bool deleted = false) {
  Purchase p;
  p.purchaseId = id;
  p.partyName = party;
  p.receiptNo = no;
  p.lines = std::move(lines);
  p.deleted = deleted;
  return p;
}

// Quantity and price are fixed at 2 and 12.5, which is where the 25.00 in the picker's subtitle
// comes from.
PurchaseLine pline(const QString& id, const QString& product, bool saved = true,
                   bool deleted = false) {
  return PurchaseLine({.lineId = id,
                       .product = product,
                       .quantity = 2,
                       .price = 12.5,
                       .isSaved = saved,
                       .deleted = deleted});
}

TEST(ExpenseLinks, StaleDetectionAndPickerLists) {
  // Each purchase has its own reason to be shown or hidden: P1 has one saved and one unsaved line,
  // P2 a deleted line, P3 is deleted as a whole, P4 shares its party with P1, and P5 has only an
  // unsaved line.
  const QList<Purchase> held = {
      purchase("P1", "beta", 1, {pline("L1", "Rice"), pline("L2", "Dal", false)}),
      purchase("P2", "Alpha", 4, {pline("L3", "Oil"), pline("L4", "Gone", true, true)}),
      purchase("P3", "gamma", 2, {pline("L5", "Salt")}, true),
      purchase("P4", "beta", 2, {pline("L6", "Tea")}),
      purchase("P5", "delta", 3, {pline("L7", "Sugar", false)})};
  const auto linked = [](const QString& purchaseId, const QString& lineId) {
    FactoryExpenseRowUI row;
    row.linkedPurchaseId = purchaseId;
    row.linkedPurchaseLineId = lineId;
    return row;
  };
  struct Case {
    FactoryExpenseRowUI row;
    bool stale;
  };
  const QList<Case> cases = {{FactoryExpenseRowUI{}, false}, {linked("P1", "L1"), false},
                             {linked("P1", "L2"), false},  // opened for editing: not stale
                             {linked("P2", "L4"), true},   // line deleted
                             {linked("P2", "L9"), true},   // line missing
                             {linked("P3", "L5"), true},   // purchase deleted
                             {linked("P9", "L1"), true}};  // purchase missing
  for (const Case& c : cases) {
    EXPECT_EQ(isStaleLink(c.row, held), c.stale) << c.row.linkedPurchaseLineId.toStdString();
  }
  // An empty list is taken as purchases not loaded yet and not as all of them missing. Otherwise
  // links would be flagged as stale until the data arrived.
  EXPECT_FALSE(isStaleLink(linked("P9", "L1"), {}));  // nothing loaded yet

  // A party is listed once, however many purchases it has, and only if it has a saved, live line
  // to offer. That leaves out gamma, whose purchase is deleted, and delta, whose only line is
  // unsaved.
  EXPECT_EQ(linkPickerParties(held), (QStringList{"Alpha", "beta"}));
  const QList<LinkPickerLine> lines = linkPickerLines(held, QStringLiteral("beta"));
  // L1 from P1 and L6 from P4. L2 belongs to the same party but is unsaved, so it cannot be
  // picked, although an existing link to it is not stale.
  ASSERT_EQ(lines.size(), 2);
  EXPECT_EQ(lines[0].product, QStringLiteral("Rice"));
  EXPECT_EQ(lines[0].subtitle, QStringLiteral("Receipt #1 | Qty: 2.0 | Rs. 25.00"));
  EXPECT_EQ(lines[1].lineId, QStringLiteral("L6"));
  EXPECT_TRUE(linkPickerLines(held, QStringLiteral("delta")).isEmpty());
  EXPECT_TRUE(linkPickerParties({}).isEmpty());
}

TEST(ExpenseReceiptContent, TableTotalAndDateForm) {
  // Has neither name nor value, so the receipt has to supply "Expense Item" and "0.00" itself.
  ExpenseLine unnamed;
  unnamed.dateTime = DateTime::local(2024, 3, 7, 14, 5);
  ExpenseLine named;
  named.name = QStringLiteral("Diesel");
  named.expenseValue = 1500;
  named.dateTime = DateTime::local(2024, 3, 7, 9, 0);
  const ExpenseReceiptContent c =
      buildExpenseReceiptContent({{unnamed, named}, DateTime::local(2024, 3, 7), {}, {}});
  ASSERT_EQ(c.cells.size(), 2);
  // Line dates put the day first and include the time, so 7 March is 07/03/2024, while the date
  // above the table is written year first without a time.
  EXPECT_EQ(c.cells[0], (QStringList{"Expense Item", "07/03/2024 14:05", "0.00"}));
  EXPECT_EQ(c.cells[1][2], QStringLiteral("1500.00"));
  EXPECT_EQ(c.totalText, QStringLiteral("Total: 1500.00"));
  EXPECT_EQ(c.dateText, QStringLiteral("Date: 2024-03-07"));
  EXPECT_FALSE(c.stampSource);
  EXPECT_EQ(c.columnWidths, (QList<double>{1.5, 1.0, 0.8}));
}

}  // namespace
