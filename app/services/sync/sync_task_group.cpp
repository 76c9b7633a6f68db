#include "services/sync/sync_task_group.h"

#include "services/cloud/sync_log.h"

QCoro::Task<> SyncTaskGroup::takePush(QCoro::Task<PushResult> task, int& refusedRows) {
  try {
    const PushResult result = co_await std::move(task);
    for (const RefusedCloudRow& refused : result.refused) {
      qCWarning(syncLog).noquote()
          << "The cloud refused" << refused.table << "row" << refused.key << "-" << refused.reason;
    }
    refusedRows += static_cast<int>(result.refused.size());
  } catch (...) {
    keep(std::current_exception());
  }
}
