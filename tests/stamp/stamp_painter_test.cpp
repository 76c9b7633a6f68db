// The stamp painter: geometry, the PNG it renders, and a small golden image.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <cmath>

#include "utils/stamp_painter.h"

namespace {

// Tests the stamp's drawing at three levels: the bare geometry as numbers, the painted pixels, and
// the finished PNG. Most pixel tests paint onto a transparent image and read alpha, since any
// alpha above zero means ink. Painting depends on the design, a font family and its fallbacks, so
// one fixed family is used throughout. The last test compares a small picture with a stored one
// and allows for slight differences in how fonts are drawn.
const std::optional<QString> kFamily = QStringLiteral("DejaVu Sans");

// Data that cannot be read leaves a null image, which the caller's size check then catches.
QImage decode(const QByteArray& png) {
  QImage image;
  image.loadFromData(png, "PNG");
  return image;
}

QImage paintOn(QSize size, const StampDesign& design) {
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  // A new QImage has uninitialised pixels, so without this fill the alpha checks would read noise.
  image.fill(Qt::transparent);
  QPainter painter(&image);
  StampPainter(design, kFamily).paint(painter, QSizeF(size));
  return image;
}

TEST(StampGeometry, StarAlternatesOuterAndInnerPoints) {
  // Ten points make five tips at radius 10, at the even indexes, with inner corners between them
  // at 0.42 * 10 = 4.2. The y axis points down, so (0, -10) is the top.
  const auto points = StampGeometry::starPoints(10);
  ASSERT_EQ(points.size(), 10);
  EXPECT_NEAR(points[0].x(), 0, 1e-9);
  EXPECT_NEAR(points[0].y(), -10, 1e-9);  // straight up
  for (int i = 0; i < 10; ++i) {
    EXPECT_NEAR(std::hypot(points[i].x(), points[i].y()), i % 2 == 0 ? 10 : 4.2, 1e-9) << i;
  }
}

TEST(StampGeometry, ScallopLobesBetween95PercentAndFull) {
  const auto points = StampGeometry::scallopPoints(100);
  ASSERT_EQ(points.size(), 209);
  // Point 0 is a crest at the full radius and point 4 a dip at 95. The small tolerance in these
  // checks only absorbs floating-point rounding.
  EXPECT_NEAR(std::hypot(points[0].x(), points[0].y()), 100, 1e-9);
  EXPECT_NEAR(std::hypot(points[4].x(), points[4].y()), 95, 1e-9);
  for (const QPointF& p : points) {
    const double d = std::hypot(p.x(), p.y());
    EXPECT_GE(d, 95 - 1e-9);
    EXPECT_LE(d, 100 + 1e-9);
  }
}

TEST(StampGeometry, LongArcTextIsReducedOnceToJustAboveTheCap) {
  const TextMeasure measure =
      layoutTextMeasure({.families = {*kFamily}, .weight = 600}, Qt::LeftToRight);
  const auto plan =
      StampGeometry::planArcText("Quorvane trading company of lahore", 80, 400, measure);
  EXPECT_LT(plan.fontSize, 80);
  // The sweep is in radians, arc length divided by radius. The font shrinks but the gap stays at
  // 0.14 * 80 = 11.2, which at radius 400 is 0.028 for each glyph; the result may pass the cap of
  // 2.3 by no more than that sum.
  EXPECT_GT(plan.sweep, 2.3);
  // Only the unreduced spacing carries it past the cap.
  EXPECT_LE(plan.sweep, 2.3 + plan.glyphs.size() * plan.gap / 400 + 1e-9);
  EXPECT_DOUBLE_EQ(plan.gap, 0.14 * 80);  // the spacing is not reduced

  const auto shortPlan = StampGeometry::planArcText("Acme", 80, 400, measure);
  // An exact comparison: text that fits keeps the size it was given.
  EXPECT_EQ(shortPlan.fontSize, 80);
  EXPECT_LE(shortPlan.sweep, 2.3);
  // The arc text is set in capitals, one entry to a letter.
  EXPECT_EQ(shortPlan.glyphs, QStringList({"A", "C", "M", "E"}));
  // A combining mark travels with its letter.
  EXPECT_EQ(StampGeometry::planArcText(u"e\u0301a"_qs, 80, 400, measure).glyphs.size(), 2);
}

TEST(RenderStampToPng, TransparentSquareWithAlpha) {
  const QByteArray png = renderStampToPng(StampDesign{.topText = "Quorvane"}, kFamily);
  const QImage image = decode(png);
  ASSERT_EQ(image.size(), QSize(1024, 1024));
  EXPECT_TRUE(image.hasAlphaChannel());
  for (const QPoint corner : {QPoint(0, 0), QPoint(1023, 0), QPoint(0, 1023), QPoint(1023, 1023)}) {
    EXPECT_EQ(qAlpha(image.pixel(corner)), 0);
  }
  int inked = 0;
  // Samples every fourth pixel of the middle row, 256 in all. Without this check an entirely blank
  // image would pass the test.
  for (int x = 0; x < 1024; x += 4) inked += qAlpha(image.pixel(x, 512)) > 0;
  EXPECT_GT(inked, 10);
}

TEST(RenderStampToPng, EqualDesignsGiveEqualBytes) {
  for (const bool distressed : {false, true}) {
    const StampDesign a{.topText = "Quorvane", .distressed = distressed};
    // The blank is trimmed before drawing but still enters the seed, so it alters the picture only
    // when the texture is drawn.
    const StampDesign b = a.copyWith({.topText = "Quorvane "});
    const QByteArray pa = renderStampToPng(a, kFamily);
    EXPECT_EQ(pa, renderStampToPng(a, kFamily));
    if (distressed) {
      EXPECT_NE(pa, renderStampToPng(b, kFamily)) << "the texture follows the seed";
    } else {
      EXPECT_EQ(pa, renderStampToPng(b, kFamily)) << "the drawn texts are equal";
    }
  }
}

TEST(PaintStamp, StaysInsideItsCircleOnAWideCanvas) {
  for (const auto t : {StampTemplate::originalRing, StampTemplate::guaranteeSeal,
                       StampTemplate::completeBanner, StampTemplate::diagonalBanner}) {
    // The stamp fits the shorter side, so on this canvas its radius is 100 and its centre is (150,
    // 100).
    const QImage image =
        paintOn(QSize(300, 200), StampDesign{.topText = "A very long top text for the ring",
                                             .bottomText = "Bottom",
                                             .subText = "since 1999",
                                             .stampTemplate = t});
    int outside = 0;
    int inside = 0;
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 300; ++x) {
        if (qAlpha(image.pixel(x, y)) == 0) continue;
        // The added 0.5 measures from the middle of the pixel. The limit is 101 and not 100, to
        // leave room for the soft edge of the circle.
        const double d = std::hypot(x + 0.5 - 150, y + 0.5 - 100);
        (d > 101 ? outside : inside) += 1;
      }
    }
    EXPECT_EQ(outside, 0) << static_cast<int>(t);
    // Guards against an empty picture, which would have nothing outside the circle either.
    EXPECT_GT(inside, 1000) << static_cast<int>(t);
  }
}

TEST(PaintStamp, DistressKeepsWhatLiesUnderTheStamp) {
  QImage image(200, 200, QImage::Format_ARGB32_Premultiplied);
  // The canvas starts opaque. If the texture removed its specks from the canvas and not just from
  // the stamp's own ink, some pixels would drop below 255.
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    StampPainter(StampDesign{.distressed = true}, kFamily).paint(painter, QSizeF(200, 200));
  }
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 200; ++x) ASSERT_EQ(qAlpha(image.pixel(x, y)), 255) << x << "," << y;
  }
}

TEST(PaintStamp, OriginalRingSideStarsOnlyWithTwoTexts) {
  auto starInked = [](const StampDesign& d) {
    const QImage image = paintOn(QSize(400, 400), d);
    // (0.785 r, 0) and (-0.785 r, 0) from the centre, r = 200.
    return qAlpha(image.pixel(200 + 157, 200)) > 0 && qAlpha(image.pixel(200 - 157, 200)) > 0;
  };
  // Distress is off because a worn speck could fall on one of the two probed pixels and hide a
  // star.
  const StampDesign base{.stampTemplate = StampTemplate::originalRing, .distressed = false};
  EXPECT_TRUE(starInked(base.copyWith({.topText = "Top", .bottomText = "Bottom"})));
  EXPECT_FALSE(starInked(base.copyWith({.topText = "Top", .bottomText = ""})));
  EXPECT_FALSE(starInked(base.copyWith({.topText = "", .bottomText = ""})));
}

TEST(StampPainter, ShouldRepaintTable) {
  const StampDesign d{.topText = "Acme"};
  const StampPainter base(d, kFamily, {"Roboto", "Arial"});
  // Each row after the first changes a single constructor argument, so a comparison that left one
  // out fails under that row's name.
  const struct {
    const char* id;
    StampPainter other;
    bool repaint;
  } cases[] = {
      {"same", StampPainter(d, kFamily, {"Roboto", "Arial"}), false},
      {"design", StampPainter(d.copyWith({.stars = false}), kFamily, {"Roboto", "Arial"}), true},
      {"family", StampPainter(d, std::nullopt, {"Roboto", "Arial"}), true},
      {"fallback_order", StampPainter(d, kFamily, {"Arial", "Roboto"}), true},
      {"fallback_length", StampPainter(d, kFamily, {"Roboto"}), true},
  };
  for (const auto& c : cases) EXPECT_EQ(c.other.shouldRepaint(base), c.repaint) << c.id;
}

// Set QUORVANE_UPDATE_GOLDEN=1 to rewrite the golden image after an intended change of the
// drawing, and look at it before committing.
TEST(PaintStamp, MatchesTheGoldenImage) {
  const StampDesign design{.centerText = "PAID",
                           .topText = "Quorvane",
                           .bottomText = "Lahore",
                           .subText = "2024",
                           .stampTemplate = StampTemplate::originalRing,
                           .color = StampColor::red,
                           .stars = true,
                           .distressed = true};
  // Converted to plain ARGB, as PNG stores colours without premultiplied alpha; both pictures are
  // then compared in the same form.
  const QImage image = paintOn(QSize(128, 128), design).convertToFormat(QImage::Format_ARGB32);
  const QString path = QStringLiteral(STAMP_GOLDEN_DIR) + "/stamp_original_ring_128.png";
  // The rewriting run ends as skipped and not as passed, because nothing was compared.
  if (qEnvironmentVariableIntValue("QUORVANE_UPDATE_GOLDEN") == 1) {
    ASSERT_TRUE(image.save(path, "PNG"));
    GTEST_SKIP() << "golden image rewritten: " << path.toStdString();
  }
  // A missing file gives a null image, which the size check below reports along with the path.
  const QImage golden = QImage(path).convertToFormat(QImage::Format_ARGB32);
  ASSERT_EQ(golden.size(), image.size()) << "missing golden image " << path.toStdString();
  // Counts the pixels whose worst channel is off by more than 24. The limit of 128 * 128 / 100
  // comes to 163 in whole numbers, about one percent of the picture.
  int differing = 0;
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 128; ++x) {
      const QRgb a = image.pixel(x, y);
      const QRgb b = golden.pixel(x, y);
      const int diff = std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                                 std::abs(qBlue(a) - qBlue(b)), std::abs(qAlpha(a) - qAlpha(b))});
      differing += diff > 24;
    }
  }
  // Font rasterisation may move a few edge pixels between machines.
  EXPECT_LE(differing, 128 * 128 / 100);
}

}  // namespace
