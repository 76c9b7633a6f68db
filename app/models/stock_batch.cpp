/*
 * Derives how much of a batch is used up, names its source type and maps the batch to its table.
 * Availability and consumption are computed from remainingQuantity, totalQuantity and `deleted` on
 * each call, and the schema exposes them as derived columns through the same methods. Both stock
 * tests share one tolerance, so a tiny remainder counts as nothing left.
 */
#include "models/stock_batch.h"

#include "core/number_text.h"

QString stockSourceTypeName(StockSourceType type) {
  switch (type) {
    case StockSourceType::purchase:
      return QStringLiteral("purchase");
    case StockSourceType::manualAdd:
      return QStringLiteral("manualAdd");
    case StockSourceType::adjustment:
      return QStringLiteral("adjustment");
  }
  // A value outside the enumerators is named like a purchase, the same fallback that
  // stockSourceTypeFromIndex() and the schema use.
  return QStringLiteral("purchase");
}

QString toString(StockSourceType type) {
  return QStringLiteral("StockSourceType.") + stockSourceTypeName(type);
}

// The range is checked before the cast, so a negative or too large index becomes purchase instead
// of an enum value that no switch handles.
StockSourceType stockSourceTypeFromIndex(int index) {
  if (index < 0 || index >= kStockSourceTypeCount) return StockSourceType::purchase;
  return static_cast<StockSourceType>(index);
}

// Ignores `deleted`, so this is not the opposite of isAvailable(): a deleted batch with stock left
// is neither available nor fully consumed. A remainder exactly at the tolerance counts as
// consumed.
bool StockBatch::isFullyConsumed() const { return remainingQuantity <= kStockQuantityTolerance; }

bool StockBatch::isAvailable() const {
  return !deleted && remainingQuantity > kStockQuantityTolerance;
}

double StockBatch::consumedQuantity() const { return totalQuantity - remainingQuantity; }

// Returns a fraction, not a number out of 100: with a total of 40 and 10 remaining it gives 30 /
// 40 = 0.75. It falls below 0 if more remains than the total.
double StockBatch::consumptionPercent() const {
  // The test keeps out division by zero, and a negative or NaN total also ends up at 0.
  if (totalQuantity > 0) return (totalQuantity - remainingQuantity) / totalQuantity;
  return 0;
}

// Gives the remaining and total quantity as a pair and joins source type and id with '#', as in
// "purchase#p7". It calls stockSourceTypeName() because inside the struct this member hides the
// free toString(), which would also add a prefix.
QString StockBatch::toString() const {
  return QStringLiteral("StockBatch(id: ") + batchId + QStringLiteral(", product: ") + productName +
         QStringLiteral(", remaining: ") + numberText(remainingQuantity) + QLatin1Char('/') +
         numberText(totalQuantity) + QStringLiteral(", source: ") +
         stockSourceTypeName(sourceType) + QLatin1Char('#') + sourceId + QLatin1Char(')');
}

const db::Schema<StockBatch>& StockBatch::schema() {
  using B = StockBatch;
  // The derived columns take a function of the batch instead of a member pointer, so they have no
  // field to be set by hand. The source type is given its count and purchase as the fallback.
  static const auto schema =
      db::Schema<B>(QStringLiteral("StockBatch"))
          .localId(&B::id)
          .text(QStringLiteral("batchId"), &B::batchId)
          .text(QStringLiteral("category"), &B::category)
          .derivedReal(QStringLiteral("consumedQuantity"),
                       [](const B& b) { return b.consumedQuantity(); })
          .derivedReal(QStringLiteral("consumptionPercent"),
                       [](const B& b) { return b.consumptionPercent(); })
          .real(QStringLiteral("costPrice"), &B::costPrice)
          .dateTime(QStringLiteral("createdAt"), &B::createdAt)
          .text(QStringLiteral("createdByDeviceId"), &B::createdByDeviceId)
          .text(QStringLiteral("createdByDeviceName"), &B::createdByDeviceName)
          .text(QStringLiteral("createdByUserId"), &B::createdByUserId)
          .boolean(QStringLiteral("deleted"), &B::deleted)
          .dateTime(QStringLiteral("deletedAt"), &B::deletedAt)
          .derivedBool(QStringLiteral("isAvailable"), [](const B& b) { return b.isAvailable(); })
          .derivedBool(QStringLiteral("isFullyConsumed"),
                       [](const B& b) { return b.isFullyConsumed(); })
          .text(QStringLiteral("ownerUid"), &B::ownerUid)
          .text(QStringLiteral("productName"), &B::productName)
          .real(QStringLiteral("remainingQuantity"), &B::remainingQuantity)
          .text(QStringLiteral("sourceId"), &B::sourceId)
          .enumeration(QStringLiteral("sourceType"), &B::sourceType, kStockSourceTypeCount,
                       StockSourceType::purchase)
          .real(QStringLiteral("totalQuantity"), &B::totalQuantity)
          .dateTime(QStringLiteral("updatedAt"), &B::updatedAt)
          .text(QStringLiteral("updatedByDeviceId"), &B::updatedByDeviceId)
          .text(QStringLiteral("updatedByUserId"), &B::updatedByUserId)
          .key(QStringLiteral("batchId"))
          .index({QStringLiteral("ownerUid")})
          .index({QStringLiteral("productName")})
          .index({QStringLiteral("sourceType")})
          .index({QStringLiteral("sourceId")})
          .index({QStringLiteral("createdAt")})
          .index({QStringLiteral("updatedAt")})
          .index({QStringLiteral("deleted")});
  return schema;
}

namespace StockBatchQueryFilter {
db::Query<StockBatch>& ownerUidEqualTo(db::Query<StockBatch>& query, const QString& ownerUid) {
  return query.ownerUidEqualTo(ownerUid);
}
// Takes no value to compare with; which state is matched is left to the query's own
// deletedEqualTo().
db::Query<StockBatch>& deletedEqualTo(db::Query<StockBatch>& query) {
  return query.deletedEqualTo();
}
}  // namespace StockBatchQueryFilter
