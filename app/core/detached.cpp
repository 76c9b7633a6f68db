/*
 * Wraps a task in a second coroutine that awaits it and catches its errors, so the caller can go
 * on once the task first suspends.
 */
#include "core/detached.h"

#include <QDebug>
#include <exception>

#include "core/error_hooks.h"
#include "core/errors.h"

namespace {
QCoro::Task<> runReporting(QCoro::Task<> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    ErrorHooks::reportZoneError(ErrorHooks::describe(std::current_exception()));
  }
}

// Takes the label by value so that it lives in the coroutine frame until a failure, when the
// caller's string may be gone.
QCoro::Task<> runLogging(QCoro::Task<> task, QString what) {
  try {
    co_await std::move(task);
  } catch (const AppError& e) {
    qWarning().noquote() << what << "failed:" << e.toString();
  } catch (const std::exception& e) {
    qWarning().noquote() << what << "failed:" << e.what();
  }
}
}  // namespace

void detached(QCoro::Task<> task) {
  // The returned task is dropped: QCoro frees the frame when the work ends.
  runReporting(std::move(task));
}

void startDetached(QCoro::Task<> task, QString what) {
  runLogging(std::move(task), std::move(what));
}
