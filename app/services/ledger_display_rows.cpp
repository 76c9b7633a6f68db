// The display rows of the ledger and their totals.
#include <QHash>
#include <QSet>
#include <algorithm>

#include "services/inventory_ledger_service.h"

namespace {

const QString kPurchase = QStringLiteral("purchase");
const QString kSale = QStringLiteral("sale");
const QString kExpense = QStringLiteral("expense");
const QString kMultiple = QStringLiteral("Multiple");
const QString kExpensePrefix = QStringLiteral("Expense: ");

QString withoutFirstExpensePrefix(QString party) {
  const qsizetype at = party.indexOf(kExpensePrefix);
  if (at >= 0) party.remove(at, kExpensePrefix.size());
  return party;
}

LedgerDisplayRow detailRow(const InventoryMovement& movement, QList<InventoryMovement> expenses) {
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
      .movement = movement,
      .linkedExpenses = std::move(expenses),
      .expenseNames = std::move(names),
  };
}

QString mergedParty(const QString& a, const QString& b) {
  if (a == kMultiple || b == kMultiple) return kMultiple;
  QSet<QString> distinct;
  if (!a.trimmed().isEmpty()) distinct.insert(a);
  if (!b.trimmed().isEmpty()) distinct.insert(b);
  return distinct.size() == 1 ? *distinct.begin() : kMultiple;
}

void mergeInto(LedgerDisplayRow& into, const LedgerDisplayRow& row) {
  into.partyName = mergedParty(into.partyName, row.partyName);
  into.quantity += row.quantity;
  into.amount += row.amount;
  into.inventoryQuantity += row.inventoryQuantity;
  into.inventoryAmount += row.inventoryAmount;
  into.entryCount += row.entryCount;
  if (!(into.firstDate < row.firstDate)) into.firstDate = row.firstDate;
  if (!(into.lastDate > row.lastDate)) into.lastDate = row.lastDate;
  into.affectsInventory = into.affectsInventory || row.affectsInventory;
  into.notAddedToInventory = into.notAddedToInventory || row.notAddedToInventory;
  into.movement.reset();
  into.linkedExpenses.clear();
  into.expenseNames.clear();
}

// "inwards|items|rice": purchases that added stock, purchases that did not, and sales merge
// apart from each other.
QString mergeKey(const LedgerDisplayRow& row) {
  QString kind;
  if (row.refType == kSale) {
    kind = kSale;
  } else {
    kind = row.affectsInventory ? QStringLiteral("items") : kPurchase;
  }
  return movementTypeName(row.type) + QLatin1Char('|') + kind + QLatin1Char('|') +
         row.itemName.trimmed().toLower();
}

QList<LedgerDisplayRow> mergedByItemAndKind(const QList<LedgerDisplayRow>& detail) {
  QList<LedgerDisplayRow> merged;
  QList<LedgerDisplayRow> unmerged;
  QHash<QString, qsizetype> indexOfKey;
  for (const LedgerDisplayRow& row : detail) {
    if (row.refType != kPurchase && row.refType != kSale) {
      unmerged.append(row);
      continue;
    }
    const QString key = mergeKey(row);
    const auto found = indexOfKey.constFind(key);
    if (found == indexOfKey.constEnd()) {
      indexOfKey.insert(key, merged.size());
      merged.append(row);
    } else {
      mergeInto(merged[*found], row);
    }
  }
  merged.append(unmerged);
  return merged;
}

void sortNewestFirst(QList<LedgerDisplayRow>& rows) {
  std::stable_sort(
      rows.begin(), rows.end(),
      [](const LedgerDisplayRow& a, const LedgerDisplayRow& b) { return a.lastDate > b.lastDate; });
}

}  // namespace

QList<LedgerDisplayRow> LedgerService::buildDisplayRows(const QList<InventoryMovement>& movements,
                                                        LedgerViewMode mode) const {
  // Expenses fold into the purchase row of their line; one whose row is not in the input
  // goes with it.
  QHash<QString, QList<InventoryMovement>> expensesByLine;
  for (const InventoryMovement& movement : movements) {
    if (movement.refType == kExpense && !movement.lineId.isEmpty()) {
      expensesByLine[movement.lineId].append(movement);
    }
  }
  QList<LedgerDisplayRow> rows;
  rows.reserve(movements.size());
  for (const InventoryMovement& movement : movements) {
    if (movement.refType == kExpense && !movement.lineId.isEmpty()) continue;
    QList<InventoryMovement> expenses;
    if (movement.refType == kPurchase && !movement.lineId.isEmpty()) {
      expenses = expensesByLine.value(movement.lineId);
    }
    rows.append(detailRow(movement, std::move(expenses)));
  }
  if (mode == LedgerViewMode::summary) rows = mergedByItemAndKind(rows);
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
    } else if (row.refType == kPurchase && !row.affectsInventory) {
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
