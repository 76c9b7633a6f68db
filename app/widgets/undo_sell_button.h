#pragma once
// A quick-sell tile's button: the wide part sells one unit, the narrow left part undoes the
// last quick sale of the item after being held down (mouse, or Space while focused).

#include <QColor>
#include <QVariantAnimation>
#include <QWidget>
#include <chrono>

class UndoSellButton : public QWidget {
  Q_OBJECT

 public:
  explicit UndoSellButton(QWidget* parent = nullptr);

  void setAccent(const QColor& accent);
  void setOutOfStock(bool outOfStock);
  void setBusy(bool busy);
  void setHasUndo(bool hasUndo);
  // How long the undo part must be held; 2 s unless a test shortens it.
  void setHoldDuration(std::chrono::milliseconds duration);

  bool sellEnabled() const { return !outOfStock_ && !busy_; }
  bool undoEnabled() const { return hasUndo_ && !busy_; }
  bool busy() const { return busy_; }
  // "Out" or "Sell"; empty while busy (a spinner shows).
  QString sellText() const;
  double holdProgress() const { return progress_; }
  QRect undoRect() const;
  QRect sellRect() const;
  QSize sizeHint() const override { return {176, 36}; }

 Q_SIGNALS:
  void sellRequested();
  void undoRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  void startHold();
  void cancelHold();

  QColor accent_{0x4C, 0xAF, 0x50};
  bool outOfStock_ = false;
  bool busy_ = false;
  bool hasUndo_ = false;
  bool pressOnSell_ = false;
  double progress_ = 0;
  int spinnerAngle_ = 0;
  QVariantAnimation hold_;
  class QTimer* spinner_;
};
