// The stock report of a day or a period, as a case table.
#include <gtest/gtest.h>

#include <limits>

#include "core/errors.h"
#include "ledger/ledger_fixtures.h"
#include "services/inventory_ledger_service.h"

using namespace ledger_fixtures;

namespace {

// Feeds hand-built books to the ledger service's stock report and compares the resulting rows as
// text. Most checks are rows of one table: a parameterized test hands a case's books, dates and
// filter to buildStockReportRows and turns the result into strings through describe. Separate
// tests cover counting purchase batches in place of purchases, a refused date range and the column
// totals. Most cases share this report time, 10:00 on 7 March, so stock from 6 March lands in
// opening and movements on the 7th land in received or consumption.
const DateTime R = at(3, 7, 10);

struct StockCase {
  const char* id;
  Books books;
  // With no report date there is no day to split on: S3 counts purchases of 10 and 2 as received
  // 12 and leaves opening at 0.
  std::optional<DateTime> reportDate;
  // Without a from date the period is the report day alone. S12 shows that the time of day is
  // dropped: from 18:00 on 1 March still counts the purchase made at 00:00 that day, giving 10 + 5
  // - 4 = 11.
  std::optional<DateTime> fromDate;
  std::optional<QString> filter;
  QStringList expected;  // "serial description|unit|opening|received|consumption|closing"
};

// GoogleTest prints a failing parameter through this operator; without it the struct would be
// dumped as raw bytes.
std::ostream& operator<<(std::ostream& os, const StockCase& c) { return os << c.id; }

// An empty unit leaves two bars side by side, as in "1 Salt||0|0|5|-5". The values go into one arg
// call, so a percent sign in a description is not taken for a placeholder.
QString describe(const StockReportRow& r) {
  return QStringLiteral("%1 %2|%3|%4|%5|%6|%7")
      .arg(QString::number(r.serialNumber), r.description, r.unit, num(r.opening), num(r.received),
           num(r.consumption), num(r.closing));
}

// The true flag is what makes the line count as stock. S11 builds the same kind of line with false
// and expects no row.
Purchase synced(const QString& name, double quantity, DateTime date) {
  return purchase("Ali", {purchaseLine(name, quantity, 1, true, date)});
}

// Rows merge by trimmed, case-folded name and show the first spelling: "Rice" 2 and "rice " 3 give
// one Rice row of 5. Sorting ignores case, so apple precedes Rice, and serials are given after
// tiny rows such as 0.0009 are dropped. An edit from 8 to 5 counts as consumption of 3 only when
// the name has a batch, while the rise from 5 to 9 adds nothing. Purchase batches are not counted
// here: Oil opens with the manual 3, not 53. Initializers must follow the field order of Books.
const StockCase kStockCases[] = {
    {"S1_opening_then_sale_on_the_day",
     {.purchases = {synced("Rice", 10, at(3, 6))},
      .sales = {sale("B", {saleLine("Rice", 4, 1, at(3, 7))})}},
     R,
     {},
     {},
     {"1 Rice|kg|10|0|4|6"}},
    {"S2_day_ends_at_next_midnight",
     {.purchases = {synced("Rice", 5, at(3, 7, 23, 59, 59, 999, 999)),
                    synced("Rice", 7, at(3, 8, 0))}},
     R,
     {},
     {},
     {"1 Rice|kg|0|5|0|5"}},
    {"S3_no_report_date_covers_all",
     {.purchases = {synced("Rice", 10, at(3, 6)), synced("Rice", 2, at(3, 9))},
      .sales = {sale("B", {saleLine("Rice", 4, 1, at(3, 7))})}},
     {},
     {},
     {},
     {"1 Rice|kg|0|12|4|8"}},
    {"S4_sale_never_received",
     {.sales = {sale("B", {saleLine("Salt", 5, 1, at(3, 7))})}},
     R,
     {},
     {},
     {"1 Salt||0|0|5|-5"}},
    {"S5_one_row_per_name_key",
     {.purchases = {synced("Rice", 2, at(3, 7)), synced("rice ", 3, at(3, 7))}},
     R,
     {},
     {},
     {"1 Rice|kg|0|5|0|5"}},
    {"S6_invisible_rows_left_out_serials_contiguous",
     {.purchases = {synced("Rice", 1, at(3, 7)), synced("Dust", 0.0009, at(3, 7)),
                    synced("apple", 1, at(3, 7))}},
     R,
     {},
     {},
     {"1 apple|kg|0|1|0|1", "2 Rice|kg|0|1|0|1"}},
    {"S7_filter_trimmed_and_folded",
     {.purchases = {synced("Rice", 1, at(3, 7)), synced("Oil", 1, at(3, 7))}},
     R,
     {},
     "  RI ",
     {"1 Rice|kg|0|1|0|1"}},
    {"S8_edit_decrease_without_batches", {.edits = {edit("Rice", 8, 5, at(3, 7))}}, R, {}, {}, {}},
    {"S8_edit_decrease_batch_tracked",
     {.edits = {edit("Rice", 8, 5, at(3, 7)), edit("Rice", 5, 9, at(3, 7))},
      .batches = {batch("rice", StockSourceType::purchase, 10, 1, at(3, 1))}},
     R,
     {},
     {},
     {"1 Rice||0|0|3|-3"}},
    {"S9_only_after_the_day", {.purchases = {synced("Rice", 1, at(3, 8))}}, R, {}, {}, {}},
    {"S10_empty", {}, R, {}, {}, {}},
    {"S11_unsynced_purchase_not_counted",
     {.purchases = {purchase("Ali", {purchaseLine("Rice", 10, 1, false, at(3, 7))})}},
     R,
     {},
     {},
     {}},
    {"S12_from_date_widens_the_period",
     {.purchases = {synced("Rice", 10, at(2, 28)), synced("Rice", 5, at(3, 1, 0))},
      .sales = {sale("B", {saleLine("Rice", 4, 1, at(3, 7))})}},
     R,
     at(3, 1, 18),
     {},
     {"1 Rice|kg|10|5|4|11"}},
    {"stock_entries_and_items_without_batches",
     {.items = {item("Salt", 4, 1, at(3, 7)), item("Sugar", 4, 1, at(3, 7), "P1")},
      .batches = {batch("Oil", StockSourceType::manualAdd, 3, 1, at(3, 1)),
                  batch("Oil", StockSourceType::purchase, 50, 1, at(3, 1))}},
     R,
     {},
     {},
     {"1 Oil|kg|3|0|0|3", "2 Salt|kg|0|4|0|4"}},
    {"first_non_empty_unit_wins",
     {.purchases = {purchase("Ali", {[] {
                               auto l = purchaseLine("Rice", 2, 1, true, at(3, 7));
                               // The unit is read from category. This blank one is passed over, so
                               // the trimmed "bag" from the sale becomes the row's unit.
                               l.category = " ";
                               return l;
                             }()})},
      .sales = {sale("B", {[] {
                       auto l = saleLine("Rice", 1, 1, at(3, 7));
                       l.category = " bag ";
                       return l;
                     }()})}},
     R,
     {},
     {},
     {"1 Rice|bag|0|2|1|1"}},
    {"not_finite_quantities_skipped",
     {.edits = {edit("Rice", std::numeric_limits<double>::quiet_NaN(), 1, at(3, 7))},
      .purchases = {synced("Rice", std::numeric_limits<double>::quiet_NaN(), at(3, 6)),
                    synced("Rice", 2, at(3, 6))},
      .batches = {batch("Rice", StockSourceType::manualAdd, std::numeric_limits<double>::infinity(),
                        1, at(3, 6))}},
     R,
     {},
     {},
     {"1 Rice|kg|2|0|0|2"}},
};

class StockReportCases : public ::testing::TestWithParam<StockCase> {};

TEST_P(StockReportCases, GivesTheRows) {
  const StockCase& c = GetParam();
  const auto& b = c.books;
  // The report date comes before the from date, and both have the same type, so swapping them
  // would compile unnoticed.
  const auto rows = LedgerService::instance().buildStockReportRows(
      b.edits, c.filter, b.items, b.purchases, b.sales, b.batches, c.reportDate, c.fromDate);
  QStringList got;
  for (const auto& row : rows) got.append(describe(row));
  // Comparing whole lists also catches extra rows and a wrong order.
  EXPECT_EQ(got, c.expected);
}

// The ids become test names, so they must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Table, StockReportCases, ::testing::ValuesIn(kStockCases),
                         [](const auto& info) { return std::string(info.param.id); });

// A device that may not hold purchases counts the batches they filled, once each.
TEST(StockReport, WithoutPurchasesCountsTheBatchesTheyFilled) {
  StockBatch filled = batch("Rice", StockSourceType::purchase, 10, 5, at(3, 6));
  filled.sourceId = "P1::L1";
  // A deleted copy of the same batch; counting it too would make the opening 20 instead of 10.
  StockBatch gone = filled;
  gone.deleted = true;
  const Books books{.purchases = {synced("Rice", 10, at(3, 6))},
                    .sales = {sale("B", {saleLine("Rice", 4, 1, at(3, 7))})},
                    .batches = {filled, gone, batch("Salt", StockSourceType::manualAdd, 2, 1, R)}};
  QStringList rows;
  // The purchase of 10 is still passed in, but with purchaseBatches only the batch counts. Rice
  // therefore opens at 10, not 20, and closes at 10 - 4 = 6.
  for (const StockReportRow& row : LedgerService::instance().buildStockReportRows(
           books.edits, {}, books.items, books.purchases, books.sales, books.batches, R, {},
           PurchaseStockSource::purchaseBatches)) {
    rows.append(describe(row));
  }
  EXPECT_EQ(rows, (QStringList{"1 Rice|kg|10|0|4|6", "2 Salt|kg|0|2|0|2"}));
}

TEST(StockReport, FromDayAfterReportDayIsRefused) {
  // Caught by hand rather than with EXPECT_THROW so that the message can be checked as well.
  try {
    LedgerService::instance().buildStockReportRows({}, {}, {}, {}, {}, {}, R, at(3, 8, 1));
    FAIL() << "no error";
  } catch (const ArgumentError& error) {
    EXPECT_EQ(error.message(), "To date cannot be earlier than From date.");
  }
  // The same day is a valid one-day range.
  EXPECT_NO_THROW(
      LedgerService::instance().buildStockReportRows({}, {}, {}, {}, {}, {}, R, at(3, 7, 23)));
}

TEST(StockReport, SummarySumsTheColumns) {
  const auto& s = LedgerService::instance();
  const auto zero = s.calculateStockReportSummary({});
  EXPECT_EQ(zero.totalOpening + zero.totalReceived + zero.totalConsumption + zero.totalClosing, 0);
  // Both rows balance, 1 + 2 - 3 = 0 and 10 + 20 - 5 = 25, and so do the totals: 11 + 22 - 8 = 25.
  const auto summary =
      s.calculateStockReportSummary({{1, "A", "", 1, 2, 3, 0}, {2, "B", "", 10, 20, 5, 25}});
  EXPECT_EQ(summary.totalOpening, 11);
  EXPECT_EQ(summary.totalReceived, 22);
  EXPECT_EQ(summary.totalConsumption, 8);
  EXPECT_EQ(summary.totalClosing, 25);
}

}  // namespace
