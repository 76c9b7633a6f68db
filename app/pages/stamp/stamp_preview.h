#pragma once
// The stamp designer's pictures: the checkerboard that shows transparency, the live preview
// over it, a template tile of the style strip and an ink swatch of the colour row. Each
// repaints only when what it draws has changed.

#include <QAbstractButton>
#include <QWidget>

#include "utils/stamp_painter.h"

// White with 11 px cells, shaded where column + row is even. Has nothing that changes.
class CheckerPainter {
 public:
  void paint(QPainter& painter, QSizeF size) const;
  bool shouldRepaint(const CheckerPainter&) const { return false; }
};

class StampPreview : public QWidget {
 public:
  explicit StampPreview(StampPainter painter, QWidget* parent = nullptr);
  // Repaints when the new painter differs from the one shown.
  void setPainter(StampPainter painter);
  const StampPainter& painter() const { return painter_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  StampPainter painter_;
};

// One template of the style strip, drawn with the current design.
class StampTemplateTile : public QAbstractButton {
 public:
  StampTemplateTile(StampTemplate stampTemplate, QWidget* parent = nullptr);
  StampTemplate stampTemplate() const { return template_; }
  // The design with this tile's template; repaints only on a change.
  void showDesign(const StampDesign& design, const std::optional<QString>& fontFamily,
                  const QStringList& fontFallback);
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }
  const StampPainter& painter() const { return painter_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  StampTemplate template_;
  StampPainter painter_;
  bool selected_ = false;
};

// A round ink swatch with the ink's name as tooltip.
class InkSwatch : public QAbstractButton {
 public:
  InkSwatch(StampColor color, QWidget* parent = nullptr);
  StampColor color() const { return color_; }
  void setSelected(bool selected);
  bool isSelected() const { return selected_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  StampColor color_;
  bool selected_ = false;
};
