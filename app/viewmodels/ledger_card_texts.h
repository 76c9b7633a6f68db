#pragma once
// What a ledger movement card shows: its tone, its number texts, its audit rows and its
// expansion key. No widgets: the delegate paints what these give.

#include <QColor>
#include <QList>
#include <QString>
#include <optional>

#include "models/inventory_ledger_display_row.h"
#include "models/inventory_movement.h"

enum class LedgerCardKind { purchase, sale, other, summary };

// The look of a detail card: the badge text and the accent and tile colours.
struct LedgerRowTone {
  QString label;
  QColor color;
  QColor backgroundColor;
  QColor borderColor;
};

// One row of a card's audit section.
struct PurchaseAuditItem {
  QString label;
  QString value;
  bool alignValueEnd = false;
};

// The detail cards take their kind from the movement's refType; rows without a movement (or in
// the summary view) are summary cards.
LedgerCardKind ledgerCardKind(const LedgerDisplayRow& row, bool summaryView);
// The same, from what decides it: whether the row shows one movement, and its kind.
LedgerCardKind ledgerCardKind(const QString& refType, bool showsMovement, bool summaryView);
LedgerRowTone purchaseLedgerTone(const InventoryMovement& movement);
LedgerRowTone saleLedgerTone();
LedgerRowTone directLedgerTone(const InventoryMovement& movement);
LedgerRowTone ledgerRowTone(LedgerCardKind kind, const InventoryMovement& movement);

// "Rs. 1075.00".
QString formatPurchaseAmount(double value);
// "0" below 0.0005; whole within 0.0005 of a whole number; otherwise one decimal.
QString formatPurchaseNumber(double value);
// "-" for none; else the number and the trimmed unit when there is one.
QString formatPurchaseQtyWithUnit(const std::optional<double>& value,
                                  const InventoryMovement& movement);
QString purchaseUnitLabel(const InventoryMovement& movement);
QString directSourceLabel(const InventoryMovement& movement);
QColor remainingStockColor(const std::optional<double>& balance);
// The amount over the quantity, 0 when there is no quantity.
double amountPerUnit(const InventoryMovement& movement);

// "refType_refNumber_itemName_msSinceEpoch".
QString ledgerRowKey(const InventoryMovement& movement);

// The header: title, subtitle, the two metric tiles and the total.
struct LedgerCardHeader {
  QString title;
  QString subtitle;
  QString firstLabel;
  QString firstValue;
  QString secondLabel;
  QString secondValue;
  QColor secondColor;
  QString total;
};
LedgerCardHeader ledgerCardHeader(LedgerCardKind kind, const LedgerDisplayRow& row);

// The audit section's two columns; purchase amounts align to the end on wide cards.
struct LedgerAudit {
  QList<PurchaseAuditItem> first;
  QList<PurchaseAuditItem> second;
  // Purchases: the "Not added to inventory" pill (while the setting is on), the linked
  // expenses ("Freight", "50.00") and the "Complete Total".
  bool notAddedPill = false;
  QList<PurchaseAuditItem> expenses;
  QString completeTotal;
};
LedgerAudit ledgerAudit(LedgerCardKind kind, const LedgerDisplayRow& row, bool wide,
                        bool addToInventorySetting);
// Wide from 760.
bool ledgerCardIsWide(int width);

// Summary cards: the kind ("Purchase", "Sale", "Adjustment", "Direct Entry"), "1 entry" /
// "n entries", the dates ("first → last" or the last alone) and the accent.
QString summaryKindLabel(const LedgerDisplayRow& row);
QString entryCountText(int count);
QString rowDateRangeText(const LedgerDisplayRow& row);
QColor summaryAccent(const LedgerDisplayRow& row);
