// The ledger's movements and running balances, and the filter over them, as case tables.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ledger/ledger_fixtures.h"
#include "services/inventory_ledger_service.h"

using namespace ledger_fixtures;

namespace {

// Used as a quantity and as a price, which the engine treats differently: the first drops the row,
// the second counts as zero.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
// Earlier than t2, so in the expected lists the rows dated t2 come first.
const DateTime t1 = at(3, 6, 9);
const DateTime t2 = at(3, 7, 10);

// An expected line reads label and item, party, quantity, amount, running balance, then
// kind#number, with "-" for a balance or number that is absent. In "OUT Rice|Bilal|4|32|6|sale#2"
// the amount is 4 × 8 = 32 and the balance 10 - 4 = 6.
struct LedgerCase {
  const char* id;
  Books books;
  QStringList expected;  // newest first
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& os, const LedgerCase& c) { return os << c.id; }

// For cases in which it matters only that the item has a batch. With the default source a purchase
// batch brings no movement of its own, so its quantity of 10 appears in no balance.
StockBatch purchaseBatch(const QString& name) {
  return batch(name, StockSourceType::purchase, 10, 5, t1);
}

// Balances add up from the oldest movement and may go below zero: an unsynced purchase has none,
// so the sale of 4 after it leaves -4. Names are matched loosely in one place and exactly in
// another. In L5 " rice" and "Rice" are one item when the earliest manual entry is picked as the
// opening one, although it is listed second, yet each spelling keeps its own balance, 3 and 5, as
// in L11.
const LedgerCase kLedgerCases[] = {
    {"L1_empty", {}, {}},
    {"L2_purchase_then_sale",
     {.purchases = {purchase("Ali", {purchaseLine("Rice", 10, 5, true, t1)})},
      .sales = {sale("Bilal", {saleLine("Rice", 4, 8, t2)})}},
     {"OUT Rice|Bilal|4|32|6|sale#2", "IN Rice|Ali|10|50|10|purchase#1"}},
    {"L3_unsynced_purchase_moves_no_stock",
     {.purchases = {purchase("Ali", {purchaseLine("Rice", 10, 5, false, t1)})},
      .sales = {sale("Bilal", {saleLine("Rice", 4, 8, t2)})}},
     {"OUT Rice|Bilal|4|32|-4|sale#2", "PURCHASE Rice|Ali|10|50|-|purchase#1"}},
    {"L4_unsaved_deleted_zero_and_deleted_documents",
     {.purchases = {purchase("Ali", {[] {
                                       // Each line here would count but for a single fault, so the
                                       // empty result shows that every one of those faults is
                                       // enough by itself.
                                       auto l = purchaseLine("Unsaved", 1, 1, true, t1);
                                       l.isSaved = false;
                                       return l;
                                     }(),
                                     [] {
                                       // Saved and synced like a good line, so the deleted flag
                                       // alone keeps it out.
                                       auto l = purchaseLine("Deleted", 1, 1, true, t1);
                                       l.deleted = true;
                                       return l;
                                     }(),
                                     purchaseLine("Zero", 0, 1, true, t1),
                                     purchaseLine("Negative", -2, 1, true, t1)}),
                    [] {
                      // The line inside is valid; the flag on the whole purchase must be enough to
                      // drop it.
                      auto p = purchase("Ali", {purchaseLine("Gone", 1, 1, true, t1)});
                      p.deleted = true;
                      return p;
                    }()},
      .sales = {[] {
        // The same for a sale. If it were counted, it would give an OUT row with a balance of -1.
        auto s = sale("Bilal", {saleLine("Gone", 1, 1, t2)});
        s.deleted = true;
        return s;
      }()}},
     {}},
    {"L5_first_manual_add_opens_later_adjusts",
     {.batches = {batch(" rice", StockSourceType::manualAdd, 3, 2, t2),
                  batch("Rice", StockSourceType::manualAdd, 5, 2, t1)}},
     {"IN rice|Stock Adjustment|3|6|3|adjustment#-", "IN Rice|Direct Entry|5|10|5|direct#-"}},
    {"L6_lone_adjustment",
     {.batches = {batch("Rice", StockSourceType::adjustment, 5, 2, t1)}},
     {"IN Rice|Stock Adjustment|5|10|5|adjustment#-"}},
    {"L7_items_from_purchases_or_with_batches",
     {.items = {item("Rice", 5, 1, t1, "P1"), item("Oil", 5, 1, t1, " "), item("Salt", 5, 1, t1)},
      .batches = {purchaseBatch(" SALT ")}},
     {}},
    {"L7_item_without_batches_enters_at_its_quantity",
     {.items = {item("Rice", 5, 2, t1)}},
     {"IN Rice|Direct Entry|5|10|5|direct#-"}},
    {"L8_batch_tracked_edits_keep_decreases_only",
     {.edits = {edit("Rice", 5, 8, t1), edit("Rice", 8, 5, t2)},
      .batches = {purchaseBatch("rice")}},
     {"OUT Rice|Stock Adjustment|3|0|-3|adjustment#-"}},
    {"L9_edits_without_batches_both_ways",
     {.edits = {edit("Rice", 5, 8, t1), edit("Rice", 8, 5, t2), edit("Rice", 5, 5, t2)}},
     {"OUT Rice|Stock Adjustment|3|0|0|adjustment#-",
      "IN Rice|Stock Adjustment|3|0|3|adjustment#-"}},
    {"L10_linked_expense_only",
     {.expenses = {expense(
          {expenseLine(" Freight ", 20, "P1", "L1", t1), expenseLine("Tea", 5, "", "", t1)})}},
     {"IN Rice|Expense: Freight|0|20|-|expense#E1"}},
    {"L11_balances_by_exact_name",
     {.purchases = {purchase(
          "Ali", {purchaseLine("Rice", 10, 1, true, t1), purchaseLine("RICE", 5, 1, true, t2)})}},
     {"IN RICE|Ali|5|5|5|purchase#1", "IN Rice|Ali|10|10|10|purchase#1"}},
    {"equal_dates_keep_source_order",
     {.purchases = {purchase("Ali", {purchaseLine("Rice", 10, 1, true, t1)})},
      .sales = {sale("Bilal", {saleLine("Rice", 4, 1, t1)})}},
     {"IN Rice|Ali|10|10|10|purchase#1", "OUT Rice|Bilal|4|4|6|sale#2"}},
    {"NaN_quantity_skipped_NaN_price_counts_zero",
     {.edits = {edit("Rice", kNaN, 5, t1)},
      .items = {item("Oil", std::numeric_limits<double>::infinity(), 1, t1)},
      .purchases = {purchase(
          "Ali", {purchaseLine("Rice", kNaN, 5, true, t1), purchaseLine("Rice", 10, 5, true, t1)})},
      .sales = {sale("Bilal", {saleLine("Rice", 4, kNaN, t2)})}},
     {"OUT Rice|Bilal|4|0|6|sale#2", "IN Rice|Ali|10|50|10|purchase#1"}},
};

class LedgerCases : public ::testing::TestWithParam<LedgerCase> {};

// Rows are listed newest first while balances run oldest first. In L9 the edit from 5 to 8 gives
// IN 3 with balance 3, the later one from 8 to 5 gives OUT 3 with balance 0, and the one from 5 to
// 5 gives nothing. In L8 the item has a batch, so the increase is left out and the decrease alone
// leads to -3.
TEST_P(LedgerCases, GivesTheMovementsNewestFirst) {
  const LedgerCase& c = GetParam();
  const auto& b = c.books;
  const auto movements = LedgerService::instance().generateLedger(b.expenses, b.edits, b.items,
                                                                  b.purchases, b.sales, b.batches);
  // Compares the whole list, so an extra row, a lost row or a wrong order fails as surely as a
  // wrong number.
  EXPECT_EQ(describeAll(movements), c.expected);
}

// The id becomes part of the test's name, so it must be unique in its table and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, LedgerCases, ::testing::ValuesIn(kLedgerCases),
                         [](const auto& info) { return std::string(info.param.id); });

// --- a device that may not hold purchases: their stock-in comes from the batches they filled ---

StockBatch filledBy(const QString& sourceId, const QString& name, double quantity, DateTime date) {
  // The price is 5 on purpose: movements read from these batches must show an amount of 0 in spite
  // of it.
  StockBatch b = batch(name, StockSourceType::purchase, quantity, 5, date);
  // Holds the purchase id and the line id joined by "::", as in "P1::L1", or the purchase id
  // alone.
  b.sourceId = sourceId;
  return b;
}

// Here the batches take the place of the purchase lines and are not added to them. In B1 counting
// both would give two IN rows and leave 16 after the sale, not 6. In B3 the increase is dropped
// and the decrease kept, 10 - 3 = 7, while the Rice item brings nothing because it came from a
// purchase.
const LedgerCase kBatchReadingCases[] = {
    {"B1_batches_stand_for_purchase_lines_held_or_not",
     {.purchases = {purchase("Ali", {purchaseLine("Rice", 10, 5, true, t1, "L1")})},
      .sales = {sale("Bilal", {saleLine("Rice", 4, 8, t2)})},
      .batches = {filledBy("P1::L1", "Rice", 10, t1)}},
     {"OUT Rice|Bilal|4|32|6|sale#2", "IN Rice|Purchase|10|0|10|purchase#-"}},
    {"B2_deleted_empty_and_NaN_batches_bring_nothing",
     {.batches = {[] {
                    // The same batch that counts in B1, with just the deleted flag set.
                    auto b = filledBy("P1::L1", "Rice", 10, t1);
                    b.deleted = true;
                    return b;
                  }(),
                  filledBy("P1::L2", "Rice", 0, t1), filledBy("P1::L3", "Rice", kNaN, t1)}},
     {}},
    {"B3_entries_items_and_edits_read_as_with_purchases",
     {.edits = {edit("Rice", 5, 8, t1), edit("Rice", 8, 5, t2)},
      .items = {item("Rice", 5, 1, t1, "P1"), item("Oil", 4, 2, t1)},
      .batches = {filledBy("P1", "Rice", 10, t1),
                  batch("Salt", StockSourceType::manualAdd, 3, 2, t1)}},
     {"OUT Rice|Stock Adjustment|3|0|7|adjustment#-", "IN Rice|Purchase|10|0|10|purchase#-",
      "IN Salt|Direct Entry|3|6|3|direct#-", "IN Oil|Direct Entry|4|8|4|direct#-"}},
};

// A suite of its own, because the same kind of case is run with another source for purchase stock.
class BatchReadingCases : public ::testing::TestWithParam<LedgerCase> {};

TEST_P(BatchReadingCases, GivesTheMovementsNewestFirst) {
  const LedgerCase& c = GetParam();
  const auto& b = c.books;
  // The last argument makes the engine read purchase stock from batches; the other test leaves it
  // at its default.
  const auto movements =
      LedgerService::instance().generateLedger(b.expenses, b.edits, b.items, b.purchases, b.sales,
                                               b.batches, PurchaseStockSource::purchaseBatches);
  EXPECT_EQ(describeAll(movements), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Table, BatchReadingCases, ::testing::ValuesIn(kBatchReadingCases),
                         [](const auto& info) { return std::string(info.param.id); });

TEST(InventoryMovement, FromAPurchaseBatchCarriesItsRowKeysAndNoPrices) {
  // Its source id has no "::" part, so the whole text is the purchase id and the line id stays
  // empty. Dated t2, it comes first in the result.
  StockBatch legacy = filledBy("P2", "Oil", 3, t2);
  // The unit of a movement is the category with the spaces around it removed.
  legacy.category = " Tin ";
  const auto movements = LedgerService::instance().generateLedger(
      {}, {}, {}, {}, {}, {filledBy("P1::L9", " Rice ", 10, t1), legacy},
      PurchaseStockSource::purchaseBatches);
  // ASSERT, because the lines below read both elements by index.
  ASSERT_EQ(movements.size(), 2);
  EXPECT_EQ(movements[0].itemName, "Oil");
  EXPECT_EQ(movements[0].unit, "Tin");
  EXPECT_EQ(movements[0].purchaseId, "P2");  // stored before lines had keys
  EXPECT_EQ(movements[0].lineId, "");
  const InventoryMovement& rice = movements[1];
  EXPECT_EQ(rice.itemName, "Rice");
  EXPECT_EQ(rice.purchaseId, "P1");
  EXPECT_EQ(rice.lineId, "L9");
  // The batch holds 10 at 5 each, but the movement says 0 and not 50: prices are kept out of this
  // reading.
  EXPECT_EQ(rice.amount, 0);
  EXPECT_EQ(rice.salePrice, 0);
  // It moves stock, which is why the label is "IN" and not "PURCHASE".
  EXPECT_TRUE(rice.affectsInventory);
  EXPECT_EQ(rice.typeLabel(), "IN");
}

// The expense points at the same purchase and line as the purchase itself, so both movements must
// end up with the keys P9 and L9. The expense is dated later and therefore comes first.
TEST(InventoryMovement, CarriesKeysPricesAndUnitsOfItsSource) {
  const auto movements = LedgerService::instance().generateLedger(
      {expense({expenseLine("Freight", std::nullopt, "P9", "L9", t2)})}, {}, {},
      {purchase(" Ali ", {[] {
                  auto l = purchaseLine(" Rice ", 10, 5, true, t1, "L9");
                  // Different from the purchase price of 5, so a mix-up of the two prices would
                  // show.
                  l.salePrice = 7;
                  l.category = " Kg ";
                  return l;
                }()},
                4, "P9")},
      {}, {});
  ASSERT_EQ(movements.size(), 2);
  const InventoryMovement& expenseMove = movements[0];
  EXPECT_EQ(expenseMove.amount, 0);  // an absent value counts as 0
  EXPECT_EQ(expenseMove.purchaseId, "P9");
  EXPECT_EQ(expenseMove.lineId, "L9");
  // A linked expense adds cost but no goods, so it stays out of the stock balance.
  EXPECT_FALSE(expenseMove.affectsInventory);
  const InventoryMovement& purchaseMove = movements[1];
  // Item, party and unit were all entered with spaces around them and must come out trimmed.
  EXPECT_EQ(purchaseMove.itemName, "Rice");
  EXPECT_EQ(purchaseMove.partyName, "Ali");
  EXPECT_EQ(purchaseMove.unit, "Kg");
  EXPECT_EQ(purchaseMove.salePrice, 7);
  EXPECT_EQ(purchaseMove.purchaseId, "P9");
  EXPECT_EQ(purchaseMove.lineId, "L9");
}

TEST(InventoryMovement, TextFormsAndLabels) {
  // Starts without a running balance, which toString prints as "total: null". Once the balance is
  // set further down, the same place reads 12.5.
  InventoryMovement m{.itemName = "Rice",
                      .partyName = "Ali",
                      .quantity = 12.5,
                      .unit = "kg",
                      .type = MovementType::inwards,
                      .refNumber = "7",
                      .refType = "purchase",
                      .affectsInventory = false};
  EXPECT_EQ(m.formattedQuantity(), "+12.50");
  // "PURCHASE" needs three things together: inwards, kind "purchase" and no effect on stock. The
  // changes below break them one after another.
  EXPECT_EQ(m.typeLabel(), "PURCHASE");
  EXPECT_EQ(m.toString(),
            "InventoryMovement(item: Rice, party: Ali, unit: kg, qty: +12.50, total: null, "
            "type: PURCHASE, ref: purchase#7, affectsInventory: false)");
  m.affectsInventory = true;
  m.runningBalance = 12.5;
  EXPECT_EQ(m.typeLabel(), "IN");
  EXPECT_EQ(m.toString(),
            "InventoryMovement(item: Rice, party: Ali, unit: kg, qty: +12.50, total: 12.5, "
            "type: IN, ref: purchase#7, affectsInventory: true)");
  m.type = MovementType::outwards;
  m.affectsInventory = false;
  // The direction decides first: an outwards movement is "OUT" even when it does not touch the
  // stock.
  EXPECT_EQ(m.typeLabel(), "OUT");
  m.type = MovementType::inwards;
  m.refType = "expense";
  // Inwards and without effect on stock, but of another kind than "purchase", so the label falls
  // back to "IN".
  EXPECT_EQ(m.typeLabel(), "IN");
  // Exact binary ties round away from zero, unlike printf.
  m.quantity = 0.125;
  // 0.125 has an exact binary form, so it lies right between 0.12 and 0.13. Rounding ties to even
  // would give 0.12.
  EXPECT_EQ(m.formattedQuantity(), "+0.13");
}

// --- filterMovements ---

QList<InventoryMovement> filterFixture() {
  // Quantity and kind are the same throughout, since the filter does not look at them.
  auto move = [](const char* item, const char* party, MovementType type, DateTime date) {
    return InventoryMovement{.itemName = item,
                             .partyName = party,
                             .quantity = 1,
                             .date = date,
                             .type = type,
                             .refType = "sale"};
  };
  // The times sit at the edges of a day: Oil is half a second into the last second of the 7th,
  // Salt is at midnight of the 8th and Sugar is in the last microsecond of the 6th. The list is
  // not sorted by date, so the result shows that the filter keeps the order it was given.
  return {
      move("Rice", "Ali", MovementType::inwards, at(3, 7, 8)),
      move("Brick", "Direct Entry", MovementType::inwards, at(3, 7, 23, 59, 59, 0)),
      move("Oil", "Expense: Freight", MovementType::inwards, at(3, 7, 23, 59, 59, 500)),
      move("Salt", "Bilal", MovementType::outwards, at(3, 8, 0)),
      move("Sugar", "Bilal", MovementType::outwards, at(3, 6, 23, 59, 59, 999, 999)),
  };
}

// The cases fill these fields by position, so their order must not change. An empty optional means
// that the criterion is not set.
struct FilterCase {
  const char* id;
  std::optional<DateTime> from;
  std::optional<QString> item;
  std::optional<QString> party;
  std::optional<DateTime> to;
  std::optional<MovementType> type;
  QStringList expectedItems;
};

std::ostream& operator<<(std::ostream& os, const FilterCase& c) { return os << c.id; }

const FilterCase kFilterCases[] = {
    {"no_criterion", {}, {}, {}, {}, {}, {"Rice", "Brick", "Oil", "Salt", "Sugar"}},
    {"LF1_to_keeps_whole_last_second",
     {},
     {},
     {},
     at(3, 7, 0),
     {},
     {"Rice", "Brick", "Oil", "Sugar"}},
    {"LF2_from_compares_days", at(3, 7, 15), {}, {}, {}, {}, {"Rice", "Brick", "Oil", "Salt"}},
    {"LF3_item_contains_folded", {}, "ric", {}, {}, {}, {"Rice", "Brick"}},
    {"LF3_item_filter_not_trimmed", {}, " ric", {}, {}, {}, {}},
    {"empty_filter_passes", {}, "", "", {}, {}, {"Rice", "Brick", "Oil", "Salt", "Sugar"}},
    {"LF4_party_fixed_text", {}, {}, "entry", {}, {}, {"Brick"}},
    {"LF4_party_expense_prefix", {}, {}, "expense:", {}, {}, {"Oil"}},
    {"type", {}, {}, {}, {}, MovementType::outwards, {"Salt", "Sugar"}},
    {"range_of_one_day",
     at(3, 7),
     {},
     {},
     at(3, 7),
     MovementType::inwards,
     {"Rice", "Brick", "Oil"}},
};

class FilterCases : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterCases, KeepsTheMovementsThatPassInOrder) {
  const FilterCase& c = GetParam();
  const auto kept = LedgerService::instance().filterMovements(c.from, c.item, filterFixture(),
                                                              c.party, c.to, c.type);
  // Each item name occurs once in the fixture, so the names alone tell which movements were kept
  // and in what order.
  QStringList items;
  for (const auto& m : kept) items.append(m.itemName);
  EXPECT_EQ(items, c.expectedItems);
}

INSTANTIATE_TEST_SUITE_P(Table, FilterCases, ::testing::ValuesIn(kFilterCases),
                         [](const auto& info) { return std::string(info.param.id); });

// The balance belongs to the full ledger. With the purchase filtered out, the sale must still show
// 10 - 4 = 6; adding up the remaining rows again would give -4.
TEST(FilterMovements, LeavesTheBalancesAsTheyWere) {
  const auto& service = LedgerService::instance();
  const auto ledger =
      service.generateLedger({}, {}, {}, {purchase("Ali", {purchaseLine("Rice", 10, 5, true, t1)})},
                             {sale("Bilal", {saleLine("Rice", 4, 8, t2)})}, {});
  const auto sales = service.filterMovements({}, {}, ledger, {}, {}, MovementType::outwards);
  ASSERT_EQ(sales.size(), 1);
  EXPECT_EQ(sales[0].runningBalance, 6);
}

}  // namespace
