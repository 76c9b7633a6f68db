/*
 * Turns the arguments and environment into C arrays, starts the program with posix_spawn and
 * blocks until it ends. Standard output is discarded, while standard error goes to a temporary
 * file that is read back after the exit. wait4 returns the exit status together with the resource
 * use of that one child, from which the result is filled.
 */
#pragma once
// Runs another program to its end, as the start-up benchmarks time it: wall time from start to
// exit and peak resident memory, with its standard error kept for the caller.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QElapsedTimer>
#include <QFile>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>
#include <vector>

struct FinishedProcess {
  double seconds = 0;
  // Linux reports ru_maxrss in kilobytes, so the value is stored unchanged.
  long peakKilobytes = 0;
};

// Nothing when the program did not start or did not exit cleanly; `failure` then says why.
inline std::optional<FinishedProcess> runToExit(const QString& program,
                                                const QStringList& arguments,
                                                const QProcessEnvironment& environment,
                                                QString* failure,
                                                QByteArray* errorOutput = nullptr) {
  QList<QByteArray> argumentBytes{program.toLocal8Bit()};
  for (const QString& argument : arguments) argumentBytes << argument.toLocal8Bit();
  std::vector<char*> argv;
  // The pointers lead into argumentBytes, so that list must be complete by now and stay untouched
  // until the spawn.
  for (QByteArray& argument : argumentBytes) argv.push_back(argument.data());
  argv.push_back(nullptr);
  QList<QByteArray> environmentBytes;
  for (const QString& entry : environment.toStringList()) environmentBytes << entry.toLocal8Bit();
  std::vector<char*> envp;
  for (QByteArray& entry : environmentBytes) envp.push_back(entry.data());
  envp.push_back(nullptr);

  QTemporaryDir logs;
  const QByteArray logPath = logs.filePath(QStringLiteral("stderr")).toLocal8Bit();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  // A file, unlike a pipe, cannot fill up and block the child while the parent is only waiting.
  posix_spawn_file_actions_addopen(&actions, 2, logPath.constData(), O_WRONLY | O_CREAT, 0600);
  QElapsedTimer timer;
  timer.start();
  pid_t pid = 0;
  // No PATH search is done, so `program` has to be a path.
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    *failure = program + QStringLiteral(" did not start");
    return std::nullopt;
  }
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) {
    *failure = program + QStringLiteral(" was lost");
    return std::nullopt;
  }
  // Read before the log is opened, so reading it does not count.
  const double seconds = timer.nsecsElapsed() / 1e9;
  QFile log(QString::fromLocal8Bit(logPath));
  const QByteArray errors = log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
  // Filled for a failed exit too, but left alone when the program did not start.
  if (errorOutput) *errorOutput = errors;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    *failure = program + QStringLiteral(" failed: ") + QString::fromUtf8(errors.right(400));
    return std::nullopt;
  }
  return FinishedProcess{seconds, usage.ru_maxrss};
}
