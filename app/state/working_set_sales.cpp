// The sale indexes of the working set, and the reader of a customer's sales through them.
#include <QSet>
#include <algorithm>

#include "state/app_state.h"
#include "state/item_key.h"

namespace {
// An id that is absent, empty or only blanks files the sale under RETAIL, so every sale lands
// under exactly one customer key. The trimmed id is the key otherwise: " C7 " gives "C7".
QString customerKeyOf(const Sale& sale) {
  const QString trimmed = sale.customerId.value_or(QString()).trimmed();
  return trimmed.isEmpty() ? QStringLiteral("RETAIL") : trimmed;
}

// The item keys the sale's lines name, each once.
QSet<QString> itemKeysOf(const Sale& sale) {
  QSet<QString> keys;
  for (const SaleLine& line : sale.lines) keys.insert(itemKeyOf(line.itemName));
  return keys;
}

// Keeps each key's positions ascending and free of duplicates, which removePosition's binary
// search relies on. With [2, 5, 9], inserting 7 finds 9 as the first position not below it and
// gives [2, 5, 7, 9]; inserting 5 again changes nothing.
template <class K>
void insertPosition(QHash<K, QList<qsizetype>>& index, const K& key, qsizetype position) {
  QList<qsizetype>& positions = index[key];
  // New sales are appended, so the common case is the end.
  if (positions.isEmpty() || positions.constLast() < position) {
    positions.append(position);
    return;
  }
  const auto at = std::lower_bound(positions.begin(), positions.end(), position);
  if (at == positions.end() || *at != position) positions.insert(at, position);
}

// A key whose last position goes is erased with its list, so the index holds no empty entries
// after a removal. An unknown key or position is left as it is.
template <class K>
void removePosition(QHash<K, QList<qsizetype>>& index, const K& key, qsizetype position) {
  auto found = index.find(key);
  if (found == index.end()) return;
  const auto at = std::lower_bound(found->begin(), found->end(), position);
  if (at != found->end() && *at == position) found->erase(at);
  if (found->isEmpty()) index.erase(found);
}
}  // namespace

// Walking the sales in order makes plain appends enough to keep each list ascending. saleById is
// not touched here.
void WorkingSet::rebuildSaleIndexes() {
  salesByCustomerKey.clear();
  salesByReceiptNo.clear();
  salesByItemKey.clear();
  // Many lines name the same item: each name is turned into its key once.
  QHash<QString, QString> keyOfName;
  for (qsizetype i = 0; i < sales.size(); ++i) {
    salesByCustomerKey[customerKeyOf(sales[i])].append(i);
    salesByReceiptNo[sales[i].receiptNo].append(i);
    for (const SaleLine& line : sales[i].lines) {
      auto key = keyOfName.constFind(line.itemName);
      if (key == keyOfName.cend()) key = keyOfName.insert(line.itemName, itemKeyOf(line.itemName));
      QList<qsizetype>& positions = salesByItemKey[*key];
      // A sale with two lines of the same item has already put i at the end of the list, so the
      // second line adds nothing.
      if (positions.isEmpty() || positions.constLast() != i) positions.append(i);
    }
  }
  customerTotals.forget();
}

// Adds the sale, or replaces the one held under the same id at its old position, and returns that
// position. Replacing in place keeps the positions of all other sales valid, so only the keys that
// differ need moving.
qsizetype WorkingSet::putSale(Sale sale) {
  const auto found = saleById.constFind(sale.saleId);
  if (found == saleById.cend()) {
    const qsizetype position = sales.size();
    saleById.insert(sale.saleId, position);
    insertPosition(salesByCustomerKey, customerKeyOf(sale), position);
    insertPosition(salesByReceiptNo, sale.receiptNo, position);
    for (const QString& key : itemKeysOf(sale)) insertPosition(salesByItemKey, key, position);
    // The move comes last, since the index calls above still read the sale's fields.
    sales.append(std::move(sale));
    return position;
  }
  const qsizetype position = *found;
  // This refers to the stored sale, so the old keys must be read and removed before the assignment
  // at the end overwrites it.
  const Sale& held = sales.at(position);
  const QString oldKey = customerKeyOf(held);
  const QString newKey = customerKeyOf(sale);
  if (oldKey != newKey) {
    removePosition(salesByCustomerKey, oldKey, position);
    insertPosition(salesByCustomerKey, newKey, position);
  }
  if (held.receiptNo != sale.receiptNo) {
    removePosition(salesByReceiptNo, held.receiptNo, position);
    insertPosition(salesByReceiptNo, sale.receiptNo, position);
  }
  const QSet<QString> oldItems = itemKeysOf(held);
  const QSet<QString> newItems = itemKeysOf(sale);
  for (const QString& key : oldItems) {
    if (!newItems.contains(key)) removePosition(salesByItemKey, key, position);
  }
  for (const QString& key : newItems) {
    if (!oldItems.contains(key)) insertPosition(salesByItemKey, key, position);
  }
  sales[position] = std::move(sale);
  return position;
}

// Only the last sale can go this way without shifting the positions that the indexes hold for
// others.
void WorkingSet::dropLastSale() {
  if (sales.isEmpty()) return;
  const qsizetype last = sales.size() - 1;
  const Sale& sale = sales.at(last);
  const auto found = saleById.constFind(sale.saleId);
  // The id is forgotten only if it points at this very position; an entry for another position
  // stays.
  if (found != saleById.cend() && *found == last) saleById.remove(sale.saleId);
  removePosition(salesByCustomerKey, customerKeyOf(sale), last);
  removePosition(salesByReceiptNo, sale.receiptNo, last);
  for (const QString& key : itemKeysOf(sale)) removePosition(salesByItemKey, key, last);
  sales.removeLast();
}

QList<Sale> AppState::liveSalesOfCustomer(const QString& customerKey) const {
  QList<Sale> found;
  const auto positions = ws_.salesByCustomerKey.constFind(customerKeyFor(customerKey));
  if (positions == ws_.salesByCustomerKey.cend()) return found;
  found.reserve(positions->size());
  // Positions ascend, so the sales come back in the order the working set holds them.
  for (const qsizetype position : *positions) {
    const Sale& sale = ws_.sales.at(position);
    if (!sale.deleted) found.append(sale);
  }
  return found;
}
