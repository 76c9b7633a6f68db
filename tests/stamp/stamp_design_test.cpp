// Resolving a stamp design into its drawing plan, and the texture seed.
#include <gtest/gtest.h>

#include "models/stamp_design.h"
#include "utils/stamp_text_utils.h"

namespace {

// Checks how a design becomes a drawing plan and a texture seed, with no painting involved.
// Resolving trims the texts, puts in the template's word for a blank centre, and picks for the top
// and bottom how each slot is drawn. The seed is taken from the untrimmed design and is part of
// the layout, so two designs can draw the same words and still have different layouts. The helper
// fills every field by position, so that each pinned seed belongs to a fully stated design.
StampDesign design(QString center, QString top, QString bottom, QString sub, StampTemplate t,
                   StampColor color, bool stars, bool distressed) {
  return StampDesign{center, top, bottom, sub, t, color, stars, distressed};
}

TEST(StampLayout, CentreWordDefaultsByTemplate) {
  const struct {
    StampTemplate stampTemplate;
    const char* word;
  } cases[] = {{StampTemplate::originalRing, "ORIGINAL"},
               {StampTemplate::guaranteeSeal, "GUARANTEE"},
               {StampTemplate::completeBanner, "COMPLETE"},
               {StampTemplate::diagonalBanner, "COMPLETE"}};
  for (const auto& c : cases) {
    // The centre holds three blanks, not an empty string: text that trims to nothing also gets the
    // template's word.
    const StampLayout layout =
        resolveStampLayout(StampDesign{.centerText = "   ", .stampTemplate = c.stampTemplate});
    EXPECT_EQ(layout.centerText, c.word);
    EXPECT_TRUE(layout.centerIsDefault);
  }
  const StampLayout paid = resolveStampLayout(StampDesign{.centerText = "  PAID "});
  EXPECT_EQ(paid.centerText, "PAID");
  EXPECT_FALSE(paid.centerIsDefault);
}

TEST(StampLayout, SlotsBySideTextAndStars) {
  // The outer blanks are trimmed. Arabic script makes the top a straight band, and the empty
  // bottom becomes a star arc because stars are on.
  const StampLayout urdu =
      resolveStampLayout(StampDesign{.topText = u" چاول "_qs, .bottomText = "", .stars = true});
  EXPECT_EQ(urdu.top, (StampSlot{u"چاول"_qs, SlotRender::straightBand}));
  EXPECT_EQ(urdu.bottom, (StampSlot{"", SlotRender::starArc}));
  EXPECT_FALSE(urdu.bothArcsEmpty());

  // Latin text follows the arc. With stars off, an empty slot turns into a ring of dots.
  const StampLayout latin =
      resolveStampLayout(StampDesign{.topText = "Acme ", .bottomText = "  ", .stars = false});
  EXPECT_EQ(latin.top, (StampSlot{"Acme", SlotRender::arcText}));
  EXPECT_EQ(latin.bottom, (StampSlot{"", SlotRender::dotRing}));

  // A subtext of blanks ends up empty and so does not count as right-to-left.
  const StampLayout empty = resolveStampLayout(StampDesign{.subText = "   "});
  EXPECT_TRUE(empty.bothArcsEmpty());
  EXPECT_EQ(empty.subText, "");
  EXPECT_FALSE(empty.subRtl);
  EXPECT_TRUE(resolveStampLayout(StampDesign{.subText = u"ٹیکس"_qs}).subRtl);
}

TEST(StampLayout, TrailingBlankDrawsTheSameWithAnotherSeed) {
  const StampDesign a{.topText = "Quorvane"};
  // The two designs differ only in the blank at the end. Trimming makes their slots equal, but the
  // seed still sees the blank.
  const StampDesign b = a.copyWith({.topText = "Quorvane "});
  const StampLayout la = resolveStampLayout(a);
  const StampLayout lb = resolveStampLayout(b);
  EXPECT_EQ(la.top, lb.top);
  EXPECT_NE(la.seed, lb.seed);
  EXPECT_NE(la, lb);
  EXPECT_NE(a, b);
  EXPECT_EQ(a, b.copyWith({.topText = "Quorvane"}));
  // Equal designs must hash alike, or a hash lookup by design would miss.
  EXPECT_EQ(qHash(a), qHash(b.copyWith({.topText = "Quorvane"})));
}

TEST(StampSeed, KnownVectors) {
  // Pinned values: a change in the calculation would give existing designs another texture. The
  // second and third differ only by a trailing blank in the top text, yet yield 545687978 and
  // 363055568.
  EXPECT_EQ(stampGrungeSeed(
                design("", "", "", "", StampTemplate::originalRing, StampColor::red, false, false)),
            2107886369u);
  EXPECT_EQ(stampGrungeSeed(design("", "Quorvane", "", "", StampTemplate::originalRing,
                                   StampColor::blue, true, true)),
            545687978u);
  EXPECT_EQ(stampGrungeSeed(design("", "Quorvane ", "", "", StampTemplate::originalRing,
                                   StampColor::blue, true, true)),
            363055568u);
  EXPECT_EQ(stampGrungeSeed(design("PAID", "ACME", "", "", StampTemplate::diagonalBanner,
                                   StampColor::gold, true, false)),
            2075667615u);
}

TEST(StampSeed, StaysWithin31Bits) {
  StampDesign d;
  // Only the centre text changes from round to round. The largest number, 1999 * 7919 = 15830081,
  // fits an int easily, and the limit 2147483647 is 2^31 - 1.
  for (int i = 0; i < 2000; ++i) {
    d = d.copyWith({.centerText = QString::number(i * 7919)});
    EXPECT_LE(stampGrungeSeed(d), 2147483647u);
  }
}

TEST(StampColours, InksAndLabels) {
  // The values are ARGB, and the leading FF makes each ink fully opaque.
  EXPECT_EQ(StampColorValue::color(StampColor::red), 0xFFC62828u);
  EXPECT_EQ(StampColorValue::color(StampColor::black), 0xFF1A1A1Au);
  EXPECT_EQ(StampColorValue::color(StampColor::blue), 0xFF1E90FFu);
  EXPECT_EQ(StampColorValue::color(StampColor::green), 0xFF2E7D32u);
  EXPECT_EQ(StampColorValue::color(StampColor::gold), 0xFFB8860Bu);
  EXPECT_EQ(StampColorValue::label(StampColor::gold), "Gold");
}

TEST(RtlText, ArabicScriptBlocks) {
  // The rows test the edges of the ranges: 0x0600 counts while 0x05FF just before it does not, and
  // 0xFEFF counts while 0xFF00 just after it does not. One such character among Latin letters is
  // enough.
  const struct {
    QString text;
    bool rtl;
  } cases[] = {
      {"Rice", false},
      {"", false},
      {QString(QChar(0xFEFF)), true},
      {QString(QChar(0x0600)), true},
      {QString(QChar(0x05FF)), false},
      {QString(QChar(0x0750)), true},
      {QString(QChar(0x08A0)), true},
      {QString(QChar(0xFB50)), true},
      {QString(QChar(0xFE70)), true},
      {QString(QChar(0xFF00)), false},
      {u"Rice چاول"_qs, true},
      // A code point outside the BMP whose low surrogate alone would not count.
      {QString::fromUcs4(U"\U0001F600"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(containsRtlText(c.text), c.rtl) << c.text.toStdString();
}

}  // namespace
