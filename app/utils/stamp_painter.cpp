/*
 * Paints a stamp in coordinates centred on the origin, with lengths taken as fractions of the
 * radius r, so one set of numbers serves every size. paintStamp centres the painter and picks a
 * path: a plain layout goes straight to paintTemplate, a distressed one is painted and worn down
 * in a separate image that is then drawn onto the target. The template painters share one
 * StampCanvas and build on the slot, centre and ribbon helpers, whose text passes through the
 * fitting and layout routines of stamp_text_utils. StampGeometry yields plain points and arc plans
 * without touching a painter.
 */
#include "utils/stamp_painter.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QtMath>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>

#include "core/errors.h"

namespace {

constexpr double kPi = std::numbers::pi;

double degrees(double radians) { return radians * 180.0 / kPi; }

// Everything one paint needs; passed along instead of module state so painting is thread-safe.
struct StampCanvas {
  // Held by reference, like the layout, so a canvas must not outlive the objects it was built
  // from.
  QPainter& p;
  const StampLayout& layout;
  double r;
  QColor ink;
  QStringList families;

  StampTextStyle style(int weight, double size) const {
    return StampTextStyle{.families = families, .weight = weight, .fontSize = size};
  }
};

// An empty family name counts as no choice; a real one goes in front of the fallbacks so that it
// is tried first.
QStringList familiesOf(const std::optional<QString>& family, const QStringList& fallback) {
  QStringList families;
  if (family && !family->isEmpty()) families.append(*family);
  families.append(fallback);
  return families;
}

// Both radius and width are fractions of r here, whereas drawStar and fillCircle take painter
// units that the caller has already multiplied by r.
void strokeCircle(StampCanvas& c, double radius, double width) {
  c.p.setPen(QPen(c.ink, width * c.r));
  c.p.setBrush(Qt::NoBrush);
  c.p.drawEllipse(QPointF(0, 0), radius * c.r, radius * c.r);
}

void fillPath(StampCanvas& c, const QPainterPath& path, const QColor& colour) {
  c.p.setPen(Qt::NoPen);
  c.p.setBrush(colour);
  c.p.drawPath(path);
}

QPainterPath polygonPath(const QList<QPointF>& points) {
  QPainterPath path;
  path.addPolygon(QPolygonF(points));
  path.closeSubpath();
  return path;
}

void drawStar(StampCanvas& c, QPointF at, double size) {
  fillPath(c, polygonPath(StampGeometry::starPoints(size)).translated(at), c.ink);
}

void fillCircle(StampCanvas& c, QPointF at, double radius) {
  c.p.setPen(Qt::NoPen);
  c.p.setBrush(c.ink);
  c.p.drawEllipse(at, radius, radius);
}

// A line laid out at the reference size, drawn scaled to the wanted size.
struct ScaledLine {
  std::shared_ptr<const QTextLayout> layout;
  double scale = 1;
  double width = 0;
  double height = 0;
};

// The layout stays at the reference size and only the factor changes: for size 25 the scale is
// 0.25, so a reference width of 400 becomes 100.
ScaledLine layOutLine(const QString& text, const StampTextStyle& style,
                      Qt::LayoutDirection direction, double size) {
  const ReferenceLine reference = referenceLine(style, text, direction);
  const double scale = size / kStampReferencePixelSize;
  return {reference.layout, scale, reference.width * scale, reference.height * scale};
}

void drawLineCentred(StampCanvas& c, const ScaledLine& line, QPointF centre, const QColor& colour) {
  c.p.save();
  c.p.setPen(colour);
  // The offset is in target units, so it has to come before the scale; after it, the half width
  // and height would be shrunk a second time.
  c.p.translate(centre.x() - line.width / 2, centre.y() - line.height / 2);
  c.p.scale(line.scale, line.scale);
  line.layout->draw(&c.p, QPointF(0, 0));
  c.p.restore();
}

void drawStraightText(StampCanvas& c, const QString& text, QPointF centre, const QColor& colour,
                      bool rtl, int weight, double size, double width) {
  if (text.trimmed().isEmpty()) return;
  // Left-to-right text is shown in capitals, and the fitting below must measure the capitals
  // because they are what gets drawn.
  const QString shown = rtl ? text : text.toUpper();
  const Qt::LayoutDirection direction = rtl ? Qt::RightToLeft : Qt::LeftToRight;
  const StampTextStyle style = c.style(weight, size);
  // Shrinking stops at 45% of the wanted size, after which the text is cut; the size drawn is
  // therefore the fitted one, not the one asked for.
  const FittedText fitted = fitTextToWidth(style, shown, direction, width, 0.45 * size);
  drawLineCentred(c, layOutLine(fitted.text, style, direction, fitted.fontSize), centre, colour);
}

// Angles grow clockwise because y points down. Top text starts half a sweep before twelve o'clock
// and advances clockwise; bottom text starts half a sweep past six o'clock and runs back, so both
// read from left to right.
void drawArcText(StampCanvas& c, const QString& text, bool top, double size, double ringRadius) {
  const StampTextStyle style = c.style(600, size);
  const StampGeometry::ArcTextPlan plan =
      StampGeometry::planArcText(text, size, ringRadius, layoutTextMeasure(style, Qt::LeftToRight));
  if (plan.glyphs.isEmpty()) return;
  const double e = top ? 1 : -1;
  double theta = (top ? -kPi / 2 : kPi / 2) - e * plan.sweep / 2;
  for (qsizetype i = 0; i < plan.glyphs.size(); ++i) {
    const double step = (plan.glyphWidths[i] + plan.gap) / ringRadius;
    c.p.save();
    // Each glyph is centred in its own step: turn to the middle of the step, move out to the ring,
    // then turn upright. At the very top that is -90 + 90 = 0 degrees, at the very bottom 90 + 270
    // = 360.
    c.p.rotate(degrees(theta + e * step / 2));
    c.p.translate(ringRadius, 0);
    c.p.rotate(degrees(top ? kPi / 2 : 3 * kPi / 2));
    drawLineCentred(c, layOutLine(plan.glyphs[i], style, Qt::LeftToRight, plan.fontSize),
                    QPointF(0, 0), c.ink);
    c.p.restore();
    theta += e * step;
  }
}

void drawStarArc(StampCanvas& c, bool top, double ringRadius, double starSize) {
  const double base = top ? -kPi / 2 : kPi / 2;
  for (int i = 0; i < 5; ++i) {
    // Five stars over 1.5 radians, 0.375 apart, which puts the third (i = 2) exactly on the
    // vertical axis.
    const double angle = base - 0.75 + i * 1.5 / 4;
    drawStar(c, QPointF(ringRadius * std::cos(angle), ringRadius * std::sin(angle)), starSize);
  }
}

void drawDotArc(StampCanvas& c, bool top, double dotRadius, double ringRadius) {
  const double base = top ? -kPi / 2 : kPi / 2;
  for (int i = 0; i < 13; ++i) {
    // Thirteen dots over 1.7 radians; the seventh (i = 6) sits on the vertical axis.
    const double angle = base - 0.85 + i * 1.7 / 12;
    fillCircle(c, QPointF(ringRadius * std::cos(angle), ringRadius * std::sin(angle)), dotRadius);
  }
}

// `fontSize` and `ringRadius` as fractions of r.
void drawSlot(StampCanvas& c, const StampSlot& slot, bool top, double fontSize, double ringRadius) {
  const double a = fontSize * c.r;
  const double b = ringRadius * c.r;
  switch (slot.render) {
    case SlotRender::arcText:
      drawArcText(c, slot.text, top, a, b);
      break;
    case SlotRender::straightBand:
      // Passing true for rtl lays the band out right to left and keeps its letters as typed. Its
      // width limit is 1.3 times the ring radius.
      drawStraightText(c, slot.text, QPointF(0, top ? -b : b), c.ink, true, 600, a, 1.3 * b);
      break;
    case SlotRender::starArc:
      drawStarArc(c, top, b, 0.42 * a);
      break;
    case SlotRender::dotRing:
      drawDotArc(c, top, 0.16 * a, b);
      break;
  }
}

void drawSlots(StampCanvas& c, double fontSize, double ringRadius) {
  drawSlot(c, c.layout.top, true, fontSize, ringRadius);
  drawSlot(c, c.layout.bottom, false, fontSize, ringRadius);
}

void drawCenterBlock(StampCanvas& c, double factor, double width) {
  const StampLayout& l = c.layout;
  const bool hasSub = !l.subText.isEmpty();
  // A subtitle pushes the main line up by 0.06 r to make room below it.
  const double d = hasSub ? -0.06 * c.r : 0;
  // With both arcs empty the main text is asked for 22% larger: for r = 100 and factor 0.27 that
  // is 32.94 instead of 27.
  const double s = factor * c.r * (l.bothArcsEmpty() ? 1.22 : 1.0);
  drawStraightText(c, l.centerText, QPointF(0, d), c.ink, l.centerRtl, 800, s, width * c.r);
  if (hasSub) {
    // The offset uses the requested size s, not the fitted one, so the subtitle stays put when the
    // main text shrinks. With r = 100 and s = 27 its centre is at -6 + 16.74 + 4 = 14.74.
    drawStraightText(c, l.subText, QPointF(0, d + 0.62 * s + 0.04 * c.r), c.ink, l.subRtl, 600,
                     0.085 * c.r, 0.92 * width * c.r);
  }
}

// Takes y as a fraction of r; negative values lie above the centre.
void drawAccentRow(StampCanvas& c, double y) {
  for (const double x : {-0.16, 0.0, 0.16}) {
    const QPointF at(x * c.r, y * c.r);
    if (c.layout.stars) {
      drawStar(c, at, 0.05 * c.r);
    } else {
      fillCircle(c, at, 0.022 * c.r);
    }
  }
}

struct RibbonOptions {
  double angle = 0;
  // Left unset, the ribbon is not clipped by a circle of its own.
  std::optional<double> clipRadius;
  double cy = 0;
  bool fishtail = false;
};

// All lengths in painter units.
void drawRibbon(StampCanvas& c, bool rtl, const QString& text, double fontSize, double h, double w,
                const RibbonOptions& options) {
  c.p.save();
  // Set before the translation and rotation so that the circle stays centred on the stamp rather
  // than on the ribbon. Intersecting keeps any clip the painter already had.
  if (options.clipRadius) {
    QPainterPath clip;
    clip.addEllipse(QPointF(0, 0), *options.clipRadius, *options.clipRadius);
    c.p.setClipPath(clip, Qt::IntersectClip);
  }
  c.p.translate(0, options.cy);
  c.p.rotate(degrees(options.angle));
  // Black at alpha 0x59 laid over the ink.
  const double keep = 1.0 - 0x59 / 255.0;
  // Blending black over the ink multiplies each channel by about 0.65. The ink's own alpha is
  // kept, so the tails are darker but no more or less transparent than the band.
  const QColor tail = QColor::fromRgbF(c.ink.redF() * keep, c.ink.greenF() * keep,
                                       c.ink.blueF() * keep, c.ink.alphaF());
  const double g = w / 2;
  const double k = h / 2;
  if (options.fishtail) {
    // Mirrors one tail to both sides by the sign of x. It reaches 0.75 h past the band's end and
    // its notch cuts back 0.42 h, to 0.33 h past that end.
    for (const double side : {-1.0, 1.0}) {
      fillPath(c,
               polygonPath({QPointF(side * g, -k), QPointF(side * (g + 0.75 * h), -k),
                            QPointF(side * (g + 0.75 * h - 0.42 * h), 0),
                            QPointF(side * (g + 0.75 * h), k), QPointF(side * g, k)}),
               tail);
    }
  }
  QPainterPath band;
  band.addRoundedRect(QRectF(-g, -k, w, h), 0.1 * h, 0.1 * h);
  fillPath(c, band, c.ink);
  drawStraightText(c, text, QPointF(0, 0), Qt::white, rtl, 900, fontSize, 0.82 * w);
  c.p.restore();
}

void paintOriginalRing(StampCanvas& c) {
  strokeCircle(c, 0.96, 0.022);
  strokeCircle(c, 0.895, 0.008);
  strokeCircle(c, 0.6, 0.013);
  drawSlots(c, 0.155, 0.785);
  // The side stars separate two pieces of arc text, so they appear only when both slots draw text.
  if (c.layout.top.drawsText() && c.layout.bottom.drawsText()) {
    drawStar(c, QPointF(0.785 * c.r, 0), 0.05 * c.r);
    drawStar(c, QPointF(-0.785 * c.r, 0), 0.05 * c.r);
  }
  drawCenterBlock(c, 0.27, 0.98);
}

void paintGuaranteeSeal(StampCanvas& c) {
  c.p.setPen(QPen(c.ink, 0.022 * c.r));
  c.p.setBrush(Qt::NoBrush);
  c.p.drawPath(polygonPath(StampGeometry::scallopPoints(0.95 * c.r)));
  strokeCircle(c, 0.7, 0.011);
  drawSlots(c, 0.135, 0.84);
  drawAccentRow(c, -0.38);
  drawAccentRow(c, 0.38);
  drawCenterBlock(c, 0.25, 0.92);
}

void paintCompleteBanner(StampCanvas& c) {
  const StampLayout& l = c.layout;
  strokeCircle(c, 0.96, 0.02);
  strokeCircle(c, 0.72, 0.01);
  drawSlots(c, 0.14, 0.84);
  const double h = l.bothArcsEmpty() ? 0.46 : 0.4;
  const bool hasSub = !l.subText.isEmpty();
  // Here cy and h are still fractions of r and are multiplied at each call. With h = 0.4 the
  // subtitle's centre lands at -0.06 + 0.2 + 0.11 = 0.25 r.
  const double cy = hasSub ? -0.06 : 0;
  drawRibbon(c, l.centerRtl, l.centerText, 0.54 * h * c.r, h * c.r, 1.38 * c.r, {.cy = cy * c.r});
  if (hasSub) {
    drawStraightText(c, l.subText, QPointF(0, (cy + h / 2 + 0.11) * c.r), c.ink, l.subRtl, 600,
                     0.085 * c.r, 0.72 * c.r);
  }
}

void paintDiagonalBanner(StampCanvas& c) {
  const StampLayout& l = c.layout;
  strokeCircle(c, 0.96, 0.02);
  strokeCircle(c, 0.86, 0.008);
  drawSlots(c, 0.135, 0.83);
  const double h = l.bothArcsEmpty() ? 0.48 : 0.42;
  // A negative angle turns counter-clockwise, so the ribbon rises to the right by about 11.5
  // degrees. This template does not draw subText.
  drawRibbon(c, l.centerRtl, l.centerText, 0.52 * h * c.r, h * c.r, 1.1 * c.r,
             {.angle = -0.2, .clipRadius = 0.95 * c.r, .fishtail = true});
}

void paintTemplate(StampCanvas& c) {
  // There is no default branch, so a new template value needs its own case here or nothing is
  // drawn for it.
  switch (c.layout.stampTemplate) {
    case StampTemplate::originalRing:
      paintOriginalRing(c);
      break;
    case StampTemplate::guaranteeSeal:
      paintGuaranteeSeal(c);
      break;
    case StampTemplate::completeBanner:
      paintCompleteBanner(c);
      break;
    case StampTemplate::diagonalBanner:
      paintDiagonalBanner(c);
      break;
  }
}

// u in [0, 1) from two draws, built by hand: uniform_real_distribution differs between
// standard libraries, and the texture must not.
class GrungeRandom {
 public:
  explicit GrungeRandom(quint32 seed) : engine_(seed) {}
  double next() {
    // Keeps 26 bits of the first draw and 27 of the second; together they form a 53-bit integer,
    // which a double holds exactly, divided by 2^53. The two draws stay in separate statements
    // because their order affects the result.
    const std::uint64_t a = engine_() >> 6;
    const std::uint64_t b = engine_() >> 5;
    return static_cast<double>(a * 134217728ull + b) / 9007199254740992.0;
  }

 private:
  std::mt19937 engine_;
};

// Erases worn spots and scratches from what the layer holds so far.
void applyDistress(QPainter& p, quint32 seed, double r) {
  // Seeded afresh on each paint, so the same seed gives the same wear, and since sizes follow r
  // the pattern scales with the stamp. Adding, removing or reordering a next() call changes the
  // texture of every existing seed.
  GrungeRandom random(seed);
  p.save();
  QPainterPath clip;
  clip.addEllipse(QPointF(0, 0), 0.995 * r, 0.995 * r);
  p.setClipPath(clip, Qt::IntersectClip);
  // In this mode covered pixels become transparent whatever the colour, so the black brush and
  // pens only supply coverage.
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::black);
  for (int i = 0; i < 240; ++i) {
    const double angle = random.next() * 2 * kPi;
    // The square root spreads the spots evenly over the disc; a plain random distance would crowd
    // them around the centre.
    const double distance = std::sqrt(random.next()) * 0.98 * r;
    const double radius = (random.next() * 0.011 + 0.003) * r;
    p.drawEllipse(QPointF(distance * std::cos(angle), distance * std::sin(angle)), radius, radius);
  }
  for (int i = 0; i < 7; ++i) {
    const double alpha = random.next() * 2 * kPi;
    const double length = (random.next() * 0.6 + 0.25) * r;
    const double x = (random.next() * 2 - 1) * 0.55 * r;
    const double y = (random.next() * 2 - 1) * 0.55 * r;
    const double width = (random.next() * 0.006 + 0.004) * r;
    QPen pen(Qt::black, width);
    pen.setCapStyle(Qt::RoundCap);
    p.setPen(pen);
    // Half the scratch as a vector from its middle, so (x, y) is the midpoint and not an end.
    const QPointF half(std::cos(alpha) * length / 2, std::sin(alpha) * length / 2);
    p.drawLine(QPointF(x, y) - half, QPointF(x, y) + half);
  }
  p.restore();
}

double deviceScale(const QPainter& painter) {
  const QTransform t = painter.combinedTransform();
  // The determinant is the area scale, so its root is the mean length scale: stretching by 2 and 3
  // gives about 2.45. The lower bound keeps the result positive for a collapsed transform.
  const double transformScale = std::sqrt(std::abs(t.determinant()));
  const double ratio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  return std::max(transformScale * ratio, 0.01);
}

void preparePainter(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::TextAntialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
}

void paintLayerContents(QPainter& p, const StampLayout& layout, double r,
                        const QStringList& families) {
  preparePainter(p);
  StampCanvas canvas{p, layout, r, QColor::fromRgba(StampColorValue::color(layout.color)),
                     families};
  paintTemplate(canvas);
  // Must follow the template, since clearing affects only what is already painted.
  applyDistress(p, layout.seed, r);
}

// The texture erases only inside its own layer, so whatever lies under the stamp (the
// designer's checkerboard) stays.
void paintDistressed(QPainter& target, const StampLayout& layout, double r,
                     const QStringList& families) {
  // Slightly more than the diameter, leaving a margin of 0.04 r on each side.
  const double side = 2.08 * r;
  const QTransform t = target.combinedTransform();
  const double ratio = target.device() ? target.device()->devicePixelRatioF() : 1.0;
  // Upright and unskewed on the device: the layer takes the device's own pixel grid and is
  // copied without resampling (a resampled copy costs worker threads on every paint).
  if (t.type() <= QTransform::TxScale && t.m11() > 0 && qFuzzyCompare(t.m11(), t.m22())) {
    const double scale = t.m11() * ratio;
    const QPointF centre = t.map(QPointF(0, 0)) * ratio;
    const double half = side / 2 * scale;
    // Rounding outwards keeps partly covered edge pixels. A centre at 50.5 with half 20.8 spans
    // 29.7 to 71.3, so the layer runs from 29 to 72 and is 43 pixels wide.
    const QPoint origin(qFloor(centre.x() - half), qFloor(centre.y() - half));
    const QPoint end(qCeil(centre.x() + half), qCeil(centre.y() + half));
    QImage layer(std::max(1, end.x() - origin.x()), std::max(1, end.y() - origin.y()),
                 QImage::Format_ARGB32_Premultiplied);
    layer.fill(Qt::transparent);
    {
      QPainter p(&layer);
      // Keeps the fractional part of the centre, so the stamp falls on the same subpixel position
      // as if painted directly on the target.
      p.translate(centre - QPointF(origin));
      p.scale(scale, scale);
      paintLayerContents(p, layout, r, families);
    }
    // Set only after painting, which worked in raw pixels. Together with the origin divided by the
    // same ratio, it maps one layer pixel to one device pixel.
    layer.setDevicePixelRatio(ratio);
    target.save();
    target.resetTransform();
    target.drawImage(QPointF(origin) / ratio, layer);
    target.restore();
    return;
  }
  // Rotated, skewed, mirrored or unevenly scaled targets get a square layer of matching
  // resolution, which is resampled through the target's transform when drawn.
  const int pixels = std::max(1, static_cast<int>(std::ceil(side * deviceScale(target))));
  QImage layer(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  layer.fill(Qt::transparent);
  {
    QPainter p(&layer);
    // Painter transforms apply last to first: a point is moved by half a side, then scaled, so the
    // origin lands in the middle of the layer.
    p.scale(pixels / side, pixels / side);
    p.translate(side / 2, side / 2);
    paintLayerContents(p, layout, r, families);
  }
  target.drawImage(QRectF(-side / 2, -side / 2, side, side), layer);
}

}  // namespace

QStringList defaultStampFontFallback() {
  return {QStringLiteral("Roboto"), QStringLiteral("Arial"), QStringLiteral("sans-serif")};
}

void paintStamp(QPainter& painter, QSizeF size, const StampLayout& layout,
                const std::optional<QString>& fontFamily, const QStringList& fontFallback) {
  const double r = std::min(size.width(), size.height()) / 2;
  // Written as a negation so that NaN is rejected along with zero and negative sizes. It returns
  // before save(), which keeps save and restore paired.
  if (!(r > 0)) return;
  const QStringList families = familiesOf(fontFamily, fontFallback);
  painter.save();
  preparePainter(painter);
  painter.translate(size.width() / 2, size.height() / 2);
  if (layout.distressed) {
    paintDistressed(painter, layout, r, families);
  } else {
    StampCanvas canvas{painter, layout, r, QColor::fromRgba(StampColorValue::color(layout.color)),
                       families};
    paintTemplate(canvas);
  }
  painter.restore();
}

QByteArray renderStampToPng(const StampDesign& design, const std::optional<QString>& fontFamily,
                            const QStringList& fontFallback) {
  QByteArray bytes;
  {
    QImage image(1024, 1024, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
      // The inner scope ends the painter before the image is encoded.
      QPainter painter(&image);
      paintStamp(painter, QSizeF(1024, 1024), resolveStampLayout(design), fontFamily, fontFallback);
    }
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
  }
  if (bytes.isEmpty()) throw StateError(QStringLiteral("Failed to encode stamp PNG."));
  return bytes;
}

// The layout is resolved from the member design_, as the parameter has been moved from by then.
// This relies on design_ being declared before layout_.
StampPainter::StampPainter(StampDesign design, std::optional<QString> fontFamily,
                           QStringList fontFallback)
    : design_(std::move(design)),
      layout_(resolveStampLayout(design_)),
      fontFamily_(std::move(fontFamily)),
      fontFallback_(std::move(fontFallback)) {}

void StampPainter::paint(QPainter& painter, QSizeF size) const {
  paintStamp(painter, size, layout_, fontFamily_, fontFallback_);
}

// The layout is not compared because it is resolved from the design at construction.
bool StampPainter::shouldRepaint(const StampPainter& old) const {
  return old.design_ != design_ || old.fontFamily_ != fontFamily_ ||
         old.fontFallback_ != fontFallback_;
}

namespace StampGeometry {

QList<QPointF> starPoints(double size) {
  QList<QPointF> points;
  for (int i = 0; i < 10; ++i) {
    // Even indices are tips and odd ones the notches between them; for size 10 the distances
    // alternate between 10 and 4.2.
    const double distance = i % 2 == 0 ? size : 0.42 * size;
    const double angle = i * kPi / 5 - kPi / 2;
    points.append(QPointF(distance * std::cos(angle), distance * std::sin(angle)));
  }
  return points;
}

QList<QPointF> scallopPoints(double radius) {
  QList<QPointF> points;
  // Each of the 26 lobes gets 8 steps, from R at i = 0 down to 0.95 R at i = 4. The last index
  // repeats the first point to finish the ring.
  for (int i = 0; i <= 208; ++i) {
    const double a = 2 * kPi * i / 208;
    const double distance = 0.95 * radius + 0.05 * radius * (0.5 * std::cos(26 * a) + 0.5);
    points.append(QPointF(distance * std::cos(a), distance * std::sin(a)));
  }
  return points;
}

// Needs a non-zero ringRadius. Example: ten glyphs 20 wide at size 30 on radius 100 have a gap of
// 4.2 and sweep 2.42, so the size drops to about 28.5 and the sweep to about 2.32.
ArcTextPlan planArcText(const QString& text, double fontSize, double ringRadius,
                        const TextMeasure& measure) {
  ArcTextPlan plan;
  // Capitals come before the split because upper-casing can change the number of characters, as
  // when "ß" becomes "SS".
  plan.glyphs = graphemeClusters(text.toUpper());
  plan.fontSize = fontSize;
  plan.gap = 0.14 * fontSize;
  // May run twice, so it clears the widths and the sweep before adding them up.
  auto layOut = [&](double size) {
    plan.fontSize = size;
    plan.glyphWidths.clear();
    plan.sweep = 0;
    for (const QString& glyph : plan.glyphs) {
      const double width = measure(glyph, size);
      plan.glyphWidths.append(width);
      plan.sweep += (width + plan.gap) / ringRadius;
    }
  };
  layOut(fontSize);
  // One reduction only; the gap keeps its size, so the sweep ends slightly above the cap.
  if (plan.sweep > 2.3) layOut(fontSize * 2.3 / plan.sweep);
  return plan;
}

}  // namespace StampGeometry
