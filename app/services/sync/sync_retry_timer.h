#pragma once
// The one timer behind a failed sync run's retry. Tests hand in one they fire by hand.

#include <QTimer>
#include <chrono>
#include <functional>

class SyncRetryTimer {
 public:
  virtual ~SyncRetryTimer() = default;
  // Replaces whatever was waiting.
  virtual void start(std::chrono::milliseconds delay, std::function<void()> fire) = 0;
  virtual void stop() = 0;
  virtual bool isActive() const = 0;
};

class QtSyncRetryTimer : public SyncRetryTimer {
 public:
  QtSyncRetryTimer();
  void start(std::chrono::milliseconds delay, std::function<void()> fire) override;
  void stop() override;
  bool isActive() const override { return timer_.isActive(); }

 private:
  QTimer timer_;
  std::function<void()> fire_;
};
