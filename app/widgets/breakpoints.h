#pragma once
// Layout thresholds as pure functions of a window width, so screens rebuild only when one is
// crossed.

#include <QWidget>

namespace Breakpoints {
inline bool isDesktopWidth(int width) { return width >= 1200; }
inline bool isTabletWidth(int width) { return width >= 500 && width < 1200; }
inline bool isWideWidth(int width) { return width > 700; }
// The width of the window that shows `widget`.
int windowWidth(const QWidget* widget);
inline bool isDesktop(const QWidget* widget) { return isDesktopWidth(windowWidth(widget)); }
inline bool isTablet(const QWidget* widget) { return isTabletWidth(windowWidth(widget)); }
}  // namespace Breakpoints

namespace ResponsiveSpacing {
inline int pagePaddingFor(int width) { return width >= 1100 ? 48 : width >= 800 ? 32 : 16; }
inline int cardSpacingFor(int width) { return width >= 1100 ? 24 : width >= 800 ? 16 : 12; }
inline int getPagePadding(const QWidget* widget) {
  return pagePaddingFor(Breakpoints::windowWidth(widget));
}
inline int getCardSpacing(const QWidget* widget) {
  return cardSpacingFor(Breakpoints::windowWidth(widget));
}
}  // namespace ResponsiveSpacing
