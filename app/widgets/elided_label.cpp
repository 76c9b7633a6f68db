#include "widgets/elided_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <cmath>

#include "core/rtl_text.h"

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setFullText(text);
}

void ElidedLabel::setFullText(const QString& text) {
  full_ = text;
  elide();
  updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const {
  return {fontMetrics().horizontalAdvance(QStringLiteral("…")), QLabel::minimumSizeHint().height()};
}

QSize ElidedLabel::sizeHint() const {
  const QMargins margins = contentsMargins();
  return {fullWidth() + margins.left() + margins.right(), QLabel::sizeHint().height()};
}

int ElidedLabel::fullWidth() const {
  // Rounded up: a text whose width has a fraction is never cut in the room it asked for.
  return static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(full_)));
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  elide();
}

void ElidedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) elide();
}

void ElidedLabel::elide() {
  const int room = contentsRect().width();
  const QString cut =
      fullWidth() <= room ? full_ : fontMetrics().elidedText(full_, Qt::ElideRight, room);
  // Its line runs left to right like every other: a right-to-left name keeps its own order
  // inside it and starts where the other names start, not at the label's far side.
  const QString shown = isolatedName(cut);
  if (text() != shown) setText(shown);
  setToolTip(cut == full_ ? QString() : full_);
}
