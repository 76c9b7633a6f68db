#pragma once
// The stamp designer's fixed rules as pure functions: where it opens (side panel or full page)
// and how wide, its starting design, the fonts the stamp is drawn with, the quick centre words,
// the checkerboard behind the preview and when the form counts as changed.

#include <QRgb>
#include <QString>
#include <QStringList>
#include <optional>

#include "models/stamp_design.h"

namespace StampBuilderRules {

// Windows at least this wide open the designer as a side panel, narrower ones as a page.
inline constexpr int kPanelMinScreenWidth = 1100;
inline constexpr int kTextMaxLength = 24;
inline constexpr int kPreviewSide = 220;
inline constexpr int kCheckerCell = 11;
inline constexpr QRgb kCheckerShade = 0xFFE8E8E8;
inline constexpr QRgb kSelectedBorder = 0xFF1E90FF;

bool opensAsPanel(int screenWidth);
// clamp(0.5 x screen width, 440, 760).
int panelWidth(int screenWidth);

// Empty centre (the template's word shows), the business name on top, the blue original ring
// with stars and the worn texture.
StampDesign defaultDesign(const QString& initialTopText);

// The Urdu families of the stored Urdu font choice, then the stamp painter's Latin families.
QStringList fontFallback(const std::optional<QString>& urduFontKey);

const QStringList& quickWords();

// Shaded when column + row is even, counted from the top left cell.
bool isShadedCheckerCell(int column, int row);

QString saveErrorText();

}  // namespace StampBuilderRules
