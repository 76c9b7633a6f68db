#pragma once
// A figure that is read whole or not at all: where the room is short of the figure, its type
// shrinks, down to a smallest size, rather than the figure being cut or ended with "…" (a cut
// figure reads as another amount). It asks its layout for the whole figure at its full size,
// and settles for the whole figure at the smallest size.

#include <QLabel>

class WholeFigureLabel : public QLabel {
 public:
  // `pixelSize`: the type's size while the figure fits.
  explicit WholeFigureLabel(int pixelSize, QWidget* parent = nullptr);

  void setFigure(const QString& figure);
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QFont sized(int pixelSize) const;
  QSize whole(int pixelSize) const;
  void fit();

  int pixelSize_;
  bool fitting_ = false;
};
