#pragma once
// A name fitted into at most two lines of a given width: wrapped at spaces where it can be (or
// anywhere within a word too long for a line), and only the second line cut with an ellipsis.

#include <QFontMetrics>
#include <QString>

// The fitted text, its lines joined by "\n".
QString twoLineElided(const QString& text, const QFontMetrics& metrics, int width);
