#pragma once
// Awaiting cloud calls that were started together: every call is awaited to its end, and the
// first failure in start order is kept for the caller to raise once all are done.

#include <qcoro/qcorotask.h>
#include <exception>

#include "services/cloud/cloud_exchange_results.h"

// What the cloud said of the rows a run pushed, beyond storing them.
struct PushTally {
  // Refused and left out; the run shows them beside the outbox conflicts.
  int refusedRows = 0;
  // Not applied because the cloud holds a newer copy or a deletion, which the run's pull brings.
  int notAppliedRows = 0;
};

class SyncTaskGroup {
 public:
  // The rows the cloud refused or did not apply are logged and counted.
  QCoro::Task<> takePush(QCoro::Task<PushResult> task, PushTally& tally);

  QCoro::Task<> take(QCoro::Task<> task) {
    try {
      co_await std::move(task);
    } catch (...) {
      keep(std::current_exception());
    }
  }

  static void noteNotApplied(const QList<NotAppliedCloudRow>& rows, PushTally& tally);

  // Raises the first failure kept, when any.
  void raiseFirst() const {
    if (firstError_) std::rethrow_exception(firstError_);
  }

 private:
  void keep(std::exception_ptr error) {
    if (!firstError_) firstError_ = std::move(error);
  }

  std::exception_ptr firstError_;
};
