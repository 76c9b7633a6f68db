#pragma once
// Line and document tax of sales. Nothing here rounds; the places that show amounts do.

#include <QList>
#include <QString>
#include <optional>

#include "models/sale.h"

namespace TaxUtils {
// A line's percentage when it is a finite number from 0 to 100, else 0.
double normalizedPercentage(double percentage);
double lineTaxAmount(const SaleLine& line);
double lineTotalWithTax(const SaleLine& line);
double taxAmount(const QList<SaleLine>& lines);
double subtotal(const QList<SaleLine>& lines);
double totalWithTax(const QList<SaleLine>& lines);
bool hasTax(const QList<SaleLine>& lines);
// The one percentage every taxed live line shares, else 0.
double summaryTaxPercentage(const QList<SaleLine>& lines);

// The typed percentage when it reads as a finite number from 0 to 100, else 0.
double parseTaxPercentage(const QString& text);
// The message to show under the percentage field, or none; an optional field is never refused.
std::optional<QString> validateTaxPercentageText(const QString& text, bool required);
}  // namespace TaxUtils
