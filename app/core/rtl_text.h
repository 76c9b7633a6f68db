#pragma once
// Whether a text is written right to left, for the layouts that turn with it.

#include <QString>

// True when the text holds a character of the Arabic-script blocks (Urdu), presentation forms
// included; surrogate pairs are read as one code point.
bool containsRtlText(const QString& text);

// A name as it is laid into a line of other text: when its first strong letter is right to left
// it comes wrapped in a right-to-left isolate (U+2067 … U+2069), so "چینی 1kg" keeps its order
// beside "x2" or ", " instead of reading "1 چینیkg". Every line of this program runs left to
// right, where a left-to-right or neutral name already reads as typed: those come back as they
// are, as does a text whose right-to-left part is isolated already.
QString isolatedName(const QString& name);
