/*
 * Turns numbers into the texts of a sale row's fields and derives the row's and the card's figures
 * back from those texts. Nothing is cached: each call parses the typed text again, so the total,
 * the tax and the card sums follow what the fields hold at that moment.
 */
#include "viewmodels/sale_row.h"

#include <cmath>

#include "core/number_text.h"
#include "state/tax_utils.h"

QString fixedText(double value, int decimals) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value))
    return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  const double factor = std::pow(10.0, decimals);
  // A value that rounds to nothing becomes plain 0, so -0.004 with two decimals reads "0.00" and
  // not "-0.00".
  if (std::round(value * factor) == 0) value = 0;
  return QString::number(value, 'f', decimals);
}

QString formatQuantity(double value) {
  if (value == 0 || !std::isfinite(value)) return QStringLiteral("0");
  if (value == std::trunc(value)) return QString::number(value, 'f', 0);
  // Two decimals guarantee a point, which stops the loop before it reaches the zeros of the whole
  // part: 10.001 goes "10.00", "10.", "10".
  QString text = QString::number(value, 'f', 2);
  while (text.endsWith(QLatin1Char('0'))) text.chop(1);
  if (text.endsWith(QLatin1Char('.'))) text.chop(1);
  return text.isEmpty() ? QStringLiteral("0") : text;
}

QString quantityTextForLoadedLine(double quantity) {
  QString text = numberText(quantity);
  if (text.endsWith(QLatin1String(".0"))) text.chop(2);
  return text;
}

QString rateTextForLoadedLine(double rate) { return numberText(rate); }

QString rateTextForSuggestion(double rate) { return fixedText(rate, 2); }

double SaleRowValues::quantity() const { return parseNumberText(qtyText); }

double SaleRowValues::rate() const { return parseNumberText(rateText); }

double SaleRowValues::total() const {
  const double value = quantity() * rate();
  // The tax is taken from this figure, so a product that overflows adds 0 to the card's total
  // instead of spoiling the sum.
  return std::isfinite(value) ? value : 0;
}

double SaleRowValues::tax() const {
  return total() * TaxUtils::normalizedPercentage(taxPercentage) / 100;
}

bool SaleRowValues::isBlank() const {
  return itemText.trimmed().isEmpty() && qtyText.trimmed().isEmpty() &&
         rateText.trimmed().isEmpty();
}

SaleCardTotals cardTotals(const QList<SaleRowValues>& rows) {
  SaleCardTotals totals;
  for (const SaleRowValues& row : rows) {
    totals.total += row.total();
    totals.taxAmount += row.tax();
  }
  totals.grandTotal = totals.total + totals.taxAmount;
  return totals;
}

double grandTotalWithRowAt(const QList<SaleRowValues>& rows, int index, double total) {
  double grandTotal = 0;
  for (int i = 0; i < rows.size(); ++i) {
    if (i != index) grandTotal += rows[i].totalWithTax();
  }
  // An index at or past the end counts as one more row without tax; it must not be negative. With
  // 100 in the other rows, 50 here at a normalized 10 percent gives 100 + 50 + 5 = 155.
  const double percentage = index < rows.size() ? rows[index].taxPercentage : 0;
  return grandTotal + total + total * TaxUtils::normalizedPercentage(percentage) / 100;
}
