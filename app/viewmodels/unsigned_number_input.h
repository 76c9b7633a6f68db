#pragma once
// What an amount, quantity, rate or salary field takes as typed: digits and one decimal point,
// up to a ceiling. No sign and no exponent letter ("1e3" is a slip for "13", never 1000), and
// no figure so large that it is surely a held-down key.

#include <QString>
#include <optional>

#include "core/figure_ceiling.h"

namespace UnsignedNumberInput {
inline constexpr double kCeiling = FigureCeiling::kCeiling;

// Why the field refuses `text`, in the words shown beside it; none when it is taken (an empty
// text and a lone point included: they are the start of a number).
std::optional<QString> refusal(const QString& text);
// Whether `text` holds a character no figure has (a sign, a letter, a second point): such a key
// is refused as it is typed, while a figure past a bound is kept whole and refused at Save.
bool refusesCharacters(const QString& text);

// Why a row is refused when its own total would pass the same ceiling; none when it stays
// under it.
std::optional<QString> totalRefusal(double total);
// Why a row within the ceiling is refused when the shown total it adds to would pass it, naming
// that total ("Purchase total", "Stock value"), since the field beside shows a smaller one.
std::optional<QString> addedTotalRefusal(const QString& totalName, double total);
}  // namespace UnsignedNumberInput
