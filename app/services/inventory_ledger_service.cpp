#include "services/inventory_ledger_service.h"

#include <QHash>
#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <vector>

#include "db/large_buffer.h"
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

enum class Source : quint8 { purchase, sale, stockEntry, item, edit, expense };

// One qualifying record, small enough that ordering a few hundred thousand of them stays cheap;
// the wide movement is built only once, in its final place.
struct Pending {
  const void* record;       // the line, batch, item, edit or expense line
  qsizetype document = -1;  // the purchase, sale or expense it belongs to
  double signedQuantity = 0;
  double balance = 0;
  int balanceGroup = -1;  // -1: the movement does not affect stock
  Source source;
  bool opening = false;  // a stock entry that opens its item
};

// Collects the qualifying records of the six sources, in the order the ledger lists equal
// dates, with each one's date and its item's balance group.
class PendingCollector {
 public:
  explicit PendingCollector(qsizetype expected) {
    pending_.reserve(static_cast<size_t>(expected));
    micros_.reserve(static_cast<size_t>(expected));
    groups_.reserve(1024);
  }

  void add(Pending pending, const DateTime& date, const QString& itemName, bool affects,
           double signedQuantity) {
    if (affects) {
      // Balances run per exact trimmed name: "Rice" and "RICE" are two items here.
      const QString name = itemName.trimmed();
      auto found = groups_.constFind(name);
      if (found == groups_.constEnd()) found = groups_.insert(name, int(groups_.size()));
      pending.balanceGroup = *found;
      pending.signedQuantity = signedQuantity;
    }
    pending_.push_back(pending);
    micros_.push_back(date.microsecondsSinceEpoch());
  }

  std::vector<Pending>& pending() { return pending_; }
  const std::vector<qint64>& micros() const { return micros_; }
  int groupCount() const { return int(groups_.size()); }

 private:
  std::vector<Pending> pending_;
  std::vector<qint64> micros_;
  QHash<QString, int> groups_;
};

void collectPurchases(const QList<Purchase>& purchases, PendingCollector& out) {
  for (qsizetype d = 0; d < purchases.size(); ++d) {
    const Purchase& purchase = purchases[d];
    if (purchase.deleted) continue;
    for (const PurchaseLine& line : purchase.lines) {
      if (!line.isSaved || line.deleted) continue;
      if (!isBookableQuantity(line.quantity, "purchase line", line.lineId)) continue;
      out.add({.record = &line, .document = d, .source = Source::purchase}, line.dateTime,
              line.product, line.syncedToInventory, line.quantity);
    }
  }
}

void collectSales(const QList<Sale>& sales, PendingCollector& out) {
  for (qsizetype d = 0; d < sales.size(); ++d) {
    const Sale& sale = sales[d];
    if (sale.deleted) continue;
    for (qsizetype i = 0; i < sale.lines.size(); ++i) {
      const SaleLine& line = sale.lines[i];
      if (!line.isSaved || line.deleted) continue;
      if (!isBookableQuantity(line.quantity, "sale line", sale.saleId, i)) continue;
      out.add({.record = &line, .document = d, .source = Source::sale}, line.dateTime,
              line.itemName, true, -line.quantity);
    }
  }
}

// The first hand-added batch of a product opens its stock; every later one, and every
// adjustment, is an adjustment of it.
void collectStockEntries(const QList<StockBatch>& stockBatches, PendingCollector& out) {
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
    out.add({.record = batch, .source = Source::stockEntry, .opening = opening}, batch->createdAt,
            batch->productName, true, batch->totalQuantity);
  }
}

// Items from before stock batches existed enter at their current quantity.
void collectItems(const QList<Item>& items, const QSet<QString>& batchTracked,
                  PendingCollector& out) {
  for (const Item& item : items) {
    if (item.deleted || !item.sourcePurchaseId.isEmpty()) continue;
    if (batchTracked.contains(nameKey(item.name))) continue;
    if (!isBookableQuantity(item.quantity, "item", item.itemId)) continue;
    out.add({.record = &item, .source = Source::item}, item.createdAt, item.name, true,
            item.quantity);
  }
}

// Increases of batch-tracked items already came in as batches.
void collectEdits(const QList<ItemEditHistory>& edits, const QSet<QString>& batchTracked,
                  PendingCollector& out) {
  for (const ItemEditHistory& edit : edits) {
    const double change = edit.newQuantity - edit.previousQuantity;
    if (change == 0 || !isFiniteChange(change, "item edit", edit.editId)) continue;
    if (change > 0 && batchTracked.contains(nameKey(edit.itemName))) continue;
    out.add({.record = &edit, .source = Source::edit}, edit.editedAt, edit.itemName, true, change);
  }
}

void collectLinkedExpenses(const QList<FactoryExpense>& expenses, PendingCollector& out) {
  for (qsizetype d = 0; d < expenses.size(); ++d) {
    const FactoryExpense& expense = expenses[d];
    if (expense.deleted) continue;
    for (const ExpenseLine& line : expense.lines) {
      if (!line.isSaved || line.deleted || line.linkedPurchaseId.isEmpty()) continue;
      out.add({.record = &line, .document = d, .source = Source::expense}, line.dateTime,
              line.linkedPurchaseProduct, false, 0);
    }
  }
}

// Builds the movements from their records; each document's receipt number is written once.
class MovementBuilder {
 public:
  MovementBuilder(const QList<FactoryExpense>& expenses, const QList<Purchase>& purchases,
                  const QList<Sale>& sales)
      : expenses_(expenses),
        purchases_(purchases),
        sales_(sales),
        purchaseNumbers_(static_cast<size_t>(purchases.size())),
        saleNumbers_(static_cast<size_t>(sales.size())) {}

  InventoryMovement build(const Pending& p) {
    InventoryMovement movement = fromRecord(p);
    if (p.balanceGroup >= 0) movement.runningBalance = p.balance;
    return movement;
  }

 private:
  static const QString& numberOf(std::vector<QString>& numbers, qsizetype document,
                                 qint64 receiptNo) {
    QString& number = numbers[static_cast<size_t>(document)];
    if (number.isNull()) number = QString::number(receiptNo);
    return number;
  }

  InventoryMovement fromRecord(const Pending& p) {
    switch (p.source) {
      case Source::purchase: {
        const auto& line = *static_cast<const PurchaseLine*>(p.record);
        const Purchase& purchase = purchases_[p.document];
        return InventoryMovement{
            .itemName = line.product.trimmed(),
            .partyName = purchase.partyName.trimmed(),
            .quantity = line.quantity,
            .amount = finiteAmount(line.price * line.quantity, "purchase line", line.lineId),
            .unit = line.category.trimmed(),
            .salePrice = line.salePrice,
            .date = line.dateTime,
            .type = MovementType::inwards,
            .refNumber = numberOf(purchaseNumbers_, p.document, purchase.receiptNo),
            .refType = kPurchase,
            .purchaseId = purchase.purchaseId,
            .lineId = line.lineId,
            .affectsInventory = line.syncedToInventory,
        };
      }
      case Source::sale: {
        const auto& line = *static_cast<const SaleLine*>(p.record);
        const Sale& sale = sales_[p.document];
        return InventoryMovement{
            .itemName = line.itemName.trimmed(),
            .partyName = sale.customerName.trimmed(),
            .quantity = line.quantity,
            .amount = finiteAmount(line.rate * line.quantity, "sale line", sale.saleId,
                                   &line - sale.lines.constData()),
            .date = line.dateTime,
            .type = MovementType::outwards,
            .refNumber = numberOf(saleNumbers_, p.document, sale.receiptNo),
            .refType = kSale,
        };
      }
      case Source::stockEntry: {
        const auto& batch = *static_cast<const StockBatch*>(p.record);
        return InventoryMovement{
            .itemName = batch.productName.trimmed(),
            .partyName = p.opening ? kDirectEntry : kStockAdjustment,
            .quantity = batch.totalQuantity,
            .amount =
                finiteAmount(batch.costPrice * batch.totalQuantity, "stock batch", batch.batchId),
            .unit = batch.category.trimmed(),
            .date = batch.createdAt,
            .type = MovementType::inwards,
            .refNumber = kNoRef,
            .refType = p.opening ? kDirect : kAdjustment,
        };
      }
      case Source::item: {
        const auto& item = *static_cast<const Item*>(p.record);
        return InventoryMovement{
            .itemName = item.name.trimmed(),
            .partyName = kDirectEntry,
            .quantity = item.quantity,
            .amount = finiteAmount(item.price * item.quantity, "item", item.itemId),
            .unit = item.category.trimmed(),
            .date = item.createdAt,
            .type = MovementType::inwards,
            .refNumber = kNoRef,
            .refType = kDirect,
        };
      }
      case Source::edit: {
        const auto& edit = *static_cast<const ItemEditHistory*>(p.record);
        return InventoryMovement{
            .itemName = edit.itemName.trimmed(),
            .partyName = kStockAdjustment,
            .quantity = std::abs(p.signedQuantity),
            .amount = 0,
            .date = edit.editedAt,
            .type = p.signedQuantity > 0 ? MovementType::inwards : MovementType::outwards,
            .refNumber = kNoRef,
            .refType = kAdjustment,
        };
      }
      case Source::expense:
        break;
    }
    const auto& line = *static_cast<const ExpenseLine*>(p.record);
    const FactoryExpense& expense = expenses_[p.document];
    return InventoryMovement{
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
    };
  }

  const QList<FactoryExpense>& expenses_;
  const QList<Purchase>& purchases_;
  const QList<Sale>& sales_;
  std::vector<QString> purchaseNumbers_;
  std::vector<QString> saleNumbers_;
};

// Positions oldest first; equal dates keep the order of the sources.
std::vector<quint32> oldestFirst(const std::vector<qint64>& micros) {
  struct Key {
    qint64 micros;
    quint32 position;
  };
  std::vector<Key> keys(micros.size());
  for (size_t i = 0; i < micros.size(); ++i) keys[i] = {micros[i], quint32(i)};
  std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
    return a.micros != b.micros ? a.micros < b.micros : a.position < b.position;
  });
  std::vector<quint32> order(keys.size());
  for (size_t i = 0; i < keys.size(); ++i) order[i] = keys[i].position;
  return order;
}

// Walks each item's movements oldest first, then writes them newest first: the blocks of equal
// dates reversed as blocks, so that equal dates keep the order of the sources.
QList<InventoryMovement> withRunningBalancesNewestFirst(PendingCollector& collected,
                                                        MovementBuilder& builder) {
  std::vector<Pending>& pending = collected.pending();
  const std::vector<qint64>& micros = collected.micros();
  const std::vector<quint32> order = oldestFirst(micros);
  std::vector<double> balances(static_cast<size_t>(collected.groupCount()), 0.0);
  for (quint32 index : order) {
    Pending& p = pending[index];
    if (p.balanceGroup < 0) continue;
    double& balance = balances[static_cast<size_t>(p.balanceGroup)];
    balance += p.signedQuantity;
    p.balance = balance;
  }

  QList<InventoryMovement> movements;
  movements.reserve(qsizetype(order.size()));
  // Hundreds of thousands of wide records: huge pages save most of the first-touch faults.
  db::adviseLargeBuffer(movements.data(), order.size() * sizeof(InventoryMovement));
  size_t blockEnd = order.size();
  while (blockEnd > 0) {
    size_t blockStart = blockEnd - 1;
    const qint64 date = micros[order[blockStart]];
    while (blockStart > 0 && micros[order[blockStart - 1]] == date) --blockStart;
    for (size_t i = blockStart; i < blockEnd; ++i) {
      movements.append(builder.build(pending[order[i]]));
    }
    blockEnd = blockStart;
  }
  return movements;
}

// Whether the lower-cased text contains the lower-cased filter. The answer is kept per distinct
// text: a ledger names a few thousand items and parties hundreds of thousands of times.
class FoldedMatch {
 public:
  explicit FoldedMatch(const std::optional<QString>& filter)
      : active_(filter && !filter->isEmpty()), filter_(active_ ? filter->toLower() : QString()) {}

  bool active() const { return active_; }

  bool operator()(const QString& text) {
    if (!active_) return true;
    const auto known = answers_.constFind(text);
    if (known != answers_.constEnd()) return *known;
    const bool match = text.toLower().contains(filter_);
    answers_.insert(text, match);
    return match;
  }

 private:
  bool active_;
  QString filter_;
  QHash<QString, bool> answers_;
};

// The first instant of a local calendar day.
qint64 startOfDayMicros(const QDate& day) {
  return DateTime::fromQDateTime(day.startOfDay(Qt::LocalTime)).microsecondsSinceEpoch();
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
  PendingCollector collected(expected);
  collectPurchases(purchases, collected);
  collectSales(sales, collected);
  collectStockEntries(stockBatches, collected);
  collectItems(items, batchTracked, collected);
  collectEdits(itemEditHistory, batchTracked, collected);
  collectLinkedExpenses(expenses, collected);
  MovementBuilder builder(expenses, purchases, sales);
  return withRunningBalancesNewestFirst(collected, builder);
}

QList<InventoryMovement> LedgerService::filterMovements(
    const std::optional<DateTime>& fromDate, const std::optional<QString>& itemFilter,
    const QList<InventoryMovement>& movements, const std::optional<QString>& partyFilter,
    const std::optional<DateTime>& toDate, std::optional<MovementType> typeFilter) const {
  FoldedMatch itemMatches(itemFilter);
  FoldedMatch partyMatches(partyFilter);
  if (!typeFilter && !fromDate && !toDate && !itemMatches.active() && !partyMatches.active()) {
    return movements;  // shares the list: nothing to leave out
  }
  // Days are compared, not times, so the To day counts whole (a cut at 23:59:59.000 would lose
  // the movements of its last second). The bounds are the starts of two local days: the From
  // day and the day after the To day.
  const qint64 from =
      fromDate ? startOfDayMicros(fromDate->toLocal().date()) : std::numeric_limits<qint64>::min();
  const qint64 afterTo = toDate ? startOfDayMicros(toDate->toLocal().date().addDays(1))
                                : std::numeric_limits<qint64>::max();
  QList<InventoryMovement> kept;
  for (const InventoryMovement& movement : movements) {
    if (typeFilter && movement.type != *typeFilter) continue;
    const qint64 at = movement.date.microsecondsSinceEpoch();
    if (at < from || at >= afterTo) continue;
    if (!itemMatches(movement.itemName)) continue;
    if (!partyMatches(movement.partyName)) continue;
    kept.append(movement);
  }
  return kept;
}
