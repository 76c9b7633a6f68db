#pragma once
// The largest figure the program takes or keeps as one amount or total: 1,000,000,000,000. Past
// it a figure is surely a slip (a held-down key, a stock count typed into a price), and shown
// figures stop fitting where they stand.

#include <QString>
#include <optional>

namespace FigureCeiling {
inline constexpr double kCeiling = 1'000'000'000'000.0;

// Why a total named `totalName` ("Sale total", "Stock value") is refused; none while it stays
// at or under the ceiling.
std::optional<QString> refusal(const QString& totalName, double total);
}  // namespace FigureCeiling
