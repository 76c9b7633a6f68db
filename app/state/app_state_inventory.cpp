// Stock that purchase rows bring in, items typed by hand, and the undo of a purchase row's
// expense-line removal.
#include <algorithm>
#include <cmath>

#include "core/rtl_text.h"
#include "services/local_storage_service.h"
#include "services/stock_batch_service.h"
#include "services/sync/business_mutation_payloads.h"
#include "state/app_state.h"
#include "state/item_key.h"
#include "state/removed_expense_line.h"
#include "state/validators.h"
#include "state/working_set_journal.h"

namespace {
// Turns purchase rows into stock and keeps batches, item quantities and movements in step when a
// row is applied again or taken back. A row goes from a public call through the mutation gate to
// an apply step, which finds or makes the row's batch, adds the row to the item, records a
// movement and then recalculates the quantity. The helpers hand each other positions in the
// working-set lists, and a held batch or item is given to the journal before it changes. Creating
// an item by hand, undeleting expense lines and reverting a purchase edit build on the same
// all-or-nothing writes.
void requireFinite(double value, const QString& what) {
  if (!std::isfinite(value)) throw ArgumentError(what + QStringLiteral(" must be a finite number"));
}

// Makes " Soap " and "soap" compare as equal, both when a row looks for its batches and when a
// revert pairs rows.
QString nameKeyOf(const QString& name) { return name.trimmed().toLower(); }
}  // namespace

void AppState::addOrUpdateItemFromPurchase(const QString& category, const DateTime& dateTime,
                                           const QString& lineId, const QString& name, double price,
                                           const QString& purchaseId, double quantity,
                                           std::optional<double> salePrice) {
  // Checked before a command exists, because the apply step's own cleaning would not catch these
  // values: a NaN price is not below zero and would be kept, and an infinite quantity is above
  // zero and would pass.
  requireFinite(quantity, QStringLiteral("Quantity"));
  requireFinite(price, QStringLiteral("Price"));
  if (salePrice) requireFinite(*salePrice, QStringLiteral("Sale price"));
  _submitBusinessMutation(
      [=, this] {
        // The closure holds its own copies of the arguments, so it does not lean on the caller's
        // references when the engine runs it.
        _applyPurchaseLineStock(category, dateTime, lineId, name, price, purchaseId, quantity,
                                salePrice);
      },
      BusinessMutationPayloads::purchaseLineApply(purchaseId, lineId, name, quantity, price,
                                                  salePrice),
      {QStringLiteral("purchase:") + purchaseId, QStringLiteral("purchaseLine:") + lineId,
       QStringLiteral("itemName:") + name},
      QStringLiteral("purchase.inventory.apply_line"));
}

// One purchase row's stock as the row gives it, cleaned.
struct PurchaseRowStock {
  QString purchaseId;
  QString lineId;
  // Built from the purchase and line ids; this is the source id by which a later apply of the same
  // row finds its batch again.
  QString rowSource;
  QString product;
  QString category;
  // Above zero once the row is built, as the apply step returns earlier for anything else.
  double quantity = 0;
  double costPrice = 0;
  // What the item is priced at, while costPrice is what the batch and the movement carry as cost.
  double itemPrice = 0;
  DateTime dateTime;
};

void AppState::_applyPurchaseLineStock(const QString& category, const DateTime& dateTime,
                                       const QString& lineId, const QString& name, double price,
                                       const QString& purchaseId, double quantity,
                                       std::optional<double> salePrice) {
  // Placed in the apply step so that a call joining a running command passes it too.
  _requireAnyPurchasePermission();

  const QString product = Validators::sanitizeString(name);
  if (product.isEmpty()) return;
  // A negative quantity or price counts as zero, and a row without quantity ends here before any
  // stock is read: -3 becomes 0 and nothing changes, while a price of -3 becomes 0 and the row
  // still counts.
  const double rowQuantity = quantity < 0 ? 0 : quantity;
  const double rowPrice = price < 0 ? 0 : price;
  if (!(rowQuantity > 0)) return;
  const QString cleanCategory = Validators::sanitizeString(category);
  // With a price of 40 and a sale price of 55, the cost is 40 and the item price 55; with a sale
  // price of 0 or none, both are 40.
  const PurchaseRowStock row{
      .purchaseId = purchaseId,
      .lineId = lineId,
      .rowSource = StockBatchService::buildPurchaseRowSourceId(purchaseId, lineId),
      .product = product,
      .category = cleanCategory.isEmpty() ? QStringLiteral("General") : cleanCategory,
      .quantity = rowQuantity,
      .costPrice = rowPrice,
      .itemPrice = salePrice && *salePrice > 0 ? *salePrice : rowPrice,
      .dateTime = dateTime};

  // Read before the first change, so that the check at the end can tell whether this row raised
  // the stock value.
  const double valueBefore = _stockValue();
  _allOrNothing([&] {
    const DateTime changedAt = now();
    // Comes before the new movement is recorded, since it goes by the same purchase and line ids
    // which that movement will carry.
    _recordStockMovementReversals(StockReversalReason::purchaseLineUpdated, purchaseId,
                                  StockMovementSourceType::purchase, lineId);
    const QString batchId = _putPurchaseRowBatch(row, _purchaseRowBatchPositions(row), changedAt);
    const QString itemId = _addPurchaseRowToItem(row, changedAt);
    _recordStockMovement(StockMovement{.itemId = itemId,
                                       .productName = row.product,
                                       .category = row.category,
                                       .type = StockMovementType::stockIn,
                                       .sourceType = StockMovementSourceType::purchase,
                                       .sourceId = purchaseId,
                                       .sourceLineId = lineId,
                                       .relatedBatchId = batchId,
                                       .quantity = row.quantity,
                                       .unitCost = row.costPrice,
                                       .unitSalePrice = row.itemPrice,
                                       .occurredAt = dateTime});
    // Has to follow both the batch and the item write. Applying a row of 10 twice adds 10 to the
    // item twice, but the row still has one batch of 10, so the item's running sum cannot stand as
    // the result.
    _recalculateItemQuantitiesFromFifoLayers({row.product});
    // Throws inside the all-or-nothing block, once the figures have settled and before anyone is
    // told of a change.
    _requireStockValueWithin(valueBefore);
    _notifyItemsChanged();
    _requestCloudSync();
  });
}

QList<qsizetype> AppState::_purchaseRowBatchPositions(const PurchaseRowStock& row) const {
  // The row's own batches first; a purchase stored before rows had ids left batches under the
  // bare purchase id, of which the oldest becomes this row's and the rest stay for the
  // purchase's other rows of the same product.
  const QString nameKey = nameKeyOf(row.product);
  QList<qsizetype> found;
  QList<qsizetype> legacy;
  // The key index narrows the search; the trimmed, lower-case name and the source id then decide.
  for (qsizetype position : ws_.batchesByKey.value(itemKeyOf(row.product))) {
    const StockBatch& batch = ws_.stockBatches.at(position);
    if (batch.deleted || batch.sourceType != StockSourceType::purchase) continue;
    if (nameKeyOf(batch.productName) != nameKey) continue;
    if (batch.sourceId == row.rowSource) {
      found.append(position);
    } else if (batch.sourceId == row.purchaseId) {
      legacy.append(position);
    }
  }
  // Batches under the bare purchase id count only when the row has none of its own. The one chosen
  // is given the row's source id when it is put, so the next apply finds it in the first group.
  if (found.isEmpty() && !legacy.isEmpty()) {
    found.append(*std::min_element(legacy.cbegin(), legacy.cend(), [&](qsizetype a, qsizetype b) {
      return ws_.stockBatches.at(a).createdAt < ws_.stockBatches.at(b).createdAt;
    }));
  }
  return found;
}

// Returns the id of the batch that now stands for the row, which the caller ties to the movement.
// No positions means a new batch; otherwise the first position is reused and the rest are marked
// deleted.
QString AppState::_putPurchaseRowBatch(const PurchaseRowStock& row, const QList<qsizetype>& found,
                                       const DateTime& changedAt) {
  const QString owner = _ownerUidOrEmpty();
  if (found.isEmpty()) {
    StockBatch batch{.ownerUid = owner,
                     .productName = row.product,
                     .category = row.category,
                     .totalQuantity = row.quantity,
                     .remainingQuantity = row.quantity,
                     .sourceType = StockSourceType::purchase,
                     .sourceId = row.rowSource,
                     .costPrice = row.costPrice,
                     .createdAt = row.dateTime,
                     .updatedAt = changedAt};
    storage().upsertStockBatch(batch);
    // Copied before the move below, after which the local batch can no longer be relied on to hold
    // its id.
    const QString batchId = batch.batchId;
    ws_.appendBatch(std::move(batch));
    return batchId;
  }
  // The first batch takes the row with what its batches already gave out; the others go.
  double consumed = 0;
  // Adds up what the old batches gave out: totals of 10 and 5 with 4 and 5 remaining make 6 + 0 =
  // 6.
  for (qsizetype position : found) {
    const StockBatch& batch = ws_.stockBatches.at(position);
    consumed += batch.totalQuantity - batch.remainingQuantity;
  }
  QString batchId;
  QList<StockBatch> changed;
  for (qsizetype i = 0; i < found.size(); ++i) {
    if (journal_) journal_->keepBatch(ws_, found[i]);
    StockBatch& batch = ws_.stockBatches[found[i]];
    if (i == 0) {
      // The new total is the row's, less what has already gone out. With 6 consumed, a row of 12
      // leaves 6 remaining; a row of 4 would leave -2, which the clamp turns into 0.
      batch.totalQuantity = row.quantity;
      batch.remainingQuantity = std::clamp(row.quantity - consumed, 0.0, row.quantity);
      batch.costPrice = row.costPrice;
      batch.category = row.category;
      batch.ownerUid = owner;
      batch.sourceId = row.rowSource;
      batchId = batch.batchId;
    } else {
      batch.deleted = true;
      batch.deletedAt = changedAt;
    }
    batch.updatedAt = changedAt;
    changed.append(batch);
  }
  storage().upsertStockBatches(changed);
  return batchId;
}

QString AppState::_addPurchaseRowToItem(const PurchaseRowStock& row, const DateTime& changedAt) {
  // The purchase id in this entry also marks the item as purchase-managed, so an item first made
  // by hand can no longer be edited or deleted by hand once a purchase row has reached it.
  const ItemPriceEntry entry{.purchaseId = row.purchaseId,
                             .purchaseLineId = row.lineId,
                             .purchaseLineProduct = row.product,
                             .price = row.itemPrice,
                             .quantity = row.quantity};
  const qsizetype itemAt = _findItemIndex(row.product);
  if (itemAt < 0) {
    Item item{.ownerUid = _ownerUidOrEmpty(),
              .name = row.product,
              .category = row.category,
              .quantity = row.quantity,
              .price = row.itemPrice,
              .createdAt = changedAt,
              .updatedAt = changedAt,
              .sourcePurchaseId = row.purchaseId};
    item.addPriceEntry(entry);
    storage().upsertItem(item);
    const QString itemId = item.itemId;
    ws_.appendItem(std::move(item));
    return itemId;
  }
  if (journal_) journal_->keepItem(ws_, itemAt);
  Item& item = ws_.items[itemAt];
  // Only a running sum; the caller recalculates the quantity from the batches afterwards.
  item.quantity += row.quantity;
  item.category = row.category;
  item.price = row.itemPrice;
  item.updatedAt = changedAt;
  item.deleted = false;
  item.addPriceEntry(entry);
  storage().upsertItem(item);
  return item.itemId;
}

void AppState::deleteBatchesForPurchaseRow(const QString& lineId, const QString& productName,
                                           const QString& purchaseId) {
  _requireAnyPurchasePermission();
  _allOrNothing([&] {
    // The service works on the batches listed under the product, and the positions it changed come
    // back. An empty set means the row had none, so nothing is stored or synced.
    const QSet<qsizetype> retired =
        _changeBatchesAt(_batchPositionsOf({productName}), [&](QList<StockBatch>& batches) {
          StockBatchService::instance().deleteBatchesForPurchaseRow(batches, lineId, productName,
                                                                    purchaseId);
        });
    if (retired.isEmpty()) return;
    _storeBatches(retired);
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
  // Looks at live items only, so the name of a deleted item can be used again. The check is part
  // of the command and so sees the items as they are when it runs.
  const qsizetype existing = _findItemIndex(item.name);
  if (existing >= 0) {
    throw ArgumentError(QStringLiteral("Item \"") + isolatedName(ws_.items.at(existing).name) +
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
      // A line that is already live is passed over, so its expense is not stored or re-dated for
      // nothing.
      if (!ws_.factoryExpenses.at(at).lines.at(index).deleted) return;
      ws_.factoryExpenses[at].lines[index].deleted = false;
      // Lists an expense once even if several of its lines come back, so it is written once.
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
      // An entry without a linked purchase is found by its place in the expense, with the index
      // checked against the lines held now. One with a link is matched by purchase and line id,
      // and each line that matches is restored.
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

// Brings stock back to the purchase as it was before an edit: the kept purchase is put in first,
// then rows that only the edit had lose their stock, then the rows of the kept purchase are
// applied.
void AppState::_applyRevertedPurchaseStock(const Purchase& edited, const Purchase& reverted) {
  const auto inInventory = [](const PurchaseLine& line) {
    return !line.deleted && line.syncedToInventory && !line.product.trimmed().isEmpty();
  };
  // The product counts as well as the id: if the edit turned a row from salt to soap, the soap row
  // is gone and salt is applied afresh.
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
  // Every row to be removed is checked before the first write, so a refusal on the second row does
  // not leave the first already taken out.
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
    // Unchanged rows are applied again too, and keep what they gave out: a batch raised from 10 to
    // 15 with 4 consumed goes back to a total of 10 with 6 remaining. A stored sale price of 0 is
    // passed as none, so the row's price is used.
    addOrUpdateItemFromPurchase(
        line.category, line.dateTime, line.lineId, line.product.trimmed(), line.price,
        reverted.purchaseId, line.quantity,
        line.salePrice > 0 ? std::optional<double>(line.salePrice) : std::nullopt);
  }
}
