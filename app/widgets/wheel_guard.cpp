#include "widgets/wheel_guard.h"

#include <QAbstractSpinBox>
#include <QComboBox>
#include <QEvent>

namespace {

bool takesWheelOnlyWithFocus(QObject* object) {
  return qobject_cast<QComboBox*>(object) || qobject_cast<QAbstractSpinBox*>(object);
}

}  // namespace

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Polish && takesWheelOnlyWithFocus(watched)) {
    // Otherwise the wheel itself would give them the focus.
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->focusPolicy() == Qt::WheelFocus) widget->setFocusPolicy(Qt::StrongFocus);
  } else if (event->type() == QEvent::Wheel && takesWheelOnlyWithFocus(watched) &&
             !static_cast<QWidget*>(watched)->hasFocus()) {
    // Ignored, the event goes on to the parent, and so to the scroll area.
    event->ignore();
    return true;
  }
  return QObject::eventFilter(watched, event);
}
