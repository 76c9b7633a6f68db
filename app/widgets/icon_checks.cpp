/*
 * Renders the icon and looks for one pixel that is not fully transparent.
 */
#include "widgets/icon_checks.h"

#include <QImage>
#include <QPixmap>

bool IconChecks::drawsSomething(const QIcon& icon, int size) {
  if (icon.isNull()) return false;
  // The fixed 32-bit format is what lets each scan line be read as QRgb values.
  const QImage image = icon.pixmap(size, size).toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
    for (int x = 0; x < image.width(); ++x) {
      if (qAlpha(line[x]) > 0) return true;
    }
  }
  return false;
}
