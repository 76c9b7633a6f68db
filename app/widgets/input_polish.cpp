#include "widgets/input_polish.h"

#include <QAbstractItemDelegate>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QKeyEvent>
#include <QStyledItemDelegate>

namespace {

bool takesWheelOnlyWithFocus(QObject* object) {
  return qobject_cast<QComboBox*>(object) || qobject_cast<QAbstractSpinBox*>(object);
}

void polish(QWidget* widget) {
  // Otherwise the wheel itself would give them the focus.
  if (widget->focusPolicy() == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
  auto* combo = qobject_cast<QComboBox*>(widget);
  if (combo && combo->itemDelegate() &&
      combo->itemDelegate()->metaObject()->className() == QByteArray("QComboMenuDelegate")) {
    combo->setItemDelegate(new QStyledItemDelegate(combo));
  }
}

}  // namespace

bool InputPolish::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride && QApplication::activePopupWidget() &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // Claimed as a plain key press: the open list takes it and closes, and the window's back
    // shortcut never sees it.
    event->accept();
    return false;
  }
  if (event->type() == QEvent::Polish && takesWheelOnlyWithFocus(watched)) {
    polish(static_cast<QWidget*>(watched));
  } else if (event->type() == QEvent::Wheel && takesWheelOnlyWithFocus(watched) &&
             !static_cast<QWidget*>(watched)->hasFocus()) {
    // Ignored, the event goes on to the parent, and so to the scroll area.
    event->ignore();
    return true;
  }
  return QObject::eventFilter(watched, event);
}
