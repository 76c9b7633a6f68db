// The display rows of the ledger and their totals.
#include <QHash>
#include <algorithm>
#include <numeric>
#include <optional>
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
// Also read back by mergedParty: a row that has received this name keeps it through later merges.
const QString kMultiple = QStringLiteral("Multiple");
const QString kExpensePrefix = QStringLiteral("Expense: ");

// Removes the first occurrence wherever it stands: "Expense: Expense: Fuel" becomes "Expense:
// Fuel". Text without the prefix comes back unchanged.
QString withoutFirstExpensePrefix(QString party) {
  const qsizetype at = party.indexOf(kExpensePrefix);
  if (at >= 0) party.remove(at, kExpensePrefix.size());
  return party;
}

// The row of movements[index], which it refers to rather than copies.
LedgerDisplayRow rowOf(const QList<InventoryMovement>& movements, qsizetype index,
                       QList<InventoryMovement> expenses) {
  const InventoryMovement& movement = movements[index];
  // Expenses raise the amount but not the quantity. A purchase of 10 units for 1000 with expenses
  // of 50 and 30 gives a row of 10 units and 1080; the inventory figures are the same when it
  // affects the inventory, and 0 otherwise.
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

// What one row adds to the totals.
void addToSummary(LedgerDisplaySummary& summary, MovementType type, const QString& refType,
                  bool affectsInventory, double quantity, double amount, double inventoryQuantity,
                  double inventoryAmount) {
  // The order of the tests decides where a row counts. An outward row is counted whether or not it
  // affects the inventory; a purchase kept out, say 5 units for 200, adds 1, 5 and 200 to the
  // notAdded figures and nothing to the inward ones. An inward row without a positive inventory
  // quantity adds nothing. An entry is one row, so a merged row counts once however many movements
  // it holds.
  if (type == MovementType::outwards) {
    summary.outwardEntries += 1;
    summary.outwardQuantity += quantity;
    summary.outwardAmount += amount;
  } else if (sameText(refType, kPurchase) && !affectsInventory) {
    summary.notAddedEntries += 1;
    summary.notAddedQuantity += quantity;
    summary.notAddedAmount += amount;
  } else if (inventoryQuantity > 0) {
    summary.inwardEntries += 1;
    summary.inwardQuantity += inventoryQuantity;
    summary.inwardAmount += inventoryAmount;
  }
}

// "Multiple" unless the two rows name one non-blank party between them (compared exactly).
QString mergedParty(const QString& a, const QString& b) {
  // Tested first so that "Multiple" is final: merging it with a blank or with a name does not
  // bring a single party back. Otherwise "A" with a blank gives "A", "A" with "B" gives
  // "Multiple", and two blanks give "Multiple".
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
  // The amount passed in already includes the movement's expenses, so they are not added again
  // here.
  const bool affects = movement.affectsInventory;
  into.partyName = mergedParty(into.partyName, movement.partyName);
  into.quantity += movement.quantity;
  into.amount += amount;
  into.inventoryQuantity += affects ? movement.quantity : 0;
  into.inventoryAmount += affects ? amount : 0;
  into.entryCount += 1;
  // Movements may come in either date order, so both ends are widened separately: a row of the
  // 10th that takes in movements of the 5th and the 12th runs from the 5th to the 12th.
  if (!(into.firstDate < movement.date)) into.firstDate = movement.date;
  if (!(into.lastDate > movement.date)) into.lastDate = movement.date;
  into.affectsInventory = into.affectsInventory || affects;
  into.notAddedToInventory =
      into.notAddedToInventory || (movement.type == MovementType::inwards && !affects);
  // The row now stands for several movements and can no longer refer to one of them or to its
  // expenses. The expense amounts remain in the row's amount.
  into.movement.reset();
  into.linkedExpenses.clear();
  into.expenseNames.clear();
}

// Expenses fold into the purchase row of their line; one whose row is not in the input goes
// with it. The input is the movements at `positions` (all of them when none are given).
class ExpenseFolding {
 public:
  // Groups the folded expenses by line once, so that later lookups need no further scan of the
  // movements. Expenses at positions 2 and 5 on the same line end up as the list 2, 5. The
  // positions are read during construction and not kept.
  ExpenseFolding(const QList<InventoryMovement>& movements,
                 const std::vector<qsizetype>* positions = nullptr)
      : movements_(movements) {
    const auto fold = [&](qsizetype at) {
      const InventoryMovement& movement = movements[at];
      if (!isFolded(movement)) return;
      const auto line = size_t(lineIds_.idOf(movement.lineId));
      // Relies on idOf handing out consecutive ids from 0: an id equal to the list's size is a
      // line not met before and needs a new entry.
      if (line == byLine_.size()) byLine_.emplace_back();
      byLine_[line].push_back(at);
    };
    if (positions) {
      for (qsizetype at : *positions) fold(at);
    } else {
      for (qsizetype at = 0; at < movements.size(); ++at) fold(at);
    }
  }

  // An expense without a line id has no purchase to fold into, so it stays a row of its own.
  static bool isFolded(const InventoryMovement& movement) {
    return sameText(movement.refType, kExpense) && !movement.lineId.isEmpty();
  }

  // The positions of the movement's folded expenses, in input order; none for most.
  const std::vector<qsizetype>* expensePositionsOf(const InventoryMovement& movement) const {
    // The emptiness test comes first and spares the text comparisons in a ledger without folded
    // expenses. The pointer returned below points into byLine_, so it must not outlive this
    // object.
    if (byLine_.empty() || !sameText(movement.refType, kPurchase) || movement.lineId.isEmpty()) {
      return nullptr;
    }
    const int line = lineIds_.find(movement.lineId);
    return line < 0 ? nullptr : &byLine_[size_t(line)];
  }

  QList<InventoryMovement> expensesOf(const InventoryMovement& movement) const {
    return expensesAt(movements_, expensePositionsOf(movement));
  }

  // A null pointer, which expensePositionsOf gives for a movement without folded expenses, yields
  // an empty list.
  static QList<InventoryMovement> expensesAt(const QList<InventoryMovement>& movements,
                                             const std::vector<qsizetype>* positions) {
    QList<InventoryMovement> expenses;
    if (!positions) return expenses;
    expenses.reserve(qsizetype(positions->size()));
    for (qsizetype at : *positions) expenses.append(movements[at]);
    return expenses;
  }

  // Adds in the same order as rowOf, starting from the movement's own amount, so that a merged
  // movement brings in the same sum that its own row would show.
  static double amountWith(const InventoryMovement& movement,
                           const QList<InventoryMovement>& expenses) {
    double amount = movement.amount;
    for (const InventoryMovement& expense : expenses) amount += expense.amount;
    return amount;
  }

 private:
  // Held by reference: the list must outlive this object and keep its order, as byLine_ stores
  // positions in it.
  const QList<InventoryMovement>& movements_;
  TextIds lineIds_;
  std::vector<std::vector<qsizetype>> byLine_;  // by line id
};

// The summary key of a purchase or sale movement as one number: its direction, its kind
// ("items", "purchase" or "sale") and its trimmed, lower-cased name, the name lowered once per
// distinct text.
class MergeKeys {
 public:
  // The name id takes the bits from 3 up, the direction bit 2 and the kind the lowest two. With
  // name id 5, an outward sale gives 40 + 4 + 0 = 44, an inward purchase that affects the
  // inventory 41, and one kept out of it 42. Movements of other kinds must be filtered out
  // beforehand, as summaryRows does, because they would be taken for purchases.
  quint64 keyOf(const InventoryMovement& movement) {
    const auto name = size_t(names_.idOf(movement.itemName));
    // A new exact name is folded here and its result remembered. "Rice" and " rice" get two exact
    // ids but share one folded id, so their movements merge.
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

// The comparison must stay strict: sorting requires that rows of equal date compare as neither
// before the other, and the stable sort then keeps them in input order.
bool newerFirst(const LedgerDisplayRow& a, const LedgerDisplayRow& b) {
  return a.lastDate > b.lastDate;
}

// A stable sort by last date, newest first; rows that already stand so are left in place.
void sortNewestFirst(QList<LedgerDisplayRow>& rows) {
  if (std::is_sorted(rows.cbegin(), rows.cend(), newerFirst)) return;
  // Indices are sorted instead of the wide rows, and each row is then moved once. Rows dated 3, 9
  // and 5 give the order 1, 2, 0.
  std::vector<qsizetype> order(static_cast<size_t>(rows.size()));
  std::iota(order.begin(), order.end(), qsizetype{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](qsizetype a, qsizetype b) { return newerFirst(rows[a], rows[b]); });
  QList<LedgerDisplayRow> sorted;
  sorted.reserve(rows.size());
  for (qsizetype index : order) sorted.append(std::move(rows[index]));
  rows = std::move(sorted);
}

// Agrees with newerFirst on finished detail rows, whose lastDate is the movement's date.
bool newerFirstAt(const QList<InventoryMovement>& movements, qsizetype a, qsizetype b) {
  return movements[a].date > movements[b].date;
}

// Purchase and sale movements merge per key into the row of the key's first movement; the
// other movements stay rows of their own, after the merged rows.
QList<LedgerDisplayRow> summaryRows(const QList<InventoryMovement>& movements,
                                    const ExpenseFolding& folding) {
  QList<LedgerDisplayRow> merged;
  QList<LedgerDisplayRow> unmerged;
  // Holds indices into merged rather than pointers, because an append may move the rows in memory.
  QHash<quint64, qsizetype> rowOfKey;
  MergeKeys keys;
  for (qsizetype i = 0; i < movements.size(); ++i) {
    const InventoryMovement& movement = movements[i];
    if (ExpenseFolding::isFolded(movement)) continue;
    if (!sameText(movement.refType, kPurchase) && !sameText(movement.refType, kSale)) {
      unmerged.append(rowOf(movements, i, folding.expensesOf(movement)));
      continue;
    }
    const quint64 key = keys.keyOf(movement);
    const auto found = rowOfKey.constFind(key);
    if (found == rowOfKey.constEnd()) {
      // Taken before the append, so the size is the index that the new row is about to get.
      rowOfKey.insert(key, merged.size());
      merged.append(rowOf(movements, i, folding.expensesOf(movement)));
    } else {
      const QList<InventoryMovement> expenses = folding.expensesOf(movement);
      // A row of 10 units and 500 that meets 4 units for 200 with an expense of 20 becomes 14
      // units and 720, with an entry count of 2.
      mergeInto(merged[*found], movement, ExpenseFolding::amountWith(movement, expenses));
    }
  }
  merged.append(std::move(unmerged));
  return merged;
}

}  // namespace

// Detail rows come out of the plan already in date order. Summary rows are sorted afterwards,
// because a merged row's last date is known only once the movements have been gone through.
QList<LedgerDisplayRow> LedgerService::buildDisplayRows(const QList<InventoryMovement>& movements,
                                                        LedgerViewMode mode) const {
  if (mode == LedgerViewMode::detail) {
    const LedgerDetailPlan plan = planDetailRows(movements, nullptr);
    QList<LedgerDisplayRow> rows;
    rows.reserve(plan.rowCount());
    // Hundreds of thousands of wide rows: huge pages save most of the first-touch faults.
    db::adviseLargeBuffer(rows.data(), size_t(plan.rowCount()) * sizeof(LedgerDisplayRow));
    for (qsizetype row = 0; row < plan.rowCount(); ++row) {
      rows.append(detailRow(movements, plan, row));
    }
    return rows;
  }
  const ExpenseFolding folding(movements);
  QList<LedgerDisplayRow> rows = summaryRows(movements, folding);
  sortNewestFirst(rows);
  return rows;
}

// Stores the expense positions in one flat list with an offset per movement: those of movement i
// run from starts[i] up to, not including, starts[i + 1]. A purchase followed by its two expenses
// gives starts 0, 2, 2, 2 and expenses 1, 2.
LedgerExpenseLinks LedgerService::linkExpenses(const QList<InventoryMovement>& movements) const {
  const ExpenseFolding folding(movements);
  LedgerExpenseLinks links;
  links.starts.reserve(size_t(movements.size()) + 1);
  for (const InventoryMovement& movement : movements) {
    links.starts.push_back(qsizetype(links.expenses.size()));
    if (const auto* expenses = folding.expensePositionsOf(movement)) {
      links.expenses.insert(links.expenses.end(), expenses->begin(), expenses->end());
    }
  }
  // The closing offset gives the last movement an end, so readers can use starts[i + 1] without a
  // special case.
  links.starts.push_back(qsizetype(links.expenses.size()));
  return links;
}

// Works out which movements become rows, in what order, and which expenses belong to each, without
// building the rows. Null positions mean the whole list. Links must have been made by linkExpenses
// from this same list, since they are indexed by its positions.
LedgerDetailPlan LedgerService::planDetailRows(const QList<InventoryMovement>& movements,
                                               const std::vector<qsizetype>* positions,
                                               const LedgerExpenseLinks* links) const {
  // Linked expenses stand in list order, whereas a lookup by line gives them in the order of the
  // positions. For positions 5, 2 the two would differ, so the links are used only when the
  // positions ascend.
  if (links && positions && !std::is_sorted(positions->begin(), positions->end())) links = nullptr;
  // A row's expenses are those of the input on its line. With the ledger's links they are the
  // linked expenses that the input keeps; otherwise they are looked up by line.
  std::optional<ExpenseFolding> folding;
  // Built only without links; the loop below dereferences it only in that case.
  if (!links) folding.emplace(movements, positions);
  std::vector<bool> kept;
  if (links && positions) {
    // One flag per movement makes the test of whether the input keeps an expense a single lookup.
    kept.resize(size_t(movements.size()));
    for (qsizetype at : *positions) kept[size_t(at)] = true;
  }
  LedgerDetailPlan plan;
  plan.positions.reserve(positions ? positions->size() : size_t(movements.size()));
  const auto keep = [&](qsizetype at) {
    if (!ExpenseFolding::isFolded(movements[at])) plan.positions.push_back(at);
  };
  if (positions) {
    for (qsizetype at : *positions) keep(at);
  } else {
    for (qsizetype at = 0; at < movements.size(); ++at) keep(at);
  }
  // Rows by date, newest first; a ledger already stands so.
  const auto newer = [&](qsizetype a, qsizetype b) { return newerFirstAt(movements, a, b); };
  if (!std::is_sorted(plan.positions.begin(), plan.positions.end(), newer)) {
    std::stable_sort(plan.positions.begin(), plan.positions.end(), newer);
  }
  plan.expenseStarts.reserve(plan.positions.size() + 1);
  // Runs after the sort because the expense slices are laid out in the final row order.
  for (qsizetype at : plan.positions) {
    plan.expenseStarts.push_back(qsizetype(plan.expensePositions.size()));
    if (links) {
      for (qsizetype e = links->starts[size_t(at)]; e < links->starts[size_t(at) + 1]; ++e) {
        const qsizetype expense = links->expenses[size_t(e)];
        // The test for null positions must come first: kept is empty then, and indexing it would
        // be out of range.
        if (!positions || kept[size_t(expense)]) plan.expensePositions.push_back(expense);
      }
    } else if (const auto* expenses = folding->expensePositionsOf(movements[at])) {
      plan.expensePositions.insert(plan.expensePositions.end(), expenses->begin(), expenses->end());
    }
  }
  plan.expenseStarts.push_back(qsizetype(plan.expensePositions.size()));
  return plan;
}

// Builds one row on demand from its slice of the plan. The row must be from 0 up to, not
// including, the plan's row count, and the movements must be the list the plan was made from.
LedgerDisplayRow LedgerService::detailRow(const QList<InventoryMovement>& movements,
                                          const LedgerDetailPlan& plan, qsizetype row) const {
  const auto first = plan.expensePositions.begin() + plan.expenseStarts[size_t(row)];
  const auto last = plan.expensePositions.begin() + plan.expenseStarts[size_t(row) + 1];
  QList<InventoryMovement> expenses;
  if (first != last) {
    expenses.reserve(last - first);
    for (auto at = first; at != last; ++at) expenses.append(movements[*at]);
  }
  return rowOf(movements, plan.positions[size_t(row)], std::move(expenses));
}

// Gives the totals of the detail view straight from the plan, so a caller need not build the wide
// rows to get them.
LedgerDisplaySummary LedgerService::calculateDetailSummary(
    const QList<InventoryMovement>& movements, const LedgerDetailPlan& plan) const {
  LedgerDisplaySummary summary;
  for (size_t row = 0; row < plan.positions.size(); ++row) {
    const InventoryMovement& movement = movements[plan.positions[row]];
    // The row's amount, added up as its row adds it.
    double amount = movement.amount;
    for (qsizetype e = plan.expenseStarts[row]; e < plan.expenseStarts[row + 1]; ++e) {
      amount += movements[plan.expensePositions[size_t(e)]].amount;
    }
    const bool affects = movement.affectsInventory;
    // The inventory figures follow the same rule as in rowOf: a movement that does not affect the
    // inventory counts as 0 there.
    addToSummary(summary, movement.type, movement.refType, affects, movement.quantity, amount,
                 affects ? movement.quantity : 0, affects ? amount : 0);
  }
  return summary;
}

// Takes rows of either view mode. Since an entry is a row, the entry counts can be lower for
// summary rows than for detail rows of the same movements, as merged movements count once.
LedgerDisplaySummary LedgerService::calculateDisplaySummary(
    const QList<LedgerDisplayRow>& rows) const {
  LedgerDisplaySummary summary;
  for (const LedgerDisplayRow& row : rows) {
    addToSummary(summary, row.type, row.refType, row.affectsInventory, row.quantity, row.amount,
                 row.inventoryQuantity, row.inventoryAmount);
  }
  return summary;
}
