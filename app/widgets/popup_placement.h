#pragma once
// Where a pop-up opens so that it stays inside the program's window: a menu opened near the
// window's edge opens toward its inside.

#include <QPoint>
#include <QRect>
#include <QSize>

namespace PopupPlacement {

// The top-left corner for a pop-up of `size` asked for at `at`, moved the least that keeps it
// inside `area` (global coordinates); a pop-up larger than the area keeps the area's top-left.
QPoint inside(const QRect& area, QPoint at, QSize size);

}  // namespace PopupPlacement
