/*
 * Draws an image onto an opaque RGB canvas and compresses that in memory through the TurboJPEG
 * API.
 */
#include "utils/jpeg_encoder.h"

#include <turbojpeg.h>

#include <QPainter>

QByteArray JpegEncoder::encode(const QImage& image, int quality) {
  if (image.isNull()) return {};
  // Receipts are opaque: flatten onto white so transparent pixels do not turn black.
  QImage rgb(image.size(), QImage::Format_RGB888);
  rgb.fill(Qt::white);
  {
    QPainter painter(&rgb);
    painter.drawImage(0, 0, image);
  }
  tjhandle handle = tjInitCompress();
  if (!handle) return {};
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  // QImage pads rows to four bytes, so the pitch is passed explicitly: 5 pixels fill 15 bytes but
  // occupy 16.
  const int status =
      tjCompress2(handle, rgb.constBits(), rgb.width(), int(rgb.bytesPerLine()), rgb.height(),
                  TJPF_RGB, &buffer, &size, TJSAMP_444, quality, TJFLAG_ACCURATEDCT);
  QByteArray result;
  // The bytes are copied before tjFree releases the library's buffer.
  if (status == 0) result = QByteArray(reinterpret_cast<const char*>(buffer), qsizetype(size));
  tjFree(buffer);
  tjDestroy(handle);
  return result;
}
