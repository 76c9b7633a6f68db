// Display rows in both view modes and the totals over them.
#include <gtest/gtest.h>

#include "ledger/ledger_fixtures.h"
#include "services/inventory_ledger_service.h"

using namespace ledger_fixtures;

namespace {

// The expected row order and date ranges below rest on t1 < t2 < t3, which fall on successive
// days.
const DateTime t1 = at(3, 6, 9);
const DateTime t2 = at(3, 7, 10);
const DateTime t3 = at(3, 8, 11);

const LedgerService& service() { return LedgerService::instance(); }

QList<InventoryMovement> ledgerOf(const Books& b) {
  return service().generateLedger(b.expenses, b.edits, b.items, b.purchases, b.sales, b.batches);
}

// The line of 10 at 5 makes 50 and the expenses add 20 and 30, so its row comes to 100. The link
// runs through "P1", which purchase() gives by default, and "L1"; both ids must match on the two
// sides.
Books purchaseWithExpenses(bool synced) {
  return {.expenses = {expense({expenseLine("Freight", 20, "P1", "L1", t2),
                                expenseLine("Labour", 30, "P1", "L1", t2)})},
          .purchases = {purchase("Ali", {purchaseLine("Rice", 10, 5, synced, t1, "L1")})}};
}

TEST(LedgerDisplayRows, LinkedExpensesFoldIntoTheirPurchaseRow) {
  const auto rows =
      service().buildDisplayRows(ledgerOf(purchaseWithExpenses(true)), LedgerViewMode::detail);
  ASSERT_EQ(rows.size(), 1);
  const LedgerDisplayRow& row = rows[0];
  EXPECT_EQ(row.amount, 100);
  EXPECT_EQ(row.inventoryAmount, 100);
  // The quantity is that of the purchase line alone; the expenses bring an amount but no quantity.
  EXPECT_EQ(row.inventoryQuantity, 10);
  EXPECT_EQ(row.itemLabel(), "Rice + Freight, Labour");
  EXPECT_EQ(row.linkedExpenses.size(), 2);
  ASSERT_TRUE(row.movement.has_value());
  EXPECT_EQ(row.typeLabel(), "IN");
  // The line is dated t1 and its expenses t2, yet no range appears: folded expenses do not widen
  // the dates of the row.
  EXPECT_FALSE(row.hasDateRange());
  const auto summary = service().calculateDisplaySummary(rows);
  EXPECT_EQ(summary.inwardAmount, 100);
  EXPECT_EQ(summary.inwardEntries, 1);
}

TEST(LedgerDisplayRows, AnUnsyncedPurchaseCountsAsNotAdded) {
  const auto rows =
      service().buildDisplayRows(ledgerOf(purchaseWithExpenses(false)), LedgerViewMode::detail);
  ASSERT_EQ(rows.size(), 1);
  // An unsynced line has an inventory amount of 0, while the full 100, expenses included, goes to
  // the not-added totals checked below.
  EXPECT_EQ(rows[0].inventoryAmount, 0);
  EXPECT_EQ(rows[0].typeLabel(), "PURCHASE");
  EXPECT_EQ(rows[0].itemLabel(), "Rice + Freight, Labour (Not added to inventory)");
  const auto summary = service().calculateDisplaySummary(rows);
  EXPECT_EQ(summary.notAddedAmount, 100);
  EXPECT_EQ(summary.notAddedQuantity, 10);
  EXPECT_EQ(summary.notAddedEntries, 1);
  EXPECT_EQ(summary.inwardEntries, 0);
}

TEST(LedgerDisplayRows, ExpensesOfAFilteredOutPurchaseAreDropped) {
  const auto& s = service();
  // The fourth argument filters by party. It matches part of the name and ignores case, so
  // "expense" keeps "Expense: Freight" and "Expense: Labour" but drops the purchase they belong
  // to.
  const auto onlyExpenses =
      s.filterMovements({}, {}, ledgerOf(purchaseWithExpenses(true)), "expense", {}, {});
  ASSERT_EQ(onlyExpenses.size(), 2);
  // Both expenses name a purchase line that is no longer in the list, and they do not become rows
  // of their own.
  EXPECT_TRUE(s.buildDisplayRows(onlyExpenses, LedgerViewMode::detail).isEmpty());
}

TEST(LedgerDisplayRows, AnExpenseWithoutLineIsARowCountedNowhere) {
  // purchaseId is set but lineId stays empty, unlike the expenses dropped in the test above, and
  // so this one gets its own row.
  InventoryMovement loose{.itemName = "Rice",
                          .partyName = "Expense: Tea",
                          .amount = 5,
                          .date = t1,
                          .type = MovementType::inwards,
                          .refNumber = "E1",
                          .refType = "expense",
                          .purchaseId = "P1",
                          .affectsInventory = false};
  const auto rows = service().buildDisplayRows({loose}, LedgerViewMode::summary);
  ASSERT_EQ(rows.size(), 1);
  EXPECT_TRUE(rows[0].notAddedToInventory);
  EXPECT_TRUE(rows[0].expenseNames.isEmpty());
  const auto summary = service().calculateDisplaySummary(rows);
  // Entry counts are not negative, so a sum of 0 means that all three are 0, although the row is
  // marked as not added.
  EXPECT_EQ(summary.inwardEntries + summary.outwardEntries + summary.notAddedEntries, 0);
  EXPECT_EQ(summary.notAddedAmount, 0);
}

TEST(LedgerDisplayRows, SummaryMergesPurchasesAndSalesByItemAndKind) {
  // Rice is bought under three spellings, twice synced and once not: the merge must ignore case
  // and outer blanks but keep the unsynced purchase apart.
  Books books{
      .expenses = {expense({expenseLine("Freight", 20, "P1", "L1", t1)})},
      .purchases = {purchase("Ali", {purchaseLine("Rice", 10, 5, true, t1, "L1")}, 1, "P1"),
                    purchase("Bilal", {purchaseLine(" RICE", 4, 5, true, t3, "L2")}, 2, "P2"),
                    purchase("Ali", {purchaseLine("rice", 3, 5, false, t2, "L3")}, 3, "P3")},
      .sales = {sale("Cash", {saleLine("Rice", 2, 8, t2), saleLine("Rice", 1, 8, t2)})},
      .batches = {batch("Oil", StockSourceType::manualAdd, 1, 1, t1),
                  batch("Oil", StockSourceType::manualAdd, 1, 1, t1)}};
  const auto rows = service().buildDisplayRows(ledgerOf(books), LedgerViewMode::summary);
  // Newest last date first; the two Oil entries are not merged.
  ASSERT_EQ(rows.size(), 5);
  const LedgerDisplayRow& items = rows[0];
  EXPECT_EQ(items.itemName, "RICE");  // the first row met in newest-first input
  EXPECT_EQ(items.partyName, "Multiple");
  EXPECT_EQ(items.entryCount, 2);
  EXPECT_EQ(items.quantity, 14);
  EXPECT_EQ(items.amount, 90);  // 50 + 20 + 20: expenses stay in the amount
  EXPECT_EQ(items.inventoryAmount, 90);
  EXPECT_EQ(items.firstDate, t1);
  EXPECT_EQ(items.lastDate, t3);
  EXPECT_TRUE(items.hasDateRange());
  EXPECT_FALSE(items.movement.has_value());
  EXPECT_TRUE(items.expenseNames.isEmpty());
  EXPECT_TRUE(items.linkedExpenses.isEmpty());

  // Comparing the remaining rows as one list checks their order too. The purchase and sale rows
  // tie on t2 and the Oil rows on t1, so the order among equal dates is pinned as well.
  QStringList rest;
  for (qsizetype i = 1; i < rows.size(); ++i) {
    rest.append(rows[i].refType + "/" + rows[i].partyName + "/" + num(rows[i].quantity) + "/" +
                QString::number(rows[i].entryCount));
  }
  EXPECT_EQ(rest, QStringList({"purchase/Ali/3/1", "sale/Cash/3/2", "direct/Direct Entry/1/1",
                               "adjustment/Stock Adjustment/1/1"}));
  EXPECT_TRUE(rows[1].notAddedToInventory);
  EXPECT_FALSE(rows[2].hasDateRange());  // merged movements that share one time

  // Rows are counted, not movements.
  const auto summary = service().calculateDisplaySummary(rows);
  // The merged Rice row and the two Oil rows make 3 entries, with a quantity of 14 + 1 + 1 = 16.
  EXPECT_EQ(summary.inwardEntries, 3);
  EXPECT_EQ(summary.inwardQuantity, 16);
  EXPECT_EQ(summary.outwardEntries, 1);
  EXPECT_EQ(summary.outwardQuantity, 3);
  EXPECT_EQ(summary.notAddedEntries, 1);
}

// Equal names stay, a blank gives way to the other name, and differing names or two blanks become
// "Multiple". Names are compared with case, unlike item names.
TEST(LedgerDisplayRows, MergedPartyTable) {
  struct Case {
    const char* a;
    const char* b;
    const char* merged;
  };
  const Case cases[] = {{"", "", "Multiple"},        {"Ali", "ali", "Multiple"},
                        {"Ali", "Ali", "Ali"},       {"Ali", " ", "Ali"},
                        {" ", "Ali", "Ali"},         {"Multiple", "Multiple", "Multiple"},
                        {"Ali", "Bilal", "Multiple"}};
  for (const Case& c : cases) {
    // The first party gets the later date and is met first; the cases with one blank show that
    // either order gives the same name.
    auto saleOf = [](const char* party, DateTime date) {
      return InventoryMovement{.itemName = "Rice",
                               .partyName = party,
                               .quantity = 1,
                               .date = date,
                               .type = MovementType::outwards,
                               .refType = "sale"};
    };
    const auto rows =
        service().buildDisplayRows({saleOf(c.a, t2), saleOf(c.b, t1)}, LedgerViewMode::summary);
    ASSERT_EQ(rows.size(), 1) << c.a << "+" << c.b;
    EXPECT_EQ(rows[0].partyName, c.merged) << "'" << c.a << "' + '" << c.b << "'";
  }
}

TEST(LedgerDisplaySummary, TotalsByGroup) {
  EXPECT_EQ(service().calculateDisplaySummary({}).profit(), 0);
  const auto noRows = service().calculateDisplaySummary({});
  EXPECT_EQ(noRows.inwardEntries + noRows.outwardEntries + noRows.notAddedEntries, 0);

  // An outward stock adjustment counts with the sales (kept as written).
  const auto rows = service().buildDisplayRows(
      ledgerOf({.edits = {edit("Rice", 8, 5, t2)},
                .purchases = {purchase("Ali", {purchaseLine("Rice", 10, 15, true, t1)})},
                .sales = {sale("Bilal", {saleLine("Rice", 4, 25, t2)})}}),
      LedgerViewMode::detail);
  const auto summary = service().calculateDisplaySummary(rows);
  EXPECT_EQ(summary.outwardEntries, 2);
  // The edit from 8 to 5 takes out 3 and the sale takes 4. The adjustment carries no amount, so
  // the outward amount is the sale's 4 * 25.
  EXPECT_EQ(summary.outwardQuantity, 7);
  EXPECT_EQ(summary.outwardAmount, 100);
  EXPECT_EQ(summary.inwardAmount, 150);
  // Sales of 100 less purchases of 150: the whole purchase counts, not just the 4 sold.
  EXPECT_EQ(summary.profit(), -50);
}

TEST(LedgerDisplayRow, QuantityTextHasOneDecimal) {
  LedgerDisplayRow row{.quantity = 10, .type = MovementType::inwards};
  EXPECT_EQ(row.formattedQuantity(), "+10.0");
  row.quantity = 12.25;
  row.type = MovementType::outwards;
  // The sign comes from the type, not from the quantity. 12.25 is exact in binary, so this pins a
  // half as rounding away from zero.
  EXPECT_EQ(row.formattedQuantity(), "-12.3");
  row.firstDate = at(3, 7, 10);
  // 999 microseconds stay within the same millisecond and make no range; one full millisecond
  // does.
  row.lastDate = row.firstDate.addMicroseconds(999);
  EXPECT_FALSE(row.hasDateRange());
  row.lastDate = row.firstDate.addMilliseconds(1);
  EXPECT_TRUE(row.hasDateRange());
}

}  // namespace
