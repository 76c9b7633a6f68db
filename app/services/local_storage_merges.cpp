// Merges of incoming rows (pulled from the cloud, or the business state's working set) into
// the scope owner's data, kind by kind under its rule. Nothing here audit-stamps.
#include "services/local_storage_rules.h"
#include "services/local_storage_service.h"

using local_store::mergeAccepts;
using local_store::mergeByKey;
using local_store::MergeRule;

namespace {

// An incoming sale that arrives without lines or payments keeps the stored ones; a non-empty
// incoming list always wins whole.
void preserveLocalSaleDetailsWhenRemoteIsEmpty(Sale& incoming, const std::optional<Sale>& stored) {
  if (!stored || incoming.deleted) return;
  if (incoming.lines.isEmpty() && !stored->lines.isEmpty()) incoming.lines = stored->lines;
  if (incoming.payments.isEmpty() && !stored->payments.isEmpty()) {
    incoming.payments = stored->payments;
  }
}

}  // namespace

void LocalStorageService::savePurchases(QList<Purchase>& purchases) {
  LocalDatabase& db = _getDb();
  if (purchases.isEmpty()) return;
  mergeByKey(db, db.purchases(), purchases, _ownerUid(), &Purchase::purchaseId,
             MergeRule::tombstoneSafe);
}

void LocalStorageService::saveStockBatches(QList<StockBatch>& batches) {
  LocalDatabase& db = _getDb();
  if (batches.isEmpty()) return;
  mergeByKey(db, db.stockBatchs(), batches, _ownerUid(), &StockBatch::batchId,
             MergeRule::tombstoneSafe);
}

void LocalStorageService::saveSales(QList<Sale>& sales, bool force) {
  LocalDatabase& db = _getDb();
  if (sales.isEmpty()) return;
  mergeByKey(db, db.sales(), sales, _ownerUid(), &Sale::saleId,
             [force](const std::optional<Sale>& stored, Sale& incoming) {
               if (!force) {
                 if (!mergeAccepts(MergeRule::tombstoneSafe, stored, incoming)) return false;
                 preserveLocalSaleDetailsWhenRemoteIsEmpty(incoming, stored);
                 return true;
               }
               preserveLocalSaleDetailsWhenRemoteIsEmpty(incoming, stored);
               return true;
             });
}

void LocalStorageService::saveItems(QList<Item>& items, bool force) {
  LocalDatabase& db = _getDb();
  if (items.isEmpty()) return;
  mergeByKey(db, db.items(), items, _ownerUid(), &Item::itemId,
             [force](const std::optional<Item>& stored, Item& incoming) {
               if (!force) return mergeAccepts(MergeRule::deletionFriendly, stored, incoming);
               // A code-login device takes the cloud's items whatever their times, but a local
               // deletion still holds against a live row.
               if (incoming.deleted) return true;
               return !(stored && stored->deleted);
             });
}

void LocalStorageService::saveStockMovements(QList<StockMovement>& movements) {
  LocalDatabase& db = _getDb();
  if (movements.isEmpty()) return;
  mergeByKey(db, db.stockMovements(), movements, _ownerUid(), &StockMovement::movementId,
             MergeRule::newerOnly);
}

void LocalStorageService::saveItemEditHistories(QList<ItemEditHistory>& rows) {
  LocalDatabase& db = _getDb();
  db.write([&] {
    for (ItemEditHistory& row : rows) row.ownerUid = _ownerUid();
    if (!rows.isEmpty()) db.itemEditHistorys().putAllByKey(rows);
  });
}
