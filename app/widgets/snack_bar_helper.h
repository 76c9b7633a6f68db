#pragma once
// Short messages of every screen, one at a time, as a floating bar at the bottom of the main
// window. A new bar replaces the one on screen; each is taken down after its own duration,
// even when it carries an action.

#include <QColor>
#include <QMargins>
#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

struct SnackBar {
  QString text;
  std::optional<QColor> background;
  QString actionLabel;  // no action when empty
  std::function<void()> onAction;
  std::chrono::milliseconds duration = std::chrono::seconds(4);
  // A bar that brings both keeps them; otherwise 16/0/16/16 and 12.
  std::optional<QMargins> margin;
  std::optional<int> radius;
};

namespace SnackBarHelper {
// Shows the bar in the main window that holds `context`; drops it when there is none.
void show(QWidget* context, const SnackBar& bar);
// Takes down the bar put up by show, if it is still up.
void close();
// The bar on screen, for tests; none when no bar is up.
QWidget* current();
}  // namespace SnackBarHelper
