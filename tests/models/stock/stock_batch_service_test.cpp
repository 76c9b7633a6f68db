/*
 * Covers the service that works on whole batch lists: consuming stock, adding manual batches,
 * retiring batches and guarding purchase rows whose stock was already sold. Consuming plans
 * through the shared allocation service and then applies the plan, and a failure of either step
 * must leave the list as it was. Retiring sets the deleted flag and times on batches that stay in
 * the list, and returns those it has just retired. A purchase is tied to its batches by sourceId,
 * either the bare purchase id or the purchase and line ids joined by "::". The deletion guard
 * works from quantities consumed per batch id.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "services/stock_batch_service.h"
#include "stock_fixtures.h"

namespace {

StockBatchService& service() { return StockBatchService::instance(); }

// Sets the source fields after building, so a test can vary the source type and id while each
// batch keeps the same 5 units.
StockBatch purchaseBatch(const QString& id, const QString& sourceId,
                         const QString& product = "Rice",
                         StockSourceType type = StockSourceType::purchase) {
  StockBatch b = stockBatch(id, product, 5);
  b.sourceType = type;
  b.sourceId = sourceId;
  return b;
}

// Keeps list order, so the comparisons below check the order of the results as well as their
// content.
QStringList ids(const QList<StockBatch>& batches) {
  QStringList out;
  for (const StockBatch& b : batches) out << b.batchId;
  return out;
}

TEST(StockBatchServiceTest, KeepsTheSharedAllocationService) {
  EXPECT_EQ(&service().allocationService(), &StockAllocationService::instance());
  EXPECT_EQ(&StockBatchService::instance(), &service());
}

TEST(ConsumeStockTest, LowersTheBatchesOnSuccess) {
  QList<StockBatch> batches{stockBatch("new", "Rice", 10, 1), stockBatch("old", "rice", 5, 2)};
  const auto r = service().consumeStock(batches, "RICE", 7);
  ASSERT_TRUE(r.success);
  EXPECT_EQ(r.allocations.size(), 2);
  // 7 takes all 5 from "old" and 2 from "new". The remainders are listed by position, which is why
  // the emptied batch comes second.
  EXPECT_EQ(remainders(batches), (QList<double>{8, 0}));
}

TEST(ConsumeStockTest, APlanningFailureLeavesEveryBatchAsItWas) {
  QList<StockBatch> batches{stockBatch("a", "Rice", 10, 1), stockBatch("b", "Rice", 5, 2)};
  const QList<StockBatch> start = batches;
  const auto r = service().consumeStock(batches, "Rice", 20);
  EXPECT_FALSE(r.success);
  // 20 asked against 15 on hand: the planner's shortfall and message are passed on to the caller.
  EXPECT_EQ(r.shortfall, 5);
  EXPECT_EQ(r.error, OptionalText(QStringLiteral(
                         "Insufficient stock for \"Rice\". Available: 15.00, Requested: 20.00")));
  EXPECT_EQ(remainders(batches), remainders(start));
}

TEST(ConsumeStockTest, AnApplyFailureLeavesEveryBatchAsItWas) {
  // Two live batches whose ids differ only by blanks: the plan draws on both, but applying
  // finds the first for both allocations and runs out on the second one.
  QList<StockBatch> batches{stockBatch(" x", "Rice", 5, 2), stockBatch("x", "Rice", 1, 1)};
  const QList<StockBatch> start = batches;
  const auto r = service().consumeStock(batches, "Rice", 6);
  EXPECT_FALSE(r.success);
  EXPECT_TRUE(r.allocations.isEmpty());
  // The plan found enough stock, but nothing was consumed in the end, so the shortfall is the full
  // 6 and not the 1 unit that failed.
  EXPECT_EQ(r.shortfall, 6);
  // The first allocation empties " x", and the second, meant for "x", finds " x" again with 0
  // left. The double space in the message is the stored id of the batch found, blank included.
  EXPECT_EQ(r.error,
            OptionalText(QStringLiteral(
                "Failed to apply allocation: Bad state: Failed to consume 1.0 from batch  x "
                "(remaining: 0.0)")));
  // The take of 5 was acceptable by itself, yet it must not survive the failure of the second one.
  EXPECT_EQ(remainders(batches), remainders(start));
  EXPECT_EQ(batches[0].updatedAt, start[0].updatedAt);
}

// A refusal is an empty optional, not an exception, and NaN is refused along with zero and
// negative quantities.
TEST(ManualAddTest, RefusesBlankNamesAndQuantitiesThatAreNotPositive) {
  const struct {
    const char* name;
    double quantity;
  } refused[] = {{"  ", 1}, {"", 1}, {"Rice", 0}, {"Rice", -1}, {"Rice", std::nan("")}};
  for (const auto& c : refused) {
    EXPECT_FALSE(service().createBatchFromManualAdd("Cat", "owner", c.name, 2, c.quantity))
        << c.name << " " << c.quantity;
  }
}

TEST(ManualAddTest, MakesALiveManualBatchAtTheGivenCost) {
  // Times taken on both sides of the call bound the clock value that ends up inside the source id.
  const qint64 before = DateTime::now().millisecondsSinceEpoch();
  // A blank category becomes "General" and the product name is trimmed, while the owner is kept
  // exactly as given.
  const auto b = service().createBatchFromManualAdd("  ", " owner ", "  Rice ", 2.75, 4);
  const qint64 after = DateTime::now().millisecondsSinceEpoch();
  ASSERT_TRUE(b);
  EXPECT_EQ(b->productName, QStringLiteral("Rice"));
  EXPECT_EQ(b->category, QStringLiteral("General"));
  EXPECT_EQ(b->ownerUid, QStringLiteral(" owner "));
  EXPECT_EQ(b->sourceType, StockSourceType::manualAdd);
  EXPECT_EQ(b->costPrice, 2.75);
  EXPECT_EQ(b->totalQuantity, 4);
  EXPECT_EQ(b->remainingQuantity, 4);
  EXPECT_FALSE(b->deleted);
  // The batch has not been stored, so it still carries the placeholder id.
  EXPECT_EQ(b->id, db::kAutoIncrement);
  ASSERT_TRUE(b->sourceId.startsWith(QStringLiteral("manual_")));
  // Skips the 7 characters of "manual_" to reach the milliseconds.
  const qint64 millis = b->sourceId.mid(7).toLongLong();
  EXPECT_GE(millis, before);
  EXPECT_LE(millis, after);

  // The same product, cost and quantity still give a separate batch with its own batchId.
  const auto other = service().createBatchFromManualAdd(" Grain ", "owner", "Rice", 2.75, 4);
  ASSERT_TRUE(other);
  EXPECT_EQ(other->category, QStringLiteral("Grain"));
  EXPECT_NE(other->batchId, b->batchId);
}

TEST(RetireTest, ProductBatchesOfAnySourceAreRetiredOnce) {
  // " RICE " matches "rice" despite its blanks, letter case and manual source; "Rice cake" does
  // not, since the whole name must match.
  QList<StockBatch> batches{purchaseBatch("a", "P1"),
                            purchaseBatch("b", "manual_1", " RICE ", StockSourceType::manualAdd),
                            purchaseBatch("c", "P2", "Rice cake"), purchaseBatch("d", "P3")};
  batches[3].deleted = true;
  const DateTime earlier = batches[3].updatedAt;

  // A blank name selects nothing; it must not act as a wildcard that retires the whole list.
  EXPECT_TRUE(service().deleteBatchesForProduct(batches, "   ").isEmpty());
  EXPECT_FALSE(batches[0].deleted);

  const DateTime before = DateTime::now();
  const auto retired = service().deleteBatchesForProduct(batches, "rice");
  EXPECT_EQ(ids(retired), (QStringList{"a", "b"}));
  // The returned batches already carry the new state, and the next check makes sure the caller's
  // list does too.
  EXPECT_TRUE(retired[0].deleted);
  EXPECT_TRUE(batches[1].deleted);
  ASSERT_TRUE(batches[1].deletedAt);
  EXPECT_GE(*batches[1].deletedAt, before);
  EXPECT_GE(batches[1].updatedAt, before);
  EXPECT_FALSE(batches[2].deleted);
  EXPECT_EQ(batches[3].updatedAt, earlier);  // already retired: left alone
}

TEST(PurchaseBatchTest, MatchingAPurchaseId) {
  // A match needs the purchase id alone or followed by "::". A plain prefix test would wrongly tie
  // "P10" to "P1"; a single colon is not enough either, and letter case counts.
  const struct {
    QString sourceId;
    StockSourceType type;
    bool matches;
  } cases[] = {
      {"P1", StockSourceType::purchase, true},   {"P1::L7", StockSourceType::purchase, true},
      {"P10", StockSourceType::purchase, false}, {"P1:L7", StockSourceType::purchase, false},
      {"P1", StockSourceType::manualAdd, false}, {"p1", StockSourceType::purchase, false},
      {"P1::", StockSourceType::purchase, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(StockBatchService::matchesPurchaseBatch(
                  purchaseBatch("x", c.sourceId, "Rice", c.type), " P1 "),
              c.matches)
        << c.sourceId.toStdString();
  }
  // Without this rule a blank purchase id would equal the empty source id and claim batches that
  // belong to no purchase.
  EXPECT_FALSE(StockBatchService::matchesPurchaseBatch(purchaseBatch("x", ""), "  "));
  StockBatch retired = purchaseBatch("x", "P1");
  retired.deleted = true;
  // Matching ignores the deleted flag, so an operation meant for live batches has to filter them
  // itself.
  EXPECT_TRUE(StockBatchService::matchesPurchaseBatch(retired, "P1"));
}

TEST(PurchaseBatchTest, RowSourceIds) {
  EXPECT_EQ(StockBatchService::buildPurchaseRowSourceId(" P1 ", " L7 "), QStringLiteral("P1::L7"));
  EXPECT_EQ(StockBatchService::buildPurchaseRowSourceId("P1 ", ""), QStringLiteral("P1"));
  EXPECT_EQ(StockBatchService::buildPurchaseRowSourceId("P1", "  "), QStringLiteral("P1"));
  // A line id alone cannot identify a row, so a blank purchase id gives an empty result and not
  // "::L7".
  EXPECT_EQ(StockBatchService::buildPurchaseRowSourceId(" ", "L7"), QString());
}

TEST(PurchaseBatchTest, DeletingAPurchaseRetiresItsLiveBatches) {
  QList<StockBatch> batches{purchaseBatch("a", "P1::L1"), purchaseBatch("b", "P1"),
                            purchaseBatch("c", "P10"), purchaseBatch("d", "P1::L2")};
  batches[3].deleted = true;
  EXPECT_EQ(ids(service().deleteBatchesForPurchase(batches, "P1")), (QStringList{"a", "b"}));
  EXPECT_FALSE(batches[2].deleted);
  // The second call finds the same batches already retired and returns none of them.
  EXPECT_TRUE(service().deleteBatchesForPurchase(batches, "P1").isEmpty());
}

// A row is looked up by its joined id first, whatever the product name. Only when no live batch
// has that id does the search fall back to bare purchase ids, narrowed by product.
TEST(PurchaseRowTest, CurrentFormFirstThenTheOlderFormByProduct) {
  QList<StockBatch> batches{
      purchaseBatch("row", "P1::L1", "Renamed"),
      purchaseBatch("old-rice", "P1", " RICE"),
      purchaseBatch("old-tea", "P1", "Tea"),
      purchaseBatch("gone", "P1::L2"),
      purchaseBatch("manual", "P1", "Rice", StockSourceType::manualAdd),
  };
  batches[3].deleted = true;

  // "old-rice" would fit by product as well, but the batch with the joined id ends the search,
  // even though its product is now "Renamed".
  EXPECT_EQ(ids(service().getBatchesForPurchaseRow(batches, "L1", "Rice", "P1")),
            (QStringList{"row"}));
  // The batch for L2 is retired, so the fallback applies. It compares names trimmed and without
  // regard to case, and it leaves out the manual batch.
  EXPECT_EQ(ids(service().getBatchesForPurchaseRow(batches, "L2", "rice ", "P1")),
            (QStringList{"old-rice"}));
  // With no product to narrow it, the fallback would take in the whole purchase, so it returns
  // nothing.
  EXPECT_TRUE(service().getBatchesForPurchaseRow(batches, "L2", "  ", "P1").isEmpty());
  // A blank line id makes the row source id the bare purchase id: every older-form batch.
  EXPECT_EQ(ids(service().getBatchesForPurchaseRow(batches, " ", "Rice", "P1")),
            (QStringList{"old-rice", "old-tea"}));

  const auto retired = service().deleteBatchesForPurchaseRow(batches, "L2", "Rice", " P1");
  EXPECT_EQ(ids(retired), (QStringList{"old-rice"}));
  EXPECT_TRUE(batches[1].deleted);
  EXPECT_TRUE(batches[1].deletedAt);
  EXPECT_FALSE(batches[2].deleted);
}

// The result is a refusal text, so EXPECT_FALSE here means that deletion is allowed.
TEST(PurchaseRowTest, DeletionIsRefusedOnlyPastTheTolerance) {
  const QList<StockBatch> batches{purchaseBatch("row", "P1::L1"), purchaseBatch("other", "P1::L9")};
  const auto refusal = QStringLiteral("Items already sold, please delete sale rows first.");
  EXPECT_FALSE(service().canDeletePurchaseRow({}, batches, "L1", "Rice", "P1"));
  // Exactly 0.001 consumed still passes, and the 9 taken from "other" belongs to a different row.
  EXPECT_FALSE(
      service().canDeletePurchaseRow({{"row", 0.001}, {"other", 9}}, batches, "L1", "Rice", "P1"));
  EXPECT_EQ(service().canDeletePurchaseRow({{"row", 0.0011}}, batches, "L1", "Rice", "P1"),
            refusal);
  // The map is searched by the exact batch id: the key "row " has a trailing blank, so its 5 units
  // are not counted against "row".
  EXPECT_FALSE(service().canDeletePurchaseRow({{"row ", 5}}, batches, "L1", "Rice", "P1"));
}

TEST(ConsumptionMapTest, CountsSavedLiveLinesOfLiveSales) {
  // Each flag can rule a line out by itself: it has to be saved and not deleted.
  auto line = [](bool saved, bool deleted, QList<StockBatchAllocation> allocations) {
    return SaleLine{.itemName = "Rice",
                    .isSaved = saved,
                    .deleted = deleted,
                    .stockBatchAllocations = std::move(allocations)};
  };
  auto take = [](const QString& batchId, double quantity) {
    return StockBatchAllocation{.batchId = batchId, .quantity = quantity, .costPrice = 1};
  };
  // Entries that must be ignored carry large amounts (50, 60 and 70), so one slipping in would
  // show clearly against the expected 2 + 3 = 5.
  QList<Sale> sales{
      Sale{.lines = {line(true, false, {take("a", 2), take("b", 1)}),
                     line(false, false, {take("a", 50)}), line(true, true, {take("a", 60)})}},
      Sale{.lines = {line(true, false, {take("a", 3), take(" b", 4)})}},
      Sale{.lines = {line(true, false, {take("a", 70)})}},
  };
  // A deleted sale drops out as a whole, though its line is saved and live.
  sales[2].deleted = true;
  const BatchConsumptionMap map = service().buildBatchConsumptionMap(sales);
  EXPECT_EQ(map.size(), 3);
  EXPECT_EQ(map.value("a"), 5);
  EXPECT_EQ(map.value("b"), 1);
  EXPECT_EQ(map.value(" b"), 4);  // keys as the allocations store them
}

}  // namespace
