/*
 * Installs an event filter on a list's viewport that asks for a new item layout when the width
 * changes.
 */
#include "widgets/list_width_follower.h"

#include <QEvent>
#include <QListView>
#include <QPointer>
#include <QResizeEvent>
#include <QTimer>

namespace {

class WidthWatcher : public QObject {
 public:
  explicit WidthWatcher(QListView* list) : QObject(list), list_(list) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == list_->viewport() && event->type() == QEvent::Resize) {
      const auto* resize = static_cast<QResizeEvent*>(event);
      // Changes of height alone are passed over.
      if (resize->size().width() != resize->oldSize().width()) schedule();
    }
    return false;
  }

 private:
  // Once the resize is over, and once for a burst of them.
  void schedule() {
    // One pending timer covers further resizes until it fires.
    if (scheduled_) return;
    scheduled_ = true;
    QPointer<QListView> list(list_);
    // A zero timer runs once control is back in the event loop, after the current resize has been
    // handled.
    QTimer::singleShot(0, this, [this, list] {
      scheduled_ = false;
      if (list) list->doItemsLayout();
    });
  }

  QListView* list_;
  bool scheduled_ = false;
};

}  // namespace

void ListWidthFollower::follow(QListView* list) {
  // The watcher is a child of the list and is deleted with it.
  list->viewport()->installEventFilter(new WidthWatcher(list));
}
