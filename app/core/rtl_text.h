#pragma once
// Whether a text is written right to left, for the layouts that turn with it.

#include <QString>

// True when the text holds a character of the Arabic-script blocks (Urdu), presentation forms
// included; surrogate pairs are read as one code point.
bool containsRtlText(const QString& text);
