#pragma once
// Stops the backend a benchmark started with dev-up however the program ends: on the normal path
// (stopNow()), at exit, and on a fatal or stopping signal (an abort from a failed
// check or an uncaught exception, a crash, Ctrl-C, a kill). The signal path runs dev-down with
// fork and exec only, then lets the signal end the program as it would have.
// One guarded backend per program: arming again replaces the folder it stops.

#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QString>
#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

namespace benchbackend {

namespace detail {

struct DownCommand {
  std::array<char, 4096> script{};
  std::array<char, 4096> folder{};
  std::atomic<bool> armed{false};
};

inline DownCommand& downCommand() {
  static DownCommand command;
  return command;
}

// Async-signal-safe: fork, execv and waitpid only.
inline void runDownOnce() noexcept {
  DownCommand& c = downCommand();
  if (!c.armed.exchange(false)) return;
  const pid_t pid = fork();
  if (pid == 0) {
    char* argv[] = {c.script.data(), c.folder.data(), nullptr};
    execv(c.script.data(), argv);
    _exit(127);
  }
  if (pid < 0) return;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
}

inline void onSignal(int number) {
  runDownOnce();
  ::signal(number, SIG_DFL);
  raise(number);
}

inline void installHandlersOnce() {
  static const bool installed = [] {
    std::atexit(runDownOnce);
    for (int number : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT, SIGSEGV, SIGBUS, SIGFPE}) {
      struct sigaction action {};
      action.sa_handler = onSignal;
      sigemptyset(&action.sa_mask);
      sigaction(number, &action, nullptr);
    }
    return true;
  }();
  (void)installed;
}

inline bool copyInto(std::array<char, 4096>& target, const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  if (bytes.size() >= qsizetype(target.size())) return false;
  std::memcpy(target.data(), bytes.constData(), size_t(bytes.size()));
  target[size_t(bytes.size())] = '\0';
  return true;
}

}  // namespace detail

// Arms the stop for the backend in `folder`; call it once the folder exists and before dev-up,
// so a start that fails half-way is stopped too.
inline void stopOnEveryExit(const QString& devDownScript, const QString& folder) {
  detail::installHandlersOnce();
  detail::DownCommand& c = detail::downCommand();
  c.armed = false;
  if (detail::copyInto(c.script, devDownScript) && detail::copyInto(c.folder, folder)) {
    c.armed = true;
  }
}

// Stops the armed backend now (nothing when it already stopped).
inline void stopNow() { detail::runDownOnce(); }

}  // namespace benchbackend
