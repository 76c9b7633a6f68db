/*
 * Turns the rows typed on a sale card into sale lines and puts together the sale to store.
 * buildSaleLines checks the rows in order and stops at the first one it refuses, so its result can
 * hold a refusal together with the lines gathered before it; the refusal has to be looked at
 * first. saleForSave works out the tax from the lines it is given. previewLines skips unusable
 * rows and refuses nothing.
 */
#include "viewmodels/sale_lines.h"

#include <cmath>

#include "core/rtl_text.h"
#include "state/tax_utils.h"
#include "viewmodels/sale_item_choices.h"
#include "viewmodels/unsigned_number_input.h"

namespace {
const QString kAtMost = QStringLiteral(" at most 1,000,000,000,000");

QString quoted(const QString& name) {
  return QLatin1Char('"') + isolatedName(name) + QLatin1Char('"');
}
}  // namespace

SaleLinesResult buildSaleLines(const QList<SaleRowValues>& rows, bool isLoan, const DateTime& date,
                               const QList<Item>& items, bool independentSales) {
  SaleLinesResult result;
  bool anyValid = false;
  for (const SaleRowValues& row : rows) {
    // This separate pass settles whether there is anything to save before single rows are judged.
    // A card whose only named row has a quantity of -2 gets the general text, not the one about
    // that row.
    if (!row.trimmedName().isEmpty() && row.quantity() > 0) anyValid = true;
  }
  if (!anyValid) {
    result.nothingToSave = true;
    result.refusal = QStringLiteral("Please add at least one valid product");
    return result;
  }
  for (const SaleRowValues& row : rows) {
    const QString name = row.trimmedName();
    if (name.isEmpty()) continue;
    const double quantity = row.quantity();
    // Has to come before the comparisons below, since a quantity that is not a number would fail
    // them all and end up in a line.
    if (!std::isfinite(quantity)) {
      result.refusal = QStringLiteral("Invalid quantity for ") + quoted(name);
      return result;
    }
    if (quantity < 0) {
      result.refusal = QStringLiteral("Enter a quantity above 0 for ") + quoted(name);
      return result;
    }
    // A figure past the ceiling is kept as typed in its field and refused here, never cut short.
    if (quantity > UnsignedNumberInput::kCeiling) {
      result.refusal = QStringLiteral("Quantity of ") + quoted(name) + kAtMost;
      return result;
    }
    // A row with quantity 0 is skipped before its rate is checked, so a bad rate there does not
    // block saving.
    if (quantity == 0) continue;
    const double rate = row.rate();
    if (!std::isfinite(rate)) {
      result.refusal = QStringLiteral("Invalid rate for ") + quoted(name);
      return result;
    }
    if (rate > UnsignedNumberInput::kCeiling) {
      result.refusal = QStringLiteral("Rate of ") + quoted(name) + kAtMost;
      return result;
    }
    const Item* item = matchingInventoryItem(items, name);
    SaleLine line;
    line.itemName = name;
    line.category = row.category;
    line.quantity = quantity;
    line.rate = rate;
    line.isSaved = true;
    line.isLoan = isLoan;
    line.deleted = false;
    line.taxPercentage = row.taxPercentage;
    // The mark is set only when independent sales are on and no live item matches the name;
    // without a match the item id stays empty in either case.
    line.nonInventory = independentSales && item == nullptr;
    line.itemId = item ? item->itemId : QString();
    line.dateTime = date;
    result.lines.append(line);
  }
  return result;
}

Sale saleForSave(const Sale& base, const QList<SaleLine>& lines, const QString& customerName,
                 const QString& phone, const DateTime& date,
                 const std::function<QString()>& ownerTaxRegistrationNumber) {
  // Starting from a copy keeps every field of the base sale that is not set below.
  Sale sale = base;
  sale.customerName = customerName;
  sale.phone = phone;
  sale.date = date;
  sale.lines = lines;
  sale.taxPercentage = TaxUtils::summaryTaxPercentage(lines);
  sale.taxAmount = TaxUtils::taxAmount(lines);
  if (sale.taxAmount > 0) {
    const QString own = base.taxRegistrationNumber.trimmed();
    // The sale's own number comes before the owner's, which is asked for only when a taxed sale
    // has none.
    sale.taxRegistrationNumber =
        !own.isEmpty()
            ? own
            : (ownerTaxRegistrationNumber ? ownerTaxRegistrationNumber().trimmed() : QString());
  } else {
    // Clears a number copied from the base sale when the new lines carry no tax.
    sale.taxRegistrationNumber.clear();
  }
  return sale;
}

QList<SaleLine> previewLines(const QList<SaleRowValues>& rows, bool isLoan, const DateTime& date) {
  QList<SaleLine> lines;
  for (const SaleRowValues& row : rows) {
    const QString name = row.trimmedName();
    // The negated test also drops a quantity that is not a number.
    if (name.isEmpty() || !(row.quantity() > 0)) continue;
    SaleLine line;
    line.itemName = name;
    line.category = row.category;
    line.quantity = row.quantity();
    line.rate = row.rate();
    line.taxPercentage = row.taxPercentage;
    line.isSaved = true;
    line.isLoan = isLoan;
    line.dateTime = date;
    lines.append(line);
  }
  return lines;
}
