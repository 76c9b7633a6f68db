#pragma once
// Where the save dialog opens: the folder of the last file saved, else the user's Pictures
// folder, else Documents, else home; never the folder the program was started from.

#include <QString>

class QSettings;

namespace SaveFolder {
// The folder to open in, from the remembered one (empty when none) if it still exists.
QString startFolder(const QString& remembered);
// The remembered folder in `settings` ("dialogs/last_save_folder").
QString remembered(const QSettings& settings);
// Remembers the folder of a path the user saved to.
void remember(QSettings& settings, const QString& savedPath);
}  // namespace SaveFolder
