#pragma once
// Texts for buttons, check boxes and actions, which read a single "&" as the mark of a keyboard
// shortcut: "driver & vehicle" would show as "driver _vehicle". Every text given to one of them
// that is not a literal without "&" (names, amounts, a caller's text) goes through here.

#include <QString>

namespace ButtonText {
// The text shown as written: each "&" doubled, so none marks a shortcut.
inline QString plain(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }
}  // namespace ButtonText
