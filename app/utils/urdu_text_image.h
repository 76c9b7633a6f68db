#pragma once
// Urdu text for PDF documents, drawn as a picture with the toolkit's own shaping.

#include <QByteArray>
#include <QString>
#include <QStringList>

// True when the text holds an Arabic-script code point (surrogate pairs combined).
bool containsUrdu(const QString& text);

// One left-to-right line in black at 3 x `baseSize` pixels, in the first of `families` that
// is installed, on a transparent background, as PNG. A line too long for 4096 x 4096 pixels is
// drawn smaller rather than cut.
QByteArray urduTextToPng(const QString& text, double baseSize, const QStringList& families);
