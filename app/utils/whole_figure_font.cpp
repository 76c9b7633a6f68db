/*
 * Finds the type size for a figure by measuring it again at each whole pixel size on the way down.
 */
#include "utils/whole_figure_font.h"

#include <QFontInfo>
#include <QFontMetricsF>

QFont wholeFigureFont(const QFont& font, const QString& figure, double width) {
  if (QFontMetricsF(font).horizontalAdvance(figure) <= width) return font;
  QFont shrunk = font;
  // QFontInfo gives pixels even for a font set in points, whose own pixelSize() is -1.
  int size = QFontInfo(font).pixelSize();
  while (size > kSmallestFigurePixelSize) {
    shrunk.setPixelSize(--size);
    if (QFontMetricsF(shrunk).horizontalAdvance(figure) <= width) break;
  }
  return shrunk;
}
