/*
 * Draws the designer's pictures from state stored in the widgets. Setters compare the new state
 * with the old and schedule a repaint only on a difference; the paint events then draw whatever is
 * stored. The preview and the template tiles both leave the stamp itself to a StampPainter and add
 * their own background and border around it.
 */
#include "pages/stamp/stamp_preview.h"

#include <QPainter>
#include <QPainterPath>

#include "viewmodels/stamp_builder_rules.h"

namespace {

const QColor kLightBorder(0xE0, 0xE0, 0xE0);

QColor selectedBorder() { return QColor::fromRgba(StampBuilderRules::kSelectedBorder); }

// The number ends up in the tile's object name, so changing the enum's values renames the tiles.
int templateIndex(StampTemplate t) { return static_cast<int>(t); }

}  // namespace

void CheckerPainter::paint(QPainter& painter, QSizeF size) const {
  using StampBuilderRules::kCheckerCell;
  // Two cells by two, repeated from the top left corner: one fill instead of one per cell.
  static const QImage tile = [] {
    // Shading depends on whether column + row is even, so the pattern repeats every two cells.
    // With 11 px cells the tile is 22 px square, shaded at (0, 0) and (1, 1).
    QImage image(2 * kCheckerCell, 2 * kCheckerCell, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    const QColor shade = QColor::fromRgba(StampBuilderRules::kCheckerShade);
    for (int row = 0; row < 2; ++row) {
      for (int column = 0; column < 2; ++column) {
        if (StampBuilderRules::isShadedCheckerCell(column, row)) {
          p.fillRect(column * kCheckerCell, row * kCheckerCell, kCheckerCell, kCheckerCell, shade);
        }
      }
    }
    return image;
  }();
  painter.save();
  // Anchors the pattern to the top left corner whatever origin the caller had set; restore()
  // brings the caller's back.
  painter.setBrushOrigin(0, 0);
  painter.fillRect(QRectF(QPointF(0, 0), size), QBrush(tile));
  painter.restore();
}

// ---- Preview

StampPreview::StampPreview(StampPainter painter, QWidget* parent)
    : QWidget(parent), painter_(std::move(painter)) {
  setObjectName(QStringLiteral("stampPreview"));
  setFixedSize(StampBuilderRules::kPreviewSide, StampBuilderRules::kPreviewSide);
}

void StampPreview::setPainter(StampPainter painter) {
  // Compared before the move, which replaces the old painter and empties the new one.
  const bool changed = painter.shouldRepaint(painter_);
  painter_ = std::move(painter);
  if (changed) update();
}

void StampPreview::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const QSizeF size = QSizeF(this->size());
  // The checkerboard goes first so that it shows through the stamp's transparent parts; the border
  // goes last, on top of both.
  CheckerPainter().paint(p, size);
  painter_.paint(p, size);
  p.setPen(QPen(kLightBorder, 1));
  p.setBrush(Qt::NoBrush);
  // The half pixel offset centres the 1 px pen on the outermost pixels: at a width of 100 the line
  // runs from 0.5 to 99.5 and stays sharp.
  p.drawRect(QRectF(0.5, 0.5, width() - 1, height() - 1));
}

// ---- Template tile

StampTemplateTile::StampTemplateTile(StampTemplate stampTemplate, QWidget* parent)
    : QAbstractButton(parent),
      template_(stampTemplate),
      painter_(StampDesign{.stampTemplate = stampTemplate}) {
  setObjectName(QStringLiteral("templateTile%1").arg(templateIndex(stampTemplate)));
  setFixedSize(84, 84);
  setCursor(Qt::PointingHandCursor);
}

void StampTemplateTile::showDesign(const StampDesign& design,
                                   const std::optional<QString>& fontFamily,
                                   const QStringList& fontFallback) {
  // The design's own template is replaced by the tile's, so choosing another template does not
  // alter what this tile draws.
  StampPainter next(design.copyWith({.stampTemplate = template_}), fontFamily, fontFallback);
  const bool changed = next.shouldRepaint(painter_);
  painter_ = std::move(next);
  if (changed) update();
}

void StampTemplateTile::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  update();
}

void StampTemplateTile::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The 1 px margin leaves room for the outer half of the 2 px selection border, which would
  // otherwise be clipped.
  const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
  QPainterPath shape;
  shape.addRoundedRect(box, 10, 10);
  p.fillPath(shape, Qt::white);
  const double inset = 7;
  p.save();
  p.translate(inset, inset);
  // 84 px less 7 on either side leaves the stamp a 70 px square.
  painter_.paint(p, QSizeF(width() - 2 * inset, height() - 2 * inset));
  p.restore();
  p.setBrush(Qt::NoBrush);
  p.setPen(selected_ ? QPen(selectedBorder(), 2) : QPen(kLightBorder, 1));
  p.drawPath(shape);
}

// ---- Ink swatch

InkSwatch::InkSwatch(StampColor color, QWidget* parent) : QAbstractButton(parent), color_(color) {
  setObjectName(QStringLiteral("inkSwatch%1").arg(static_cast<int>(color)));
  setToolTip(StampColorValue::label(color));
  setAccessibleName(StampColorValue::label(color));
  setFixedSize(34, 34);
  setCursor(Qt::PointingHandCursor);
}

void InkSwatch::setSelected(bool selected) {
  if (selected == selected_) return;
  selected_ = selected;
  update();
}

void InkSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const double border = selected_ ? 3 : 1;
  // The pen straddles the outline, so the circle shrinks by half its width. Selected, that is 1.5
  // px a side and a 31 px circle; unselected, 0.5 px and 33 px. Either way the outer edge fills
  // the 34 px widget.
  const QRectF circle = QRectF(rect()).adjusted(border / 2, border / 2, -border / 2, -border / 2);
  p.setBrush(QColor::fromRgba(StampColorValue::color(color_)));
  p.setPen(QPen(selected_ ? selectedBorder() : kLightBorder, border));
  p.drawEllipse(circle);
}
