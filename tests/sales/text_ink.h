#pragma once
// The ink a label's text is drawn in, as a person sees it, for the colour checks of the sales
// screens.
#include <QColor>
#include <QImage>
#include <QString>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "widgets/elided_label.h"

// The darkest pixel of the picture of the `index`th label named `name` inside `within`, named
// "red", "green", "grey" (the program's #757575) or "black" (its text colour, near black); any
// other colour by its code.
inline QString inkOf(QWidget* within, const char* name, int index = 0) {
  const QList<ElidedLabel*> labels = within->findChildren<ElidedLabel*>(QString::fromLatin1(name));
  if (index >= labels.size()) return QStringLiteral("(no label)");
  const QRect at(labels[index]->mapTo(within, QPoint(0, 0)), labels[index]->size());
  if (at.width() < 4 || at.height() < 4) return QStringLiteral("(not shown)");
  const QImage picture = within->grab(at).toImage();
  QColor darkest(Qt::white);
  for (int y = 0; y < picture.height(); ++y) {
    for (int x = 0; x < picture.width(); ++x) {
      const QColor pixel = picture.pixelColor(x, y);
      if (pixel.lightness() < darkest.lightness()) darkest = pixel;
    }
  }
  const int r = darkest.red(), g = darkest.green(), b = darkest.blue();
  if (r > g + 60 && r > b + 60) return QStringLiteral("red");
  if (g > r + 40 && g > b + 20) return QStringLiteral("green");
  if (std::max({r, g, b}) < 90) return QStringLiteral("black");
  const bool neutral = std::abs(r - g) < 20 && std::abs(g - b) < 20;
  if (neutral && std::abs(r - 0x75) < 30) return QStringLiteral("grey");
  return darkest.name();
}
