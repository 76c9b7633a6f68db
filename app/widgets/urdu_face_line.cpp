/*
 * Works out line heights by measuring a font's families one at a time and taking the tallest that
 * supports Arabic script. Each function builds on the one before it, down to the height of a list
 * row's name.
 */
#include "widgets/urdu_face_line.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <algorithm>

int tallestUrduLine(const QFont& font) {
  int tallest = 0;
  for (const QString& family : font.families()) {
    if (!QFontDatabase::writingSystems(family).contains(QFontDatabase::Arabic)) continue;
    QFont face = font;
    // Left alone in the list, this family is the one QFontMetrics measures.
    face.setFamilies({family});
    tallest = std::max(tallest, QFontMetrics(face).height());
  }
  return tallest;
}

int lineHeightWithUrdu(const QFont& font) {
  return std::max(QFontMetrics(font).height(), tallestUrduLine(font));
}

int lineHeightFor(const QFont& font, const QString& text) {
  const bool urdu = std::any_of(text.cbegin(), text.cend(),
                                [](QChar c) { return c.script() == QChar::Script_Arabic; });
  return urdu ? lineHeightWithUrdu(font) : QFontMetrics(font).height();
}

int nameLineHeightFor(const QFont& base, const QString& name, int least) {
  QFont bold = base;
  // The weight is set before measuring, as the demi-bold face may have other metrics.
  bold.setWeight(QFont::DemiBold);
  return std::max(least, lineHeightFor(bold, name));
}
