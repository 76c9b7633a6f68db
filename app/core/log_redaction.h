#pragma once
// Masks secrets before a line reaches the log, the error screen or a message bar.

#include <QString>

// Masks JWT-shaped text, "Bearer …", 64-hex session tokens, "QU-" login tokens and whatever
// follows the word "password" on the line.
QString redactSecrets(const QString& text);
