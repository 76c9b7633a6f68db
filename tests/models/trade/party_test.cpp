/*
 * Checks how parties, party balance entries and payments are built, stored and read back.
 * Compile-time assertions pin which record concepts the types satisfy, plain tests cover
 * construction defaults and payment type names, and the fixture tests push records through typed
 * collections opened on one store. Those tests write through the collections, or through raw SQL
 * where a row must lack columns, then read back by key, by local id, by filter or by property
 * number. Parties and payments are replaced by business key, while balance entries have none and
 * depend on the id the store assigned.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "db/database_error.h"
#include "models/party.h"
#include "models/party_balance_entry.h"
#include "models/payment.h"
#include "qt_printers.h"
#include "support/same_record.h"
#include "trade_store.h"

namespace {

// A mismatch here stops compilation, so a field change that breaks a concept surfaces before a
// test runs.
static_assert(AuditedRecord<Party> && ReviewableRecord<Party>);
static_assert(AuditedRecord<Payment> && ReviewableRecord<Payment>);
// Balance entries must satisfy none of the three concepts, so adding whatever fields would make
// them deletable or audited also means changing this line.
static_assert(!AuditedRecord<PartyBalanceEntry> && !ReviewableRecord<PartyBalanceEntry> &&
              !DeletableRecord<PartyBalanceEntry>);

TEST(PartyConstruction, EmptyNameAndPhoneMakeAValidParty) {
  // Taken before construction, so the default createdAt can be bounded from below.
  const DateTime before = DateTime::now();
  const Party p{.name = QString(), .phone = QString()};
  EXPECT_EQ(p.partyId.size(), 36);
  EXPECT_EQ(p.ownerUid, QString());
  EXPECT_FALSE(p.deleted);
  EXPECT_EQ(p.reviewStatus, 0);
  EXPECT_GE(p.createdAt, before);
  // Default initialisers run in declaration order, and createdAt is declared ahead of updatedAt,
  // so the second clock reading follows the first.
  EXPECT_GE(p.updatedAt, p.createdAt);
  // The 36-character default applies only when partyId is left out; an explicitly empty key stays
  // empty and is not replaced.
  EXPECT_TRUE(Party{.partyId = QString()}.partyId.isEmpty());
}

TEST(PaymentTypeNames, NamesTextFormsAndIndexes) {
  const struct {
    int index;
    PaymentType type;
    const char* name;
  } cases[] = {{0, PaymentType::cash, "cash"},
               {1, PaymentType::bank, "bank"},
               {2, PaymentType::cheque, "cheque"}};
  // Each row is checked both ways: index 2 must give cheque, whose name is "cheque" and whose text
  // form is "PaymentType.cheque".
  for (const auto& c : cases) {
    EXPECT_EQ(paymentTypeFromIndex(c.index), c.type);
    EXPECT_EQ(paymentTypeName(c.type), QString::fromLatin1(c.name));
    EXPECT_EQ(toString(c.type), QStringLiteral("PaymentType.") + QString::fromLatin1(c.name));
  }
  // One past the last index and a negative index both fall back to cash instead of failing, which
  // is what lets a stored number out of range still load.
  EXPECT_EQ(paymentTypeFromIndex(3), PaymentType::cash);
  EXPECT_EQ(paymentTypeFromIndex(-1), PaymentType::cash);
}

// GoogleTest builds a new fixture object for each test, so rows do not carry over. The store is
// declared first because the collection members are initialised from it, and members are destroyed
// in reverse order, so it also outlives them.
class PartyStoreTest : public ::testing::Test {
 protected:
  TradeStore store;
  db::Collection<Party> parties = store.collection<Party>();
  db::Collection<PartyBalanceEntry> balances = store.collection<PartyBalanceEntry>();
  db::Collection<Payment> payments = store.collection<Payment>();
};

TEST_F(PartyStoreTest, PartyRoundTripKeepsEveryField) {
  // Related fields get different values, such as "cu" against "uu" and a separate hour for each
  // time, so two swapped columns would show up in the comparison.
  Party p{.partyId = QStringLiteral("party-1"),
          .ownerUid = QStringLiteral("owner-1"),
          .name = QStringLiteral("Mills Ltd"),
          .phone = QStringLiteral("042"),
          .createdAt = DateTime::local(2026, 7, 1, 1),
          .updatedAt = DateTime::local(2026, 7, 1, 2),
          .deleted = true,
          .deletedAt = DateTime::local(2026, 7, 1, 3),
          .createdByUserId = QStringLiteral("cu"),
          .createdByDeviceId = QStringLiteral("cd"),
          .createdByDeviceName = QStringLiteral("cn"),
          .updatedByUserId = QStringLiteral("uu"),
          .updatedByDeviceId = QStringLiteral("ud"),
          .reviewStatus = 2,
          .pendingByUserId = QStringLiteral("pu"),
          .pendingByDeviceName = QStringLiteral("pn"),
          .pendingAt = DateTime::local(2026, 7, 1, 4),
          .preEditSnapshotJson = QStringLiteral("{}")};
  const qint64 id = parties.putByKey(p);
  const auto back = parties.getByKey(QStringLiteral("party-1"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, id);
  EXPECT_PRED_FORMAT2(sameRecord, *back, p);
  // Party has 18 properties numbered from 0, so 17 is the last valid number and 18 must throw.
  EXPECT_THROW(parties.readProperty(id, 18), db::DatabaseError);
  // Number 8 is partyId by name order: createdAt is 0, deleted is 4, name is 6 and ownerUid is 7.
  EXPECT_EQ(parties.readProperty(id, 8)->toString(), QStringLiteral("party-1"));
}

TEST_F(PartyStoreTest, PartyAbsentPropertiesKeysAndFilters) {
  // Setting just the name leaves the other columns absent, which a put of a full Party would not
  // do. Absent text must read as empty, reviewStatus as 0 and times as the store's null time, not
  // the current time that construction supplies.
  store.raw(QStringLiteral("INSERT INTO Party (name) VALUES ('old')"));
  const auto bare =
      parties.filter().equalTo(QStringLiteral("name"), QStringLiteral("old")).findFirst();
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->partyId, QString());
  EXPECT_EQ(bare->reviewStatus, 0);
  EXPECT_EQ(bare->createdAt, DateTime::storeNull());
  EXPECT_EQ(bare->updatedAt, DateTime::storeNull());

  // Keys differing only in letter case must remain two records; a case-insensitive key would let
  // the second put overwrite the first.
  Party lower{.partyId = QStringLiteral("abc"),
              .ownerUid = QStringLiteral("o"),
              .name = QStringLiteral("lower")};
  Party upper{.partyId = QStringLiteral("ABC"),
              .ownerUid = QStringLiteral("o"),
              .name = QStringLiteral("upper")};
  parties.putByKey(lower);
  parties.putByKey(upper);
  EXPECT_EQ(parties.getByKey(QStringLiteral("abc"))->name, QStringLiteral("lower"));
  EXPECT_EQ(parties.getByKey(QStringLiteral("ABC"))->name, QStringLiteral("upper"));

  QList<Party> again = {Party{.partyId = QStringLiteral("abc"),
                              .ownerUid = QStringLiteral("o"),
                              .name = QStringLiteral("renamed"),
                              .deleted = true}};
  // The put reuses the row already holding "abc", so the returned id equals the one the earlier
  // putByKey wrote into lower.
  EXPECT_EQ(parties.putAllByKey(again), QList<qint64>{lower.id});
  // Still 2, since the rename replaced a row instead of adding one, and the raw row has no owner
  // to match.
  EXPECT_EQ(parties.filter().ownerUidEqualTo(QStringLiteral("o")).count(), 2);
  // Called without an argument, deletedEqualTo selects rows that are not deleted. "abc" was just
  // rewritten as deleted, which leaves "ABC".
  const auto live =
      parties.filter().ownerUidEqualTo(QStringLiteral("o")).deletedEqualTo().findAll();
  ASSERT_EQ(live.size(), 1);
  EXPECT_EQ(live[0].name, QStringLiteral("upper"));
}

TEST_F(PartyStoreTest, BalanceEntriesAreStoredAndRemovedByLocalId) {
  const DateTime before = DateTime::now();
  PartyBalanceEntry fresh{.ownerUid = QStringLiteral("o"), .partyId = QString(), .balance = 10};
  EXPECT_GE(fresh.updatedAt, before);
  // Same owner and same empty partyId as fresh, to show that the second put adds a row and does
  // not overwrite the first.
  PartyBalanceEntry twin{.ownerUid = QStringLiteral("o"),
                         .partyId = QString(),
                         .balance = 20,
                         .updatedAt = DateTime::local(2026, 8, 1, 12, 0, 0, 0, 5)};
  // The capital "O" owner must stay out of the "o" results below, giving 2 rows and not 3.
  PartyBalanceEntry other{.ownerUid = QStringLiteral("O"), .partyId = QStringLiteral("p")};
  const qint64 a = balances.put(fresh);
  const qint64 b = balances.put(twin);
  balances.put(other);
  EXPECT_NE(a, b);  // nothing in the collection keeps one entry per owner and party

  const auto mine = balances.filter().ownerUidEqualTo(QStringLiteral("o")).findAll();
  ASSERT_EQ(mine.size(), 2);
  // Results come back in the order the entries were put, so index 1 is twin.
  EXPECT_EQ(mine[1].id, b);
  EXPECT_EQ(mine[1].balance, 20);
  EXPECT_EQ(mine[1].partyId, QString());
  EXPECT_EQ(mine[1].updatedAt, twin.updatedAt);

  // Rewritten under its own id, then removed by it.
  twin.balance = std::nan("");
  // The first put left its id in twin, so putting it again updates that row. The not-a-number
  // balance then reads back as 0, unlike a payment's amount.
  EXPECT_EQ(balances.put(twin), b);
  EXPECT_EQ(balances.get(b)->balance, 0);
  EXPECT_TRUE(balances.remove(a));
  EXPECT_EQ(balances.filter().ownerUidEqualTo(QStringLiteral("o")).count(), 1);

  // With just partyId stored, balance must read as 0, the owner as empty and updatedAt as the
  // store's null time.
  store.raw(QStringLiteral("INSERT INTO PartyBalanceEntry (partyId) VALUES ('bare')"));
  const auto bare =
      balances.filter().equalTo(QStringLiteral("partyId"), QStringLiteral("bare")).findFirst();
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->balance, 0);
  EXPECT_EQ(bare->ownerUid, QString());
  EXPECT_EQ(bare->updatedAt, DateTime::storeNull());
  // Four properties take numbers 0 to 3, so 4 is the first invalid one.
  EXPECT_THROW(balances.readProperty(bare->id, 4), db::DatabaseError);
  // A lookup by business key on a kind without one throws; it does not report "not found".
  EXPECT_THROW(balances.getByKey(QStringLiteral("x")), db::DatabaseError);
}

// Fills the optional bank and cheque fields as well as the audit and review ones, so the round
// trip has a value to lose in each of them.
Payment chequePayment() {
  return Payment{.paymentId = QStringLiteral("pay-1"),
                 .ownerUid = QStringLiteral("owner-1"),
                 .receiptNo = 4,
                 .date = DateTime::local(2026, 9, 1, 8),
                 .partyName = QStringLiteral("Mills Ltd"),
                 .partyId = QStringLiteral("party-1"),
                 .phone = QStringLiteral("042"),
                 .amount = 1500.5,
                 .type = PaymentType::cheque,
                 .bankName = QStringLiteral("HBL"),
                 .chequeDate = DateTime::local(2026, 9, 5),
                 .chequeNumber = QStringLiteral("0042"),
                 .createdAt = DateTime::local(2026, 9, 1, 9),
                 .updatedAt = DateTime::local(2026, 9, 1, 10),
                 .deleted = true,
                 .deletedAt = DateTime::local(2026, 9, 1, 11),
                 .createdByUserId = QStringLiteral("cu"),
                 .createdByDeviceId = QStringLiteral("cd"),
                 .createdByDeviceName = QStringLiteral("cn"),
                 .updatedByUserId = QStringLiteral("uu"),
                 .updatedByDeviceId = QStringLiteral("ud"),
                 .reviewStatus = 1,
                 .pendingByUserId = QStringLiteral("pu"),
                 .pendingByDeviceName = QStringLiteral("pn"),
                 .pendingAt = DateTime::local(2026, 9, 1, 12),
                 .preEditSnapshotJson = QStringLiteral("{}")};
}

TEST_F(PartyStoreTest, PaymentRoundTripKeepsEveryField) {
  Payment p = chequePayment();
  const qint64 id = payments.putByKey(p);
  const auto back = payments.getByKey(QStringLiteral("pay-1"));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->id, id);
  EXPECT_PRED_FORMAT2(sameRecord, *back, p);
  // Number 22 is type, and the one-property reader hands it back as the enum, not as a bare
  // integer. Valid numbers end at 25.
  EXPECT_EQ(payments.readProperty(id, 22)->value<PaymentType>(), PaymentType::cheque);
  EXPECT_THROW(payments.readProperty(id, 26), db::DatabaseError);
}

TEST_F(PartyStoreTest, PaymentAbsentAndOutOfRangeValues) {
  // The bank and cheque fields are left unset, and must come back as having no value instead of as
  // empty strings.
  Payment cash{.paymentId = QStringLiteral("cash"), .phone = QString(), .amount = std::nan("")};
  payments.putByKey(cash);
  const auto back = payments.getByKey(QStringLiteral("cash"));
  EXPECT_TRUE(std::isnan(back->amount));  // no default of 0 for a payment's amount
  EXPECT_FALSE(back->bankName.has_value());
  EXPECT_FALSE(back->chequeNumber.has_value());
  EXPECT_FALSE(back->chequeDate.has_value());
  EXPECT_TRUE(back->phone.isEmpty());

  // No PaymentType has index 3, so raw SQL is needed to store it. Reading falls back to cash, as
  // paymentTypeFromIndex does.
  store.raw(QStringLiteral("UPDATE Payment SET type = 3 WHERE paymentId = 'cash'"));
  EXPECT_EQ(payments.getByKey(QStringLiteral("cash"))->type, PaymentType::cash);

  store.raw(QStringLiteral("INSERT INTO Payment (paymentId) VALUES ('old')"));
  const auto old = payments.getByKey(QStringLiteral("old"));
  ASSERT_TRUE(old);
  EXPECT_EQ(old->type, PaymentType::cash);
  EXPECT_EQ(old->reviewStatus, 0);
  // An absent receipt number reads as the smallest 64-bit integer, not 0, so it stays distinct
  // from a real receipt 0.
  EXPECT_EQ(old->receiptNo, std::numeric_limits<qint64>::min());
  EXPECT_TRUE(std::isnan(old->amount));
  EXPECT_EQ(old->partyId, QString());
  EXPECT_EQ(old->date, DateTime::storeNull());
}

TEST_F(PartyStoreTest, PaymentKeysAreKeptAndFiltersAreExact) {
  Payment fresh{.partyId = QStringLiteral("p"), .amount = 1};
  // Copied out because the same generated key is used again for the replacement.
  const QString key = fresh.paymentId;
  EXPECT_EQ(key.size(), 36);
  payments.putByKey(fresh);
  EXPECT_EQ(payments.getByKey(key)->paymentId, key);

  // Putting a second record under the same key overwrites the first: the count stays 1 and the
  // amount goes from 1 to 2.
  Payment replacement{.paymentId = key, .ownerUid = QStringLiteral("own"), .amount = 2};
  payments.putByKey(replacement);
  EXPECT_EQ(payments.count(), 1);
  EXPECT_EQ(payments.getByKey(key)->amount, 2);

  QList<Payment> list = {
      Payment{.ownerUid = QStringLiteral("own"), .receiptNo = 2},
      Payment{.ownerUid = QStringLiteral("own"), .receiptNo = 3, .deleted = true},
      Payment{.ownerUid = QStringLiteral("OWN"), .receiptNo = 4},
      Payment{.ownerUid = QStringLiteral("own"), .receiptNo = 5}};
  const QList<qint64> ids = payments.putAllByKey(list);
  ASSERT_EQ(ids.size(), 4);
  // Of the four new payments, receipt 3 is deleted and receipt 4 belongs to "OWN". Receipts 2 and
  // 5 remain, preceded by the replaced payment, which kept its earlier place.
  const auto live =
      payments.filter().ownerUidEqualTo(QStringLiteral("own")).deletedEqualTo().findAll();
  ASSERT_EQ(live.size(), 3);
  EXPECT_EQ(live[0].paymentId, key);
  EXPECT_EQ(live[1].receiptNo, 2);
  EXPECT_EQ(live[2].receiptNo, 5);
}

}  // namespace
