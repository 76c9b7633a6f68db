#pragma once
// One line of the append-only stock ledger, its stored form, and the rule that undoes the
// movements of a source with reversal movements.

#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "core/record_access.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

enum class StockMovementType { stockIn, stockOut, adjustmentIn, adjustmentOut, reversal };
inline constexpr int kStockMovementTypeCount = 5;

enum class StockMovementSourceType { purchase, sale, manualItem, adjustment, system };
inline constexpr int kStockMovementSourceTypeCount = 5;

// "StockMovementType." / "StockMovementSourceType." followed by the member name.
QString toString(StockMovementType type);
QString toString(StockMovementSourceType type);
// Bare member names, as cloud rows carry them.
QString stockMovementTypeName(StockMovementType type);
QString stockMovementSourceTypeName(StockMovementSourceType type);

struct StockMovement {
  qint64 id = db::kAutoIncrement;
  QString movementId = defaultKey();
  QString ownerUid;
  // Empty on movements of sale lines.
  QString itemId;
  QString productName;
  QString category;
  StockMovementType type = StockMovementType::stockIn;
  StockMovementSourceType sourceType = StockMovementSourceType::purchase;
  QString sourceId;
  QString sourceLineId;
  // For a reversal, the movement it undoes.
  QString reversesMovementId;
  // May be empty.
  QString relatedBatchId;
  QString commandUuid;
  // A magnitude: the direction comes from `type`.
  double quantity = 0;
  double unitCost = 0;
  double unitSalePrice = 0;
  QString note;
  DateTime occurredAt = DateTime::defaultNow();
  DateTime createdAt = DateTime::defaultNow();
  DateTime updatedAt = DateTime::defaultNow();
  OptionalText createdByUserId;
  OptionalText createdByDeviceId;
  OptionalText createdByDeviceName;
  OptionalText updatedByUserId;
  OptionalText updatedByDeviceId;

  // A reversal is never outbound, whatever it undoes.
  bool isOutbound() const;

  static const db::Schema<StockMovement>& schema();
  friend bool operator==(const StockMovement&, const StockMovement&) = default;
};

namespace StockMovementQueryFilter {
db::Query<StockMovement>& ownerUidEqualTo(db::Query<StockMovement>& query, const QString& ownerUid);
db::Query<StockMovement>& sourceIdEqualTo(db::Query<StockMovement>& query, const QString& sourceId);
db::Query<StockMovement>& sourceTypeEqualTo(db::Query<StockMovement>& query,
                                            StockMovementSourceType sourceType);
}  // namespace StockMovementQueryFilter

// Why the movements of a source are undone; each has its fixed note text.
enum class StockReversalReason {
  saleDeleted,
  saleEdited,
  customerDeleted,
  partyDeletedSales,
  itemDeletedSales,
  itemDeletedManual,
  purchaseDeleted,
  partyDeletedPurchases,
  purchaseLineRemoved,
  purchaseLineUpdated,
};

// The text written into a reversal's `note`.
QString reversalNote(StockReversalReason reason);

// The reversal movements that undo `sourceMovements` (the owner's movements of one source type
// and key, as the store loads them). With a `lineKey` that is not blank only the movements of
// that line (trimmed) are undone. Reversals and movements some reversal already names are
// skipped, so undoing the same source twice makes nothing the second time. The result is not
// stored; the caller records it.
QList<StockMovement> buildStockMovementReversals(const QList<StockMovement>& sourceMovements,
                                                 const QString& lineKey, StockReversalReason reason,
                                                 const QString& commandUuid);
