#pragma once
// The program's log: every line goes to stderr and to "logs/quorvane.log" in the
// application-support folder (owner-only, rotated at 1 MiB with three old files kept), after the
// secrets in it were masked. Qt's messages (qDebug, qCWarning, …) come here too once the
// message handler is installed.

#include <QDateTime>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QtGlobal>

class AppLog {
 public:
  static constexpr qint64 kRotateBytes = 1024 * 1024;
  // "quorvane.log.1" is the newest old file, "quorvane.log.3" the oldest.
  static constexpr int kKeptOldFiles = 3;

  static AppLog& instance();

  // Opens "<folder>/logs/quorvane.log"; before this, lines go to stderr only.
  void openIn(const QString& folder);
  void close();
  // The path of the current log file, empty while none is open.
  QString path() const;
  // Masks secrets, then writes the text (one or more lines) to stderr and the file.
  void write(const QString& text);

  // Routes Qt's messages of every category through write().
  static void installMessageHandler();
  // Gives Qt's messages back to Qt's own handler: the program's end, before the log goes.
  static void removeMessageHandler();
  // "2026-03-01T09:00:00.000 WARNING quorvane.sync: text"; the category is left out for
  // messages without one.
  static QString formatMessage(QtMsgType type, const char* category, const QString& text,
                               const QDateTime& at);

 private:
  AppLog() = default;
  void rotateIfFull();

  mutable QMutex mutex_;
  QFile file_;
};
