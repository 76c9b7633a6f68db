// Property numbers are the stored form's indexes and the one-property reader's ids: each kind's
// numbering is pinned here once, with its stored-only derived values marked by a trailing '*'.

#include <gtest/gtest.h>

#include <QStringList>

#include "models/customer.h"
#include "models/customer_item_price.h"
#include "models/customer_payment.h"
#include "models/customer_payment_entry.h"
#include "models/expense.h"
#include "models/party.h"
#include "models/party_balance_entry.h"
#include "models/payment.h"
#include "models/purchase.h"
#include "models/sale.h"
#include "models/stock_batch_allocation.h"
#include "qt_printers.h"

namespace {

// Builds the list in the order the schema reports its properties, so a name's position in the
// result is its property number. For StockBatchAllocation, batchId lands at 0 and
// hasBatchReference* at 2.
template <class K>
QStringList numbered() {
  QStringList names;
  for (const auto& p : K::schema().properties()) {
    // The marker becomes part of the compared text, so a property that turns from stored into
    // derived, or back, fails the test even when its name and position stay the same.
    names << p.name + (p.derived ? QStringLiteral("*") : QString());
  }
  return names;
}

// Holds one row of the comparison. The label and the schema's own name are kept apart so that they
// can be checked against each other; the label is a bare pointer and relies on being given a
// string literal, which lives for the whole run.
struct KindNumbering {
  const char* kind;
  QString schemaName;
  QStringList actual;
  QStringList expected;
};

// Turns a space-separated literal into a list. Skipping empty parts matters for "", which must
// give an empty list and not a list with one empty name, because kinds without indexes are written
// that way below.
QStringList split(const char* names) {
  return QString::fromLatin1(names).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

// Gathers what the schema of K reports next to what the caller expects. K and the label are given
// separately, so a row pairing the wrong type with a label is caught by the name check in the
// loop.
template <class K>
KindNumbering kind(const char* name, const char* expected) {
  return {name, K::schema().name(), numbered<K>(), split(expected)};
}

// Numbers follow name order, so a new property shifts those sorted after it. Adding one called
// "address" to Party would take number 0 and move partyId from 8 to 9, breaking code that reads by
// a fixed number, such as the readProperty calls in the store tests.
TEST(PropertyNumbers, EveryKindIsNumberedInNameOrder) {
  // Long lists are split over adjacent literals that the compiler joins, so each piece but the
  // last needs its trailing space. Without it, two names would merge into one and the later
  // numbers would move.
  const QList<KindNumbering> kinds = {
      kind<StockBatchAllocation>(
          "StockBatchAllocation",
          "batchId costPrice hasBatchReference* movementId quantity totalCost*"),
      kind<SaleLine>("SaleLine",
                     "category createdByDeviceId createdByDeviceName createdByUserId dateTime "
                     "deleted hasBatchAllocations* isLoan isSaved itemId itemName nonInventory "
                     "quantity rate stockBatchAllocations taxPercentage total* totalCogs* "
                     "totalWithTax* updatedByDeviceId updatedByUserId"),
      kind<CustomerPayment>(
          "CustomerPayment",
          "amount createdAt createdByDeviceId createdByDeviceName createdByUserId customerId "
          "customerName date deleted deletedAt method paymentId pendingAt pendingByDeviceName "
          "pendingByUserId preEditSnapshotJson reviewStatus updatedAt updatedByDeviceId "
          "updatedByUserId"),
      kind<Sale>("Sale",
                 "batchSummary* cloudStockApplied createdAt createdByDeviceId createdByDeviceName "
                 "createdByUserId customerId customerName date deleted deletedAt grossProfit* "
                 "hasCompleteBatchData* lines ownerUid payments pendingAt pendingBalance "
                 "pendingByDeviceName pendingByUserId phone preEditSnapshotJson "
                 "profitMarginPercent* receiptNo reviewStatus saleId stockApplied taxAmount "
                 "taxPercentage taxRegistrationNumber total* totalCogs* totalWithTax* updatedAt "
                 "updatedByDeviceId updatedByUserId"),
      kind<PurchaseLine>("PurchaseLine",
                         "addToInventory category createdByDeviceId createdByDeviceName "
                         "createdByUserId dateTime deleted isSaved lineId paidAmount price product "
                         "quantity salePrice syncedToInventory total* updatedByDeviceId "
                         "updatedByUserId"),
      kind<Purchase>("Purchase",
                     "createdAt createdByDeviceId createdByDeviceName createdByUserId date deleted "
                     "deletedAt lines ownerUid paidAmount partyId partyName pendingAt "
                     "pendingByDeviceName pendingByUserId preEditSnapshotJson purchaseId receiptNo "
                     "reviewStatus total* updatedAt updatedByDeviceId updatedByUserId"),
      kind<ExpenseLine>("ExpenseLine",
                        "amount* createdByDeviceId createdByDeviceName createdByUserId dateTime "
                        "deleted expenseValue isSaved linkedPurchaseId linkedPurchaseLineId "
                        "linkedPurchaseProduct name updatedByDeviceId updatedByUserId"),
      kind<FactoryExpense>("FactoryExpense",
                           "createdAt createdByDeviceId createdByDeviceName createdByUserId date "
                           "deleted deletedAt factoryExpenseId lines ownerUid pendingAt "
                           "pendingByDeviceName pendingByUserId preEditSnapshotJson reviewStatus "
                           "total* updatedAt updatedByDeviceId updatedByUserId"),
      kind<Customer>("Customer",
                     "agentId createdAt createdByDeviceId createdByDeviceName createdByUserId "
                     "customerId deleted deletedAt isRetail name ownerUid pendingAt "
                     "pendingByDeviceName pendingByUserId phone preEditSnapshotJson reviewStatus "
                     "updatedAt updatedByDeviceId updatedByUserId"),
      kind<CustomerItemPrice>("CustomerItemPrice",
                              "createdAt createdByDeviceId createdByDeviceName createdByUserId "
                              "customerKey deleted deletedAt itemId itemKey itemName ownerUid "
                              "price priceId updatedAt updatedByDeviceId updatedByUserId"),
      kind<CustomerPaymentEntry>(
          "CustomerPaymentEntry",
          "amount createdAt createdByDeviceId createdByDeviceName createdByUserId customerId "
          "customerName date deleted deletedAt method ownerUid paymentId pendingAt "
          "pendingByDeviceName pendingByUserId preEditSnapshotJson reviewStatus updatedAt "
          "updatedByDeviceId updatedByUserId"),
      kind<Party>("Party",
                  "createdAt createdByDeviceId createdByDeviceName createdByUserId deleted "
                  "deletedAt name ownerUid partyId pendingAt pendingByDeviceName pendingByUserId "
                  "phone preEditSnapshotJson reviewStatus updatedAt updatedByDeviceId "
                  "updatedByUserId"),
      kind<PartyBalanceEntry>("PartyBalanceEntry", "balance ownerUid partyId updatedAt"),
      kind<Payment>("Payment",
                    "amount bankName chequeDate chequeNumber createdAt createdByDeviceId "
                    "createdByDeviceName createdByUserId date deleted deletedAt ownerUid partyId "
                    "partyName paymentId pendingAt pendingByDeviceName pendingByUserId phone "
                    "preEditSnapshotJson receiptNo reviewStatus type updatedAt updatedByDeviceId "
                    "updatedByUserId"),
  };
  // The checks do not abort on failure, so one run reports the mismatches of all kinds instead of
  // stopping at the first.
  for (const KindNumbering& k : kinds) {
    // Adds the kind's label to failure messages, which would otherwise point at the same line
    // whichever kind failed.
    SCOPED_TRACE(k.kind);
    EXPECT_EQ(k.schemaName, QString::fromLatin1(k.kind));
    // List equality covers order and length as well as names, so a swapped pair fails just as a
    // missing property does.
    EXPECT_EQ(k.actual, k.expected);
  }
  // The counts the stored forms are known by.
  EXPECT_EQ(Sale::schema().properties().size(), 36);
  // Derived values take numbers too: the 21 here include hasBatchAllocations, total, totalCogs and
  // totalWithTax.
  EXPECT_EQ(SaleLine::schema().properties().size(), 21);
  EXPECT_EQ(CustomerPayment::schema().properties().size(), 20);
  EXPECT_EQ(Purchase::schema().properties().size(), 23);
  EXPECT_EQ(PurchaseLine::schema().properties().size(), 18);
  EXPECT_EQ(FactoryExpense::schema().properties().size(), 19);
  EXPECT_EQ(ExpenseLine::schema().properties().size(), 14);
  EXPECT_EQ(Customer::schema().properties().size(), 20);
  EXPECT_EQ(CustomerItemPrice::schema().properties().size(), 16);
  EXPECT_EQ(CustomerPaymentEntry::schema().properties().size(), 21);
  // Because numbering starts at 0, a count is also the first invalid number. Party has 18, and
  // reading its property 18 is expected to throw in the store test.
  EXPECT_EQ(Party::schema().properties().size(), 18);
  EXPECT_EQ(PartyBalanceEntry::schema().properties().size(), 4);
  EXPECT_EQ(Payment::schema().properties().size(), 26);
}

}  // namespace

namespace {

// Indexes in declaration order; a trailing '!' marks the unique business-key index.
template <class K>
QStringList indexesOf() {
  QStringList names;
  // Reads the schema alone, so no store has to be opened and embedded kinds can be asked as well.
  for (const auto& index : K::schema().indexes()) {
    names << index.name() + (index.unique ? QStringLiteral("!") : QString());
  }
  return names;
}

// Pins names, order and uniqueness together, so reordering the declarations fails as surely as
// dropping an index.
TEST(PropertyNumbers, IndexesOfEveryCollection) {
  const struct {
    const char* kind;
    QStringList actual;
    // Kept as plain text and split in the loop. Splitting is on spaces alone, so
    // customerKey_itemId counts as one index name.
    const char* expected;
  } kinds[] = {
      {"Sale", indexesOf<Sale>(), "saleId! ownerUid"},
      {"Purchase", indexesOf<Purchase>(), "purchaseId! ownerUid partyId deleted"},
      {"FactoryExpense", indexesOf<FactoryExpense>(), "factoryExpenseId! ownerUid deleted"},
      {"Customer", indexesOf<Customer>(), "customerId! ownerUid isRetail agentId deleted"},
      {"CustomerItemPrice", indexesOf<CustomerItemPrice>(),
       "priceId! ownerUid customerKey_itemId itemId updatedAt deleted"},
      {"CustomerPaymentEntry", indexesOf<CustomerPaymentEntry>(),
       "paymentId! ownerUid customerId deleted"},
      {"Party", indexesOf<Party>(), "partyId! ownerUid deleted"},
      {"PartyBalanceEntry", indexesOf<PartyBalanceEntry>(), "ownerUid partyId"},
      {"Payment", indexesOf<Payment>(), "paymentId! ownerUid partyId deleted"},
      // Embedded kinds live inside their parent and have none.
      {"SaleLine", indexesOf<SaleLine>(), ""},
      {"PurchaseLine", indexesOf<PurchaseLine>(), ""},
      {"ExpenseLine", indexesOf<ExpenseLine>(), ""},
      {"CustomerPayment", indexesOf<CustomerPayment>(), ""},
      {"StockBatchAllocation", indexesOf<StockBatchAllocation>(), ""},
  };
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    EXPECT_EQ(k.actual, split(k.expected));
  }
  // Agrees with the list above, where this kind has no index marked '!', and with the store test
  // in which getByKey throws for it.
  EXPECT_FALSE(PartyBalanceEntry::schema().hasKey());
  // Sale lines are stored within their sale and so have no row id of their own, while Sale,
  // checked next, is a collection and has one.
  EXPECT_FALSE(SaleLine::schema().hasLocalId());
  EXPECT_TRUE(Sale::schema().hasLocalId());
}

}  // namespace
