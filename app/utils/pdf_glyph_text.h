#pragma once
// Which drawn glyphs a PDF reader can give back as characters. The PDF writer embeds each font
// and maps a glyph back to a character only through that font's own character map: a glyph that
// only shaping reaches (the joined forms of a Nastaliq font) is drawn, but a reader can neither
// find nor copy it.

#include <QList>
#include <QPainterPath>
#include <QString>

class QGlyphRun;

// True when some character of its font maps to every glyph of the runs; the presentation forms
// of the Arabic script do not count, as the text would hold them in place of the letters.
bool writerMapsEveryGlyph(const QList<QGlyphRun>& runs);

// The outlines of the runs' glyphs where the runs place them.
QPainterPath glyphOutlines(const QList<QGlyphRun>& runs);

// The text with a zero-width non-joiner between each two letters of the Arabic script. Each
// letter then takes its own lone form, which its font's character map reaches, so that text
// drawn from it gives every letter back, where a joined form of a letter that the font covers
// only partly may give nothing.
QString unjoinedLetters(const QString& text);
