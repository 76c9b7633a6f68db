#pragma once
// Draws a resolved stamp onto any QPainter: the designer's live preview and thumbnails, and the
// 1024 x 1024 PNG that receipts and reports carry. QtGui only; safe on any thread.

#include <QByteArray>
#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QStringList>
#include <optional>

class QPainter;

#include "models/stamp_design.h"
#include "utils/stamp_text_utils.h"

QStringList defaultStampFontFallback();

// Draws the stamp centred in `size`, with radius half its shorter side.
void paintStamp(QPainter& painter, QSizeF size, const StampLayout& layout,
                const std::optional<QString>& fontFamily, const QStringList& fontFallback);

// The design on a transparent 1024 x 1024 canvas, as PNG with alpha. Synchronous.
// Throws StateError when the encoder gives nothing.
QByteArray renderStampToPng(const StampDesign& design, const std::optional<QString>& fontFamily,
                            const QStringList& fontFallback = defaultStampFontFallback());

class StampPainter {
 public:
  explicit StampPainter(StampDesign design, std::optional<QString> fontFamily = std::nullopt,
                        QStringList fontFallback = defaultStampFontFallback());

  void paint(QPainter& painter, QSizeF size) const;
  bool shouldRepaint(const StampPainter& old) const;

  const StampDesign& design() const { return design_; }
  const StampLayout& layout() const { return layout_; }

 private:
  StampDesign design_;
  StampLayout layout_;
  std::optional<QString> fontFamily_;
  QStringList fontFallback_;
};

// Geometry of the marks, in the painter's units.
namespace StampGeometry {
// Ten points, alternating q and 0.42 q from the centre, the first straight up.
QList<QPointF> starPoints(double size);
// 209 points of 26 lobes between 0.95 R and R.
QList<QPointF> scallopPoints(double radius);

struct ArcTextPlan {
  QStringList glyphs;
  QList<double> glyphWidths;
  double fontSize = 0;
  double gap = 0;
  double sweep = 0;  // radians
};
// Glyph widths and the sweep of arc text, reduced once when it would pass 2.3 radians.
ArcTextPlan planArcText(const QString& text, double fontSize, double ringRadius,
                        const TextMeasure& measure);
}  // namespace StampGeometry
