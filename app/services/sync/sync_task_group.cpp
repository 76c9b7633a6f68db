/*
 * Awaits a push and turns its answer into log warnings and tally counts, while a failure is kept
 * for raiseFirst() instead of being thrown from here.
 */
#include "services/sync/sync_task_group.h"

#include "services/cloud/sync_log.h"

QCoro::Task<> SyncTaskGroup::takePush(QCoro::Task<PushResult> task, PushTally& tally) {
  try {
    const PushResult result = co_await std::move(task);
    for (const RefusedCloudRow& refused : result.refused) {
      qCWarning(syncLog).noquote()
          << "The cloud refused" << refused.table << "row" << refused.key << "-" << refused.reason;
    }
    // Added rather than assigned, so several pushes can share one tally; a push that throws while
    // awaited adds nothing to it.
    tally.refusedRows += static_cast<int>(result.refused.size());
    noteNotApplied(result.notApplied, tally);
  } catch (...) {
    keep(std::current_exception());
  }
}

void SyncTaskGroup::noteNotApplied(const QList<NotAppliedCloudRow>& rows, PushTally& tally) {
  for (const NotAppliedCloudRow& row : rows) {
    qCWarning(syncLog).noquote() << "The cloud did not apply" << row.table << "row" << row.key
                                 << "- it holds a newer copy or a deletion, which the pull "
                                    "brings here";
  }
  tally.notAppliedRows += static_cast<int>(rows.size());
}
