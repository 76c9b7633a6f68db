#include "widgets/single_click_save.h"

#include <QAbstractButton>
#include <QEvent>

namespace {

// A button takes the second press of a double-click as another press and clicks again on its
// release; swallowing that press leaves the release nothing to click.
class DoubleClickSwallower : public QObject {
 public:
  using QObject::QObject;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonDblClick) return true;
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

void acceptSingleClicksOnly(QAbstractButton* button) {
  button->installEventFilter(new DoubleClickSwallower(button));
}
