#pragma once
// Awaiting cloud calls that were started together: every call is awaited to its end, and the
// first failure in start order is kept for the caller to raise once all are done.

#include <qcoro/qcorotask.h>
#include <exception>

#include "services/cloud/cloud_exchange_results.h"

class SyncTaskGroup {
 public:
  // The rows the cloud refused are counted; the run shows them beside the outbox conflicts.
  QCoro::Task<> takePush(QCoro::Task<PushResult> task, int& refusedRows);

  QCoro::Task<> take(QCoro::Task<> task) {
    try {
      co_await std::move(task);
    } catch (...) {
      keep(std::current_exception());
    }
  }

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
