#include "state/working_set_journal.h"

#include "state/app_state.h"
#include "state/item_key.h"

namespace {
template <class T>
void keepOnce(QHash<qsizetype, T>& kept, const QList<T>& list, qsizetype position,
              qsizetype originalCount) {
  if (position < 0 || position >= originalCount || kept.contains(position)) return;
  kept.insert(position, list.at(position));
}

void removePosition(QHash<QString, qsizetype>& index, const QString& key, qsizetype position) {
  const auto found = index.constFind(key);
  if (found != index.cend() && *found == position) index.remove(key);
}

void removePosition(QHash<QString, QList<qsizetype>>& index, const QString& key,
                    qsizetype position) {
  auto found = index.find(key);
  if (found == index.end()) return;
  found->removeOne(position);
  if (found->isEmpty()) index.erase(found);
}
}  // namespace

WorkingSetJournal::WorkingSetJournal(const WorkingSet& ws)
    : batchCount_(ws.stockBatches.size()),
      itemCount_(ws.items.size()),
      saleCount_(ws.sales.size()),
      movementCount_(ws.stockMovements.size()),
      priceCount_(ws.customerItemPrices.size()),
      customerPaymentCount_(ws.customerPayments.size()) {}

void WorkingSetJournal::keepBatch(const WorkingSet& ws, qsizetype position) {
  keepOnce(batches_, ws.stockBatches, position, batchCount_);
}

void WorkingSetJournal::keepItem(const WorkingSet& ws, qsizetype position) {
  keepOnce(items_, ws.items, position, itemCount_);
}

void WorkingSetJournal::keepSale(const WorkingSet& ws, qsizetype position) {
  keepOnce(sales_, ws.sales, position, saleCount_);
}

void WorkingSetJournal::keepCustomerPayment(const WorkingSet& ws, qsizetype position) {
  keepOnce(customerPayments_, ws.customerPayments, position, customerPaymentCount_);
}

void WorkingSetJournal::keepPrice(const WorkingSet& ws, const QString& priceId,
                                  const QString& mapKey) {
  const auto held = ws.priceById.constFind(priceId);
  if (held != ws.priceById.cend()) keepOnce(prices_, ws.customerItemPrices, *held, priceCount_);
  if (priceMapEntries_.contains(mapKey)) return;
  const auto entry = ws.customerItemPriceMap.constFind(mapKey);
  priceMapEntries_.insert(mapKey, entry == ws.customerItemPriceMap.cend()
                                      ? std::nullopt
                                      : std::optional<CustomerItemPrice>(*entry));
}

void WorkingSetJournal::keepCustomerTotals(const WorkingSet& ws, const QString& customerKey) {
  if (!totals_.contains(customerKey)) {
    totals_.insert(customerKey, ws.customerTotals.entry(customerKey));
  }
}

void WorkingSetJournal::restore(WorkingSet& ws) const {
  // Records changed in place first (a sale put back may move between index lists), then the
  // records this write appended are cut off with their index entries.
  for (auto it = sales_.cbegin(); it != sales_.cend(); ++it) ws.putSale(it.value());
  while (ws.sales.size() > saleCount_) ws.dropLastSale();

  for (auto it = batches_.cbegin(); it != batches_.cend(); ++it) {
    ws.stockBatches[it.key()] = it.value();
  }
  while (ws.stockBatches.size() > batchCount_) {
    const qsizetype last = ws.stockBatches.size() - 1;
    removePosition(ws.batchById, ws.stockBatches.at(last).batchId, last);
    removePosition(ws.batchesByKey, itemKeyOf(ws.stockBatches.at(last).productName), last);
    ws.stockBatches.removeLast();
  }

  for (auto it = items_.cbegin(); it != items_.cend(); ++it) ws.items[it.key()] = it.value();
  while (ws.items.size() > itemCount_) {
    const qsizetype last = ws.items.size() - 1;
    removePosition(ws.itemById, ws.items.at(last).itemId, last);
    removePosition(ws.itemsByKey, itemKeyOf(ws.items.at(last).name), last);
    ws.items.removeLast();
  }

  while (ws.stockMovements.size() > movementCount_) {
    const qsizetype last = ws.stockMovements.size() - 1;
    removePosition(ws.movementById, ws.stockMovements.at(last).movementId, last);
    ws.stockMovements.removeLast();
  }

  for (auto it = prices_.cbegin(); it != prices_.cend(); ++it) {
    ws.customerItemPrices[it.key()] = it.value();
  }
  while (ws.customerItemPrices.size() > priceCount_) {
    const qsizetype last = ws.customerItemPrices.size() - 1;
    removePosition(ws.priceById, ws.customerItemPrices.at(last).priceId, last);
    ws.customerItemPrices.removeLast();
  }
  for (auto it = priceMapEntries_.cbegin(); it != priceMapEntries_.cend(); ++it) {
    if (it.value()) {
      ws.customerItemPriceMap.insert(it.key(), *it.value());
    } else {
      ws.customerItemPriceMap.remove(it.key());
    }
  }

  for (auto it = customerPayments_.cbegin(); it != customerPayments_.cend(); ++it) {
    ws.customerPayments[it.key()] = it.value();
  }
  while (ws.customerPayments.size() > customerPaymentCount_) ws.customerPayments.removeLast();

  for (auto it = totals_.cbegin(); it != totals_.cend(); ++it) {
    ws.customerTotals.setEntry(it.key(), it.value());
  }
}
