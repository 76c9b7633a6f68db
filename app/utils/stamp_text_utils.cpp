#include "utils/stamp_text_utils.h"

#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <cmath>

namespace {

constexpr int kReferencePixelSize = 100;
const QString kEllipsis = QString(QChar(0x2026));

}  // namespace

QStringList graphemeClusters(const QString& text) {
  QStringList clusters;
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  qsizetype start = 0;
  while (finder.toNextBoundary() != -1) {
    const qsizetype end = finder.position();
    if (end > start) clusters.append(text.mid(start, end - start));
    start = end;
  }
  return clusters;
}

QFont StampTextStyle::fontAtReferenceSize() const {
  QFont font;
  if (!families.isEmpty()) font.setFamilies(families);
  font.setWeight(static_cast<QFont::Weight>(weight));
  font.setPixelSize(kReferencePixelSize);
  // Unhinted metrics scale linearly, so one layout serves every size.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

TextMeasure layoutTextMeasure(const StampTextStyle& style, Qt::LayoutDirection direction) {
  const QFont font = style.fontAtReferenceSize();
  return [font, direction](const QString& text, double fontSize) {
    // Qt rounds pixel sizes to whole pixels, so measure at the reference size and scale.
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(direction);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    layout.endLayout();
    const double width = line.isValid() ? line.naturalTextWidth() : 0;
    return width * fontSize / kReferencePixelSize;
  };
}

FittedText fitTextToWidth(const StampTextStyle& style, const QString& text,
                          Qt::LayoutDirection direction, double maxWidth, double minFontSize,
                          const TextMeasure& measure) {
  const TextMeasure width = measure ? measure : layoutTextMeasure(style, direction);
  double size = style.fontSize && std::isfinite(*style.fontSize) ? *style.fontSize : 14.0;
  while (size > minFontSize) {
    if (width(text, size) <= maxWidth) return {text, size};
    size -= 1;
  }
  if (width(text, minFontSize) <= maxWidth) return {text, minFontSize};

  QStringList clusters = graphemeClusters(text);
  while (true) {
    if (clusters.size() < 2) return {kEllipsis, minFontSize};
    clusters.removeLast();
    const QString shortened = clusters.join(QString()) + kEllipsis;
    if (width(shortened, minFontSize) <= maxWidth) return {shortened, minFontSize};
  }
}
