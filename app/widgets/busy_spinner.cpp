/*
 * Draws a three-quarter arc that turns while the widget is shown; hiding it stops the timer, so it
 * causes no repaints unseen.
 */
#include "widgets/busy_spinner.h"

#include <QPainter>

#include "widgets/motion.h"

BusySpinner::BusySpinner(int size, QColor color, QWidget* parent)
    : QWidget(parent), color_(std::move(color)) {
  setFixedSize(size, size);
  setObjectName(QStringLiteral("busySpinner"));
  timer_.setInterval(60);
  connect(&timer_, &QTimer::timeout, this, [this] {
    // Twelve steps of 60 ms make one turn, about 0.7 seconds.
    angle_ = (angle_ + 30) % 360;
    update();
  });
}

void BusySpinner::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const qreal pen = qMax(2.0, width() / 9.0);
  painter.setPen(QPen(color_, pen, Qt::SolidLine, Qt::RoundCap));
  const QRectF box = QRectF(rect()).adjusted(pen, pen, -pen, -pen);
  // Qt counts angles anticlockwise in sixteenths of a degree, so the minus sign turns the arc
  // clockwise.
  painter.drawArc(box, -angle_ * 16, 270 * 16);
}

void BusySpinner::showEvent(QShowEvent* event) {
  // A still spinner in tests keeps screenshots reproducible.
  if (Motion::enabled()) timer_.start();
  QWidget::showEvent(event);
}

void BusySpinner::hideEvent(QHideEvent* event) {
  timer_.stop();
  QWidget::hideEvent(event);
}
