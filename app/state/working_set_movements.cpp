// The stock movement indexes of the working set: by id, and a purchase row's movements by the
// row's source id, so that a row saved again finds what it must reverse without reading the
// movements of its whole purchase.
#include <algorithm>

#include "state/hash_util.h"
#include "state/working_set.h"

namespace {
// The source id of the purchase row a movement belongs to; none for any other movement.
QString purchaseRowKey(const StockMovement& movement) {
  if (movement.sourceType != StockMovementSourceType::purchase || movement.sourceLineId.isEmpty()) {
    return {};
  }
  return movement.sourceId + QStringLiteral("::") + movement.sourceLineId;
}
}  // namespace

void WorkingSet::rebuildMovementIndexes() {
  movementById.clear();
  movementById.reserve(stockMovements.size());
  movementsByPurchaseRow.clear();
  for (qsizetype i = 0; i < stockMovements.size(); ++i) {
    const StockMovement& movement = stockMovements.at(i);
    insertFirst(movementById, movement.movementId, i);
    const QString row = purchaseRowKey(movement);
    if (!row.isEmpty()) movementsByPurchaseRow[row].append(i);
  }
}

void WorkingSet::putMovement(StockMovement movement) {
  const QString row = purchaseRowKey(movement);
  const auto found = movementById.constFind(movement.movementId);
  if (found != movementById.cend()) {
    const qsizetype position = *found;
    const QString heldRow = purchaseRowKey(stockMovements.at(position));
    if (heldRow != row) {
      if (!heldRow.isEmpty()) removePosition(movementsByPurchaseRow, heldRow, position);
      if (!row.isEmpty()) {
        QList<qsizetype>& positions = movementsByPurchaseRow[row];
        positions.insert(std::lower_bound(positions.begin(), positions.end(), position), position);
      }
    }
    stockMovements[position] = std::move(movement);
    return;
  }
  const qsizetype position = stockMovements.size();
  movementById.insert(movement.movementId, position);
  if (!row.isEmpty()) movementsByPurchaseRow[row].append(position);
  stockMovements.append(std::move(movement));
}

void WorkingSet::dropLastMovement() {
  if (stockMovements.isEmpty()) return;
  const qsizetype last = stockMovements.size() - 1;
  const StockMovement& movement = stockMovements.at(last);
  const auto found = movementById.constFind(movement.movementId);
  if (found != movementById.cend() && *found == last) movementById.remove(movement.movementId);
  const QString row = purchaseRowKey(movement);
  if (!row.isEmpty()) removePosition(movementsByPurchaseRow, row, last);
  stockMovements.removeLast();
}

QList<StockMovement> WorkingSet::purchaseRowMovements(const QString& purchaseId,
                                                      const QString& lineId) const {
  QList<StockMovement> found;
  for (qsizetype position :
       movementsByPurchaseRow.value(purchaseId + QStringLiteral("::") + lineId)) {
    const StockMovement& movement = stockMovements.at(position);
    // Ids holding "::" could give one key to two rows: the movement's own fields decide.
    if (movement.sourceId == purchaseId && movement.sourceLineId == lineId) found.append(movement);
  }
  return found;
}
