#pragma once
// The text form of a double used in every message and text form: the shortest decimal
// that reads back as the same double, whole values with ".0", exponent form for magnitudes
// of 1e21 and above or below 1e-6, and "NaN", "Infinity", "-Infinity".

#include <QString>

QString numberText(double value);

// Reads a number typed by the user or stored as text: trimmed, plain decimal or exponent form
// with an optional sign. "NaN", "Infinity" and values too large for a double read as not finite,
// so callers that refuse non-finite input can say why; any other text reads 0.
double parseNumberText(const QString& text);
