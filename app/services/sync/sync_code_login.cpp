// A staff (code-login) device's exchange: the delta of the rows it changed, then the outbox
// replay, then its settings; its pull is the owner snapshot. The rows no open change of this
// session wrote go first; each open change's rows go right after the cloud applied it, before
// the next change. So a sale, which takes its stock in the cloud from the batches there, finds
// the purchase this device made before it, and a customer it named; and a change the replay
// does not reach (a passing failure, an earlier change refused, the session ended) leaves none
// of its rows in the cloud, where they would stand without it.
#include "core/latin1_text.h"
#include "services/cloud/cloud_service.h"
#include "services/cloud/session_view.h"
#include "services/local_storage_service.h"
#include "services/sync/business_state_hooks.h"
#include "services/sync/held_rows.h"
#include "services/sync/owed_rows.h"
#include "services/sync/permission_hooks.h"
#include "services/sync/sync_run_state.h"
#include "services/sync/sync_service.h"
#include "services/sync/sync_task_group.h"

namespace {

using Latin1Text::s;

// Rights that let a staff device send stock rows, asked in this order. Module accesses are not
// among them: a view right derives them, and the server refuses stock rows from a viewer.
const char* const kStockRights[] = {"purchases.create", "purchases.update", "purchases.delete",
                                    "inventory.update", "inventory.adjust"};

// The rights under which the cloud takes a table's rows from a staff device; it refuses every
// row of a table the session holds none of, so the device sends none but its own pending deletes,
// which need no right.
const char* const kPartyRights[] = {"parties.create", "parties.update", "parties.delete"};
const char* const kCustomerRights[] = {"customers.create", "customers.update", "customers.delete"};
const char* const kPurchaseRights[] = {"purchases.create", "purchases.update", "purchases.delete"};
const char* const kPaymentRights[] = {"payments.create", "payments.delete"};
const char* const kExpenseRights[] = {"expenses.create", "expenses.delete"};
const char* const kEmployeeRights[] = {"employees.create", "employees.update", "employees.delete",
                                       "employees.manage"};
const char* const kAttendanceRights[] = {"attendance.mark"};
const char* const kSalaryRights[] = {"salary.process"};
const char* const kItemHistoryRights[] = {"inventory.update", "inventory.adjust",
                                          "purchases.create", "purchases.update"};

template <class R>
void keepOwnPendingDeletes(QList<R>& rows, const QString& userId) {
  rows.removeIf([&](const R& row) {
    return row.reviewStatus != 1 || row.createdByUserId.value_or(QString()) != userId;
  });
}

}  // namespace

QCoro::Task<> SyncService::codeLoginPush(RunState& run) {
  run.pushMarkCandidate = DateTime::now();
  run.pushCutoff = pushCutoff(run.ownerUid);

  // 1. The delta of the rows this device changed.
  bool stockRights = false;
  for (const char* right : kStockRights) {
    if (hooks_.permissions.hasPermission(QLatin1String(right))) {
      stockRights = true;
      break;
    }
  }
  const DateTime cutoff = run.pushCutoff;
  BusinessRows delta;
  if (stockRights) {
    delta.items = store_.loadAllItemsForSync(cutoff);
    delta.stockBatches = store_.loadAllStockBatchesForSync(cutoff);
    delta.stockMovements = store_.loadAllStockMovementsForSync(cutoff);
  }
  delta.parties = store_.loadAllPartiesForSync(cutoff);
  delta.customers = store_.loadAllCustomersForSync(cutoff);
  delta.purchases = store_.loadAllPurchasesForSync(cutoff);
  delta.payments = store_.loadAllPaymentsForSync(cutoff);
  delta.factoryExpenses = store_.loadAllFactoryExpensesForSync(cutoff);
  delta.employees = store_.loadAllEmployeesForSync(cutoff);
  delta.attendanceRecords = store_.loadAllAttendanceForSync(cutoff);
  delta.salaryMonths = store_.loadAllSalaryMonthsForSync(cutoff);
  delta.itemEditHistory = store_.loadAllItemEditHistoryForSync(cutoff);
  delta.partyBalanceEntries = store_.loadAllPartyBalanceEntriesForSync();
  run.owedGone = OwedRows::loadInto(store_, run.owedBefore, delta);
  // Owed rows of the kinds this session never sends stay owed for one that does.
  delta.sales.clear();
  delta.customerPaymentEntries.clear();
  delta.customerItemPrices.clear();
  if (!stockRights) {
    delta.items.clear();
    delta.stockBatches.clear();
    delta.stockMovements.clear();
  }
  dropHeldById(delta, run.held.ids);

  const QString tokenUserId = hooks_.session.qrTokenUserId().value_or(QString());
  const auto holdsAny = [&](const auto& rights) {
    for (const char* right : rights) {
      if (hooks_.permissions.hasPermission(QLatin1String(right))) return true;
    }
    return false;
  };
  if (!holdsAny(kPartyRights)) keepOwnPendingDeletes(delta.parties, tokenUserId);
  if (!holdsAny(kCustomerRights)) keepOwnPendingDeletes(delta.customers, tokenUserId);
  if (!holdsAny(kPurchaseRights)) keepOwnPendingDeletes(delta.purchases, tokenUserId);
  if (!holdsAny(kPaymentRights)) keepOwnPendingDeletes(delta.payments, tokenUserId);
  if (!holdsAny(kExpenseRights)) keepOwnPendingDeletes(delta.factoryExpenses, tokenUserId);
  if (!holdsAny(kEmployeeRights)) keepOwnPendingDeletes(delta.employees, tokenUserId);
  if (!holdsAny(kAttendanceRights)) keepOwnPendingDeletes(delta.attendanceRecords, tokenUserId);
  if (!holdsAny(kSalaryRights)) keepOwnPendingDeletes(delta.salaryMonths, tokenUserId);
  if (!holdsAny(kItemHistoryRights)) delta.itemEditHistory.clear();
  // Every open change of this session's user, those waiting on held rows too.
  RowIdsByTable ofOpenChanges;
  for (const BusinessMutationOutbox& change : ownOpenChanges(run.ownerUid, HeldRows{})) {
    ofOpenChanges = OwedRows::united(ofOpenChanges, LocalStorageService::rowsWrittenBy(change));
  }
  run.rowsOfOpenChanges = takeById(delta, ofOpenChanges);
  run.rowsOfOpenChanges.partyBalanceEntries = delta.partyBalanceEntries;
  run.sent = OwedRows::idsOf(delta);
  const bool accepted = co_await pushStaffRows(run, std::move(delta));

  // 2. The outbox replay, each change's rows after it; also after a refused delta, so that
  // commands never wait on rows the cloud will not take.
  co_await replayOutbox(run);
  // The rows of changes the replay did not reach stay owed, for the run that sends the change.
  run.rowsOfOpenChanges.partyBalanceEntries.clear();
  run.held.ids = OwedRows::united(run.held.ids, OwedRows::idsOf(run.rowsOfOpenChanges));
  if (!accepted || run.rowsRefused) throw AppError(s("QR delta push rejected by server"));

  // 3. Settings. The cloud takes them only from a session that may edit them; a change another
  // sign-in made stays owed to one that may.
  const std::optional<DateTime> settingsChangedAt = settingsToPush(run);
  if (settingsChangedAt && hooks_.permissions.hasPermission(QStringLiteral("settings.edit"))) {
    co_await hooks_.state.pushSettingsToCloud(true);
    noteSettingsPushed(run.ownerUid, *settingsChangedAt);
  }
  run.pushed = true;
}

QCoro::Task<bool> SyncService::pushStaffRows(RunState& run, BusinessRows rows) {
  PushResult outcome;
  const bool accepted = co_await cloud_.pushOwnerDeltaForQR(
      hooks_.session.qrTokenUserId().value_or(QString()), run.ownerUid,
      hooks_.session.qrToken().value_or(QString()), std::move(rows), &outcome);
  run.pushTally.refusedRows += static_cast<int>(outcome.refused.size());
  SyncTaskGroup::noteNotApplied(outcome.notApplied, run.pushTally);
  co_return accepted;
}
