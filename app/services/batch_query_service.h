#pragma once
// The process-wide per-product stock-batch cache. Nothing fills it today; the business state
// empties it whenever it drops its working set and forgets one product when its batches change,
// so a cached list can never outlive the batches it was read from.

#include <QHash>
#include <QList>
#include <QString>

#include "core/date_time.h"
#include "models/stock_batch.h"

class BatchQueryService {
 public:
  static BatchQueryService& instance();

  // Owner uid, "_" and product name, joined without trimming or case folding.
  static QString cacheKey(const QString& ownerUid, const QString& productName);

  void clearAllCaches();
  // Forgets one product's cached batches and when they were cached.
  void removeCacheEntry(const QString& key);

  const QHash<QString, QList<StockBatch>>& cachedBatches() const { return batches_; }
  const QHash<QString, DateTime>& cachedAt() const { return cachedAt_; }
  void cache(const QString& key, const QList<StockBatch>& batches, const DateTime& at);

 private:
  BatchQueryService() = default;

  QHash<QString, QList<StockBatch>> batches_;
  QHash<QString, DateTime> cachedAt_;
};
