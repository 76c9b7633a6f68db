/*
 * Replaces the process-wide Qt message handler and restores the previous one on destruction.
 */
#pragma once

#include <QStringList>
#include <QtGlobal>

// Collects the warnings logged while it lives.
class LogCatcher {
 public:
  LogCatcher() { previous_ = qInstallMessageHandler(&LogCatcher::handle); }
  ~LogCatcher() { qInstallMessageHandler(previous_); }
  LogCatcher(const LogCatcher&) = delete;
  LogCatcher& operator=(const LogCatcher&) = delete;

  // One list shared by all catchers; it outlives them and is not emptied between them.
  static QStringList& lines() {
    static QStringList caught;
    return caught;
  }

 private:
  static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
    lines() << message;
  }
  QtMessageHandler previous_;
};
