#pragma once
// Baseline JPEG with a JFIF header and no chroma subsampling, through libturbojpeg. Qt's own
// writer always subsamples colour 2×2.

#include <QByteArray>
#include <QImage>

namespace JpegEncoder {
// Empty when the image is null or the encoder fails.
QByteArray encode(const QImage& image, int quality = 90);
}  // namespace JpegEncoder
