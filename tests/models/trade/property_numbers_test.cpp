// Property numbers are the stored form's indexes and the one-property reader's ids: each kind's
// numbering is pinned here once, with its stored-only derived values marked by a trailing '*'.

#include <gtest/gtest.h>

#include <QStringList>

#include "models/customer_payment.h"
#include "models/purchase.h"
#include "models/sale.h"
#include "models/stock_batch_allocation.h"
#include "qt_printers.h"

namespace {

template <class K>
QStringList numbered() {
  QStringList names;
  for (const auto& p : K::schema().properties()) {
    names << p.name + (p.derived ? QStringLiteral("*") : QString());
  }
  return names;
}

struct KindNumbering {
  const char* kind;
  QString schemaName;
  QStringList actual;
  QStringList expected;
};

QStringList split(const char* names) {
  return QString::fromLatin1(names).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

template <class K>
KindNumbering kind(const char* name, const char* expected) {
  return {name, K::schema().name(), numbered<K>(), split(expected)};
}

TEST(PropertyNumbers, EveryKindIsNumberedInNameOrder) {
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
  };
  for (const KindNumbering& k : kinds) {
    SCOPED_TRACE(k.kind);
    EXPECT_EQ(k.schemaName, QString::fromLatin1(k.kind));
    EXPECT_EQ(k.actual, k.expected);
  }
  // The counts the stored forms are known by.
  EXPECT_EQ(Sale::schema().properties().size(), 36);
  EXPECT_EQ(SaleLine::schema().properties().size(), 21);
  EXPECT_EQ(CustomerPayment::schema().properties().size(), 20);
  EXPECT_EQ(Purchase::schema().properties().size(), 23);
  EXPECT_EQ(PurchaseLine::schema().properties().size(), 18);
}

}  // namespace
