#pragma once
// The look of the whole program: Fusion with a palette from the brand blue, one style sheet,
// and the app-wide font (the English family with the Urdu families as fallbacks).

#include <QColor>
#include <QStringList>

class QApplication;

namespace AppTheme {
inline const QColor kBrandBlue{0x1E, 0x90, 0xFF};
inline const QColor kPageBackground{0xF5, 0xF5, 0xF5};

void apply(QApplication& app);
// Sets the application font; the open windows restyle at once. The families are tried in order.
// It polishes every widget of the open windows again: call it from the event loop, never from a
// notifier that a reset or a sign-out fires while screens are being rebuilt.
void applyFonts(const QString& englishFamily, const QStringList& urduFamilies);
// The families applyFonts sets: the English one, the Urdu ones, then installed sans-serifs.
QStringList fontFamilies(const QString& englishFamily, const QStringList& urduFamilies);
}  // namespace AppTheme
