#include "models/stock_movement.h"

#include <QSet>
#include <cmath>

QString stockMovementTypeName(StockMovementType type) {
  switch (type) {
    case StockMovementType::stockIn:
      return QStringLiteral("stockIn");
    case StockMovementType::stockOut:
      return QStringLiteral("stockOut");
    case StockMovementType::adjustmentIn:
      return QStringLiteral("adjustmentIn");
    case StockMovementType::adjustmentOut:
      return QStringLiteral("adjustmentOut");
    case StockMovementType::reversal:
      return QStringLiteral("reversal");
  }
  return QStringLiteral("stockIn");
}

QString stockMovementSourceTypeName(StockMovementSourceType type) {
  switch (type) {
    case StockMovementSourceType::purchase:
      return QStringLiteral("purchase");
    case StockMovementSourceType::sale:
      return QStringLiteral("sale");
    case StockMovementSourceType::manualItem:
      return QStringLiteral("manualItem");
    case StockMovementSourceType::adjustment:
      return QStringLiteral("adjustment");
    case StockMovementSourceType::system:
      return QStringLiteral("system");
  }
  return QStringLiteral("purchase");
}

QString toString(StockMovementType type) {
  return QStringLiteral("StockMovementType.") + stockMovementTypeName(type);
}

QString toString(StockMovementSourceType type) {
  return QStringLiteral("StockMovementSourceType.") + stockMovementSourceTypeName(type);
}

bool StockMovement::isOutbound() const {
  return type == StockMovementType::stockOut || type == StockMovementType::adjustmentOut;
}

const db::Schema<StockMovement>& StockMovement::schema() {
  using M = StockMovement;
  static const auto schema =
      db::Schema<M>(QStringLiteral("StockMovement"))
          .localId(&M::id)
          .text(QStringLiteral("category"), &M::category)
          .text(QStringLiteral("commandUuid"), &M::commandUuid)
          .dateTime(QStringLiteral("createdAt"), &M::createdAt)
          .text(QStringLiteral("createdByDeviceId"), &M::createdByDeviceId)
          .text(QStringLiteral("createdByDeviceName"), &M::createdByDeviceName)
          .text(QStringLiteral("createdByUserId"), &M::createdByUserId)
          .derivedBool(QStringLiteral("isOutbound"), [](const M& m) { return m.isOutbound(); })
          .text(QStringLiteral("itemId"), &M::itemId)
          .text(QStringLiteral("movementId"), &M::movementId)
          .text(QStringLiteral("note"), &M::note)
          .dateTime(QStringLiteral("occurredAt"), &M::occurredAt)
          .text(QStringLiteral("ownerUid"), &M::ownerUid)
          .text(QStringLiteral("productName"), &M::productName)
          .real(QStringLiteral("quantity"), &M::quantity, 0.0)
          .text(QStringLiteral("relatedBatchId"), &M::relatedBatchId)
          .text(QStringLiteral("reversesMovementId"), &M::reversesMovementId)
          .text(QStringLiteral("sourceId"), &M::sourceId)
          .text(QStringLiteral("sourceLineId"), &M::sourceLineId)
          .enumeration(QStringLiteral("sourceType"), &M::sourceType, kStockMovementSourceTypeCount,
                       StockMovementSourceType::purchase)
          .enumeration(QStringLiteral("type"), &M::type, kStockMovementTypeCount,
                       StockMovementType::stockIn)
          .real(QStringLiteral("unitCost"), &M::unitCost, 0.0)
          .real(QStringLiteral("unitSalePrice"), &M::unitSalePrice, 0.0)
          .dateTime(QStringLiteral("updatedAt"), &M::updatedAt)
          .text(QStringLiteral("updatedByDeviceId"), &M::updatedByDeviceId)
          .text(QStringLiteral("updatedByUserId"), &M::updatedByUserId)
          // Only the indexes a query reads: every index costs file space on each movement
          // saved. The owner's rows (loads, the sync cursor's changes, the wipe) go through
          // `ownerUid`, the movements of one sale or purchase through `sourceId`.
          .key(QStringLiteral("movementId"))
          .index({QStringLiteral("ownerUid")})
          .index({QStringLiteral("sourceId")});
  return schema;
}

namespace StockMovementQueryFilter {
db::Query<StockMovement>& ownerUidEqualTo(db::Query<StockMovement>& query,
                                          const QString& ownerUid) {
  return query.ownerUidEqualTo(ownerUid);
}
db::Query<StockMovement>& sourceIdEqualTo(db::Query<StockMovement>& query,
                                          const QString& sourceId) {
  return query.equalTo(QStringLiteral("sourceId"), sourceId);
}
db::Query<StockMovement>& sourceTypeEqualTo(db::Query<StockMovement>& query,
                                            StockMovementSourceType sourceType) {
  return query.equalTo(QStringLiteral("sourceType"), static_cast<qint64>(sourceType));
}
}  // namespace StockMovementQueryFilter

namespace StockMovementByIndex {
std::optional<StockMovement> getByMovementId(db::Collection<StockMovement>& collection,
                                             const QString& movementId) {
  return collection.getByKey(movementId);
}
qint64 putByMovementId(db::Collection<StockMovement>& collection, StockMovement& movement) {
  return collection.putByKey(movement);
}
QList<qint64> putAllByMovementId(db::Collection<StockMovement>& collection,
                                 QList<StockMovement>& movements) {
  return collection.putAllByKey(movements);
}
}  // namespace StockMovementByIndex

QString reversalNote(StockReversalReason reason) {
  switch (reason) {
    case StockReversalReason::saleDeleted:
      return QStringLiteral("Sale deleted; reversing stock-out movements");
    case StockReversalReason::saleEdited:
      return QStringLiteral("Sale edited; reversing previous stock-out movements");
    case StockReversalReason::customerDeleted:
      return QStringLiteral("Customer deleted; reversing related sale stock-out movements");
    case StockReversalReason::partyDeletedSales:
      return QStringLiteral("Party deleted; reversing related sale stock-out movements");
    case StockReversalReason::itemDeletedSales:
      return QStringLiteral("Item deleted; reversing related sale stock-out movements");
    case StockReversalReason::itemDeletedManual:
      return QStringLiteral("Item deleted; reversing manual item stock movements");
    case StockReversalReason::purchaseDeleted:
      return QStringLiteral("Purchase deleted; reversing stock-in movements");
    case StockReversalReason::partyDeletedPurchases:
      return QStringLiteral("Party deleted; reversing related purchase stock-in movements");
    case StockReversalReason::purchaseLineRemoved:
      return QStringLiteral("Purchase line removed; reversing stock-in movement");
    case StockReversalReason::purchaseLineUpdated:
      return QStringLiteral("Purchase inventory line updated; reversing previous stock-in");
  }
  return {};
}

QList<StockMovement> buildStockMovementReversals(const QList<StockMovement>& sourceMovements,
                                                 const QString& lineKey, StockReversalReason reason,
                                                 const QString& commandUuid) {
  const QString note = reversalNote(reason);
  const QString line = lineKey.trimmed();
  QList<const StockMovement*> loaded;
  for (const StockMovement& m : sourceMovements) {
    if (line.isEmpty() || m.sourceLineId == line) loaded.append(&m);
  }
  QSet<QString> alreadyReversed;
  for (const StockMovement* m : loaded) {
    if (m->type == StockMovementType::reversal) alreadyReversed.insert(m->reversesMovementId);
  }

  QList<StockMovement> reversals;
  for (const StockMovement* m : loaded) {
    if (m->type == StockMovementType::reversal || alreadyReversed.contains(m->movementId)) continue;
    const DateTime now = DateTime::now();
    reversals.append(StockMovement{.movementId = newId(),
                                   .ownerUid = m->ownerUid,
                                   .itemId = m->itemId,
                                   .productName = m->productName,
                                   .category = m->category,
                                   .type = StockMovementType::reversal,
                                   .sourceType = m->sourceType,
                                   .sourceId = m->sourceId,
                                   .sourceLineId = m->sourceLineId,
                                   .reversesMovementId = m->movementId,
                                   .relatedBatchId = m->relatedBatchId,
                                   .commandUuid = commandUuid,
                                   .quantity = std::fabs(m->quantity),
                                   .unitCost = m->unitCost,
                                   .unitSalePrice = m->unitSalePrice,
                                   .note = note,
                                   .occurredAt = now,
                                   .createdAt = now,
                                   .updatedAt = now});
  }
  return reversals;
}
