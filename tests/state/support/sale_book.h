/*
 * Gives the sale tests a known stock to sell from and ways to compare it before and after. A test
 * calls seed to fill the store, builds sales with line and sale, then looks up single records or
 * figures by id. BookFigures condenses the whole book into one comparable value, taken either from
 * the AppState in memory or from the store. The constants tie these together, since seeded records
 * and later lookups use the same ids.
 */
#pragma once
// A small book for the sale tests: customers, items and batches of several ages stored as a
// sync would store them, and helpers to build sales and read back what the store holds.

#include <QList>
#include <QString>
#include <algorithm>

#include "services/local_storage_service.h"
#include "state/app_state.h"

namespace sale_book {

inline const QString kCustomer = QStringLiteral("cust-1");
inline const QString kOtherCustomer = QStringLiteral("cust-2");
inline const QString kBoltId = QStringLiteral("item-bolt");
inline const QString kNutId = QStringLiteral("item-nut");
// Also the front part of the source id of the batch b-pending, which is how that batch points back
// to this purchase.
inline const QString kPendingPurchase = QStringLiteral("purchase-pending");

// An untouched batch: total and remaining quantity are equal. Without a sourceId one is made from
// the batch id, so "b-old" gets "purchase-b-old".
inline StockBatch batch(const QString& id, const QString& product, double quantity, double cost,
                        const DateTime& createdAt, const QString& sourceId = QString()) {
  return StockBatch{.batchId = id,
                    .productName = product,
                    .category = QStringLiteral("Hardware"),
                    .totalQuantity = quantity,
                    .remainingQuantity = quantity,
                    .sourceType = StockSourceType::purchase,
                    .sourceId = sourceId.isEmpty() ? QStringLiteral("purchase-") + id : sourceId,
                    .costPrice = cost,
                    .createdAt = createdAt,
                    .updatedAt = createdAt};
}

// Bolt: 3 (Jan 2), 4 (Jan 3), 10 (Jan 4) and 100 of a purchase waiting for deletion (Jan 1,
// the oldest). Nut: 5. Two live customers and one deleted.
inline void seed(LocalStorageService& store, const QString& owner) {
  // The scope is set before the first write, so that all the records below are kept for this
  // owner.
  store.setScope(owner);
  // Older than the fixture's clock, so that the saves' newer copies replace them in the store.
  const DateTime stocked = DateTime::local(2026, 1, 1);
  // Each item's quantity is the sum of its batches: 100 + 3 + 4 + 10 = 117 for Bolt and 5 for Nut.
  // Change a batch and its item together, or the book no longer adds up.
  QList<Item> items{Item{.itemId = kBoltId,
                         .name = QStringLiteral("Bolt"),
                         .quantity = 117,
                         .createdAt = stocked,
                         .updatedAt = stocked},
                    Item{.itemId = kNutId,
                         .name = QStringLiteral("Nut"),
                         .quantity = 5,
                         .createdAt = stocked,
                         .updatedAt = stocked}};
  store.saveItems(items, true);
  // The Bolt batches have different dates, so their order by age is certain. The newest is named
  // "bolt " on purpose unlike the rest, though its 10 are part of Bolt's 117.
  QList<StockBatch> batches{
      batch(QStringLiteral("b-pending"), QStringLiteral("Bolt"), 100, 1,
            DateTime::local(2026, 1, 1), kPendingPurchase + QStringLiteral("::line-1")),
      batch(QStringLiteral("b-old"), QStringLiteral("Bolt"), 3, 5, DateTime::local(2026, 1, 2)),
      batch(QStringLiteral("b-mid"), QStringLiteral("Bolt"), 4, 6, DateTime::local(2026, 1, 3)),
      batch(QStringLiteral("b-new"), QStringLiteral("bolt "), 10, 7, DateTime::local(2026, 1, 4)),
      batch(QStringLiteral("n-1"), QStringLiteral("Nut"), 5, 2, DateTime::local(2026, 1, 2))};
  store.upsertStockBatches(batches);
  Purchase pending{.purchaseId = kPendingPurchase, .partyId = QStringLiteral("party-1")};
  // Puts the purchase in the state of waiting for deletion that its batch of 100 depends on.
  pending.reviewStatus = 1;
  store.upsertPurchase(pending);
  Customer ali{.customerId = kCustomer, .name = QStringLiteral("Ali")};
  Customer sara{.customerId = kOtherCustomer, .name = QStringLiteral("Sara")};
  Customer gone{.customerId = QStringLiteral("cust-gone"), .name = QStringLiteral("Gone")};
  // The deleted customer is still stored as a row, which differs from an id the store has never
  // seen.
  gone.deleted = true;
  store.upsertCustomer(ali);
  store.upsertCustomer(sara);
  store.upsertCustomer(gone);
}

// The category is the one the seeded batches carry. The time is half an hour before the 9:00 of
// FixedClock, so a line is never in the future there.
inline SaleLine line(const QString& item, double quantity, double rate, bool isLoan = false) {
  return SaleLine{.itemName = item,
                  .category = QStringLiteral("Hardware"),
                  .quantity = quantity,
                  .rate = rate,
                  .isSaved = true,
                  .isLoan = isLoan,
                  .dateTime = DateTime::local(2026, 3, 10, 8, 30)};
}

inline Sale sale(const QString& id, const QString& customerId, QList<SaleLine> lines,
                 qint64 receiptNo = 1) {
  Sale s{.saleId = id, .receiptNo = receiptNo, .date = DateTime::local(2026, 3, 10)};
  s.customerId = customerId;
  // Neither Ali nor Sara, so a test can tell this name from one taken from the customer's record.
  s.customerName = QStringLiteral("Someone");
  s.lines = std::move(lines);
  return s;
}

// Null when the state holds no such sale. The pointer is for reading at once; look the sale up
// again after the state changes.
inline const Sale* held(const AppState& state, const QString& saleId) {
  for (const Sale& s : state.sales()) {
    if (s.saleId == saleId) return &s;
  }
  return nullptr;
}

// A missing batch gives -1, which keeps it apart from one that is used up and stands at 0.
inline double remaining(const QList<StockBatch>& batches, const QString& batchId) {
  for (const StockBatch& b : batches) {
    if (b.batchId == batchId) return b.remainingQuantity;
  }
  return -1;
}

// As with batches, -1 means the item is not there, while 0 is a real quantity.
inline double itemQuantity(const AppState& state, const QString& itemId) {
  for (const Item& item : state.items()) {
    if (item.itemId == itemId) return item.quantity;
  }
  return -1;
}

// Both the source and the type must match, since one source can have movements of several types.
// The order of the input is kept.
inline QList<StockMovement> movementsOf(const QList<StockMovement>& all, const QString& sourceId,
                                        StockMovementType type) {
  QList<StockMovement> found;
  for (const StockMovement& m : all) {
    if (m.sourceId == sourceId && m.type == type) found.append(m);
  }
  return found;
}

// What a failed write must leave as it was, in memory or in the store.
struct BookFigures {
  QList<QPair<QString, double>> batches;
  QList<QPair<QString, double>> items;
  // Movements and prices are held as counts, so a row added or removed by a failed write shows up.
  qsizetype movements = 0;
  qsizetype prices = 0;
  // These three lists run in parallel: the same index in each is the same sale.
  QList<QString> sales;
  QList<qsizetype> saleLineCounts;
  QList<bool> saleStock;

  static BookFigures of(const QList<StockBatch>& batches, const QList<Item>& items,
                        const QList<StockMovement>& movements,
                        const QList<CustomerItemPrice>& prices, const QList<Sale>& sales) {
    BookFigures f;
    for (const StockBatch& b : batches) f.batches.append({b.batchId, b.remainingQuantity});
    for (const Item& i : items) f.items.append({i.itemId, i.quantity});
    f.movements = movements.size();
    f.prices = prices.size();
    for (const Sale& s : sales) {
      f.sales.append(s.saleId);
      f.saleLineCounts.append(s.lines.size());
      f.saleStock.append(s.stockApplied);
    }
    // Sorting by id makes the comparison independent of the order in which batches and items were
    // listed. The sales keep their order, because sorting one of their parallel lists would part
    // it from the others.
    std::sort(f.batches.begin(), f.batches.end());
    std::sort(f.items.begin(), f.items.end());
    return f;
  }
  static BookFigures held(const AppState& state) {
    return of(state.stockBatches(), state.items(), state.stockMovements(),
              state.customerItemPrices(), state.sales());
  }
  // Loads everything anew from the store, so it shows what was really written and not what the
  // state holds in memory.
  static BookFigures stored(LocalStorageService& store) {
    return of(store.loadStockBatches(), store.loadItems(), store.loadStockMovements(),
              store.loadCustomerItemPrices(), store.loadSales());
  }
  // Compares member by member, with quantities equal to the last digit: a restored figure has to
  // be the same number, not a close one.
  friend bool operator==(const BookFigures&, const BookFigures&) = default;
};

}  // namespace sale_book
