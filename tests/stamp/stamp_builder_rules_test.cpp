// The stamp designer's pure rules: where it opens and how wide, its starting design, its fonts
// and the checkerboard.
#include <gtest/gtest.h>

#include "viewmodels/stamp_builder_rules.h"

namespace {

// Checks the designer's plain functions by value, without a window, so a failure here points at a
// rule and not at the form that applies it. Screen width goes in, and the choice of panel or page
// and the panel's width come out. A business name gives the starting design, and a font choice
// gives an ordered list of families. The default design is also resolved into a layout, because
// the word in its centre exists only after that step.
TEST(StampBuilderRules, WideWindowsOpenAPanelOfHalfTheWidthWithinItsBounds) {
  // The rows sit on both sides of each limit: 1519 halves to 759 in whole pixels, 1520 reaches the
  // cap of 760, and 2000 would give 1000 but stays at 760. The width in the 1099 row is not
  // checked.
  const struct {
    int screen;
    bool panel;
    int width;
  } cases[] = {{1099, false, 0},  {1100, true, 550}, {1280, true, 640},
               {1519, true, 759}, {1520, true, 760}, {2000, true, 760}};
  for (const auto& c : cases) {
    EXPECT_EQ(StampBuilderRules::opensAsPanel(c.screen), c.panel) << c.screen;
    if (c.panel) {
      EXPECT_EQ(StampBuilderRules::panelWidth(c.screen), c.width) << c.screen;
    }
  }
  // The lower bound only matters below the panel threshold, but holds there too.
  EXPECT_EQ(StampBuilderRules::panelWidth(600), 440);
}

TEST(StampBuilderRules, TheDefaultDesignCarriesTheBusinessNameOnABlueWornRing) {
  // The comparison covers the whole design, so the fields not named below must still hold their
  // defaults.
  const StampDesign design = StampBuilderRules::defaultDesign(QStringLiteral("Ali Traders"));
  EXPECT_EQ(design, (StampDesign{.topText = QStringLiteral("Ali Traders"),
                                 .stampTemplate = StampTemplate::originalRing,
                                 .color = StampColor::blue,
                                 .stars = true,
                                 .distressed = true}));
  EXPECT_TRUE(design.centerText.isEmpty()) << "the template's own word shows";
  EXPECT_EQ(resolveStampLayout(design).centerText, QStringLiteral("ORIGINAL"));
}

TEST(StampBuilderRules, FontsAreTheUrduChoiceThenTheLatinFamilies) {
  const QStringList latin{QStringLiteral("Roboto"), QStringLiteral("Arial"),
                          QStringLiteral("sans-serif")};
  // Order matters: the Urdu family must come before the Latin ones.
  EXPECT_EQ(StampBuilderRules::fontFallback(QStringLiteral("noto")),
            QStringList{QStringLiteral("Noto Nastaliq Urdu")} + latin);
  EXPECT_EQ(StampBuilderRules::fontFallback(QStringLiteral("system")), latin);
  // An unknown or missing choice reads as the default Nastaleeq pair.
  const QStringList jameel{QStringLiteral("Jameel Noori Nastaleeq"),
                           QStringLiteral("Noto Nastaliq Urdu")};
  EXPECT_EQ(StampBuilderRules::fontFallback(std::nullopt), jameel + latin);
  EXPECT_EQ(StampBuilderRules::fontFallback(QStringLiteral(" bogus ")), jameel + latin);
}

TEST(StampBuilderRules, CheckerShadesCellsWhoseColumnAndRowAddUpEven) {
  EXPECT_TRUE(StampBuilderRules::isShadedCheckerCell(0, 0));
  EXPECT_FALSE(StampBuilderRules::isShadedCheckerCell(1, 0));
  EXPECT_FALSE(StampBuilderRules::isShadedCheckerCell(0, 1));
  // 3 + 5 = 8 is even, so the cell is shaded.
  EXPECT_TRUE(StampBuilderRules::isShadedCheckerCell(3, 5));
}

}  // namespace
