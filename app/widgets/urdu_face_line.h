#pragma once
// A font's metrics measure its first family only (the English face); Urdu is drawn by a later
// family, and a Nastaliq face needs a much taller line. Fields and painted titles that show
// names take their line height from here, so a Nastaliq name shows whole.

#include <QFont>
#include <QString>

// The height of a line in the tallest face of the font's families that draws Urdu; 0 when
// none does.
int tallestUrduLine(const QFont& font);

// The height a line of the font needs, whichever of its faces draws the text.
int lineHeightWithUrdu(const QFont& font);

// The height a line of the font needs for `text`: the Urdu face's line when the text holds an
// Arabic-script letter, else the English face's, so a Latin name's row is not made as tall as
// a Nastaliq line it never draws.
int lineHeightFor(const QFont& font, const QString& text);

// The height of a list row's name line, drawn in the demi-bold face of `base`: it grows with the
// face that draws the name (the Urdu face only for an Urdu name), never below `least`.
int nameLineHeightFor(const QFont& base, const QString& name, int least);
