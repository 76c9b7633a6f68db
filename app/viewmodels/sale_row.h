#pragma once
// One editable line of a sale card as the user typed it, with the figures derived from it.
// Texts stay as typed; numbers are read from them on demand so a half-typed value never
// changes what was entered.

#include <QList>
#include <QString>

// Fixed-point text with the given decimals; "NaN", "Infinity" and "-Infinity" for values that
// are not finite, and never a negative zero for a value that is zero.
QString fixedText(double value, int decimals = 2);

// Quantity as a person reads it: whole numbers without decimals, others with at most two.
QString formatQuantity(double value);
// Quantity text of a stored number put in a field: in full, the shortest decimal form without
// the ".0" of whole values (3, 0.125), so showing a sale and saving it changes nothing.
QString quantityTextForLoadedLine(double quantity);
// Rate text of a line loaded from a stored sale: the shortest decimal form (250 reads "250.0").
QString rateTextForLoadedLine(double rate);
// Rate text filled in from a suggestion or an item price: two decimals.
QString rateTextForSuggestion(double rate);

struct SaleRowValues {
  QString itemText;
  QString category;
  QString qtyText;
  QString rateText;
  // Fixed when the row is made; nothing on the card changes it.
  double taxPercentage = 0;

  QString trimmedName() const { return itemText.trimmed(); }
  double quantity() const;
  double rate() const;
  // Quantity × rate, or 0 when that is not finite.
  double total() const;
  double tax() const;
  double totalWithTax() const { return total() + tax(); }
  // Item, quantity and rate texts all blank after trimming.
  bool isBlank() const;

  friend bool operator==(const SaleRowValues&, const SaleRowValues&) = default;
};

struct SaleCardTotals {
  double total = 0;
  double taxAmount = 0;
  double grandTotal = 0;
};

SaleCardTotals cardTotals(const QList<SaleRowValues>& rows);

// The card's grand total were row `index` to read `total` before tax: what the row's quantity
// and rate lead to on the card.
double grandTotalWithRowAt(const QList<SaleRowValues>& rows, int index, double total);
