#pragma once
// Checks on pictures the screens render, for tests that cannot compare pixels (fonts differ
// between machines).

#include <QImage>

// True when every seventh pixel of every seventh line has the colour of the first: a blank
// picture, as a window that drew nothing gives.
inline bool isFlat(const QImage& image) {
  const QRgb first = image.pixel(0, 0);
  for (int y = 0; y < image.height(); y += 7) {
    for (int x = 0; x < image.width(); x += 7) {
      if (image.pixel(x, y) != first) return false;
    }
  }
  return true;
}
