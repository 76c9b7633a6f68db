#pragma once
// A small turning arc for work in progress (a sign-in, a sync, a save).

#include <QColor>
#include <QTimer>
#include <QWidget>

class BusySpinner : public QWidget {
 public:
  explicit BusySpinner(int size = 18, QColor color = QColor(0x1E, 0x90, 0xFF),
                       QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QColor color_;
  QTimer timer_;
  int angle_ = 0;
};
