// Fitting a line of stamp text into a width, checked with a measure that needs no fonts.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QTextLayout>

#include "utils/stamp_text_utils.h"

namespace {

const QString kEllipsis = QString(QChar(0x2026));

// Every code unit is `size` wide; records the sizes asked for.
struct FakeMeasure {
  QList<double> sizes;
  TextMeasure fn() {
    return [this](const QString& text, double size) {
      sizes.append(size);
      return text.size() * size;
    };
  }
};

TEST(FitTextToWidth, TriesWholeStepsThenTheMinimum) {
  FakeMeasure measure;
  const FittedText fitted =
      fitTextToWidth({.fontSize = 20.5}, "abcd", Qt::LeftToRight, 36, 9, measure.fn());
  EXPECT_EQ(fitted.fontSize, 9);
  EXPECT_EQ(fitted.text, "abcd");
  QList<double> expected;
  for (double s = 20.5; s > 9; s -= 1) expected.append(s);
  expected.append(9);
  EXPECT_EQ(measure.sizes, expected);
}

TEST(FitTextToWidth, StartsAt14WithoutASize) {
  for (const std::optional<double> size : {std::optional<double>(), std::optional<double>(NAN)}) {
    FakeMeasure measure;
    const FittedText fitted =
        fitTextToWidth({.fontSize = size}, "ab", Qt::LeftToRight, 100, 9, measure.fn());
    EXPECT_EQ(fitted.fontSize, 14);
    ASSERT_EQ(measure.sizes.size(), 1);
  }
}

TEST(FitTextToWidth, CutsWholeCharactersAndNeverGoesBelowTheMinimum) {
  const struct {
    const char* id;
    QString text;
    double maxWidth;
    QString expected;
  } cases[] = {
      {"fits_at_minimum", "abc", 30, "abc"},
      {"cut_to_prefix", "abcdef", 40, "abc" + kEllipsis},
      {"one_char_too_wide", "a", 5, kEllipsis},
      {"nothing_fits", "abc", 1, kEllipsis},
      // "a" + U+1F600 (two units) + "b": the pair goes whole or not at all.
      {"surrogate_pair_whole", QString::fromUcs4(U"a\U0001F600bcd"), 40,
       QString::fromUcs4(U"a\U0001F600") + kEllipsis},
      {"surrogate_pair_dropped", QString::fromUcs4(U"a\U0001F600bcd"), 30, "a" + kEllipsis},
      // e + combining acute stays one character.
      {"combining_mark_kept", u"ae\u0301bcd"_qs, 40, u"ae\u0301"_qs + kEllipsis},
  };
  for (const auto& c : cases) {
    FakeMeasure measure;
    const FittedText fitted =
        fitTextToWidth({.fontSize = 12}, c.text, Qt::LeftToRight, c.maxWidth, 10, measure.fn());
    EXPECT_EQ(fitted.text, c.expected) << c.id;
    EXPECT_GE(fitted.fontSize, 10) << c.id;
    for (double s : measure.sizes) EXPECT_GE(s, 10) << c.id;
  }
}

TEST(FitTextToWidth, RealLayoutShrinksLongText) {
  const StampTextStyle style{.families = {"DejaVu Sans"}, .weight = 600, .fontSize = 40};
  const FittedText shortText = fitTextToWidth(style, "OK", Qt::LeftToRight, 500, 18);
  EXPECT_EQ(shortText.fontSize, 40);
  const FittedText longText =
      fitTextToWidth(style, QString(60, QChar('W')), Qt::LeftToRight, 500, 18);
  EXPECT_EQ(longText.fontSize, 18);
  EXPECT_TRUE(longText.text.endsWith(kEllipsis));
  EXPECT_LE(layoutTextMeasure(style, Qt::LeftToRight)(longText.text, 18), 500);
}

// The preview, the thumbnails and every keystroke draw the same words: a line is laid out once
// per style, text and direction, and again after the application's fonts change.
TEST(ReferenceLine, IsLaidOutOnceAndAgainWhenTheFontsChange) {
  const StampTextStyle style{.families = {"DejaVu Sans"}, .weight = 800};
  const ReferenceLine first = referenceLine(style, "PAID", Qt::LeftToRight);
  ASSERT_NE(first.layout, nullptr);
  EXPECT_GT(first.width, 0);
  EXPECT_EQ(referenceLine(style, "PAID", Qt::LeftToRight).layout, first.layout);
  EXPECT_NE(referenceLine(style, "PAID", Qt::RightToLeft).layout, first.layout);
  EXPECT_NE(referenceLine(style, "PAID ", Qt::LeftToRight).layout, first.layout);
  StampTextStyle bolder = style;
  bolder.weight = 900;
  EXPECT_NE(referenceLine(bolder, "PAID", Qt::LeftToRight).layout, first.layout);
  // The measure reads the same line, scaled from the reference size.
  EXPECT_DOUBLE_EQ(layoutTextMeasure(style, Qt::LeftToRight)("PAID", 50), first.width / 2);

  const int added = QFontDatabase::addApplicationFont(
      QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"));
  if (added < 0) GTEST_SKIP() << "no font file to add";
  const ReferenceLine again = referenceLine(style, "PAID", Qt::LeftToRight);
  QFontDatabase::removeApplicationFont(added);
  EXPECT_NE(again.layout, first.layout);
  EXPECT_DOUBLE_EQ(again.width, first.width);
}

}  // namespace
