#pragma once
// Urdu text for PDF documents, drawn as a picture with the toolkit's own shaping.

#include <QByteArray>
#include <QString>
#include <QStringList>

class QFont;
class QTextLayout;

// True when the text holds an Arabic-script code point (surrogate pairs combined).
bool containsUrdu(const QString& text);

// Pixels of a picture per point of its text's size: pictures are drawn this much finer than
// the page, so they stay sharp.
inline constexpr double kUrduPicturePixelsPerPoint = 3;

// One left-to-right line in black at kUrduPicturePixelsPerPoint x `baseSize` pixels, in the first
// of `families` that is installed, on a transparent background, as PNG. A line too long for 4096 x
// 4096 pixels is drawn smaller rather than cut.
QByteArray urduTextToPng(const QString& text, double baseSize, const QStringList& families);

// Lays the text into `layout` as the one line that urduTextToPng draws: a left-to-right line in
// which a text whose first strong letter is right to left keeps its own direction, so "چینی 1kg"
// reads as typed instead of "1 چینیkg".
void layOutUrduLine(QTextLayout& layout, const QString& text, const QFont& font);
