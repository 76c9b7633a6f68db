#pragma once
// A stocked product with the history of the prices its purchase lines set.

#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "core/record_access.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

// The price one purchase line set for an item; lives only inside Item::priceHistory.
struct ItemPriceEntry {
  QString purchaseId;
  QString purchaseLineId;
  QString purchaseLineProduct;
  double price = 0;
  double quantity = 0;
  DateTime timestamp = DateTime::defaultNow();

  static const db::Schema<ItemPriceEntry>& schema();
  friend bool operator==(const ItemPriceEntry&, const ItemPriceEntry&) = default;
};

struct Item {
  qint64 id = db::kAutoIncrement;
  QString itemId = defaultKey();
  QString ownerUid;
  QString name;
  QString category;
  double quantity = 0;
  double price = 0;
  DateTime createdAt = DateTime::defaultNow();
  DateTime updatedAt = DateTime::defaultNow();
  bool deleted = false;
  std::optional<DateTime> deletedAt;
  // Empty for an item created by hand.
  QString sourcePurchaseId;
  // In the order entries were recorded; "newest" is decided by timestamp, not position.
  QList<ItemPriceEntry> priceHistory;
  OptionalText createdByUserId;
  OptionalText createdByDeviceId;
  OptionalText createdByDeviceName;
  OptionalText updatedByUserId;
  OptionalText updatedByDeviceId;
  qint64 reviewStatus = 0;
  OptionalText pendingByUserId;
  OptionalText pendingByDeviceName;
  std::optional<DateTime> pendingAt;
  OptionalText preEditSnapshotJson;

  // Records the entry as the newest, stamped now, replacing any entry of the same purchase line.
  void addPriceEntry(ItemPriceEntry entry);
  // Drops the entries of a purchase (of one of its lines when `lineId` is not empty) and gives
  // the price of the newest remaining entry, or 0 when none remains.
  double removePriceEntry(const QString& purchaseId, const QString& lineId);
  // The price before the newest one; none with fewer than two entries.
  std::optional<double> previousPrice() const;

  static const db::Schema<Item>& schema();
  friend bool operator==(const Item&, const Item&) = default;
};

namespace ItemQueryFilter {
db::Query<Item>& ownerUidEqualTo(db::Query<Item>& query, const QString& ownerUid);
// Live items only (`deleted` is false).
db::Query<Item>& deletedEqualTo(db::Query<Item>& query);
}  // namespace ItemQueryFilter
