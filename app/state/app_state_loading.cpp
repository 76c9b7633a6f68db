// Filling the working set: the start-up load, the reload after a sync or merge, binding a user,
// and emptying the working set.
#include <QLoggingCategory>
#include <QTimer>

#include "core/detached.h"
#include "core/release_off_thread.h"
#include "services/batch_query_service.h"
#include "services/cloud/session_view.h"
#include "services/cloud/sync_log.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/working_set_journal.h"

namespace {
// Attendance and salary months are read with the sync load, deleted rows included.
DateTime staffCutoff() { return DateTime::local(2000, 1, 1); }

// Every load of the working set, into a fresh set so that a failing load leaves the held one
// as it was.
WorkingSet loadWorkingSet(LocalStorageService& store, bool withEditHistory) {
  WorkingSet loaded;
  // The large tables first: they are read side by side.
  LocalStorageService::SalesAndStock salesAndStock = store.loadSalesAndStock();
  loaded.sales = std::move(salesAndStock.sales);
  loaded.stockBatches = std::move(salesAndStock.stockBatches);
  loaded.stockMovements = std::move(salesAndStock.stockMovements);
  loaded.parties = store.loadParties();
  loaded.purchases = store.loadPurchases();
  loaded.payments = store.loadPayments();
  loaded.items = store.loadItems();
  loaded.partyBalances = store.loadPartyBalances();
  loaded.customers = store.loadCustomers();
  loaded.customerPayments = store.loadCustomerPayments();
  loaded.factoryExpenses = store.loadFactoryExpenses();
  loaded.employees = store.loadEmployees();
  loaded.attendanceRecords = store.loadAllAttendanceForSync(staffCutoff());
  loaded.salaryMonths = store.loadAllSalaryMonthsForSync(staffCutoff());
  if (withEditHistory) loaded.itemEditHistory = store.loadItemEditHistory();
  loaded.customerItemPrices = store.loadCustomerItemPrices();
  return loaded;
}
}  // namespace

void AppState::_takeLoadedWorkingSet(WorkingSet loaded) {
  // A load inside a write replaces every list: a failure puts back the set it replaced.
  if (journal_) journal_->keepEverything(ws_);
  // What the outbox says of the records is counted again with them.
  unsentDigestToCheck_ = true;
  releaseOffThread(std::exchange(ws_, std::move(loaded)));
  persistedPartyBalances_ = ws_.partyBalances;
  ws_.rebuildIndexes();
  _rebuildCustomerItemPriceMap();
}

void AppState::initializeFromStorage() {
  LocalStorageService& store = storage();
  try {
    store.init();
    const QString owner = _ownerUidOrEmpty();
    if (owner.isEmpty()) return;
    store.setScope(owner);
    // Only a complete load replaces the working set: half a book would show wrong stock and
    // balances, and the next write would store them.
    _takeLoadedWorkingSet(loadWorkingSet(store, true));
    startupError_.reset();
    _backfillCustomerItemPricesIfNeeded();
    repairStockBatchRemainders();
    refreshDerivedState();
  } catch (const std::exception& error) {
    startupError_ = QString::fromUtf8(error.what());
    qCWarning(syncLog) << "loading the working set failed:" << error.what();
  }
}

void AppState::refreshLocalState() {
  LocalStorageService& store = storage();
  store.init();
  const QString owner = _ownerUidOrEmpty();
  if (owner.isEmpty()) return;
  store.setScope(owner);
  WorkingSet loaded = loadWorkingSet(store, false);
  loaded.itemEditHistory = ws_.itemEditHistory;
  for (auto it = loaded.partyBalances.begin(); it != loaded.partyBalances.end(); ++it) {
    if (*it < 0) *it = 0;
  }
  _takeLoadedWorkingSet(std::move(loaded));
  _backfillCustomerItemPricesIfNeeded();
  refreshDerivedState();
}

void AppState::bindUser(const QString& userId, bool triggerSync) {
  const QString id = userId.trimmed();
  if (id.isEmpty()) return;
  const std::optional<QString> sessionOwner =
      ports_.session ? ports_.session->syncOwnerUid() : std::nullopt;
  const QString scope = sessionOwner ? *sessionOwner : id;
  if (isOfflineMode_ && !_ownerUidOrEmpty().isEmpty()) {
    pendingGuestOwnerUid_ = ownerUid_;
    startDetached(_connectToCloudFromOffline(*ownerUid_, scope, id),
                  QStringLiteral("guest connect"));
    return;
  }
  const bool changed = ownerUid_ != scope || userId_ != id;
  isOfflineMode_ = false;
  ownerUid_ = scope;
  userId_ = id;
  storage().setScope(scope);
  if (changed) {
    clearAllCaches(false);
    // Never inside the caller: the reload runs from the event loop.
    QTimer::singleShot(0, this, [this] { _reloadForUserScope(); });
    if (triggerSync && ports_.sync) ports_.sync->startSync(scope, false);
  }
  if (pendingGuestOwnerUid_) {
    startDetached(tryPendingGuestOfflineMerge(), QStringLiteral("guest merge"));
  }
}

void AppState::unbindUser() {
  ownerUid_.reset();
  userId_.reset();
  storage().setScope(std::nullopt);
  stampImageNotifier.setValue(std::nullopt);
}

void AppState::_reloadForUserScope() {
  try {
    refreshLocalState();
    loadStampImage();
    loadAppLockSettings();
  } catch (const std::exception& error) {
    qCWarning(syncLog) << "reloading the bound owner's data failed:" << error.what();
  }
}

void AppState::clearAllCaches(bool resetSettings) {
  releaseOffThread(std::exchange(ws_, WorkingSet{}));
  persistedPartyBalances_.clear();
  lastSettingsPullAt_.reset();
  BatchQueryService::instance().clearAllCaches();
  _clearFormMemoryCaches();
  if (resetSettings) _resetInMemorySettings();
  partyListVersion.raise();
  purchasesVersion.raise();
  salesVersion.raise();
  itemsVersion.raise();
  customerItemPricesVersion.raise();
  expenseVersion.raise();
  customersVersion.raise();
  employeesVersion.raise();
}

void AppState::_resetInMemorySettings() {
  appNameNotifier.setValue(QStringLiteral("Quorvane"));
  stampImageNotifier.setValue(std::nullopt);
  fontSettingsNotifier.setValue(FontSettings{});
  purchaseAddToInventoryNotifier.setValue(false);
  independentSalesNotifier.setValue(false);
  salesAgentsNotifier.setValue(false);
  saleRetailMultiRowNotifier.setValue(false);
  saleRetailQuickSellNotifier.setValue(false);
  ledgerViewModeNotifier.setValue(LedgerViewMode::detail);
  appLockSettingsNotifier.setValue(AppLockSettings::disabled());
  lastSettingsPullAt_.reset();
}
