#pragma once
// One manual edit of an item's quantity or price, kept for the inventory ledger.

#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "core/record_access.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

struct ItemEditHistory {
  qint64 id = db::kAutoIncrement;
  QString editId = defaultKey();
  QString ownerUid;
  QString itemId;
  QString itemName;
  double previousQuantity = 0;
  double newQuantity = 0;
  double previousPrice = 0;
  double newPrice = 0;
  DateTime editedAt = DateTime::defaultNow();
  OptionalText createdByUserId;
  OptionalText createdByDeviceId;
  OptionalText createdByDeviceName;
  OptionalText updatedByUserId;
  OptionalText updatedByDeviceId;

  double quantityDelta() const;
  double priceDelta() const;
  // No tolerance: any positive difference is an increase; a not-a-number one is neither.
  bool isQuantityIncrease() const;
  bool isQuantityDecrease() const;

  static const db::Schema<ItemEditHistory>& schema();
  friend bool operator==(const ItemEditHistory&, const ItemEditHistory&) = default;
};

namespace ItemEditHistoryQueryFilter {
db::Query<ItemEditHistory>& ownerUidEqualTo(db::Query<ItemEditHistory>& query,
                                            const QString& ownerUid);
}  // namespace ItemEditHistoryQueryFilter
