// The large working-set loads, read side by side on read-only connections of their own.
#include <future>
#include <memory>

#include "services/local_storage_service.h"

namespace {
// Runs `read` on a worker thread with a read-only connection of its own, opened and closed
// there. The future's destructor waits for the thread, so the caller's references stay valid
// even when it leaves by an exception.
template <class Read>
auto readOnWorker(const db::Database& database, Read read) {
  return std::async(std::launch::async, [&database, read] {
    const std::unique_ptr<db::Database> connection = database.openReadOnly();
    return read(*connection);
  });
}
}  // namespace

LocalStorageService::SalesAndStock LocalStorageService::loadSalesAndStock() {
  LocalDatabase& db = _getDb();
  if (db.database().inTransaction()) {
    return SalesAndStock{loadSales(), loadStockBatches(), loadStockMovements()};
  }
  const QString owner = _ownerUid();
  auto movements = readOnWorker(db.database(), [&db, owner](db::Database& connection) {
    return _allStockMovements(db, owner, &connection);
  });
  auto batches = readOnWorker(db.database(), [&db, owner](db::Database& connection) {
    return _liveStockBatches(db, owner, &connection);
  });
  SalesAndStock loaded;
  loaded.sales = loadSales();
  loaded.stockBatches = batches.get();
  loaded.stockMovements = movements.get();
  return loaded;
}
