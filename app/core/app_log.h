#pragma once
// The program's log: every line goes to stderr and to "logs/quorvane.log" in the
// application-support folder (owner-only, rotated at 1 MiB with one old file kept), after the
// secrets in it were masked.

#include <QFile>
#include <QMutex>
#include <QString>

class AppLog {
 public:
  static constexpr qint64 kRotateBytes = 1024 * 1024;

  static AppLog& instance();

  // Opens "<folder>/logs/quorvane.log"; before this, lines go to stderr only.
  void openIn(const QString& folder);
  void close();
  // The path of the current log file, empty while none is open.
  QString path() const;
  // Masks secrets, then writes the text (one or more lines) to stderr and the file.
  void write(const QString& text);

 private:
  AppLog() = default;
  void rotateIfFull();

  mutable QMutex mutex_;
  QFile file_;
};
