// The display rows of the ledger and their totals.
#include <QHash>
#include <algorithm>
#include <numeric>
#include <vector>

#include "db/large_buffer.h"
#include "services/inventory_ledger_service.h"
#include "services/ledger_source_rules.h"
#include "services/text_ids.h"

namespace {

using LedgerSourceRules::sameText;
const QString& kPurchase = LedgerSourceRules::kPurchaseRef;
const QString& kSale = LedgerSourceRules::kSaleRef;
const QString& kExpense = LedgerSourceRules::kExpenseRef;
const QString kMultiple = QStringLiteral("Multiple");
const QString kExpensePrefix = QStringLiteral("Expense: ");

QString withoutFirstExpensePrefix(QString party) {
  const qsizetype at = party.indexOf(kExpensePrefix);
  if (at >= 0) party.remove(at, kExpensePrefix.size());
  return party;
}

// The row of movements[index], which it refers to rather than copies.
LedgerDisplayRow detailRow(const QList<InventoryMovement>& movements, qsizetype index,
                           QList<InventoryMovement> expenses) {
  const InventoryMovement& movement = movements[index];
  double amount = movement.amount;
  QStringList names;
  for (const InventoryMovement& expense : expenses) {
    amount += expense.amount;
    names.append(withoutFirstExpensePrefix(expense.partyName));
  }
  const bool affects = movement.affectsInventory;
  return LedgerDisplayRow{
      .itemName = movement.itemName,
      .partyName = movement.partyName,
      .quantity = movement.quantity,
      .amount = amount,
      .inventoryQuantity = affects ? movement.quantity : 0,
      .inventoryAmount = affects ? amount : 0,
      .firstDate = movement.date,
      .lastDate = movement.date,
      .type = movement.type,
      .entryCount = 1,
      .affectsInventory = affects,
      .notAddedToInventory = movement.type == MovementType::inwards && !affects,
      .refType = movement.refType,
      .movement = LedgerRowMovement(movements, index),
      .linkedExpenses = std::move(expenses),
      .expenseNames = std::move(names),
  };
}

// "Multiple" unless the two rows name one non-blank party between them (compared exactly).
QString mergedParty(const QString& a, const QString& b) {
  if (sameText(a, kMultiple) || sameText(b, kMultiple)) return kMultiple;
  const bool aNamed = !a.trimmed().isEmpty();
  const bool bNamed = !b.trimmed().isEmpty();
  if (aNamed && bNamed) return sameText(a, b) ? a : kMultiple;
  if (aNamed) return a;
  if (bNamed) return b;
  return kMultiple;
}

// What a later movement of a key adds to the key's row; the movement itself is not kept.
void mergeInto(LedgerDisplayRow& into, const InventoryMovement& movement, double amount) {
  const bool affects = movement.affectsInventory;
  into.partyName = mergedParty(into.partyName, movement.partyName);
  into.quantity += movement.quantity;
  into.amount += amount;
  into.inventoryQuantity += affects ? movement.quantity : 0;
  into.inventoryAmount += affects ? amount : 0;
  into.entryCount += 1;
  if (!(into.firstDate < movement.date)) into.firstDate = movement.date;
  if (!(into.lastDate > movement.date)) into.lastDate = movement.date;
  into.affectsInventory = into.affectsInventory || affects;
  into.notAddedToInventory =
      into.notAddedToInventory || (movement.type == MovementType::inwards && !affects);
  into.movement.reset();
  into.linkedExpenses.clear();
  into.expenseNames.clear();
}

// Expenses fold into the purchase row of their line; one whose row is not in the input goes
// with it.
class ExpenseFolding {
 public:
  explicit ExpenseFolding(const QList<InventoryMovement>& movements) {
    for (const InventoryMovement& movement : movements) {
      if (!isFolded(movement)) continue;
      const auto line = size_t(lineIds_.idOf(movement.lineId));
      if (line == byLine_.size()) byLine_.emplace_back();
      byLine_[line].append(movement);
    }
  }

  static bool isFolded(const InventoryMovement& movement) {
    return sameText(movement.refType, kExpense) && !movement.lineId.isEmpty();
  }

  QList<InventoryMovement> expensesOf(const InventoryMovement& movement) const {
    if (byLine_.empty() || !sameText(movement.refType, kPurchase) || movement.lineId.isEmpty()) {
      return {};
    }
    const int line = lineIds_.find(movement.lineId);
    return line < 0 ? QList<InventoryMovement>() : byLine_[size_t(line)];
  }

  static double amountWith(const InventoryMovement& movement,
                           const QList<InventoryMovement>& expenses) {
    double amount = movement.amount;
    for (const InventoryMovement& expense : expenses) amount += expense.amount;
    return amount;
  }

 private:
  TextIds lineIds_;
  std::vector<QList<InventoryMovement>> byLine_;  // by line id
};

// The summary key of a purchase or sale movement as one number: its direction, its kind
// ("items", "purchase" or "sale") and its trimmed, lower-cased name, the name lowered once per
// distinct text.
class MergeKeys {
 public:
  quint64 keyOf(const InventoryMovement& movement) {
    const auto name = size_t(names_.idOf(movement.itemName));
    if (name == foldedOfName_.size()) {
      foldedOfName_.push_back(quint64(folded_.idOf(movement.itemName.trimmed().toLower())));
    }
    quint64 kind = 0;  // sale
    if (!sameText(movement.refType, kSale)) kind = movement.affectsInventory ? 1 : 2;
    const quint64 direction = movement.type == MovementType::inwards ? 0 : 1;
    return (foldedOfName_[name] << 3) | (direction << 2) | kind;
  }

 private:
  TextIds names_;                      // exact names
  TextIds folded_;                     // trimmed, lower-cased names
  std::vector<quint64> foldedOfName_;  // by exact name id
};

bool newerFirst(const LedgerDisplayRow& a, const LedgerDisplayRow& b) {
  return a.lastDate > b.lastDate;
}

// A stable sort by last date, newest first; rows that already stand so are left in place.
void sortNewestFirst(QList<LedgerDisplayRow>& rows) {
  if (std::is_sorted(rows.cbegin(), rows.cend(), newerFirst)) return;
  std::vector<qsizetype> order(static_cast<size_t>(rows.size()));
  std::iota(order.begin(), order.end(), qsizetype{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](qsizetype a, qsizetype b) { return newerFirst(rows[a], rows[b]); });
  QList<LedgerDisplayRow> sorted;
  sorted.reserve(rows.size());
  for (qsizetype index : order) sorted.append(std::move(rows[index]));
  rows = std::move(sorted);
}

QList<LedgerDisplayRow> detailRows(const QList<InventoryMovement>& movements,
                                   const ExpenseFolding& folding) {
  QList<LedgerDisplayRow> rows;
  rows.reserve(movements.size());
  // Hundreds of thousands of wide rows: huge pages save most of the first-touch faults.
  db::adviseLargeBuffer(rows.data(), size_t(movements.size()) * sizeof(LedgerDisplayRow));
  for (qsizetype i = 0; i < movements.size(); ++i) {
    const InventoryMovement& movement = movements[i];
    if (ExpenseFolding::isFolded(movement)) continue;
    rows.append(detailRow(movements, i, folding.expensesOf(movement)));
  }
  return rows;
}

// Purchase and sale movements merge per key into the row of the key's first movement; the
// other movements stay rows of their own, after the merged rows.
QList<LedgerDisplayRow> summaryRows(const QList<InventoryMovement>& movements,
                                    const ExpenseFolding& folding) {
  QList<LedgerDisplayRow> merged;
  QList<LedgerDisplayRow> unmerged;
  QHash<quint64, qsizetype> rowOfKey;
  MergeKeys keys;
  for (qsizetype i = 0; i < movements.size(); ++i) {
    const InventoryMovement& movement = movements[i];
    if (ExpenseFolding::isFolded(movement)) continue;
    if (!sameText(movement.refType, kPurchase) && !sameText(movement.refType, kSale)) {
      unmerged.append(detailRow(movements, i, folding.expensesOf(movement)));
      continue;
    }
    const quint64 key = keys.keyOf(movement);
    const auto found = rowOfKey.constFind(key);
    if (found == rowOfKey.constEnd()) {
      rowOfKey.insert(key, merged.size());
      merged.append(detailRow(movements, i, folding.expensesOf(movement)));
    } else {
      const QList<InventoryMovement> expenses = folding.expensesOf(movement);
      mergeInto(merged[*found], movement, ExpenseFolding::amountWith(movement, expenses));
    }
  }
  merged.append(std::move(unmerged));
  return merged;
}

}  // namespace

QList<LedgerDisplayRow> LedgerService::buildDisplayRows(const QList<InventoryMovement>& movements,
                                                        LedgerViewMode mode) const {
  const ExpenseFolding folding(movements);
  QList<LedgerDisplayRow> rows = mode == LedgerViewMode::summary ? summaryRows(movements, folding)
                                                                 : detailRows(movements, folding);
  sortNewestFirst(rows);
  return rows;
}

LedgerDisplaySummary LedgerService::calculateDisplaySummary(
    const QList<LedgerDisplayRow>& rows) const {
  LedgerDisplaySummary summary;
  for (const LedgerDisplayRow& row : rows) {
    if (row.type == MovementType::outwards) {
      summary.outwardEntries += 1;
      summary.outwardQuantity += row.quantity;
      summary.outwardAmount += row.amount;
    } else if (sameText(row.refType, kPurchase) && !row.affectsInventory) {
      summary.notAddedEntries += 1;
      summary.notAddedQuantity += row.quantity;
      summary.notAddedAmount += row.amount;
    } else if (row.inventoryQuantity > 0) {
      summary.inwardEntries += 1;
      summary.inwardQuantity += row.inventoryQuantity;
      summary.inwardAmount += row.inventoryAmount;
    }
  }
  return summary;
}
