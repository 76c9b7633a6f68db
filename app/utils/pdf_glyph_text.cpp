#include "utils/pdf_glyph_text.h"

#include <QGlyphRun>
#include <QHash>
#include <QRawFont>
#include <QSet>
#include <mutex>

#include "core/rtl_text.h"

namespace {

constexpr char16_t kZeroWidthNonJoiner = 0x200C;

bool isArabicLetter(QChar c) { return c.isLetter() && containsRtlText(QString(c)); }

bool isPresentationForm(char32_t code) {
  return (code >= 0xFB50 && code <= 0xFDFF) || (code >= 0xFE70 && code <= 0xFEFF);
}

// The glyphs that the font's character map reaches from the characters the writer looks at
// (the basic plane, presentation forms left out), found once per font: documents may be laid out on
// a worker thread. A copy is returned (it shares the held set's data): a reference into the table
// would outlive the lock, and the table moves its entries when another font is added.
QSet<quint32> mappedGlyphs(const QRawFont& font) {
  static std::mutex guard;
  static QHash<QString, QSet<quint32>> byFont;
  const QString key = font.familyName() + QLatin1Char('\n') + font.styleName();
  const std::lock_guard lock(guard);
  const auto found = byFont.constFind(key);
  if (found != byFont.constEnd()) return *found;
  QList<QChar> characters;
  characters.reserve(0x10000);
  for (char32_t code = 1; code < 0x10000; ++code) {
    // A glyph only a presentation form reaches (a joined shape) would come back as that form,
    // not as the letter typed: a search for the word would not find it.
    if (!QChar::isSurrogate(code) && !isPresentationForm(code)) characters.append(QChar(code));
  }
  QList<quint32> glyphs(characters.size());
  int count = static_cast<int>(characters.size());
  font.glyphIndexesForChars(characters.constData(), count, glyphs.data(), &count);
  QSet<quint32> mapped(glyphs.cbegin(), glyphs.cbegin() + count);
  mapped.remove(0);  // the font's "missing character" box
  return *byFont.insert(key, std::move(mapped));
}

}  // namespace

bool writerMapsEveryGlyph(const QList<QGlyphRun>& runs) {
  for (const QGlyphRun& run : runs) {
    const QSet<quint32> mapped = mappedGlyphs(run.rawFont());
    for (const quint32 glyph : run.glyphIndexes()) {
      if (!mapped.contains(glyph)) return false;
    }
  }
  return true;
}

QPainterPath glyphOutlines(const QList<QGlyphRun>& runs) {
  QPainterPath outlines;
  for (const QGlyphRun& run : runs) {
    const QRawFont font = run.rawFont();
    const QList<quint32> glyphs = run.glyphIndexes();
    const QList<QPointF> positions = run.positions();
    for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
      outlines.addPath(font.pathForGlyph(glyphs[i]).translated(positions[i]));
    }
  }
  return outlines;
}

QString unjoinedLetters(const QString& text) {
  QString unjoined;
  unjoined.reserve(text.size() * 2);
  for (qsizetype i = 0; i < text.size(); ++i) {
    // A mark stays on its letter.
    if (i > 0 && isArabicLetter(text[i]) && (isArabicLetter(text[i - 1]) || text[i - 1].isMark())) {
      unjoined += QChar(kZeroWidthNonJoiner);
    }
    unjoined += text[i];
  }
  return unjoined;
}
