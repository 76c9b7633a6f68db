/*
 * Checks an item's price history and its stored form. Entries are identified by purchase and
 * purchase line, while their age is decided by timestamp and not by list position. Adding and
 * removing entries both work on that list, and the previous price is the second newest entry's.
 * The store tests then check that the list's order and times survive, and what absent values load
 * as.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "db/database_error.h"
#include "models/item.h"
#include "store_fixture.h"

namespace {

// Every call gives a new item with its own key, so several can be stored side by side.
Item rice() { return Item{.name = "Rice", .category = "Grain", .quantity = 5, .price = 10}; }

ItemPriceEntry entry(const QString& purchase, const QString& line, double price) {
  return ItemPriceEntry{
      .purchaseId = purchase, .purchaseLineId = line, .price = price, .quantity = 1};
}

// Entries with chosen timestamps, assigned directly as the loader and the cloud layer do.
ItemPriceEntry at(const QString& purchase, double price, qint64 seconds) {
  ItemPriceEntry e = entry(purchase, "L", price);
  e.timestamp = DateTime::local(2026, 1, 1).addSeconds(seconds);
  return e;
}

// Lists the entries as "purchase/line" in stored order, so one comparison covers both which
// entries remain and where they stand.
QStringList purchases(const Item& item) {
  QStringList ids;
  for (const auto& e : item.priceHistory) ids << e.purchaseId + "/" + e.purchaseLineId;
  return ids;
}

TEST(ItemTest, KeysAreFreshUnlessGiven) {
  EXPECT_NE(rice().itemId, rice().itemId);
  const Item given{.itemId = "given", .name = "x"};
  EXPECT_EQ(given.itemId, QStringLiteral("given"));
  EXPECT_TRUE(rice().priceHistory.isEmpty());
  EXPECT_FALSE(rice().previousPrice());
}

TEST(ItemTest, AddingTheSameLineAgainReplacesItsEntryAsTheNewest) {
  Item item = rice();
  // The times are 1, 2 and 3 seconds, so C is newest and B, at price 2, is the previous one.
  item.priceHistory = {at("A", 1, 1), at("B", 2, 2), at("C", 3, 3)};
  EXPECT_EQ(item.previousPrice(), 2.0);

  const DateTime before = DateTime::now();
  ItemPriceEntry again = entry("A", "L", 7);
  again.timestamp = DateTime::local(2000, 1, 1);  // overwritten with now
  item.addPriceEntry(again);
  EXPECT_EQ(purchases(item), (QStringList{"B/L", "C/L", "A/L"}));
  EXPECT_EQ(item.priceHistory.last().price, 7);
  EXPECT_GE(item.priceHistory.last().timestamp, before);
  EXPECT_EQ(item.previousPrice(), 3.0);  // C is now the second newest
  EXPECT_EQ(item.price, 10);             // the item's own price is the caller's
}

// Both ids must match exactly for an entry to be replaced. Seven entries are added and six remain,
// as just the last two share a pair.
TEST(ItemTest, EntriesAreKeyedByExactPurchaseAndLine) {
  Item item = rice();
  item.addPriceEntry(entry("P", "L1", 1));
  item.addPriceEntry(entry("P", "L2", 2));   // another line of the same purchase
  item.addPriceEntry(entry("Q", "L1", 3));   // the same line id under another purchase
  item.addPriceEntry(entry("p", "L1", 4));   // letter case counts
  item.addPriceEntry(entry("P ", "L1", 5));  // so do blanks
  item.addPriceEntry(entry("", "", 6));
  item.addPriceEntry(entry("", "", 8));  // two empty pairs replace each other
  EXPECT_EQ(purchases(item), (QStringList{"P/L1", "P/L2", "Q/L1", "p/L1", "P /L1", "/"}));
  EXPECT_EQ(item.priceHistory.last().price, 8);
}

// Removal returns the price of the newest entry still there, or 0 when none is left, whether or
// not anything matched.
TEST(ItemTest, RemovingEntriesGivesTheNewestRemainingPrice) {
  Item item = rice();
  // By time the order is Q (price 2), then the second P (price 3), then the first P (price 1). The
  // next line gives the second P a line id of its own, so the two P entries can be removed
  // separately.
  item.priceHistory = {at("P", 1, 1), at("Q", 2, 3), at("P", 3, 2)};
  item.priceHistory[2].purchaseLineId = "L2";

  EXPECT_EQ(item.removePriceEntry("X", ""), 2);  // nothing matches: newest price
  EXPECT_EQ(item.priceHistory.size(), 3);
  EXPECT_EQ(item.removePriceEntry("P", "L2"), 2);  // only that line goes
  EXPECT_EQ(purchases(item), (QStringList{"P/L", "Q/L"}));
  // With Q gone only P/L remains, so its price 1 is returned.
  EXPECT_EQ(item.removePriceEntry("Q", ""), 1);
  EXPECT_EQ(item.removePriceEntry("P", ""), 0);  // an empty line id takes every line
  EXPECT_TRUE(item.priceHistory.isEmpty());
  EXPECT_EQ(item.removePriceEntry("P", ""), 0);
}

TEST(ItemTest, EqualTimestampsCountTheEarlierListEntryAsNewer) {
  Item item = rice();
  // A and B share the newest time. A stands first and counts as newest, which makes B's 2 the
  // previous price. In the reversed list below B comes before A, so the roles swap and the
  // previous price is 1.
  item.priceHistory = {at("A", 1, 5), at("B", 2, 5), at("C", 3, 1)};
  EXPECT_EQ(item.previousPrice(), 2.0);  // A is newest, B second
  EXPECT_EQ(item.removePriceEntry("C", ""), 1);
  item.priceHistory = {at("C", 3, 1), at("B", 2, 5), at("A", 1, 5)};
  EXPECT_EQ(item.previousPrice(), 1.0);
  EXPECT_EQ(item.removePriceEntry("none", ""), 2);
  // Sorting happens on a copy: the stored order stays the order of appending.
  EXPECT_EQ(purchases(item), (QStringList{"C/L", "B/L", "A/L"}));
}

TEST(ItemTest, AListObtainedEarlierKeepsItsContents) {
  Item item = rice();
  item.addPriceEntry(entry("A", "1", 1));
  // QList shares its data between copies until one is changed. The changes below must detach the
  // item's list and leave this copy with its single entry at price 1.
  const QList<ItemPriceEntry> held = item.priceHistory;
  item.addPriceEntry(entry("A", "1", 2));
  item.addPriceEntry(entry("B", "1", 3));
  item.removePriceEntry("A", "");
  ASSERT_EQ(held.size(), 1);
  EXPECT_EQ(held[0].price, 1);
}

using ItemStoreTest = StoreFixture<Item>;

TEST_F(ItemStoreTest, PropertyNumbersAndIndexes) {
  EXPECT_EQ(propertyNames(), (QStringList{"category",
                                          "createdAt",
                                          "createdByDeviceId",
                                          "createdByDeviceName",
                                          "createdByUserId",
                                          "deleted",
                                          "deletedAt",
                                          "itemId",
                                          "name",
                                          "ownerUid",
                                          "pendingAt",
                                          "pendingByDeviceName",
                                          "pendingByUserId",
                                          "preEditSnapshotJson",
                                          "previousPrice",
                                          "price",
                                          "priceHistory",
                                          "quantity",
                                          "reviewStatus",
                                          "sourcePurchaseId",
                                          "updatedAt",
                                          "updatedByDeviceId",
                                          "updatedByUserId"}));
  // Entries are embedded in the item's row but have a schema of their own, with their own
  // numbering.
  QStringList entryNames;
  for (const auto& p : ItemPriceEntry::schema().properties()) entryNames << p.name;
  EXPECT_EQ(entryNames, (QStringList{"price", "purchaseId", "purchaseLineId", "purchaseLineProduct",
                                     "quantity", "timestamp"}));
  EXPECT_EQ(indexNames(), (QStringList{"itemId!", "ownerUid", "deleted", "sourcePurchaseId"}));
}

TEST_F(ItemStoreTest, PriceHistoryRoundTripsInOrderWithItsTimestamps) {
  Item item = rice();
  item.ownerUid = "owner";
  item.sourcePurchaseId = "P1";
  item.reviewStatus = 2;
  item.pendingAt = DateTime::local(2026, 2, 2, 8);
  item.preEditSnapshotJson = "{}";
  // Deliberately not in time order: the newer entry comes first. The list must come back in this
  // order, while the previous price is still the older entry's 10.
  item.priceHistory = {at("B", 20, 9), at("A", 10, 1)};
  item.priceHistory[0].purchaseLineProduct = "Basmati";
  collection->putByKey(item);
  // The stored value is itself an optional, so that "no previous price" can be told from a price
  // of 0.
  EXPECT_EQ(
      collection->readProperty(item.id, number("previousPrice"))->value<std::optional<double>>(),
      std::optional<double>(10));

  const auto back = collection->getByKey(item.itemId);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->priceHistory.size(), 2);
  EXPECT_EQ(purchases(*back), purchases(item));
  EXPECT_EQ(back->priceHistory[0].timestamp, item.priceHistory[0].timestamp);
  EXPECT_EQ(back->priceHistory[0].purchaseLineProduct, QStringLiteral("Basmati"));
  EXPECT_EQ(back->priceHistory[1].price, 10);
  EXPECT_EQ(back->previousPrice(), 10.0);
  EXPECT_EQ(back->reviewStatus, 2);
  EXPECT_EQ(back->pendingAt, item.pendingAt);
  EXPECT_EQ(back->preEditSnapshotJson, OptionalText("{}"));
  EXPECT_EQ(back->sourcePurchaseId, QStringLiteral("P1"));
  EXPECT_EQ(back->createdAt, item.createdAt);

  // A history of one has no previous price: stored as absent.
  item.priceHistory.removeLast();
  // Same key, so this updates the existing row and item.id stays valid for the read below.
  collection->putByKey(item);
  EXPECT_FALSE(
      collection->readProperty(item.id, number("previousPrice"))->value<std::optional<double>>());
}

// The row is read by its row id, since the item's key is among the columns set to null.
TEST_F(ItemStoreTest, AbsentValuesLoadWithTheirDefaults) {
  Item item = rice();
  collection->putByKey(item);
  raw("UPDATE Item SET createdAt = NULL, updatedAt = NULL, itemId = NULL, price = NULL, "
      "quantity = NULL, reviewStatus = NULL, priceHistory = NULL, deleted = NULL");
  auto back = collection->get(item.id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->createdAt, DateTime::storeNull());
  EXPECT_EQ(back->updatedAt, DateTime::storeNull());
  EXPECT_EQ(back->itemId, QString());
  // An absent number in the item's own columns is not-a-number, unlike inside the embedded list
  // below, where it becomes 0.
  EXPECT_TRUE(std::isnan(back->price));
  EXPECT_TRUE(std::isnan(back->quantity));
  EXPECT_EQ(back->reviewStatus, 0);
  EXPECT_TRUE(back->priceHistory.isEmpty());
  EXPECT_FALSE(back->deleted);

  // Inside the embedded list: a missing or not-a-number number reads 0, a missing time the
  // epoch, and an element stored as null is a fresh entry with its constructor's defaults.
  const DateTime before = DateTime::now();
  // [[null, "P"], null]: the purchase id at its number 1, then a null element.
  raw("UPDATE Item SET priceHistory = X'8282F66150F6'");
  back = collection->get(item.id);
  ASSERT_TRUE(back);
  ASSERT_EQ(back->priceHistory.size(), 2);
  EXPECT_EQ(back->priceHistory[0].purchaseId, QStringLiteral("P"));
  // The price is an explicit null, while quantity and time lie beyond the end of the short
  // element; both kinds of absence are read the same way.
  EXPECT_EQ(back->priceHistory[0].price, 0);
  EXPECT_EQ(back->priceHistory[0].quantity, 0);
  EXPECT_EQ(back->priceHistory[0].timestamp, DateTime::storeNull());
  EXPECT_GE(back->priceHistory[1].timestamp, before);
}

TEST_F(ItemStoreTest, FiltersAndListPut) {
  QList<Item> items{rice(), rice(), rice()};
  items[1].ownerUid = "owner";
  items[2].ownerUid = "owner";
  items[2].deleted = true;
  collection->putAllByKey(items);
  auto query = collection->filter();
  // Each filter adds its condition to the query it is given and passes it on, so the calls nest
  // and query ends up with both. The deleted filter looks for false when no value is given, which
  // leaves just the second item: the first has another owner and the third is deleted.
  ItemQueryFilter::deletedEqualTo(ItemQueryFilter::ownerUidEqualTo(query, "owner"));
  const auto found = query.findAll();
  ASSERT_EQ(found.size(), 1);
  EXPECT_EQ(found[0].itemId, items[1].itemId);
  // With 23 properties the last valid number is 22.
  EXPECT_THROW(collection->readProperty(items[0].id, 23), db::DatabaseError);
}

}  // namespace
