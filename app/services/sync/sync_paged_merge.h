#pragma once
// One business table pulled page by page, each page merged into the store as it comes, so the
// run never holds a whole table. For the files that hold the run's pulls.

#include "services/cloud/cloud_service.h"
#include "services/local_storage_service.h"
#include "services/sync/sync_run_state.h"
#include "services/sync/sync_service.h"

template <class T>
QCoro::Task<> SyncService::pullAndMergeTable(RunState& run, QList<T> BusinessRows::*list,
                                             PagedMerge mode) {
  const QString table = CloudService::pullTableName<T>();
  PullPages<T> pages;
  if (mode != PagedMerge::uncounted && run.pullResume) {
    // Tables before the position were merged whole by the run that stopped.
    if (run.pullResume->table != table) co_return;
    pages.startAfter = run.pullResume->afterKey;
    run.pullResume.reset();
  }
  pages.onPage = [&](QList<T>& records, const PulledPageEnd& end) {
    // The first request's server time is the cursor: every later change is stamped after it.
    if (mode == PagedMerge::firstOfRun) run.serverTime = end.serverTime;
    BusinessRows page;
    page.*list = std::move(records);
    mergeBusinessRows(page, run.codeLogin, run.mergedKeys, run.held);
    if (mode != PagedMerge::uncounted && !end.afterKey.isEmpty()) {
      const SyncPullPosition position{run.since, run.serverTime, table, end.afterKey};
      store_.saveAppSetting(pullPositionKey(run.ownerUid), position.toText());
    }
  };
  co_await cloud_.pullPaged<T>(run.ownerUid, run.since, std::move(pages));
}
