#pragma once
// A double-click as the window system delivers it to a widget: press, release, then a
// double-click event in place of the second press, and its release.

#include <QApplication>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

inline void doubleClick(QWidget* widget, QPoint at = {}) {
  if (at.isNull()) at = widget->rect().center();
  QTest::mousePress(widget, Qt::LeftButton, {}, at);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
  QMouseEvent second(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(widget, &second);
  QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}
