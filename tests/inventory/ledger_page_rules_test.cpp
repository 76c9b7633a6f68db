// The ledger page's pure rules: date ranges and chips, the summary bar, the stock report's
// period, stages and widths, the preview strips and the movement cards' texts, tones and keys.
#include <gtest/gtest.h>

#include "ledger/ledger_fixtures.h"
#include "sales/sales_test_support.h"
#include "viewmodels/ledger_card_texts.h"
#include "viewmodels/ledger_filters.h"
#include "viewmodels/ledger_preview_texts.h"
#include "viewmodels/stock_report_view.h"

using namespace ledger_fixtures;

namespace {

// The outer optional tells whether the range was accepted. The dates inside it are optional too,
// and an empty one leaves that side open. Accepted dates come back at midnight, so 1 March 15:30
// becomes 1 March 00:00.
TEST(LedgerDateRange, CutsToDaysAndRefusesToBeforeFrom) {
  const auto range = applyDateRange(at(3, 1, 15, 30), at(3, 7, 9));
  ASSERT_TRUE(range);
  EXPECT_EQ(*range->fromDate, DateTime::local(2024, 3, 1));
  EXPECT_EQ(*range->toDate, DateTime::local(2024, 3, 7));
  // The order check has to run on the cut days: compared as raw times, 23:00 to 01:00 on the 7th
  // would be refused.
  EXPECT_TRUE(applyDateRange(at(3, 7, 23), at(3, 7, 1)));  // the same day at any hours
  EXPECT_FALSE(applyDateRange(at(3, 7), at(3, 6)));
  // With one side missing there is nothing to compare, so the range is accepted and the missing
  // From stays missing instead of getting a default.
  const auto open = applyDateRange(std::nullopt, at(3, 6, 10));
  ASSERT_TRUE(open);
  EXPECT_FALSE(open->fromDate);
  EXPECT_EQ(*open->toDate, DateTime::local(2024, 3, 6));
}

// The chips hold no state of their own here. Whether one is selected is worked out from the filter
// dates and the current day, so dates set some other way can light a chip too.
TEST(LedgerDateChips, TodayAndThisMonthSelection) {
  const DateTime today = at(3, 15, 10);
  struct Case {
    std::optional<DateTime> from;
    std::optional<DateTime> to;
    bool today;
    bool month;
  };
  // "This month" means the first of the month through today, not through the month's end. The
  // range ending on the 14th therefore selects neither chip, and a missing From matches neither
  // even when To is today.
  const Case cases[] = {
      {DateTime::local(2024, 3, 15), DateTime::local(2024, 3, 15), true, false},
      {DateTime::local(2024, 3, 1), DateTime::local(2024, 3, 15), false, true},
      {DateTime::local(2024, 3, 1), DateTime::local(2024, 3, 14), false, false},
      {std::nullopt, DateTime::local(2024, 3, 15), false, false},
      {std::nullopt, std::nullopt, false, false},
  };
  for (const Case& c : cases) {
    LedgerFilters filters{.fromDate = c.from, .toDate = c.to};
    EXPECT_EQ(isTodaySelected(filters, today), c.today);
    EXPECT_EQ(isThisMonthSelected(filters, today), c.month);
  }
  // On the first of a month both chips describe the same range.
  const DateTime first = at(3, 1, 9);
  LedgerFilters both{.fromDate = DateTime::local(2024, 3, 1),
                     .toDate = DateTime::local(2024, 3, 1)};
  EXPECT_TRUE(isTodaySelected(both, first));
  EXPECT_TRUE(isThisMonthSelected(both, first));
  EXPECT_EQ(*thisMonthRange(today).fromDate, DateTime::local(2024, 3, 1));
  EXPECT_EQ(*todayRange(today).toDate, DateTime::local(2024, 3, 15));
  // The second argument alone is enough to show the button, even with empty filters. Among the
  // filters a single blank counts as item text, because the text is not trimmed before the test.
  EXPECT_FALSE(clearFiltersShown({}, false));
  EXPECT_TRUE(clearFiltersShown({}, true));
  EXPECT_TRUE(clearFiltersShown({.itemText = QStringLiteral(" ")}, false));
  EXPECT_TRUE(clearFiltersShown({.typeFilter = MovementType::outwards}, false));
}

// The purchase card depends on the size of the amount, not its sign. The bound of 0.0005 is
// included, so smaller rounding leftovers such as 0.0004 keep the card hidden.
TEST(LedgerSummaryBar, PurchaseCardWidthsAndProfit) {
  for (const auto& [amount, shown] : {std::pair{0.0004, false},
                                      {0.0005, true},
                                      {-0.0005, true},
                                      {-0.0004, false},
                                      {0.0, false}}) {
    LedgerDisplaySummary summary;
    summary.notAddedAmount = amount;
    EXPECT_EQ(purchaseCardShown(summary), shown) << amount;
  }
  // Below 760 the cards go two to a row; from 760 on they share a single row, whether there are
  // three or four.
  EXPECT_EQ(summaryCardsPerRow(759, 4), 2);
  EXPECT_EQ(summaryCardsPerRow(760, 4), 4);
  EXPECT_EQ(summaryCardsPerRow(760, 3), 3);
  // The gaps of 8 between cards come off before dividing: four cards have three gaps, (760 - 24) /
  // 4 = 184, and two cards have one, (759 - 8) / 2 = 375.5.
  EXPECT_DOUBLE_EQ(summaryCardWidth(760, 4), (760 - 24) / 4.0);
  EXPECT_DOUBLE_EQ(summaryCardWidth(759, 2), (759 - 8) / 2.0);
  // Zero profit counts as a gain and gets a plus sign. A loss gets its minus from the number
  // itself, so no sign is added in front of it.
  for (const auto& [profit, text, gain] :
       {std::tuple{-50.0, "-50.00", false}, {0.0, "+0.00", true}, {250.5, "+250.50", true}}) {
    EXPECT_EQ(profitText(profit), QString::fromLatin1(text));
    EXPECT_EQ(profitIsGain(profit), gain);
  }
}

TEST(StockReportRules, DefaultFromDateStagesWidthsAndNumbers) {
  const DateTime today = at(6, 10, 15);
  // With no purchases and no sales there is no earliest line, so the period falls back to today
  // with its hour cut off.
  EXPECT_EQ(stockReportDefaultFromDate({}, {}, today), DateTime::local(2024, 6, 10));
  // Each line that must be skipped is dated in early January, before the one that counts. If the
  // false flag, the zero quantity or the deleted sale were ignored, the expected 20 February would
  // turn into a January date.
  PurchaseLine unsynced = purchaseLine("Rice", 5, 1, false, at(1, 2));
  PurchaseLine zero = purchaseLine("Rice", 0, 1, true, at(1, 3));
  Sale deletedSale = sale("A", {saleLine("Rice", 1, 1, at(1, 1))});
  deletedSale.deleted = true;
  const QList<Purchase> purchases{
      purchase("P", {unsynced, zero, purchaseLine("Rice", 5, 1, true, at(2, 20, 23))})};
  EXPECT_EQ(stockReportDefaultFromDate(purchases, {deletedSale}, today),
            DateTime::local(2024, 2, 20));
  // Purchases and sales compete for the earliest day: a live sale on 5 February beats the purchase
  // of 20 February.
  EXPECT_EQ(
      stockReportDefaultFromDate(purchases, {sale("B", {saleLine("Rice", 1, 1, at(2, 5))})}, today),
      DateTime::local(2024, 2, 5));

  // Up to 600 the table takes the full width. By 1024 its share is down to 0.94, and 700 fits a
  // straight slide between the two: 100 of the 424 steps gives about 690.1. At 2000 a share of
  // 0.82 would be 1640, so the cap of 1450 applies.
  for (const auto& [width, expected] : {std::pair{0.0, 0.0},
                                        {600.0, 600.0},
                                        {700.0, 700 * (1 - 0.06 * 100 / 424)},
                                        {1024.0, 1024 * 0.94},
                                        {1600.0, 1600 * 0.82},
                                        {2000.0, 1450.0}}) {
    EXPECT_NEAR(stockReportTableWidth(width), expected, 1e-9) << width;
  }
  // Both bounds belong to the wider stage: 700 is already tablet and 1024 already pc. The opening
  // column's label grows with the stage, as the narrow layouts have less room for it.
  for (const auto& [width, stage, opening] :
       {std::tuple{699.0, StockReportTableStage::mobile, "Open"},
        {700.0, StockReportTableStage::tablet, "Opening"},
        {1023.0, StockReportTableStage::tablet, "Opening"},
        {1024.0, StockReportTableStage::pc, "Opening Balance"}}) {
    EXPECT_EQ(stockReportTableStage(width), stage) << width;
    EXPECT_EQ(stockReportTableLayout(stage).openingLabel, QString::fromLatin1(opening));
  }
  EXPECT_EQ(stockReportTableLayout(StockReportTableStage::mobile).descriptionMaxWidth, 118);
  // A leftover such as -0.0004 is treated as zero and loses its minus. At -0.001 the closing
  // already counts as short, and the minus stays although one decimal rounds the figure to 0.0, so
  // the text and the short mark agree.
  for (const auto& [value, text, isShort] : {std::tuple{-0.0004, "0.0", false},
                                             {-0.001, "-0.0", true},
                                             {12.34, "12.3", false},
                                             {0.0, "0.0", false},
                                             {-2.0, "-2.0", true}}) {
    EXPECT_EQ(formatReportQty(value), QString::fromLatin1(text)) << value;
    EXPECT_EQ(closingIsShort(value), isShort) << value;
  }
  EXPECT_EQ(stockTilesPerRow(719), 2);
  EXPECT_EQ(stockTilesPerRow(720), 4);
  EXPECT_EQ(stockUnitText({}), QStringLiteral("-"));
}

// A device that may not hold purchases dates their stock by the live batches they filled.
TEST(StockReportRules, DefaultFromDateReadsPurchaseBatchesWithoutPurchases) {
  const DateTime today = at(6, 10, 15);
  // This purchase of 2 January is earlier than the expected 20 February, so the first check fails
  // if purchases are still read when the batches are chosen as the source.
  const QList<Purchase> purchases{purchase("P", {purchaseLine("Rice", 5, 1, true, at(1, 2))})};
  const QList<Sale> sales{sale("B", {saleLine("Rice", 1, 1, at(3, 5))})};
  StockBatch gone = batch("Rice", StockSourceType::purchase, 5, 1, at(1, 1));
  gone.deleted = true;
  // Three batches dated 1 January must be skipped for different reasons: one is deleted, one was
  // added by hand and one holds no quantity. Counting one of them would move the start to 1
  // January.
  const QList<StockBatch> batches{batch("Rice", StockSourceType::purchase, 5, 1, at(2, 20, 23)),
                                  gone, batch("Oil", StockSourceType::manualAdd, 5, 1, at(1, 1)),
                                  batch("Salt", StockSourceType::purchase, 0, 1, at(1, 1))};
  EXPECT_EQ(stockReportDefaultFromDate(purchases, sales, today, batches,
                                       PurchaseStockSource::purchaseBatches),
            DateTime::local(2024, 2, 20));
  // Without the last argument the purchases decide and the batches passed along are ignored; read
  // from batches, the answer would be 20 February again.
  EXPECT_EQ(stockReportDefaultFromDate(purchases, sales, today, batches),
            DateTime::local(2024, 1, 2));
}

TEST(PreviewStrips, CountsAndFilterSummaries) {
  EXPECT_EQ(ledgerPreviewCount(1), QStringLiteral("1 movement"));
  EXPECT_EQ(ledgerPreviewCount(2), QStringLiteral("2 movements"));
  EXPECT_EQ(stockReportPreviewCount(1), QStringLiteral("1 item"));
  EXPECT_EQ(stockReportPreviewCount(0), QStringLiteral("0 items"));
  struct Case {
    LedgerViewMode mode;
    std::optional<MovementType> type;
    std::optional<QString> item;
    std::optional<QString> party;
    std::optional<DateTime> from;
    std::optional<DateTime> to;
    const char* text;
  };
  // Filters that are not set leave no part behind, and a null party string counts as not set, as
  // the last case shows. A range open on one side prints an ellipsis there.
  const Case cases[] = {
      {LedgerViewMode::detail, {}, {}, {}, {}, {}, "Detail"},
      {LedgerViewMode::detail,
       MovementType::inwards,
       {},
       QStringLiteral("X"),
       DateTime::local(2024, 3, 1),
       {},
       "Detail  •  Purchases  •  Party: X  •  2024-03-01 → …"},
      {LedgerViewMode::summary,
       MovementType::outwards,
       QStringLiteral("Rice"),
       QString(),
       {},
       DateTime::local(2024, 3, 7),
       "Summary  •  Sales  •  Item: Rice  •  … → 2024-03-07"},
  };
  for (const Case& c : cases) {
    // The bullet, arrow and ellipsis lie outside Latin-1, so the expected text has to be read as
    // UTF-8, unlike the plain ASCII texts elsewhere in these tests.
    EXPECT_EQ(ledgerPreviewFilterSummary(c.mode, c.type, c.item, c.party, c.from, c.to),
              QString::fromUtf8(c.text));
  }
  EXPECT_EQ(
      stockReportPreviewFilterSummary({}, DateTime::local(2024, 3, 1), DateTime::local(2024, 3, 7)),
      QStringLiteral("Items  |  2024-03-01 -> 2024-03-07"));
  EXPECT_EQ(stockReportPreviewFilterSummary(QStringLiteral("ric"), {}, DateTime::local(2024, 3, 7)),
            QStringLiteral("Items  |  Item: ric  |  ... -> 2024-03-07"));
  // With both dates missing the range part is dropped as a whole instead of showing two open ends.
  EXPECT_EQ(stockReportPreviewFilterSummary(QString(), {}, {}), QStringLiteral("Items"));
}

// Builds a Rice movement with a fixed amount of 120 and a party of two blanks, which stands for no
// name. The balance has no default, so a caller has to say when it is unknown by passing an empty
// optional. The date carries microseconds so that the row key test can show where they are cut.
InventoryMovement movement(const QString& refType, MovementType type, double quantity,
                           std::optional<double> balance, const QString& unit = {}) {
  return InventoryMovement{.itemName = QStringLiteral("Rice"),
                           .partyName = QStringLiteral("  "),
                           .quantity = quantity,
                           .amount = 120,
                           .unit = unit,
                           .date = DateTime::fromMicrosSinceEpoch(1709280000123456),
                           .type = type,
                           .refNumber = QStringLiteral("7"),
                           .refType = refType,
                           .runningBalance = balance};
}

TEST(MovementCards, NumbersUnitsAndColours) {
  // Values within a small tolerance of a whole number print without decimals, so 11.9996 gives 12
  // and -0.0004 gives 0 with no minus. Others get one decimal. 12.25 is an exact tie in binary and
  // must go up to 12.3; rounding half to even would give 12.2.
  for (const auto& [value, text] : {std::pair{12.0, "12"},
                                    {12.25, "12.3"},
                                    {0.0004, "0"},
                                    {-0.0004, "0"},
                                    {11.9996, "12"},
                                    {2.5, "2.5"}}) {
    EXPECT_EQ(formatPurchaseNumber(value), QString::fromLatin1(text)) << value;
  }
  // The unit ends in a blank on purpose: the label and the quantity text below must both come out
  // trimmed.
  const InventoryMovement kg =
      movement("sale", MovementType::outwards, 12, 3, QStringLiteral("kg "));
  EXPECT_EQ(formatPurchaseQtyWithUnit(12.0, kg), QStringLiteral("12 kg"));
  EXPECT_EQ(formatPurchaseQtyWithUnit(std::nullopt, kg), QStringLiteral("-"));
  EXPECT_EQ(purchaseUnitLabel(kg), QStringLiteral("kg"));
  EXPECT_EQ(purchaseUnitLabel(movement("sale", MovementType::outwards, 1, 1)), QStringLiteral("-"));
  EXPECT_EQ(formatPurchaseAmount(1075), QStringLiteral("Rs. 1075.00"));
  // An unknown balance is grey and must stay distinct from a balance of zero, which is orange.
  EXPECT_EQ(remainingStockColor(std::nullopt), QColor(0xFF757575));
  EXPECT_EQ(remainingStockColor(1.0), QColor(0xFF388E3C));
  EXPECT_EQ(remainingStockColor(-1.0), QColor(0xFFD32F2F));
  EXPECT_EQ(remainingStockColor(0.0), QColor(0xFFEF6C00));
  // The helper's amount of 120 over a quantity of 12 gives 10. A quantity of zero must give 0
  // rather than a division by zero.
  EXPECT_DOUBLE_EQ(amountPerUnit(kg), 10);
  EXPECT_DOUBLE_EQ(amountPerUnit(movement("sale", MovementType::outwards, 0, 0)), 0);
  // The key joins the reference type, reference number, item and date in milliseconds, so the last
  // three digits of the microsecond value are dropped.
  EXPECT_EQ(ledgerRowKey(kg), QStringLiteral("sale_7_Rice_1709280000123"));

  struct SourceCase {
    const char* refType;
    const char* party;
    const char* label;
  };
  // An adjustment ignores its party name. An expense uses the trimmed party and falls back to a
  // fixed word when nothing but blanks is left.
  for (const SourceCase& c :
       {SourceCase{"adjustment", "x", "Stock Adjustment"},
        SourceCase{"expense", " Freight ", "Freight"}, SourceCase{"expense", " ", "Expense"},
        SourceCase{"direct", "Direct Entry", "Direct Entry"}}) {
    InventoryMovement m = movement(c.refType, MovementType::inwards, 1, 1);
    m.partyName = QString::fromLatin1(c.party);
    EXPECT_EQ(directSourceLabel(m), QString::fromLatin1(c.label)) << c.refType;
  }
}

TEST(MovementCards, TonesByKindAndDirection) {
  struct Case {
    const char* refType;
    MovementType type;
    bool affects;
    const char* label;
    QRgb color;
  };
  // For purchases the stock flag decides between the two tones. Adjustments take their sign from
  // the direction, while expense and direct entries share one label and differ by colour alone.
  const Case cases[] = {
      {"purchase", MovementType::inwards, false, "PURCHASE", 0xFFEF6C00},
      {"purchase", MovementType::inwards, true, "IN", 0xFF388E3C},
      {"sale", MovementType::outwards, true, "OUT", 0xFFD32F2F},
      {"adjustment", MovementType::outwards, true, "ADJ-", 0xFFEF6C00},
      {"adjustment", MovementType::inwards, true, "ADJ+", 0xFF1976D2},
      {"expense", MovementType::inwards, false, "ITEM", 0xFF1976D2},
      {"direct", MovementType::outwards, true, "ITEM", 0xFFEF6C00},
  };
  for (const Case& c : cases) {
    InventoryMovement m = movement(c.refType, c.type, 1, 1);
    m.affectsInventory = c.affects;
    LedgerDisplayRow row{.refType = m.refType, .movement = m};
    const LedgerRowTone tone = ledgerRowTone(ledgerCardKind(row, false), m);
    EXPECT_EQ(tone.label, QString::fromLatin1(c.label)) << c.refType;
    EXPECT_EQ(tone.color, QColor::fromRgba(c.color)) << c.refType;
  }
  EXPECT_EQ(purchaseLedgerTone(movement("purchase", MovementType::inwards, 1, {})).backgroundColor,
            QColor(0xFFF9FAFB));
}

TEST(MovementCards, PurchaseWithLinkedExpensesAndSummaryRows) {
  // The amounts are chosen to add up: 1000 for the goods plus 50 and 25 for the linked expenses
  // make the row's 1075. The missing running balance is what puts a grey dash in the header.
  InventoryMovement bought = movement("purchase", MovementType::inwards, 10, std::nullopt);
  bought.amount = 1000;
  bought.affectsInventory = false;
  bought.partyName = QStringLiteral("Supplier");
  InventoryMovement freight = movement("expense", MovementType::inwards, 0, {});
  freight.partyName = QStringLiteral("Expense: Freight");
  freight.amount = 50;
  InventoryMovement labour = freight;
  labour.partyName = QStringLiteral("Expense: Labour");
  labour.amount = 25;
  const LedgerDisplayRow row{.amount = 1075,
                             .refType = QStringLiteral("purchase"),
                             .movement = bought,
                             .linkedExpenses = {freight, labour}};
  const LedgerCardHeader header = ledgerCardHeader(LedgerCardKind::purchase, row);
  EXPECT_EQ(header.total, QStringLiteral("Rs. 1075.00"));
  EXPECT_EQ(header.secondValue, QStringLiteral("-"));
  EXPECT_EQ(header.secondColor, QColor(0xFF757575));
  // The purchase total is the movement's own 1000, while the complete total is the row's 1075.
  // Expense lines lose their "Expense: " prefix and print without the currency mark. Both flags
  // flip together in the narrow call below, so these checks do not tell which flag drives which
  // field.
  const LedgerAudit wide = ledgerAudit(LedgerCardKind::purchase, row, true, true);
  EXPECT_EQ(wide.second[2].label, QStringLiteral("Purchase Total"));
  EXPECT_EQ(wide.second[2].value, QStringLiteral("Rs. 1000.00"));
  EXPECT_TRUE(wide.second[0].alignValueEnd);
  EXPECT_TRUE(wide.notAddedPill);
  ASSERT_EQ(wide.expenses.size(), 2);
  EXPECT_EQ(wide.expenses[0].label, QStringLiteral("Freight"));
  EXPECT_EQ(wide.expenses[1].value, QStringLiteral("25.00"));
  EXPECT_EQ(wide.completeTotal, QStringLiteral("Rs. 1075.00"));
  const LedgerAudit narrow = ledgerAudit(LedgerCardKind::purchase, row, false, false);
  EXPECT_FALSE(narrow.second[0].alignValueEnd);
  EXPECT_FALSE(narrow.notAddedPill);
  EXPECT_FALSE(ledgerCardIsWide(759));
  EXPECT_TRUE(ledgerCardIsWide(760));

  // A merged row has a count and two dates but no movement. Its sale accent is green, unlike the
  // red of an outward sale's detail tone, so the two colour rules must not be merged.
  LedgerDisplayRow merged{
      .type = MovementType::outwards, .entryCount = 3, .refType = QStringLiteral("sale")};
  merged.firstDate = DateTime::local(2024, 3, 1, 9);
  merged.lastDate = DateTime::local(2024, 3, 2, 9);
  EXPECT_EQ(entryCountText(3), QStringLiteral("3 entries"));
  EXPECT_EQ(entryCountText(1), QStringLiteral("1 entry"));
  EXPECT_EQ(rowDateRangeText(merged), QStringLiteral("2024-03-01 → 2024-03-02"));
  EXPECT_EQ(summaryKindLabel(merged), QStringLiteral("Sale"));
  EXPECT_EQ(summaryAccent(merged), QColor(0xFF388E3C));
  const LedgerDisplayRow expense{.type = MovementType::inwards,
                                 .affectsInventory = false,
                                 .refType = QStringLiteral("expense")};
  EXPECT_EQ(summaryKindLabel(expense), QStringLiteral("Direct Entry"));
  EXPECT_EQ(summaryAccent(expense), QColor(0xFF1E90FF));
  EXPECT_EQ(ledgerCardKind(expense, false), LedgerCardKind::summary);  // no movement
}

}  // namespace
