// Stock that purchase rows bring in, items typed by hand, and the undo of a purchase row's
// expense-line removal.
#include <algorithm>
#include <cmath>

#include "services/local_storage_service.h"
#include "services/stock_batch_service.h"
#include "services/sync/business_mutation_payloads.h"
#include "state/app_state.h"
#include "state/item_key.h"
#include "state/validators.h"

namespace {
void requireFinite(double value, const QString& what) {
  if (!std::isfinite(value)) throw ArgumentError(what + QStringLiteral(" must be a finite number"));
}

QString nameKeyOf(const QString& name) { return name.trimmed().toLower(); }
}  // namespace

void AppState::addOrUpdateItemFromPurchase(const QString& category, const DateTime& dateTime,
                                           const QString& lineId, const QString& name, double price,
                                           const QString& purchaseId, double quantity,
                                           std::optional<double> salePrice) {
  requireFinite(quantity, QStringLiteral("Quantity"));
  requireFinite(price, QStringLiteral("Price"));
  if (salePrice) requireFinite(*salePrice, QStringLiteral("Sale price"));
  _submitBusinessMutation(
      [=, this] {
        _applyPurchaseLineStock(category, dateTime, lineId, name, price, purchaseId, quantity,
                                salePrice);
      },
      BusinessMutationPayloads::purchaseLineApply(purchaseId, lineId, name, quantity, price,
                                                  salePrice),
      {QStringLiteral("purchase:") + purchaseId, QStringLiteral("purchaseLine:") + lineId,
       QStringLiteral("itemName:") + name},
      QStringLiteral("purchase.inventory.apply_line"));
}

void AppState::_applyPurchaseLineStock(const QString& category, const DateTime& dateTime,
                                       const QString& lineId, const QString& name, double price,
                                       const QString& purchaseId, double quantity,
                                       std::optional<double> salePrice) {
  _requireAnyPurchasePermission();

  const QString product = Validators::sanitizeString(name);
  if (product.isEmpty()) return;
  const double rowQuantity = quantity < 0 ? 0 : quantity;
  const double rowPrice = price < 0 ? 0 : price;
  if (!(rowQuantity > 0)) return;
  const QString cleanCategory = Validators::sanitizeString(category);
  const QString rowCategory = cleanCategory.isEmpty() ? QStringLiteral("General") : cleanCategory;
  const double itemPrice = salePrice && *salePrice > 0 ? *salePrice : rowPrice;

  _allOrNothing([&] {
    const DateTime changedAt = now();
    const QString owner = _ownerUidOrEmpty();
    const QString nameKey = nameKeyOf(product);
    const QString rowSource = StockBatchService::buildPurchaseRowSourceId(purchaseId, lineId);

    _recordStockMovementReversals(StockReversalReason::purchaseLineUpdated, purchaseId,
                                  StockMovementSourceType::purchase, lineId);

    // The row's own batches first; a purchase stored before rows had ids left batches under
    // the bare purchase id, of which the oldest becomes this row's and the rest stay for the
    // purchase's other rows of the same product.
    QList<qsizetype> found;
    QList<qsizetype> legacy;
    for (qsizetype position : ws_.batchesByKey.value(itemKeyOf(product))) {
      const StockBatch& batch = ws_.stockBatches.at(position);
      if (batch.deleted || batch.sourceType != StockSourceType::purchase) continue;
      if (nameKeyOf(batch.productName) != nameKey) continue;
      if (batch.sourceId == rowSource) {
        found.append(position);
      } else if (batch.sourceId == purchaseId) {
        legacy.append(position);
      }
    }
    if (found.isEmpty() && !legacy.isEmpty()) {
      found.append(*std::min_element(legacy.cbegin(), legacy.cend(), [&](qsizetype a, qsizetype b) {
        return ws_.stockBatches.at(a).createdAt < ws_.stockBatches.at(b).createdAt;
      }));
    }

    QString batchId;
    if (!found.isEmpty()) {
      double consumed = 0;
      for (qsizetype position : found) {
        const StockBatch& batch = ws_.stockBatches.at(position);
        consumed += batch.totalQuantity - batch.remainingQuantity;
      }
      QList<StockBatch> changed;
      for (qsizetype i = 0; i < found.size(); ++i) {
        StockBatch& batch = ws_.stockBatches[found[i]];
        if (i == 0) {
          batch.totalQuantity = rowQuantity;
          batch.remainingQuantity = std::clamp(rowQuantity - consumed, 0.0, rowQuantity);
          batch.costPrice = rowPrice;
          batch.category = rowCategory;
          batch.ownerUid = owner;
          batch.sourceId = rowSource;
          batchId = batch.batchId;
        } else {
          batch.deleted = true;
          batch.deletedAt = changedAt;
        }
        batch.updatedAt = changedAt;
        changed.append(batch);
      }
      storage().upsertStockBatches(changed);
    } else {
      StockBatch batch{.ownerUid = owner,
                       .productName = product,
                       .category = rowCategory,
                       .totalQuantity = rowQuantity,
                       .remainingQuantity = rowQuantity,
                       .sourceType = StockSourceType::purchase,
                       .sourceId = rowSource,
                       .costPrice = rowPrice,
                       .createdAt = dateTime,
                       .updatedAt = changedAt};
      storage().upsertStockBatch(batch);
      batchId = batch.batchId;
      ws_.appendBatch(std::move(batch));
    }

    const ItemPriceEntry entry{.purchaseId = purchaseId,
                               .purchaseLineId = lineId,
                               .purchaseLineProduct = product,
                               .price = itemPrice,
                               .quantity = rowQuantity};
    const qsizetype itemAt = _findItemIndex(product);
    QString itemId;
    if (itemAt < 0) {
      Item item{.ownerUid = owner,
                .name = product,
                .category = rowCategory,
                .quantity = rowQuantity,
                .price = itemPrice,
                .createdAt = changedAt,
                .updatedAt = changedAt,
                .sourcePurchaseId = purchaseId};
      item.addPriceEntry(entry);
      storage().upsertItem(item);
      itemId = item.itemId;
      ws_.appendItem(std::move(item));
    } else {
      Item& item = ws_.items[itemAt];
      item.quantity += rowQuantity;
      item.category = rowCategory;
      item.price = itemPrice;
      item.updatedAt = changedAt;
      item.deleted = false;
      item.addPriceEntry(entry);
      storage().upsertItem(item);
      itemId = item.itemId;
    }

    _recordStockMovement(StockMovement{.itemId = itemId,
                                       .productName = product,
                                       .category = rowCategory,
                                       .type = StockMovementType::stockIn,
                                       .sourceType = StockMovementSourceType::purchase,
                                       .sourceId = purchaseId,
                                       .sourceLineId = lineId,
                                       .relatedBatchId = batchId,
                                       .quantity = rowQuantity,
                                       .unitCost = rowPrice,
                                       .unitSalePrice = itemPrice,
                                       .occurredAt = dateTime});
    _recalculateItemQuantitiesFromFifoLayers({product});
    _notifyItemsChanged();
    _requestCloudSync();
  });
}

void AppState::deleteBatchesForPurchaseRow(const QString& lineId, const QString& productName,
                                           const QString& purchaseId) {
  _requireAnyPurchasePermission();
  _allOrNothing([&] {
    QList<StockBatch> retired = StockBatchService::instance().deleteBatchesForPurchaseRow(
        ws_.stockBatches, lineId, productName, purchaseId);
    if (retired.isEmpty()) return;
    storage().upsertStockBatches(retired);
    _clearBatchCachesForProducts({productName});
    _recalculateItemQuantitiesFromFifoLayers({productName});
    _requestCloudSync();
  });
}

void AppState::createManualItem(Item item) {
  _submitBusinessMutation(
      [this, item] { _applyItemCreate(item); }, BusinessMutationPayloads::itemCreate(item),
      {QStringLiteral("item:") + item.itemId, QStringLiteral("itemName:") + item.name},
      QStringLiteral("inventory.item.create"));
}

void AppState::_applyItemCreate(Item item) {
  const qsizetype existing = _findItemIndex(item.name);
  if (existing >= 0) {
    throw ArgumentError(QStringLiteral("Item \"") + ws_.items.at(existing).name +
                        QStringLiteral("\" already exists"));
  }
  _upsertManualItem(std::move(item));
}

void AppState::_recordStockMovement(const StockMovement& movement) {
  _recordStockMovements({movement});
}

void AppState::restoreExpenseLines(const QList<RemovedExpenseLine>& removed) {
  if (removed.isEmpty()) return;
  _requireAnyPurchasePermission();
  _allOrNothing([&] {
    const DateTime changedAt = now();
    QList<qsizetype> restored;
    const auto undelete = [&](qsizetype at, qsizetype index) {
      if (!ws_.factoryExpenses.at(at).lines.at(index).deleted) return;
      ws_.factoryExpenses[at].lines[index].deleted = false;
      if (!restored.contains(at)) restored.append(at);
    };
    for (const RemovedExpenseLine& entry : removed) {
      qsizetype at = -1;
      for (qsizetype e = 0; e < ws_.factoryExpenses.size(); ++e) {
        if (ws_.factoryExpenses.at(e).factoryExpenseId == entry.expenseId) {
          at = e;
          break;
        }
      }
      if (at < 0) continue;
      const QList<ExpenseLine>& lines = ws_.factoryExpenses.at(at).lines;
      if (entry.linkedPurchaseId.isEmpty()) {
        if (entry.lineIndex >= 0 && entry.lineIndex < lines.size()) undelete(at, entry.lineIndex);
        continue;
      }
      for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines.at(i).linkedPurchaseId == entry.linkedPurchaseId &&
            lines.at(i).linkedPurchaseLineId == entry.linkedPurchaseLineId) {
          undelete(at, i);
        }
      }
    }
    if (restored.isEmpty()) return;
    for (qsizetype at : restored) {
      FactoryExpense& expense = ws_.factoryExpenses[at];
      expense.updatedAt = changedAt;
      storage().upsertFactoryExpense(expense);
    }
    _notifyExpenseChanged();
    _requestCloudSync();
  });
}

void AppState::_applyRevertedPurchaseStock(const Purchase& edited, const Purchase& reverted) {
  const auto inInventory = [](const PurchaseLine& line) {
    return !line.deleted && line.syncedToInventory && !line.product.trimmed().isEmpty();
  };
  const auto sameRow = [](const PurchaseLine& a, const PurchaseLine& b) {
    return a.lineId == b.lineId && nameKeyOf(a.product) == nameKeyOf(b.product);
  };
  QList<PurchaseLine> gone;
  for (const PurchaseLine& line : edited.lines) {
    if (!inInventory(line)) continue;
    const bool kept =
        std::any_of(reverted.lines.cbegin(), reverted.lines.cend(),
                    [&](const PurchaseLine& r) { return inInventory(r) && sameRow(r, line); });
    if (!kept) gone.append(line);
  }
  for (const PurchaseLine& line : gone) {
    if (auto refusal = checkCanDeletePurchaseRow(line.lineId, line.product, edited.purchaseId)) {
      throw ArgumentError(*refusal);
    }
  }
  addPurchase(reverted);
  for (const PurchaseLine& line : gone) {
    deleteBatchesForPurchaseRow(line.lineId, line.product, edited.purchaseId);
    subtractOrRemoveItemFromPurchase(line.product, edited.purchaseId, line.lineId, line.quantity);
  }
  for (const PurchaseLine& line : reverted.lines) {
    if (!inInventory(line)) continue;
    addOrUpdateItemFromPurchase(
        line.category, line.dateTime, line.lineId, line.product.trimmed(), line.price,
        reverted.purchaseId, line.quantity,
        line.salePrice > 0 ? std::optional<double>(line.salePrice) : std::nullopt);
  }
}
