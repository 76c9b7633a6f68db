/*
 * Runs QFileDialog's modal calls and turns the empty path of a cancelled dialog into nullopt;
 * saving also reads and updates the remembered folder.
 */
#include "widget_file_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QSettings>

#include "save_folder.h"

std::optional<QString> WidgetFileDialogs::openFile(const QString& caption, const QString& filter) {
  const QString path =
      QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, {}, filter);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

std::optional<QString> WidgetFileDialogs::saveFile(const QString& suggestedName) {
  QSettings settings;
  const QString folder = SaveFolder::startFolder(SaveFolder::remembered(settings));
  const QString path = QFileDialog::getSaveFileName(QApplication::activeWindow(), {},
                                                    QDir(folder).filePath(suggestedName));
  if (path.isEmpty()) return std::nullopt;
  // Reached only once a path was chosen, so a cancelled dialog leaves the remembered folder as it
  // was.
  SaveFolder::remember(settings, path);
  return path;
}
