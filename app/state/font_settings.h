#pragma once
// The two font choices of the shop: the English interface family and the Urdu font key.

#include <QString>

struct FontSettings {
  QString english = QStringLiteral("Poppins");
  QString urdu = QStringLiteral("jameel");

  QString toString() const {
    return QStringLiteral("FontSettings(english: ") + english + QStringLiteral(", urdu: ") + urdu +
           QLatin1Char(')');
  }
  friend bool operator==(const FontSettings&, const FontSettings&) = default;
};
