/*
 * Keeps the folder of the last save under one settings key and falls back through folders that
 * exist when it is gone.
 */
#include "save_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace {
const QString kKey = QStringLiteral("dialogs/last_save_folder");
}  // namespace

QString SaveFolder::startFolder(const QString& remembered) {
  if (!remembered.isEmpty() && QFileInfo(remembered).isDir()) return remembered;
  for (const auto location :
       {QStandardPaths::PicturesLocation, QStandardPaths::DocumentsLocation}) {
    const QString folder = QStandardPaths::writableLocation(location);
    if (!folder.isEmpty() && QFileInfo(folder).isDir()) return folder;
  }
  return QDir::homePath();
}

QString SaveFolder::remembered(const QSettings& settings) {
  return settings.value(kKey).toString();
}

void SaveFolder::remember(QSettings& settings, const QString& savedPath) {
  // Only the folder is kept: "/a/b/report.pdf" stores "/a/b", and a relative path is made absolute
  // first.
  settings.setValue(kKey, QFileInfo(savedPath).absolutePath());
}
