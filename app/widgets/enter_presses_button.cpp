/*
 * An event filter on the whole application turns Return or Enter on the focused, enabled push or
 * tool button into a click and consumes the key. Installing it before the application object
 * exists does nothing, so that call has to come later.
 */
#include "widgets/enter_presses_button.h"

#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>

namespace {

class EnterPressesButton : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    // Keypad Enter carries KeypadModifier and still counts; combinations such as Ctrl+Enter are
    // left to others.
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    QAbstractButton* button = qobject_cast<QPushButton*>(watched);
    if (!button) button = qobject_cast<QToolButton*>(watched);
    if (!button || !button->hasFocus() || !button->isEnabled()) return false;
    // A held-down key presses once.
    if (!key->isAutoRepeat()) button->click();
    return true;
  }
};

}  // namespace

void makeEnterPressFocusedButtons() {
  // Owned by the application; gone with it, so a later application gets its own.
  static QPointer<EnterPressesButton> installed;
  if (installed || !qApp) return;
  installed = new EnterPressesButton(qApp);
  qApp->installEventFilter(installed);
}
