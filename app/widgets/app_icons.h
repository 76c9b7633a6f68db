#pragma once
// Icons: the freedesktop theme where one fits, small drawings of our own where none does.

#include <QColor>
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace AppIcons {
// Sets the icon theme explicitly, so that offscreen renders find it too.
void useTheme();
QIcon themed(const QString& name);
// A theme icon drawn in one colour (symbolic icons are monochrome).
QPixmap tinted(const QString& name, const QColor& color, int size);
// The theme icon that stands for a module's glyph name of the permission table.
QString forModuleGlyph(const QString& glyph);
// The store-front icon of the program, from its SVG.
QIcon storefront();
QPixmap storefrontPixmap(int size, const QColor& tint);
// A circle with a bar, for refused access.
QPixmap blockSymbol(const QColor& color, int size);
// The review controls, in their own colours whatever the icon theme: a green check in a circle
// confirms a pending deletion or edit, a blue arrow restores a deleted record or reverts an edit.
QIcon reviewConfirm();
QIcon reviewRestore();
QIcon reviewRevert();
// A padlock, closed or open.
QPixmap lock(const QColor& color, int size, bool open = false);
}  // namespace AppIcons
