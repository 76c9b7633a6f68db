#pragma once
// The item key: the name lower-cased with everything but letters and digits removed, so names
// that differ only in case, blanks and punctuation meet, in any script.

#include <QString>

QString itemKeyOf(const QString& name);
