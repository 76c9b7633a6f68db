#include "widgets/elided_label.h"

#include <QEvent>
#include <QFontMetrics>
#include <cmath>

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
  const QString shown =
      fullWidth() <= room ? full_ : fontMetrics().elidedText(full_, Qt::ElideRight, room);
  if (text() != shown) setText(shown);
  setToolTip(shown == full_ ? QString() : full_);
}
