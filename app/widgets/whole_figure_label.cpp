/*
 * Shows a figure on one line and shrinks its font to the label's width instead of cutting it. A
 * new figure, a resize or a font change leads to fit, which starts again from pixelSize_ each
 * time, so the text can grow back when room returns.
 */
#include "widgets/whole_figure_label.h"

#include <QEvent>
#include <QFontMetricsF>
#include <cmath>

#include "utils/whole_figure_font.h"

WholeFigureLabel::WholeFigureLabel(int pixelSize, QWidget* parent)
    : QLabel(parent), pixelSize_(pixelSize) {
  setTextFormat(Qt::PlainText);
  fit();
}

void WholeFigureLabel::setFigure(const QString& figure) {
  if (figure == text()) return;
  setText(figure);
  // Must follow setText, since fit measures text().
  fit();
  updateGeometry();
}

QFont WholeFigureLabel::sized(int pixelSize) const {
  QFont shrunk = font();
  shrunk.setPixelSize(pixelSize);
  return shrunk;
}

QSize WholeFigureLabel::whole(int pixelSize) const {
  const QFontMetricsF metrics(sized(pixelSize));
  const QMargins margins = contentsMargins();
  // Rounded up: a figure whose width has a fraction is never cut in the room it asked for.
  return {static_cast<int>(std::ceil(metrics.horizontalAdvance(text()))) + margins.left() +
              margins.right() + 2 * margin(),
          static_cast<int>(std::ceil(metrics.height())) + margins.top() + margins.bottom() +
              2 * margin()};
}

// Asks for the full-size width even while the font is shrunk, so a layout with room can restore
// it.
QSize WholeFigureLabel::sizeHint() const { return whole(pixelSize_); }

QSize WholeFigureLabel::minimumSizeHint() const {
  // The width may shrink to the smallest font's, but the height stays that of the full size, so
  // the line does not jump as the figure shrinks.
  return {whole(kSmallestFigurePixelSize).width(), whole(pixelSize_).height()};
}

void WholeFigureLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  fit();
}

void WholeFigureLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // Another family (a font chosen in the settings) measures the figure anew.
  if (event->type() == QEvent::FontChange && !fitting_) {
    fit();
    updateGeometry();
  }
}

void WholeFigureLabel::fit() {
  // setFont raises a FontChange at once; the flag keeps changeEvent from calling fit again from
  // inside itself.
  fitting_ = true;
  const QFont fitted =
      wholeFigureFont(sized(pixelSize_), text(), contentsRect().width() - 2 * margin());
  if (fitted != font()) setFont(fitted);
  fitting_ = false;
}
