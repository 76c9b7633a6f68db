#pragma once
// The file name a save dialog suggests for an exported picture.

#include <QString>

// `baseName` + extension, without path separators, "..", control characters or leading dots;
// "export" + extension when nothing is left.
QString suggestedFileName(const QString& baseName, const QString& extension);
