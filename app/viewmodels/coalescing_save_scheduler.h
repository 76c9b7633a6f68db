#pragma once
// Runs one save at a time: a request made while a save runs is remembered, and exactly one
// more save follows it, however many requests came in meanwhile. Nothing requested is lost.

#include <functional>

class CoalescingSaveScheduler {
 public:
  // The save; it may itself request another save (that request is coalesced too).
  explicit CoalescingSaveScheduler(std::function<void()> save) : save_(std::move(save)) {}

  void request();
  bool isSaving() const { return saving_; }
  bool isPending() const { return pending_; }
  // Stops further runs (the page is closing).
  void stop() { stopped_ = true; }

 private:
  std::function<void()> save_;
  bool saving_ = false;
  bool pending_ = false;
  bool stopped_ = false;
};
