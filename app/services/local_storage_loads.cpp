// Record loads of the scope owner: the working-set loads, the sync loads and keyed lookups.
#include "services/local_storage_rules.h"
#include "services/local_storage_service.h"

using local_store::Order;
using local_store::ownedRows;
using local_store::ownedRowsChangedAfter;

QList<Item> LocalStorageService::loadItems() {
  LocalDatabase& db = _getDb();
  return ownedRows(db.items(), _ownerUid(), false);
}

QList<Sale> LocalStorageService::loadSales() {
  LocalDatabase& db = _getDb();
  return ownedRows(db.sales(), _ownerUid(), false);
}

QList<Purchase> LocalStorageService::loadPurchases() {
  LocalDatabase& db = _getDb();
  // Kept as it always worked: without a scope it reads the rows of the empty owner.
  return ownedRows(db.purchases(), currentOwnerUid().value_or(QString()), false);
}

QList<StockBatch> LocalStorageService::loadStockBatches() {
  LocalDatabase& db = _getDb();
  return ownedRows(db.stockBatchs(), _ownerUid(), false);
}

QList<StockMovement> LocalStorageService::loadStockMovements() {
  LocalDatabase& db = _getDb();
  return ownedRows(db.stockMovements(), _ownerUid(), true);
}

QList<ItemEditHistory> LocalStorageService::loadItemEditHistory() {
  LocalDatabase& db = _getDb();
  return ownedRows(db.itemEditHistorys(), _ownerUid(), true);
}

QList<Item> LocalStorageService::loadAllItemsForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.items(), _ownerUid(), cutoff);
}

QList<Purchase> LocalStorageService::loadAllPurchasesForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.purchases(), _ownerUid(), cutoff);
}

QList<Sale> LocalStorageService::loadAllSalesForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.sales(), _ownerUid(), cutoff);
}

QList<StockBatch> LocalStorageService::loadAllStockBatchesForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.stockBatchs(), _ownerUid(), cutoff);
}

QList<StockMovement> LocalStorageService::loadAllStockMovementsForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.stockMovements(), _ownerUid(), cutoff);
}

QList<ItemEditHistory> LocalStorageService::loadAllItemEditHistoryForSync(const DateTime& cutoff) {
  LocalDatabase& db = _getDb();
  return ownedRowsChangedAfter(db.itemEditHistorys(), _ownerUid(), cutoff,
                               QStringLiteral("editedAt"));
}

std::optional<Sale> LocalStorageService::loadSaleBySaleId(const QString& saleId) {
  const QString id = saleId.trimmed();
  if (id.isEmpty()) return std::nullopt;
  LocalDatabase& db = _getDb();
  const QString owner = _ownerUid();
  std::optional<Sale> sale = db.sales().getByKey(id);
  if (!sale || sale->ownerUid != owner) return std::nullopt;
  return sale;
}

QList<StockMovement> LocalStorageService::loadStockMovementsForSource(
    const QString& sourceId, const std::optional<QString>& sourceLineId,
    StockMovementSourceType sourceType) {
  LocalDatabase& db = _getDb();
  auto query = db.stockMovements().filter();
  query.ownerUidEqualTo(_ownerUid());
  StockMovementQueryFilter::sourceTypeEqualTo(query, sourceType);
  StockMovementQueryFilter::sourceIdEqualTo(query, sourceId);
  QList<StockMovement> movements = query.findAll();
  const QString lineId = sourceLineId.value_or(QString()).trimmed();
  if (lineId.isEmpty()) return movements;
  QList<StockMovement> ofLine;
  for (StockMovement& movement : movements) {
    if (movement.sourceLineId == lineId) ofLine.append(std::move(movement));
  }
  return ofLine;
}
