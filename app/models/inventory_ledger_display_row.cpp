/*
 * Builds the texts a ledger row shows from its stored fields, leaving the wording of quantity and
 * type to shared helpers.
 */
#include "models/inventory_ledger_display_row.h"

LedgerRowMovement::LedgerRowMovement(InventoryMovement movement)
    : movements_({std::move(movement)}), index_(0) {}

QString LedgerDisplayRow::itemLabel() const {
  QString label = itemName;
  if (!expenseNames.isEmpty())
    label += QStringLiteral(" + ") + expenseNames.join(QStringLiteral(", "));
  if (notAddedToInventory) label += QStringLiteral(" (Not added to inventory)");
  return label;
}

QString LedgerDisplayRow::formattedQuantity() const {
  return signedQuantityText(type, quantity, 1);
}

QString LedgerDisplayRow::typeLabel() const {
  return ledgerTypeLabel(refType, type, affectsInventory);
}

// Compares to the millisecond, so two movements at different times of the same day already make a
// range.
bool LedgerDisplayRow::hasDateRange() const {
  return firstDate.millisecondsSinceEpoch() != lastDate.millisecondsSinceEpoch();
}
