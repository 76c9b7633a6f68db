/*
 * Keeps one callback beside a single-shot QTimer and runs it at most once per start, from the
 * event loop.
 */
#include "services/sync/sync_retry_timer.h"

QtSyncRetryTimer::QtSyncRetryTimer() {
  timer_.setSingleShot(true);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    // Taken first: the callback may start the timer again.
    if (std::function<void()> fire = std::exchange(fire_, {})) fire();
  });
}

void QtSyncRetryTimer::start(std::chrono::milliseconds delay, std::function<void()> fire) {
  fire_ = std::move(fire);
  timer_.start(delay);
}

void QtSyncRetryTimer::stop() {
  timer_.stop();
  // Also frees what the callback captured.
  fire_ = {};
}
