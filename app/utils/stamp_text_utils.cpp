/*
 * Measures and fits single lines of text. referenceLine lays a line out once at the reference size
 * and keeps it in a cache owned by the calling thread; layoutTextMeasure scales that width to a
 * wanted size, and fitTextToWidth calls such a measure repeatedly to shrink or cut a line. The
 * threads share only an atomic counter, raised when the application's fonts change, which each
 * cache compares with its own before use.
 */
#include "utils/stamp_text_utils.h"

#include <QGuiApplication>
#include <QHash>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <atomic>
#include <cmath>
#include <mutex>

namespace {

const QString kEllipsis = QString(QChar(0x2026));

// On reaching this many lines the whole cache is emptied; single entries are not evicted.
constexpr qsizetype kMaxCachedLines = 512;

// Moves on whenever the application's fonts change; each thread's cache then starts again.
std::atomic<int> fontGeneration{0};

// The connection is attempted only once per process, so the application object has to exist before
// the first line is measured.
void watchFontDatabase() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
      QObject::connect(app, &QGuiApplication::fontDatabaseChanged, [] { ++fontGeneration; });
    }
  });
}

struct LineCache {
  // Differs from the counter's initial 0, so a new cache takes over the current generation on
  // first use.
  int generation = -1;
  QHash<QString, ReferenceLine> lines;
};

// The font size is left out on purpose, since the cached layout is always at the reference size.
QString cacheKey(const StampTextStyle& style, const QString& text, Qt::LayoutDirection direction) {
  return style.families.join(QChar(0x1F)) + QChar(0x1E) + QString::number(style.weight) +
         (direction == Qt::RightToLeft ? QLatin1Char('R') : QLatin1Char('L')) + QChar(0x1E) + text;
}

ReferenceLine layOut(const StampTextStyle& style, const QString& text,
                     Qt::LayoutDirection direction) {
  auto layout = std::make_shared<QTextLayout>(text, style.fontAtReferenceSize());
  QTextOption option;
  option.setTextDirection(direction);
  option.setWrapMode(QTextOption::NoWrap);
  // Absolute left keeps a right-to-left line at x = 0 instead of the far end of an unbounded line.
  option.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
  layout->setTextOption(option);
  layout->beginLayout();
  QTextLine line = layout->createLine();
  layout->endLayout();
  ReferenceLine result;
  if (line.isValid()) {
    line.setPosition(QPointF(0, 0));
    result.width = line.naturalTextWidth();
    result.height = line.height();
  }
  result.layout = std::move(layout);
  return result;
}

}  // namespace

ReferenceLine referenceLine(const StampTextStyle& style, const QString& text,
                            Qt::LayoutDirection direction) {
  watchFontDatabase();
  thread_local LineCache cache;
  const int generation = fontGeneration.load();
  if (cache.generation != generation || cache.lines.size() >= kMaxCachedLines) {
    cache.lines.clear();
    cache.generation = generation;
  }
  const QString key = cacheKey(style, text, direction);
  // The returned copy shares ownership of the layout, so it stays usable after the cache is
  // cleared.
  if (const auto found = cache.lines.constFind(key); found != cache.lines.cend()) return *found;
  return *cache.lines.insert(key, layOut(style, text, direction));
}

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
  font.setPixelSize(kStampReferencePixelSize);
  // Unhinted metrics scale linearly, so one layout serves every size.
  font.setHintingPreference(QFont::PreferNoHinting);
  return font;
}

TextMeasure layoutTextMeasure(const StampTextStyle& style, Qt::LayoutDirection direction) {
  return [style, direction](const QString& text, double fontSize) {
    return referenceLine(style, text, direction).width * fontSize / kStampReferencePixelSize;
  };
}

FittedText fitTextToWidth(const StampTextStyle& style, const QString& text,
                          Qt::LayoutDirection direction, double maxWidth, double minFontSize,
                          const TextMeasure& measure) {
  const TextMeasure width = measure ? measure : layoutTextMeasure(style, direction);
  // Infinity must not get through: subtracting 1 never lowers it, and the loop below would not
  // end.
  double size = style.fontSize && std::isfinite(*style.fontSize) ? *style.fontSize : 14.0;
  while (size > minFontSize) {
    if (width(text, size) <= maxWidth) return {text, size};
    size -= 1;
  }
  // The minimum is tried by itself because whole steps can jump over it: from 20.5 with a minimum
  // of 9 the loop ends at 9.5.
  if (width(text, minFontSize) <= maxWidth) return {text, minFontSize};

  QStringList clusters = graphemeClusters(text);
  while (true) {
    // With one cluster left, the ellipsis is returned alone without measuring, so it may exceed a
    // very small maxWidth.
    if (clusters.size() < 2) return {kEllipsis, minFontSize};
    clusters.removeLast();
    const QString shortened = clusters.join(QString()) + kEllipsis;
    if (width(shortened, minFontSize) <= maxWidth) return {shortened, minFontSize};
  }
}
