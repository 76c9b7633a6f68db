/*
 * Checks that the batch cache takes its keys literally and that its two maps, batches and times,
 * lose an entry together.
 */
#include <gtest/gtest.h>

#include "services/batch_query_service.h"

TEST(BatchQueryService, ForgetsOneProductByItsExactKeyOrEverything) {
  auto& cache = BatchQueryService::instance();
  // The instance is shared by the whole process, so entries left by earlier use are cleared first.
  cache.clearAllCaches();
  const DateTime at = DateTime::local(2026, 1, 1);
  const QString sugar =
      BatchQueryService::cacheKey(QStringLiteral("owner"), QStringLiteral("Sugar "));
  const QString lowerSugar =
      BatchQueryService::cacheKey(QStringLiteral("owner"), QStringLiteral("sugar"));
  EXPECT_EQ(sugar, QStringLiteral("owner_Sugar "));  // no trimming, no case folding
  cache.cache(sugar, {StockBatch{.productName = QStringLiteral("Sugar ")}}, at);
  cache.cache(lowerSugar, {}, at);

  // The two keys differ only in case and a trailing space, so removing one must leave the other.
  cache.removeCacheEntry(lowerSugar);
  EXPECT_TRUE(cache.cachedBatches().contains(sugar));
  EXPECT_FALSE(cache.cachedBatches().contains(lowerSugar));
  EXPECT_FALSE(cache.cachedAt().contains(lowerSugar));

  cache.clearAllCaches();
  EXPECT_TRUE(cache.cachedBatches().isEmpty());
  EXPECT_TRUE(cache.cachedAt().isEmpty());
}
