#include "services/sync/sync_exclusion.h"

#include <QTimer>

SyncExclusion::Guard& SyncExclusion::Guard::operator=(Guard&& other) noexcept {
  if (this != &other) {
    release();
    owner_ = std::exchange(other.owner_, nullptr);
  }
  return *this;
}

void SyncExclusion::Guard::release() {
  if (SyncExclusion* owner = std::exchange(owner_, nullptr)) owner->unlock();
}

SyncExclusion& SyncExclusion::instance() {
  static SyncExclusion exclusion;
  return exclusion;
}

QCoro::Task<SyncExclusion::Guard> SyncExclusion::acquire() {
  if (!locked_ && waiters_.empty()) {
    locked_ = true;
    co_return Guard(this);
  }
  // unlock() hands the lock straight to the first waiter, so it stays taken in between and
  // nobody can overtake the queue.
  co_await Waiter{this};
  co_return Guard(this);
}

void SyncExclusion::unlock() {
  if (waiters_.empty()) {
    locked_ = false;
    return;
  }
  const std::coroutine_handle<> next = waiters_.front();
  waiters_.pop_front();
  QTimer::singleShot(0, &context_, [next] { next.resume(); });
}
