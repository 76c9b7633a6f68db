#pragma once
// The type in which a figure fits its room whole. A figure cut or ended with "…" reads as
// another amount, so where the room is short the type shrinks instead, by whole pixels down to
// a smallest size; a figure wider than its room even then is still drawn whole.

#include <QFont>
#include <QString>

inline constexpr int kSmallestFigurePixelSize = 8;

// `font` where the figure fits `width` in it, else the largest smaller size that fits, but never
// below the smallest size.
QFont wholeFigureFont(const QFont& font, const QString& figure, double width);
