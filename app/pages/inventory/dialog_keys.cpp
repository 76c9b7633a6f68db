/*
 * Lets a dialog card treat Esc as cancel through a shared event filter, and puts off a focus
 * request until control returns to the event loop.
 */
#include "pages/inventory/dialog_keys.h"

#include <QKeyEvent>
#include <QTimer>

namespace {
class EscapeFilter : public QObject {
 public:
  EscapeFilter(QObject* parent, std::function<void()> cancel)
      : QObject(parent), cancel_(std::move(cancel)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
      cancel_();
      return true;
    }
    return false;
  }

 private:
  std::function<void()> cancel_;
};
}  // namespace

void cancelOnEscape(QWidget* card, std::function<void()> cancel) {
  auto* filter = new EscapeFilter(card, std::move(cancel));
  card->installEventFilter(filter);
  // Key presses reach the focused child first, so the children present now are watched too; ones
  // added later are not.
  for (QWidget* child : card->findChildren<QWidget*>()) child->installEventFilter(filter);
}

void focusWhenShown(QWidget* widget) {
  QTimer::singleShot(0, widget, [widget] { widget->setFocus(Qt::OtherFocusReason); });
}
