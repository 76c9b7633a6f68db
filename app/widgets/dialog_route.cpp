/*
 * Shows a widget as a dialog route and hands its result back through a coroutine. confirmDialog
 * builds a card with DialogCard::build, connects its two buttons to closeDialogRoute and awaits
 * showDialogRoute, which pushes the card and resumes when the route emits finished. The value
 * given to closeDialogRoute travels through the navigator and that signal to the awaiting caller.
 * Neither coroutine touches the card after its wait.
 */
#include "widgets/dialog_route.h"

#include <qcoro/qcorosignal.h>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "widgets/button_text.h"
#include "widgets/navigator.h"

QCoro::Task<QVariant> showDialogRoute(QWidget* context, QWidget* card) {
  Navigator* navigator = context ? Navigator::of(context) : nullptr;
  if (!navigator) navigator = appNavigator();
  // With no navigator nothing would take over the card, so it is deleted here and the caller gets
  // an invalid QVariant, the same as for a dialog closed without a result.
  if (!navigator) {
    delete card;
    co_return QVariant();
  }
  Route* route = navigator->pushDialog(card);
  const QVariant result = co_await qCoro(route, &Route::finished);
  co_return result;
}

void closeDialogRoute(QWidget* card, const QVariant& result) {
  if (Navigator* navigator = Navigator::of(card)) navigator->popRouteOf(card, result);
}

namespace {
// Keeps a card inside a narrow window: once shown, the card is never wider than the window
// less the scrim's margins.
class CardWidthFit : public QObject {
 public:
  CardWidthFit(QWidget* card, QFrame* frame, int width)
      : QObject(card), frame_(frame), width_(width) {
    // The filter is a child of the card it watches, so it goes away with the card and needs no
    // other owner.
    card->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show) {
      // The real window is known only once the card sits in it, hence the wait for Show. With a
      // width of 420, a 400-pixel window leaves 352 and the frame shrinks to that; a 600-pixel
      // window leaves 552 and the frame stays at 420.
      const int room = static_cast<QWidget*>(watched)->window()->width() - 48;
      frame_->setFixedWidth(room > 0 ? std::min(width_, room) : width_);
    }
    return false;
  }

 private:
  QFrame* frame_;
  int width_;
};
}  // namespace

QVBoxLayout* DialogCard::build(QWidget* card, const QString& title, int width) {
  auto* outer = new QVBoxLayout(card);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* frame = new QFrame(card);
  frame->setObjectName(QStringLiteral("dialogCard"));
  frame->setFixedWidth(width);
  new CardWidthFit(card, frame, width);
  frame->setStyleSheet(QStringLiteral("#dialogCard { background: white; border-radius: 12px; }"));
  outer->addWidget(frame);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(12);
  auto* heading = new QLabel(title, frame);
  heading->setTextFormat(Qt::PlainText);
  heading->setObjectName(QStringLiteral("dialogTitle"));
  heading->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
  layout->addWidget(heading);
  return layout;
}

QCoro::Task<bool> confirmDialog(QWidget* context, QString title, QString text, QString cancelText,
                                QString confirmText) {
  auto* card = new QWidget;
  QVBoxLayout* layout = DialogCard::build(card, title);
  auto* message = new QLabel(text, card);
  message->setTextFormat(Qt::PlainText);
  message->setObjectName(QStringLiteral("dialogText"));
  message->setWordWrap(true);
  layout->addWidget(message);
  auto* buttons = new QHBoxLayout;
  auto* cancel = new QPushButton(ButtonText::plain(cancelText), card);
  cancel->setObjectName(QStringLiteral("textButton"));
  auto* confirm = new QPushButton(ButtonText::plain(confirmText), card);
  confirm->setObjectName(QStringLiteral("primaryButton"));
  buttons->addStretch(1);
  buttons->addWidget(cancel);
  buttons->addWidget(confirm);
  layout->addLayout(buttons);
  QObject::connect(cancel, &QPushButton::clicked, card, [card] { closeDialogRoute(card, false); });
  QObject::connect(confirm, &QPushButton::clicked, card, [card] { closeDialogRoute(card, true); });
  confirm->setFocus();
  const QVariant answer = co_await showDialogRoute(context, card);
  // Only the confirm button yields true: cancel sends false, and a close without a result arrives
  // as an invalid QVariant.
  co_return answer.isValid() && answer.toBool();
}
