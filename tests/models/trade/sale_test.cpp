/*
 * Checks the sale record in two stages: first the figures it derives in memory, then what survives
 * a trip through a real database. The in-memory tests build lines and allocations with small
 * helpers and compare totals, cost, profit and batch state with worked numbers. The stored tests
 * share a fixture that opens a fresh store for each test, write with putByKey and read back by
 * key, by filter or one property at a time. Raw SQL plants rows and stale columns that the
 * record's own writer would not leave, to pin down how absent or outdated values are read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/database_error.h"
#include "models/sale.h"
#include "qt_printers.h"
#include "support/same_record.h"
#include "support/scoped_time_zone.h"
#include "trade_store.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Leaves movementId unset, so a test that needs one has to assign it afterwards, as everyFieldSet
// does.
StockBatchAllocation allocation(const QString& batchId, double quantity, double costPrice) {
  StockBatchAllocation a;
  a.batchId = batchId;
  a.quantity = quantity;
  a.costPrice = costPrice;
  return a;
}

// ---- sale line and allocation

struct TaxCase {
  const char* name;
  double taxPercentage;
  double expectedWithTax;
};

// A rate that is not finite or lies outside 0 to 100 counts as no tax. It is not clamped to the
// nearest bound: 100.5 percent gives 100, whereas clamping to 100 percent would give 200.
TEST(SaleLineTotals, TaxIsNormalisedBeforeItIsApplied) {
  // quantity 2 at rate 50: total 100.
  const TaxCase cases[] = {
      {"18 percent", 18, 118},
      {"10 percent in double arithmetic", 10, 100 * 1.1},
      {"not a number", kNaN, 100},
      {"infinity", kInf, 100},
      {"minus infinity", -kInf, 100},
      {"below zero", -5, 100},
      {"above 100", 100.5, 100},
      {"exactly 100", 100, 200},
      {"zero", 0, 100},
      {"negative zero", -0.0, 100},
  };
  for (const TaxCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The flags and the other members keep their defaults, so only the tax rate differs between
    // cases.
    const SaleLine line{.quantity = 2, .rate = 50, .taxPercentage = c.taxPercentage};
    EXPECT_EQ(line.total(), 100);
    // EXPECT_EQ compares doubles exactly. That is deliberate: 10 percent must give 100 * 1.1,
    // which is 110.00000000000001, so a change in the order of the arithmetic or an added rounding
    // step would fail here.
    EXPECT_EQ(line.totalWithTax(), c.expectedWithTax);
  }
  // The double result, not a rounded one.
  EXPECT_EQ(SaleLine({.quantity = 2, .rate = 50, .taxPercentage = 10}).totalWithTax(),
            110.00000000000001);
}

TEST(SaleLineTotals, CostOfGoodsAddsEveryAllocation) {
  SaleLine line{.quantity = 3, .rate = 10};
  EXPECT_EQ(line.totalCogs(), 0);
  EXPECT_FALSE(line.hasBatchAllocations());

  // 2 x 4.5 + 1 x 7 + 0 x 99 = 16. An allocation with an empty batch id still adds its cost, and a
  // zero quantity cancels its price however high it is.
  line.stockBatchAllocations = {allocation(QStringLiteral("b1"), 2, 4.5),
                                allocation(QString(), 1, 7),
                                allocation(QStringLiteral("b3"), 0, 99)};
  EXPECT_EQ(line.totalCogs(), 16);
  EXPECT_TRUE(line.hasBatchAllocations());

  // The line reports its own figures whatever its flags say; the sale decides what counts.
  line.deleted = true;
  line.isSaved = false;
  line.nonInventory = true;
  EXPECT_EQ(line.total(), 30);
  EXPECT_EQ(line.totalWithTax(), 30);
  EXPECT_EQ(line.totalCogs(), 16);
}

// The text form prints whole doubles with a trailing ".0", not-a-number as "NaN" and very large
// values with an exponent such as "1e+21". Anything that changes the number formatting shows up
// here.
TEST(StockBatchAllocationValues, ReferenceCostAndTextForm) {
  const StockBatchAllocation blank;
  EXPECT_EQ(blank.toString(),
            QStringLiteral("StockBatchAllocation(batchId: , qty: 0.0, cost: 0.0)"));
  EXPECT_FALSE(blank.hasBatchReference());

  // A batch id made only of spaces and tabs is no reference, yet the cost is still counted: 2 x
  // 1.25 = 2.5.
  const StockBatchAllocation blanks = allocation(QStringLiteral(" \t "), 2, 1.25);
  EXPECT_FALSE(blanks.hasBatchReference());
  EXPECT_EQ(blanks.totalCost(), 2.5);

  // Surrounding spaces do not stop an id from counting as a reference, and the text form prints
  // them untrimmed, hence the two spaces after "batchId:".
  const StockBatchAllocation real = allocation(QStringLiteral(" b-7 "), 2.5, 10);
  EXPECT_TRUE(real.hasBatchReference());
  EXPECT_EQ(real.toString(),
            QStringLiteral("StockBatchAllocation(batchId:  b-7 , qty: 2.5, cost: 10.0)"));
  EXPECT_EQ(allocation(QStringLiteral("x"), kNaN, 1e21).toString(),
            QStringLiteral("StockBatchAllocation(batchId: x, qty: NaN, cost: 1e+21)"));
}

// ---- sale totals

struct SaleFigures {
  // The cases fill these members by position, so reordering them silently moves the expected
  // numbers to other checks.
  double total;
  double totalWithTax;
  double totalCogs;
  double grossProfit;
  double profitMarginPercent;
  bool hasCompleteBatchData;
  const char* batchSummary;
};

struct SaleCase {
  const char* name;
  QList<SaleLine> lines;
  SaleFigures expected;
};

// Sets no sale key, so each call yields a sale with a newly drawn one. Tests that want two records
// with the same key must copy it across by hand.
Sale saleOf(QList<SaleLine> lines) {
  return Sale{.customerName = QStringLiteral("C"),
              .customerId = QStringLiteral("RETAIL"),
              .lines = std::move(lines)};
}

TEST(SaleTotals, DerivedValuesFollowTheLines) {
  // The costs are chosen to be easy to add: plain sells for 100 with no cost, oneBatch adds 2 x 30
  // = 60 to it, and twoBatches sells for 100 and costs 0.5 x 80 + 0.5 x 40 = 60.
  const SaleLine plain{.itemName = QStringLiteral("bolt"), .quantity = 2, .rate = 50};
  const SaleLine twoBatches{.itemName = QStringLiteral(" nut "),
                            .quantity = 1,
                            .rate = 100,
                            .stockBatchAllocations = {allocation(QStringLiteral("a"), 0.5, 80),
                                                      allocation(QStringLiteral("b"), 0.5, 40)}};
  SaleLine oneBatch = plain;
  oneBatch.stockBatchAllocations = {allocation(QStringLiteral("c"), 2, 30)};
  // A copy of oneBatch, so it still carries a cost of 60. With twoBatches the cost is 120 against
  // a revenue of 100, which gives a profit of -20 and a margin of -20 percent. Its name must not
  // appear in the summary.
  SaleLine deletedWithBatch = oneBatch;
  deletedWithBatch.deleted = true;
  deletedWithBatch.itemName = QStringLiteral("gone");
  const SaleLine zeroQuantity{.quantity = 0, .rate = 5};
  const SaleLine nonInventory{.quantity = 4, .rate = 5, .nonInventory = true};
  // Not-a-number is neither zero nor negative, so this line is not excused from having batches the
  // way zeroQuantity and refund are.
  const SaleLine nanQuantity{.quantity = kNaN, .rate = 5};
  const SaleLine taxed{.quantity = 1, .rate = 100, .taxPercentage = 10};
  const SaleLine refund{.quantity = -1, .rate = 10};

  // Margin is profit over the untaxed total, for example 80 / 200 = 40 percent, and falls to 0
  // when that total is zero, negative or not a number. A sale without lines has incomplete batch
  // data, while one holding only a zero-quantity line is complete. Item names go into the summary
  // untrimmed, which is why " nut " leaves a double space after the comma.
  const SaleCase cases[] = {
      {"no lines", {}, {0, 0, 0, 0, 0, false, "-"}},
      {"two lines costing 120",
       {oneBatch, twoBatches},
       {200, 200, 120, 80, 40, true, "bolt(1 batch),  nut (2 batches)"}},
      {"deleted line costs but adds no revenue",
       {twoBatches, deletedWithBatch},
       {100, 100, 120, -20, -20, true, " nut (2 batches)"}},
      {"no allocations: full margin", {plain}, {100, 100, 0, 100, 100, false, "-"}},
      {"zero quantity and non-inventory need no batches",
       {zeroQuantity, nonInventory, oneBatch},
       {120, 120, 60, 60, 50, true, "bolt(1 batch)"}},
      {"not-a-number quantity needs batches", {nanQuantity}, {kNaN, kNaN, 0, kNaN, 0, false, "-"}},
      {"tax only in the taxed total",
       {taxed, plain},
       {200, 100 * 1.1 + 100, 0, 200, 100, false, "-"}},
      {"negative total gives no margin", {refund}, {-10, -10, 0, -10, 0, true, "-"}},
      {"zero total gives no margin", {zeroQuantity}, {0, 0, 0, 0, 0, true, "-"}},
  };
  // Not-a-number never equals itself, so a plain EXPECT_EQ would fail the case that expects it.
  // All other figures are still compared exactly.
  auto same = [](double actual, double expected) {
    return std::isnan(expected) ? std::isnan(actual) : actual == expected;
  };
  for (const SaleCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Sale sale = saleOf(c.lines);
    EXPECT_PRED2(same, sale.total(), c.expected.total);
    EXPECT_PRED2(same, sale.totalWithTax(), c.expected.totalWithTax);
    EXPECT_PRED2(same, sale.totalCogs(), c.expected.totalCogs);
    EXPECT_PRED2(same, sale.grossProfit(), c.expected.grossProfit);
    EXPECT_PRED2(same, sale.profitMarginPercent(), c.expected.profitMarginPercent);
    EXPECT_EQ(sale.hasCompleteBatchData(), c.expected.hasCompleteBatchData);
    EXPECT_EQ(sale.batchSummary(), QString::fromLatin1(c.expected.batchSummary));
  }
}

// The clock is read before and after construction, so the default times can be checked against a
// range without fixing the time. createdAt must not precede the first reading and updatedAt must
// not follow the second.
TEST(SaleConstruction, KeyAndTimesDefaultOnlyWhenNotGiven) {
  const DateTime before = DateTime::now();
  const Sale fresh = saleOf({});
  const DateTime after = DateTime::now();
  EXPECT_EQ(fresh.id, db::kAutoIncrement);
  EXPECT_EQ(fresh.saleId.size(), 36);
  EXPECT_NE(fresh.saleId, saleOf({}).saleId);
  EXPECT_GE(fresh.createdAt, before);
  EXPECT_LE(fresh.updatedAt, after);
  EXPECT_FALSE(fresh.createdAt.isUtc());
  EXPECT_TRUE(fresh.payments.isEmpty());
  EXPECT_FALSE(fresh.deleted);
  EXPECT_EQ(fresh.reviewStatus, 0);

  // An explicitly empty key stays empty. The generated key is a default for an omitted member, not
  // a repair of a blank one, and reading a row without a key relies on the same difference.
  const Sale emptyKey{.saleId = QString()};
  EXPECT_TRUE(emptyKey.saleId.isEmpty());

  const SaleLine line;
  EXPECT_GE(line.dateTime, before);
  EXPECT_TRUE(line.stockBatchAllocations.isEmpty());
}

// These are settled at compile time: a record that gains or loses the members a concept asks for
// stops the build here. A sale line is audited and deletable but not reviewable, and an allocation
// is neither audited nor deletable.
static_assert(AuditedRecord<Sale> && ReviewableRecord<Sale> && DeletableRecord<Sale>);
static_assert(AuditedRecord<SaleLine> && DeletableRecord<SaleLine> && !ReviewableRecord<SaleLine>);
static_assert(AuditedRecord<CustomerPayment> && ReviewableRecord<CustomerPayment>);
static_assert(!AuditedRecord<StockBatchAllocation> && !DeletableRecord<StockBatchAllocation>);

// ---- stored form

class SaleStoreTest : public ::testing::Test {
 protected:
  // Must stay declared before sales, which is built from it. Members are constructed in this order
  // and destroyed in reverse, so the collection goes away before the database it uses.
  TradeStore store;
  db::Collection<Sale> sales = store.collection<Sale>();
};

// Uses mostly distinct texts, and times a minute apart within each record, so that two swapped
// properties would show as a difference after the round trip. The line's time carries milliseconds
// and microseconds to catch lost precision.
Sale everyFieldSet() {
  SaleLine line{.itemName = QStringLiteral("Bolt M8"),
                .category = QStringLiteral("pcs"),
                .quantity = 3,
                .rate = 12.5,
                .isSaved = true,
                .isLoan = true,
                .deleted = false,
                .taxPercentage = 18,
                .nonInventory = false,
                .dateTime = DateTime::local(2026, 3, 1, 9, 30, 15, 123, 456),
                .itemId = QStringLiteral("item-1"),
                .stockBatchAllocations = {allocation(QStringLiteral("batch-1"), 2, 7.25),
                                          allocation(QStringLiteral("batch-2"), 1, 8)},
                .createdByUserId = QStringLiteral("lcu"),
                .createdByDeviceId = QStringLiteral("lcd"),
                .createdByDeviceName = QStringLiteral("lcn"),
                .updatedByUserId = QStringLiteral("luu"),
                .updatedByDeviceId = QStringLiteral("lud")};
  // Only the first allocation gets a movement id, so the round trip covers both a set and an unset
  // one.
  line.stockBatchAllocations[0].movementId = QStringLiteral("move-1");
  // Leaves most members at their defaults and is marked deleted, so it adds nothing to the stored
  // totals that a later test expects.
  SaleLine deletedLine{.itemName = QStringLiteral("Nut"), .deleted = true, .nonInventory = true};

  CustomerPayment payment{.customerName = QStringLiteral("Ali"),
                          .customerId = QStringLiteral("cust-1"),
                          .date = DateTime::local(2026, 3, 2, 8),
                          .amount = 40.5,
                          .method = QStringLiteral("cheque|HBL|0042"),
                          .paymentId = QStringLiteral("pay-1"),
                          .createdAt = DateTime::local(2026, 3, 2, 8, 1),
                          .updatedAt = DateTime::local(2026, 3, 2, 8, 2),
                          .deleted = true,
                          .deletedAt = DateTime::local(2026, 3, 2, 8, 3),
                          .createdByUserId = QStringLiteral("pcu"),
                          .createdByDeviceId = QStringLiteral("pcd"),
                          .createdByDeviceName = QStringLiteral("pcn"),
                          .updatedByUserId = QStringLiteral("puu"),
                          .updatedByDeviceId = QStringLiteral("pud"),
                          .reviewStatus = 1,
                          .pendingByUserId = QStringLiteral("ppu"),
                          .pendingByDeviceName = QStringLiteral("ppn"),
                          .pendingAt = DateTime::local(2026, 3, 2, 8, 4),
                          .preEditSnapshotJson = QStringLiteral("{\"a\":1}")};

  return Sale{.saleId = QStringLiteral("sale-1"),
              .ownerUid = QStringLiteral("owner-1"),
              .receiptNo = 17,
              .date = DateTime::local(2026, 3, 1, 9, 0),
              .taxPercentage = 18,
              .taxAmount = 6.75,
              .taxRegistrationNumber = QStringLiteral("NTN-1"),
              .customerName = QStringLiteral("Ali Traders"),
              .customerId = QStringLiteral("cust-1"),
              .phone = QString(),
              .lines = {line, deletedLine},
              .payments = {payment},
              .stockApplied = true,
              .cloudStockApplied = true,
              .pendingBalance = -12.25,
              .createdAt = DateTime::local(2026, 3, 1, 9, 1),
              .updatedAt = DateTime::local(2026, 3, 1, 9, 2),
              .deleted = true,
              .deletedAt = DateTime::local(2026, 3, 1, 9, 3),
              .createdByUserId = QStringLiteral("cu"),
              .createdByDeviceId = QStringLiteral("cd"),
              .createdByDeviceName = QStringLiteral("cn"),
              .updatedByUserId = QStringLiteral("uu"),
              .updatedByDeviceId = QStringLiteral("ud"),
              .reviewStatus = 2,
              .pendingByUserId = QStringLiteral("pu"),
              .pendingByDeviceName = QStringLiteral("pn"),
              .pendingAt = DateTime::local(2026, 3, 1, 9, 4),
              .preEditSnapshotJson = QStringLiteral("{}")};
}

TEST_F(SaleStoreTest, RoundTripKeepsEveryField) {
  Sale sale = everyFieldSet();
  // putByKey also writes the row id into the record it is given, which is why sale cannot be const
  // and why its id can be compared with the returned one.
  const qint64 id = sales.putByKey(sale);
  EXPECT_EQ(sale.id, id);

  const auto back = sales.getByKey(QStringLiteral("sale-1"));
  ASSERT_TRUE(back);
  EXPECT_PRED_FORMAT2(sameRecord, *back, sale);
  EXPECT_FALSE(back->date.isUtc());
}

TEST_F(SaleStoreTest, DerivedValuesAreStoredButNeverReadBack) {
  Sale sale = everyFieldSet();
  const qint64 id = sales.putByKey(sale);
  const auto& schema = Sale::schema();
  // Looks the index up by property name, so these checks do not depend on the order of the schema.
  // The result is dereferenced unchecked, so the row must exist.
  auto stored = [&](const char* name) {
    return *sales.readProperty(id, schema.indexOf(QString::fromLatin1(name)));
  };
  // All from the one live line: 3 x 12.5 = 37.5 revenue, 2 x 7.25 + 1 x 8 = 22.5 cost, 15 profit,
  // and 15 / 37.5 = 40 percent.
  EXPECT_EQ(stored("total").toDouble(), 37.5);
  EXPECT_EQ(stored("totalWithTax").toDouble(), sale.totalWithTax());
  EXPECT_EQ(stored("totalCogs").toDouble(), 22.5);
  EXPECT_EQ(stored("grossProfit").toDouble(), 15);
  EXPECT_EQ(stored("profitMarginPercent").toDouble(), 40);
  EXPECT_EQ(stored("hasCompleteBatchData").toBool(), true);
  // The summary is computed on read only: its column stays empty.
  EXPECT_FALSE(stored("batchSummary").value<OptionalText>().has_value());
  EXPECT_EQ(stored("receiptNo").toLongLong(), 17);

  // A stale stored total does not leak into the record: it recomputes from its lines.
  store.raw(QStringLiteral("UPDATE Sale SET total = 999, batchSummary = 'x'"));
  const auto back = sales.getByKey(sale.saleId);
  EXPECT_EQ(back->total(), 37.5);
  EXPECT_EQ(back->batchSummary(), QStringLiteral("Bolt M8(2 batches)"));
  EXPECT_EQ(back->lines[0].total(), 37.5);

  // A not-a-number derived value reads back as not-a-number from the one-property reader.
  Sale odd = saleOf({SaleLine{.quantity = kNaN, .rate = 1}});
  // The one-property reader hands back not-a-number as stored, unlike the record reader, which
  // turns it into a default. The margin is 0 because it was already 0 when computed, before the
  // write.
  const qint64 oddId = sales.putByKey(odd);
  EXPECT_TRUE(std::isnan(sales.readProperty(oddId, 30)->toDouble()));
  EXPECT_EQ(sales.readProperty(oddId, 22)->toDouble(), 0);  // profitMarginPercent

  // The exception is caught by hand so that its message can be checked as well. If readProperty
  // returns normally, ADD_FAILURE fails the test, since otherwise an accepted index would pass
  // unnoticed.
  for (int bad : {-1, 36}) {
    try {
      sales.readProperty(id, bad);
      ADD_FAILURE() << "index " << bad << " was accepted";
    } catch (const db::DatabaseError& e) {
      EXPECT_EQ(e.message(), QStringLiteral("Unknown property with id ") + QString::number(bad));
    }
  }
}

TEST_F(SaleStoreTest, AbsentPropertiesReadByTheirRules) {
  // A row left by an older writer: only the key and the lines.
  store.raw(
      // lines [[], null, [null x 11, [null, []]]] (the allocations at number 11), payments
      // [[], null].
      QStringLiteral("INSERT INTO Sale (saleId, lines, payments) VALUES ('bare', "
                     "X'8380F68CF6F6F6F6F6F6F6F6F6F6F682F680', X'8280F6')"));
  // Taken just before the read, so a default time drawn while reading can be told apart from the
  // fixed null time.
  const DateTime before = DateTime::now();
  const auto bare = sales.getByKey(QStringLiteral("bare"));
  ASSERT_TRUE(bare);
  // Integers do not share one rule for absence: the receipt number reads as the smallest 64-bit
  // value, the review status as 0. Code that shows a receipt number has to expect that minimum.
  EXPECT_EQ(bare->receiptNo, std::numeric_limits<qint64>::min());
  EXPECT_EQ(bare->reviewStatus, 0);
  EXPECT_EQ(bare->taxPercentage, 0);
  EXPECT_EQ(bare->pendingBalance, 0);
  EXPECT_EQ(bare->ownerUid, QString());
  EXPECT_EQ(bare->customerName, QString());
  // Optional members stay unset, while the required texts above become empty strings and the
  // required times below become the store's null time.
  EXPECT_FALSE(bare->customerId.has_value());
  EXPECT_FALSE(bare->preEditSnapshotJson.has_value());
  EXPECT_EQ(bare->createdAt, DateTime::storeNull());
  EXPECT_EQ(bare->updatedAt, DateTime::storeNull());
  EXPECT_EQ(bare->date, DateTime::storeNull());
  EXPECT_FALSE(bare->deletedAt.has_value());

  ASSERT_EQ(bare->lines.size(), 3);
  // An element without properties is read, so nothing is drawn for it.
  EXPECT_EQ(bare->lines[0].dateTime, DateTime::storeNull());
  EXPECT_EQ(bare->lines[0].quantity, 0);
  // An absent element is made with all its defaults, the clock included.
  EXPECT_GE(bare->lines[1].dateTime, before);
  // The absent allocation is built from defaults and the empty one is read property by property.
  // Both end up blank, because an allocation has no clock or key that would set them apart.
  ASSERT_EQ(bare->lines[2].stockBatchAllocations.size(), 2);
  EXPECT_EQ(bare->lines[2].stockBatchAllocations[0].toString(), StockBatchAllocation().toString());
  EXPECT_EQ(bare->lines[2].stockBatchAllocations[1].costPrice, 0);

  ASSERT_EQ(bare->payments.size(), 2);
  // The payment read from an empty element still gets the method "Cash" but no payment id. The
  // absent one, built from defaults, draws a new 36-character id and the current time.
  EXPECT_EQ(bare->payments[0].method, QStringLiteral("Cash"));
  EXPECT_EQ(bare->payments[0].paymentId, QString());
  EXPECT_EQ(bare->payments[0].amount, 0);
  EXPECT_EQ(bare->payments[0].createdAt, DateTime::storeNull());
  EXPECT_EQ(bare->payments[1].paymentId.size(), 36);
  EXPECT_GE(bare->payments[1].date, before);

  // No key stored: the empty key, never a new one.
  store.raw(QStringLiteral("INSERT INTO Sale (receiptNo) VALUES (5)"));
  // The row has no key to look up, so it is found by its receipt number.
  const auto keyless = sales.filter().equalTo(QStringLiteral("receiptNo"), qint64(5)).findFirst();
  ASSERT_TRUE(keyless);
  EXPECT_EQ(keyless->saleId, QString());
  EXPECT_TRUE(keyless->lines.isEmpty());
  EXPECT_TRUE(keyless->payments.isEmpty());
}

// Covers the sale, its lines and its payments, because nested objects need the rule as well. Once
// quantity and rate have both become 0, the recomputed total is 0 and no longer not-a-number.
TEST_F(SaleStoreTest, NotANumberReadsAsTheDefault) {
  Sale sale = saleOf({SaleLine{.quantity = kNaN, .rate = kNaN, .taxPercentage = kNaN}});
  sale.taxPercentage = kNaN;
  sale.taxAmount = kNaN;
  sale.pendingBalance = kNaN;
  sale.payments = {CustomerPayment{.amount = kNaN}};
  sales.putByKey(sale);
  const auto back = sales.getByKey(sale.saleId);
  EXPECT_EQ(back->taxPercentage, 0);
  EXPECT_EQ(back->taxAmount, 0);
  EXPECT_EQ(back->pendingBalance, 0);
  EXPECT_EQ(back->lines[0].quantity, 0);
  EXPECT_EQ(back->lines[0].rate, 0);
  EXPECT_EQ(back->lines[0].taxPercentage, 0);
  EXPECT_EQ(back->payments[0].amount, 0);
  EXPECT_EQ(back->total(), 0);
}

TEST_F(SaleStoreTest, TheInstantSurvivesATimeZoneChange) {
  Sale sale = saleOf({});
  {
    // The inner block ends this zone's scope before London is set, so the sale is written under
    // one zone and read under the other.
    ScopedTimeZone karachi("Asia/Karachi");
    sale.date = DateTime::local(2026, 5, 1, 10, 0);
    sales.putByKey(sale);
  }
  ScopedTimeZone london("Europe/London");
  const auto back = sales.getByKey(sale.saleId);
  EXPECT_EQ(back->date, sale.date);
  // 10:00 in Karachi (UTC+5) is 05:00 UTC, and London is on summer time (UTC+1) in May, so the
  // same instant reads as 06:00.
  EXPECT_EQ(back->date.hour(), 6);
  EXPECT_FALSE(back->date.isUtc());
}

TEST_F(SaleStoreTest, PutByKeyReplacesAndFiltersAreExact) {
  Sale first = saleOf({});
  first.ownerUid = QStringLiteral("Owner");
  const qint64 id = sales.putByKey(first);

  // Given the first sale's key, this record must take over its row: same row id, still one row,
  // and the new receipt number.
  Sale second = saleOf({});
  second.saleId = first.saleId;
  second.ownerUid = QStringLiteral("Owner");
  second.receiptNo = 2;
  EXPECT_EQ(sales.putByKey(second), id);
  EXPECT_EQ(second.id, id);
  EXPECT_EQ(sales.count(), 1);
  EXPECT_EQ(sales.getByKey(first.saleId)->receiptNo, 2);

  // A plain insert of a stored key is refused by the unique index.
  Sale duplicate = saleOf({});
  duplicate.saleId = first.saleId;
  EXPECT_THROW(sales.insert(duplicate), db::DatabaseError);

  QList<Sale> more = {saleOf({}), saleOf({}), saleOf({})};
  // Near misses for the owner "Owner": another case, a deleted sale with the exact text, and a
  // trailing space. Only the deleted one may match the owner filter.
  more[0].ownerUid = QStringLiteral("owner");
  more[1].ownerUid = QStringLiteral("Owner");
  more[1].deleted = true;
  more[2].ownerUid = QStringLiteral("Owner ");
  // The ids come back in input order and are also written into the list's own records.
  const QList<qint64> ids = sales.putAllByKey(more);
  ASSERT_EQ(ids.size(), 3);
  EXPECT_EQ(ids[0], more[0].id);
  EXPECT_EQ(ids[2], more[2].id);

  // Two match: the replaced first sale and the deleted one. Adding deletedEqualTo() without an
  // argument keeps only the sale that is not deleted.
  EXPECT_EQ(sales.filter().ownerUidEqualTo(QStringLiteral("Owner")).count(), 2);
  const QList<Sale> live =
      sales.filter().ownerUidEqualTo(QStringLiteral("Owner")).deletedEqualTo().findAll();
  ASSERT_EQ(live.size(), 1);
  EXPECT_EQ(live[0].saleId, first.saleId);
  // Key lookup is case-sensitive too, so the upper-case form of a stored key finds nothing.
  EXPECT_FALSE(sales.getByKey(first.saleId.toUpper()).has_value());
  EXPECT_FALSE(sales.getByKey(QStringLiteral("missing")).has_value());
}

}  // namespace
