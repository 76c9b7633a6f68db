#include "widgets/modal_barrier.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

ModalBarrier::ModalBarrier(QWidget* parent, double opacity) : QWidget(parent), opacity_(opacity) {
  // Painted by hand: a style sheet on the screen above could override a styled background.
  setAttribute(Qt::WA_NoSystemBackground);
}

void ModalBarrier::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QColor black(Qt::black);
  black.setAlphaF(float(opacity_));
  painter.fillRect(rect(), black);
}

void ModalBarrier::mousePressEvent(QMouseEvent* event) { event->accept(); }
void ModalBarrier::mouseReleaseEvent(QMouseEvent* event) { event->accept(); }
void ModalBarrier::mouseDoubleClickEvent(QMouseEvent* event) { event->accept(); }
void ModalBarrier::wheelEvent(QWheelEvent* event) { event->accept(); }
