/*
 * Draws one pill-shaped control with two parts and tells them apart by hit-testing. A click
 * pressed and released on the sell part, or Return or Enter, asks for a sale; an undo needs hold_
 * to run to its end, started by a press on the undo part or by Space. hold_ feeds progress_, which
 * paintEvent draws as a growing overlay, while spinner_ turns an arc during busy. The button
 * changes no stock itself: it emits signals, and its state comes in through the setters.
 */
#include "widgets/undo_sell_button.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include "widgets/app_icons.h"

UndoSellButton::UndoSellButton(QWidget* parent) : QWidget(parent), spinner_(new QTimer(this)) {
  setFixedSize(176, 36);
  setFocusPolicy(Qt::StrongFocus);
  setCursor(Qt::PointingHandCursor);
  hold_.setStartValue(0.0);
  hold_.setEndValue(1.0);
  hold_.setDuration(2000);
  connect(&hold_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
    progress_ = value.toDouble();
    update();
  });
  // The animation raises finished when it reaches its end, not when cancelHold stops it halfway,
  // so an early release asks for no undo. The progress is cleared before the signal, so a slot
  // already sees an idle button.
  connect(&hold_, &QVariantAnimation::finished, this, [this] {
    progress_ = 0;
    update();
    Q_EMIT undoRequested();
  });
  spinner_->setInterval(80);
  connect(spinner_, &QTimer::timeout, this, [this] {
    spinnerAngle_ = (spinnerAngle_ + 30) % 360;
    update();
  });
  setToolTip(tr("Hold 2 s to undo"));
}

void UndoSellButton::setAccent(const QColor& accent) {
  accent_ = accent;
  update();
}

void UndoSellButton::setOutOfStock(bool outOfStock) {
  outOfStock_ = outOfStock;
  update();
}

void UndoSellButton::setBusy(bool busy) {
  busy_ = busy;
  if (busy) {
    // A hold already under way would otherwise run to its end and ask for an undo while busy.
    cancelHold();
    spinner_->start();
  } else {
    spinner_->stop();
  }
  update();
}

void UndoSellButton::setHasUndo(bool hasUndo) {
  hasUndo_ = hasUndo;
  if (!undoEnabled()) cancelHold();
  update();
}

void UndoSellButton::setHoldDuration(std::chrono::milliseconds duration) {
  hold_.setDuration(static_cast<int>(duration.count()));
}

QString UndoSellButton::sellText() const {
  if (busy_) return {};
  return outOfStock_ ? tr("Out") : tr("Sell");
}

QRect UndoSellButton::undoRect() const { return {0, 0, width() / 4, height()}; }

QRect UndoSellButton::sellRect() const {
  // At 176 px the undo part covers x 0 to 43 and the sell part starts at 45; column 44 is the
  // white divider and belongs to neither, so a press on it starts nothing.
  const int left = width() / 4 + 1;
  return {left, 0, width() - left, height()};
}

void UndoSellButton::startHold() {
  if (!undoEnabled() || hold_.state() == QAbstractAnimation::Running) return;
  hold_.start();
}

void UndoSellButton::cancelHold() {
  if (hold_.state() != QAbstractAnimation::Running) return;
  hold_.stop();
  progress_ = 0;
  update();
}

void UndoSellButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  pressOnSell_ = sellRect().contains(at);
  if (undoRect().contains(at)) startHold();
}

void UndoSellButton::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  cancelHold();
  const bool onSell = sellRect().contains(event->position().toPoint());
  // Both ends of the click must lie on the sell part: a press begun on the undo part and released
  // here sells nothing.
  if (pressOnSell_ && onSell && sellEnabled()) Q_EMIT sellRequested();
  pressOnSell_ = false;
}

void UndoSellButton::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    if (!event->isAutoRepeat()) startHold();
    return;
  }
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    if (sellEnabled()) Q_EMIT sellRequested();
    return;
  }
  QWidget::keyPressEvent(event);
}

void UndoSellButton::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Space) {
    // Auto-repeat can send releases while the key is still down; taking one would break the hold
    // off early.
    if (!event->isAutoRepeat()) cancelHold();
    return;
  }
  QWidget::keyReleaseEvent(event);
}

void UndoSellButton::focusOutEvent(QFocusEvent* event) {
  // Without the focus the release of Space goes elsewhere, and the hold would run on to its undo.
  cancelHold();
  QWidget::focusOutEvent(event);
}

void UndoSellButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath shape;
  shape.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
  painter.setClipPath(shape);

  const QRect undo = undoRect();
  painter.fillRect(undo, undoEnabled() ? QColor(0x61, 0x61, 0x61) : QColor(0xBD, 0xBD, 0xBD));
  if (progress_ > 0) {
    QRect filled = undo;
    filled.setWidth(static_cast<int>(undo.width() * progress_));
    painter.fillRect(filled, QColor(255, 255, 255, 90));
  }
  AppIcons::themed(QStringLiteral("edit-undo"))
      .paint(&painter, QRect(undo.center().x() - 9, undo.center().y() - 9, 18, 18));
  painter.fillRect(QRect(undo.right() + 1, 0, 1, height()), Qt::white);

  const QRect sell = sellRect();
  painter.fillRect(sell, sellEnabled() ? accent_ : QColor(0xE0, 0xE0, 0xE0));
  if (busy_) {
    painter.setPen(QPen(Qt::white, 2));
    const QRect arc(sell.center().x() - 8, sell.center().y() - 8, 16, 16);
    // drawArc counts in sixteenths of a degree, so 270 * 16 is three quarters of a circle.
    painter.drawArc(arc, spinnerAngle_ * 16, 270 * 16);
  } else {
    const QColor ink = sellEnabled() ? Qt::white : QColor(0x9E, 0x9E, 0x9E);
    const QString text = sellText();
    QFont font = painter.font();
    font.setWeight(QFont::DemiBold);
    painter.setFont(font);
    const int textWidth = painter.fontMetrics().horizontalAdvance(text);
    const int total = 18 + 6 + textWidth;
    // Centres icon, gap and text as one block: a 30 px text makes total 54, and with the sell
    // part's centre at x 110 the icon starts at 83 and the text at 107.
    const int left = sell.center().x() - total / 2;
    AppIcons::themed(outOfStock_ ? QStringLiteral("action-unavailable")
                                 : QStringLiteral("emblem-shared"))
        .paint(&painter, QRect(left, sell.center().y() - 9, 18, 18));
    painter.setPen(ink);
    painter.drawText(QRect(left + 24, 0, textWidth + 2, height()), Qt::AlignVCenter, text);
  }
  if (hasFocus()) {
    painter.setClipping(false);
    painter.setPen(QPen(QColor(0x1E, 0x90, 0xFF), 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), height() / 2.0 - 1,
                            height() / 2.0 - 1);
  }
}
