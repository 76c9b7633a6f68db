#include "widgets/input_polish.h"

#include <QAbstractItemDelegate>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStyledItemDelegate>
#include <algorithm>

#include "widgets/urdu_face_line.h"

namespace {

// The field's own bounds, as its page set them, kept before the first fitting changes them.
constexpr const char* kOwnMinimumHeight = "quorvaneOwnMinimumHeight";
constexpr const char* kOwnMaximumHeight = "quorvaneOwnMaximumHeight";

void fitLineToFace(QLineEdit* field) {
  if (!field->property(kOwnMinimumHeight).isValid()) {
    field->setProperty(kOwnMinimumHeight, field->minimumHeight());
    field->setProperty(kOwnMaximumHeight, field->maximumHeight());
  }
  const int ownMinimum = field->property(kOwnMinimumHeight).toInt();
  const int ownMaximum = field->property(kOwnMaximumHeight).toInt();
  const int extra = tallestUrduLine(field->font()) - field->fontMetrics().height();
  if (extra <= 0) {
    field->setMinimumHeight(ownMinimum);
    field->setMaximumHeight(ownMaximum);
    return;
  }
  // The hint measures the first family's line; the field adds what the Urdu face needs more.
  const int needed = field->sizeHint().height() + extra;
  field->setMaximumHeight(std::max(ownMaximum, needed));
  field->setMinimumHeight(std::max(ownMinimum, needed));
}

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
  const QEvent::Type type = event->type();
  if (type == QEvent::Polish || type == QEvent::FontChange || type == QEvent::StyleChange) {
    if (auto* field = qobject_cast<QLineEdit*>(watched)) fitLineToFace(field);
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
