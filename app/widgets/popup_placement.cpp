/*
 * Clamps each axis on its own, with the top-left limit applied last so that it wins.
 */
#include "widgets/popup_placement.h"

#include <algorithm>

namespace PopupPlacement {

QPoint inside(const QRect& area, QPoint at, QSize size) {
  // `QRect::right()` is the last pixel inside, hence the + 1.
  const int x = std::max(area.left(), std::min(at.x(), area.right() + 1 - size.width()));
  const int y = std::max(area.top(), std::min(at.y(), area.bottom() + 1 - size.height()));
  return {x, y};
}

}  // namespace PopupPlacement
