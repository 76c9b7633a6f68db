/*
 * Prepares Urdu text for drawing as a single line. urduLineFont chooses the font, and
 * layOutUrduLine shapes the text in the font it is given and leaves the finished line in the
 * caller's layout.
 */
#include "utils/urdu_line.h"

#include <QDebug>
#include <QFont>
#include <QFontDatabase>
#include <QTextLayout>
#include <mutex>

#include "core/rtl_text.h"

namespace {

const QString kRegular = QStringLiteral("Regular");

void warnOnceWithoutArabicFont() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (QFontDatabase::families(QFontDatabase::Arabic).isEmpty()) {
      qWarning("No Urdu font installed; Urdu text in reports may show as boxes");
    }
  });
}

}  // namespace

bool containsUrdu(const QString& text) { return containsRtlText(text); }

QFont urduLineFont(const QStringList& families, double pointSize) {
  warnOnceWithoutArabicFont();
  QFont font;
  if (!families.isEmpty()) font.setFamilies(families);
  font.setPointSizeF(pointSize);
  // Only the first installed family is asked for a "Regular" style, then the loop ends. With
  // families A and B of which only B is installed, A is skipped and B decides; if B has no such
  // style, the font keeps no style name.
  for (const QString& family : families) {
    if (!QFontDatabase::hasFamily(family)) continue;
    if (QFontDatabase::styles(family).contains(kRegular)) font.setStyleName(kRegular);
    break;
  }
  return font;
}

void layOutUrduLine(QTextLayout& layout, const QString& text, const QFont& font) {
  // The line runs left to right like the document around it; the text keeps its own direction.
  layout.setText(isolatedName(text));
  layout.setFont(font);
  QTextOption option(Qt::AlignLeft | Qt::AlignAbsolute);
  option.setTextDirection(Qt::LeftToRight);
  option.setWrapMode(QTextOption::NoWrap);
  layout.setTextOption(option);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
}
