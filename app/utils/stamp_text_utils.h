#pragma once
// Text routines of the stamp painter: the right-to-left test, grapheme splitting and the
// shrink-then-cut fitting of a line into a width.

#include <QFont>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "core/rtl_text.h"

class QTextLayout;

// The user-perceived characters of the text, so that a cut or a glyph never separates a
// combining mark or half a surrogate pair from its letter.
QStringList graphemeClusters(const QString& text);

// A font for stamp text; `fontSize` (pixels) may be unset.
struct StampTextStyle {
  QStringList families;
  int weight = QFont::Normal;
  std::optional<double> fontSize;

  // A font of this style at a whole reference pixel size; callers scale to fractional sizes.
  QFont fontAtReferenceSize() const;
};

// Stamp text is laid out once at this pixel size and scaled: Qt rounds pixel sizes to whole
// pixels, and unhinted metrics scale linearly.
inline constexpr int kStampReferencePixelSize = 100;

// One unwrapped line laid out at the reference size, with its natural width and height there.
struct ReferenceLine {
  std::shared_ptr<const QTextLayout> layout;
  double width = 0;
  double height = 0;
};

// Kept per thread: the designer draws the same words in its preview, its four thumbnails and
// again after every keystroke. Fonts added to the application empty the caches.
ReferenceLine referenceLine(const StampTextStyle& style, const QString& text,
                            Qt::LayoutDirection direction);

// Width of one unwrapped line of `text` at `fontSize` pixels.
using TextMeasure = std::function<double(const QString& text, double fontSize)>;

// The toolkit's own line layout in the style and direction, exact at fractional sizes.
TextMeasure layoutTextMeasure(const StampTextStyle& style, Qt::LayoutDirection direction);

struct FittedText {
  QString text;
  double fontSize = 0;
};

// Shrinks by whole points down to `minFontSize`, then cuts whole characters and ends in "…".
FittedText fitTextToWidth(const StampTextStyle& style, const QString& text,
                          Qt::LayoutDirection direction, double maxWidth, double minFontSize,
                          const TextMeasure& measure = {});
