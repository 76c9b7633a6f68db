// Stock movements, their reversals, item quantities that follow the batches, and the start-up
// repair of batch remainders.
#include <QSet>
#include <cmath>

#include "services/batch_query_service.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/item_key.h"
#include "state/validators.h"
#include "state/working_set_journal.h"

namespace {
constexpr double kQuantityTolerance = 0.000001;
// Wider than the item tolerance: a difference of 0.0005 leaves a batch remainder alone but is
// enough to rewrite an item quantity.
constexpr double kRemainderTolerance = 0.001;

bool differs(double a, double b, double tolerance) {
  // Comparisons with NaN are false, so without the two tests a NaN quantity would pass as equal
  // and never be corrected.
  return std::isnan(a) || std::isnan(b) || std::fabs(a - b) > tolerance;
}
}  // namespace

// Stamps a copy of the movements with the owner and the running command, then stores and caches
// that copy; the caller's list stays unchanged. Without an owner or movements it does nothing.
void AppState::_recordStockMovements(const QList<StockMovement>& movements) {
  const QString scope = _ownerUidOrEmpty();
  if (scope.isEmpty() || movements.isEmpty()) return;
  const QString commandUuid = ports_.engine ? ports_.engine->currentCommandUuid() : QString();
  QList<StockMovement> stamped = movements;
  for (StockMovement& movement : stamped) {
    movement.ownerUid = scope;
    movement.commandUuid = commandUuid;
    // Held as a magnitude, so -3 becomes 3; readers must take the direction from the movement's
    // type, not its sign.
    movement.quantity = std::fabs(movement.quantity) + 0.0;
  }
  // The store is written first, so a write that throws is not followed by caching movements the
  // store lacks.
  _allOrNothing([&] {
    storage().upsertStockMovements(stamped);
    _cacheStockMovements(stamped);
  });
}

void AppState::_cacheStockMovements(const QList<StockMovement>& movements) {
  for (const StockMovement& movement : movements) {
    if (journal_) {
      const auto held = ws_.movementById.constFind(movement.movementId);
      // The held movement goes to the journal before putMovement replaces it; the other order
      // would record the new state as the old one. An id not held yet has no earlier state to
      // keep.
      if (held != ws_.movementById.cend()) journal_->keepMovement(ws_, *held);
    }
    ws_.putMovement(movement);
  }
}

// Loads the movements of a source, builds their reversals and records them as further movements,
// so they get the same owner stamp and caching as others. A missing or blank line id means the
// whole source.
void AppState::_recordStockMovementReversals(StockReversalReason reason, const QString& sourceId,
                                             StockMovementSourceType sourceType,
                                             const std::optional<QString>& sourceLineId) {
  const QString line = sourceLineId.value_or(QString()).trimmed();
  // A purchase row's own movements are held under the row: a long purchase saved row by row
  // reads each row's, not every movement of the purchase for each row.
  const bool purchaseRow = sourceType == StockMovementSourceType::purchase && !line.isEmpty();
  const QList<StockMovement> loaded =
      purchaseRow
          ? ws_.purchaseRowMovements(sourceId, line)
          : storage().loadStockMovementsForSource(
                sourceId, line.isEmpty() ? std::nullopt : std::optional<QString>(line), sourceType);
  const QString commandUuid = ports_.engine ? ports_.engine->currentCommandUuid() : QString();
  const QList<StockMovement> reversals =
      buildStockMovementReversals(loaded, line, reason, commandUuid);
  if (!reversals.isEmpty()) _recordStockMovements(reversals);
}

void AppState::_clearBatchCachesForProducts(const QStringList& productNames) {
  const QString scope = _ownerUidOrEmpty();
  if (scope.isEmpty()) return;
  QSet<QString> seen;
  for (const QString& raw : productNames) {
    const QString name = Validators::sanitizeString(raw);
    // Repeats are dropped after sanitizing, so two spellings that sanitize alike clear one cache
    // entry once.
    if (name.isEmpty() || seen.contains(name)) continue;
    seen.insert(name);
    BatchQueryService::instance().removeCacheEntry(BatchQueryService::cacheKey(scope, name));
  }
}

// Sets each live item's quantity to the sum of the remainders of the live batches under its key.
// Batches of 4 and 2.5 with a deleted one of 3 give 6.5; a key with no batches gives 0. The held
// batches must therefore be up to date before this is called.
void AppState::_recalculateItemQuantitiesFromFifoLayers(const QStringList& productNames) {
  // A set, so names that share a key are summed and written once.
  QSet<QString> keys;
  for (const QString& name : productNames) {
    const QString key = itemKeyOf(name);
    if (!key.isEmpty()) keys.insert(key);
  }
  QList<Item> changed;
  const DateTime changedAt = now();
  for (const QString& key : keys) {
    double sum = 0;
    // Read through const access: nothing here changes a batch.
    for (qsizetype position : ws_.batchesByKey.value(key)) {
      const StockBatch& batch = ws_.stockBatches.at(position);
      if (!batch.deleted) sum += batch.remainingQuantity;
    }
    // Remainders that add up to less than nothing, such as -2, show as 0 on the item.
    const double quantity = sum < 0 ? 0 : sum;
    for (qsizetype position : ws_.itemsByKey.value(key)) {
      const Item& held = ws_.items.at(position);
      if (held.deleted || !differs(held.quantity, quantity, kQuantityTolerance)) continue;
      // Must come before the item is changed, so that the journal gets the old values. The
      // reference held is not read after the mutable access below, which may detach the list.
      if (journal_) journal_->keepItem(ws_, position);
      Item& item = ws_.items[position];
      item.quantity = quantity;
      item.updatedAt = changedAt;
      changed.append(item);
    }
  }
  if (changed.isEmpty()) return;
  // The held quantity is the truth: written whatever the stored row's time, which a write of
  // the same instant (the item stored a moment earlier in the same operation) may equal.
  storage().saveItems(changed, true);
  _notifyItemsChanged();
}

// Rebuilds each live batch's remainder as its total less what sales allocated and what standing
// outward adjustments took. A total of 10 with 3 sold and 2 adjusted out gives 5. Batches within
// the tolerance are not touched, so a second run over unchanged records finds nothing to write.
void AppState::repairStockBatchRemainders() {
  if (ws_.stockBatches.isEmpty()) return;
  QHash<QString, double> consumed;
  consumed.reserve(ws_.stockBatches.size());
  for (const Sale& sale : ws_.sales) {
    // Deleted sales and those with review status 1 consume nothing, so their allocations count as
    // stock still in the batch.
    if (sale.deleted || sale.reviewStatus == 1) continue;
    for (const SaleLine& line : sale.lines) {
      if (line.deleted || !line.isSaved) continue;
      for (const StockBatchAllocation& allocation : line.stockBatchAllocations) {
        const QString batchId = allocation.batchId.trimmed();
        if (!batchId.isEmpty() && allocation.quantity > 0) consumed[batchId] += allocation.quantity;
      }
    }
  }
  // Gathered in a pass of its own, because a reversal may stand before or after the movement it
  // undoes. An adjustment found here no longer reduces its batch.
  QSet<QString> reversed;
  for (const StockMovement& movement : ws_.stockMovements) {
    if (movement.type == StockMovementType::reversal &&
        !movement.reversesMovementId.trimmed().isEmpty()) {
      reversed.insert(movement.reversesMovementId);
    }
  }
  for (const StockMovement& movement : ws_.stockMovements) {
    const QString batchId = movement.relatedBatchId.trimmed();
    if (movement.type != StockMovementType::adjustmentOut || batchId.isEmpty() ||
        reversed.contains(movement.movementId)) {
      continue;
    }
    consumed[batchId] += std::fabs(movement.quantity);
  }

  QList<qsizetype> off;
  for (qsizetype i = 0; i < ws_.stockBatches.size(); ++i) {
    const StockBatch& batch = ws_.stockBatches.at(i);
    if (batch.deleted) continue;
    // Held between 0 and the total: 12 consumed from 10 gives 0, not -2. The inner max keeps the
    // upper bound from falling below 0 for a negative total, which std::clamp does not allow.
    const double expected = std::clamp(batch.totalQuantity - consumed.value(batch.batchId, 0), 0.0,
                                       std::max(batch.totalQuantity, 0.0));
    if (differs(batch.remainingQuantity, expected, kRemainderTolerance)) off.append(i);
  }
  if (off.isEmpty()) return;

  // The remainders change first because the item quantities are summed from them; recalculating
  // earlier would store the old sums. The batch caches of the same products are dropped too, and a
  // sync is requested last.
  _allOrNothing([&] {
    QList<StockBatch> changed;
    QStringList names;
    const DateTime changedAt = now();
    for (qsizetype i : off) {
      // The batch is kept before its first change, for the same reason as items and movements.
      if (journal_) journal_->keepBatch(ws_, i);
      StockBatch& batch = ws_.stockBatches[i];
      batch.remainingQuantity = std::clamp(batch.totalQuantity - consumed.value(batch.batchId, 0),
                                           0.0, std::max(batch.totalQuantity, 0.0));
      batch.updatedAt = changedAt;
      changed.append(batch);
      names.append(batch.productName);
    }
    storage().upsertStockBatches(changed);
    _clearBatchCachesForProducts(names);
    _recalculateItemQuantitiesFromFifoLayers(names);
    _requestCloudSync();
  });
}
