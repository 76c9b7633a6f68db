// An owner's device push: merge what changed in the cloud first, then push every table, the
// access rows, the stock the new sales took, and the items last.
#include <array>
#include <tuple>

#include "core/latin1_text.h"
#include "services/cloud/cloud_service.h"
#include "services/cloud/sync_log.h"
#include "services/local_storage_service.h"
#include "services/sync/business_row_kinds.h"
#include "services/sync/business_state_hooks.h"
#include "services/sync/held_rows.h"
#include "services/sync/owed_rows.h"
#include "services/sync/sync_paged_merge.h"
#include "services/sync/sync_run_state.h"
#include "services/sync/sync_service.h"
#include "services/sync/sync_task_group.h"

namespace {
using Latin1Text::s;

// One pushed kind of business row: its list in BusinessRows and the cloud call that pushes it.
template <class T>
struct PushedKind {
  QList<T> BusinessRows::*rows;
  QCoro::Task<PushResult> (CloudService::*push)(QList<T>);
};

template <class T>
constexpr PushedKind<T> pushed(QList<T> BusinessRows::*rows,
                               QCoro::Task<PushResult> (CloudService::*push)(QList<T>)) {
  return {rows, push};
}

using C = CloudService;
using R = BusinessRows;

// The kinds pushed together, in the order their pushes start. Items go last on their own, after
// the stock deltas; party balances are pushed with their owner (pushTables).
const auto kPushedKinds = std::make_tuple(
    pushed(&R::parties, &C::pushParties), pushed(&R::purchases, &C::pushPurchases),
    pushed(&R::customers, &C::pushCustomers), pushed(&R::sales, &C::pushSales),
    pushed(&R::payments, &C::pushPayments), pushed(&R::factoryExpenses, &C::pushFactoryExpenses),
    pushed(&R::customerPaymentEntries, &C::pushCustomerPaymentEntries),
    pushed(&R::employees, &C::pushEmployees),
    pushed(&R::attendanceRecords, &C::pushAttendanceRecords),
    pushed(&R::salaryMonths, &C::pushSalaryMonths), pushed(&R::stockBatches, &C::pushStockBatches),
    pushed(&R::stockMovements, &C::pushStockMovements),
    pushed(&R::customerItemPrices, &C::pushCustomerItemPrices),
    pushed(&R::itemEditHistory, &C::pushItemEditHistory));

// Starts one push per kind, in table order, of that kind's rows in `changed`.
auto startPushes(SyncTaskGroup& group, CloudService& cloud, const BusinessRows& changed,
                 PushTally& tally) {
  return std::apply(
      [&](const auto&... each) {
        return std::array<QCoro::Task<>, sizeof...(each)>{
            group.takePush((cloud.*each.push)(changed.*each.rows), tally)...};
      },
      kPushedKinds);
}
}  // namespace

QCoro::Task<bool> SyncService::ownerPush(RunState& run) {
  run.pushMarkCandidate = DateTime::now();
  run.pushCutoff = pushCutoff(run.ownerUid);
  co_await mergeRemoteBusinessChangesBeforePush(run);
  BusinessRows changed = loadRowsToPush(run);
  run.sent = OwedRows::idsOf(changed);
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
    co_await items.takePush(cloud_.pushItems(changed.items), run.pushTally);
    items.raiseFirst();
  }
  run.pushed = true;
  co_return true;
}

QCoro::Task<> SyncService::mergeRemoteBusinessChangesBeforePush(RunState& run) {
  // Started together; each page merged as it comes. Not counted toward the cursor.
  const PagedMerge mode = PagedMerge::uncounted;
  SyncTaskGroup group;
  // A braced list starts them left to right, in table order.
  auto merges = std::apply(
      [&](auto... list) {
        return std::array<QCoro::Task<>, sizeof...(list)>{
            group.take(pullAndMergeTable(run, list, mode))...};
      },
      kMergedRowLists);
  for (QCoro::Task<>& merge : merges) co_await std::move(merge);
  group.raiseFirst();
}

QCoro::Task<> SyncService::pushTables(RunState& run, const BusinessRows& changed) {
  SyncTaskGroup group;
  auto pushes = startPushes(group, cloud_, changed, run.pushTally);
  auto balances =
      group.take(cloud_.pushPartyBalanceEntries(changed.partyBalanceEntries, run.ownerUid));
  const std::optional<DateTime> settingsChangedAt = settingsToPush(run);
  std::optional<QCoro::Task<>> settings;
  if (settingsChangedAt) settings.emplace(group.take(hooks_.state.pushSettingsToCloud(true)));
  for (QCoro::Task<>& push : pushes) co_await std::move(push);
  co_await std::move(balances);
  if (settings) co_await std::move(*settings);
  group.raiseFirst();
  if (settingsChangedAt) noteSettingsPushed(run.ownerUid, *settingsChangedAt);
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
  BusinessRows awaiting;
  awaiting.sales = store_.loadSalesAwaitingCloudStock();
  // A held sale's delta waits with it, and so do its items (holdItemsOfHeldSales).
  dropHeldById(awaiting, run.held.ids);
  QList<Sale> sales = std::move(awaiting.sales);
  if (sales.isEmpty()) co_return;
  co_await cloud_.applyStockDeltas(sales, run.ownerUid);
  const DateTime now = DateTime::now();
  for (Sale& sale : sales) {
    sale.cloudStockApplied = true;
    sale.updatedAt = now;
  }
  store_.saveSales(sales);
  SyncTaskGroup group;
  co_await group.takePush(cloud_.pushSales(sales), run.pushTally);
  group.raiseFirst();
}
