/*
 * Renders the receipt to a picture first, then builds a card around that picture and waits on the
 * dialog route until the card is closed. Both buttons close the route with a bool, which comes
 * back from the co_await and becomes the result.
 */
#include "widgets/sale_receipt_overlay.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "widgets/app_icons.h"
#include "widgets/dialog_route.h"
#include "widgets/share_service.h"

QCoro::Task<bool> showReceiptOverlay(QWidget* context, QWidget* receipt) {
  auto* card = new QWidget;
  card->setObjectName(QStringLiteral("receiptOverlay"));
  auto* layout = new QVBoxLayout(card);
  layout->setContentsMargins(16, 16, 16, 16);
  auto* picture = new QLabel(card);
  picture->setObjectName(QStringLiteral("receiptPicture"));
  QImage image = ShareService::renderAtOnePixelPerPoint(receipt);
  // Scaled down to fit the window, never up.
  const QWidget* window = context ? context->window() : nullptr;
  // The subtraction leaves 64 across and 160 down for what surrounds the picture. A 400 by 700
  // window leaves 336 by 540, so a 420 by 594 receipt shrinks by 0.8 to 336 by 475. Without a
  // window the room equals the receipt's minimum size.
  const QSize room = window ? window->size() - QSize(64, 160) : QSize(420, 594);
  if (image.width() > room.width() || image.height() > room.height()) {
    image = image.scaled(room, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  picture->setPixmap(QPixmap::fromImage(image));
  layout->addWidget(picture, 0, Qt::AlignHCenter);
  auto* buttons = new QHBoxLayout;
  auto* save =
      new QPushButton(AppIcons::themed(QStringLiteral("document-save")), QObject::tr("Save"));
  save->setObjectName(QStringLiteral("receiptSaveButton"));
  save->setStyleSheet(QStringLiteral("background: #2E7D32; color: white; padding: 6px 16px;"));
  auto* cancel =
      new QPushButton(AppIcons::themed(QStringLiteral("window-close")), QObject::tr("Cancel"));
  cancel->setObjectName(QStringLiteral("receiptCancelButton"));
  cancel->setStyleSheet(QStringLiteral("background: #D32F2F; color: white; padding: 6px 16px;"));
  buttons->addStretch(1);
  buttons->addWidget(save);
  buttons->addSpacing(16);
  buttons->addWidget(cancel);
  buttons->addStretch(1);
  layout->addLayout(buttons);
  QObject::connect(save, &QPushButton::clicked, card, [card] { closeDialogRoute(card, true); });
  QObject::connect(cancel, &QPushButton::clicked, card, [card] { closeDialogRoute(card, false); });
  const QVariant answer = co_await showDialogRoute(context, card);
  // A route closed without an answer gives an invalid value, which counts as Cancel.
  co_return answer.isValid() && answer.toBool();
}
