#include "widgets/dialog_route.h"

#include <qcoro/qcorosignal.h>
#include <QFrame>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "widgets/navigator.h"

QCoro::Task<QVariant> showDialogRoute(QWidget* context, QWidget* card) {
  Navigator* navigator = context ? Navigator::of(context) : nullptr;
  if (!navigator) navigator = appNavigator();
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

QVBoxLayout* DialogCard::build(QWidget* card, const QString& title, int width) {
  auto* outer = new QVBoxLayout(card);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* frame = new QFrame(card);
  frame->setObjectName(QStringLiteral("dialogCard"));
  frame->setFixedWidth(width);
  frame->setStyleSheet(QStringLiteral("#dialogCard { background: white; border-radius: 12px; }"));
  outer->addWidget(frame);
  auto* layout = new QVBoxLayout(frame);
  layout->setContentsMargins(24, 20, 24, 16);
  layout->setSpacing(12);
  auto* heading = new QLabel(title, frame);
  heading->setObjectName(QStringLiteral("dialogTitle"));
  heading->setStyleSheet(QStringLiteral("font-size: 18px; font-weight: 600;"));
  layout->addWidget(heading);
  return layout;
}
