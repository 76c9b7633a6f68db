#include "core/detached.h"

#include "core/error_hooks.h"

namespace {
QCoro::Task<> runReporting(QCoro::Task<> task) {
  try {
    co_await std::move(task);
  } catch (...) {
    ErrorHooks::reportZoneError(ErrorHooks::describe(std::current_exception()));
  }
}
}  // namespace

void detached(QCoro::Task<> task) {
  // The returned task is dropped: QCoro frees the frame when the work ends.
  runReporting(std::move(task));
}
