// The card's stock check before a save, and the stock badge.
#include <gtest/gtest.h>

#include "sales/sales_test_support.h"
#include "viewmodels/sale_stock_check.h"

using namespace sales_fixtures;

namespace {

// Tests the stock check and the stock badge as plain functions, with no window or store behind
// them. Each refusal case puts draft rows, the stored sale, the item list and a fixed reserved
// quantity into a StockCheckContext and compares the sentence from checkAllRowsStock word for
// word. A second test reads previewAvailableForRow, the limit a single row sees, and a third maps
// quantities to badge level and text. Quantities enter as text, so unreadable input such as "x" is
// covered too.
SaleRowValues row(const QString& name, const QString& qty) {
  return SaleRowValues{name, QStringLiteral("Bag"), qty, QStringLiteral("1"), 0};
}

// The single reserved figure answers for whatever item name the check asks about, so a case that
// sets it should keep to one item.
struct StockCase {
  const char* id;
  QList<SaleRowValues> rows;
  QList<Item> items;
  Sale stored;
  double reserved = 0;
  bool independentSales = false;
  const char* refusal;  // nullptr: every row passes
};

// Builds the saved version of the sale under edit, with one Rice line. With both flags false the
// sale is still pending, and its quantity is expected to be part of the reserved figure.
Sale storedWith(double quantity, bool stockApplied, bool cloudStockApplied = false) {
  Sale s = sale("S1", {line("Rice", quantity)});
  s.stockApplied = stockApplied;
  s.cloudStockApplied = cloudStockApplied;
  return s;
}

// A staff sale whose stock the cloud took: its lines carry the cloud's allocations.
Sale takenInTheCloud(double quantity) {
  // stockApplied stays false, so the allocations are the one difference from storedWith(quantity,
  // false, true), which gives nothing back. With 4 allocated and 10 in the item list, a draft of
  // 12 passes because 10 + 4 = 14.
  Sale s = storedWith(quantity, false, true);
  s.lines[0].stockBatchAllocations = {
      StockBatchAllocation{.batchId = QStringLiteral("B1"), .quantity = quantity}};
  return s;
}

TEST(SaleStockCheck, RefusesWhatTheStockCannotCover) {
  // Names match without regard to case or punctuation, so "Rice" and "RICE!" draw on the same 10.
  // A row is weighed against what the others leave: 10 - 5 = 5 is below the first row's 6, so that
  // row is refused. For the own pending sale, 10 - 10 reserved + 4 given back = 4, which just
  // covers the draft of 4.
  const QList<Item> tenRice{item("Rice", 10)};
  const StockCase cases[] = {
      {"rows of one item share the stock, refused at the first row",
       {row("Rice", "6"), row("RICE!", "5")},
       tenRice,
       Sale(),
       0,
       false,
       "Not enough Rice in stock: 5.00 available, 6.00 in this sale. Lower the quantity or add "
       "stock first."},
      {"equal to available passes",
       {row("Rice", "6"), row("rice", "4")},
       tenRice,
       Sale(),
       0,
       false,
       nullptr},
      {"0.0001 over refuses",
       {row("Rice", "10.0001")},
       tenRice,
       Sale(),
       0,
       false,
       "Not enough Rice in stock: 10.00 available, 10.00 in this sale. Lower the quantity or add "
       "stock first."},
      {"decimal sums are not refused by float noise",
       {row("Rice", "0.3")},
       {item("Rice", 0.7 - 0.4)},
       Sale(),
       0,
       false,
       nullptr},
      {"no stock refuses a tiny quantity",
       {row("Rice", "0.001")},
       {item("Rice", 0)},
       Sale(),
       0,
       false,
       "Not enough Rice in stock: 0.00 available, 0.00 in this sale. Lower the quantity or add "
       "stock first."},
      {"unknown item without independent sales",
       {row("Gift", "1")},
       tenRice,
       Sale(),
       0,
       false,
       "Not enough Gift in stock: 0.00 available, 1.00 in this sale. Lower the quantity or add "
       "stock first."},
      {"free-form row with independent sales",
       {row("Gift", "1000")},
       tenRice,
       Sale(),
       0,
       true,
       nullptr},
      {"reserved stock of pending sales counts",
       {row("Rice", "8")},
       tenRice,
       Sale(),
       3,
       false,
       "Not enough Rice in stock: 7.00 available, 8.00 in this sale. Lower the quantity or add "
       "stock first."},
      {"own applied stock is given back",
       {row("Rice", "12")},
       tenRice,
       storedWith(4, true),
       0,
       false,
       nullptr},
      {"own pending sale gives back what reserved counts",
       {row("Rice", "4")},
       tenRice,
       storedWith(4, false),
       10,
       false,
       nullptr},
      {"a sale applied only in the cloud gives nothing back",
       {row("Rice", "4")},
       tenRice,
       storedWith(4, false, true),
       10,
       false,
       "Not enough Rice in stock: 0.00 available, 4.00 in this sale. Lower the quantity or add "
       "stock first."},
      {"a sale whose stock the cloud took gives it back",
       {row("Rice", "12")},
       tenRice,
       takenInTheCloud(4),
       0,
       false,
       nullptr},
      {"a deleted item listed first never gives the stock",
       {row("Rice", "5")},
       {item("rice", 50, 1, QString(), true), item("Rice", 4)},
       Sale(),
       0,
       false,
       "Not enough Rice in stock: 4.00 available, 5.00 in this sale. Lower the quantity or add "
       "stock first."},
      {"an Urdu name keeps its own order inside the sentence",
       {row("چینی 1kg", "20")},
       {item("چینی 1kg", 8)},
       Sale(),
       0,
       false,
       "Not enough \u2067چینی 1kg\u2069 in stock: 8.00 available, 20.00 in this sale. Lower the "
       "quantity or add stock first."},
      {"blank and zero rows are passed over",
       {row("", "50"), row("Rice", "0"), row("Rice", "x")},
       tenRice,
       Sale(),
       0,
       false,
       nullptr},
  };
  for (const StockCase& c : cases) {
    StockCheckContext context{c.rows, c.stored, c.items, c.independentSales,
                              [&](const QString&) { return c.reserved; }};
    // The comparison needs a small tolerance: 0.7 - 0.4 lands just below 0.3 in binary and must
    // still pass, while 10.0001 against 10 must refuse. The message rounds to two decimals, which
    // is why that refusal reads 10.00 against 10.00.
    const std::optional<QString> refusal = checkAllRowsStock(context);
    if (c.refusal) {
      EXPECT_EQ(refusal, QString::fromUtf8(c.refusal)) << c.id;
    } else {
      EXPECT_FALSE(refusal) << c.id << ": " << refusal.value_or(QString()).toStdString();
    }
  }
}

TEST(SaleStockCheck, AvailableCountsEveryOtherRowNotOnlyEarlierOnes) {
  StockCheckContext context{{row("Rice", "6"), row("Rice", "5"), row("Oil", "2")},
                            Sale(),
                            {item("Rice", 10), item("Oil", 3)},
                            false,
                            [](const QString& name) { return name == "Oil" ? 1.0 : 0.0; }};
  // A row's own quantity is left out of its limit: row 0 gets 10 - 5 = 5, row 1 gets 10 - 6 = 4,
  // and Oil gets 3 - 1 reserved = 2.
  EXPECT_EQ(previewAvailableForRow(context, 0), 5);
  EXPECT_EQ(previewAvailableForRow(context, 1), 4);
  EXPECT_EQ(previewAvailableForRow(context, 2), 2);
  // An index past the last row yields infinity, meaning no limit, rather than 0.
  EXPECT_TRUE(std::isinf(previewAvailableForRow(context, 7)));
}

TEST(StockWarningBadge, LevelAndTextByThreshold) {
  const std::tuple<double, StockBadgeLevel, const char*> cases[] = {
      {0, StockBadgeLevel::Empty, "Out of Stock"}, {-1, StockBadgeLevel::Empty, "Out of Stock"},
      {4.6, StockBadgeLevel::Critical, "5 left"},  {5, StockBadgeLevel::Critical, "5 left"},
      {5.4, StockBadgeLevel::Low, "5 left"},       {10, StockBadgeLevel::Low, "10 left"},
      {10.6, StockBadgeLevel::Plenty, "11"},       {2.5, StockBadgeLevel::Critical, "3 left"},
  };
  // The level is chosen from the exact quantity and the text from the rounded one, so 5 and 5.4
  // both read "5 left" but differ in level. Both 5 and 10 still belong to the lower level, and 2.5
  // rounds up to 3.
  for (const auto& [quantity, level, text] : cases) {
    const StockBadge badge = stockBadge(quantity);
    EXPECT_EQ(badge.level, level) << quantity;
    EXPECT_EQ(badge.text, QString::fromUtf8(text)) << quantity;
  }
}

}  // namespace
