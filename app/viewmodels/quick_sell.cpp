/*
 * Feeds the quick sell grid and turns a tap into a sale. Sale history is first reduced to a latest
 * time per item name, and quickSellProducts then uses that map to rank the items left by the
 * search. Items and sale lines are linked by name here, not by item id.
 */
#include "viewmodels/quick_sell.h"

#include <algorithm>

#include "core/rtl_text.h"
#include "state/tax_utils.h"

QHash<QString, DateTime> lastSoldByItem(const QList<Sale>& sales) {
  QHash<QString, DateTime> lastSold;
  for (const Sale& sale : sales) {
    if (sale.deleted) continue;
    for (const SaleLine& line : sale.lines) {
      if (line.deleted) continue;
      // quickSellProducts looks items up by the same trimmed, lower-cased form, so a change to
      // this key must be made there too.
      const QString key = line.itemName.trimmed().toLower();
      if (key.isEmpty()) continue;
      auto it = lastSold.find(key);
      if (it == lastSold.end()) {
        lastSold.insert(key, line.dateTime);
      } else if (line.dateTime > *it) {
        *it = line.dateTime;
      }
    }
  }
  return lastSold;
}

QList<Item> quickSellProducts(const QList<Item>& items, const QHash<QString, DateTime>& lastSold,
                              const QString& query) {
  const QString q = query.trimmed().toLower();
  QList<Item> products;
  for (const Item& item : items) {
    if (item.deleted) continue;
    // An empty query skips the test and lets every live item through.
    if (!q.isEmpty() && !item.name.toLower().contains(q) && !item.category.toLower().contains(q)) {
      continue;
    }
    products.append(item);
  }
  // An item sold yesterday comes before one sold last week, and both come before an item never
  // sold. Equal times or equal names keep the order of `items`, which is why the sort is stable.
  std::stable_sort(products.begin(), products.end(), [&](const Item& a, const Item& b) {
    const auto soldA = lastSold.constFind(a.name.trimmed().toLower());
    const auto soldB = lastSold.constFind(b.name.trimmed().toLower());
    const bool hasA = soldA != lastSold.constEnd();
    const bool hasB = soldB != lastSold.constEnd();
    if (hasA != hasB) return hasA;
    if (hasA) return *soldA > *soldB;
    return a.name.toLower() < b.name.toLower();
  });
  return products;
}

QString quickSellEmptyText(const QString& query) {
  const QString q = query.trimmed().toLower();
  if (q.isEmpty()) return QStringLiteral("No products in inventory yet.");
  return QStringLiteral("No products match \"") + isolatedName(q) + QStringLiteral("\".");
}

Sale buildQuickSale(const Item& item, const QuickSaleInput& input) {
  SaleLine line;
  line.itemName = item.name;
  line.category = item.category;
  line.itemId = item.itemId;
  line.quantity = 1;
  line.rate = item.price;
  line.isSaved = true;
  line.isLoan = false;
  line.taxPercentage = input.taxPercentage;
  line.dateTime = input.now;

  Sale sale;
  sale.customerId = input.scopeCustomerId;
  sale.customerName = input.customerName;
  sale.phone = input.phone;
  sale.date = input.now;
  sale.receiptNo = input.receiptNo;
  // The line is copied into the sale, so it must be complete by now; the tax figures below are
  // worked out from that copy.
  sale.lines = {line};
  sale.taxPercentage = TaxUtils::summaryTaxPercentage(sale.lines);
  sale.taxAmount = TaxUtils::taxAmount(sale.lines);
  // The registration number goes on the sale only when tax was actually charged.
  sale.taxRegistrationNumber =
      sale.taxAmount > 0 ? input.ownerTaxRegistrationNumber.trimmed() : QString();
  return sale;
}
