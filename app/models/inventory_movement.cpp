/*
 * Turns stock movements into text for ledger rows and logs. The free functions hold the wording
 * for direction, label and signed quantity, and the InventoryMovement methods pass their own
 * fields to them. A display row that calls the same functions therefore reads the same as the
 * movement.
 */
#include "models/inventory_movement.h"

#include "core/number_text.h"

QString movementTypeName(MovementType type) {
  return type == MovementType::inwards ? QStringLiteral("inwards") : QStringLiteral("outwards");
}

QString ledgerTypeLabel(const QString& refType, MovementType type, bool affectsInventory) {
  // The three conditions must hold together: an outward purchase movement that leaves stock alone
  // still reads "OUT".
  if (refType == QStringLiteral("purchase") && type == MovementType::inwards && !affectsInventory) {
    return QStringLiteral("PURCHASE");
  }
  return type == MovementType::inwards ? QStringLiteral("IN") : QStringLiteral("OUT");
}

QString signedQuantityText(MovementType type, double quantity, int decimals) {
  // The sign comes from the direction, not the number, so pass a magnitude: 3 outwards with two
  // decimals gives "-3.00".
  const QString sign = type == MovementType::inwards ? QStringLiteral("+") : QStringLiteral("-");
  return sign + QString::number(quantity, 'f', decimals);
}

QString InventoryMovement::formattedQuantity() const {
  return signedQuantityText(type, quantity, 2);
}

QString InventoryMovement::typeLabel() const {
  return ledgerTypeLabel(refType, type, affectsInventory);
}

QString InventoryMovement::toString() const {
  const QString balance = runningBalance ? numberText(*runningBalance) : QStringLiteral("null");
  // One arg() call fills the nine places in a single pass, so a "%1" inside an item name stays as
  // typed.
  return QStringLiteral(
             "InventoryMovement(item: %1, party: %2, unit: %3, qty: %4, total: %5, type: %6, "
             "ref: %7#%8, affectsInventory: %9)")
      .arg(itemName, partyName, unit, formattedQuantity(), balance, typeLabel(), refType, refNumber,
           affectsInventory ? QStringLiteral("true") : QStringLiteral("false"));
}
