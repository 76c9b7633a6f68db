#pragma once
// Urdu text in the documents: one left-to-right line in which a right-to-left name keeps its own
// order, in the chosen Urdu font at its regular weight.

#include <QString>
#include <QStringList>

class QFont;
class QTextLayout;

// True when the text holds an Arabic-script code point (surrogate pairs combined).
bool containsUrdu(const QString& text);

// The first of `families` that is installed, at `pointSize` and its regular face. Some installed
// Nastaliq families give their bold face the regular weight too, so asking by weight alone can
// draw a name bold.
QFont urduLineFont(const QStringList& families, double pointSize);

// Lays the text into `layout` as one left-to-right line in which a text whose first strong
// letter is right to left keeps its own direction, so "چینی 1kg" reads as typed instead of
// "1 چینیkg".
void layOutUrduLine(QTextLayout& layout, const QString& text, const QFont& font);
