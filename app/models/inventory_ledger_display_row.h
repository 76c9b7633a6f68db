#pragma once
// What the ledger screen and the ledger document list: movements with their linked expenses
// folded in, or merged per item and kind, and the totals over them.

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/date_time.h"
#include "models/inventory_movement.h"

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
  std::optional<InventoryMovement> movement;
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
};
