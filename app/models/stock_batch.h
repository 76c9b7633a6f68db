#pragma once
// One first-in-first-out cost layer of an item's stock, and its stored form.

#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "core/record_access.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

// What created a batch. Stored as its index; cloud rows carry the bare name.
enum class StockSourceType { purchase, manualAdd, adjustment };

inline constexpr int kStockSourceTypeCount = 3;

// Stock quantities within this of each other (or of zero) count as equal: it absorbs the
// rounding of quantities entered with up to three decimals.
inline constexpr double kStockQuantityTolerance = 0.001;

// "StockSourceType." followed by the name.
QString toString(StockSourceType type);
// The bare name ("manualAdd"), as written in text forms and cloud rows.
QString stockSourceTypeName(StockSourceType type);
// An index outside the enumeration reads as `purchase`, as the store does.
StockSourceType stockSourceTypeFromIndex(int index);

struct StockBatch {
  qint64 id = db::kAutoIncrement;
  QString batchId = defaultKey();
  QString ownerUid;
  QString productName;
  QString category;
  double totalQuantity = 0;
  double remainingQuantity = 0;
  StockSourceType sourceType = StockSourceType::purchase;
  QString sourceId;
  double costPrice = 0;
  DateTime createdAt = DateTime::defaultNow();
  DateTime updatedAt = DateTime::defaultNow();
  bool deleted = false;
  std::optional<DateTime> deletedAt;
  OptionalText createdByUserId;
  OptionalText createdByDeviceId;
  OptionalText createdByDeviceName;
  OptionalText updatedByUserId;
  OptionalText updatedByDeviceId;

  // A remainder within the stock tolerance counts as nothing left.
  bool isFullyConsumed() const;
  bool isAvailable() const;
  double consumedQuantity() const;
  // A fraction between 0 and 1 (not a percentage); 0 for a batch that started empty.
  double consumptionPercent() const;

  QString toString() const;

  static const db::Schema<StockBatch>& schema();
  friend bool operator==(const StockBatch&, const StockBatch&) = default;
};

namespace StockBatchQueryFilter {
db::Query<StockBatch>& ownerUidEqualTo(db::Query<StockBatch>& query, const QString& ownerUid);
// Live batches only (`deleted` is false).
db::Query<StockBatch>& deletedEqualTo(db::Query<StockBatch>& query);
}  // namespace StockBatchQueryFilter
