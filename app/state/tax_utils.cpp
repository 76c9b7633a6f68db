/*
 * Computes line and document tax from quantity, rate and percentage, and reads the percentage a
 * user types. Every sum and check passes over deleted lines and treats a percentage outside 0 to
 * 100 as no tax. The parser and the validator share one number reader, so they agree on what
 * counts as a number.
 */
#include "state/tax_utils.h"

#include <QRegularExpression>

#include <cmath>

namespace TaxUtils {

double normalizedPercentage(double percentage) {
  if (!std::isfinite(percentage) || percentage < 0 || percentage > 100) return 0;
  return percentage;
}

double lineTaxAmount(const SaleLine& line) {
  if (line.deleted) return 0;
  // Quantity 2 at rate 50 with 18 percent gives 100 * 0.18 = 18, and lineTotalWithTax then gives
  // 118.
  return line.quantity * line.rate * (normalizedPercentage(line.taxPercentage) / 100);
}

double lineTotalWithTax(const SaleLine& line) {
  if (line.deleted) return 0;
  return line.quantity * line.rate + lineTaxAmount(line);
}

double taxAmount(const QList<SaleLine>& lines) {
  double sum = 0;
  for (const SaleLine& line : lines) sum += lineTaxAmount(line);
  return sum;
}

double subtotal(const QList<SaleLine>& lines) {
  double sum = 0;
  for (const SaleLine& line : lines) {
    if (!line.deleted) sum += line.quantity * line.rate;
  }
  return sum;
}

double totalWithTax(const QList<SaleLine>& lines) {
  double sum = 0;
  for (const SaleLine& line : lines) sum += lineTotalWithTax(line);
  return sum;
}

bool hasTax(const QList<SaleLine>& lines) {
  for (const SaleLine& line : lines) {
    if (!line.deleted && normalizedPercentage(line.taxPercentage) > 0) return true;
  }
  return false;
}

// Untaxed lines do not break the match: 5, 0 and 5 give 5, while 5 and 12 give 0. A result of 0
// therefore means either no tax or mixed rates; hasTax tells the two apart.
double summaryTaxPercentage(const QList<SaleLine>& lines) {
  std::optional<double> found;
  for (const SaleLine& line : lines) {
    if (line.deleted) continue;
    const double percentage = normalizedPercentage(line.taxPercentage);
    if (percentage <= 0) continue;
    if (found && *found != percentage) return 0;
    found = percentage;
  }
  return found.value_or(0);
}

namespace {
// Not-a-number and infinity read as unreadable.
// Digits with at most one point, and a sign: no exponent letter, so "1e1" is a slip, never 10.
std::optional<double> readNumber(const QString& text) {
  static const QRegularExpression kPlainNumber(
      QStringLiteral("^[+-]?([0-9]+\\.?[0-9]*|\\.[0-9]+)$"));
  const QString trimmed = text.trimmed();
  // "12.", ".5" and "+5" pass; a lone point, "1,5" and "5%" do not.
  if (!kPlainNumber.match(trimmed).hasMatch()) return std::nullopt;
  bool ok = false;
  const double value = trimmed.toDouble(&ok);
  // The pattern sets no length limit, so a run of digits too large for a double is turned away
  // here.
  if (!ok || !std::isfinite(value)) return std::nullopt;
  return value;
}
}  // namespace

double parseTaxPercentage(const QString& text) {
  const std::optional<double> value = readNumber(text);
  if (!value || *value < 0 || *value > 100) return 0;
  return *value;
}

std::optional<QString> validateTaxPercentageText(const QString& text, bool required) {
  // Text in an optional field gets no message even when unreadable; parseTaxPercentage then reads
  // it as 0.
  if (!required) return std::nullopt;
  if (text.trimmed().isEmpty()) return QStringLiteral("Tax percentage is required");
  const std::optional<double> value = readNumber(text);
  if (!value) return QStringLiteral("Tax percentage must be a valid number");
  if (*value < 0) return QStringLiteral("Tax percentage cannot be negative");
  if (*value > 100) return QStringLiteral("Tax percentage cannot be more than 100");
  return std::nullopt;
}

}  // namespace TaxUtils
