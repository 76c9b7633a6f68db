/*
 * Changes the caller's batch list in response to stock events: consumption lowers remaining
 * quantities through the allocation service, while deletions only flag batches, so positions in
 * the list stay valid. The functions for a single purchase row share one lookup that yields
 * indexes into that list, and then read, retire or check the batches found there. The service
 * itself holds nothing but a reference to the allocation service, and the batches it returns are
 * copies. Deleting a row does not look at sales, so a caller that must protect sold stock first
 * builds the consumption map and asks whether the row may go.
 */
#include "services/stock_batch_service.h"

#include <cmath>
#include <exception>

#include "core/errors.h"

namespace {

QString productKey(const QString& name) { return name.trimmed().toLower(); }

// A retired batch keeps its quantities and its place in the list; lookups and first-in-first-out
// planning skip it by its flag.
void retire(StockBatch& batch) {
  batch.deleted = true;
  batch.deletedAt = DateTime::now();
  batch.updatedAt = DateTime::now();
}

// Live batches are tested one by one and copied only after being retired, so the copies carry the
// flag and the times. Batches already deleted are passed over, which keeps their first deletion
// time and makes a repeated call return an empty list.
template <class Predicate>
QList<StockBatch> retireWhere(QList<StockBatch>& batches, Predicate matches) {
  QList<StockBatch> retired;
  for (StockBatch& b : batches) {
    if (b.deleted || !matches(b)) continue;
    retire(b);
    retired.append(b);
  }
  return retired;
}

}  // namespace

StockBatchService::StockBatchService() : allocationService_(StockAllocationService::instance()) {}

StockBatchService& StockBatchService::instance() {
  static StockBatchService service;
  return service;
}

// Planning picks batches oldest first and applying lowers them: with 3 in the older batch and 5 in
// the newer, a request for 6 takes 3 and 3 and leaves 0 and 2.
StockAllocationResult StockBatchService::consumeStock(QList<StockBatch>& batches,
                                                      const QString& productName,
                                                      double quantity) const {
  StockAllocationResult plan = allocationService_.allocateFifo(batches, productName, quantity);
  if (!plan.success) return plan;
  // A good plan can still be refused here, because applying finds batches by id: a blank id fails,
  // and so can two live batches sharing one id, whose draws all land on the first. Applying checks
  // everything before it changes a batch, so the handlers have nothing to roll back.
  try {
    allocationService_.applyAllocationsToBatches(plan.allocations, batches);
  } catch (const AppError& e) {
    // Nothing was taken, so the shortfall is the full quantity. A failed plan reports only the
    // uncovered part instead: 4 when 10 are requested and 6 are in stock.
    return StockAllocationResult{
        .success = false,
        .allocations = {},
        .shortfall = quantity,
        .error = QStringLiteral("Failed to apply allocation: ") + e.toString()};
  } catch (const std::exception& e) {
    return StockAllocationResult{
        .success = false,
        .allocations = {},
        .shortfall = quantity,
        .error = QStringLiteral("Failed to apply allocation: ") + QString::fromUtf8(e.what())};
  }
  return plan;
}

std::optional<StockBatch> StockBatchService::createBatchFromManualAdd(const QString& category,
                                                                      const QString& ownerUid,
                                                                      const QString& productName,
                                                                      double costPrice,
                                                                      double quantity) const {
  const QString name = productName.trimmed();
  // The negated comparison also turns away a quantity that is not a number.
  if (name.isEmpty() || !(quantity > 0)) return std::nullopt;
  const QString trimmedCategory = category.trimmed();
  // Total and remaining start equal because nothing has been drawn yet; the total later caps what
  // a reversion can give back.
  return StockBatch{
      .ownerUid = ownerUid,
      .productName = name,
      .category = trimmedCategory.isEmpty() ? QStringLiteral("General") : trimmedCategory,
      .totalQuantity = quantity,
      .remainingQuantity = quantity,
      .sourceType = StockSourceType::manualAdd,
      .sourceId =
          QStringLiteral("manual_") + QString::number(DateTime::now().millisecondsSinceEpoch()),
      .costPrice = costPrice};
}

QList<StockBatch> StockBatchService::deleteBatchesForProduct(QList<StockBatch>& batches,
                                                             const QString& productName) const {
  const QString key = productKey(productName);
  // Without this check a blank name would match every live batch whose own product name is blank.
  if (key.isEmpty()) return {};
  return retireWhere(batches,
                     [&](const StockBatch& b) { return productKey(b.productName) == key; });
}

// Accepts the bare purchase id and any row id built from it. The separator is part of the prefix,
// so "p1" matches "p1::l2" but not "p10::l2".
bool StockBatchService::matchesPurchaseBatch(const StockBatch& batch, const QString& purchaseId) {
  const QString id = purchaseId.trimmed();
  if (id.isEmpty() || batch.sourceType != StockSourceType::purchase) return false;
  return batch.sourceId == id || batch.sourceId.startsWith(id + QStringLiteral("::"));
}

QList<StockBatch> StockBatchService::deleteBatchesForPurchase(QList<StockBatch>& batches,
                                                              const QString& purchaseId) const {
  return retireWhere(batches,
                     [&](const StockBatch& b) { return matchesPurchaseBatch(b, purchaseId); });
}

// Both ids are trimmed, so "p1" and "l2" give "p1::l2". Without a line id the result is the bare
// purchase id. The format must stay in step with the prefix test in matchesPurchaseBatch.
QString StockBatchService::buildPurchaseRowSourceId(const QString& purchaseId,
                                                    const QString& lineId) {
  const QString purchase = purchaseId.trimmed();
  const QString line = lineId.trimmed();
  if (!purchase.isEmpty() && !line.isEmpty()) return purchase + QStringLiteral("::") + line;
  return purchase;
}

QList<qsizetype> StockBatchService::purchaseRowBatchIndexes(const QList<StockBatch>& batches,
                                                            const QString& lineId,
                                                            const QString& productName,
                                                            const QString& purchaseId) const {
  const QString rowSourceId = buildPurchaseRowSourceId(purchaseId, lineId);
  QList<qsizetype> found;
  for (qsizetype i = 0; i < batches.size(); ++i) {
    const StockBatch& b = batches[i];
    if (!b.deleted && b.sourceType == StockSourceType::purchase && b.sourceId == rowSourceId) {
      found.append(i);
    }
  }
  // The fallback runs only when no live batch carries the row's own id, so the two kinds are never
  // mixed in one result.
  if (!found.isEmpty()) return found;

  const QString key = productKey(productName);
  if (key.isEmpty()) return {};
  const QString bareId = purchaseId.trimmed();
  for (qsizetype i = 0; i < batches.size(); ++i) {
    const StockBatch& b = batches[i];
    // All rows of a purchase share the bare id, so the product name is needed to tell them apart.
    if (!b.deleted && b.sourceType == StockSourceType::purchase && b.sourceId == bareId &&
        productKey(b.productName) == key) {
      found.append(i);
    }
  }
  return found;
}

QList<StockBatch> StockBatchService::getBatchesForPurchaseRow(const QList<StockBatch>& batches,
                                                              const QString& lineId,
                                                              const QString& productName,
                                                              const QString& purchaseId) const {
  QList<StockBatch> found;
  for (qsizetype i : purchaseRowBatchIndexes(batches, lineId, productName, purchaseId)) {
    found.append(batches[i]);
  }
  return found;
}

QList<StockBatch> StockBatchService::deleteBatchesForPurchaseRow(QList<StockBatch>& batches,
                                                                 const QString& lineId,
                                                                 const QString& productName,
                                                                 const QString& purchaseId) const {
  QList<StockBatch> retired;
  // Retiring neither adds nor removes entries, so the indexes stay right throughout the loop.
  for (qsizetype i : purchaseRowBatchIndexes(batches, lineId, productName, purchaseId)) {
    retire(batches[i]);
    retired.append(batches[i]);
  }
  return retired;
}

std::optional<QString> StockBatchService::canDeletePurchaseRow(
    const BatchConsumptionMap& consumption, const QList<StockBatch>& batches, const QString& lineId,
    const QString& productName, const QString& purchaseId) const {
  for (qsizetype i : purchaseRowBatchIndexes(batches, lineId, productName, purchaseId)) {
    // A batch that no saved sale line drew on is absent from the map and counts as 0. The
    // tolerance keeps a rounding remainder from blocking the deletion; one batch above it is
    // enough to refuse the whole row.
    if (consumption.value(batches[i].batchId, 0.0) > kStockQuantityTolerance) {
      return QStringLiteral("Items already sold, please delete sale rows first.");
    }
  }
  return std::nullopt;
}

// Adds up allocations over all sales, so two saved lines taking 2 and 3 from one batch give 5.
// Deleted sales and deleted or unsaved lines count for nothing, which is why removing the sale
// rows frees a purchase row for deletion.
BatchConsumptionMap StockBatchService::buildBatchConsumptionMap(const QList<Sale>& sales) const {
  BatchConsumptionMap consumption;
  for (const Sale& sale : sales) {
    if (sale.deleted) continue;
    for (const SaleLine& line : sale.lines) {
      if (line.deleted || !line.isSaved) continue;
      for (const StockBatchAllocation& a : line.stockBatchAllocations)
        consumption[a.batchId] += a.quantity;
    }
  }
  return consumption;
}
