#pragma once
// A layer of black over a screen that swallows every press, wheel turn and key under it: the
// screen beneath stays visible only as a dark shape.

#include <QWidget>

class ModalBarrier : public QWidget {
  Q_OBJECT

 public:
  static constexpr double kDefaultOpacity = 0.55;

  explicit ModalBarrier(QWidget* parent = nullptr, double opacity = kDefaultOpacity);
  double opacity() const { return opacity_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  double opacity_;
};
