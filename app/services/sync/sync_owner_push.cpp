// An owner's device push: merge what changed in the cloud first, then push every table, the
// access rows, the stock the new sales took, and the items last.
#include "core/latin1_text.h"
#include "services/cloud/cloud_service.h"
#include "services/cloud/sync_log.h"
#include "services/local_storage_service.h"
#include "services/sync/business_state_hooks.h"
#include "services/sync/sync_paged_merge.h"
#include "services/sync/sync_run_state.h"
#include "services/sync/sync_service.h"
#include "services/sync/sync_task_group.h"

namespace {
using Latin1Text::s;
}  // namespace

QCoro::Task<bool> SyncService::ownerPush(RunState& run) {
  run.pushMarkCandidate = DateTime::now();
  run.pushCutoff = pushCutoff(run.ownerUid);
  co_await mergeRemoteBusinessChangesBeforePush(run);
  const BusinessRows changed = loadChangedRows(run.pushCutoff);
  const AccessRows changedAccess = hooks_.access.loadChanged(run.pushCutoff);

  // A reset made elsewhere while this run was getting ready: pushing now would bring the reset
  // data back. The next run clears and pulls instead.
  const std::optional<DateTime> lastResetAt = co_await cloud_.getLastResetAt(run.ownerUid);
  if (!run.resetExecuted && lastResetAt && *lastResetAt > run.since &&
      (!run.seenResetAt || *lastResetAt > *run.seenResetAt)) {
    qCWarning(syncLog).noquote() << "A reset appeared in the cloud during the run; nothing pushed";
    co_return false;
  }

  co_await pushTables(run, changed);
  co_await pushAccess(changedAccess);
  co_await pushStockDeltas(run);
  if (!changed.items.isEmpty()) {
    SyncTaskGroup items;
    co_await items.takePush(cloud_.pushItems(changed.items), run.refusedRows);
    items.raiseFirst();
  }
  run.pushed = true;
  co_return true;
}

QCoro::Task<> SyncService::mergeRemoteBusinessChangesBeforePush(RunState& run) {
  // Started together; each page merged as it comes. Not counted toward the cursor.
  const PagedMerge mode = PagedMerge::uncounted;
  SyncTaskGroup group;
  auto parties = group.take(pullAndMergeTable(run, &BusinessRows::parties, mode));
  auto customers = group.take(pullAndMergeTable(run, &BusinessRows::customers, mode));
  auto items = group.take(pullAndMergeTable(run, &BusinessRows::items, mode));
  auto purchases = group.take(pullAndMergeTable(run, &BusinessRows::purchases, mode));
  auto sales = group.take(pullAndMergeTable(run, &BusinessRows::sales, mode));
  auto payments = group.take(pullAndMergeTable(run, &BusinessRows::payments, mode));
  auto expenses = group.take(pullAndMergeTable(run, &BusinessRows::factoryExpenses, mode));
  auto entries = group.take(pullAndMergeTable(run, &BusinessRows::customerPaymentEntries, mode));
  auto employees = group.take(pullAndMergeTable(run, &BusinessRows::employees, mode));
  auto attendance = group.take(pullAndMergeTable(run, &BusinessRows::attendanceRecords, mode));
  auto months = group.take(pullAndMergeTable(run, &BusinessRows::salaryMonths, mode));
  auto batches = group.take(pullAndMergeTable(run, &BusinessRows::stockBatches, mode));
  auto movements = group.take(pullAndMergeTable(run, &BusinessRows::stockMovements, mode));
  auto prices = group.take(pullAndMergeTable(run, &BusinessRows::customerItemPrices, mode));
  auto edits = group.take(pullAndMergeTable(run, &BusinessRows::itemEditHistory, mode));
  auto balances = group.take(pullAndMergeTable(run, &BusinessRows::partyBalanceEntries, mode));
  co_await std::move(parties);
  co_await std::move(customers);
  co_await std::move(items);
  co_await std::move(purchases);
  co_await std::move(sales);
  co_await std::move(payments);
  co_await std::move(expenses);
  co_await std::move(entries);
  co_await std::move(employees);
  co_await std::move(attendance);
  co_await std::move(months);
  co_await std::move(batches);
  co_await std::move(movements);
  co_await std::move(prices);
  co_await std::move(edits);
  co_await std::move(balances);
  group.raiseFirst();
}

QCoro::Task<> SyncService::pushTables(RunState& run, const BusinessRows& changed) {
  SyncTaskGroup group;
  int& refused = run.refusedRows;
  auto parties = group.takePush(cloud_.pushParties(changed.parties), refused);
  auto purchases = group.takePush(cloud_.pushPurchases(changed.purchases), refused);
  auto customers = group.takePush(cloud_.pushCustomers(changed.customers), refused);
  auto sales = group.takePush(cloud_.pushSales(changed.sales), refused);
  auto payments = group.takePush(cloud_.pushPayments(changed.payments), refused);
  auto expenses = group.takePush(cloud_.pushFactoryExpenses(changed.factoryExpenses), refused);
  auto entries =
      group.takePush(cloud_.pushCustomerPaymentEntries(changed.customerPaymentEntries), refused);
  auto employees = group.takePush(cloud_.pushEmployees(changed.employees), refused);
  auto attendance =
      group.takePush(cloud_.pushAttendanceRecords(changed.attendanceRecords), refused);
  auto months = group.takePush(cloud_.pushSalaryMonths(changed.salaryMonths), refused);
  auto batches = group.takePush(cloud_.pushStockBatches(changed.stockBatches), refused);
  auto movements = group.takePush(cloud_.pushStockMovements(changed.stockMovements), refused);
  auto prices = group.takePush(cloud_.pushCustomerItemPrices(changed.customerItemPrices), refused);
  auto edits = group.takePush(cloud_.pushItemEditHistory(changed.itemEditHistory), refused);
  auto balances =
      group.take(cloud_.pushPartyBalanceEntries(changed.partyBalanceEntries, run.ownerUid));
  const std::optional<QString> local =
      store_.loadUserSetting(run.ownerUid, s("settings_local_updated_at"));
  const std::optional<DateTime> localAt = local ? DateTime::parse(*local) : std::nullopt;
  std::optional<QCoro::Task<>> settings;
  if (localAt && *localAt > run.pushCutoff) {
    settings.emplace(group.take(hooks_.state.pushSettingsToCloud(true)));
  }
  co_await std::move(parties);
  co_await std::move(purchases);
  co_await std::move(customers);
  co_await std::move(sales);
  co_await std::move(payments);
  co_await std::move(expenses);
  co_await std::move(entries);
  co_await std::move(employees);
  co_await std::move(attendance);
  co_await std::move(months);
  co_await std::move(batches);
  co_await std::move(movements);
  co_await std::move(prices);
  co_await std::move(edits);
  co_await std::move(balances);
  if (settings) co_await std::move(*settings);
  group.raiseFirst();
}

QCoro::Task<> SyncService::pushAccess(const AccessRows& changed) {
  // Each is tried; the first failure fails the run afterwards, so the cursor never moves past
  // rows that did not reach the cloud.
  SyncTaskGroup group;
  co_await group.take(hooks_.access.pushLoginTokens(changed.loginTokens));
  co_await group.take(hooks_.access.pushRoles(changed.roles));
  co_await group.take(hooks_.access.pushAppUsers(changed.appUsers));
  co_await group.take(hooks_.access.pushRolePermissions(changed.rolePermissions));
  co_await group.take(hooks_.access.pushUserPermissionOverrides(changed.userPermissionOverrides));
  group.raiseFirst();
}

QCoro::Task<> SyncService::pushStockDeltas(RunState& run) {
  // Every sale whose stock went out here but not yet in the cloud, not only this run's: a
  // failed call is tried again. A failure fails the run before the items go, since items
  // pushed with the sold quantity and a delta applied later would take the stock twice.
  QList<Sale> sales = store_.loadSalesAwaitingCloudStock();
  if (sales.isEmpty()) co_return;
  co_await cloud_.applyStockDeltas(sales, run.ownerUid);
  const DateTime now = DateTime::now();
  for (Sale& sale : sales) {
    sale.cloudStockApplied = true;
    sale.updatedAt = now;
  }
  store_.saveSales(sales);
  SyncTaskGroup group;
  co_await group.takePush(cloud_.pushSales(sales), run.refusedRows);
  group.raiseFirst();
}
