#pragma once
// The unit price at which one item was last sold to one customer. The key is derived by the
// caller from the owner, the customer key and the item, so a newer price replaces the older.

#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/record_access.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

struct CustomerItemPrice {
  qint64 id = db::kAutoIncrement;
  // Always given: never drawn here.
  QString priceId;
  QString ownerUid;
  // The customer's id trimmed, or "RETAIL" when that is empty.
  QString customerKey;
  QString itemId;
  QString itemKey;
  QString itemName;
  double price = 0;
  DateTime createdAt = DateTime::defaultNow();
  DateTime updatedAt = DateTime::defaultNow();
  bool deleted = false;
  std::optional<DateTime> deletedAt;
  OptionalText createdByUserId;
  OptionalText createdByDeviceId;
  OptionalText createdByDeviceName;
  OptionalText updatedByUserId;
  OptionalText updatedByDeviceId;

  static const db::Schema<CustomerItemPrice>& schema();
  friend bool operator==(const CustomerItemPrice&, const CustomerItemPrice&) = default;
};

namespace CustomerItemPriceQueryFilter {
// Exact, case-sensitive equality of `itemId`.
db::Query<CustomerItemPrice>& itemIdEqualTo(db::Query<CustomerItemPrice>& query,
                                            const QString& itemId);
}  // namespace CustomerItemPriceQueryFilter
