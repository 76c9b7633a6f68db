/*
 * Sorts what is read from held records into what may be counted. Names are folded to keys, batches
 * are classed by their source, and numbers that are not finite are logged and then refused or
 * counted as zero. The functions keep no state, and the number checks share recordName to label
 * their log lines.
 */
#include "services/ledger_source_rules.h"

#include <QDebug>
#include <cmath>

namespace LedgerSourceRules {

namespace {
QString recordName(const QString& recordKey, qsizetype lineIndex) {
  if (lineIndex < 0) return recordKey;
  return recordKey + QStringLiteral(" line ") + QString::number(lineIndex);
}
}  // namespace

QString nameKey(const QString& name) { return name.trimmed().toLower(); }

QSet<QString> batchTrackedProducts(const QList<StockBatch>& stockBatches) {
  QSet<QString> keys;
  for (const StockBatch& batch : stockBatches) {
    // A product whose batches are all deleted gets no key, so it does not count as batch-tracked.
    if (batch.deleted) continue;
    const QString key = nameKey(batch.productName);
    if (!key.isEmpty()) keys.insert(key);
  }
  return keys;
}

bool isBookableQuantity(double quantity, const char* source, const QString& recordKey,
                        qsizetype lineIndex) {
  if (!std::isfinite(quantity)) {
    qWarning().noquote() << "Ledger: skipped a" << source << "with a quantity that is not a number:"
                         << recordName(recordKey, lineIndex);
    return false;
  }
  // Zero and negative quantities are refused silently; only NaN and the infinities reach the log.
  return quantity > 0;
}

bool isFiniteChange(double change, const char* source, const QString& recordKey) {
  if (std::isfinite(change)) return true;
  qWarning().noquote() << "Ledger: skipped a" << source
                       << "with a change that is not a number:" << recordKey;
  return false;
}

double finiteAmount(double amount, const char* source, const QString& recordKey,
                    qsizetype lineIndex) {
  if (std::isfinite(amount)) return amount;
  qWarning().noquote() << "Ledger: counted the amount of a" << source
                       << "as 0, it is not a number:" << recordName(recordKey, lineIndex);
  return 0;
}

bool isStockEntryBatch(const StockBatch& batch) {
  return batch.sourceType == StockSourceType::manualAdd ||
         batch.sourceType == StockSourceType::adjustment;
}

PurchaseRowKeys purchaseRowOfBatch(const StockBatch& batch) {
  const QString separator = QStringLiteral("::");
  const qsizetype at = batch.sourceId.indexOf(separator);
  // "P1::L2" gives P1 and L2, split at the first separator; a bare "P1" leaves the line empty.
  if (at < 0) return {.purchaseId = batch.sourceId};
  return {.purchaseId = batch.sourceId.left(at),
          .lineId = batch.sourceId.mid(at + separator.size())};
}

}  // namespace LedgerSourceRules
