/*
 * Encodes a text once in `setData` and keeps the result as a flat, row-by-row list of dark flags,
 * which `isDark` indexes and `paintEvent` draws through `moduleRect`. The old code is dropped
 * before encoding, so a failure leaves a module count of 0 and nothing is painted. The `symbol`
 * glyph uses none of this state.
 */
#include "widgets/qr_code_view.h"

#include <qrencode.h>

#include <QPainter>

QrCodeView::QrCodeView(QWidget* parent) : QWidget(parent) {
  setFixedSize(kSide, kSide);
  setAttribute(Qt::WA_TranslucentBackground);
}

void QrCodeView::setData(const QString& text) {
  data_ = text;
  modules_ = 0;
  dark_.clear();
  const QByteArray bytes = text.toUtf8();
  if (!bytes.isEmpty()) {
    // Case-sensitive 8-bit mode keeps the text exactly as given.
    QRcode* code = QRcode_encodeString8bit(bytes.constData(), 0, QR_ECLEVEL_L);
    if (code) {
      modules_ = code->width;
      dark_.reserve(modules_ * modules_);
      // Only the lowest bit of each byte says black or white; the others describe the module's
      // role.
      for (int i = 0; i < modules_ * modules_; ++i) dark_.append((code->data[i] & 1) != 0);
      QRcode_free(code);
    }
  }
  update();
}

bool QrCodeView::isDark(int x, int y) const {
  if (x < 0 || y < 0 || x >= modules_ || y >= modules_) return false;
  return dark_[y * modules_ + x];
}

QRectF QrCodeView::moduleRect(int x, int y) const {
  // With 21 modules this is (280 - 20) / 21, about 12.38 pixels; keeping the fraction makes the
  // code fill the space between the margins.
  const double size = static_cast<double>(kSide - 2 * kMargin) / modules_;
  return {kMargin + x * size, kMargin + y * size, size, size};
}

void QrCodeView::paintEvent(QPaintEvent*) {
  if (modules_ == 0) return;
  QPainter painter(this);
  for (int y = 0; y < modules_; ++y) {
    for (int x = 0; x < modules_; ++x) {
      if (isDark(x, y)) painter.fillRect(moduleRect(x, y), Qt::black);
    }
  }
}

QPixmap QrCodeView::symbol(int size, const QColor& color) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  // The glyph is 7 units wide: at size 28 a unit is 4, so each finder is a 12-pixel square with an
  // 8-pixel hole and a 4-pixel core.
  const double unit = size / 7.0;
  const auto finder = [&](double x, double y) {
    painter.fillRect(QRectF(x, y, 3 * unit, 3 * unit), color);
    // Clear mode cuts the hole; painting transparent over the square would change nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(QRectF(x + unit * 0.5, y + unit * 0.5, unit * 2, unit * 2), Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(QRectF(x + unit, y + unit, unit, unit), color);
  };
  finder(0, 0);
  finder(4 * unit, 0);
  finder(0, 4 * unit);
  for (const QPointF& module :
       {QPointF(4, 4), QPointF(6, 4), QPointF(5, 5), QPointF(4, 6), QPointF(6, 6)}) {
    painter.fillRect(QRectF(module.x() * unit, module.y() * unit, unit, unit), color);
  }
  return pixmap;
}
