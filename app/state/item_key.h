#pragma once
// The item key: the name lower-cased with every run of characters other than a to z and 0 to 9
// removed, so names that differ only in case, blanks and punctuation meet.

#include <QString>

QString itemKeyOf(const QString& name);
