/*
 * Checks purchases and their rows: how totals are computed, which keys and times construction
 * fills in, and what survives a trip through the store. Totals and defaults are tested on plain
 * objects, and the store tests then put purchases by key and read them back whole, by property
 * number or by filter. Raw SQL supplies records with columns missing. A recurring point is that
 * building a record and reading one follow different rules: construction generates keys and times,
 * while reading reports what is absent as empty, zero or null.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/database_error.h"
#include "models/purchase.h"
#include "qt_printers.h"
#include "support/same_record.h"
#include "trade_store.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Leaves purchaseId and ownerUid unset, so each call yields a purchase with its own generated key.
// Tests that need an owner or a particular key assign them afterwards.
Purchase purchaseOf(QList<PurchaseLine> lines) {
  return Purchase{.receiptNo = 1,
                  .date = DateTime::local(2026, 2, 1),
                  .partyName = QStringLiteral("Supplier"),
                  .partyId = QStringLiteral("party-1"),
                  .lines = std::move(lines)};
}

struct PurchaseTotalCase {
  const char* name;
  QList<PurchaseLine> lines;
  double expected;
};

TEST(PurchaseTotals, LiveRowsAddUp) {
  // Worth 4 × 2.5 = 10, and the next row 1 × 0.1. The deleted row would add 10 × 3 = 30 if it were
  // not skipped.
  const PurchaseLine row({.quantity = 4, .price = 2.5});
  const PurchaseLine other({.quantity = 1, .price = 0.1});
  const PurchaseLine gone({.quantity = 10, .price = 3, .deleted = true});
  const PurchaseLine nanRow({.quantity = kNaN, .price = 3});
  const PurchaseTotalCase cases[] = {
      {"no rows", {}, 0},
      {"all rows deleted", {gone, gone}, 0},
      {"deleted rows skipped", {row, gone, other}, 10 + 0.1},
      {"not a number passes through", {row, nanRow}, kNaN},
  };
  for (const PurchaseTotalCase& c : cases) {
    SCOPED_TRACE(c.name);
    const double total = purchaseOf(c.lines).total();
    // Not-a-number compares unequal even to itself, so EXPECT_EQ could not pass for that case.
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(std::isnan(total));
    } else {
      EXPECT_EQ(total, c.expected);
    }
  }
  // A deleted row still reports its own total.
  EXPECT_EQ(gone.total(), 30);
}

TEST(PurchaseConstruction, EmptyRowKeyDrawsANewKeyButAnEmptyPurchaseKeyStays) {
  const PurchaseLine defaulted;
  EXPECT_EQ(defaulted.lineId.size(), 36);
  // A row replaces an empty key with a generated one, whereas a purchase keeps it, as checked
  // further down.
  const PurchaseLine emptyKey({.lineId = QString()});
  EXPECT_EQ(emptyKey.lineId.size(), 36);
  EXPECT_NE(emptyKey.lineId, defaulted.lineId);
  // Two spaces are not an empty string, so they are kept: the key is neither trimmed nor replaced.
  const PurchaseLine blankKey({.lineId = QStringLiteral("  ")});
  EXPECT_EQ(blankKey.lineId, QStringLiteral("  "));
  const PurchaseLine given({.lineId = QStringLiteral("row-1")});
  EXPECT_EQ(given.lineId, QStringLiteral("row-1"));

  EXPECT_EQ(purchaseOf({}).purchaseId.size(), 36);
  const Purchase emptyPurchaseKey{.purchaseId = QString()};
  EXPECT_TRUE(emptyPurchaseKey.purchaseId.isEmpty());
  // Until it is put, a purchase carries the auto-increment marker in place of a row id.
  EXPECT_EQ(emptyPurchaseKey.id, db::kAutoIncrement);

  // Each default reads the clock on its own.
  const DateTime before = DateTime::now();
  const Purchase p = purchaseOf({});
  EXPECT_GE(p.createdAt, before);
  EXPECT_GE(p.updatedAt, p.createdAt);
  EXPECT_GE(defaulted.dateTime.microsecondsSinceEpoch(), 0);
}

static_assert(AuditedRecord<Purchase> && ReviewableRecord<Purchase>);
// Rows carry audit and deletion fields but no review state, which belongs to the purchase as a
// whole.
static_assert(AuditedRecord<PurchaseLine> && DeletableRecord<PurchaseLine> &&
              !ReviewableRecord<PurchaseLine>);

// The collection is initialised from the store, so the store has to stay declared above it.
class PurchaseStoreTest : public ::testing::Test {
 protected:
  TradeStore store;
  db::Collection<Purchase> purchases = store.collection<Purchase>();
};

TEST_F(PurchaseStoreTest, RoundTripKeepsEveryField) {
  // Marked deleted on purpose: the row must still be stored and read back in full, though it does
  // not count towards the purchase's total.
  const PurchaseLine row({.lineId = QStringLiteral("row-1"),
                          .product = QStringLiteral("Cotton"),
                          .category = QStringLiteral("kg"),
                          .quantity = 12.5,
                          .price = 80,
                          .salePrice = 95.5,
                          .paidAmount = 300,
                          .addToInventory = true,
                          .isSaved = true,
                          .deleted = true,
                          .syncedToInventory = true,
                          .dateTime = DateTime::local(2026, 2, 3, 4, 5, 6, 7, 8),
                          .createdByUserId = QStringLiteral("lcu"),
                          .createdByDeviceId = QStringLiteral("lcd"),
                          .createdByDeviceName = QStringLiteral("lcn"),
                          .updatedByUserId = QStringLiteral("luu"),
                          .updatedByDeviceId = QStringLiteral("lud")});
  // The two rows give 12.5 × 80 = 1000, deleted, and 2 × 3 = 6, live, so the stored total checked
  // below is 6 and not 1006.
  Purchase purchase{
      .purchaseId = QStringLiteral("pur-1"),
      .ownerUid = QStringLiteral("owner-1"),
      .receiptNo = 9,
      .date = DateTime::local(2026, 2, 3),
      .partyName = QStringLiteral("Supplier"),
      .partyId = QStringLiteral("party-1"),
      .lines = {row, PurchaseLine({.product = QStringLiteral("Dye"), .quantity = 2, .price = 3})},
      .paidAmount = 300,
      .createdAt = DateTime::local(2026, 2, 3, 1),
      .updatedAt = DateTime::local(2026, 2, 3, 2),
      .deleted = true,
      .deletedAt = DateTime::local(2026, 2, 3, 3),
      .createdByUserId = QStringLiteral("cu"),
      .createdByDeviceId = QStringLiteral("cd"),
      .createdByDeviceName = QStringLiteral("cn"),
      .updatedByUserId = QStringLiteral("uu"),
      .updatedByDeviceId = QStringLiteral("ud"),
      .reviewStatus = 1,
      .pendingByUserId = QStringLiteral("pu"),
      .pendingByDeviceName = QStringLiteral("pn"),
      .pendingAt = DateTime::local(2026, 2, 3, 4),
      .preEditSnapshotJson = QStringLiteral("{}")};
  // Besides returning the new id, the put writes it into the purchase passed in, which is why that
  // object cannot be const.
  const qint64 id = purchases.putByKey(purchase);
  EXPECT_EQ(purchase.id, id);

  const auto back = purchases.getByKey(QStringLiteral("pur-1"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, id);
  EXPECT_PRED_FORMAT2(sameRecord, *back, purchase);

  // Stored totals: the purchase skips the deleted row, each row stores its own.
  EXPECT_EQ(purchases.readProperty(id, 19)->toDouble(), 6);
  // Purchase numbers run from 0 to 22, with total at 19.
  EXPECT_THROW(purchases.readProperty(id, 23), db::DatabaseError);
}

TEST_F(PurchaseStoreTest, AbsentAndNotANumberReadByTheirRules) {
  Purchase odd = purchaseOf(
      {PurchaseLine({.quantity = kNaN, .price = 2, .salePrice = kNaN, .paidAmount = kNaN})});
  odd.paidAmount = kNaN;
  EXPECT_TRUE(std::isnan(odd.total()));
  const qint64 oddId = purchases.putByKey(odd);
  // The derived total is stored as computed, so it remains not-a-number even though the fields it
  // came from read back as 0.
  EXPECT_TRUE(std::isnan(purchases.readProperty(oddId, 19)->toDouble()));
  const auto back = purchases.getByKey(odd.purchaseId);
  // From here on the plain fields are checked: paidAmount, quantity and salePrice each turn
  // not-a-number into 0 on reading.
  EXPECT_EQ(back->paidAmount, 0);
  EXPECT_EQ(back->lines[0].quantity, 0);
  EXPECT_EQ(back->lines[0].salePrice, 0);
  EXPECT_EQ(back->lines[0].paidAmount, 0);
  EXPECT_EQ(back->total(), 0);  // finite again once stored and read back

  // lines [[]]: one element with nothing stored.
  store.raw(QStringLiteral("INSERT INTO Purchase (purchaseId, lines) VALUES ('bare', X'8180')"));
  const auto bare = purchases.getByKey(QStringLiteral("bare"));
  ASSERT_TRUE(bare);
  // The smallest 64-bit integer, written as a subtraction because 9223372036854775808 does not fit
  // a signed literal before the minus is applied.
  EXPECT_EQ(bare->receiptNo, -9223372036854775807LL - 1);
  EXPECT_EQ(bare->reviewStatus, 0);
  EXPECT_EQ(bare->partyId, QString());
  EXPECT_EQ(bare->partyName, QString());
  EXPECT_EQ(bare->createdAt, DateTime::storeNull());
  ASSERT_EQ(bare->lines.size(), 1);
  // A stored row without a key keeps the empty key: reading never draws one.
  EXPECT_EQ(bare->lines[0].lineId, QString());
  EXPECT_EQ(bare->lines[0].dateTime, DateTime::storeNull());

  // This row has no key to look up, so it is found by receipt number. Its missing lines column
  // gives an empty list, in contrast to the stored list with one empty element above.
  store.raw(QStringLiteral("INSERT INTO Purchase (receiptNo) VALUES (77)"));
  const auto keyless =
      purchases.filter().equalTo(QStringLiteral("receiptNo"), qint64(77)).findFirst();
  ASSERT_TRUE(keyless);
  EXPECT_EQ(keyless->purchaseId, QString());
  EXPECT_TRUE(keyless->lines.isEmpty());
}

TEST_F(PurchaseStoreTest, PutAllByKeyReplacesAndFiltersSelectLiveOwnRows) {
  // Three separate calls give three different keys, so putting the list creates three records and
  // none replaces another.
  QList<Purchase> list = {purchaseOf({}), purchaseOf({}), purchaseOf({})};
  list[0].ownerUid = QStringLiteral("me");
  list[1].ownerUid = QStringLiteral("me");
  list[1].deleted = true;
  list[2].ownerUid = QStringLiteral("ME");
  const QList<qint64> ids = purchases.putAllByKey(list);
  ASSERT_EQ(ids.size(), 3);

  // Starts with a fresh generated key, then takes over the first purchase's key so that the put
  // replaces that record under its old id.
  Purchase again = purchaseOf({PurchaseLine({.quantity = 1, .price = 1})});
  again.purchaseId = list[0].purchaseId;
  again.ownerUid = QStringLiteral("me");
  EXPECT_EQ(purchases.putByKey(again), ids[0]);
  EXPECT_EQ(purchases.count(), 3);

  const QList<Purchase> live =
      purchases.filter().ownerUidEqualTo(QStringLiteral("me")).deletedEqualTo().findAll();
  // The second purchase is deleted and the third belongs to "ME", which leaves the replaced one.
  // Its single row proves the new content was stored, since the first version had none.
  ASSERT_EQ(live.size(), 1);
  EXPECT_EQ(live[0].lines.size(), 1);
  // Without the deleted filter the deleted purchase counts again, giving 2.
  EXPECT_EQ(purchases.filter().ownerUidEqualTo(QStringLiteral("me")).count(), 2);
}

}  // namespace
