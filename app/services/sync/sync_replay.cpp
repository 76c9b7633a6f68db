// The outbox replay step of a sync run: open rows go to "apply_mutation" first in, first out,
// and the first refusal marks its row conflicted while the run goes on. A row the cloud did not
// answer for stays pending and fails the run, so that the next run sends it again. A session
// sends only the rows of its own user: rows left by a user whose access ended stay unsent. A
// staff run sends the rows each change wrote right after the cloud applied it.
#include "services/cloud/business_mutation_replay_exception.h"
#include "services/cloud/cloud_refusal.h"
#include "services/cloud/cloud_service.h"
#include "services/cloud/session_view.h"
#include "services/cloud/sync_log.h"
#include "services/local_storage_service.h"
#include "services/sync/command_refusal_text.h"
#include "services/sync/held_rows.h"
#include "services/sync/outbox_status.h"
#include "services/sync/owed_rows.h"
#include "services/sync/session_actor.h"
#include "services/sync/sync_run_state.h"
#include "services/sync/sync_service.h"

namespace {

// The open rows this session's own user made, in replay order. A row that wrote a held row waits:
// what it stands for cannot reach the cloud before the held row does, and the row is marked sent
// only once it has.
QList<BusinessMutationOutbox> ownOpenRows(LocalStorageService& store, const SessionView& session,
                                          const QString& ownerUid, const HeldRows& held) {
  const QString actor = sessionActorUid(session, ownerUid);
  QList<BusinessMutationOutbox> rows = store.loadOpenBusinessMutations();
  rows.removeIf([&](const BusinessMutationOutbox& row) {
    return row.actorUid != actor ||
           (!held.isEmpty() && held.holdsAnyOf(LocalStorageService::rowsWrittenBy(row)));
  });
  return rows;
}

}  // namespace

QList<BusinessMutationOutbox> SyncService::ownOpenChanges(const QString& ownerUid,
                                                          const HeldRows& held) {
  return ownOpenRows(store_, hooks_.session, ownerUid, held);
}

QCoro::Task<> SyncService::sendRowsOfChange(RunState& run, const BusinessMutationOutbox& change) {
  BusinessRows rows = takeById(run.rowsOfOpenChanges, LocalStorageService::rowsWrittenBy(change));
  if (OwedRows::idsOf(rows).isEmpty()) co_return;
  run.sent = OwedRows::united(run.sent, OwedRows::idsOf(rows));
  rows.partyBalanceEntries = run.rowsOfOpenChanges.partyBalanceEntries;
  if (!co_await pushStaffRows(run, std::move(rows))) run.rowsRefused = true;
}

QCoro::Task<> SyncService::replayOutbox(RunState& run) {
  QList<BusinessMutationOutbox> rows = ownOpenChanges(run.ownerUid, run.held);
  if (rows.isEmpty() || run.readOnly) co_return;
  if (!run.codeLogin) {
    // An owner's sales travel in the sales table push of this same run.
    QStringList saleSaves;
    QList<BusinessMutationOutbox> others;
    for (const BusinessMutationOutbox& row : rows) {
      if (row.commandType == QLatin1String("sale.save")) {
        saleSaves.append(row.commandUuid);
      } else {
        others.append(row);
      }
    }
    if (!saleSaves.isEmpty()) store_.markBusinessMutationsSynced(saleSaves);
    rows = others;
    if (rows.isEmpty()) co_return;
  }
  std::optional<BusinessMutationReplayException> stopped;
  QStringList applied;
  try {
    for (const BusinessMutationOutbox& row : rows) {
      QList<BusinessMutationOutbox> one;
      one.append(row);
      applied.append(co_await cloud_.pushBusinessMutations(
          std::move(one),
          [this](const QString& uuid) { store_.markBusinessMutationAttempted(uuid); }));
      if (run.codeLogin) co_await sendRowsOfChange(run, row);
    }
  } catch (const BusinessMutationReplayException& refusal) {
    stopped = refusal;
  }
  run.appliedCommandUuids.append(applied);
  if (!stopped) co_return;
  if (!stopped->isRefusal()) {
    // The rows before it did reach the cloud; the run ends here and would not mark them.
    store_.markBusinessMutationsSynced(run.appliedCommandUuids);
    throw *stopped;
  }
  qCWarning(syncLog).noquote() << "The cloud refused a business command:" << stopped->toString();
  if (run.codeLogin && stopped->reason() == QLatin1String("forbidden")) {
    // The session ended, not the command: it stays pending for the next session to send.
    store_.markBusinessMutationsSynced(run.appliedCommandUuids);
    throw StaffSessionEnded(QStringLiteral("apply_mutation rejected: forbidden"));
  }
  store_.markBusinessMutationConflicted(stopped->commandUuid(), stopped->reason());
  if (hooks_.outboxStatus) {
    QString commandType;
    for (const BusinessMutationOutbox& row : rows) {
      if (row.commandUuid == stopped->commandUuid()) commandType = row.commandType;
    }
    hooks_.outboxStatus->noteRefusal(commandRefusalText(commandType, stopped->reason()));
  }
}
