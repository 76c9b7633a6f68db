/*
 * Answers the stamp designer's layout, starting design, font and wording questions from the
 * arguments alone, without keeping any state between calls.
 */
#include "viewmodels/stamp_builder_rules.h"

#include <algorithm>

#include "state/font_fallbacks.h"
#include "utils/stamp_painter.h"

namespace StampBuilderRules {

bool opensAsPanel(int screenWidth) { return screenWidth >= kPanelMinScreenWidth; }

int panelWidth(int screenWidth) {
  // Half the width, held between the limits: 800 gives 440 instead of 400, 1600 gives 760 instead
  // of 800. The cast drops a half pixel, so 1101 gives 550.
  return static_cast<int>(std::clamp(0.5 * screenWidth, 440.0, 760.0));
}

StampDesign defaultDesign(const QString& initialTopText) {
  return StampDesign{.topText = initialTopText,
                     .stampTemplate = StampTemplate::originalRing,
                     .color = StampColor::blue,
                     .stars = true,
                     .distressed = true};
}

QStringList fontFallback(const std::optional<QString>& urduFontKey) {
  return FontFallbacks::urduFallback(urduFontKey) + defaultStampFontFallback();
}

const QStringList& quickWords() {
  static const QStringList words{QStringLiteral("PAID"),     QStringLiteral("RECEIVED"),
                                 QStringLiteral("APPROVED"), QStringLiteral("ORIGINAL"),
                                 QStringLiteral("COMPLETE"), QStringLiteral("THANK YOU")};
  return words;
}

// One step sideways or down flips the parity, so touching cells alternate: (0,0) is shaded, (1,0)
// is not, (1,1) is again.
bool isShadedCheckerCell(int column, int row) { return (column + row) % 2 == 0; }

QString saveErrorText() {
  return QStringLiteral("Could not create the stamp image. Please try again.");
}

}  // namespace StampBuilderRules
