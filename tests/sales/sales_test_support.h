/*
 * Fills plain item, sale line and sale records in memory from a few arguments and fixed defaults;
 * lines from line() go into sale(), and nothing here writes to a store.
 */
#pragma once
// Readable failure output and small record builders for the sales screen tests.

#include <QString>
#include <ostream>

#include "models/item.h"
#include "models/sale.h"

// GoogleTest finds this by argument-dependent lookup, so it must stay in QString's own namespace,
// outside sales_fixtures.
inline void PrintTo(const QString& text, std::ostream* os) {
  *os << '"' << text.toStdString() << '"';
}

namespace sales_fixtures {

inline Item item(const QString& name, double quantity, double price = 10,
                 const QString& category = QString(), bool deleted = false) {
  Item result;
  // The id follows from the name: "Rice" gives "id-Rice", so two items with one name share an id.
  result.itemId = QStringLiteral("id-") + name;
  result.name = name;
  result.quantity = quantity;
  result.price = price;
  result.category = category;
  result.deleted = deleted;
  return result;
}

inline SaleLine line(const QString& name, double quantity, double rate = 10, bool isLoan = false,
                     double tax = 0) {
  SaleLine result;
  result.itemName = name;
  // Fixed, while item() defaults to an empty category; pass "Bag" there when the two must match.
  result.category = QStringLiteral("Bag");
  result.quantity = quantity;
  result.rate = rate;
  result.isSaved = true;
  result.isLoan = isLoan;
  result.taxPercentage = tax;
  return result;
}

// Sales built with the defaults share receipt number 1, date and customer, so pass distinct values
// where a test depends on order or numbering.
inline Sale sale(const QString& saleId, QList<SaleLine> lines, qint64 receiptNo = 1,
                 DateTime date = DateTime::local(2026, 3, 1, 10)) {
  Sale result;
  result.saleId = saleId;
  result.receiptNo = receiptNo;
  result.date = date;
  result.customerId = QStringLiteral("C1");
  result.lines = std::move(lines);
  return result;
}

}  // namespace sales_fixtures
