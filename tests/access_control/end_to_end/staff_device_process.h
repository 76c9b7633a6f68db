#pragma once
// The owner's side of the staff device: this test program started again as the staff device,
// in a process of its own, and the steps sent to it.

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <chrono>

class StaffDeviceProcess {
 public:
  // Starts the process with the backend named in its environment.
  StaffDeviceProcess(const QString& backendUrl, const QString& clientKey);
  ~StaffDeviceProcess();

  // Sends one step and waits for its answer; a failed answer carries "ok": false and "error",
  // and a process that ended or stayed silent gives that as its error.
  QJsonObject step(const QJsonObject& step,
                   std::chrono::milliseconds limit = std::chrono::seconds(120));
  // What the process wrote to its error output so far, for a failure message.
  QString errorOutput();

 private:
  QProcess process_;
  QByteArray output_;
  QByteArray errors_;
};
