// The pull of a sync run: the business tables one after another and the access rows, or the
// owner snapshot on a code-login device.
#include "services/cloud/cloud_service.h"
#include "services/cloud/session_view.h"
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
  run.pulled = co_await pullBusinessTables(run.ownerUid, run.since, &run.serverTime);
  run.pulledAccess = co_await hooks_.access.pull(run.ownerUid, run.since);
}

QCoro::Task<BusinessRows> SyncService::pullBusinessTables(QString owner, DateTime since,
                                                          std::optional<DateTime>* serverTime) {
  // One table after another; the first request's server time becomes the cursor.
  BusinessRows rows;
  SyncTaskGroup group;
  co_await group.takePull(cloud_.pullParties(owner, since), rows.parties, serverTime);
  group.raiseFirst();
  co_await group.takePull(cloud_.pullCustomers(owner, since), rows.customers);
  group.raiseFirst();
  co_await group.takePull(cloud_.pullItems(owner, since), rows.items);
  group.raiseFirst();
  co_await group.takePull(cloud_.pullPurchases(owner, since), rows.purchases);
  group.raiseFirst();
  co_await group.takePull(cloud_.pullSales(owner, since), rows.sales);
  group.raiseFirst();
  co_await group.takePull(cloud_.pullPayments(owner, since), rows.payments);
  group.raiseFirst();
  co_await group.takePull(cloud_.pullFactoryExpenses(owner, since), rows.factoryExpenses);
  group.raiseFirst();
  co_await group.takePull(cloud_.pullCustomerPaymentEntries(owner, since),
                          rows.customerPaymentEntries);
  group.raiseFirst();
  co_await group.takePull(cloud_.pullEmployees(owner, since), rows.employees);
  group.raiseFirst();
  co_await group.takePull(cloud_.pullAttendanceRecords(owner, since), rows.attendanceRecords);
  group.raiseFirst();
  co_await group.takePull(cloud_.pullSalaryMonths(owner, since), rows.salaryMonths);
  group.raiseFirst();
  co_await group.takePull(cloud_.pullStockBatches(owner, since), rows.stockBatches);
  group.raiseFirst();
  co_await group.takePull(cloud_.pullStockMovements(owner, since), rows.stockMovements);
  group.raiseFirst();
  co_await group.takePull(cloud_.pullCustomerItemPrices(owner, since), rows.customerItemPrices);
  group.raiseFirst();
  co_await group.takePull(cloud_.pullItemEditHistory(owner, since), rows.itemEditHistory);
  group.raiseFirst();
  co_await group.takePull(cloud_.pullPartyBalanceEntries(owner, since), rows.partyBalanceEntries);
  group.raiseFirst();
  co_return rows;
}
