// Items kept by hand on the items screen: edits with the batches and movements they imply,
// deletion with the sale lines and batches that name the item, and the owner's review actions.
#include <cmath>

#include "core/figure_ceiling.h"
#include "core/number_text.h"
#include "core/rtl_text.h"
#include "services/cloud/cloud_service.h"
#include "services/local_storage_service.h"
#include "services/stock_allocation_service.h"
#include "services/stock_batch_service.h"
#include "services/sync/business_mutation_payloads.h"
#include "state/app_state.h"
#include "state/app_state_gates_impl.h"
#include "state/item_key.h"
#include "state/sale_line_source.h"
#include "state/validators.h"
#include "state/working_set_journal.h"

namespace {
// Carries out hand-made changes to items together with all that hangs on them: batches, movements,
// edit history, customer prices and the sales that name the item. An edit or delete first settles
// whether the user acts at once or files a request for review, then goes through the mutation gate
// to an apply step that writes in one all-or-nothing block. In that block the journal keeps a held
// record before it changes, quantities are recalculated after batches and movements, and notices
// go out near the end. Review decisions reuse these paths: a revert is an ordinary update followed
// by a restore.
void requireFiniteAtLeastZero(double value, const QString& what) {
  if (!std::isfinite(value)) throw ArgumentError(what + QStringLiteral(" must be a finite number"));
  if (value < 0) {
    throw ArgumentError(what + QStringLiteral(" must be greater than or equal to 0"));
  }
}

const QString kEditRefusal =
    QStringLiteral("Purchase-created items cannot be edited from the Item page");
const QString kDeleteRefusal =
    QStringLiteral("Purchase-created items cannot be deleted from the Item page");

// Stops at the first fault, so nothing has been read or written when a bad name, quantity or price
// is refused.
void requireValidManualItem(const Item& item) {
  if (const auto error = Validators::validateItemName(item.name)) throw ArgumentError(*error);
  requireFiniteAtLeastZero(item.quantity, QStringLiteral("Quantity"));
  requireFiniteAtLeastZero(item.price, QStringLiteral("Price"));
}

// What a manual edit changes against the held item; a new item (no position) starts from none.
struct ManualItemChange {
  // Stays 0 for a new item, so its whole quantity counts as a raise: 12 typed in gives a
  // difference of 12 and a batch of 12.
  double oldQuantity = 0;
  bool priceChanged = false;
  // Filled when the price or the quantity differs; a change of category alone leaves no history.
  std::optional<ItemEditHistory> history;
  // The id the movements are filed under. It is the held item's when one was found by name, which
  // may differ from the id of the item passed in.
  QString heldItemId;
};

ManualItemChange changeAgainstHeld(const WorkingSet& ws, const Item& item, qsizetype position,
                                   bool refusePurchaseManaged, const DateTime& changedAt) {
  ManualItemChange change{.heldItemId = item.itemId};
  if (position < 0) return change;
  const Item& held = ws.items.at(position);
  // Needed when the item was found by name. An update by id has made this check already and passes
  // false.
  if (refusePurchaseManaged && AppState::isPurchaseManagedItem(held)) {
    throw StateError(kEditRefusal);
  }
  change.oldQuantity = held.quantity;
  change.heldItemId = held.itemId;
  change.priceChanged = held.price != item.price;
  if (change.priceChanged || held.quantity != item.quantity) {
    change.history = ItemEditHistory{.ownerUid = held.ownerUid,
                                     .itemId = held.itemId,
                                     .itemName = held.name,
                                     .previousQuantity = held.quantity,
                                     .newQuantity = item.quantity,
                                     .previousPrice = held.price,
                                     .newPrice = item.price,
                                     .editedAt = changedAt};
  }
  return change;
}

// A raised quantity becomes a new batch at the item's price.
QList<StockMovement> manualStockIn(LocalStorageService& store, WorkingSet& ws, const Item& item,
                                   const QString& heldItemId, const QString& scope,
                                   double difference, const DateTime& changedAt) {
  // Remains empty if the stock service makes no batch, so no movement is recorded without a batch
  // behind it.
  QList<StockMovement> movements;
  std::optional<StockBatch> batch = StockBatchService::instance().createBatchFromManualAdd(
      item.category, scope, item.name, item.price, difference);
  if (batch) {
    // Dated by the business state's clock, like the movement that records it.
    batch->createdAt = changedAt;
    batch->updatedAt = changedAt;
    store.upsertStockBatch(*batch);
    // Points at both the item and the batch; the source id is the item's id, which is what a later
    // delete uses to reverse manual movements.
    movements.append(StockMovement{.itemId = heldItemId,
                                   .productName = item.name,
                                   .category = item.category,
                                   .type = StockMovementType::stockIn,
                                   .sourceType = StockMovementSourceType::manualItem,
                                   .sourceId = item.itemId,
                                   .relatedBatchId = batch->batchId,
                                   .quantity = difference,
                                   .unitCost = item.price,
                                   .occurredAt = changedAt});
    ws.appendBatch(*batch);
  }
  return movements;
}

}  // namespace

// Takes a lowered quantity out of the item's batches and returns the movements for the caller to
// record.
QList<StockMovement> AppState::_takeManualStockOut(const Item& item, const QString& heldItemId,
                                                   double quantity, const DateTime& changedAt) {
  // Every batch of the item, as the stock service would find them in the whole list.
  QSet<qsizetype> changed;
  const StockAllocationResult result =
      _consumeAt(_batchPositionsOf({item.name}), item.name, quantity, changed);
  // Thrown inside the caller's all-or-nothing block, before the item itself has been changed.
  if (!result.success) {
    throw StateError(QStringLiteral("Could not reduce FIFO batches for \"") +
                     isolatedName(item.name) + QStringLiteral("\" by ") + numberText(quantity) +
                     QStringLiteral(": ") + result.error.value_or(QString()));
  }
  QList<StockMovement> movements;
  // One movement per batch drawn on, so each keeps its own cost: if lowering by 7 takes 5 from a
  // batch at 10 and 2 from one at 12, the result is two movements, 5 at 10 and 2 at 12.
  for (const StockBatchAllocation& allocation : result.allocations) {
    movements.append(StockMovement{.itemId = heldItemId,
                                   .productName = item.name,
                                   .category = item.category,
                                   .type = StockMovementType::adjustmentOut,
                                   .sourceType = StockMovementSourceType::manualItem,
                                   .sourceId = item.itemId,
                                   .relatedBatchId = allocation.batchId,
                                   .quantity = allocation.quantity,
                                   .unitCost = allocation.costPrice,
                                   .occurredAt = changedAt});
  }
  _storeBatches(changed);
  return movements;
}

// Quantity times price over live items: 3 at 20 and 5 at 10 make 110.
double AppState::_stockValue() const {
  double total = 0;
  for (const Item& item : ws_.items) {
    if (!item.deleted) total += item.quantity * item.price;
  }
  return total;
}

void AppState::_requireStockValueWithin(double before) const {
  const double after = _stockValue();
  // The ceiling is tested only when the value rose. A change from 900 to 850 passes whatever the
  // ceiling is, so stock already above it can still be reduced.
  if (!(after > before)) return;
  if (const auto refusal = FigureCeiling::refusal(QStringLiteral("Stock value"), after)) {
    throw ArgumentError(*refusal);
  }
}

// One non-blank purchase id is enough, either as the item's source or in its price history; an
// item made by hand and later bought therefore counts as well.
bool AppState::isPurchaseManagedItem(const Item& item) {
  if (!item.sourcePurchaseId.trimmed().isEmpty()) return true;
  for (const ItemPriceEntry& entry : item.priceHistory) {
    if (!entry.purchaseId.trimmed().isEmpty()) return true;
  }
  return false;
}

// Gives the first live item under the name's key, or -1 when the key is empty or all its items are
// deleted.
qsizetype AppState::_findItemIndex(const QString& name) const {
  const QString key = itemKeyOf(name);
  if (key.isEmpty()) return -1;
  for (qsizetype position : ws_.itemsByKey.value(key)) {
    if (!ws_.items[position].deleted) return position;
  }
  return -1;
}

// With liveOnly false a deleted item is found too, which the review actions and the delete itself
// rely on.
qsizetype AppState::_itemIndexById(const QString& itemId, bool liveOnly) const {
  const auto found = ws_.itemById.constFind(itemId);
  if (found == ws_.itemById.cend()) return -1;
  if (liveOnly && ws_.items[*found].deleted) return -1;
  return *found;
}

void AppState::updateManualItem(Item item) {
  const qsizetype heldAt = _itemIndexById(item.itemId, true);
  // While the engine is applying a command, the review question is not asked again and the item
  // keeps the marks it came with.
  if (heldAt >= 0 && !isEngineApplying()) {
    const Item& held = ws_.items.at(heldAt);
    // True means the edit must wait for review, false that it takes effect at once; a user who may
    // not touch the item gets an exception here, before anything is submitted.
    if (_requireEmployeeOwnershipOrOwner(held, QStringLiteral("item"))) {
      // An item whose edit is already waiting keeps that request's review block instead of
      // starting a new one. Both branches mark the item before it is copied into the closure and
      // the payload, so the two agree.
      if (held.reviewStatus == 2) {
        applyReviewBlock(item, held);
      } else {
        item.reviewStatus = 2;
        item.pendingByUserId = _sessionTokenUserId();
        item.pendingByDeviceName = held.createdByDeviceName;
        item.pendingAt = now();
      }
    }
  }
  _submitBusinessMutation(
      [this, item] { _applyItemUpdate(item); }, BusinessMutationPayloads::itemUpdate(item),
      {QStringLiteral("item:") + item.itemId, QStringLiteral("itemName:") + item.name},
      QStringLiteral("inventory.item.update"));
}

void AppState::_applyItemUpdate(Item item) {
  const qsizetype position = _itemIndexById(item.itemId, true);
  if (position < 0) throw ArgumentError(QStringLiteral("Item not found"));
  // Must be checked here, because passing a position below switches off the same check in the
  // shared write.
  if (isPurchaseManagedItem(ws_.items.at(position))) throw StateError(kEditRefusal);
  _upsertManualItem(std::move(item), position);
}

// Shared by create and update. A given position is the item to change; without one the item is
// looked up by name, and appended if none is found.
void AppState::_upsertManualItem(Item item, std::optional<qsizetype> existingIndex) {
  _requirePermission(QStringLiteral("inventory.update"));
  requireValidManualItem(item);

  const double valueBefore = _stockValue();
  _allOrNothing([&] {
    const DateTime changedAt = now();
    item.updatedAt = changedAt;
    item.deleted = false;
    const QString scope = _ownerUidOrEmpty();
    const qsizetype position = existingIndex ? *existingIndex : _findItemIndex(item.name);
    if (position < 0) item.ownerUid = scope;
    ManualItemChange change = changeAgainstHeld(ws_, item, position, !existingIndex, changedAt);
    // A raised quantity becomes a batch of its own, a lowered one is taken from the batches.
    const double difference = item.quantity - change.oldQuantity;
    QList<StockMovement> movements;
    // Going from 8 to 12 makes a batch of 4 at the new price; going from 12 to 9 takes 3 from the
    // batches; an equal quantity touches no batch and records no movement.
    if (difference > 0) {
      movements =
          manualStockIn(storage(), ws_, item, change.heldItemId, scope, difference, changedAt);
    } else if (difference < 0) {
      movements = _takeManualStockOut(item, change.heldItemId, -difference, changedAt);
    }

    if (position < 0) {
      storage().upsertItem(item);
      ws_.appendItem(item);
    } else {
      // The journal has to see the item before the first field below is overwritten.
      if (journal_) journal_->keepItem(ws_, position);
      Item& held = ws_.items[position];
      // Fields are copied one by one rather than replacing the item, so its id and price history
      // stay as held.
      held.quantity = item.quantity;
      held.price = item.price;
      held.category = item.category;
      held.updatedAt = changedAt;
      held.deleted = false;
      // A status of 0 leaves the review marks on the held item as they are; clearing them is the
      // work of a restore.
      if (item.reviewStatus != 0) applyReviewBlock(held, item);
      storage().upsertItem(held);
    }
    if (change.history) {
      storage().saveItemEditHistory(*change.history);
      ws_.itemEditHistory.append(*change.history);
    }
    _recordStockMovements(movements);
    _recalculateItemQuantitiesFromFifoLayers({item.name});
    // Prices agreed with single customers are dropped once the item's own price changes; an edit
    // of quantity or category keeps them.
    if (change.priceChanged) _clearCustomerItemPricesForItem(change.heldItemId);
    // Comes after the recalculation, so the figure weighed is the one that would stand.
    _requireStockValueWithin(valueBefore);
    _notifyItemsChanged();
    _requestCloudSync();
  });
}

void AppState::_clearCustomerItemPricesForItem(const QString& itemId) {
  if (itemId.isEmpty()) return;
  // Storage returns the prices it marked deleted, and just these refresh the cache; with none, the
  // screens are not told.
  const QList<CustomerItemPrice> changed = storage().softDeleteCustomerItemPricesForItem(itemId);
  if (changed.isEmpty()) return;
  _cacheCustomerItemPrices(changed);
  _notifyCustomerItemPricesChanged();
}

void AppState::deleteItem(const QString& itemId) {
  const qsizetype heldAt = _itemIndexById(itemId, true);
  if (heldAt >= 0 && !isEngineApplying() &&
      _requireEmployeeOwnershipOrOwner(ws_.items.at(heldAt), QStringLiteral("item"))) {
    // For a user whose deletes need review the item is only marked as waiting: its quantity,
    // batches and sales stay untouched by this path.
    _submitEntityPendingDelete<Item>(
        QStringLiteral("inventory.item.review"),
        [this, itemId]() -> Item* {
          // Looked up when the command runs, not held as a pointer from now, since the list may
          // have moved. The result must point into ws_.items itself, because the journal works out
          // the position from its distance to the first element.
          const qsizetype at = _itemIndexById(itemId, false);
          return at < 0 ? nullptr : &ws_.items[at];
        },
        &AppState::_notifyItemsChanged, [this](Item& item) { storage().upsertItem(item); },
        QStringLiteral("item:") + itemId, QJsonObject{{QStringLiteral("itemId"), itemId}});
    return;
  }
  _submitBusinessMutation(
      [this, itemId] { _applyItemDelete(itemId); }, BusinessMutationPayloads::itemDelete(itemId),
      {QStringLiteral("item:") + itemId}, QStringLiteral("inventory.item.delete"));
}

// A held sale that an item delete changed: the lines it removed, or the whole sale.
struct ItemSaleRemoval {
  // Position in ws_.sales, used again to store the sale and to reverse its movements.
  qsizetype position = -1;
  // Source ids of the removed lines, noted before the lines are rebuilt.
  QStringList lineSources;
  bool wholeSaleDeleted = false;
};

void AppState::_applyItemDelete(const QString& itemId) {
  _requirePermission(QStringLiteral("inventory.adjust"));
  const qsizetype position = _itemIndexById(itemId, false);
  // An unknown id ends quietly, whereas an update of one throws.
  if (position < 0) return;
  if (isPurchaseManagedItem(ws_.items.at(position))) throw StateError(kDeleteRefusal);

  _allOrNothing([&] {
    const DateTime changedAt = now();
    const QString name = ws_.items.at(position).name;
    QSet<qsizetype> touchedBatches;
    // Sales give their stock back before the batches are deleted, and the two sets of positions
    // are joined, so a batch touched by both steps is stored once, in its final state.
    const QList<ItemSaleRemoval> removals = _removeItemFromSales(name, changedAt, touchedBatches);
    const QSet<qsizetype> retired =
        _changeBatchesAt(_batchPositionsOf({name}), [&](QList<StockBatch>& batches) {
          StockBatchService::instance().deleteBatchesForProduct(batches, name);
        });
    touchedBatches.unite(retired);
    if (!removals.isEmpty() || !retired.isEmpty()) {
      _storeBatches(touchedBatches);
      _clearBatchCachesForProducts({name});
    }
    // Works from the removals gathered above, because the sale lines no longer show which of them
    // this delete took out.
    _reverseItemDeleteMovements(itemId, removals);

    if (journal_) journal_->keepItem(ws_, position);
    Item& item = ws_.items[position];
    item.quantity = 0;
    item.deleted = true;
    item.deletedAt = changedAt;
    item.updatedAt = changedAt;
    QList<Item> toSave{item};
    storage().saveItems(toSave);
    _notifyItemsChanged();
    if (!removals.isEmpty()) {
      _notifySalesChanged();
      _notifyPartyListChanged();
    }
    _requestCloudSync();
  });
}

QList<ItemSaleRemoval> AppState::_removeItemFromSales(const QString& name,
                                                      const DateTime& changedAt,
                                                      QSet<qsizetype>& touchedBatches) {
  const QString nameKey = name.trimmed().toLower();
  auto names = [&](const SaleLine& line) {
    return !line.deleted && line.itemName.trimmed().toLower() == nameKey;
  };
  QList<ItemSaleRemoval> removals;
  // Only the sales whose lines give the item's key can name it.
  for (qsizetype s : ws_.salesByItemKey.value(itemKeyOf(name))) {
    // Read through a const reference first, so a sale that does not name the item is neither
    // journaled nor re-dated.
    const Sale& view = ws_.sales.at(s);
    if (view.deleted || std::none_of(view.lines.cbegin(), view.lines.cend(), names)) continue;
    removals.append(_removeItemLinesFromSale(s, names, changedAt, touchedBatches));
  }
  for (const ItemSaleRemoval& removal : removals) storage().upsertSale(ws_.sales[removal.position]);
  return removals;
}

ItemSaleRemoval AppState::_removeItemLinesFromSale(
    qsizetype position, const std::function<bool(const SaleLine&)>& removes,
    const DateTime& changedAt, QSet<qsizetype>& touchedBatches) {
  if (journal_) journal_->keepSale(ws_, position);
  Sale& sale = ws_.sales[position];
  ItemSaleRemoval removal{.position = position};
  for (SaleLine& line : sale.lines) {
    if (!removes(line)) continue;
    // Must precede the rebuild of the line, which drops its allocations; the same goes for the
    // source id taken next.
    touchedBatches.unite(_returnAllocations(line.stockBatchAllocations));
    removal.lineSources.append(saleLineSourceId(sale.saleId, line));
    // Fields not listed here return to their defaults. The allocations are among them, so the
    // deleted line holds no stock that could be given back a second time.
    line = SaleLine{.itemName = line.itemName,
                    .category = line.category,
                    .quantity = line.quantity,
                    .rate = line.rate,
                    .isSaved = line.isSaved,
                    .isLoan = line.isLoan,
                    .deleted = true,
                    .taxPercentage = line.taxPercentage,
                    .nonInventory = line.nonInventory,
                    .dateTime = line.dateTime,
                    .itemId = line.itemId};
  }
  _deriveSaleTaxFields(sale);
  sale.updatedAt = changedAt;
  // A sale of two lines, one deleted earlier and one removed now, has no live line left and is
  // deleted whole.
  const bool allDeleted = std::all_of(sale.lines.cbegin(), sale.lines.cend(),
                                      [](const SaleLine& l) { return l.deleted; });
  if (allDeleted) {
    sale.deleted = true;
    sale.deletedAt = changedAt;
    sale.stockApplied = false;
    for (CustomerPayment& payment : sale.payments) {
      // A payment deleted earlier keeps its own date.
      if (payment.deleted) continue;
      payment.deleted = true;
      payment.deletedAt = changedAt;
      payment.updatedAt = changedAt;
    }
    removal.wholeSaleDeleted = true;
  }
  return removal;
}

void AppState::_reverseItemDeleteMovements(const QString& itemId,
                                           const QList<ItemSaleRemoval>& removals) {
  // Only the movements of the lines this delete removed are undone; a sale left without live
  // lines is undone whole, as a sale delete is.
  for (const ItemSaleRemoval& removal : removals) {
    const QString saleId = ws_.sales.at(removal.position).saleId;
    // Without a line source the reversal covers the whole sale, so its lines must not be gone
    // through again.
    if (removal.wholeSaleDeleted) {
      _recordStockMovementReversals(StockReversalReason::itemDeletedSales, saleId,
                                    StockMovementSourceType::sale);
      continue;
    }
    for (const QString& source : removal.lineSources) {
      _recordStockMovementReversals(StockReversalReason::itemDeletedSales, saleId,
                                    StockMovementSourceType::sale, source);
    }
  }
  // Runs even if no sale named the item, and undoes the movements that manual edits filed under
  // the item's id.
  _recordStockMovementReversals(StockReversalReason::itemDeletedManual, itemId,
                                StockMovementSourceType::manualItem);
}

// Clears the review marks and leaves quantity and batches alone. On an item with an edit waiting,
// the same call is sent as confirming that edit.
void AppState::restoreItem(const QString& itemId) {
  restoreEntityPending<Item>(
      QStringLiteral("inventory.item.review"), itemId, QStringLiteral("item:") + itemId,
      [this, itemId]() -> Item* {
        const qsizetype at = _itemIndexById(itemId, false);
        return at < 0 ? nullptr : &ws_.items[at];
      },
      &AppState::_notifyItemsChanged, [this](Item& item) { storage().upsertItem(item); });
}

void AppState::revertItemEdit(const QString& itemId) {
  _requireReviewer();
  const qsizetype position = _itemIndexById(itemId, false);
  if (position < 0) return;
  const Item& held = ws_.items.at(position);
  // Throws if no usable snapshot is held, before anything has changed.
  const QJsonObject snapshot =
      _decodeSnapshotOrThrow(held.preEditSnapshotJson, QStringLiteral("item"));
  Item reverted = CloudService::_itemFromMap(snapshot);
  // A decision brings back content, never stock: the item keeps what its batches hold now,
  // sales since the edit included, so the update below makes no batch or movement.
  reverted.quantity = held.quantity;
  reverted.updatedAt = now();
  // Equal quantities give a difference of 0, but a price that goes back still adds a history entry
  // and clears the customer prices.
  updateManualItem(reverted);
  // Comes second because the update does not clear the marks, and clearing them also drops the
  // stored snapshot the content was read from.
  restoreItem(itemId);
}
