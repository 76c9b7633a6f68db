/*
 * Drives a second copy of this test program over its standard streams, one JSON line per step. The
 * constructor starts the child, step() writes a line and polls until a reply line, the child's end
 * or the time limit, and quit() or kill() ends it. Whatever is read collects in two buffers, so a
 * half-received line waits there for the next read.
 */
#include "access_control/end_to_end/staff_device_process.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QJsonDocument>
#include <QtTest/QTest>

#include "access_control/end_to_end/staff_device.h"

namespace {
constexpr QByteArrayView kReply = "@reply ";
}

StaffDeviceProcess::StaffDeviceProcess(const QString& backendUrl, const QString& clientKey,
                                       const QString& dataFolder) {
  // Starting from this process's environment also passes on what the test fixture set with
  // qputenv, such as QUORVANE_BACKEND_CA_FILE.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QUORVANE_BACKEND_URL"), backendUrl);
  environment.insert(QStringLiteral("QUORVANE_BACKEND_CLIENT_KEY"), clientKey);
  // Its own data folder comes from its own start; nothing of this process's is handed on.
  environment.remove(QStringLiteral("XDG_DATA_HOME"));
  environment.remove(QStringLiteral("XDG_CONFIG_HOME"));
  environment.remove(QString::fromLatin1(StaffDevice::kDataFolderVariable));
  if (!dataFolder.isEmpty()) {
    environment.insert(QString::fromLatin1(StaffDevice::kDataFolderVariable), dataFolder);
  }
  process_.setProcessEnvironment(environment);
  process_.setProgram(QCoreApplication::applicationFilePath());
  process_.setArguments({QString::fromLatin1(StaffDevice::kOption)});
  process_.start();
}

StaffDeviceProcess::~StaffDeviceProcess() { quit(); }

int StaffDeviceProcess::quit() {
  if (process_.state() != QProcess::NotRunning) {
    // The answer is ignored: a child that ends without replying only yields an error object here.
    // Closing the channel next gives it the end of input as a second reason to stop.
    step({{"step", "quit"}}, std::chrono::seconds(10));
    process_.closeWriteChannel();
    if (!process_.waitForFinished(10000)) process_.kill();
    process_.waitForFinished(5000);
  }
  // A child that had to be killed counts as a crash exit and gives -1. A repeated call, as from
  // the destructor, skips the block above and reports the same result.
  if (process_.exitStatus() != QProcess::NormalExit) return -1;
  return process_.exitCode();
}

void StaffDeviceProcess::kill() {
  process_.kill();
  process_.waitForFinished(5000);
}

void StaffDeviceProcess::send(const QJsonObject& step) {
  // Compact JSON contains no line breaks, so the added newline ends exactly one step.
  process_.write(QJsonDocument(step).toJson(QJsonDocument::Compact) + '\n');
}

QJsonObject StaffDeviceProcess::step(const QJsonObject& step, std::chrono::milliseconds limit) {
  send(step);
  const QDeadlineTimer deadline(limit);
  for (;;) {
    output_ += process_.readAllStandardOutput();
    errors_ += process_.readAllStandardError();
    qsizetype end = -1;
    while ((end = output_.indexOf('\n')) >= 0) {
      const QByteArray line = output_.left(end);
      output_.remove(0, end + 1);
      // Other lines, such as log output, are dropped. Replies carry no step name, so the first one
      // read is taken as the answer.
      if (line.startsWith(kReply)) {
        return QJsonDocument::fromJson(line.mid(kReply.size())).object();
      }
    }
    // Checked only after the output was read, so a reply written just before the child ended is
    // still returned.
    if (process_.state() == QProcess::NotRunning) {
      return {{"ok", false},
              {"error", QStringLiteral("the staff device ended with %1").arg(process_.exitCode())}};
    }
    if (deadline.hasExpired()) {
      return {{"ok", false}, {"error", QStringLiteral("the staff device did not answer")}};
    }
    // The owner's program keeps running while the staff device works.
    QTest::qWait(20);
  }
}

QString StaffDeviceProcess::errorOutput() {
  errors_ += process_.readAllStandardError();
  // Only the last 4000 bytes are given, while the buffer keeps everything.
  return QString::fromUtf8(errors_.right(4000));
}
