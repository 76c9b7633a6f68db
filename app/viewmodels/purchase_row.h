#pragma once
// One row of the purchase form as the user typed it: its texts, flags and the figures read
// from them, the blank row, the row built from a stored line and back, and the decisions a
// row's save button and quantity field make.

#include <QString>
#include <QStringList>
#include <optional>

#include "core/date_time.h"
#include "models/purchase.h"

struct PurchaseRowUI {
  QString lineId;
  double lastValidQty = 0;
  DateTime dateTime;
  QString productText;
  QString category = QStringLiteral("Bag");
  QString qtyText;
  QString rateText;
  QString payText;
  QString salePriceText;
  bool addToInventory = false;
  bool isExpanded = false;
  bool isSaved = false;
  bool syncedToInventory = false;
  int revision = 0;

  double quantity() const;
  double rate() const;
  double salePrice() const;
  // Quantity times rate; 0 when that is not finite.
  double total() const;
  // The pay text clamped into 0 .. total.
  double payAmount() const;
  // Whether saving asks for a sale price and adds stock: once synced, always.
  bool effectiveAddToInventory() const { return syncedToInventory || addToInventory; }
  bool showsSalePrice() const;
  // Not saved, not synced and every text blank: follows the "Add to inv" switch.
  bool isBlankDraft() const;
};

// A blank row: "Bag", now, the switch's value, open.
PurchaseRowUI emptyPurchaseRow(const DateTime& now, bool addToInventory);
// The row for a stored line: qty and rate "5.0", pay with two decimals or "" for 0, sale
// price shortest or "" when not above 0. Unsaved rows open when `expandUnsaved`.
PurchaseRowUI purchaseRowFromLine(const PurchaseLine& line, bool expandUnsaved);
// The line a row stands for, with the row's own id (the save planner's form).
PurchaseLine purchaseLineFromRow(const PurchaseRowUI& row);

// "Please enter valid product, qty, and rate", the sale-price and pay refusals in that
// order, after "Select a party first"; none when the row may be saved.
std::optional<QString> rowSaveRefusal(const QString& partyId, const PurchaseRowUI& row);

// The quantity field's guard: a quantity that brings the total below the pay is refused
// with its message and the field goes back to `restoreText`.
struct QuantityGuardDecision {
  bool refused = false;
  QString message;
  QString restoreText;
  // Accepted with a quantity above 0: it becomes the row's last valid quantity.
  std::optional<double> newLastValidQty;
};
QuantityGuardDecision quantityGuard(const PurchaseRowUI& row, const QString& newQtyText);
// A whole number without decimals ("3"), otherwise the shortest decimal form.
QString lastValidQtyText(double quantity);

// The collapsed wide row's texts.
QString collapsedQtyText(const PurchaseRowUI& row);   // "Qty: 3.0"
QString collapsedRateText(const PurchaseRowUI& row);  // "Rate: 40.00"
QString collapsedPayText(const PurchaseRowUI& row);   // "Pay: 0.00"
QString collapsedSaleText(const PurchaseRowUI& row);  // "Sale: 150.00" or "" when not shown
QString rowProductTitle(const PurchaseRowUI& row);    // the product or "New Item"
// A tap on the total: the total with two decimals, "" when not above 0.
QString payTextForTotal(const PurchaseRowUI& row);

// The category drop-down of a row: its own category shows; one that matches an option once
// trimmed selects that option, any other is added to the options (in code-unit order).
struct PurchaseCategoryChoice {
  QStringList options;
  QString selected;
};
PurchaseCategoryChoice purchaseCategoryChoice(const QStringList& baseOptions,
                                              const QString& category);
