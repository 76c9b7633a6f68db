/*
 * Checks customers and their per-item prices: the defaults of a newly built record, the round trip
 * through the database, what missing columns load as, and how keyed writes and filters treat
 * near-equal text. Both kinds share one TradeStore per test and follow the same path, from a
 * record in memory through putByKey or putAllByKey to getByKey or a filter. Raw SQL is used where
 * a row has to lack values that a built record would fill in. Prices differ from other amounts in
 * one rule: a missing price stays not a number and does not become 0.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "db/database_error.h"
#include "models/customer.h"
#include "models/customer_item_price.h"
#include "qt_printers.h"
#include "support/same_record.h"
#include "trade_store.h"

namespace {

static_assert(AuditedRecord<Customer> && ReviewableRecord<Customer>);
// The negated part is a check as well: a price that came to satisfy ReviewableRecord would stop
// the build here.
static_assert(AuditedRecord<CustomerItemPrice> && DeletableRecord<CustomerItemPrice> &&
              !ReviewableRecord<CustomerItemPrice>);

TEST(CustomerConstruction, OnlyNameAndPhoneGiven) {
  // The two moments enclose the construction, so createdAt and updatedAt can be checked without
  // knowing the exact time.
  const DateTime before = DateTime::now();
  const Customer c{.name = QStringLiteral("Ali"), .phone = QString()};
  const DateTime after = DateTime::now();
  EXPECT_EQ(c.id, db::kAutoIncrement);
  EXPECT_EQ(c.customerId.size(), 36);
  // In the text form of a UUID the version digit follows groups of 8 and 4 digits and two hyphens,
  // which puts it at index 8 + 1 + 4 + 1 = 14. A 4 there means a random UUID.
  EXPECT_EQ(c.customerId[14], QLatin1Char('4'));
  EXPECT_EQ(c.ownerUid, QString());
  EXPECT_FALSE(c.isRetail);
  EXPECT_FALSE(c.agentId.has_value());
  EXPECT_FALSE(c.deleted);
  EXPECT_EQ(c.reviewStatus, 0);
  EXPECT_FALSE(c.createdByUserId.has_value());
  EXPECT_FALSE(c.pendingAt.has_value());
  EXPECT_GE(c.createdAt, before);
  EXPECT_LE(c.updatedAt, after);

  // A key is generated just when none is given; an empty one is kept and stays empty.
  const Customer emptyKey{.customerId = QString(), .name = QStringLiteral("x")};
  EXPECT_TRUE(emptyKey.customerId.isEmpty());
}

class CustomerStoreTest : public ::testing::Test {
 protected:
  // Declared first because the two collections below are made from it, and members are initialised
  // in the order of declaration.
  TradeStore store;
  db::Collection<Customer> customers = store.collection<Customer>();
  db::Collection<CustomerItemPrice> prices = store.collection<CustomerItemPrice>();
};

TEST_F(CustomerStoreTest, CustomerRoundTripKeepsEveryField) {
  // Gives each time its own hour and each actor its own text, so two columns exchanged in the
  // schema would show up in the comparison.
  Customer c{.customerId = QStringLiteral("cust-1"),
             .ownerUid = QStringLiteral("owner-1"),
             .name = QStringLiteral("Ali Traders"),
             .phone = QStringLiteral("0300"),
             .isRetail = true,
             .agentId = QStringLiteral("agent-1"),
             .createdAt = DateTime::local(2026, 1, 2, 3),
             .updatedAt = DateTime::local(2026, 1, 2, 4),
             .deleted = true,
             .deletedAt = DateTime::local(2026, 1, 2, 5),
             .createdByUserId = QStringLiteral("cu"),
             .createdByDeviceId = QStringLiteral("cd"),
             .createdByDeviceName = QStringLiteral("cn"),
             .updatedByUserId = QStringLiteral("uu"),
             .updatedByDeviceId = QStringLiteral("ud"),
             .reviewStatus = 1,
             .pendingByUserId = QStringLiteral("pu"),
             .pendingByDeviceName = QStringLiteral("pn"),
             .pendingAt = DateTime::local(2026, 1, 2, 6),
             .preEditSnapshotJson = QStringLiteral("{\"name\":\"Ali\"}")};
  const qint64 id = customers.putByKey(c);
  const auto back = customers.getByKey(QStringLiteral("cust-1"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, id);
  EXPECT_PRED_FORMAT2(sameRecord, *back, c);

  // An optional text comes out of readProperty() as an OptionalText inside the variant, so a
  // missing value can be told from an empty one. A plain text such as customerId is read with
  // toString().
  EXPECT_EQ(customers.readProperty(id, 0)->value<OptionalText>(),
            OptionalText(QStringLiteral("agent-1")));
  EXPECT_EQ(customers.readProperty(id, 19)->value<OptionalText>(),
            OptionalText(QStringLiteral("uu")));
  EXPECT_EQ(customers.readProperty(id, 5)->toString(), QStringLiteral("cust-1"));
  // Written out in place of EXPECT_THROW because the message matters too. Without ADD_FAILURE the
  // test would pass if nothing were thrown. The properties are numbered 0 to 19, so 20 is the
  // first one past the end.
  try {
    customers.readProperty(id, 20);
    ADD_FAILURE() << "index 20 was accepted";
  } catch (const db::DatabaseError& e) {
    EXPECT_EQ(e.message(), QStringLiteral("Unknown property with id 20"));
  }
}

TEST_F(CustomerStoreTest, CustomerAbsentPropertiesAndKeyedWrites) {
  store.raw(QStringLiteral("INSERT INTO Customer (isRetail, reviewStatus) VALUES (1, NULL)"));
  // The bare row has no key to look it up by, so it is found by its empty owner.
  const auto bare = customers.filter().ownerUidEqualTo(QString()).findFirst();
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->customerId, QString());
  EXPECT_EQ(bare->name, QString());
  EXPECT_EQ(bare->phone, QString());
  // Here the kinds of text part: a required text that is missing loads as empty, while the
  // optional agentId stays without a value.
  EXPECT_FALSE(bare->agentId.has_value());
  EXPECT_EQ(bare->reviewStatus, 0);
  EXPECT_TRUE(bare->isRetail);
  EXPECT_EQ(bare->createdAt, DateTime::storeNull());
  EXPECT_EQ(bare->updatedAt, DateTime::storeNull());

  Customer first{.customerId = QStringLiteral("k"), .name = QStringLiteral("one")};
  const qint64 id = customers.putByKey(first);
  // "k" is in the store already and must keep its row and id while the name changes from "one" to
  // "two". "K" differs in letter case and gets a row of its own.
  QList<Customer> batch = {
      Customer{.customerId = QStringLiteral("k"), .name = QStringLiteral("two")},
      Customer{.customerId = QStringLiteral("K"), .name = QStringLiteral("three")}};
  const QList<qint64> ids = customers.putAllByKey(batch);
  ASSERT_EQ(ids.size(), 2);
  EXPECT_EQ(ids[0], id);
  EXPECT_NE(ids[1], id);
  EXPECT_EQ(customers.getByKey(QStringLiteral("k"))->name, QStringLiteral("two"));
  // Counts the rows directly, since getByKey() returns a single record and would not reveal a
  // duplicate.
  EXPECT_EQ(customers.filter().equalTo(QStringLiteral("customerId"), QStringLiteral("k")).count(),
            1);
}

// Owner, customer and item name are the same for each price made here, so the tests vary just the
// key, the item and the amount. The times are left to their defaults.
CustomerItemPrice priceOf(const QString& priceId, const QString& itemId, double price) {
  return CustomerItemPrice{.priceId = priceId,
                           .ownerUid = QStringLiteral("owner"),
                           .customerKey = QStringLiteral("RETAIL"),
                           .itemId = itemId,
                           .itemKey = QStringLiteral("bolt"),
                           .itemName = QStringLiteral("Bolt"),
                           .price = price,
                           .deleted = false};
}

TEST_F(CustomerStoreTest, PriceRoundTripKeepsEveryField) {
  const DateTime before = DateTime::now();
  // Not written to the store; it shows what priceOf leaves to the defaults: current times, and no
  // deletion time or creator.
  CustomerItemPrice fresh = priceOf(QStringLiteral("p"), QStringLiteral("i"), 1);
  EXPECT_GE(fresh.createdAt, before);
  EXPECT_FALSE(fresh.deletedAt.has_value());
  EXPECT_FALSE(fresh.createdByUserId.has_value());

  CustomerItemPrice p{.priceId = QStringLiteral("price-1"),
                      .ownerUid = QStringLiteral("owner-1"),
                      .customerKey = QStringLiteral("cust-1"),
                      .itemId = QStringLiteral("item-1"),
                      .itemKey = QStringLiteral("boltm8"),
                      .itemName = QStringLiteral("Bolt M8"),
                      .price = 12.75,
                      .createdAt = DateTime::local(2026, 1, 1, 1),
                      .updatedAt = DateTime::local(2026, 1, 1, 2),
                      .deleted = true,
                      .deletedAt = DateTime::local(2026, 1, 1, 3),
                      .createdByUserId = QStringLiteral("cu"),
                      .createdByDeviceId = QStringLiteral("cd"),
                      .createdByDeviceName = QStringLiteral("cn"),
                      .updatedByUserId = QStringLiteral("uu"),
                      .updatedByDeviceId = QStringLiteral("ud")};
  const qint64 id = prices.putByKey(p);
  const auto back = prices.getByKey(QStringLiteral("price-1"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, id);
  EXPECT_PRED_FORMAT2(sameRecord, *back, p);
  // A price has 16 properties, numbered 0 to 15 in alphabetical order, with price itself at 11.
  EXPECT_THROW(prices.readProperty(id, 16), db::DatabaseError);
  EXPECT_EQ(prices.readProperty(id, 11)->toDouble(), 12.75);
}

TEST_F(CustomerStoreTest, PriceWithoutAValueStaysNotANumber) {
  CustomerItemPrice nanPrice = priceOf(QStringLiteral("nan"), QStringLiteral("i"), std::nan(""));
  prices.putByKey(nanPrice);
  // Needs isnan(), because not-a-number compares unequal even to itself and an equality check
  // would fail on a correct result.
  EXPECT_TRUE(std::isnan(prices.getByKey(QStringLiteral("nan"))->price));

  // The price column is not mentioned, and the loaded price is again not a number. A caller can
  // thus tell a missing price from a price of 0, but has to test for it before calculating.
  store.raw(QStringLiteral("INSERT INTO CustomerItemPrice (deleted) VALUES (0)"));
  const auto bare = prices.filter().ownerUidEqualTo(QString()).findFirst();
  ASSERT_TRUE(bare);
  EXPECT_TRUE(std::isnan(bare->price));
  EXPECT_EQ(bare->priceId, QString());
  EXPECT_EQ(bare->customerKey, QString());
  EXPECT_EQ(bare->itemId, QString());
  EXPECT_EQ(bare->itemKey, QString());
  EXPECT_EQ(bare->itemName, QString());
  EXPECT_EQ(bare->createdAt, DateTime::storeNull());
  EXPECT_EQ(bare->updatedAt, DateTime::storeNull());
}

TEST_F(CustomerStoreTest, PricesReplaceByKeyAndFilterByItemExactly) {
  // Five prices, four rows: the first two share the key "same", and the second replaces the first
  // with price 2. The others come close to the wanted item: "Item" differs in letter case,
  // "item-2" merely begins with it, and "p4" has the right item but is deleted.
  QList<CustomerItemPrice> list = {priceOf(QStringLiteral("same"), QStringLiteral("item"), 1),
                                   priceOf(QStringLiteral("same"), QStringLiteral("item"), 2),
                                   priceOf(QStringLiteral("p2"), QStringLiteral("Item"), 3),
                                   priceOf(QStringLiteral("p3"), QStringLiteral("item-2"), 4),
                                   priceOf(QStringLiteral("p4"), QStringLiteral("item"), 5)};
  list[4].deleted = true;
  const QList<qint64> ids = prices.putAllByKey(list);
  ASSERT_EQ(ids.size(), 5);
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(prices.count(), 4);
  EXPECT_EQ(prices.getByKey(QStringLiteral("same"))->price, 2);

  auto query = prices.filter();
  // The filter is added to the query itself, so the result of the call can be dropped. The
  // condition on the item is added to the same object on the next line.
  query.ownerUidEqualTo(QStringLiteral("owner"));
  CustomerItemPriceQueryFilter::itemIdEqualTo(query, QStringLiteral("item")).deletedEqualTo();
  const QList<CustomerItemPrice> live = query.findAll();
  ASSERT_EQ(live.size(), 1);
  EXPECT_EQ(live[0].priceId, QStringLiteral("same"));

  // Without the condition on deletion the deleted "p4" is found too, which makes two. It shows
  // that deleted prices stay in the table until a query leaves them out.
  auto withDeleted = prices.filter();
  CustomerItemPriceQueryFilter::itemIdEqualTo(withDeleted.ownerUidEqualTo(QStringLiteral("owner")),
                                              QStringLiteral("item"));
  EXPECT_EQ(withDeleted.count(), 2);
  EXPECT_EQ(prices.filter().ownerUidEqualTo(QStringLiteral("Owner")).count(), 0);

  // The composite index exists under its joined name.
  const auto& indexes = CustomerItemPrice::schema().indexes();
  // The checks below go by position, so a new index placed before the third would shift them. The
  // size is asserted first to guard the indexing.
  ASSERT_EQ(indexes.size(), 6);
  EXPECT_EQ(indexes[2].name(), QStringLiteral("customerKey_itemId"));
  EXPECT_FALSE(indexes[2].unique);
  EXPECT_TRUE(indexes[0].unique);
}

}  // namespace
