#include "utils/two_line_text.h"

#include <algorithm>

namespace {

// How many characters of `text` go on its first line: up to the last space that fits, else as
// many characters as fit (at least one, so the text always moves on).
qsizetype firstLineLength(const QString& text, const QFontMetrics& metrics, int width) {
  qsizetype fit = 0;
  while (fit < text.size() && metrics.horizontalAdvance(text.left(fit + 1)) <= width) ++fit;
  if (fit >= text.size()) return text.size();
  const qsizetype space = text.lastIndexOf(QLatin1Char(' '), fit);
  if (space > 0) return space;
  return std::max<qsizetype>(fit, 1);
}

}  // namespace

QString twoLineElided(const QString& text, const QFontMetrics& metrics, int width) {
  const QString simplified = text.simplified();
  if (width <= 0 || metrics.horizontalAdvance(simplified) <= width) return simplified;
  const qsizetype first = firstLineLength(simplified, metrics, width);
  const QString line1 = simplified.left(first).trimmed();
  const QString rest = simplified.mid(first).trimmed();
  if (rest.isEmpty()) return line1;
  return line1 + QLatin1Char('\n') + metrics.elidedText(rest, Qt::ElideRight, width);
}
