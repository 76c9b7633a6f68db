/*
 * Checks the StockBatch record first in memory, then through its store. The in-memory tests cover
 * the values calculated from the quantities, the text forms and the constructor defaults. The
 * store tests write with putByKey, where batchId decides whether a row is replaced, and read back
 * by key or by numeric id. Some change the table with raw SQL in between, to show how loading
 * treats values that are absent, unknown or inconsistent.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "db/database_error.h"
#include "models/stock_batch.h"
#include "store_fixture.h"
#include "support/same_record.h"

namespace {

// Leaves batchId and the timestamps to their defaults, so two calls give two different keys.
StockBatch batch(double total, double remaining) {
  return StockBatch{.ownerUid = "owner",
                    .productName = "Rice",
                    .category = "Grain",
                    .totalQuantity = total,
                    .remainingQuantity = remaining,
                    .sourceType = StockSourceType::purchase,
                    .sourceId = "P1::L1",
                    .costPrice = 2.5};
}

// One row of inputs with the values they must lead to; percent is a fraction, so 0.6 stands for 60
// percent.
struct DerivedCase {
  double total;
  double remaining;
  bool deleted;
  bool fullyConsumed;
  bool available;
  double consumed;
  double percent;
};

TEST(StockBatchTest, DerivedValuesFollowTheToleranceAndGuardAnEmptyTotal) {
  // A remainder of 0.001 counts as used up and 0.0011 does not. A zero total gives 0 percent in
  // place of a division by zero. A deleted batch is unavailable without being consumed, and a
  // negative remainder is not clamped: 10 - (-1) = 11, or 1.1 of the total.
  const DerivedCase cases[] = {
      {10, 4, false, false, true, 6, 0.6},
      {0, 3, false, false, true, -3, 0},
      {10, 0.001, false, true, false, 9.999, 0.9999},
      {10, 0.0011, false, false, true, 9.9989, 0.99989},
      {10, 5, true, false, false, 5, 0.5},
      {10, -1, false, true, false, 11, 1.1},
  };
  for (const auto& c : cases) {
    // Adds the inputs to any failure message, since the rows share the same checks.
    SCOPED_TRACE(::testing::Message() << c.total << "/" << c.remaining << " deleted " << c.deleted);
    StockBatch b = batch(c.total, c.remaining);
    b.deleted = c.deleted;
    EXPECT_EQ(b.isFullyConsumed(), c.fullyConsumed);
    EXPECT_EQ(b.isAvailable(), c.available);
    EXPECT_DOUBLE_EQ(b.consumedQuantity(), c.consumed);
    EXPECT_DOUBLE_EQ(b.consumptionPercent(), c.percent);
  }
}

TEST(StockBatchTest, TextFormsOfTheBatchAndItsSource) {
  StockBatch b = batch(10, 4);
  b.batchId = "B-1";
  b.sourceType = StockSourceType::manualAdd;
  b.sourceId = "manual_1700000000000";
  EXPECT_EQ(b.toString(),
            QStringLiteral("StockBatch(id: B-1, product: Rice, remaining: 4.0/10.0, source: "
                           "manualAdd#manual_1700000000000)"));
  // The sum is not exactly 0.3 in binary, and the text shows the stored value in full instead of
  // rounding it.
  b.remainingQuantity = 0.1 + 0.2;
  EXPECT_TRUE(b.toString().contains(QStringLiteral("remaining: 0.30000000000000004/10.0")));
  // toString gives the name with its type in front, while stockSourceTypeName gives the bare name
  // used in the batch text.
  EXPECT_EQ(toString(StockSourceType::adjustment), QStringLiteral("StockSourceType.adjustment"));
  EXPECT_EQ(stockSourceTypeName(StockSourceType::purchase), QStringLiteral("purchase"));
  EXPECT_EQ(stockSourceTypeFromIndex(2), StockSourceType::adjustment);
  // Index 3 lies past the last known source type and falls back to purchase instead of failing.
  EXPECT_EQ(stockSourceTypeFromIndex(3), StockSourceType::purchase);
}

TEST(StockBatchTest, ConstructorDefaultsDrawAFreshKeyAndTheClock) {
  const DateTime before = DateTime::now();
  StockBatch a = batch(1, 1);
  StockBatch b = batch(1, 1);
  EXPECT_NE(a.batchId, b.batchId);
  EXPECT_EQ(a.batchId.size(), 36);
  EXPECT_GE(a.createdAt, before);
  // Default times are local, as are those loaded from the store.
  EXPECT_FALSE(a.createdAt.isUtc());
  EXPECT_FALSE(a.deleted);
  EXPECT_FALSE(a.deletedAt);
  EXPECT_EQ(a.id, db::kAutoIncrement);
}

using StockBatchStoreTest = StoreFixture<StockBatch>;

TEST_F(StockBatchStoreTest, PropertyNumbersAndIndexes) {
  // The list holds 22 names, calculated values included. Storage addresses properties by number,
  // and 22 is the number that UnknownPropertyNumber expects to be refused.
  EXPECT_EQ(propertyNames(),
            (QStringList{
                "batchId",           "category",       "consumedQuantity",  "consumptionPercent",
                "costPrice",         "createdAt",      "createdByDeviceId", "createdByDeviceName",
                "createdByUserId",   "deleted",        "deletedAt",         "isAvailable",
                "isFullyConsumed",   "ownerUid",       "productName",       "remainingQuantity",
                "sourceId",          "sourceType",     "totalQuantity",     "updatedAt",
                "updatedByDeviceId", "updatedByUserId"}));
  // Of the indexes only batchId carries the "!"; it is also the key property, and inserting a
  // second row with the same one throws.
  EXPECT_EQ(indexNames(), (QStringList{"batchId!", "ownerUid", "productName", "sourceType",
                                       "sourceId", "createdAt", "updatedAt", "deleted"}));
  EXPECT_EQ(StockBatch::schema().keyProperty(), QStringLiteral("batchId"));
}

TEST_F(StockBatchStoreTest, RoundTripKeepsEveryStoredField) {
  StockBatch b = batch(10, 4);
  b.sourceType = StockSourceType::adjustment;
  // The last two arguments are fractions of a second, which would be lost if times were stored in
  // whole seconds.
  b.createdAt = DateTime::local(2026, 3, 1, 9, 30, 0, 1, 2);
  b.updatedAt = DateTime::local(2026, 3, 2, 9, 30);
  b.deleted = true;
  b.deletedAt = DateTime::local(2026, 3, 3);
  b.createdByUserId = "u1";
  b.updatedByDeviceId = "d1";
  const qint64 id = collection->putByKey(b);
  // Saving writes the new row id back into the object passed in.
  EXPECT_EQ(b.id, id);

  const auto back = collection->getByKey(b.batchId);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, id);
  EXPECT_PRED_FORMAT2(sameRecord, *back, b);
  EXPECT_FALSE(back->createdAt.isUtc());
  // Keys are compared with letter case, so the upper-case form finds nothing.
  EXPECT_FALSE(collection->getByKey(b.batchId.toUpper()));
}

// The calculated values are saved as columns that can be read alone, but a loaded batch works them
// out again from its quantities.
TEST_F(StockBatchStoreTest, DerivedValuesAreThoseOfTheLastSaveAndNeverReadBack) {
  StockBatch b = batch(10, 4);
  collection->putByKey(b);
  EXPECT_DOUBLE_EQ(collection->readProperty(b.id, number("consumptionPercent"))->toDouble(), 0.6);
  EXPECT_EQ(collection->readProperty(b.id, number("isAvailable"))->toBool(), true);

  // A stored value that disagrees with the quantities changes nothing on load.
  raw("UPDATE StockBatch SET consumedQuantity = 99, isAvailable = 0, isFullyConsumed = 1");
  const auto back = collection->getByKey(b.batchId);
  ASSERT_TRUE(back);
  EXPECT_DOUBLE_EQ(back->consumedQuantity(), 6);
  EXPECT_TRUE(back->isAvailable());
  // Loading does not repair the row: the column keeps 99 while the object answers 10 - 4 = 6.
  EXPECT_EQ(collection->readProperty(b.id, number("consumedQuantity"))->toDouble(), 99);
}

TEST_F(StockBatchStoreTest, AbsentAndUnknownStoredValues) {
  StockBatch b = batch(10, 4);
  collection->putByKey(b);
  // Puts in an unknown source type and NULLs that a normal save of this batch would not write.
  raw("UPDATE StockBatch SET sourceType = 3, category = NULL, deleted = NULL, costPrice = NULL, "
      "createdAt = NULL, createdByUserId = NULL");
  auto back = collection->get(b.id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sourceType, StockSourceType::purchase);
  EXPECT_EQ(back->category, QString());
  EXPECT_FALSE(back->deleted);
  // An absent number loads as NaN, which is not equal even to itself, so it needs isnan and not a
  // comparison.
  EXPECT_TRUE(std::isnan(back->costPrice));
  EXPECT_EQ(back->createdAt, DateTime::storeNull());
  EXPECT_FALSE(back->createdByUserId);

  raw("UPDATE StockBatch SET sourceType = NULL, batchId = NULL");
  // Read by row id, because the key has just been set to NULL and could no longer find the row.
  back = collection->get(b.id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->sourceType, StockSourceType::purchase);
  EXPECT_EQ(back->batchId, QString());  // not a fresh key
}

TEST_F(StockBatchStoreTest, KeyedWritesReplaceAndFiltersAreExact) {
  StockBatch first = batch(10, 10);
  first.batchId = "same";
  collection->putByKey(first);
  StockBatch replacement = batch(10, 3);
  replacement.batchId = "same";
  // Getting the same row id back shows that the existing row was replaced, not joined by a second
  // one.
  EXPECT_EQ(collection->putByKey(replacement), first.id);
  StockBatch duplicate = batch(1, 1);
  duplicate.batchId = "same";
  // insert does not replace as putByKey does, so a key already in use is an error.
  EXPECT_THROW(collection->insert(duplicate), db::DatabaseError);

  // One batch fails the owner filter by letter case alone, one fails the deleted filter, and the
  // third passes both.
  QList<StockBatch> more{batch(1, 1), batch(2, 2), batch(3, 3)};
  more[0].ownerUid = "Owner";
  more[1].deleted = true;
  const QList<qint64> ids = collection->putAllByKey(more);
  ASSERT_EQ(ids.size(), 3);
  EXPECT_EQ(more[2].id, ids[2]);
  // One row under "same" plus the three new ones; the failed insert left nothing behind.
  EXPECT_EQ(collection->count(), 4);

  auto query = collection->filter();
  // The calls narrow query itself, so their return value can be dropped before findAll. What
  // remains is the replaced batch and the last of the three.
  StockBatchQueryFilter::deletedEqualTo(StockBatchQueryFilter::ownerUidEqualTo(query, "owner"));
  const QList<StockBatch> live = query.findAll();
  ASSERT_EQ(live.size(), 2);
  for (const StockBatch& b : live) {
    EXPECT_EQ(b.ownerUid, QStringLiteral("owner"));
    EXPECT_FALSE(b.deleted);
  }
}

TEST_F(StockBatchStoreTest, UnknownPropertyNumber) {
  StockBatch b = batch(1, 1);
  collection->putByKey(b);
  // The exception is caught by hand because its message is checked too, which EXPECT_THROW alone
  // does not do.
  try {
    collection->readProperty(b.id, 22);
    FAIL() << "no error";
  } catch (const db::DatabaseError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Unknown property with id 22"));
  }
}

}  // namespace
