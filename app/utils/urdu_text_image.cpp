/*
 * Draws one line of Urdu text into a PNG held in memory. urduTextToPng picks the font, has
 * layOutUrduLine shape the line, measures it, and works out a scale that keeps both sides within
 * kMaxSide. It then paints the line on a transparent image of that size and encodes it.
 */
#include "utils/urdu_text_image.h"

#include <QBuffer>
#include <QDebug>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <mutex>

#include "core/rtl_text.h"
#include "utils/stamp_text_utils.h"

namespace {

constexpr int kMaxSide = 4096;

void warnOnceWithoutArabicFont() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (QFontDatabase::families(QFontDatabase::Arabic).isEmpty()) {
      qWarning("No Urdu font installed; Urdu text in reports may show as boxes");
    }
  });
}

}  // namespace

bool containsUrdu(const QString& text) { return containsRtlText(text); }

void layOutUrduLine(QTextLayout& layout, const QString& text, const QFont& font) {
  // The line runs left to right like the document around it; the text keeps its own direction.
  layout.setText(isolatedName(text));
  layout.setFont(font);
  QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
  option.setTextDirection(Qt::LeftToRight);
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
}

QByteArray urduTextToPng(const QString& text, double baseSize, const QStringList& families) {
  warnOnceWithoutArabicFont();
  QFont font;
  if (!families.isEmpty()) font.setFamilies(families);
  // A pixel size must be above 0, hence the floor of 1: a base size of 10 gives 30 pixels, while
  // 0.1 would round to 0.
  font.setPixelSize(
      std::max(1, static_cast<int>(std::lround(kUrduPicturePixelsPerPoint * baseSize))));

  QTextLayout layout;
  layOutUrduLine(layout, text, font);
  const QTextLine line = layout.lineCount() > 0 ? layout.lineAt(0) : QTextLine();
  const double width = line.isValid() ? line.naturalTextWidth() : 0;
  const double height = line.isValid() ? line.height() : 0;

  // The smallest ratio wins, so both sides fit and the proportions hold: a line of 8192 x 100 gets
  // scale 0.5 and becomes 4096 x 50. Raising each side to at least 1 avoids a division by zero for
  // an empty measure.
  const double scale =
      std::min({1.0, kMaxSide / std::max(width, 1.0), kMaxSide / std::max(height, 1.0)});
  // Rounding up keeps a last part-pixel, and the lower bound of 1 matters because a QImage with a
  // zero side is null and cannot be painted on.
  const int w = std::clamp(static_cast<int>(std::ceil(width * scale)), 1, kMaxSide);
  const int h = std::clamp(static_cast<int>(std::ceil(height * scale)), 1, kMaxSide);

  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  {
    // The block ends the painter before the image is encoded below.
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    painter.setPen(Qt::black);
    painter.scale(scale, scale);
    if (line.isValid()) layout.draw(&painter, QPointF(0, 0));
  }
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}
