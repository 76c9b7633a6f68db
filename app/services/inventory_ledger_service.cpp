#include "services/inventory_ledger_service.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>
#include <vector>

#include "db/large_buffer.h"
#include "services/ledger_source_rules.h"
#include "services/text_ids.h"

using namespace LedgerSourceRules;

namespace {

const QString& kPurchase = kPurchaseRef;
const QString& kSale = kSaleRef;
const QString& kDirect = kDirectRef;
const QString& kAdjustment = kAdjustmentRef;
const QString& kExpense = kExpenseRef;
const QString kDirectEntry = QStringLiteral("Direct Entry");
const QString kStockAdjustment = QStringLiteral("Stock Adjustment");
const QString kNoRef = QStringLiteral("-");
// The party of a purchase's stock-in read from its batches.
const QString kPurchaseParty = QStringLiteral("Purchase");

// trimmed() without the library call when there is nothing to trim, as for nearly every name;
// the result is the same shared text either way.
inline QString trimmedText(const QString& text) {
  const qsizetype size = text.size();
  if (size == 0 || (!text.at(0).isSpace() && !text.at(size - 1).isSpace())) return text;
  return text.trimmed();
}

// One shared copy of each distinct text. Movements that take their texts from here share them,
// so reading or freeing a ledger touches a few thousand texts that stay in the processor's
// caches rather than one scattered text of its own per movement.
class SharedTexts {
 public:
  // The id of `text` (given out as 0, 1, 2, … in order of first sight).
  int idOf(const QString& text) {
    const int id = ids_.idOf(text);
    if (size_t(id) == texts_.size()) texts_.push_back(text);
    return id;
  }
  const QString& text(int id) const { return texts_[size_t(id)]; }
  QString shared(const QString& text) { return texts_[size_t(idOf(text))]; }
  int count() const { return ids_.count(); }

 private:
  TextIds ids_;
  std::vector<QString> texts_;  // by id
};

// The movements in the order of their records, built in one pass over the sources (each
// record's texts are read once, while they are near in memory), with what ordering them and
// their balances needs: each one's date and its signed change of its item's balance group.
class LedgerCollector {
 public:
  explicit LedgerCollector(qsizetype expected) {
    movements_.reserve(expected);
    // Hundreds of thousands of wide records: huge pages save most of the first-touch faults.
    db::adviseLargeBuffer(movements_.data(), size_t(expected) * sizeof(InventoryMovement));
    micros_.reserve(size_t(expected));
    groups_.reserve(size_t(expected));
    changes_.reserve(size_t(expected));
  }

  // `movement.itemName` is already trimmed; `affects` tells whether it moves its item's stock.
  // The movement takes the shared copy of its item name.
  void add(InventoryMovement&& movement, bool affects, double signedQuantity) {
    const int name = names_.idOf(movement.itemName);
    movement.itemName = names_.text(name);
    micros_.push_back(movement.date.microsecondsSinceEpoch());
    groups_.push_back(affects ? name : -1);
    changes_.push_back(affects ? signedQuantity : 0);
    movements_.append(std::move(movement));
  }

  // Newest first (equal dates in the order of the sources), each with the running balance of
  // its item where it moves stock.
  QList<InventoryMovement> takeNewestFirst();

  // The shared copy of a party or customer name, asked once per document.
  QString sharedParty(const QString& name) { return parties_.shared(name); }

 private:
  std::vector<quint32> oldestFirst() const;
  void permute(std::vector<quint32>& sourceOf, const std::vector<double>& balances);

  QList<InventoryMovement> movements_;
  std::vector<qint64> micros_;
  std::vector<int> groups_;
  std::vector<double> changes_;
  SharedTexts names_;  // one balance group per exact trimmed name: "Rice" and "RICE" are two
  SharedTexts parties_;
};

// Positions oldest first; equal dates keep the order of the sources. A stable radix sort of
// the dates, 11 bits a pass over their span, since hundreds of thousands of dates are ordered
// on every rebuild.
std::vector<quint32> LedgerCollector::oldestFirst() const {
  struct Key {
    quint64 offset;  // from the earliest date
    quint32 position;
  };
  const size_t count = micros_.size();
  std::vector<quint32> order(count);
  if (count == 0) return order;
  const auto [lowest, highest] = std::minmax_element(micros_.begin(), micros_.end());
  const quint64 span = quint64(*highest) - quint64(*lowest);
  std::vector<Key> keys(count);
  for (size_t i = 0; i < count; ++i) keys[i] = {quint64(micros_[i]) - quint64(*lowest), quint32(i)};
  constexpr int kBits = 11;
  constexpr size_t kBuckets = size_t{1} << kBits;
  std::vector<Key> sorted(count);
  std::vector<size_t> starts(kBuckets);
  for (int shift = 0; shift < 64 && (span >> shift) != 0; shift += kBits) {
    const auto digit = [shift](const Key& key) {
      return size_t(key.offset >> shift) & (kBuckets - 1);
    };
    std::fill(starts.begin(), starts.end(), 0);
    for (const Key& key : keys) ++starts[digit(key)];
    size_t next = 0;
    for (size_t& start : starts) {
      const size_t bucketSize = start;
      start = next;
      next += bucketSize;
    }
    for (const Key& key : keys) sorted[starts[digit(key)]++] = key;
    keys.swap(sorted);
  }
  for (size_t i = 0; i < count; ++i) order[i] = keys[i].position;
  return order;
}

QList<InventoryMovement> LedgerCollector::takeNewestFirst() {
  const std::vector<quint32> order = oldestFirst();
  std::vector<double> running(size_t(names_.count()), 0.0);
  std::vector<double> balances(order.size(), 0.0);
  for (quint32 index : order) {
    if (groups_[index] < 0) continue;
    double& balance = running[size_t(groups_[index])];
    balance += changes_[index];
    balances[index] = balance;
  }

  // Newest first: the blocks of equal dates reversed as blocks, so that equal dates keep the
  // order of the sources.
  std::vector<quint32> sourceOf;
  sourceOf.reserve(order.size());
  size_t blockEnd = order.size();
  while (blockEnd > 0) {
    size_t blockStart = blockEnd - 1;
    const qint64 date = micros_[order[blockStart]];
    while (blockStart > 0 && micros_[order[blockStart - 1]] == date) --blockStart;
    sourceOf.insert(sourceOf.end(), order.begin() + qsizetype(blockStart),
                    order.begin() + qsizetype(blockEnd));
    blockEnd = blockStart;
  }
  permute(sourceOf, balances);
  return std::move(movements_);
}

// Puts the movement of record sourceOf[k] at position k, following the permutation's cycles
// in place: each wide record is read once where it was built and written once where it ends,
// with no second list. Movements are relocatable (Q_RELOCATABLE_TYPE), so moving one is a
// plain copy of its bytes; every slot ends up holding exactly one movement.
void LedgerCollector::permute(std::vector<quint32>& sourceOf, const std::vector<double>& balances) {
  static_assert(QTypeInfo<InventoryMovement>::isRelocatable);
  constexpr quint32 kPlaced = std::numeric_limits<quint32>::max();
  // How many records of a cycle are asked for before they are moved: their reads overlap.
  constexpr int kAhead = 8;
  InventoryMovement* slots = movements_.data();
  const auto prefetch = [&](quint32 index) {
    const char* bytes = reinterpret_cast<const char*>(slots + index);
    for (size_t line = 0; line < sizeof(InventoryMovement); line += 64) {
      __builtin_prefetch(bytes + line);
    }
  };
  const auto moveInto = [&](InventoryMovement* to, const void* from, quint32 source) {
    std::memcpy(static_cast<void*>(to), from, sizeof(InventoryMovement));
    if (groups_[source] >= 0) to->runningBalance = balances[source];
  };
  alignas(InventoryMovement) std::byte held[sizeof(InventoryMovement)];
  for (quint32 start = 0; start < sourceOf.size(); ++start) {
    if (sourceOf[start] == kPlaced) continue;
    std::memcpy(held, static_cast<const void*>(slots + start), sizeof(InventoryMovement));
    quint32 ahead = start;
    for (int i = 0; i < kAhead && sourceOf[ahead] != start; ++i) {
      ahead = sourceOf[ahead];
      prefetch(ahead);
    }
    quint32 at = start;
    for (;;) {
      const quint32 source = sourceOf[at];
      if (source == start) {
        sourceOf[at] = kPlaced;
        moveInto(slots + at, held, start);
        break;
      }
      if (sourceOf[ahead] != start) {
        ahead = sourceOf[ahead];
        prefetch(ahead);
      }
      sourceOf[at] = kPlaced;
      moveInto(slots + at, slots + source, source);
      at = source;
    }
  }
}

// The documents' lines lie wherever they were allocated, so walking them waits on memory at
// every document. Asking early for the lines of the document a few places on, and for the
// names of the next document's lines (by then at hand), lets those reads overlap.
template <typename Document, typename NameOf>
void prefetchAhead(const QList<Document>& documents, qsizetype at, NameOf nameOf) {
  constexpr qsizetype kLinesAhead = 4;
  constexpr qsizetype kMaxLines = 8;
  constexpr size_t kLineBytes = 128;  // the line's flags, quantities, date and names
  if (at + kLinesAhead < documents.size()) {
    const auto& lines = documents[at + kLinesAhead].lines;
    for (qsizetype i = 0; i < std::min(lines.size(), kMaxLines); ++i) {
      const char* bytes = reinterpret_cast<const char*>(lines.constData() + i);
      for (size_t offset = 0; offset < kLineBytes; offset += 64) __builtin_prefetch(bytes + offset);
    }
  }
  if (at + 1 < documents.size()) {
    const auto& lines = documents[at + 1].lines;
    for (qsizetype i = 0; i < std::min(lines.size(), kMaxLines); ++i) {
      __builtin_prefetch(nameOf(lines[i]).constData());
    }
  }
}

void collectPurchases(const QList<Purchase>& purchases, LedgerCollector& out) {
  for (qsizetype d = 0; d < purchases.size(); ++d) {
    prefetchAhead(purchases, d,
                  [](const PurchaseLine& line) -> const QString& { return line.product; });
    const Purchase& purchase = purchases[d];
    if (purchase.deleted) continue;
    QString party;
    QString number;
    for (const PurchaseLine& line : purchase.lines) {
      if (!line.isSaved || line.deleted) continue;
      if (!isBookableQuantity(line.quantity, "purchase line", line.lineId)) continue;
      if (number.isNull()) {
        party = out.sharedParty(trimmedText(purchase.partyName));
        number = QString::number(purchase.receiptNo);
      }
      out.add(
          InventoryMovement{
              .itemName = trimmedText(line.product),
              .partyName = party,
              .quantity = line.quantity,
              .amount = finiteAmount(line.price * line.quantity, "purchase line", line.lineId),
              .unit = trimmedText(line.category),
              .salePrice = line.salePrice,
              .date = line.dateTime,
              .type = MovementType::inwards,
              .refNumber = number,
              .refType = kPurchase,
              .purchaseId = purchase.purchaseId,
              .lineId = line.lineId,
              .affectsInventory = line.syncedToInventory,
          },
          line.syncedToInventory, line.quantity);
    }
  }
}

void collectSales(const QList<Sale>& sales, LedgerCollector& out) {
  for (qsizetype d = 0; d < sales.size(); ++d) {
    prefetchAhead(sales, d, [](const SaleLine& line) -> const QString& { return line.itemName; });
    const Sale& sale = sales[d];
    if (sale.deleted) continue;
    QString customer;
    QString number;
    for (qsizetype i = 0; i < sale.lines.size(); ++i) {
      const SaleLine& line = sale.lines[i];
      if (!line.isSaved || line.deleted) continue;
      if (!isBookableQuantity(line.quantity, "sale line", sale.saleId, i)) continue;
      if (number.isNull()) {
        customer = out.sharedParty(trimmedText(sale.customerName));
        number = QString::number(sale.receiptNo);
      }
      out.add(
          InventoryMovement{
              .itemName = trimmedText(line.itemName),
              .partyName = customer,
              .quantity = line.quantity,
              .amount = finiteAmount(line.rate * line.quantity, "sale line", sale.saleId, i),
              .date = line.dateTime,
              .type = MovementType::outwards,
              .refNumber = number,
              .refType = kSale,
          },
          true, -line.quantity);
    }
  }
}

// The first hand-added batch of a product opens its stock; every later one, and every
// adjustment, is an adjustment of it.
void collectStockEntries(const QList<StockBatch>& stockBatches, LedgerCollector& out) {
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
    out.add(
        InventoryMovement{
            .itemName = trimmedText(batch->productName),
            .partyName = opening ? kDirectEntry : kStockAdjustment,
            .quantity = batch->totalQuantity,
            .amount = finiteAmount(batch->costPrice * batch->totalQuantity, "stock batch",
                                   batch->batchId),
            .unit = trimmedText(batch->category),
            .date = batch->createdAt,
            .type = MovementType::inwards,
            .refNumber = kNoRef,
            .refType = opening ? kDirect : kAdjustment,
        },
        true, batch->totalQuantity);
  }
}

// The stock-in of purchases this device does not hold: each live batch a purchase line filled,
// at the quantity it brought in. The supplier, receipt and prices stay with the purchase.
void collectPurchaseBatches(const QList<StockBatch>& stockBatches, LedgerCollector& out) {
  const QString party = out.sharedParty(kPurchaseParty);
  for (const StockBatch& batch : stockBatches) {
    if (batch.deleted || batch.sourceType != StockSourceType::purchase) continue;
    if (!isBookableQuantity(batch.totalQuantity, "stock batch", batch.batchId)) continue;
    const PurchaseRowKeys row = purchaseRowOfBatch(batch);
    out.add(
        InventoryMovement{
            .itemName = trimmedText(batch.productName),
            .partyName = party,
            .quantity = batch.totalQuantity,
            .amount = 0,
            .unit = trimmedText(batch.category),
            .date = batch.createdAt,
            .type = MovementType::inwards,
            .refNumber = kNoRef,
            .refType = kPurchase,
            .purchaseId = row.purchaseId,
            .lineId = row.lineId,
            .affectsInventory = true,
        },
        true, batch.totalQuantity);
  }
}

// Items from before stock batches existed enter at their current quantity.
void collectItems(const QList<Item>& items, const QSet<QString>& batchTracked,
                  LedgerCollector& out) {
  for (const Item& item : items) {
    if (item.deleted || !item.sourcePurchaseId.isEmpty()) continue;
    if (batchTracked.contains(nameKey(item.name))) continue;
    if (!isBookableQuantity(item.quantity, "item", item.itemId)) continue;
    out.add(
        InventoryMovement{
            .itemName = trimmedText(item.name),
            .partyName = kDirectEntry,
            .quantity = item.quantity,
            .amount = finiteAmount(item.price * item.quantity, "item", item.itemId),
            .unit = trimmedText(item.category),
            .date = item.createdAt,
            .type = MovementType::inwards,
            .refNumber = kNoRef,
            .refType = kDirect,
        },
        true, item.quantity);
  }
}

// Increases of batch-tracked items already came in as batches.
void collectEdits(const QList<ItemEditHistory>& edits, const QSet<QString>& batchTracked,
                  LedgerCollector& out) {
  for (const ItemEditHistory& edit : edits) {
    const double change = edit.newQuantity - edit.previousQuantity;
    if (change == 0 || !isFiniteChange(change, "item edit", edit.editId)) continue;
    if (change > 0 && batchTracked.contains(nameKey(edit.itemName))) continue;
    out.add(
        InventoryMovement{
            .itemName = trimmedText(edit.itemName),
            .partyName = kStockAdjustment,
            .quantity = std::abs(change),
            .amount = 0,
            .date = edit.editedAt,
            .type = change > 0 ? MovementType::inwards : MovementType::outwards,
            .refNumber = kNoRef,
            .refType = kAdjustment,
        },
        true, change);
  }
}

void collectLinkedExpenses(const QList<FactoryExpense>& expenses, LedgerCollector& out) {
  for (const FactoryExpense& expense : expenses) {
    if (expense.deleted) continue;
    for (const ExpenseLine& line : expense.lines) {
      if (!line.isSaved || line.deleted || line.linkedPurchaseId.isEmpty()) continue;
      out.add(
          InventoryMovement{
              .itemName = trimmedText(line.linkedPurchaseProduct),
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
          },
          false, 0);
    }
  }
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
    // A ledger's names are shared texts, so most are found by where their letters lie,
    // without hashing them.
    Recent& recent = recent_[(quintptr(text.constData()) >> 4) % kRecent];
    if (recent.letters == text.constData() && recent.size == text.size() && recent.letters) {
      return recent.answer;
    }
    const auto id = size_t(texts_.idOf(text));
    if (id == answers_.size()) answers_.push_back(text.toLower().contains(filter_));
    recent = {text.constData(), text.size(), answers_[id]};
    return answers_[id];
  }

 private:
  struct Recent {
    const QChar* letters = nullptr;
    qsizetype size = 0;
    bool answer = false;
  };
  static constexpr size_t kRecent = 4096;

  bool active_;
  QString filter_;
  TextIds texts_;
  std::vector<bool> answers_;  // by text id
  std::vector<Recent> recent_ = std::vector<Recent>(kRecent);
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
    const QList<StockBatch>& stockBatches, PurchaseStockSource purchaseStock) const {
  const bool fromLines = purchaseStock == PurchaseStockSource::purchaseLines;
  const QSet<QString> batchTracked = batchTrackedProducts(stockBatches);
  qsizetype expected = items.size() + itemEditHistory.size() + stockBatches.size();
  if (fromLines) {
    for (const Purchase& purchase : purchases) expected += purchase.lines.size();
  }
  for (const Sale& sale : sales) expected += sale.lines.size();
  for (const FactoryExpense& expense : expenses) expected += expense.lines.size();
  LedgerCollector collected(expected);
  if (fromLines) {
    collectPurchases(purchases, collected);
  } else {
    collectPurchaseBatches(stockBatches, collected);
  }
  collectSales(sales, collected);
  collectStockEntries(stockBatches, collected);
  collectItems(items, batchTracked, collected);
  collectEdits(itemEditHistory, batchTracked, collected);
  collectLinkedExpenses(expenses, collected);
  return collected.takeNewestFirst();
}

QList<InventoryMovement> LedgerService::filterMovements(
    const std::optional<DateTime>& fromDate, const std::optional<QString>& itemFilter,
    const QList<InventoryMovement>& movements, const std::optional<QString>& partyFilter,
    const std::optional<DateTime>& toDate, std::optional<MovementType> typeFilter) const {
  const bool anyText =
      (itemFilter && !itemFilter->isEmpty()) || (partyFilter && !partyFilter->isEmpty());
  if (!typeFilter && !fromDate && !toDate && !anyText) {
    return movements;  // shares the list: nothing to leave out
  }
  const std::vector<qsizetype> keptAt =
      filterPositions(fromDate, itemFilter, movements, partyFilter, toDate, typeFilter);
  QList<InventoryMovement> kept;
  kept.reserve(qsizetype(keptAt.size()));
  for (qsizetype i : keptAt) kept.append(movements[i]);
  return kept;
}

std::vector<qsizetype> LedgerService::filterPositions(
    const std::optional<DateTime>& fromDate, const std::optional<QString>& itemFilter,
    const QList<InventoryMovement>& movements, const std::optional<QString>& partyFilter,
    const std::optional<DateTime>& toDate, std::optional<MovementType> typeFilter) const {
  FoldedMatch itemMatches(itemFilter);
  FoldedMatch partyMatches(partyFilter);
  // Days are compared, not times, so the To day counts whole (a cut at 23:59:59.000 would lose
  // the movements of its last second). The bounds are the starts of two local days: the From
  // day and the day after the To day.
  const qint64 from =
      fromDate ? startOfDayMicros(fromDate->toLocal().date()) : std::numeric_limits<qint64>::min();
  const qint64 afterTo = toDate ? startOfDayMicros(toDate->toLocal().date().addDays(1))
                                : std::numeric_limits<qint64>::max();
  std::vector<qsizetype> keptAt;
  for (qsizetype i = 0; i < movements.size(); ++i) {
    const InventoryMovement& movement = movements[i];
    if (typeFilter && movement.type != *typeFilter) continue;
    const qint64 at = movement.date.microsecondsSinceEpoch();
    if (at < from || at >= afterTo) continue;
    if (!itemMatches(movement.itemName)) continue;
    if (!partyMatches(movement.partyName)) continue;
    keptAt.push_back(i);
  }
  return keptAt;
}
