/*
 * Keeps two hashes under the same key, one for a product's batches and one for when they were
 * cached; storing, removing and clearing change both, so neither holds a key the other lacks.
 */
#include "services/batch_query_service.h"

BatchQueryService& BatchQueryService::instance() {
  static BatchQueryService service;
  return service;
}

QString BatchQueryService::cacheKey(const QString& ownerUid, const QString& productName) {
  return ownerUid + QLatin1Char('_') + productName;
}

void BatchQueryService::clearAllCaches() {
  batches_.clear();
  cachedAt_.clear();
}

void BatchQueryService::removeCacheEntry(const QString& key) {
  batches_.remove(key);
  cachedAt_.remove(key);
}

void BatchQueryService::cache(const QString& key, const QList<StockBatch>& batches,
                              const DateTime& at) {
  batches_.insert(key, batches);
  cachedAt_.insert(key, at);
}
