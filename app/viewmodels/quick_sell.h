#pragma once
// Quick sell on the retail sale form: which products the grid shows and in what order, and
// the one-unit sale a tap makes.

#include <QHash>
#include <QList>
#include <QString>

#include "core/date_time.h"
#include "models/item.h"
#include "models/sale.h"

// Latest line time per item, keyed by the trimmed, lower-cased name, over every live sale.
QHash<QString, DateTime> lastSoldByItem(const QList<Sale>& sales);

// Live items matching the query by name or category, sold ones first (latest first), then the
// never-sold ones by lower-cased name.
QList<Item> quickSellProducts(const QList<Item>& items, const QHash<QString, DateTime>& lastSold,
                              const QString& query);
// The text shown when the grid is empty.
QString quickSellEmptyText(const QString& query);

struct QuickSaleInput {
  QString scopeCustomerId;
  QString customerName;
  QString phone;
  DateTime now;
  qint64 receiptNo = 0;
  // The page's tax percentage, 0 when tax is off.
  double taxPercentage = 0;
  QString ownerTaxRegistrationNumber;
};

// One cash unit of the item at its own price, as a sale of its own.
Sale buildQuickSale(const Item& item, const QuickSaleInput& input);
