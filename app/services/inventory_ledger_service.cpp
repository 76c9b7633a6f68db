#include "services/inventory_ledger_service.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "services/ledger_source_rules.h"

using namespace LedgerSourceRules;

namespace {

const QString kPurchase = QStringLiteral("purchase");
const QString kSale = QStringLiteral("sale");
const QString kDirect = QStringLiteral("direct");
const QString kAdjustment = QStringLiteral("adjustment");
const QString kExpense = QStringLiteral("expense");
const QString kDirectEntry = QStringLiteral("Direct Entry");
const QString kStockAdjustment = QStringLiteral("Stock Adjustment");
const QString kNoRef = QStringLiteral("-");

void addPurchaseMovements(const QList<Purchase>& purchases, QList<InventoryMovement>& out) {
  for (const Purchase& purchase : purchases) {
    if (purchase.deleted) continue;
    for (const PurchaseLine& line : purchase.lines) {
      if (!line.isSaved || line.deleted) continue;
      if (!isBookableQuantity(line.quantity, "purchase line", line.lineId)) continue;
      out.append(InventoryMovement{
          .itemName = line.product.trimmed(),
          .partyName = purchase.partyName.trimmed(),
          .quantity = line.quantity,
          .amount = finiteAmount(line.price * line.quantity, "purchase line", line.lineId),
          .unit = line.category.trimmed(),
          .salePrice = line.salePrice,
          .date = line.dateTime,
          .type = MovementType::inwards,
          .refNumber = QString::number(purchase.receiptNo),
          .refType = kPurchase,
          .purchaseId = purchase.purchaseId,
          .lineId = line.lineId,
          .affectsInventory = line.syncedToInventory,
      });
    }
  }
}

void addSaleMovements(const QList<Sale>& sales, QList<InventoryMovement>& out) {
  for (const Sale& sale : sales) {
    if (sale.deleted) continue;
    for (qsizetype i = 0; i < sale.lines.size(); ++i) {
      const SaleLine& line = sale.lines[i];
      if (!line.isSaved || line.deleted) continue;
      if (!isBookableQuantity(line.quantity, "sale line", sale.saleId, i)) continue;
      out.append(InventoryMovement{
          .itemName = line.itemName.trimmed(),
          .partyName = sale.customerName.trimmed(),
          .quantity = line.quantity,
          .amount = finiteAmount(line.rate * line.quantity, "sale line", sale.saleId, i),
          .date = line.dateTime,
          .type = MovementType::outwards,
          .refNumber = QString::number(sale.receiptNo),
          .refType = kSale,
      });
    }
  }
}

// The first hand-added batch of a product opens its stock; every later one, and every
// adjustment, is an adjustment of it.
void addStockEntryMovements(const QList<StockBatch>& stockBatches, QList<InventoryMovement>& out) {
  std::vector<const StockBatch*> entries;
  for (const StockBatch& batch : stockBatches) {
    if (batch.deleted || !isStockEntryBatch(batch)) continue;
    if (!isBookableQuantity(batch.totalQuantity, "stock batch", batch.batchId)) continue;
    entries.push_back(&batch);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const StockBatch* a, const StockBatch* b) {
    return a->createdAt < b->createdAt;
  });
  QSet<QString> opened;
  for (const StockBatch* batch : entries) {
    bool opening = false;
    if (batch->sourceType == StockSourceType::manualAdd) {
      const QString key = nameKey(batch->productName);
      opening = !opened.contains(key);
      opened.insert(key);
    }
    out.append(InventoryMovement{
        .itemName = batch->productName.trimmed(),
        .partyName = opening ? kDirectEntry : kStockAdjustment,
        .quantity = batch->totalQuantity,
        .amount =
            finiteAmount(batch->costPrice * batch->totalQuantity, "stock batch", batch->batchId),
        .unit = batch->category.trimmed(),
        .date = batch->createdAt,
        .type = MovementType::inwards,
        .refNumber = kNoRef,
        .refType = opening ? kDirect : kAdjustment,
    });
  }
}

// Items from before stock batches existed enter at their current quantity.
void addItemMovements(const QList<Item>& items, const QSet<QString>& batchTracked,
                      QList<InventoryMovement>& out) {
  for (const Item& item : items) {
    if (item.deleted || !item.sourcePurchaseId.isEmpty()) continue;
    if (batchTracked.contains(nameKey(item.name))) continue;
    if (!isBookableQuantity(item.quantity, "item", item.itemId)) continue;
    out.append(InventoryMovement{
        .itemName = item.name.trimmed(),
        .partyName = kDirectEntry,
        .quantity = item.quantity,
        .amount = finiteAmount(item.price * item.quantity, "item", item.itemId),
        .unit = item.category.trimmed(),
        .date = item.createdAt,
        .type = MovementType::inwards,
        .refNumber = kNoRef,
        .refType = kDirect,
    });
  }
}

// Increases of batch-tracked items already came in as batches.
void addEditMovements(const QList<ItemEditHistory>& edits, const QSet<QString>& batchTracked,
                      QList<InventoryMovement>& out) {
  for (const ItemEditHistory& edit : edits) {
    const double change = edit.newQuantity - edit.previousQuantity;
    if (change == 0 || !isFiniteChange(change, "item edit", edit.editId)) continue;
    if (change > 0 && batchTracked.contains(nameKey(edit.itemName))) continue;
    out.append(InventoryMovement{
        .itemName = edit.itemName.trimmed(),
        .partyName = kStockAdjustment,
        .quantity = std::abs(change),
        .amount = 0,
        .date = edit.editedAt,
        .type = change > 0 ? MovementType::inwards : MovementType::outwards,
        .refNumber = kNoRef,
        .refType = kAdjustment,
    });
  }
}

void addLinkedExpenseMovements(const QList<FactoryExpense>& expenses,
                               QList<InventoryMovement>& out) {
  for (const FactoryExpense& expense : expenses) {
    if (expense.deleted) continue;
    for (const ExpenseLine& line : expense.lines) {
      if (!line.isSaved || line.deleted || line.linkedPurchaseId.isEmpty()) continue;
      out.append(InventoryMovement{
          .itemName = line.linkedPurchaseProduct.trimmed(),
          .partyName = QStringLiteral("Expense: ") + line.name.trimmed(),
          .quantity = 0,
          .amount = finiteAmount(line.amount(), "expense line", expense.factoryExpenseId),
          .date = line.dateTime,
          .type = MovementType::inwards,
          .refNumber = expense.factoryExpenseId,
          .refType = kExpense,
          .purchaseId = line.linkedPurchaseId,
          .lineId = line.linkedPurchaseLineId,
          .affectsInventory = false,
      });
    }
  }
}

// One stable sort oldest first gives each item's balance walk; the result is the same order
// with the blocks of equal dates reversed, so equal dates keep the order of the sources.
QList<InventoryMovement> withRunningBalancesNewestFirst(QList<InventoryMovement> movements) {
  std::vector<qsizetype> order(static_cast<size_t>(movements.size()));
  std::iota(order.begin(), order.end(), qsizetype{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](qsizetype a, qsizetype b) { return movements[a].date < movements[b].date; });

  QHash<QString, double> balances;
  balances.reserve(movements.size());
  for (qsizetype index : order) {
    InventoryMovement& movement = movements[index];
    if (!movement.affectsInventory) continue;
    double& balance = balances[movement.itemName];
    balance += movement.type == MovementType::inwards ? movement.quantity : -movement.quantity;
    movement.runningBalance = balance;
  }

  std::vector<qsizetype> newestFirst;
  newestFirst.reserve(order.size());
  size_t blockEnd = order.size();
  while (blockEnd > 0) {
    size_t blockStart = blockEnd - 1;
    const DateTime& date = movements[order[blockStart]].date;
    while (blockStart > 0 && movements[order[blockStart - 1]].date == date) --blockStart;
    for (size_t i = blockStart; i < blockEnd; ++i) newestFirst.push_back(order[i]);
    blockEnd = blockStart;
  }
  // Reorder in place, cycle by cycle: a second list of this size costs more than the sort.
  std::vector<bool> placed(newestFirst.size(), false);
  for (size_t start = 0; start < newestFirst.size(); ++start) {
    if (placed[start]) continue;
    InventoryMovement carried = std::move(movements[static_cast<qsizetype>(start)]);
    size_t at = start;
    while (true) {
      placed[at] = true;
      const size_t from = static_cast<size_t>(newestFirst[at]);
      if (from == start) {
        movements[static_cast<qsizetype>(at)] = std::move(carried);
        break;
      }
      movements[static_cast<qsizetype>(at)] = std::move(movements[static_cast<qsizetype>(from)]);
      at = from;
    }
  }
  return movements;
}

bool containsFolded(const QString& text, const std::optional<QString>& filter) {
  if (!filter || filter->isEmpty()) return true;
  return text.toLower().contains(filter->toLower());
}

}  // namespace

const LedgerService& LedgerService::instance() {
  static const LedgerService service;
  return service;
}

QList<InventoryMovement> LedgerService::generateLedger(
    const QList<FactoryExpense>& expenses, const QList<ItemEditHistory>& itemEditHistory,
    const QList<Item>& items, const QList<Purchase>& purchases, const QList<Sale>& sales,
    const QList<StockBatch>& stockBatches) const {
  const QSet<QString> batchTracked = batchTrackedProducts(stockBatches);
  qsizetype expected = items.size() + itemEditHistory.size() + stockBatches.size();
  for (const Purchase& purchase : purchases) expected += purchase.lines.size();
  for (const Sale& sale : sales) expected += sale.lines.size();
  for (const FactoryExpense& expense : expenses) expected += expense.lines.size();
  QList<InventoryMovement> movements;
  movements.reserve(expected);
  addPurchaseMovements(purchases, movements);
  addSaleMovements(sales, movements);
  addStockEntryMovements(stockBatches, movements);
  addItemMovements(items, batchTracked, movements);
  addEditMovements(itemEditHistory, batchTracked, movements);
  addLinkedExpenseMovements(expenses, movements);
  return withRunningBalancesNewestFirst(std::move(movements));
}

QList<InventoryMovement> LedgerService::filterMovements(
    const std::optional<DateTime>& fromDate, const std::optional<QString>& itemFilter,
    const QList<InventoryMovement>& movements, const std::optional<QString>& partyFilter,
    const std::optional<DateTime>& toDate, std::optional<MovementType> typeFilter) const {
  // The To day counts whole: a cut at 23:59:59.000 would lose the movements of its last second.
  // An invalid day stands for no bound.
  const QDate fromDay = fromDate ? fromDate->toLocal().date() : QDate();
  const QDate toDay = toDate ? toDate->toLocal().date() : QDate();
  QList<InventoryMovement> kept;
  for (const InventoryMovement& movement : movements) {
    if (typeFilter && movement.type != *typeFilter) continue;
    if (!containsFolded(movement.itemName, itemFilter)) continue;
    if (!containsFolded(movement.partyName, partyFilter)) continue;
    if (fromDay.isValid() || toDay.isValid()) {
      const QDate day = movement.date.toLocal().date();
      if (fromDay.isValid() && day < fromDay) continue;
      if (toDay.isValid() && day > toDay) continue;
    }
    kept.append(movement);
  }
  return kept;
}
