#pragma once
// Rules that the ledger and the stock report share when they read the held documents.

#include <QList>
#include <QSet>
#include <QString>

#include "models/stock_batch.h"

namespace LedgerSourceRules {

// The kinds of movement the ledger writes, one shared text each: the ledger's own movements
// can then be told apart by the text's address before its letters are compared.
inline const QString kPurchaseRef = QStringLiteral("purchase");
inline const QString kSaleRef = QStringLiteral("sale");
inline const QString kDirectRef = QStringLiteral("direct");
inline const QString kAdjustmentRef = QStringLiteral("adjustment");
inline const QString kExpenseRef = QStringLiteral("expense");

// Exact equality, answered without reading the letters when both share one text.
inline bool sameText(const QString& a, const QString& b) {
  return (a.constData() == b.constData() && a.size() == b.size()) || a == b;
}

// Item names match by their trimmed, lower-cased text.
QString nameKey(const QString& name);

// Keys of the products whose stock is told by live batches rather than by the item record.
QSet<QString> batchTrackedProducts(const QList<StockBatch>& stockBatches);

// A quantity that can be booked: finite and above zero. A stored not-a-number would otherwise
// pass "not <= 0" and poison every later balance of its item, so it is skipped and logged.
// `lineIndex` names a line of the record that has no key of its own (sale lines).
bool isBookableQuantity(double quantity, const char* source, const QString& recordKey,
                        qsizetype lineIndex = -1);

// A finite change, or false after logging the record; a zero change is not logged.
bool isFiniteChange(double change, const char* source, const QString& recordKey);

// The value, or 0 (logged) when it is not finite.
double finiteAmount(double amount, const char* source, const QString& recordKey,
                    qsizetype lineIndex = -1);

bool isStockEntryBatch(const StockBatch& batch);

// The purchase and line a purchase batch was filled from ("purchase::line", or the bare
// purchase of batches stored before lines had keys, whose line is then empty).
struct PurchaseRowKeys {
  QString purchaseId;
  QString lineId;
};
PurchaseRowKeys purchaseRowOfBatch(const StockBatch& batch);

}  // namespace LedgerSourceRules
