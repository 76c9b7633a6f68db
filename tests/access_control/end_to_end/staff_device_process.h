#pragma once
// The owner's side of the staff device: this test program started again as the staff device,
// in a process of its own, and the steps sent to it.

#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <chrono>

class StaffDeviceProcess {
 public:
  // Starts the process with the backend named in its environment, on a fresh data folder or
  // on the one given.
  StaffDeviceProcess(const QString& backendUrl, const QString& clientKey,
                     const QString& dataFolder = {});
  ~StaffDeviceProcess();

  // Sends one step and waits for its answer; a failed answer carries "ok": false and "error",
  // and a process that ended or stayed silent gives that as its error.
  QJsonObject step(const QJsonObject& step,
                   std::chrono::milliseconds limit = std::chrono::seconds(120));
  // Sends one step and does not wait for its answer.
  void send(const QJsonObject& step);
  // Ends the process at once, as a crash or a power cut would.
  void kill();
  // Asks the process to end; its exit code, or -1 when it did not end normally.
  int quit();
  // What the process wrote to its error output so far, for a failure message.
  QString errorOutput();

 private:
  QProcess process_;
  QByteArray output_;
  QByteArray errors_;
};
