#pragma once
// The desktop's open and save dialogs through QFileDialog.

#include "platform/file_dialogs.h"

class WidgetFileDialogs : public FileDialogs {
 public:
  std::optional<QString> openFile(const QString& caption, const QString& filter) override;
  std::optional<QString> saveFile(const QString& suggestedName) override;
};
