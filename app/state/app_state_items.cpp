// Items kept by hand on the items screen: edits with the batches and movements they imply,
// deletion with the sale lines and batches that name the item, and the owner's review actions.
#include <cmath>

#include "core/number_text.h"
#include "services/cloud/cloud_service.h"
#include "services/local_storage_service.h"
#include "services/stock_batch_service.h"
#include "services/sync/business_mutation_payloads.h"
#include "state/app_state.h"
#include "state/item_key.h"
#include "state/sale_line_source.h"
#include "state/validators.h"

namespace {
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
}  // namespace

bool AppState::isPurchaseManagedItem(const Item& item) {
  if (!item.sourcePurchaseId.trimmed().isEmpty()) return true;
  for (const ItemPriceEntry& entry : item.priceHistory) {
    if (!entry.purchaseId.trimmed().isEmpty()) return true;
  }
  return false;
}

qsizetype AppState::_findItemIndex(const QString& name) const {
  const QString key = itemKeyOf(name);
  if (key.isEmpty()) return -1;
  for (qsizetype position : ws_.itemsByKey.value(key)) {
    if (!ws_.items[position].deleted) return position;
  }
  return -1;
}

qsizetype AppState::_itemIndexById(const QString& itemId, bool liveOnly) const {
  const auto found = ws_.itemById.constFind(itemId);
  if (found == ws_.itemById.cend()) return -1;
  if (liveOnly && ws_.items[*found].deleted) return -1;
  return *found;
}

void AppState::updateManualItem(Item item) {
  const qsizetype heldAt = _itemIndexById(item.itemId, true);
  if (heldAt >= 0 && !isEngineApplying()) {
    const Item& held = ws_.items.at(heldAt);
    if (_requireEmployeeOwnershipOrOwner(held, QStringLiteral("item"))) {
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
  if (isPurchaseManagedItem(ws_.items.at(position))) throw StateError(kEditRefusal);
  _upsertManualItem(std::move(item), position);
}

void AppState::_upsertManualItem(Item item, std::optional<qsizetype> existingIndex) {
  _requirePermission(QStringLiteral("inventory.update"));
  if (const auto error = Validators::validateItemName(item.name)) throw ArgumentError(*error);
  requireFiniteAtLeastZero(item.quantity, QStringLiteral("Quantity"));
  requireFiniteAtLeastZero(item.price, QStringLiteral("Price"));

  _allOrNothing([&] {
    const DateTime changedAt = now();
    item.updatedAt = changedAt;
    item.deleted = false;
    const QString scope = _ownerUidOrEmpty();
    const qsizetype position = existingIndex ? *existingIndex : _findItemIndex(item.name);
    double oldQuantity = 0;
    bool priceChanged = false;
    std::optional<ItemEditHistory> history;
    QString heldItemId = item.itemId;
    if (position < 0) {
      item.ownerUid = scope;
    } else {
      const Item& held = ws_.items.at(position);
      if (!existingIndex && isPurchaseManagedItem(held)) throw StateError(kEditRefusal);
      oldQuantity = held.quantity;
      heldItemId = held.itemId;
      priceChanged = held.price != item.price;
      if (priceChanged || held.quantity != item.quantity) {
        history = ItemEditHistory{.ownerUid = held.ownerUid,
                                  .itemId = held.itemId,
                                  .itemName = held.name,
                                  .previousQuantity = held.quantity,
                                  .newQuantity = item.quantity,
                                  .previousPrice = held.price,
                                  .newPrice = item.price,
                                  .editedAt = changedAt};
      }
    }

    QList<StockMovement> movements;
    const double difference = item.quantity - oldQuantity;
    const StockBatchService& batches = StockBatchService::instance();
    if (difference > 0) {
      std::optional<StockBatch> batch =
          batches.createBatchFromManualAdd(item.category, scope, item.name, item.price, difference);
      if (batch) {
        // Dated by the business state's clock, like the movement that records it.
        batch->createdAt = changedAt;
        batch->updatedAt = changedAt;
        storage().upsertStockBatch(*batch);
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
        ws_.appendBatch(*batch);
      }
    } else if (difference < 0) {
      const double cut = std::fabs(difference);
      const StockAllocationResult result = batches.consumeStock(ws_.stockBatches, item.name, cut);
      if (!result.success) {
        throw StateError(QStringLiteral("Could not reduce FIFO batches for \"") + item.name +
                         QStringLiteral("\" by ") + numberText(cut) + QStringLiteral(": ") +
                         result.error.value_or(QString()));
      }
      QList<StockBatch> changed;
      for (const StockBatchAllocation& allocation : result.allocations) {
        const auto found = ws_.batchById.constFind(allocation.batchId);
        if (found != ws_.batchById.cend()) changed.append(ws_.stockBatches.at(*found));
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
      storage().upsertStockBatches(changed);
    }

    if (position < 0) {
      storage().upsertItem(item);
      ws_.appendItem(item);
    } else {
      Item& held = ws_.items[position];
      held.quantity = item.quantity;
      held.price = item.price;
      held.category = item.category;
      held.updatedAt = changedAt;
      held.deleted = false;
      if (item.reviewStatus != 0) applyReviewBlock(held, item);
      storage().upsertItem(held);
    }
    if (history) {
      storage().saveItemEditHistory(*history);
      ws_.itemEditHistory.append(*history);
    }
    _recordStockMovements(movements);
    _recalculateItemQuantitiesFromFifoLayers({item.name});
    if (priceChanged) _clearCustomerItemPricesForItem(heldItemId);
    _notifyItemsChanged();
    _requestCloudSync();
  });
}

void AppState::_clearCustomerItemPricesForItem(const QString& itemId) {
  if (itemId.isEmpty()) return;
  const QList<CustomerItemPrice> changed = storage().softDeleteCustomerItemPricesForItem(itemId);
  if (changed.isEmpty()) return;
  _cacheCustomerItemPrices(changed);
  _notifyCustomerItemPricesChanged();
}

void AppState::deleteItem(const QString& itemId) {
  const qsizetype heldAt = _itemIndexById(itemId, true);
  if (heldAt >= 0 && !isEngineApplying() &&
      _requireEmployeeOwnershipOrOwner(ws_.items.at(heldAt), QStringLiteral("item"))) {
    _submitEntityPendingDelete<Item>(
        QStringLiteral("inventory.item.review"),
        [this, itemId]() -> Item* {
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

void AppState::_applyItemDelete(const QString& itemId) {
  _requirePermission(QStringLiteral("inventory.adjust"));
  const qsizetype position = _itemIndexById(itemId, false);
  if (position < 0) return;
  if (isPurchaseManagedItem(ws_.items.at(position))) throw StateError(kDeleteRefusal);

  _allOrNothing([&] {
    const DateTime changedAt = now();
    const QString name = ws_.items.at(position).name;
    const QString nameKey = name.trimmed().toLower();
    struct ChangedSale {
      qsizetype position;
      QStringList lineSources;
      bool wholeSaleDeleted = false;
    };
    QList<ChangedSale> changedSales;
    QSet<QString> touchedBatchIds;
    const StockAllocationService& allocations = StockBatchService::instance().allocationService();
    for (qsizetype s = 0; s < ws_.sales.size(); ++s) {
      const Sale& view = ws_.sales.at(s);
      if (view.deleted) continue;
      bool names = false;
      for (const SaleLine& line : view.lines) {
        if (!line.deleted && line.itemName.trimmed().toLower() == nameKey) names = true;
      }
      if (!names) continue;
      Sale& sale = ws_.sales[s];
      ChangedSale changed{.position = s, .lineSources = {}};
      for (SaleLine& line : sale.lines) {
        if (line.deleted || line.itemName.trimmed().toLower() != nameKey) continue;
        for (const StockBatchAllocation& a : line.stockBatchAllocations) {
          touchedBatchIds.insert(a.batchId);
        }
        allocations.revertAllocationsFromBatches(line.stockBatchAllocations, ws_.stockBatches);
        changed.lineSources.append(saleLineSourceId(sale.saleId, line));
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
      const bool allDeleted = std::all_of(sale.lines.cbegin(), sale.lines.cend(),
                                          [](const SaleLine& l) { return l.deleted; });
      if (allDeleted) {
        sale.deleted = true;
        sale.deletedAt = changedAt;
        sale.stockApplied = false;
        for (CustomerPayment& payment : sale.payments) {
          if (payment.deleted) continue;
          payment.deleted = true;
          payment.deletedAt = changedAt;
          payment.updatedAt = changedAt;
        }
        changed.wholeSaleDeleted = true;
      }
      changedSales.append(changed);
    }
    for (const ChangedSale& changed : changedSales)
      storage().upsertSale(ws_.sales[changed.position]);

    const QList<StockBatch> retired =
        StockBatchService::instance().deleteBatchesForProduct(ws_.stockBatches, name);
    for (const StockBatch& batch : retired) touchedBatchIds.insert(batch.batchId);
    if (!changedSales.isEmpty() || !retired.isEmpty()) {
      QList<StockBatch> toStore;
      for (const QString& batchId : touchedBatchIds) {
        const auto found = ws_.batchById.constFind(batchId);
        if (found != ws_.batchById.cend()) toStore.append(ws_.stockBatches.at(*found));
      }
      storage().upsertStockBatches(toStore);
      _clearBatchCachesForProducts({name});
    }

    // Only the movements of the lines this delete removed are undone; a sale left without
    // live lines is undone whole, as a sale delete is.
    for (const ChangedSale& changed : changedSales) {
      const QString saleId = ws_.sales.at(changed.position).saleId;
      if (changed.wholeSaleDeleted) {
        _recordStockMovementReversals(StockReversalReason::itemDeletedSales, saleId,
                                      StockMovementSourceType::sale);
        continue;
      }
      for (const QString& source : changed.lineSources) {
        _recordStockMovementReversals(StockReversalReason::itemDeletedSales, saleId,
                                      StockMovementSourceType::sale, source);
      }
    }
    _recordStockMovementReversals(StockReversalReason::itemDeletedManual, itemId,
                                  StockMovementSourceType::manualItem);

    Item& item = ws_.items[position];
    item.quantity = 0;
    item.deleted = true;
    item.deletedAt = changedAt;
    item.updatedAt = changedAt;
    QList<Item> toSave{item};
    storage().saveItems(toSave);
    _notifyItemsChanged();
    if (!changedSales.isEmpty()) {
      _notifySalesChanged();
      _notifyPartyListChanged();
    }
    _requestCloudSync();
  });
}

void AppState::restoreItem(const QString& itemId) {
  restoreEntityPending<Item>(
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
  const QJsonObject snapshot =
      _decodeSnapshotOrThrow(ws_.items.at(position).preEditSnapshotJson, QStringLiteral("item"));
  Item reverted = CloudService::_itemFromMap(snapshot);
  reverted.updatedAt = now();
  updateManualItem(reverted);
  restoreItem(itemId);
}
