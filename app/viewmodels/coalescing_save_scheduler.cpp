/*
 * Loops over the save instead of nesting it: a request made while save_ runs only sets pending_,
 * which the loop tests afterwards.
 */
#include "viewmodels/coalescing_save_scheduler.h"

void CoalescingSaveScheduler::request() {
  if (stopped_) return;
  if (saving_) {
    pending_ = true;
    return;
  }
  saving_ = true;
  do {
    // Cleared before the save, so that a request made during it survives to the loop's test.
    pending_ = false;
    try {
      save_();
    } catch (...) {
      // Without this reset, later requests would only set pending_ and no save would run again.
      saving_ = false;
      throw;
    }
  } while (pending_ && !stopped_);
  saving_ = false;
}
