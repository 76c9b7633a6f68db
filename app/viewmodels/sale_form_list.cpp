/*
 * Picks and orders the sales of one customer scope and rebuilds the card list from them.
 * syncCardsWithSource follows the order given by scopeSales and reuses the shared card objects, so
 * state held in a card survives the rebuild. mergedEntryOrder sees only dates and returns
 * positions, which hold only while the two source lists keep their order.
 */
#include "viewmodels/sale_form_list.h"

#include <QHash>
#include <QSet>
#include <algorithm>

QString scopeCustomerIdFor(const QString& customerId) {
  const QString trimmed = customerId.trimmed();
  return trimmed.isEmpty() ? QStringLiteral("RETAIL") : trimmed;
}

bool matchesScope(const QString& scopeCustomerId, const std::optional<QString>& customerId) {
  const QString id = customerId.value_or(QString()).trimmed();
  if (scopeCustomerId == QLatin1String("RETAIL")) {
    return id.isEmpty() || id == QLatin1String("RETAIL");
  }
  return id == scopeCustomerId;
}

void sortSalesNewestFirst(QList<Sale>& sales) {
  std::stable_sort(sales.begin(), sales.end(), [](const Sale& a, const Sale& b) {
    if (a.date != b.date) return a.date > b.date;
    return a.receiptNo > b.receiptNo;
  });
}

QList<Sale> scopeSales(const QList<Sale>& sales, const QString& scopeCustomerId) {
  QList<Sale> scoped;
  for (const Sale& sale : sales) {
    if (!sale.deleted && matchesScope(scopeCustomerId, sale.customerId)) scoped.append(sale);
  }
  sortSalesNewestFirst(scoped);
  return scoped;
}

QList<SaleListEntryRef> mergedEntryOrder(const QList<DateTime>& cardDates,
                                         const QList<DateTime>& paymentDates) {
  QList<SaleListEntryRef> entries;
  // Cards go in before payments because the stable sort keeps this order on equal dates.
  for (qsizetype i = 0; i < cardDates.size(); ++i) entries.append({false, i, cardDates[i]});
  for (qsizetype i = 0; i < paymentDates.size(); ++i) entries.append({true, i, paymentDates[i]});
  std::stable_sort(
      entries.begin(), entries.end(),
      [](const SaleListEntryRef& a, const SaleListEntryRef& b) { return a.date > b.date; });
  return entries;
}

QList<SaleCardHandle> syncCardsWithSource(
    const QList<SaleCardHandle>& cards, const QList<Sale>& allSales, const QString& scopeCustomerId,
    bool canCreate, const std::function<SaleCardHandle()>& makeBlankCard,
    const std::function<SaleCardHandle(const Sale&)>& makeCard) {
  // Ids come from all sales, deleted ones and other customers' included. A card whose sale was
  // deleted or left the scope is therefore dropped instead of being taken for a new, unsaved card.
  QSet<QString> knownIds;
  for (const Sale& sale : allSales) knownIds.insert(sale.saleId);
  QHash<QString, SaleCardHandle> bySaleId;
  for (const SaleCardHandle& card : cards) bySaleId.insert(card->sale.saleId, card);

  QList<SaleCardHandle> next;
  for (const SaleCardHandle& card : cards) {
    if (!knownIds.contains(card->sale.saleId)) next.append(card);
  }
  // Noted before the sales are added, since afterwards a filled list no longer tells whether a new
  // card exists.
  const bool hasNewCard = !next.isEmpty();
  for (const Sale& sale : scopeSales(allSales, scopeCustomerId)) {
    SaleCardHandle existing = bySaleId.value(sale.saleId);
    if (existing) {
      // The stored sale is replaced even under unsaved edits, whose rows stay; the reload below
      // reads this new copy.
      existing->sale = sale;
      if (!existing->hasUnsavedChanges && !existing->editing) existing->loadRowsFromSale(true);
      next.append(existing);
    } else {
      next.append(makeCard(sale));
    }
  }
  if (canCreate && !hasNewCard) next.prepend(makeBlankCard());
  return next;
}
