/*
 * Builds purchase batches with a fixed owner and category, and lists what remains in them in the
 * order given, so a test can compare a result as one list.
 */
#pragma once
// Batches for the stock service tests, and a catcher for the services' log lines.

#include <QStringList>
#include <QtGlobal>

#include "models/stock_batch.h"
#include "support/log_catcher.h"

// A negative total stands for "same as remaining": a remaining of 5 alone gives a total of 5,
// while a total of 0 is kept as 0.
inline StockBatch stockBatch(const QString& id, const QString& product, double remaining,
                             int ageDays = 0, double total = -1, double cost = 1) {
  return StockBatch{.batchId = id,
                    .ownerUid = "owner",
                    .productName = product,
                    .category = "General",
                    .totalQuantity = total < 0 ? remaining : total,
                    .remainingQuantity = remaining,
                    .sourceType = StockSourceType::purchase,
                    .sourceId = "P",
                    .costPrice = cost,
                    // Larger ages are older.
                    .createdAt = DateTime::local(2026, 1, 1).addDays(-ageDays)};
}

inline QList<double> remainders(const QList<StockBatch>& batches) {
  QList<double> out;
  for (const StockBatch& b : batches) out << b.remainingQuantity;
  return out;
}
