#pragma once
// What the ledger screen and the ledger document list: movements with their linked expenses
// folded in, or merged per item and kind, and the totals over them.

#include <QList>
#include <QString>
#include <QStringList>
#include <cmath>
#include <optional>
#include <vector>

#include "core/date_time.h"
#include "models/inventory_movement.h"

// The movement a detail row shows, read in the list the rows were built from: the row shares
// that list (implicitly, as any QList copy does) instead of copying a wide movement, so a
// rebuild of hundreds of thousands of rows copies no movement. Reads like an optional.
class LedgerRowMovement {
 public:
  LedgerRowMovement() = default;
  // A movement of its own (a list of one).
  LedgerRowMovement(InventoryMovement movement);  // NOLINT(google-explicit-constructor)
  LedgerRowMovement(QList<InventoryMovement> movements, qsizetype index)
      : movements_(std::move(movements)), index_(index) {}

  bool has_value() const { return index_ >= 0; }
  explicit operator bool() const { return has_value(); }
  const InventoryMovement& operator*() const { return movements_[index_]; }
  const InventoryMovement* operator->() const { return &movements_[index_]; }
  void reset() { *this = {}; }

 private:
  QList<InventoryMovement> movements_;
  qsizetype index_ = -1;
};

Q_DECLARE_TYPEINFO(LedgerRowMovement, Q_RELOCATABLE_TYPE);

struct LedgerDisplayRow {
  QString itemName;
  QString partyName;
  double quantity = 0;
  double amount = 0;
  double inventoryQuantity = 0;
  double inventoryAmount = 0;
  DateTime firstDate;
  DateTime lastDate;
  MovementType type = MovementType::inwards;
  int entryCount = 1;
  bool affectsInventory = true;
  bool notAddedToInventory = false;
  QString refType;
  LedgerRowMovement movement;
  QList<InventoryMovement> linkedExpenses;
  QStringList expenseNames;

  // "Rice + Freight, Labour (Not added to inventory)".
  QString itemLabel() const;
  // "+10.0" / "-4.0".
  QString formattedQuantity() const;
  QString typeLabel() const;
  bool hasDateRange() const;
};

Q_DECLARE_TYPEINFO(LedgerDisplayRow, Q_RELOCATABLE_TYPE);

struct LedgerDisplaySummary {
  double inwardQuantity = 0;
  double outwardQuantity = 0;
  double inwardAmount = 0;
  double outwardAmount = 0;
  double notAddedQuantity = 0;
  double notAddedAmount = 0;
  int inwardEntries = 0;
  int outwardEntries = 0;
  int notAddedEntries = 0;

  double profit() const { return outwardAmount - inwardAmount; }
  // Whether any purchase stayed out of the inventory: only then do the ledger's screen and its
  // document show the "Purchase" figures (purchases that went in count under "Items").
  bool hasPurchasesKeptOut() const { return std::fabs(notAddedAmount) >= 0.0005; }
};

// The detail rows of a list of movements, as positions in it: long lists are shown a screen at a
// time, so their rows are built as they are read (LedgerService::planDetailRows and detailRow).
struct LedgerDetailPlan {
  // The movement of each row, newest first.
  std::vector<qsizetype> positions;
  // Row r's folded expenses are expensePositions[expenseStarts[r] .. expenseStarts[r + 1]).
  std::vector<qsizetype> expenseStarts;
  std::vector<qsizetype> expensePositions;

  qsizetype rowCount() const { return qsizetype(positions.size()); }
};

// For each movement of a ledger, the positions of the expenses that fold into its row: every
// expense on its purchase line, in ledger order (LedgerService::linkExpenses). Worked out once per
// ledger, it spares each filter's plan a look-up per purchase row.
struct LedgerExpenseLinks {
  // Movement m's expenses are expenses[starts[m] .. starts[m + 1]).
  std::vector<qsizetype> starts;
  std::vector<qsizetype> expenses;
};
