/*
 * Checks a record of one item edit: the differences and direction worked out from its old and new
 * values, and how these are stored. Derived values are written to the row but not trusted on
 * loading, where they follow from the quantities and prices again. The store tests therefore alter
 * columns with raw SQL and compare what comes back.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "db/database_error.h"
#include "models/item_edit_history.h"
#include "store_fixture.h"

namespace {

ItemEditHistory edit(double q0, double q1, double p0, double p1) {
  return ItemEditHistory{.ownerUid = "owner",
                         .itemId = "I1",
                         .itemName = " Rice ",
                         .previousQuantity = q0,
                         .newQuantity = q1,
                         .previousPrice = p0,
                         .newPrice = p1};
}

struct DeltaCase {
  double q0, q1, p0, p1;
  double quantityDelta, priceDelta;
  bool increase, decrease;
};

TEST(ItemEditHistoryTest, DeltasAndDirectionHaveNoTolerance) {
  const double nan = std::nan("");
  // The expected differences are written as the same subtractions, because 5.000001 - 5 is not
  // exactly 0.000001 in binary. Comparisons with not-a-number are false, so the last case is
  // neither an increase nor a decrease.
  const DeltaCase cases[] = {
      {5, 5, 10, 12, 0, 2, false, false},
      {5, 5.000001, 1, 1, 5.000001 - 5, 0, true, false},
      {5, 4.999999, 1, 1, 4.999999 - 5, 0, false, true},
      {5, 2, 3, 1, -3, -2, false, true},
      {nan, 2, 1, 1, nan, 0, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.q0 << " -> " << c.q1);
    const ItemEditHistory h = edit(c.q0, c.q1, c.p0, c.p1);
    // Not-a-number never equals itself, so it needs its own check.
    if (std::isnan(c.quantityDelta)) {
      EXPECT_TRUE(std::isnan(h.quantityDelta()));
    } else {
      EXPECT_EQ(h.quantityDelta(), c.quantityDelta);
    }
    EXPECT_EQ(h.priceDelta(), c.priceDelta);
    EXPECT_EQ(h.isQuantityIncrease(), c.increase);
    EXPECT_EQ(h.isQuantityDecrease(), c.decrease);
  }
}

using ItemEditHistoryStoreTest = StoreFixture<ItemEditHistory>;

// Names are ordered by character code, which puts "editId" before "editedAt".
TEST_F(ItemEditHistoryStoreTest, PropertyNumbersAndIndexes) {
  EXPECT_EQ(
      propertyNames(),
      (QStringList{"createdByDeviceId", "createdByDeviceName", "createdByUserId", "editId",
                   "editedAt", "isQuantityDecrease", "isQuantityIncrease", "itemId", "itemName",
                   "newPrice", "newQuantity", "ownerUid", "previousPrice", "previousQuantity",
                   "priceDelta", "quantityDelta", "updatedByDeviceId", "updatedByUserId"}));
  EXPECT_EQ(indexNames(), (QStringList{"editId!", "ownerUid", "itemId", "editedAt"}));
}

TEST_F(ItemEditHistoryStoreTest, StoredRowsLoadTheirFieldsNotTheirDerivedValues) {
  ItemEditHistory h = edit(5, 8, 10, 10);
  h.editedAt = DateTime::local(2026, 6, 1, 10, 0, 0, 0, 7);
  h.createdByDeviceName = "Till";
  collection->putByKey(h);
  collection->putByKey(h);  // twice: still one row
  EXPECT_EQ(collection->count(), 1);
  EXPECT_EQ(collection->readProperty(h.id, number("quantityDelta"))->toDouble(), 3);
  EXPECT_EQ(collection->readProperty(h.id, number("isQuantityIncrease"))->toBool(), true);

  // Gives the derived columns values that contradict the quantities; the loaded record must still
  // report 8 - 5 = 3 and an increase.
  raw("UPDATE ItemEditHistory SET quantityDelta = -7, isQuantityIncrease = 0, isQuantityDecrease = "
      "1");
  auto back = collection->getByKey(h.editId);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->quantityDelta(), 3);
  EXPECT_TRUE(back->isQuantityIncrease());
  EXPECT_EQ(back->itemName, QStringLiteral(" Rice "));
  EXPECT_EQ(back->editedAt, h.editedAt);
  EXPECT_EQ(back->createdByDeviceName, OptionalText("Till"));

  raw("UPDATE ItemEditHistory SET previousQuantity = NULL, editId = '', editedAt = NULL");
  // The key is now empty, so the row is fetched by its row id. An empty stored key stays empty and
  // is not replaced by a new one.
  back = collection->get(h.id);
  ASSERT_TRUE(back);
  EXPECT_TRUE(std::isnan(back->previousQuantity));
  EXPECT_TRUE(std::isnan(back->quantityDelta()));
  EXPECT_FALSE(back->isQuantityIncrease());
  EXPECT_FALSE(back->isQuantityDecrease());
  EXPECT_EQ(back->editId, QString());
  EXPECT_EQ(back->editedAt, DateTime::storeNull());

  auto query = collection->filter();
  EXPECT_EQ(ItemEditHistoryQueryFilter::ownerUidEqualTo(query, "owner").count(), 1);
  auto other = collection->filter();
  EXPECT_EQ(ItemEditHistoryQueryFilter::ownerUidEqualTo(other, "Owner").count(), 0);
  // The 18 properties are numbered from 0 to 17, so 18 is the first number out of range.
  EXPECT_THROW(collection->readProperty(h.id, 18), db::DatabaseError);
}

}  // namespace
