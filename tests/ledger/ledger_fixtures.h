/*
 * Builds purchases, sales, batches, items, edits and expenses in one call each, and turns the
 * resulting movements into text that tests can compare. Lines are made first and handed to the
 * builder of their document; the documents then go into a Books, whose lists a test passes to the
 * ledger. The line builders mark their lines as saved, and the builders leave the fields they do
 * not name at the defaults of the models, so a test that needs a deleted or unsaved record changes
 * the result afterwards. Nothing is shared between calls.
 */
#pragma once
// Small builders for the held documents that the ledger and the stock report read.

#include <QList>
#include <QString>
#include <QStringList>

#include "core/date_time.h"
#include "models/expense.h"
#include "models/inventory_movement.h"
#include "models/item.h"
#include "models/item_edit_history.h"
#include "models/purchase.h"
#include "models/sale.h"
#include "models/stock_batch.h"

namespace ledger_fixtures {

// Tests fill this with designated initializers, which C++ accepts only in declaration order, so
// moving a field breaks them. The order is also that of the generateLedger arguments.
struct Books {
  QList<FactoryExpense> expenses;
  QList<ItemEditHistory> edits;
  QList<Item> items;
  QList<Purchase> purchases;
  QList<Sale> sales;
  QList<StockBatch> batches;
};

// The year is fixed and the time is local; the hour defaults to noon.
inline DateTime at(int month, int day, int hour = 12, int minute = 0, int second = 0, int ms = 0,
                   int us = 0) {
  return DateTime::local(2024, month, day, hour, minute, second, ms, us);
}

inline PurchaseLine purchaseLine(const QString& product, double quantity, double price, bool synced,
                                 DateTime date, const QString& lineId = {}) {
  return PurchaseLine({.lineId = lineId,
                       .product = product,
                       .category = QStringLiteral("kg"),
                       .quantity = quantity,
                       .price = price,
                       .isSaved = true,
                       .syncedToInventory = synced,
                       .dateTime = date});
}

// The default id matches the "P1" that tests give to linked expenses. A book with several
// purchases needs a distinct id for each, or the expense links become ambiguous.
inline Purchase purchase(const QString& party, QList<PurchaseLine> lines, qint64 receiptNo = 1,
                         const QString& purchaseId = QStringLiteral("P1")) {
  Purchase p;
  p.purchaseId = purchaseId;
  p.partyName = party;
  p.receiptNo = receiptNo;
  p.lines = std::move(lines);
  return p;
}

inline SaleLine saleLine(const QString& item, double quantity, double rate, DateTime date) {
  SaleLine line;
  line.itemName = item;
  line.quantity = quantity;
  line.rate = rate;
  line.isSaved = true;
  line.dateTime = date;
  return line;
}

inline Sale sale(const QString& customer, QList<SaleLine> lines, qint64 receiptNo = 2) {
  Sale s;
  s.saleId = QStringLiteral("S") + QString::number(receiptNo);
  s.customerName = customer;
  s.receiptNo = receiptNo;
  s.lines = std::move(lines);
  return s;
}

// Remaining equals total, as for a batch from which nothing has been taken yet.
inline StockBatch batch(const QString& product, StockSourceType type, double quantity, double cost,
                        DateTime date) {
  StockBatch b;
  b.productName = product;
  b.category = QStringLiteral("kg");
  b.sourceType = type;
  b.totalQuantity = quantity;
  b.remainingQuantity = quantity;
  b.costPrice = cost;
  b.createdAt = date;
  return b;
}

inline Item item(const QString& name, double quantity, double price, DateTime date,
                 const QString& sourcePurchaseId = {}) {
  Item i;
  i.name = name;
  i.category = QStringLiteral("kg");
  i.quantity = quantity;
  i.price = price;
  i.createdAt = date;
  i.sourcePurchaseId = sourcePurchaseId;
  return i;
}

inline ItemEditHistory edit(const QString& name, double from, double to, DateTime date) {
  ItemEditHistory e;
  e.itemName = name;
  e.previousQuantity = from;
  e.newQuantity = to;
  e.editedAt = date;
  return e;
}

// A linked line names "Rice" as its product whatever the purchase holds; for another product, set
// linkedPurchaseProduct afterwards. An empty purchaseId makes an unlinked expense.
inline ExpenseLine expenseLine(const QString& name, std::optional<double> value,
                               const QString& purchaseId, const QString& lineId, DateTime date) {
  ExpenseLine line;
  line.name = name;
  line.expenseValue = value;
  line.isSaved = true;
  line.dateTime = date;
  line.linkedPurchaseId = purchaseId;
  line.linkedPurchaseLineId = lineId;
  line.linkedPurchaseProduct = purchaseId.isEmpty() ? QString() : QStringLiteral("Rice");
  return line;
}

inline FactoryExpense expense(QList<ExpenseLine> lines, const QString& key = QStringLiteral("E1")) {
  FactoryExpense e;
  e.factoryExpenseId = key;
  e.lines = std::move(lines);
  return e;
}

// Twelve significant digits hide the noise of binary sums: 0.1 + 0.2 prints as 0.3, and 10.0 as
// 10.
inline QString num(double value) { return QString::number(value, 'g', 12); }

// "OUT Rice|Bilal|4|32|6|sale#2": what a reader of the ledger checks in one line.
inline QString describe(const InventoryMovement& m) {
  const QString balance = m.runningBalance ? num(*m.runningBalance) : QStringLiteral("-");
  // One arg call with all the strings replaces the markers in a single pass, so a "%1" inside a
  // name is left as text.
  return QStringLiteral("%1 %2|%3|%4|%5|%6|%7#%8")
      .arg(m.typeLabel(), m.itemName, m.partyName, num(m.quantity), num(m.amount), balance,
           m.refType, m.refNumber);
}

inline QStringList describeAll(const QList<InventoryMovement>& movements) {
  QStringList out;
  for (const InventoryMovement& m : movements) out.append(describe(m));
  return out;
}

}  // namespace ledger_fixtures
