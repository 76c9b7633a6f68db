/*
 * Works out the words, amounts and colours of ledger rows. ledgerCardKind picks a kind from the
 * row, and that same kind is then meant for ledgerRowTone, ledgerCardHeader and ledgerAudit, which
 * each branch on it. The header and the audit come back as default objects when the row has no
 * movement. For purchases the final total is the row's amount, while sales and direct entries use
 * the movement's own. The summary functions at the end read only the row, so they work without a
 * movement.
 */
#include "viewmodels/ledger_card_texts.h"

#include <cmath>

#include "core/config.h"
#include "core/rtl_text.h"

namespace {
const QColor kOrange(0xEF, 0x6C, 0x00);
const QColor kGreen(0x38, 0x8E, 0x3C);
const QColor kRed(0xD3, 0x2F, 0x2F);
const QColor kBlue(0x19, 0x76, 0xD2);
const QColor kAppBlue(0x1E, 0x90, 0xFF);
const QColor kGrey(0x75, 0x75, 0x75);
const QColor kPlainBackground(0xF9, 0xFA, 0xFB);
const QColor kPlainBorder(0xE5, 0xE7, 0xEB);

// Gives back the trimmed text, not the original, so outer spaces never reach the card.
QString trimmedOr(const QString& text, const QString& fallback) {
  const QString trimmed = text.trimmed();
  return trimmed.isEmpty() ? fallback : trimmed;
}
}  // namespace

LedgerCardKind ledgerCardKind(const LedgerDisplayRow& row, bool summaryView) {
  return ledgerCardKind(row.refType, row.movement.has_value(), summaryView);
}

LedgerCardKind ledgerCardKind(const QString& refType, bool showsMovement, bool summaryView) {
  // Tested before the reference type: the other kinds describe a single movement, so a purchase
  // row without one must still be a summary.
  if (summaryView || !showsMovement) return LedgerCardKind::summary;
  if (refType == QLatin1String("purchase")) return LedgerCardKind::purchase;
  if (refType == QLatin1String("sale")) return LedgerCardKind::sale;
  return LedgerCardKind::other;
}

LedgerRowTone purchaseLedgerTone(const InventoryMovement& movement) {
  // A purchase that does not affect the inventory must not read "IN". It is the one tone here with
  // a tinted background and border.
  if (!movement.affectsInventory) {
    return {QStringLiteral("PURCHASE"), kOrange, QColor(0xFF, 0xF7, 0xED),
            QColor(0xFE, 0xD7, 0xAA)};
  }
  return {QStringLiteral("IN"), kGreen, kPlainBackground, kPlainBorder};
}

LedgerRowTone saleLedgerTone() {
  return {QStringLiteral("OUT"), kRed, kPlainBackground, kPlainBorder};
}

LedgerRowTone directLedgerTone(const InventoryMovement& movement) {
  // For an adjustment the direction sets both sign and colour. Other entries read "ITEM" either
  // way, so there the colour alone tells outwards from inwards.
  const bool out = movement.type == MovementType::outwards;
  if (movement.refType == QLatin1String("adjustment")) {
    return {out ? QStringLiteral("ADJ-") : QStringLiteral("ADJ+"), out ? kOrange : kBlue,
            kPlainBackground, kPlainBorder};
  }
  return {QStringLiteral("ITEM"), out ? kOrange : kBlue, kPlainBackground, kPlainBorder};
}

LedgerRowTone ledgerRowTone(LedgerCardKind kind, const InventoryMovement& movement) {
  switch (kind) {
    case LedgerCardKind::purchase:
      return purchaseLedgerTone(movement);
    case LedgerCardKind::sale:
      return saleLedgerTone();
    // Takes the summary kind as well as direct entries, so a caller needs a movement even for a
    // summary.
    default:
      return directLedgerTone(movement);
  }
}

QString formatPurchaseAmount(double value) {
  return QStringLiteral("Rs. ") + QString::number(value, 'f', 2);
}

QString formatPurchaseNumber(double value) {
  // Anything nearer to zero than 0.0005 reads as a plain "0", so a tiny negative remainder shows
  // no minus sign.
  if (std::fabs(value) < 0.0005) return QStringLiteral("0");
  // Absorbs small floating-point errors: 2.9996 is within 0.0005 of 3 and reads "3", while 2.46 is
  // not near a whole number and reads "2.5".
  if (std::fabs(value - std::round(value)) < 0.0005) return QString::number(value, 'f', 0);
  return QString::number(value, 'f', 1);
}

QString formatPurchaseQtyWithUnit(const std::optional<double>& value,
                                  const InventoryMovement& movement) {
  // No value reads "-", which keeps an unknown balance apart from a real zero. A quantity of 12
  // with unit " kg " reads "12 kg".
  if (!value) return QStringLiteral("-");
  const QString unit = movement.unit.trimmed();
  const QString number = formatPurchaseNumber(*value);
  return unit.isEmpty() ? number : number + QLatin1Char(' ') + unit;
}

QString purchaseUnitLabel(const InventoryMovement& movement) {
  return trimmedOr(movement.unit, QStringLiteral("-"));
}

QString directSourceLabel(const InventoryMovement& movement) {
  if (movement.refType == QLatin1String("adjustment")) return QStringLiteral("Stock Adjustment");
  // An expense is named by its party text, and by "Expense" when that is blank. Types not tested
  // here, purchases and sales among them, fall through to "Direct Entry".
  if (movement.refType == QLatin1String("expense")) {
    return trimmedOr(movement.partyName, QStringLiteral("Expense"));
  }
  return QStringLiteral("Direct Entry");
}

QColor remainingStockColor(const std::optional<double>& balance) {
  // Unknown has its own grey; a balance of exactly zero is orange, neither in stock nor below it.
  if (!balance) return kGrey;
  if (*balance > 0) return kGreen;
  if (*balance < 0) return kRed;
  return kOrange;
}

double amountPerUnit(const InventoryMovement& movement) {
  // An amount of 250 for 20 units gives 12.5. A zero or negative quantity gives 0 instead of a
  // division.
  return movement.quantity > 0 ? movement.amount / movement.quantity : 0;
}

// The key is built from the content: reference type and number, item name and time in
// milliseconds. The item name tells different items under one reference apart. Changing any of the
// four parts changes the key, so whatever is held under the old one is no longer found.
QString ledgerRowKey(const InventoryMovement& movement) {
  return movement.refType + QLatin1Char('_') + movement.refNumber + QLatin1Char('_') +
         movement.itemName + QLatin1Char('_') +
         QString::number(movement.date.millisecondsSinceEpoch());
}

bool ledgerCardIsWide(int width) { return width >= 760; }

LedgerCardHeader ledgerCardHeader(LedgerCardKind kind, const LedgerDisplayRow& row) {
  LedgerCardHeader header;
  // Everything below dereferences the movement, so this must stay first.
  if (!row.movement) return header;
  const InventoryMovement& movement = *row.movement;
  const QString when = formatDateTime(movement.date);
  const QString separator = QStringLiteral(" • ");
  // These fields are the same for each kind; the switch fills in the subtitle, the labels and the
  // total.
  header.title = movement.itemName;
  header.secondValue = formatPurchaseQtyWithUnit(movement.runningBalance, movement);
  header.secondColor = remainingStockColor(movement.runningBalance);
  header.firstValue = formatPurchaseQtyWithUnit(movement.quantity, movement);
  switch (kind) {
    case LedgerCardKind::purchase:
      header.subtitle = isolatedName(movement.partyName) + separator + when;
      header.firstLabel = QStringLiteral("Purchased");
      header.secondLabel = QStringLiteral("Total");
      // Uses the row's amount, not the movement's, so the header agrees with the total that the
      // audit of the same purchase ends on.
      header.total = formatPurchaseAmount(row.amount);
      break;
    case LedgerCardKind::sale:
      header.subtitle = isolatedName(trimmedOr(movement.partyName, QStringLiteral("Customer"))) +
                        separator + when;
      header.firstLabel = QStringLiteral("Sold");
      header.secondLabel = QStringLiteral("Remaining");
      header.total = formatPurchaseAmount(movement.amount);
      break;
    default:
      header.subtitle = isolatedName(directSourceLabel(movement)) + separator + when;
      header.firstLabel = movement.type == MovementType::outwards ? QStringLiteral("Reduced")
                                                                  : QStringLiteral("Added");
      header.secondLabel = QStringLiteral("Total");
      header.total = formatPurchaseAmount(movement.amount);
      break;
  }
  return header;
}

LedgerAudit ledgerAudit(LedgerCardKind kind, const LedgerDisplayRow& row, bool wide,
                        bool addToInventorySetting) {
  LedgerAudit audit;
  // As in the header, a row without a movement gives an empty audit.
  if (!row.movement) return audit;
  const InventoryMovement& m = *row.movement;
  const QString when = formatDateTime(m.date);
  switch (kind) {
    case LedgerCardKind::sale:
      audit.first = {
          {QStringLiteral("Customer"), trimmedOr(m.partyName, QStringLiteral("Customer"))},
          {QStringLiteral("Sale Date"), when},
          {QStringLiteral("Item"), m.itemName}};
      audit.second = {
          {QStringLiteral("Sold Quantity"), formatPurchaseQtyWithUnit(m.quantity, m)},
          {QStringLiteral("Remaining Stock"), formatPurchaseQtyWithUnit(m.runningBalance, m)},
          {QStringLiteral("Total Amount"), formatPurchaseAmount(m.amount)}};
      break;
    case LedgerCardKind::purchase: {
      audit.first = {{QStringLiteral("Party / Supplier"), m.partyName},
                     {QStringLiteral("Purchase Date"), when},
                     {QStringLiteral("Unit Type"), purchaseUnitLabel(m)}};
      // Decides which total the list shows. With linked expenses it is the movement's amount as
      // "Purchase Total", followed by the expenses and the row's amount in completeTotal. Without
      // them the row's amount is shown directly as "Total Amount" and completeTotal is left unset.
      const bool linked = !row.linkedExpenses.isEmpty();
      // The unit price divides the movement's own amount, not the row's. A sale price of 0 or less
      // reads "-".
      audit.second = {
          {QStringLiteral("Purchase Price"), formatPurchaseAmount(amountPerUnit(m)), wide},
          {QStringLiteral("Sale Price"),
           m.salePrice > 0 ? formatPurchaseAmount(m.salePrice) : QStringLiteral("-"), wide},
          linked ? PurchaseAuditItem{QStringLiteral("Purchase Total"),
                                     formatPurchaseAmount(m.amount), wide}
                 : PurchaseAuditItem{QStringLiteral("Total Amount"),
                                     formatPurchaseAmount(row.amount), wide}};
      // The pill needs both: the setting is on and this purchase stayed out of the inventory. With
      // the setting off, no purchase shows it.
      audit.notAddedPill = !m.affectsInventory && addToInventorySetting;
      for (const InventoryMovement& expense : row.linkedExpenses) {
        QString name = expense.partyName;
        // The 9 is the length of "Expense: ", so the two must change together. "Expense: Freight"
        // becomes "Freight"; a name without the prefix is kept whole.
        if (name.startsWith(QStringLiteral("Expense: "))) name = name.mid(9);
        // Unlike the other amounts of the audit, this one has no "Rs. " in front.
        audit.expenses.append({name, QString::number(expense.amount, 'f', 2)});
      }
      if (linked) audit.completeTotal = formatPurchaseAmount(row.amount);
      break;
    }
    default:
      audit.first = {{QStringLiteral("Source"), directSourceLabel(m)},
                     {QStringLiteral("Entry Date"), when},
                     {QStringLiteral("Unit Type"), purchaseUnitLabel(m)}};
      audit.second = {
          {m.type == MovementType::outwards ? QStringLiteral("Reduced Quantity")
                                            : QStringLiteral("Added Quantity"),
           formatPurchaseQtyWithUnit(m.quantity, m)},
          {QStringLiteral("Current Total"), formatPurchaseQtyWithUnit(m.runningBalance, m)},
          {QStringLiteral("Unit Price"), formatPurchaseAmount(amountPerUnit(m))},
          {QStringLiteral("Total Amount"), formatPurchaseAmount(m.amount)}};
      break;
  }
  return audit;
}

// An expense reads "Direct Entry" here, whereas directSourceLabel gives its party text.
QString summaryKindLabel(const LedgerDisplayRow& row) {
  if (row.refType == QLatin1String("purchase")) return QStringLiteral("Purchase");
  if (row.refType == QLatin1String("sale")) return QStringLiteral("Sale");
  if (row.refType == QLatin1String("adjustment")) return QStringLiteral("Adjustment");
  return QStringLiteral("Direct Entry");
}

QString entryCountText(int count) {
  // Only 1 takes the singular, so 0 reads "0 entries".
  return QStringLiteral("%1 %2").arg(count).arg(count == 1 ? QStringLiteral("entry")
                                                           : QStringLiteral("entries"));
}

QString rowDateRangeText(const LedgerDisplayRow& row) {
  // Without a range, the last date alone stands for the row.
  if (row.hasDateRange()) {
    return formatDate(row.firstDate) + QStringLiteral(" → ") + formatDate(row.lastDate);
  }
  return formatDate(row.lastDate);
}

QColor summaryAccent(const LedgerDisplayRow& row) {
  // The direction is tested first, so an outwards row is green whatever its type, although a
  // sale's own tone is red. Orange marks a purchase outside the inventory, as in
  // purchaseLedgerTone, and the rest are blue.
  if (row.type == MovementType::outwards) return kGreen;
  if (row.refType == QLatin1String("purchase") && !row.affectsInventory) return kOrange;
  return kAppBlue;
}
