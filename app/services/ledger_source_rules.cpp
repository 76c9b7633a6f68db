#include "services/ledger_source_rules.h"

#include <QDebug>
#include <cmath>

namespace LedgerSourceRules {

QString nameKey(const QString& name) { return name.trimmed().toLower(); }

QSet<QString> batchTrackedProducts(const QList<StockBatch>& stockBatches) {
  QSet<QString> keys;
  for (const StockBatch& batch : stockBatches) {
    if (batch.deleted) continue;
    const QString key = nameKey(batch.productName);
    if (!key.isEmpty()) keys.insert(key);
  }
  return keys;
}

bool isBookableQuantity(double quantity, const char* source, const QString& recordKey) {
  if (!std::isfinite(quantity)) {
    qWarning().noquote() << "Ledger: skipped a" << source
                         << "with a quantity that is not a number:" << recordKey;
    return false;
  }
  return quantity > 0;
}

bool isFiniteChange(double change, const char* source, const QString& recordKey) {
  if (std::isfinite(change)) return true;
  qWarning().noquote() << "Ledger: skipped a" << source
                       << "with a change that is not a number:" << recordKey;
  return false;
}

double finiteAmount(double amount, const char* source, const QString& recordKey) {
  if (std::isfinite(amount)) return amount;
  qWarning().noquote() << "Ledger: counted the amount of a" << source
                       << "as 0, it is not a number:" << recordKey;
  return 0;
}

bool isStockEntryBatch(const StockBatch& batch) {
  return batch.sourceType == StockSourceType::manualAdd ||
         batch.sourceType == StockSourceType::adjustment;
}

}  // namespace LedgerSourceRules
