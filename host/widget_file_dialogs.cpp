#include "widget_file_dialogs.h"

#include <QApplication>
#include <QFileDialog>

std::optional<QString> WidgetFileDialogs::openFile(const QString& caption, const QString& filter) {
  const QString path =
      QFileDialog::getOpenFileName(QApplication::activeWindow(), caption, {}, filter);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

std::optional<QString> WidgetFileDialogs::saveFile(const QString& suggestedName) {
  const QString path =
      QFileDialog::getSaveFileName(QApplication::activeWindow(), {}, suggestedName);
  if (path.isEmpty()) return std::nullopt;
  return path;
}
