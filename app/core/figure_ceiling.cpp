/*
 * Words the refusal for a total above the ceiling; the ceiling itself passes.
 */
#include "core/figure_ceiling.h"

namespace FigureCeiling {

std::optional<QString> refusal(const QString& totalName, double total) {
  if (total > kCeiling) return totalName + QStringLiteral(" at most 1,000,000,000,000");
  return std::nullopt;
}

}  // namespace FigureCeiling
