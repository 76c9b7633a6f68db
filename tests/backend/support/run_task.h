#pragma once
// Runs a task to its end on the test's event loop.

#include <qcoro/qcorotask.h>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <type_traits>

namespace detail {

template <typename T>
QCoro::Task<> storeResult(QCoro::Task<T> task, std::optional<T>& result, std::exception_ptr& error,
                          bool& done, QEventLoop& loop) {
  try {
    result.emplace(co_await std::move(task));
  } catch (...) {
    error = std::current_exception();
  }
  done = true;
  loop.quit();
}

inline QCoro::Task<> storeVoid(QCoro::Task<> task, std::exception_ptr& error, bool& done,
                               QEventLoop& loop) {
  try {
    co_await std::move(task);
  } catch (...) {
    error = std::current_exception();
  }
  done = true;
  loop.quit();
}

inline void spin(bool& done, QEventLoop& loop, std::chrono::milliseconds limit) {
  if (done) return;
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  guard.start(limit);
  loop.exec();
  if (!done) throw std::runtime_error("task did not finish in time");
}

}  // namespace detail

// Rethrows what the task threw; fails the test program with an exception after the limit.
template <typename T>
T runTask(QCoro::Task<T> task, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
  QEventLoop loop;
  bool done = false;
  std::exception_ptr error;
  if constexpr (std::is_void_v<T>) {
    auto runner = detail::storeVoid(std::move(task), error, done, loop);
    detail::spin(done, loop, limit);
    if (error) std::rethrow_exception(error);
  } else {
    std::optional<T> result;
    auto runner = detail::storeResult(std::move(task), result, error, done, loop);
    detail::spin(done, loop, limit);
    if (error) std::rethrow_exception(error);
    return std::move(*result);
  }
}

// Runs the event loop until the condition holds or the limit passes; returns whether it held.
// Events already queued still run after the quit, and may undo the condition (a sync run that
// ended can be followed at once by the next): what was seen to hold is the answer.
template <typename Condition>
bool waitUntil(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  QEventLoop loop;
  QTimer poll;
  bool held = false;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (held || !condition()) return;
    held = true;
    loop.quit();
  });
  QTimer guard;
  guard.setSingleShot(true);
  QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
  if (condition()) return true;
  poll.start(10);
  guard.start(limit);
  loop.exec();
  return held || condition();
}
