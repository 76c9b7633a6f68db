/*
 * Installs a Qt message handler for the lifetime of an object and puts the earlier one back at the
 * end, with the lines in static storage because Qt takes a plain function pointer.
 */
#pragma once
// Collects every Qt log line written while it lives.

#include <QMutex>
#include <QStringList>
#include <QtGlobal>

class LogCapture {
 public:
  LogCapture() {
    // Drops what an earlier capture left in the shared list.
    lines().clear();
    previous_ = qInstallMessageHandler(&LogCapture::handle);
  }
  ~LogCapture() { qInstallMessageHandler(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  QStringList captured() const {
    QMutexLocker lock(&mutex());
    return lines();
  }

 private:
  static void handle(QtMsgType, const QMessageLogContext&, const QString& message) {
    QMutexLocker lock(&mutex());
    lines().append(message);
  }
  static QStringList& lines() {
    static QStringList all;
    return all;
  }
  static QMutex& mutex() {
    static QMutex lock;
    return lock;
  }

  QtMessageHandler previous_ = nullptr;
};
