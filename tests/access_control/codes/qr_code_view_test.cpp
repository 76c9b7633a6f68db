// The QR code view draws exactly the modules libqrencode computes for the text.
#include <gtest/gtest.h>
#include <qrencode.h>

#include <QImage>
#include <QPainter>

#include "widgets/qr_code_view.h"

namespace {
// Paints the view into a transparent image, so that the tests can compare pixels with the
// encoder's own matrix. DrawChildren without the window background leaves unpainted pixels at
// alpha 0, which is how both tests recognise a light module, a clear margin or an empty view.
QImage render(QrCodeView& view) {
  QImage image(view.size(), QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}
}  // namespace

TEST(QrCodeView, ModuleCentresMatchTheEncodersMatrix) {
  const QString token = QStringLiteral("QU-0A1B-2C3D-4E5F-6789-ABCD-EF01-2345-6789");
  // Version 0 lets the encoder pick the smallest version that fits, so the width is read from its
  // result.
  QRcode* expected = QRcode_encodeString8bit(token.toUtf8().constData(), 0, QR_ECLEVEL_L);
  ASSERT_NE(expected, nullptr);
  QrCodeView view;
  view.setData(token);
  ASSERT_EQ(view.modules(), expected->width);
  const QImage image = render(view);
  ASSERT_EQ(image.size(), QSize(QrCodeView::kSide, QrCodeView::kSide));
  // A module need not be a whole number of pixels wide; sampling at (x + 0.5) modules stays clear
  // of the edges, where rounding could pick a neighbour.
  const double module = (QrCodeView::kSide - 2.0 * QrCodeView::kMargin) / expected->width;
  int dark = 0;
  for (int y = 0; y < expected->width; ++y) {
    for (int x = 0; x < expected->width; ++x) {
      // Only the lowest bit of each matrix byte holds the colour; the others describe the module's
      // role.
      const bool shouldBeDark = (expected->data[y * expected->width + x] & 1) != 0;
      const QPoint centre(static_cast<int>(QrCodeView::kMargin + (x + 0.5) * module),
                          static_cast<int>(QrCodeView::kMargin + (y + 0.5) * module));
      const QColor pixel = image.pixelColor(centre);
      if (shouldBeDark) {
        ++dark;
        EXPECT_EQ(pixel, QColor(Qt::black)) << x << "," << y;
      } else {
        EXPECT_EQ(pixel.alpha(), 0) << x << "," << y;
      }
    }
  }
  // The caller owns the encoder's result and frees it after the last read of its matrix.
  QRcode_free(expected);
  // Guards against a matrix without dark modules, which an unpainted view would match.
  EXPECT_GT(dark, 0);
  // The quiet margin stays clear on every side.
  for (int i = 0; i < QrCodeView::kSide; i += 5) {
    EXPECT_EQ(image.pixelColor(i, QrCodeView::kMargin / 2).alpha(), 0);
    EXPECT_EQ(image.pixelColor(QrCodeView::kMargin / 2, i).alpha(), 0);
    EXPECT_EQ(image.pixelColor(i, QrCodeView::kSide - 1 - QrCodeView::kMargin / 2).alpha(), 0);
    EXPECT_EQ(image.pixelColor(QrCodeView::kSide - 1 - QrCodeView::kMargin / 2, i).alpha(), 0);
  }
}

TEST(QrCodeView, AnEmptyOrNewTextReplacesTheCode) {
  QrCodeView view;
  view.setData(QStringLiteral("QU-1111"));
  const int first = view.modules();
  EXPECT_GT(first, 0);
  // Clearing must also remove what the previous text drew, hence the count of painted pixels
  // below.
  view.setData(QString());
  EXPECT_EQ(view.modules(), 0);
  const QImage blank = render(view);
  int painted = 0;
  for (int y = 0; y < blank.height(); ++y) {
    for (int x = 0; x < blank.width(); ++x) painted += blank.pixelColor(x, y).alpha() != 0;
  }
  EXPECT_EQ(painted, 0);
  // Too long for any version at level L: nothing is drawn rather than a wrong code.
  view.setData(QString(8000, QLatin1Char('x')));
  EXPECT_EQ(view.modules(), 0);
}
