#pragma once
// One stock inflow or outflow of the inventory ledger, derived from the held documents.

#include <QString>
#include <QTypeInfo>
#include <optional>

#include "core/date_time.h"

enum class MovementType { inwards, outwards };

// "inwards" or "outwards".
QString movementTypeName(MovementType type);

// Built once with all its fields; the ledger never changes a movement, it builds a new one.
struct InventoryMovement {
  QString itemName;
  QString partyName;
  double quantity = 0;
  double amount = 0;
  QString unit;
  double salePrice = 0;
  DateTime date;
  MovementType type = MovementType::inwards;
  QString refNumber;
  QString refType;
  std::optional<double> runningBalance;
  QString purchaseId;
  QString lineId;
  bool affectsInventory = true;

  // "+12.50" / "-3.00".
  QString formattedQuantity() const;
  // "PURCHASE" for a purchase that came in but was not added to stock, else "IN" / "OUT".
  QString typeLabel() const;
  QString toString() const;
};

// Its members move by plain memory copy, so long lists of movements grow without per-element moves.
Q_DECLARE_TYPEINFO(InventoryMovement, Q_RELOCATABLE_TYPE);

// The type label shared by movements and display rows.
QString ledgerTypeLabel(const QString& refType, MovementType type, bool affectsInventory);
// The sign of the direction followed by the quantity with `decimals` decimals.
QString signedQuantityText(MovementType type, double quantity, int decimals);
