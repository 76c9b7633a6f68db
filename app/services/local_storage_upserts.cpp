// Upserts of single records with audit stamping, and list upserts that stamp only the owner.
#include "services/local_storage_rules.h"
#include "services/local_storage_service.h"

using local_store::upsertAllByKey;
using local_store::upsertOneByKey;

void LocalStorageService::upsertSale(Sale& sale) {
  LocalDatabase& db = _getDb();
  upsertOneByKey(db, db.sales(), sale, _ownerUid(), &Sale::saleId, [](Sale& s, bool isNew) {
    // Allocations inside the lines are not stamped.
    RecordAuditStamper::stampAll(s.lines, isNew);
    RecordAuditStamper::stampAll(s.payments, isNew);
  });
}

void LocalStorageService::upsertPurchase(Purchase& purchase) {
  LocalDatabase& db = _getDb();
  upsertOneByKey(db, db.purchases(), purchase, _ownerUid(), &Purchase::purchaseId,
                 [](Purchase& p, bool isNew) { RecordAuditStamper::stampAll(p.lines, isNew); });
}

void LocalStorageService::upsertItem(Item& item) {
  LocalDatabase& db = _getDb();
  upsertOneByKey(db, db.items(), item, _ownerUid(), &Item::itemId);
}

void LocalStorageService::upsertStockBatch(StockBatch& batch) {
  LocalDatabase& db = _getDb();
  upsertOneByKey(db, db.stockBatchs(), batch, _ownerUid(), &StockBatch::batchId);
}

void LocalStorageService::upsertStockMovement(StockMovement& movement) {
  LocalDatabase& db = _getDb();
  upsertOneByKey(db, db.stockMovements(), movement, _ownerUid(), &StockMovement::movementId);
}

void LocalStorageService::saveItemEditHistory(ItemEditHistory& row) {
  LocalDatabase& db = _getDb();
  upsertOneByKey(db, db.itemEditHistorys(), row, _ownerUid(), &ItemEditHistory::editId);
}

void LocalStorageService::upsertSales(QList<Sale>& sales) {
  LocalDatabase& db = _getDb();
  upsertAllByKey(db, db.sales(), sales, [this] { return _ownerUid(); });
}

void LocalStorageService::upsertPurchases(QList<Purchase>& purchases) {
  LocalDatabase& db = _getDb();
  upsertAllByKey(db, db.purchases(), purchases, [this] { return _ownerUid(); });
}

void LocalStorageService::upsertStockBatches(QList<StockBatch>& batches) {
  LocalDatabase& db = _getDb();
  upsertAllByKey(db, db.stockBatchs(), batches, [this] { return _ownerUid(); });
}

void LocalStorageService::upsertStockMovements(QList<StockMovement>& movements) {
  LocalDatabase& db = _getDb();
  upsertAllByKey(db, db.stockMovements(), movements, [this] { return _ownerUid(); });
}
