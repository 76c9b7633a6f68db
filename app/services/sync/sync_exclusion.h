#pragma once
// One lock that keeps a sync run and a reset of the same device apart: a reset must not wipe the
// store or the cloud while a run could push rows back or merge into what is being wiped. Waiters
// are served in the order they asked.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <coroutine>
#include <deque>

class SyncExclusion {
 public:
  // Holds the lock until destroyed or released; movable, not copyable.
  class Guard {
   public:
    Guard() = default;
    explicit Guard(SyncExclusion* owner) : owner_(owner) {}
    Guard(Guard&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)) {}
    Guard& operator=(Guard&& other) noexcept;
    Guard(const Guard&) = delete;
    Guard& operator=(const Guard&) = delete;
    ~Guard() { release(); }

    bool ownsLock() const { return owner_ != nullptr; }
    void release();

   private:
    SyncExclusion* owner_ = nullptr;
  };

  SyncExclusion() = default;
  SyncExclusion(const SyncExclusion&) = delete;
  SyncExclusion& operator=(const SyncExclusion&) = delete;

  // The device's one lock.
  static SyncExclusion& instance();

  // Completes once the lock is this caller's; callers are served first come, first served.
  QCoro::Task<Guard> acquire();

  bool isLocked() const { return locked_; }
  qsizetype waiting() const { return static_cast<qsizetype>(waiters_.size()); }

 private:
  struct Waiter {
    SyncExclusion* exclusion;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> handle) { exclusion->waiters_.push_back(handle); }
    void await_resume() const noexcept {}
  };

  void unlock();

  bool locked_ = false;
  std::deque<std::coroutine_handle<>> waiters_;
  // Resumes the next waiter from the event loop, not from inside the releasing code.
  QObject context_;
};
