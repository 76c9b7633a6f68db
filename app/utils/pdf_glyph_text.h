#pragma once
// Which drawn glyphs a PDF reader can give back as characters. The PDF writer embeds each font
// and maps a glyph back to a character only through that font's own character map: a glyph that
// only shaping reaches (the joined forms of a Nastaliq font) is drawn, but a reader can neither
// find nor copy it.

#include <QList>
#include <QPainterPath>

class QGlyphRun;

// True when some character of its font maps to every glyph of the runs.
bool writerMapsEveryGlyph(const QList<QGlyphRun>& runs);

// The outlines of the runs' glyphs where the runs place them.
QPainterPath glyphOutlines(const QList<QGlyphRun>& runs);
