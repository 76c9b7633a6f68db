/*
 * Races a task against a time limit. runInto() drives the task and records its end in a state
 * shared with awaitAtMost(), and the shared pointer keeps that state alive for whichever ends
 * last.
 */
#include "core/capped_wait.h"

#include <qcoro/qcorosignal.h>

#include <exception>
#include <memory>

#include "core/error_hooks.h"

namespace {
struct CapState {
  CappedWaitSignal signal;
  bool finished = false;
  bool waiterGone = false;
  std::exception_ptr error;
};

QCoro::Task<> runInto(QCoro::Task<> task, std::shared_ptr<CapState> state) {
  try {
    co_await std::move(task);
  } catch (...) {
    state->error = std::current_exception();
  }
  state->finished = true;
  if (state->waiterGone && state->error) {
    ErrorHooks::reportZoneError(ErrorHooks::describe(state->error));
  }
  Q_EMIT state->signal.done();
}
}  // namespace

QCoro::Task<bool> awaitAtMost(QCoro::Task<> task, std::chrono::milliseconds cap) {
  auto state = std::make_shared<CapState>();
  runInto(std::move(task), state);
  // A task that ended without suspending emitted done() before anyone listened; waiting now would
  // last the whole cap.
  if (!state->finished) {
    auto wait = qCoro(&state->signal, &CappedWaitSignal::done, cap);
    co_await std::move(wait);
  }
  if (!state->finished) {
    // From here on runInto() reports a late error, as no caller is left to receive it.
    state->waiterGone = true;
    co_return false;
  }
  if (state->error) std::rethrow_exception(state->error);
  co_return true;
}
