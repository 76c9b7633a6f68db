// The pull of a sync run: the business tables one after another, each page merged as it comes,
// and the access rows; or the owner snapshot on a code-login device.
#include <QJsonDocument>

#include "services/cloud/cloud_service.h"
#include "services/cloud/session_view.h"
#include "services/cloud/sync_log.h"
#include "services/local_storage_service.h"
#include "services/sync/sync_paged_merge.h"
#include "services/sync/sync_run_state.h"
#include "services/sync/sync_service.h"
#include "services/sync/sync_task_group.h"

QCoro::Task<> SyncService::pull(RunState& run) {
  // Read again: the session may have changed while the run pushed.
  if (hooks_.session.isQRUser()) {
    OwnerSyncSnapshot snapshot = co_await cloud_.pullOwnerSnapshotForQR(run.ownerUid, run.since);
    if (!run.forceFullPull && run.since > _epoch() && snapshot.access.hasAccessTableRows()) {
      snapshot = co_await cloud_.pullOwnerSnapshotForQR(run.ownerUid, _epoch());
    }
    run.pulled = std::move(snapshot.rows);
    run.pulledAccess = std::move(snapshot.access);
    run.settings = std::move(snapshot.userSettings);
    run.serverTime = snapshot.serverTime;
    co_return;
  }
  co_await pullBusinessTables(run);
  run.pulledAccess = co_await hooks_.access.pull(run.ownerUid, run.since);
}

QCoro::Task<> SyncService::pullBusinessTables(RunState& run) {
  const QString positionKey = pullPositionKey(run.ownerUid);
  const std::optional<QString> saved = store_.loadAppSetting(positionKey);
  std::optional<SyncPullPosition> position =
      saved ? SyncPullPosition::fromText(*saved) : std::nullopt;
  // A position belongs to the cursor it was read from, and to data not cleared since.
  if (position && position->since == run.since && !run.forceFullPull && !run.resetExecuted &&
      !run.clearedLocally) {
    qCInfo(syncLog).noquote() << "The pull reads on after" << position->table << "row"
                              << QJsonDocument(position->afterKey).toJson(QJsonDocument::Compact);
    run.pullResume = position;
    run.serverTime = position->serverTime;
    run.pullResumed = true;
  } else if (saved) {
    store_.removeAppSetting(positionKey);
  }
  co_await pullEachBusinessTable(run);
  if (run.pullResume) {
    // The position named no table of this pull: nothing was read; read everything.
    run.pullResume.reset();
    run.pullResumed = false;
    run.serverTime.reset();
    store_.removeAppSetting(positionKey);
    co_await pullEachBusinessTable(run);
  }
}

QCoro::Task<> SyncService::pullEachBusinessTable(RunState& run) {
  // One table after another, in the order the merge has always taken.
  const PagedMerge first = run.pullResume ? PagedMerge::counted : PagedMerge::firstOfRun;
  const PagedMerge rest = PagedMerge::counted;
  co_await pullAndMergeTable(run, &BusinessRows::parties, first);
  co_await pullAndMergeTable(run, &BusinessRows::customers, rest);
  co_await pullAndMergeTable(run, &BusinessRows::items, rest);
  co_await pullAndMergeTable(run, &BusinessRows::purchases, rest);
  co_await pullAndMergeTable(run, &BusinessRows::sales, rest);
  co_await pullAndMergeTable(run, &BusinessRows::payments, rest);
  co_await pullAndMergeTable(run, &BusinessRows::factoryExpenses, rest);
  co_await pullAndMergeTable(run, &BusinessRows::customerPaymentEntries, rest);
  co_await pullAndMergeTable(run, &BusinessRows::employees, rest);
  co_await pullAndMergeTable(run, &BusinessRows::attendanceRecords, rest);
  co_await pullAndMergeTable(run, &BusinessRows::salaryMonths, rest);
  co_await pullAndMergeTable(run, &BusinessRows::stockBatches, rest);
  co_await pullAndMergeTable(run, &BusinessRows::stockMovements, rest);
  co_await pullAndMergeTable(run, &BusinessRows::customerItemPrices, rest);
  co_await pullAndMergeTable(run, &BusinessRows::itemEditHistory, rest);
  co_await pullAndMergeTable(run, &BusinessRows::partyBalanceEntries, rest);
}
