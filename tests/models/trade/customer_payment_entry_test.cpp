/*
 * Checks how a CustomerPayment turns into the CustomerPaymentEntry that is stored, how it turns
 * back, and how entries behave in the database. The mapping tests run in memory and compare the
 * shared fields through expectSameShared. The store tests write entries by their paymentId, insert
 * a bare row with raw SQL to see what missing columns load as, and filter by owner and deletion.
 * The fields that name who created or updated a payment need care, since they travel inward on
 * request and are not handed back.
 */
#include <gtest/gtest.h>

#include "models/trade/record_expectations.h"

#include <cmath>

#include "db/database_error.h"
#include "models/customer_payment_entry.h"
#include "qt_printers.h"
#include "trade_store.h"

namespace {

// Checked while compiling, so an entry that no longer meets these two concepts stops the build
// here and not in a test.
static_assert(AuditedRecord<CustomerPaymentEntry> && DeletableRecord<CustomerPaymentEntry>);

// Values differ from field to field so that a mix-up shows: the five times run from 9 to 13
// o'clock, and a mapping that swapped createdAt and updatedAt would fail on 10 against 11.
CustomerPayment fullPayment() {
  return CustomerPayment{.customerName = QStringLiteral("Ali"),
                         .customerId = QStringLiteral("RETAIL"),
                         .date = DateTime::local(2026, 6, 1, 9),
                         .amount = 250.5,
                         .method = QStringLiteral("bank"),
                         .paymentId = QStringLiteral("pay-1"),
                         .createdAt = DateTime::local(2026, 6, 1, 10),
                         .updatedAt = DateTime::local(2026, 6, 1, 11),
                         .deleted = true,
                         .deletedAt = DateTime::local(2026, 6, 1, 12),
                         .createdByUserId = QStringLiteral("cu"),
                         .createdByDeviceId = QStringLiteral("cd"),
                         .createdByDeviceName = QStringLiteral("cn"),
                         .updatedByUserId = QStringLiteral("uu"),
                         .updatedByDeviceId = QStringLiteral("ud"),
                         .reviewStatus = 2,
                         .pendingByUserId = QStringLiteral("pu"),
                         .pendingByDeviceName = QStringLiteral("pn"),
                         .pendingAt = DateTime::local(2026, 6, 1, 13),
                         .preEditSnapshotJson = QStringLiteral("{}")};
}

// Leaves out id, ownerUid and the created-by and updated-by fields, because whether those match
// depends on the direction and on the flag given to fromPayment(). The callers check them
// separately.
void expectSameShared(const CustomerPaymentEntry& e, const CustomerPayment& p) {
  EXPECT_EQ(e.paymentId, p.paymentId);
  EXPECT_EQ(e.customerName, p.customerName);
  EXPECT_EQ(e.customerId, p.customerId);
  EXPECT_EQ(e.date, p.date);
  EXPECT_EQ(e.amount, p.amount);
  EXPECT_EQ(e.method, p.method);
  EXPECT_EQ(e.createdAt, p.createdAt);
  EXPECT_EQ(e.updatedAt, p.updatedAt);
  EXPECT_EQ(e.deleted, p.deleted);
  EXPECT_EQ(e.deletedAt, p.deletedAt);
  EXPECT_EQ(e.reviewStatus, p.reviewStatus);
  expectSamePendingStamp(e, p);
}

TEST(CustomerPaymentEntryMapping, FieldsTravelBothWaysActorsOnlyInward) {
  const CustomerPayment payment = fullPayment();

  // The last argument decides whether the created-by and updated-by fields are copied. With true
  // they are; with false, as further down, they stay without a value while the shared fields still
  // match.
  const CustomerPaymentEntry single = CustomerPaymentEntry::fromPayment(payment, "owner-1", true);
  expectSameShared(single, payment);
  // A mapped entry has no row yet; the id is assigned when it is written.
  EXPECT_EQ(single.id, db::kAutoIncrement);
  EXPECT_EQ(single.ownerUid, QStringLiteral("owner-1"));
  expectSameActors(single, payment);

  const CustomerPaymentEntry ofList = CustomerPaymentEntry::fromPayment(payment, "owner-1", false);
  expectSameShared(ofList, payment);
  EXPECT_FALSE(ofList.createdByUserId.has_value());
  EXPECT_FALSE(ofList.updatedByDeviceId.has_value());

  // The entry holds the actors here, yet toPayment() leaves them out. A payment that goes in and
  // comes back has lost them, so code that needs them must read the entry.
  const CustomerPayment back = single.toPayment();
  expectSameShared(single, back);
  EXPECT_FALSE(back.createdByUserId.has_value());
  EXPECT_FALSE(back.createdByDeviceId.has_value());
  EXPECT_FALSE(back.createdByDeviceName.has_value());
  EXPECT_FALSE(back.updatedByUserId.has_value());
  EXPECT_FALSE(back.updatedByDeviceId.has_value());

  // An empty key travels as it is; nothing is drawn on either side.
  CustomerPayment keyless = payment;
  keyless.paymentId = QString();
  EXPECT_EQ(CustomerPaymentEntry::fromPayment(keyless, QString(), false).toPayment().paymentId,
            QString());
}

TEST(CustomerPaymentConstruction, DefaultsOnlyWhenNotGiven) {
  // Taken before the payment is built, so the three default times can be compared with "not
  // earlier than" without knowing the exact moment.
  const DateTime before = DateTime::now();
  const CustomerPayment p;
  EXPECT_EQ(p.amount, 0);
  EXPECT_EQ(p.customerName, QString());
  // A payment built in code starts with "Cash", while a stored row without a method loads as
  // "cash". Comparisons of the method have to allow for both spellings.
  EXPECT_EQ(p.method, QStringLiteral("Cash"));
  EXPECT_FALSE(p.customerId.has_value());
  EXPECT_FALSE(p.deleted);
  EXPECT_EQ(p.reviewStatus, 0);
  // 36 characters is the length of a UUID written with its hyphens.
  EXPECT_EQ(p.paymentId.size(), 36);
  EXPECT_GE(p.date, before);
  EXPECT_GE(p.createdAt, before);
  EXPECT_GE(p.updatedAt, before);
  // An empty key that is given counts as given, so no key is generated in its place.
  EXPECT_TRUE(CustomerPayment{.paymentId = QString()}.paymentId.isEmpty());
  EXPECT_TRUE(CustomerPaymentEntry{.paymentId = QString()}.paymentId.isEmpty());
  EXPECT_EQ(CustomerPaymentEntry{}.paymentId.size(), 36);
}

class CustomerPaymentEntryStoreTest : public ::testing::Test {
 protected:
  // Must stay above the collection: members are initialised in the order they are declared, and
  // the collection is made from the store.
  TradeStore store;
  db::Collection<CustomerPaymentEntry> entries = store.collection<CustomerPaymentEntry>();
};

TEST_F(CustomerPaymentEntryStoreTest, RoundTripKeepsEveryField) {
  CustomerPaymentEntry entry = CustomerPaymentEntry::fromPayment(fullPayment(), "owner-1", true);
  const qint64 id = entries.putByKey(entry);
  // The write puts the new id into the entry passed in, which is why that entry is not const.
  EXPECT_EQ(entry.id, id);
  const auto back = entries.getByKey(QStringLiteral("pay-1"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, id);
  expectSameShared(*back, fullPayment());
  EXPECT_EQ(back->ownerUid, QStringLiteral("owner-1"));
  expectSameActors(*back, entry);
  EXPECT_FALSE(back->date.isUtc());

  // Numbers follow the alphabetical order of the property names, which puts ownerUid at 11 and
  // paymentId at 12. The 21 properties end at 20, so 21 throws, whereas an unknown key merely
  // gives an empty result.
  EXPECT_EQ(entries.readProperty(id, 11)->toString(), QStringLiteral("owner-1"));
  EXPECT_EQ(entries.readProperty(id, 12)->toString(), QStringLiteral("pay-1"));
  EXPECT_THROW(entries.readProperty(id, 21), db::DatabaseError);
  EXPECT_FALSE(entries.getByKey(QStringLiteral("nope")));
}

TEST_F(CustomerPaymentEntryStoreTest, AbsentPropertiesReadByTheirRules) {
  // The smallest 64-bit integer in reviewStatus is read as absent and becomes 0.
  store.raw(QStringLiteral("INSERT INTO CustomerPaymentEntry (reviewStatus) VALUES (%1)")
                .arg(std::numeric_limits<qint64>::min()));
  // The row has no usable key, so it is looked up by its owner: a row inserted without one matches
  // the empty owner.
  const auto bare = entries.filter().ownerUidEqualTo(QString()).findFirst();
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->method, QStringLiteral("cash"));
  EXPECT_EQ(bare->ownerUid, QString());
  EXPECT_EQ(bare->customerName, QString());
  EXPECT_EQ(bare->amount, 0);
  EXPECT_EQ(bare->reviewStatus, 0);
  EXPECT_EQ(bare->paymentId, QString());
  EXPECT_FALSE(bare->customerId.has_value());
  EXPECT_EQ(bare->date, DateTime::storeNull());

  // An amount that is not a number comes back as 0, so the difference between "no amount" and zero
  // is lost on storing.
  CustomerPaymentEntry nanAmount{.amount = std::nan("")};
  entries.putByKey(nanAmount);
  EXPECT_EQ(entries.getByKey(nanAmount.paymentId)->amount, 0);
}

TEST_F(CustomerPaymentEntryStoreTest, KeyedWritesAndOwnerFilters) {
  CustomerPaymentEntry first{
      .paymentId = QStringLiteral("k"), .ownerUid = QStringLiteral("me"), .amount = 1};
  CustomerPaymentEntry later{
      .paymentId = QStringLiteral("k"), .ownerUid = QStringLiteral("me"), .amount = 2};
  // Four entries but three rows: the first two share the key "k", and the later one wins with
  // amount 2. The other two get generated keys.
  QList<CustomerPaymentEntry> list = {
      first, later, CustomerPaymentEntry{.ownerUid = QStringLiteral("me"), .deleted = true},
      CustomerPaymentEntry{.ownerUid = QStringLiteral("Me")}};
  // One id comes back for each entry passed, in the same order, so a repeated key repeats its id.
  const QList<qint64> ids = entries.putAllByKey(list);
  EXPECT_EQ(ids[0], ids[1]);
  EXPECT_EQ(entries.count(), 3);
  EXPECT_EQ(entries.getByKey(QStringLiteral("k"))->amount, 2);

  EXPECT_EQ(entries.filter().ownerUidEqualTo(QStringLiteral("me")).count(), 2);
  // Called without an argument, deletedEqualTo() keeps the entries that are not deleted. Of the
  // two rows owned by "me", that leaves "k". Owners are compared with their letter case, so "Me"
  // and "ME" do not match.
  const auto live =
      entries.filter().ownerUidEqualTo(QStringLiteral("me")).deletedEqualTo().findAll();
  ASSERT_EQ(live.size(), 1);
  EXPECT_EQ(live[0].paymentId, QStringLiteral("k"));
  EXPECT_EQ(entries.filter().ownerUidEqualTo(QStringLiteral("ME")).count(), 0);
}

}  // namespace
