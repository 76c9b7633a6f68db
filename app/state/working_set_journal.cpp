/*
 * Keeps the earlier state of what a write is about to change in the working set, and puts it back
 * on restore. The constructor notes the list lengths, and the keep methods must then each be
 * called before the change they cover, since they copy what the set holds at that moment. The
 * first copy of a thing counts and later calls for it do nothing. Restore works from the widest
 * copy to the narrower ones: a replaced set first, then single records and the cutting of appended
 * ones, then the small lists.
 */
#include "state/working_set_journal.h"

#include "state/app_state.h"
#include "state/hash_util.h"
#include "state/item_key.h"

namespace {
// Only the first copy is from before the write, so a repeated call is ignored. With an original
// count of 5, position 4 is kept, while 5 (appended by this write) and -1 (not found) are passed
// over.
template <class T>
void keepOnce(QHash<qsizetype, T>& kept, const QList<T>& list, qsizetype position,
              qsizetype originalCount) {
  if (position < 0 || position >= originalCount || kept.contains(position)) return;
  kept.insert(position, list.at(position));
}

// Relies on held records never moving or leaving during a write: each kept position must still
// exist in the list. The order of the hash does not matter, as a position occurs in it once.
template <class T>
void putBack(QList<T>& list, const QHash<qsizetype, T>& kept) {
  for (auto it = kept.cbegin(); it != kept.cend(); ++it) list[it.key()] = it.value();
}

// Removes the key only if it leads to this very position. If records 2 and 7 share an id, the
// index holds 2, and cutting off 7 must leave that entry. Indexes that hold lists of positions go
// to another overload.
void removePosition(QHash<QString, qsizetype>& index, const QString& key, qsizetype position) {
  const auto found = index.constFind(key);
  if (found != index.cend() && *found == position) index.remove(key);
}
}  // namespace

struct WorkingSetJournal::AllBatches {
  QList<StockBatch> batches;
  QHash<QString, qsizetype> byId;
  QHash<QString, QList<qsizetype>> byKey;
};

// Must be built before the write appends anything: a record already appended would count as held
// and survive a restore.
WorkingSetJournal::WorkingSetJournal(const WorkingSet& ws)
    : batchCount_(ws.stockBatches.size()),
      itemCount_(ws.items.size()),
      saleCount_(ws.sales.size()),
      movementCount_(ws.stockMovements.size()),
      purchaseCount_(ws.purchases.size()),
      priceCount_(ws.customerItemPrices.size()),
      customerPaymentCount_(ws.customerPayments.size()),
      itemEditCount_(ws.itemEditHistory.size()) {}

// Defined here because the unique_ptr members need the complete AllBatches and WorkingSet types to
// delete them, and the header only declares those.
WorkingSetJournal::~WorkingSetJournal() = default;

void WorkingSetJournal::keepBatch(const WorkingSet& ws, qsizetype position) {
  // Once the whole list is kept, a batch kept now would hold this write's changes and put them
  // back over the kept list.
  if (everything_ || allBatches_) return;
  keepOnce(batches_, ws.stockBatches, position, batchCount_);
}

void WorkingSetJournal::keepItem(const WorkingSet& ws, qsizetype position) {
  if (everything_) return;
  keepOnce(items_, ws.items, position, itemCount_);
}

void WorkingSetJournal::keepSale(const WorkingSet& ws, qsizetype position) {
  if (everything_) return;
  keepOnce(sales_, ws.sales, position, saleCount_);
}

void WorkingSetJournal::keepMovement(const WorkingSet& ws, qsizetype position) {
  if (everything_) return;
  keepOnce(movements_, ws.stockMovements, position, movementCount_);
}

void WorkingSetJournal::keepPurchase(const WorkingSet& ws, qsizetype position) {
  if (everything_) return;
  keepOnce(purchases_, ws.purchases, position, purchaseCount_);
}

void WorkingSetJournal::keepCustomerPayment(const WorkingSet& ws, qsizetype position) {
  if (everything_) return;
  keepOnce(customerPayments_, ws.customerPayments, position, customerPaymentCount_);
}

void WorkingSetJournal::keepPrice(const WorkingSet& ws, const QString& priceId,
                                  const QString& mapKey) {
  if (everything_) return;
  // An id not held yet has no record to keep; the price this write then appends is cut off by its
  // position.
  const auto held = ws.priceById.constFind(priceId);
  if (held != ws.priceById.cend()) keepOnce(prices_, ws.customerItemPrices, *held, priceCount_);
  if (priceMapEntries_.contains(mapKey)) return;
  const auto entry = ws.customerItemPriceMap.constFind(mapKey);
  // An absent entry is noted as nullopt, so that restore removes what the write put under this key
  // instead of leaving it.
  priceMapEntries_.insert(mapKey, entry == ws.customerItemPriceMap.cend()
                                      ? std::nullopt
                                      : std::optional<CustomerItemPrice>(*entry));
}

void WorkingSetJournal::keepCustomerTotals(const WorkingSet& ws, const QString& customerKey) {
  if (everything_) return;
  if (!totals_.contains(customerKey)) {
    totals_.insert(customerKey, ws.customerTotals.entry(customerKey));
  }
}

// The copy may already hold changes and appended batches of this write. With 10 batches at the
// start and 2 appended, 12 are kept here, and restore cuts them back to 10.
void WorkingSetJournal::keepAllBatches(const WorkingSet& ws) {
  if (everything_ || allBatches_) return;
  allBatches_ =
      std::make_unique<AllBatches>(AllBatches{ws.stockBatches, ws.batchById, ws.batchesByKey});
}

// Call it before the write's first change to any of these lists, as nothing else notes their
// earlier content. A field added here needs its counterpart at the end of restore, or it is copied
// and never put back.
void WorkingSetJournal::keepSmallLists(const WorkingSet& ws) {
  if (everything_ || smallLists_) return;
  smallLists_ = std::make_unique<WorkingSet>();
  WorkingSet& kept = *smallLists_;
  kept.parties = ws.parties;
  kept.payments = ws.payments;
  kept.customers = ws.customers;
  kept.factoryExpenses = ws.factoryExpenses;
  kept.partyBalances = ws.partyBalances;
  kept.employees = ws.employees;
  kept.attendanceRecords = ws.attendanceRecords;
  kept.salaryMonths = ws.salaryMonths;
  kept.nextSaleNo = ws.nextSaleNo;
  kept.nextPaymentNo = ws.nextPaymentNo;
  kept.partyById = ws.partyById;
  kept.customerById = ws.customerById;
  kept.customerTotals = ws.customerTotals;
  kept.attendanceByEmployeeDay = ws.attendanceByEmployeeDay;
}

// A second replacement in the same write keeps nothing: the set held by then is already a loaded
// one, not the one to go back to.
void WorkingSetJournal::keepEverything(const WorkingSet& ws) {
  if (!everything_) everything_ = std::make_unique<WorkingSet>(ws);
}

void WorkingSetJournal::restore(WorkingSet& ws) const {
  // A write that replaced the whole set gets back the set as it was replaced; what the write
  // changed before that is undone below, as in any write. What it changed after is in neither,
  // since every keep stops at the replacement: positions in the new set name other records.
  if (everything_) ws = *everything_;
  // Records changed in place first (a sale put back may move between index lists), then the
  // records this write appended are cut off with their index entries.
  for (auto it = sales_.cbegin(); it != sales_.cend(); ++it) ws.putSale(it.value());
  while (ws.sales.size() > saleCount_) ws.dropLastSale();

  // Batches kept whole hold the changes made before they were kept; the records kept one by
  // one undo those.
  if (allBatches_) {
    // The list and both indexes go back together, because the indexes hold positions in exactly
    // this list.
    ws.stockBatches = allBatches_->batches;
    ws.batchById = allBatches_->byId;
    ws.batchesByKey = allBatches_->byKey;
  }
  putBack(ws.stockBatches, batches_);
  // Cutting from the end leaves the positions of all remaining batches unchanged. The index
  // entries go first, while the batch can still be read for its keys.
  while (ws.stockBatches.size() > batchCount_) {
    const qsizetype last = ws.stockBatches.size() - 1;
    removePosition(ws.batchById, ws.stockBatches.at(last).batchId, last);
    removePosition(ws.batchesByKey, itemKeyOf(ws.stockBatches.at(last).productName), last);
    ws.stockBatches.removeLast();
  }

  putBack(ws.items, items_);
  while (ws.items.size() > itemCount_) {
    const qsizetype last = ws.items.size() - 1;
    removePosition(ws.itemById, ws.items.at(last).itemId, last);
    removePosition(ws.itemsByKey, itemKeyOf(ws.items.at(last).name), last);
    ws.items.removeLast();
  }

  // Through putMovement, which moves a movement put back between its index entries.
  for (auto it = movements_.cbegin(); it != movements_.cend(); ++it) ws.putMovement(it.value());
  while (ws.stockMovements.size() > movementCount_) ws.dropLastMovement();

  putBack(ws.purchases, purchases_);
  while (ws.purchases.size() > purchaseCount_) {
    const qsizetype last = ws.purchases.size() - 1;
    removePosition(ws.purchaseById, ws.purchases.at(last).purchaseId, last);
    ws.purchases.removeLast();
  }

  putBack(ws.customerItemPrices, prices_);
  while (ws.customerItemPrices.size() > priceCount_) {
    const qsizetype last = ws.customerItemPrices.size() - 1;
    removePosition(ws.priceById, ws.customerItemPrices.at(last).priceId, last);
    ws.customerItemPrices.removeLast();
  }
  // The map holds its own copies of prices, apart from the list, so putting the list back does not
  // undo it.
  for (auto it = priceMapEntries_.cbegin(); it != priceMapEntries_.cend(); ++it) {
    if (it.value()) {
      ws.customerItemPriceMap.insert(it.key(), *it.value());
    } else {
      ws.customerItemPriceMap.remove(it.key());
    }
  }

  // The working set holds no position index for customer payments or item edits, so shortening
  // these two lists is enough.
  putBack(ws.customerPayments, customerPayments_);
  while (ws.customerPayments.size() > customerPaymentCount_) ws.customerPayments.removeLast();
  while (ws.itemEditHistory.size() > itemEditCount_) ws.itemEditHistory.removeLast();

  // Runs after the sales are back, so that the kept sums replace whatever putSale and dropLastSale
  // left under these keys.
  for (auto it = totals_.cbegin(); it != totals_.cend(); ++it) {
    ws.customerTotals.setEntry(it.key(), it.value());
  }

  // Without kept small lists the restore ends here, so a step that every restore needs must stand
  // above this line.
  if (!smallLists_) return;
  const WorkingSet& kept = *smallLists_;
  ws.parties = kept.parties;
  ws.payments = kept.payments;
  ws.customers = kept.customers;
  ws.factoryExpenses = kept.factoryExpenses;
  ws.partyBalances = kept.partyBalances;
  ws.employees = kept.employees;
  ws.attendanceRecords = kept.attendanceRecords;
  ws.salaryMonths = kept.salaryMonths;
  ws.nextSaleNo = kept.nextSaleNo;
  ws.nextPaymentNo = kept.nextPaymentNo;
  ws.partyById = kept.partyById;
  ws.customerById = kept.customerById;
  ws.customerTotals = kept.customerTotals;
  ws.attendanceByEmployeeDay = kept.attendanceByEmployeeDay;
}
