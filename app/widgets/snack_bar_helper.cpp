/*
 * Shows one floating message bar at a time over a main window. show() takes down the current bar,
 * builds a new one as a child of the window and starts the one shared timer; the timeout, the
 * action button and close() all end in takeDown. The current bar, the timer and the handle counter
 * are state shared by the whole process and carry no lock, so calls belong on the GUI thread.
 */
#include "widgets/snack_bar_helper.h"

#include <QCoreApplication>
#include <QEvent>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

namespace {

// Keeps the bar at the bottom of its window while the window changes size.
class SnackBarWidget : public QFrame {
 public:
  SnackBarWidget(QMainWindow* window, const SnackBar& bar, quint64 handle)
      : QFrame(window), handle_(handle), margin_(bar.margin.value_or(QMargins(16, 0, 16, 16))) {
    const bool keepsOwnShape = bar.margin && bar.radius;
    const int radius = keepsOwnShape ? *bar.radius : bar.radius.value_or(12);
    setObjectName(QStringLiteral("snackBar"));
    // HexArgb keeps the alpha of the given colour, so a translucent background stays translucent.
    setStyleSheet(QStringLiteral("#snackBar { background: %1; border-radius: %2px; }"
                                 "#snackBar QLabel { color: white; }"
                                 "#snackBar QPushButton { color: #90CAF9; border: none; "
                                 "background: transparent; font-weight: 600; padding: 4px 8px; }")
                      .arg(bar.background.value_or(QColor(0x32, 0x32, 0x32)).name(QColor::HexArgb))
                      .arg(radius));
    auto* shadow = new QGraphicsDropShadowEffect(this);
    shadow->setBlurRadius(12);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 90));
    setGraphicsEffect(shadow);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(16, 12, 8, 12);
    auto* label = new QLabel(bar.text);
    // Messages carry names and reasons that arrive by sync: never read them as markup.
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    layout->addWidget(label, 1);
    if (!bar.actionLabel.isEmpty()) {
      auto* action = new QPushButton(bar.actionLabel);
      // The button's handler holds its own copy, since the caller's SnackBar may be gone by the
      // time of the click.
      const auto onAction = bar.onAction;
      connect(action, &QPushButton::clicked, this, [onAction] {
        // Closing comes first so that an action which shows a new bar does not have that bar taken
        // down. The clicked bar survives until the event loop runs, because takeDown defers the
        // deletion.
        SnackBarHelper::close();
        if (onAction) onAction();
      });
      layout->addWidget(action);
    }
    window->installEventFilter(this);
    place();
  }

  quint64 handle() const { return handle_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    // False lets the window go on to handle its own resize.
    return false;
  }

 private:
  void place() {
    QWidget* window = parentWidget();
    const int width = window->width() - margin_.left() - margin_.right();
    // heightForWidth accounts for wrapped text. With side margins of 16, a window 800 wide gives a
    // bar 768 wide, and the height follows from that.
    const int height = heightForWidth(width) > 0 ? heightForWidth(width) : sizeHint().height();
    setGeometry(margin_.left(), window->height() - margin_.bottom() - height, width, height);
    raise();
  }

  quint64 handle_;
  QMargins margin_;
};

// The window owns the bar and may delete it first; the QPointer then reads null instead of
// dangling.
QPointer<SnackBarWidget>& currentBar() {
  static QPointer<SnackBarWidget> bar;
  return bar;
}

// Owned by the application, so that it goes with it and not in an exit handler after main.
QTimer& hideTimer() {
  static QPointer<QTimer> timer;
  if (!timer) {
    timer = new QTimer(QCoreApplication::instance());
    timer->setSingleShot(true);
  }
  return *timer;
}

quint64 nextHandle = 0;

void takeDown(SnackBarWidget* bar) {
  // The bar may be taken down from its own button's click, so it is hidden now and deleted later.
  if (!bar) return;
  bar->hide();
  bar->deleteLater();
}

}  // namespace

void SnackBarHelper::show(QWidget* context, const SnackBar& bar) {
  // A context inside a separate dialog has that dialog as its window, so the cast gives null and
  // the bar already showing stays up.
  auto* window = context ? qobject_cast<QMainWindow*>(context->window()) : nullptr;
  if (!window) return;
  takeDown(currentBar());
  QTimer& timer = hideTimer();
  timer.stop();
  // The old bar is not deleted yet, so its timeout connection would still be live on the shared
  // timer.
  QObject::disconnect(&timer, nullptr, nullptr, nullptr);

  const quint64 handle = ++nextHandle;
  auto* widget = new SnackBarWidget(window, bar, handle);
  currentBar() = widget;
  widget->show();
  // The handle check keeps a late timer of an earlier bar from hiding this one.
  QObject::connect(&timer, &QTimer::timeout, widget, [handle] {
    SnackBarWidget* shown = currentBar();
    if (!shown || shown->handle() != handle) return;
    currentBar() = nullptr;
    takeDown(shown);
  });
  timer.start(bar.duration);
}

void SnackBarHelper::close() {
  hideTimer().stop();
  SnackBarWidget* shown = currentBar();
  currentBar() = nullptr;
  takeDown(shown);
}

QWidget* SnackBarHelper::current() { return currentBar(); }
