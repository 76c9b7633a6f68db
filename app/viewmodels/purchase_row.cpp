/*
 * Keeps a purchase row as typed text and derives its figures on demand, so a half-typed number
 * stays in the field untouched. A stored line becomes a row through purchaseRowFromLine and goes
 * back through purchaseLineFromRow, which trims the product and caps the pay. Between the two,
 * rowSaveRefusal decides whether the save button may act, and quantityGuard vets each new quantity
 * against the pay already entered. Parsed figures can be non-finite, so they are tested before
 * they drive a decision.
 */
#include "viewmodels/purchase_row.h"

#include <algorithm>
#include <cmath>

#include "core/id.h"
#include "core/number_text.h"
#include "viewmodels/sale_row.h"

double PurchaseRowUI::quantity() const { return parseNumberText(qtyText); }
double PurchaseRowUI::rate() const { return parseNumberText(rateText); }
double PurchaseRowUI::salePrice() const { return parseNumberText(salePriceText); }

// The product can be non-finite even when both texts parse, as when two huge numbers overflow; 0
// then keeps the pay cap and the messages usable.
double PurchaseRowUI::total() const {
  const double value = quantity() * rate();
  return std::isfinite(value) ? value : 0;
}

// With a total of 100, a pay of 150 gives 100 and a pay of -5 gives 0. The inner max keeps the cap
// from going negative when the quantity or rate is below 0.
double PurchaseRowUI::payAmount() const {
  const double pay = parseNumberText(payText);
  if (!std::isfinite(pay) || pay <= 0) return 0;
  return std::min(pay, std::max(0.0, total()));
}

// A sale price above 0 keeps its field visible even with the inventory flag off, so a stored price
// is not hidden from the user.
bool PurchaseRowUI::showsSalePrice() const {
  const double sale = salePrice();
  return addToInventory || syncedToInventory || (std::isfinite(sale) && sale > 0);
}

// The category and addToInventory are left out because a new row already has values for them
// without any typing.
bool PurchaseRowUI::isBlankDraft() const {
  return !isSaved && !syncedToInventory && productText.trimmed().isEmpty() &&
         qtyText.trimmed().isEmpty() && rateText.trimmed().isEmpty() &&
         payText.trimmed().isEmpty() && salePriceText.trimmed().isEmpty();
}

PurchaseRowUI emptyPurchaseRow(const DateTime& now, bool addToInventory) {
  PurchaseRowUI row;
  row.lineId = newId();
  row.dateTime = now;
  row.addToInventory = addToInventory;
  row.isExpanded = true;
  return row;
}

PurchaseRowUI purchaseRowFromLine(const PurchaseLine& line, bool expandUnsaved) {
  PurchaseRowUI row;
  row.lineId = line.lineId;
  row.dateTime = line.dateTime;
  row.productText = line.product;
  row.category = line.category;
  row.qtyText = numberText(line.quantity);
  row.rateText = numberText(line.price);
  row.payText = line.paidAmount == 0 ? QString() : fixedText(line.paidAmount, 2);
  row.salePriceText = line.salePrice > 0 ? numberText(line.salePrice) : QString();
  // A synced line counts as added to inventory whatever its own flag says.
  // PurchaseSavePlanner::sameLine applies the same rule to the stored side, so change both
  // together.
  row.addToInventory = line.addToInventory || line.syncedToInventory;
  row.isSaved = line.isSaved;
  row.syncedToInventory = line.syncedToInventory;
  row.isExpanded = expandUnsaved && !line.isSaved;
  // Read back from the text just written, so quantityGuard has a quantity to restore from the
  // first edit on.
  const double qty = row.quantity();
  row.lastValidQty = std::isfinite(qty) ? qty : 0;
  return row;
}

// Quantity and rate pass through unchecked, while a non-finite sale price becomes 0.
// PurchaseSavePlanner::plannedLines therefore calls rowCounts before it builds a line here.
PurchaseLine purchaseLineFromRow(const PurchaseRowUI& row) {
  const double sale = row.salePrice();
  return PurchaseLine({.lineId = row.lineId,
                       .product = row.productText.trimmed(),
                       .category = row.category,
                       .quantity = row.quantity(),
                       .price = row.rate(),
                       .salePrice = std::isfinite(sale) ? sale : 0,
                       .paidAmount = row.payAmount(),
                       .addToInventory = row.addToInventory,
                       .isSaved = row.isSaved,
                       .syncedToInventory = row.syncedToInventory,
                       .dateTime = row.dateTime});
}

std::optional<QString> rowSaveRefusal(const QString& partyId, const PurchaseRowUI& row) {
  if (partyId.trimmed().isEmpty()) return QStringLiteral("Select a party first");
  const double qty = row.quantity();
  const double rate = row.rate();
  if (row.productText.trimmed().isEmpty() || !std::isfinite(qty) || !(qty > 0) ||
      !std::isfinite(rate) || !(rate > 0)) {
    return QStringLiteral("Please enter valid product, qty, and rate");
  }
  const double sale = row.salePrice();
  if (row.effectiveAddToInventory() && (!std::isfinite(sale) || !(sale > 0))) {
    return QStringLiteral("Please enter sale price when adding to inventory");
  }
  // The raw pay text is read here because payAmount() is already capped at the total and could
  // never exceed it. For 2 at 50 with a pay of 120, the row is refused with a total of 100.00.
  const double pay = parseNumberText(row.payText);
  if (!std::isfinite(pay) || pay > row.total()) {
    return QStringLiteral("Pay amount cannot exceed total (") + fixedText(row.total(), 2) +
           QLatin1Char(')');
  }
  return std::nullopt;
}

QString lastValidQtyText(double quantity) {
  if (std::isfinite(quantity) && quantity == std::trunc(quantity)) {
    return QString::number(quantity, 'f', 0);
  }
  return numberText(quantity);
}

// With a rate of 40, a pay of 100 and a last valid quantity of 3, typing 2 gives a total of 80, so
// the edit is refused and the field returns to "3". An empty or zero quantity gives no total above
// 0 and is let through, so the field can be cleared and retyped; lastValidQty then stays as it
// was.
QuantityGuardDecision quantityGuard(const PurchaseRowUI& row, const QString& newQtyText) {
  QuantityGuardDecision decision;
  const double qty = parseNumberText(newQtyText);
  const double rate = row.rate();
  const double pay = parseNumberText(row.payText);
  const double total = rate * qty;
  if (std::isfinite(pay) && pay > 0 && std::isfinite(total) && total > 0 && total < pay) {
    decision.refused = true;
    decision.restoreText = lastValidQtyText(row.lastValidQty);
    decision.message = QStringLiteral("Qty would reduce total to ") + fixedText(total, 2) +
                       QStringLiteral(", which is less than paid (") + fixedText(pay, 2) +
                       QStringLiteral("). Clear pay amount first.");
    return decision;
  }
  if (std::isfinite(qty) && qty > 0) decision.newLastValidQty = qty;
  return decision;
}

QString collapsedQtyText(const PurchaseRowUI& row) {
  return QStringLiteral("Qty: ") + fixedText(row.quantity(), 1);
}
QString collapsedRateText(const PurchaseRowUI& row) {
  return QStringLiteral("Rate: ") + fixedText(row.rate(), 2);
}
QString collapsedPayText(const PurchaseRowUI& row) {
  return QStringLiteral("Pay: ") + fixedText(row.payAmount(), 2);
}
QString collapsedSaleText(const PurchaseRowUI& row) {
  const double sale = row.salePrice();
  if (!row.showsSalePrice() || !std::isfinite(sale) || !(sale > 0)) return {};
  return QStringLiteral("Sale: ") + fixedText(sale, 2);
}
QString rowProductTitle(const PurchaseRowUI& row) {
  const QString product = row.productText.trimmed();
  return product.isEmpty() ? QStringLiteral("New Item") : product;
}
QString payTextForTotal(const PurchaseRowUI& row) {
  const double total = row.total();
  return total > 0 ? fixedText(total, 2) : QString();
}

// A blank category selects the first option, or nothing when there are no options. The base order
// is kept unless a foreign category has to be added.
PurchaseCategoryChoice purchaseCategoryChoice(const QStringList& baseOptions,
                                              const QString& category) {
  PurchaseCategoryChoice choice{baseOptions, QString()};
  const QString trimmed = category.trimmed();
  if (trimmed.isEmpty()) {
    choice.selected = baseOptions.isEmpty() ? QString() : baseOptions.first();
    return choice;
  }
  if (baseOptions.contains(trimmed)) {
    choice.selected = trimmed;
    return choice;
  }
  // Added and selected untrimmed, so that the selection equals an entry of the list exactly.
  choice.options.append(category);
  std::sort(choice.options.begin(), choice.options.end(),
            [](const QString& a, const QString& b) { return a.compare(b) < 0; });
  choice.selected = category;
  return choice;
}
