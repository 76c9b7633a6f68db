// The pull of a sync run: the business tables one after another, each page merged as it comes,
// and the access rows; or the owner snapshot on a code-login device.
#include <QJsonDocument>
#include <utility>

#include "services/cloud/cloud_service.h"
#include "services/cloud/session_view.h"
#include "services/cloud/sync_log.h"
#include "services/local_storage_service.h"
#include "services/sync/business_row_kinds.h"
#include "services/sync/sync_paged_merge.h"
#include "services/sync/sync_run_state.h"
#include "services/sync/sync_service.h"
#include "services/sync/sync_task_group.h"

QCoro::Task<> SyncService::pull(RunState& run) {
  // Read again: the session may have changed while the run pushed.
  if (hooks_.session.isQRUser()) {
    OwnerSyncSnapshot snapshot = co_await cloud_.pullOwnerSnapshotForQR(run.ownerUid, run.since);
    // Changed access rows may open lists, and so may a session broader than the one before: what
    // the device lacks of them predates the cursor.
    if (!run.forceFullPull && run.since > _epoch() &&
        (snapshot.access.hasAccessTableRows() ||
         reopensLists(run.closedBefore, snapshot.closedLists))) {
      snapshot = co_await cloud_.pullOwnerSnapshotForQR(run.ownerUid, _epoch());
    }
    run.closedLists = std::move(snapshot.closedLists);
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
  // One table after another, in table order; only a fresh run's first request sets the cursor.
  PagedMerge mode = run.pullResume ? PagedMerge::counted : PagedMerge::firstOfRun;
  auto pullInTurn = [&](auto... list) -> QCoro::Task<> {
    ((co_await pullAndMergeTable(run, list, std::exchange(mode, PagedMerge::counted))), ...);
  };
  co_await std::apply(pullInTurn, kMergedRowLists);
}
