#pragma once
// The open and save dialogs of the desktop. The real one lives with the program's window (it
// needs QtWidgets); tests use the scripted double.

#include <QString>
#include <QStringList>
#include <optional>

class FileDialogs {
 public:
  static constexpr const char* kServiceName = "file dialogs";
  virtual ~FileDialogs() = default;

  // The chosen path, or none when the user cancelled.
  virtual std::optional<QString> openFile(const QString& caption, const QString& filter) = 0;
  // Suggests `suggestedName` and nothing else; none when cancelled.
  virtual std::optional<QString> saveFile(const QString& suggestedName) = 0;
};

// Test double: answers with the prepared path (none means cancel) and records the suggestions.
class ScriptedFileDialogs : public FileDialogs {
 public:
  std::optional<QString> openFile(const QString&, const QString&) override { return answer; }
  std::optional<QString> saveFile(const QString& suggestedName) override {
    suggestions.append(suggestedName);
    return answer;
  }

  std::optional<QString> answer;
  QStringList suggestions;
};
