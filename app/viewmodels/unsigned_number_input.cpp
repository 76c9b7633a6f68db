/*
 * Checks typed figures in two steps, first their characters and then their size, and gives the
 * words of a refusal or none.
 */
#include "viewmodels/unsigned_number_input.h"

#include <QRegularExpression>

namespace UnsignedNumberInput {

bool refusesCharacters(const QString& text) {
  // Each part may be empty, so "12." and ".5" pass while typing goes on; "1.2.3" and "-1" do not.
  static const QRegularExpression kDigitsAndOnePoint(QStringLiteral("^[0-9]*\\.?[0-9]*$"));
  return !kDigitsAndOnePoint.match(text).hasMatch();
}

std::optional<QString> refusal(const QString& text) {
  if (refusesCharacters(text)) return QStringLiteral("Digits and one decimal point only");
  bool ok = false;
  const double value = text.toDouble(&ok);
  // A lone point passes the pattern but does not convert, so ok keeps it from being compared.
  if (ok && value > kCeiling) return QStringLiteral("At most 1,000,000,000,000");
  return std::nullopt;
}

std::optional<QString> totalRefusal(double total) {
  if (total > kCeiling) return QStringLiteral("Row total at most 1,000,000,000,000");
  return std::nullopt;
}

std::optional<QString> addedTotalRefusal(const QString& totalName, double total) {
  return FigureCeiling::refusal(totalName, total);
}

}  // namespace UnsignedNumberInput
