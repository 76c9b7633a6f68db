#pragma once
// The business state every screen calls: the bound owner's working set held in memory, the
// gates every business write passes, the settings the screens show, balances, remembered
// prices and the item, purchase, expense, payment, customer-deletion and review operations.
// One class split over the app_state_*.cpp files by concern, as the store is.
//
// Store operations are synchronous, so every write body is a plain function; only what waits on
// the network or a timer returns a task. A write that changes several records runs through
// `_allOrNothing`: one store transaction, held records restored on failure, counters and sync
// requests only after the commit. The undo belongs to the outermost transaction: a write made
// inside an engine command keeps its journal until the command's outbox row is stored too.

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/date_time.h"
#include "core/record_access.h"
#include "core/review_status.h"
#include "models/app_lock_settings.h"
#include "models/app_user.h"
#include "models/ledger_view_mode.h"
#include "state/activity_index.h"
#include "state/app_state_ports.h"
#include "state/font_settings.h"
#include "state/form_memory_suggestion.h"
#include "state/overview_snapshot.h"
#include "state/pending_review_entry.h"
#include "state/removed_expense_line.h"
#include "state/sale_review_action.h"
#include "state/unrecorded_customers.h"
#include "state/unrecorded_sales.h"
#include "state/unsent_outbox_digest.h"
#include "state/unsent_records.h"
#include "state/value_notifier.h"
#include "state/versioned_cache.h"
#include "state/working_set.h"

// Returned or taken by reference only; callers include their headers.
class QJsonObject;
struct AttendanceValidationResult;
struct MergedKeys;
struct MergedStoreRows;
struct ItemSaleRemoval;
struct PurchaseRowStock;
struct BusinessMutationCommand;
struct RefreshedKinds;
struct ResetAllDataResult;
struct SalarySnapshot;
struct StaffListFigures;
struct StockAllocationResult;
struct TodayAttendanceSummary;

class LocalStorageService;
class WorkingSetJournal;

class AppState : public QObject {
 public:
  static AppState& instance();
  // Drops the instance; the next instance() makes a fresh one with the starting values.
  static void resetForTests();

  // Hands in the services the state reaches; start-up calls it before anything else.
  void configure(AppStatePorts ports);

  // ---- Observable fields
  ValueNotifier<AppLockSettings> appLockSettingsNotifier{AppLockSettings::disabled()};
  ValueNotifier<bool> purchaseAddToInventoryNotifier{false};
  ValueNotifier<bool> independentSalesNotifier{false};
  ValueNotifier<bool> salesAgentsNotifier{false};
  ValueNotifier<LedgerViewMode> ledgerViewModeNotifier{LedgerViewMode::detail};
  ValueNotifier<bool> saleRetailMultiRowNotifier{false};
  ValueNotifier<bool> saleRetailQuickSellNotifier{false};
  ValueNotifier<QString> appNameNotifier{QStringLiteral("Quorvane")};
  ValueNotifier<FontSettings> fontSettingsNotifier{FontSettings{}};
  ValueNotifier<std::optional<QString>> stampImageNotifier{std::nullopt};
  QString appVersion;

  VersionCounter partyListVersion;
  VersionCounter itemsVersion;
  VersionCounter expenseVersion;
  VersionCounter employeesVersion;
  VersionCounter customersVersion;
  VersionCounter purchasesVersion;
  VersionCounter salesVersion;
  VersionCounter customerItemPricesVersion;

  // ---- The working set, read-only for screens
  const WorkingSet& workingSet() const { return ws_; }
  const QList<Party>& parties() const { return ws_.parties; }
  const QList<Purchase>& purchases() const { return ws_.purchases; }
  const QList<Payment>& payments() const { return ws_.payments; }
  const QList<Sale>& sales() const { return ws_.sales; }
  const QList<Item>& items() const { return ws_.items; }
  const QList<ItemEditHistory>& itemEditHistory() const { return ws_.itemEditHistory; }
  const QList<Customer>& customers() const { return ws_.customers; }
  const QList<CustomerPayment>& customerPayments() const { return ws_.customerPayments; }
  const QList<FactoryExpense>& factoryExpenses() const { return ws_.factoryExpenses; }
  const QMap<QString, double>& partyBalances() const { return ws_.partyBalances; }
  const QList<StockBatch>& stockBatches() const { return ws_.stockBatches; }
  const QList<StockMovement>& stockMovements() const { return ws_.stockMovements; }
  const QList<CustomerItemPrice>& customerItemPrices() const { return ws_.customerItemPrices; }
  const QHash<QString, CustomerItemPrice>& customerItemPriceMap() const {
    return ws_.customerItemPriceMap;
  }
  const QList<Employee>& employees() const { return ws_.employees; }
  const QList<AttendanceRecord>& attendanceRecords() const { return ws_.attendanceRecords; }
  const QList<EmployeeSalaryMonth>& salaryMonths() const { return ws_.salaryMonths; }

  const std::optional<QString>& ownerUid() const { return ownerUid_; }
  const std::optional<QString>& userId() const { return userId_; }
  const std::optional<QString>& pendingGuestOwnerUid() const { return pendingGuestOwnerUid_; }
  bool isOfflineMode() const { return isOfflineMode_; }
  const std::optional<DateTime>& lastSettingsPullAt() const { return lastSettingsPullAt_; }

  // ---- Core (app_state.cpp)
  void _notifyPartyListChanged();
  void _notifyItemsChanged();
  void _notifyExpenseChanged();
  void _notifyEmployeesChanged();
  void _notifyCustomersChanged();
  void _notifyPurchasesChanged();
  void _notifySalesChanged();
  void _notifyCustomerItemPricesChanged();
  // Stores what the refresh itself changed: the party-balance map.
  void _persistAll();
  void _refreshCountersFromData();
  void refreshDerivedState();
  void _requestCloudSync();
  QString _ownerUidOrEmpty() const;
  bool isOwnerAdminSession() const;
  // The bound owner's application user with that id, not deleted; none otherwise. Screens read
  // it (a staff user's retail binding) without reaching the store.
  std::optional<AppUser> getAppUserById(const QString& userId);
  std::optional<QString> stampImagePath() const { return stampImageNotifier.value(); }
  qint64 nextPaymentNumber();
  DateTime now() const;

  // Runs `work` as one all-or-nothing write (nested calls join the outer one).
  void _allOrNothing(const std::function<void()>& work);
  bool inWrite() const { return writeDepth_ > 0; }

  // ---- Write gates (app_state_gates.cpp)
  void _requirePermission(const QString& key) const;
  // Whether this device may hold the purchases: the owner's and the offline device, and a staff
  // user with any purchase right (the rights that open purchases to a staff device's sync).
  bool mayHoldPurchases() const;
  template <ReviewableRecord R>
  EmployeeActionOutcome _outcomeFor(const R& record) const;
  template <ReviewableRecord R>
  bool _requireEmployeeOwnershipOrOwner(const R& record, const QString& entityLabel) const;
  template <ReviewableRecord R>
  bool canEmployeeModify(const R& record) const {
    return _outcomeFor(record) != EmployeeActionOutcome::employeeBlocked;
  }
  template <ReviewableRecord R>
  static bool isPendingReviewRecord(const R& record) {
    return record.reviewStatus == 1 || record.reviewStatus == 2;
  }
  static QJsonObject _decodeSnapshotOrThrow(const std::optional<QString>& snapshot,
                                            const QString& entityLabel);
  // The one road of a flagged write: `apply` runs as the local step of an engine command (its
  // outbox row and the step in one transaction). Inside a running command, or with no engine
  // wired, it runs as it is. The engine asks for the sync run; the step itself does not.
  void _submitBusinessMutation(const std::function<void()>& apply, const QJsonObject& payload,
                               const QStringList& touched, const QString& kind);
  // The record is found by `locate` inside the write (a held record may move between lists
  // when a failed write restores them); none found changes nothing.
  template <ReviewableRecord R>
  void _submitEntityPendingDelete(const QString& kind, const std::function<R*()>& locate,
                                  void (AppState::*notify)(),
                                  const std::function<void(R&)>& persist, const QString& touchedKey,
                                  const QJsonObject& idPayload);
  // The owner's restore of a record under a staff request (a confirmed edit when it waits on an
  // edit): the review is cleared here, and the decision goes to the cloud as `kind`'s command,
  // since only a decision ends a request there (a restore of a waiting edit keeps its content).
  // Keeps a held record a gate is about to change for the running write's undo.
  template <class R>
  void _keepHeldForUndo(const R* record);
  template <ReviewableRecord R>
  void restoreEntityPending(const QString& kind, const QString& entityId, const QString& touchedKey,
                            const std::function<R*()>& locate, void (AppState::*notify)(),
                            const std::function<void(R&)>& persist);
  bool isEngineApplying() const;
  // Review decisions belong to the owner: a code-login session is refused.
  void _requireReviewer() const;
  std::optional<QString> _sessionTokenUserId() const;

  // ---- Loading and binding (app_state_loading.cpp, app_state_offline.cpp)
  // Completes whatever happens; a failed load keeps the held working set and is kept in
  // startupError for the shell.
  void initializeFromStorage();
  const std::optional<QString>& startupError() const { return startupError_; }
  // Raises what fails.
  void refreshLocalState();
  // After a sync run: re-reads only the rows it merged (per cloud table, by key) and updates
  // lists, indexes, caches and counters of those collections. A row read back deleted replaces
  // a held one and is not added when none is held, as a load would leave it out. Raises what
  // fails, with the working set unchanged. An index added to WorkingSet must be kept here too.
  void refreshRowsFromStore(const MergedKeys& merged);
  RefreshedKinds _putMergedRows(const MergedStoreRows& rows);
  void _raiseRefreshedVersions(const RefreshedKinds& changed);
  void bindUser(const QString& userId, bool triggerSync = true);
  void unbindUser();
  void _reloadForUserScope();
  bool initOfflineMode();
  QString _ensureOfflineGuestOwnerUid();
  void _rememberOfflinePrincipal(const QString& userId, const QString& ownerUid);
  QCoro::Task<> _connectToCloudFromOffline(QString guestOwnerUid, QString cloudOwnerUid,
                                           QString userId);
  QCoro::Task<> tryPendingGuestOfflineMerge();
  QCoro::Task<> _tryMergePendingGuestOfflineData(QString cloudOwnerUid);
  void exitOfflineModeSession();
  void clearOfflineAuthorization();
  void clearAllCaches(bool resetSettings = false);
  void _resetInMemorySettings();
  QCoro::Task<ResetAllDataResult> resetAllData();

  // ---- Stock movements and quantities (app_state_stock.cpp)
  void _recordStockMovements(const QList<StockMovement>& movements);
  void _cacheStockMovements(const QList<StockMovement>& movements);
  void _recordStockMovementReversals(StockReversalReason reason, const QString& sourceId,
                                     StockMovementSourceType sourceType,
                                     const std::optional<QString>& sourceLineId = std::nullopt);
  void _clearBatchCachesForProducts(const QStringList& productNames);
  void _recalculateItemQuantitiesFromFifoLayers(const QStringList& productNames);
  void repairStockBatchRemainders();

  // ---- Settings (app_state_settings.cpp)
  bool getSaleRetailQuickSell();
  bool getSaleRetailMultiRow();
  bool getSalesAgents();
  bool getIndependentSales();
  bool getPurchaseAddToInventory();
  void loadSaleRetailQuickSell() { getSaleRetailQuickSell(); }
  void loadSaleRetailMultiRow() { getSaleRetailMultiRow(); }
  void loadSalesAgents() { getSalesAgents(); }
  void loadIndependentSales() { getIndependentSales(); }
  void loadPurchaseAddToInventory() { getPurchaseAddToInventory(); }
  LedgerViewMode getLedgerViewMode();
  void loadLedgerViewMode() { getLedgerViewMode(); }
  int getDefaultSaleTab();
  double getTaxPercentage();
  bool isTaxEnabled();
  QString getTaxRegistrationNumber();
  QString getEnglishFont();
  QString getUrduFont();
  void loadFontSettings();
  void loadAppName();
  QString appName() const { return appNameNotifier.value(); }
  void loadStampImage();
  QString _resolveCloudStampUrl();
  void setPurchaseAddToInventory(bool value);
  void setSalesAgents(bool value);
  void setIndependentSales(bool value);
  QCoro::Task<> refreshSettingsFromCloudIfStale(qint64 maxAgeSeconds = 30);
  void applyRemoteSettings(const QJsonObject& row);
  QCoro::Task<bool> pushSettingsToCloud(bool rethrowOnFailure = false);
  void scheduleSyncAfterSave();
  // The setting under the owner's key when an owner is bound, else the app-wide one.
  std::optional<QString> _ownerOrAppWideSetting(const QString& name);
  // Always the owner's key; the owner part is "" with none bound.
  std::optional<QString> _perOwnerSetting(const QString& name);

  // ---- App lock (app_state_app_lock.cpp)
  AppLockSettings getAppLockSettings();
  AppLockSettings loadAppLockSettings();
  void _persistAppLockSettings(const AppLockSettings& settings, bool markLocalChange,
                               bool pushToCloud);
  void applyRemoteAppLockSettingsIfNewer(const QJsonObject& row);
  static AppLockSettings _appLockSettingsFromRemote(const QJsonObject& row,
                                                    const std::optional<DateTime>& changedAt);
  QCoro::Task<AppLockSettings> resolveAppLockSettingsForPush();
  static std::optional<DateTime> _parseRemoteDate(const QJsonValue& value);
  AppLockFailureState loadAppLockFailureState();
  // The cloud row's app-lock settings when they are newer than the local ones and usable.
  std::optional<AppLockSettings> _remoteAppLockToApply(const QJsonObject& row);
  // Stores the nine values (and the local change time when asked) in one transaction and gives
  // the settings as published, with their change time.
  AppLockSettings _storeAppLockSettings(const QString& owner, const AppLockSettings& settings,
                                        bool markLocalChange);
  // The stored recovery count when it differs from the PIN count; none when it is the same.
  static std::optional<qint64> _ownRecoveryCount(const std::optional<QString>& stored,
                                                 qint64 iterations);

  // ---- Tax (app_state_prices.cpp)
  static void _deriveSaleTaxFields(
      Sale& sale, const std::optional<QString>& fallbackTaxRegistrationNumber = std::nullopt);

  // ---- Price memory (app_state_prices.cpp)
  static QString customerKeyFor(const std::optional<QString>& customerId);
  static QString _itemKey(const QString& name);
  void _rebuildCustomerItemPriceMap();
  void _cacheCustomerItemPrices(const QList<CustomerItemPrice>& prices);
  void _backfillCustomerItemPricesIfNeeded();
  std::optional<double> customerItemPrice(const QString& customerKey, const QString& itemId) const;

  // ---- Items (app_state_items.cpp)
  // Each write below submits its command and runs its one body, the `_apply…` step, in it.
  void updateManualItem(Item item);
  void _applyItemUpdate(Item item);
  // Also the create path (no existing index).
  void _upsertManualItem(Item item, std::optional<qsizetype> existingIndex = std::nullopt);
  void deleteItem(const QString& itemId);
  void _applyItemDelete(const QString& itemId);
  QList<ItemSaleRemoval> _removeItemFromSales(const QString& name, const DateTime& changedAt,
                                              QSet<qsizetype>& touchedBatches);
  ItemSaleRemoval _removeItemLinesFromSale(qsizetype position,
                                           const std::function<bool(const SaleLine&)>& removes,
                                           const DateTime& changedAt,
                                           QSet<qsizetype>& touchedBatches);
  // A lowered quantity taken from all the item's batches first-in-first-out, stored; gives the
  // movements that record it.
  QList<StockMovement> _takeManualStockOut(const Item& item, const QString& heldItemId,
                                           double quantity, const DateTime& changedAt);
  void _reverseItemDeleteMovements(const QString& itemId, const QList<ItemSaleRemoval>& removals);
  void restoreItem(const QString& itemId);
  void revertItemEdit(const QString& itemId);
  static bool isPurchaseManagedItem(const Item& item);
  qsizetype _findItemIndex(const QString& name) const;
  void _clearCustomerItemPricesForItem(const QString& itemId);

  // ---- Purchases (app_state_purchases.cpp)
  void addPurchase(Purchase purchase);
  void _applyPurchaseSave(Purchase purchase);
  void softDeletePurchase(const QString& purchaseId);
  void _applyPurchaseDelete(const QString& purchaseId);
  std::optional<QString> checkCanDeletePurchase(const QString& purchaseId) const;
  std::optional<QString> checkCanDeletePurchaseRow(const QString& lineId, const QString& itemName,
                                                   const QString& purchaseId) const;
  void subtractOrRemoveItemFromPurchase(const QString& itemName, const QString& purchaseId,
                                        const QString& lineId, double quantity);
  QList<RemovedExpenseLine> deleteExpenseLinesForPurchaseRow(const QString& purchaseId,
                                                             const QString& lineId);
  void restorePurchase(const QString& purchaseId);
  void revertPurchaseEdit(const QString& purchaseId);

  // ---- Expenses and payments (app_state_expenses.cpp)
  void addFactoryExpense(FactoryExpense expense);
  void deleteFactoryExpense(const QString& expenseId);
  void restoreExpense(const QString& expenseId);
  void revertExpenseEdit(const QString& expenseId);
  void deletePaymentById(const QString& paymentId);
  void _applyPaymentDelete(const QString& paymentId);
  void restorePayment(const QString& paymentId);
  void deleteCustomerPayment(const QString& paymentId);
  void restoreCustomerPayment(const QString& paymentId);

  // ---- Customers, agents, sale numbers and reviews (app_state_customers.cpp)
  std::optional<QString> checkCanDeleteCustomer(const QString& customerId) const;
  void deleteCustomerCascade(const QString& customerId);
  void _applyCustomerDelete(const QString& customerId);
  QList<Customer> getAgentCustomers(const QString& agentCustomerId) const;
  std::optional<QString> agentNameForCustomer(const QString& customerId) const;
  qint64 nextSaleNumber();
  void restoreCustomer(const QString& customerId);
  // Everything waiting for the owner's review, grouped by kind in a fixed order.
  QList<PendingReviewEntry> allPendingReviews();

  // ---- Staff queries (app_state_staff.cpp)
  std::optional<Employee> getEmployeeById(const QString& employeeId) const;
  QList<Employee> getActiveEmployees() const;
  QList<AttendanceRecord> getAttendanceForMonth(const QString& employeeId, int year,
                                                int month) const;
  bool isAttendanceMarkedToday(const QString& employeeId);
  // "present", "absent", "halfDay", "leave" and "totalWorkingDays" of the current month.
  QMap<QString, int> getCurrentMonthAttendanceSummary(const QString& employeeId) const;

  // ---- Form memory (app_state_balances.cpp)
  const QList<FormMemorySuggestion>& categoryMemorySuggestions();

  // ---- Balances (app_state_balances.cpp)
  double partyBalance(const QString& partyId);
  double customerBalance(const QString& customerKey);
  QMap<QString, double> _computeAllPartyBalances() const;
  QMap<QString, double> _computeAllCustomerBalances() const;
  double _computeLocalBalance(const QString& partyId) const;
  void _calculateLocalBalance(const QString& partyId);
  void _updatePartyBalance(const QString& partyId);
  void _updateAllBalances();
  void _cleanupDeletedPartyBalances();

  // ---- Sales, pending sales, sale reviews and customer payments (app_state_sales*.cpp)
  // The live sales of a customer key ("RETAIL" takes blank ids too) in held order, read
  // through the by-customer index rather than a walk over the book.
  QList<Sale> liveSalesOfCustomer(const QString& customerKey) const;
  // Saves a new or edited sale: stock first-in-first-out for its saved inventory lines, the
  // stock movements, remembered prices, tax fields and the customer's balance, all or nothing.
  // A sale without lines is deleted. A code-login session's save becomes a pending sale, sent
  // as a "sale.save" command; every other save is written directly.
  void addSale(Sale sale, bool stampPriceMemory = true);
  void _submitStaffSaleSave(Sale sale);
  void _applySaleSave(Sale sale, bool stampPriceMemory);
  // The steps of the save's body: the held sale's ids taken and the stock its stored copy took
  // given back (returns that copy's lines); the lines' stock taken first in, first out (raises
  // at the first short line); one stock-out movement per allocation, linked back from it.
  QList<SaleLine> _takeBackHeldSale(Sale& sale, Sale held, QSet<qsizetype>& changedBatches);
  QList<SaleLine> _allocateSaleLines(const QList<SaleLine>& lines, QSet<qsizetype>& changedBatches);
  void _recordSaleStockMovements(Sale& sale);
  // Soft-deletes the sale and gives its stock back; a code-login user's own sale is only marked
  // for the owner's review.
  void deleteSale(const QString& saleId);
  void _applySaleDelete(const QString& saleId);
  // The held batches a sale may draw from: those of purchases waiting for deletion left out.
  QList<StockBatch> _allocatableBatches() const;
  void _stampCustomerItemPrices(const Sale& sale);
  // The current code-login user created the record.
  template <ReviewableRecord R>
  bool isOwnRecord(const R& record) const {
    return _outcomeFor(record) == EmployeeActionOutcome::employeePending;
  }
  void enableOfflineMode();

  // A code-login session's sale: stored without taking stock (app_state_pending_sales.cpp).
  void _saveQrPendingSale(Sale sale);
  // What the pending sales hold of an item; the second form leaves one sale out, so a sale
  // card does not count its own lines against itself.
  double reservedQuantityForPendingSales(const QString& itemName);
  double reservedQuantityForPendingSales(const QString& itemName, const QString& excludedSaleId);
  // Whether the shop recorded the sale: a held sale the cloud refused, or that a user whose
  // access ended left unsent, holds no stock and counts in no total.
  SaleStanding saleStanding(const Sale& sale) const;
  // The held sales the shop never recorded, by id: a pass over many sales asks for it once and
  // reads each sale's standing with UnrecordedSales::standingOf.
  const QHash<QString, SaleStanding>& unrecordedSales() const;
  // The purchases and payments a user whose sign-in ended saved and never sent: like such a
  // sale, they count in no home total.
  const UnsentRecords& unsentRecords() const;
  // The same of a customer this device created: "Not sent" or "Not accepted by the shop" on the
  // customer list.
  SaleStanding customerStanding(const Customer& customer) const;
  // A code-login session cannot change a sale whose stock is applied here or in the cloud.
  bool isSaleFinalForThisSession(const QString& saleId) const;
  // The outbox changed (a command stored, sent or refused): the sales whose standing moved are
  // told through the sales counter.
  void noteOutboxChanged();

  // Reviews of sales, parties and customer edits (app_state_sale_reviews.cpp).
  void submitSaleReview(const QString& saleId, SaleReviewAction action);
  void confirmSaleEdit(const QString& saleId);
  void confirmSaleDelete(const QString& saleId);
  void restoreSale(const QString& saleId);
  void revertSaleEdit(const QString& saleId);
  void _applySaleReviewLocal(const QString& saleId, SaleReviewAction action);
  template <ReviewableRecord R>
  static bool isPendingEditRecord(const R& record) {
    return record.reviewStatus == 2;
  }
  template <ReviewableRecord R>
  static bool isPendingDeleteRecord(const R& record) {
    return record.reviewStatus == 1;
  }
  int pendingReviewCount();
  // The owner's decisions on parties and the reverts of party and customer edits
  // (app_state_counterparty_reviews.cpp).
  void restoreParty(const QString& partyId);
  void revertPartyEdit(const QString& partyId);
  void revertCustomerEdit(const QString& customerId);

  // Customer payments and balances (app_state_customer_payments.cpp).
  void addCustomerPayment(CustomerPayment payment);
  void _applyCustomerPaymentCreate(CustomerPayment payment);
  // Deletes one payment and adds its replacement (under a new id, which is returned) as one
  // change: every check of both first, then both writes in one transaction.
  QString replaceCustomerPayment(const QString& oldPaymentId, CustomerPayment payment);
  void _guardTransactAgainstCustomer(const std::optional<QString>& customerId) const;
  template <ReviewableRecord R>
  static bool canTransactAgainst(const R& record) {
    return record.reviewStatus != 1;
  }
  // What the customer key owes, from the running totals.
  double _computeCustomerBalance(const QString& customerKey);

  // ---- Purchase stock, manual items, suggestions, customers, parties and the overview
  // (app_state_inventory.cpp, app_state_suggestions.cpp, app_state_parties.cpp,
  // app_state_overview.cpp)

  // Stock from purchase rows, items typed by hand, and the undo of a row's expense removal
  // (app_state_inventory.cpp). The three purchase-stock writes need any purchase permission.
  void addOrUpdateItemFromPurchase(const QString& category, const DateTime& dateTime,
                                   const QString& lineId, const QString& name, double price,
                                   const QString& purchaseId, double quantity,
                                   std::optional<double> salePrice);
  void _applyPurchaseLineStock(const QString& category, const DateTime& dateTime,
                               const QString& lineId, const QString& name, double price,
                               const QString& purchaseId, double quantity,
                               std::optional<double> salePrice);
  QList<qsizetype> _purchaseRowBatchPositions(const PurchaseRowStock& row) const;
  QString _putPurchaseRowBatch(const PurchaseRowStock& row, const QList<qsizetype>& found,
                               const DateTime& changedAt);
  QString _addPurchaseRowToItem(const PurchaseRowStock& row, const DateTime& changedAt);
  void deleteBatchesForPurchaseRow(const QString& lineId, const QString& productName,
                                   const QString& purchaseId);
  void createManualItem(Item item);
  void _applyItemCreate(Item item);
  void _recordStockMovement(const StockMovement& movement);
  void restoreExpenseLines(const QList<RemovedExpenseLine>& removed);

  // Customers and sales agents (app_state_customer_writes.cpp).
  void addCustomer(const QString& name, const QString& phone,
                   const std::optional<QString>& agentName);
  void _applyCustomerCreate(const QString& name, const QString& phone,
                            const std::optional<QString>& agentName);
  Customer addRetailCustomer(const QString& name, const QString& phone);
  Customer _applyRetailCustomerCreate(const QString& name, const QString& phone);
  // A given agent name (empty included) replaces the agent; none keeps it.
  void updateCustomer(const QString& customerId, const QString& name, const QString& phone,
                      const std::optional<QString>& agentName = std::nullopt);
  std::optional<QString> _resolveOrCreateAgentId(const std::optional<QString>& agentName,
                                                 const QString& customerName);
  bool customerExists(const QString& name) const;
  QList<Customer> getRetailCustomers() const;
  QList<Customer> getWholesaleCustomers() const;
  bool canAssignAgents() const;
  const QList<FormMemorySuggestion>& customerMemorySuggestions();

  // Parties and the payments made to them (app_state_parties.cpp).
  void addParty(const QString& name, const QString& phone);
  void _applyPartyCreate(const QString& name, const QString& phone);
  void updateParty(const QString& partyId, const QString& name, const QString& phone);
  void deleteParty(const QString& partyId);
  void _applyPartyDelete(const QString& partyId);
  std::optional<QString> checkCanDeleteParty(const QString& partyId) const;
  bool partyExists(const QString& name) const;
  QList<Party> getParties() const;
  void addPayment(Payment payment);
  void _applyPaymentSave(Payment payment);
  // Deletes one party payment and adds its replacement (under a new id, which is returned) as
  // one change: every check of both steps first, then both writes in one transaction.
  QString replacePayment(const QString& oldPaymentId, Payment payment);
  void _guardTransactAgainstParty(const QString& partyId) const;
  const QList<FormMemorySuggestion>& partyMemorySuggestions();

  // Remembered entries offered while typing (app_state_suggestions.cpp).
  const QList<FormMemorySuggestion>& manualItemMemorySuggestions();
  const QList<FormMemorySuggestion>& purchaseProductMemorySuggestions();
  const QList<FormMemorySuggestion>& expenseNameMemorySuggestions();
  const QList<FormMemorySuggestion>& saleItemMemorySuggestionsFor(
      const std::optional<QString>& customerId);

  // The dashboard's money figures for a period (app_state_overview.cpp).
  OverviewSnapshot buildOverviewSnapshot(const QString& periodKey);
  // The purchases, sales and payments ordered by their newest entry, for the activity feed:
  // built once after each change of those lists, not at every read.
  const ActivityIndex& activityIndex();
  OverviewSnapshot _buildOverviewSnapshot(const QString& periodKey) const;
  std::optional<PeriodRange> _getDateRangeForFilter(const QString& periodKey) const;
  static bool _isDateInRange(const DateTime& date, const DateTime& start, const DateTime& end);
  QSet<QString> _activePartyIdSet() const;
  double _totalPurchaseValueLocal(const QSet<QString>& activeParties,
                                  const std::optional<PeriodRange>& range) const;
  double _calculateSalesValueLocal(const std::optional<PeriodRange>& range) const;
  double _calculatePendingPartyLocal(const QSet<QString>& activeParties,
                                     const std::optional<PeriodRange>& range) const;
  double _calculatePendingCustomerLocal(const std::optional<PeriodRange>& range) const;
  double _totalExpensesLocal(const std::optional<PeriodRange>& range) const;
  double _totalInventoryValueLocal() const;

  // ---- Employees, attendance, salary months, settings writers and app-lock state
  // (app_state_employees.cpp, app_state_salary.cpp, app_state_settings_writers.cpp)

  // Employees (app_state_employees.cpp). Staff writes go straight to the store and ask for a
  // sync run; they carry no owner review.
  void addEmployee(Employee employee);
  void updateEmployee(Employee employee);
  // Its attendance and salary months are deleted with it.
  void deleteEmployee(const QString& employeeId);

  // Attendance (app_state_attendance.cpp).
  AttendanceValidationResult validateAttendanceDate(const DateTime& date,
                                                    const QString& employeeId) const;
  AttendanceRecord markAttendanceForDate(const DateTime& date, const QString& employeeId,
                                         const std::optional<QString>& overrideReason,
                                         const QString& status);
  AttendanceRecord updateAttendanceRecord(const QString& attendanceId,
                                          const std::optional<QString>& overrideReason,
                                          const QString& status);
  void deleteAttendanceRecord(const QString& attendanceId);
  AttendanceRecord markAttendanceToday(const QString& employeeId);
  std::optional<AttendanceRecord> getAttendanceForDate(const QString& employeeId,
                                                       const DateTime& date);
  TodayAttendanceSummary getTodayAttendanceSummary() const;
  // Whether this session may mark, change or delete a day past the grace period: the owner's
  // session may; a code-login session needs "employees.manage" as well.
  bool mayOverrideAttendance() const;
  // Every active employee's month summary and today's mark, and the list's totals, in one pass.
  StaffListFigures getStaffListFigures() const;

  // Salary months (app_state_salary.cpp).
  std::optional<EmployeeSalaryMonth> getSalaryMonth(const QString& employeeId, int year,
                                                    int month) const;
  // Newest month first.
  QList<EmployeeSalaryMonth> getSalaryMonthsForEmployee(const QString& employeeId) const;
  // Brings the current month's record in line with the employee's attendance.
  void _syncSalaryMonthForAttendance(const QString& employeeId, const DateTime& date);
  EmployeeSalaryMonth closeSalaryMonth(const QString& employeeId, int month, int year);
  void markSalaryAsPaid(const QString& salaryMonthId);
  // Up to half a cent above the remainder pays exactly the remainder.
  void recordSalaryPayment(const QString& salaryMonthId, double amount);
  void resetSalaryPayment(const QString& salaryMonthId);
  SalarySnapshot buildSalarySnapshot(const QString& periodKey) const;
  SalarySnapshot getCurrentMonthSalarySummary() const;

  // Settings writers (app_state_settings_writers.cpp). The business name, fonts, tax and stamp
  // need "settings.edit"; the sales and ledger preferences need nothing, but without the right
  // they stay on this device (the cloud refuses such a settings row).
  void setAppName(const QString& name);
  void setFontSettings(const QString& englishFont, const QString& urduFont);
  void setTaxSettings(bool enabled, const QString& percentageText,
                      const QString& registrationNumber);
  // Awaits the push when asked to; otherwise completes once stored.
  QCoro::Task<> setStampFromUrl(QString url, bool syncToCloud = true);
  void setSaleRetailMultiRow(bool value);
  void setSaleRetailQuickSell(bool value);
  void setDefaultSaleTab(int tabIndex);
  void setLedgerViewMode(LedgerViewMode mode);

  // App-lock state (app_state_app_lock_ops.cpp).
  bool canManageAppLock() const;
  // Raises "App lock can only be managed by the owner." unless canManageAppLock.
  void saveAppLockSettingsFromUser(const AppLockSettings& settings);
  void disableAppLockFromUser();
  void updateAppLockTimeout(AppLockTimeoutOption option);
  AppLockFailureState recordAppLockFailure();
  void clearAppLockFailureState();
  // Replaces the PIN verifier with one made at a higher count after an unlock. Not a user
  // change: the change time stays, so it never wins over a newer change from another device.
  void upgradeAppLockVerifier(const QString& hash, const QString& salt, qint64 iterations);
  // Sets (or, with none, clears) the recovery verifier's own count on this device.
  void setAppLockRecoveryIterations(std::optional<qint64> iterations);

 private:
  AppState();

  LocalStorageService& storage() const;
  const VersionCounter* counterOf(void (AppState::*notify)()) const;
  void _raise(VersionCounter& counter);
  void _flushAfterCommit();
  // Whether the screens wait to be told: a write or a top-level command is under way.
  bool _holdingNews() const { return writeDepth_ > 0 || commandJournals_ != nullptr; }
  // Runs `work` in one store transaction; on failure puts back what `journal` kept and tells
  // nothing. After a commit the journal goes to the running command, whose outbox row may still
  // be refused, or the counters are raised.
  void _journaledWrite(std::unique_ptr<WorkingSetJournal> journal,
                       const std::function<void()>& work, const std::function<void()>& committed);
  // Submits a command that no write encloses: what its step wrote to the working set is undone
  // when any part of the command fails, its outbox row included.
  void _submitTopLevelCommand(const BusinessMutationCommand& command);

  // Copies the whole review block (status, pending fields and snapshot).
  template <class R>
  static void applyReviewBlock(R& target, const R& source) {
    target.reviewStatus = source.reviewStatus;
    target.pendingByUserId = source.pendingByUserId;
    target.pendingByDeviceName = source.pendingByDeviceName;
    target.pendingAt = source.pendingAt;
    target.preEditSnapshotJson = source.preEditSnapshotJson;
  }
  qsizetype _itemIndexById(const QString& itemId, bool liveOnly) const;
  qsizetype _purchaseIndexById(const QString& purchaseId, bool liveOnly) const;
  void _requireAnyPurchasePermission() const;

  // Sales: private helpers and indexes.
  // An all-or-nothing write that keeps an undo journal of the records it touches instead of a
  // copy of the working set; nested inside another write it joins that one.
  void _saleWrite(const std::function<void()>& work);
  // Puts the sale into the held list, moving the customer totals by its difference.
  void _putHeldSale(const Sale& sale);
  void _putHeldCustomerPayment(const CustomerPayment& payment);
  QList<qint64> _customerTotalsVersions() const;
  // The running totals, rebuilt first when a write that did not adjust them moved a counter.
  const CustomerRunningTotals& _currentCustomerTotals();
  void _adjustCustomerTotals(const QString& customerKey, const CustomerSums& delta, double sign);
  qsizetype _saleIndexById(const QString& saleId) const;
  qsizetype _liveItemIndexByKey(const QString& itemKey) const;
  // Positions of the held batches an item may draw from.
  QList<qsizetype> _allocatableBatchPositions(const QString& itemKey) const;
  bool _isAllocatable(const StockBatch& batch) const;
  // Gives the allocations back to the batches they name; gives the changed positions.
  QSet<qsizetype> _returnAllocations(const QList<StockBatchAllocation>& allocations);
  // Lowers the item's allocatable batches first-in-first-out.
  StockAllocationResult _consumeFromBatches(const QString& itemName, double quantity,
                                            QSet<qsizetype>& changedBatches);
  // Lowers the batches at `positions` first-in-first-out (those of the item's name).
  StockAllocationResult _consumeAt(const QList<qsizetype>& positions, const QString& itemName,
                                   double quantity, QSet<qsizetype>& changedBatches);
  // The stock service works on the lists it is handed: a write hands it the batches of the
  // products it touches, found through the batch index, and takes back what it changed, each
  // batch kept in the journal first. Gives the changed positions.
  QSet<qsizetype> _changeBatchesAt(const QList<qsizetype>& positions,
                                   const std::function<void(QList<StockBatch>&)>& step);
  // Positions of the held batches whose product names any of these items (by item key).
  QList<qsizetype> _batchPositionsOf(const QStringList& productNames) const;
  QList<StockBatch> _batchesAt(const QList<qsizetype>& positions) const;
  // The held sales whose lines name any of these items (by item key), each once; deleted ones
  // included, as the readers check.
  QList<Sale> _salesNaming(const QStringList& productNames) const;
  void _storeBatches(const QSet<qsizetype>& positions);
  void _recalculateQuantitiesKept(const QStringList& itemNames);
  // Gives back all the stock a sale took: allocations, reversals and item quantities.
  void _returnSaleStock(Sale& sale, StockReversalReason reason);
  // Finite figures, and a total with tax within the figure ceiling, whatever filled the lines.
  void _requireSaleFigures(const Sale& sale) const;
  // The live items' worth (quantity × price): a write that raises it past the figure ceiling is
  // refused; one that lowers a worth already past it is not.
  double _stockValue() const;
  void _requireStockValueWithin(double before) const;
  void _requireSaleCustomer(const QString& customerId) const;
  // Refuses a save that names a customer, party or item another sign-in added and left unsent
  // here: the cloud has never had it, and would hold a record naming nothing.
  void _refuseNamingUnsentCustomer(const std::optional<QString>& customerId) const;
  void _refuseNamingUnsentParty(const QString& partyId) const;
  void _refuseNamingUnsentItems(const QStringList& itemNames) const;
  std::optional<QString> _actingUserId() const;
  QHash<QString, QList<QPair<QString, double>>> _buildReservedLines() const;
  QHash<QString, SaleStanding> _buildUnrecordedSales() const;
  QHash<QString, SaleStanding> _buildUnrecordedCustomers() const;
  UnsentRecords _buildUnsentRecords() const;
  // Which rows the digest reads, by id: the bound owner's refused outbox rows and the open ones
  // of users other than the bound one; none read when unbound, offline or in another scope.
  UnsentOutboxDigest::Reading _unsentOutboxReading() const;
  // Those rows themselves; none when the reading read none. Raises what fails.
  QList<BusinessMutationOutbox> _unsentOutboxRows(const UnsentOutboxDigest::Reading& reading) const;
  // The digest, read again when its reading moved; empty when the store could not be read.
  const UnsentOutboxDigest& _currentUnsentDigest() const;
  void _appendSalePendingReviews(QList<PendingReviewEntry>& entries);
  void _appendPartyPendingReviews(QList<PendingReviewEntry>& entries);

  WorkingSetJournal* journal_ = nullptr;
  mutable UnsentOutboxDigest unsentDigest_;
  // Set when the outbox may have changed other than by the bound user's own command (a sync run,
  // a discard, a load): the ids of the rows it reads are read again on its next read.
  mutable bool unsentDigestToCheck_ = true;
  // While the engine stores a command of the bound user's (the outbox change it tells of is that
  // row alone).
  bool submittingOwnCommand_ = false;
  // The held sales the shop has not recorded, from the outbox; rebuilt when the sales move.
  mutable VersionedCache<QHash<QString, SaleStanding>> unrecordedSalesCache_{
      {&salesVersion}, [this] { return _buildUnrecordedSales(); }};
  // The customers this device created that the shop has not recorded, by stored name.
  mutable VersionedCache<QHash<QString, SaleStanding>> unrecordedCustomersCache_{
      {&customersVersion}, [this] { return _buildUnrecordedCustomers(); }};
  // The purchases and payments left unsent by others, from the outbox.
  mutable VersionedCache<UnsentRecords> unsentRecordsCache_{
      {&purchasesVersion, &partyListVersion}, [this] { return _buildUnsentRecords(); }};
  // Item key to the (sale id, quantity) of every counting line of the pending sales.
  VersionedCache<QHash<QString, QList<QPair<QString, double>>>> reservedLinesCache_{
      {&salesVersion}, [this] { return _buildReservedLines(); }};
  VersionedCache<int> pendingReviewCountCache_{
      {&partyListVersion, &itemsVersion, &expenseVersion, &customersVersion, &purchasesVersion,
       &salesVersion},
      [this] { return static_cast<int>(allPendingReviews().size()); }};

  // Inventory, customers, parties and overview: private helpers and caches.
  // Puts the reverted purchase back and makes its stock match its rows (inside the revert's
  // write); refuses first when a row to remove has sold stock.
  void _applyRevertedPurchaseStock(const Purchase& edited, const Purchase& reverted);
  // The write of updateCustomer / updateParty after the review pre-step decided whether the
  // record is marked as a staff user's pending edit.
  void _applyCustomerUpdate(const QString& customerId, const QString& name, const QString& phone,
                            const std::optional<QString>& agentName, bool markPendingEdit);
  void _applyPartyUpdate(const QString& partyId, const QString& name, const QString& phone,
                         bool markPendingEdit);
  qsizetype _liveCustomerIndexById(const QString& customerId) const;
  qsizetype _livePartyIndexById(const QString& partyId) const;
  void _clearFormMemoryCaches();

  using SuggestionCache = VersionedCache<QList<FormMemorySuggestion>>;
  std::unique_ptr<SuggestionCache> manualItemSuggestionsCache_;
  std::unique_ptr<SuggestionCache> purchaseProductSuggestionsCache_;
  std::unique_ptr<SuggestionCache> expenseNameSuggestionsCache_;
  std::unique_ptr<SuggestionCache> customerSuggestionsCache_;
  std::unique_ptr<SuggestionCache> partySuggestionsCache_;
  std::map<QString, std::unique_ptr<SuggestionCache>> saleItemSuggestionsCaches_;
  // One overview per period key, valid for the range it was built for.
  struct OverviewCacheEntry {
    QDate day;
    std::optional<PeriodRange> range;
    std::unique_ptr<VersionedCache<OverviewSnapshot>> cache;
  };
  std::map<QString, OverviewCacheEntry> overviewCaches_;
  VersionedCache<ActivityIndex> activityIndexCache_{
      {&purchasesVersion, &salesVersion, &partyListVersion}, [this] {
        const QHash<QString, SaleStanding>& unrecorded = unrecordedSales();
        return buildActivityIndex(ws_.purchases, ws_.sales, ws_.payments, ws_.customerPayments,
                                  [&unrecorded](const Sale& sale) {
                                    return UnrecordedSales::standingOf(sale, unrecorded) !=
                                           SaleStanding::recorded;
                                  });
      }};

  // Staff, salary and settings writers: private helpers.
  bool _liveEmployeeNamed(const QString& name, const QString& exceptEmployeeId) const;
  qsizetype _liveEmployeeIndex(const QString& employeeId) const;
  qsizetype _heldAttendanceIndex(const QString& attendanceId) const;
  // Who overrode a grace-period rule: the owner, or "admin" with none bound.
  QString _overridingUser() const;
  // Refuses a day past the grace period to a session that may not override.
  void _requireAttendanceOverride(const DateTime& day) const;
  QMap<QString, int> _monthSummaryOf(const Employee& employee, const QDate& today) const;
  // Refreshes the salary month in a savepoint; a failure is logged and leaves the rest standing.
  void _refreshSalaryMonthQuietly(const QString& employeeId, const DateTime& date);
  qsizetype _heldSalaryMonthIndex(const QString& employeeId, int year, int month) const;
  qsizetype _heldSalaryMonthIndexById(const QString& salaryMonthId) const;
  // A new month for the employee, counted through `lastCountedDay`, owned by the bound owner.
  EmployeeSalaryMonth _newSalaryMonth(const Employee& employee, int year, int month,
                                      const QDate& lastCountedDay) const;
  void _changeSalaryMonth(const QString& salaryMonthId,
                          const std::function<void(EmployeeSalaryMonth&)>& change);
  // The month recounted from the held records by the rule of every month as of today (a stored
  // month was counted when it was last written, perhaps while it was still running); a month of
  // an unknown employee or one still ahead stays as it is.
  EmployeeSalaryMonth _countedSalaryMonth(const EmployeeSalaryMonth& month) const;
  // Writes owner settings and the local change stamp in one transaction.
  void _writeOwnerSettingsStamped(const QString& owner,
                                  const QList<QPair<QString, QString>>& values);
  // The sales and ledger preferences: the owner's value (stamped and pushed only with the
  // settings right), or the app-wide one with no owner bound.
  void _writePreference(const QString& name, const QString& value);

  static std::unique_ptr<AppState>& slot();
  void _takeLoadedWorkingSet(WorkingSet loaded);

  AppStatePorts ports_;
  WorkingSet ws_;
  std::optional<QString> ownerUid_;
  std::optional<QString> userId_;
  std::optional<QString> pendingGuestOwnerUid_;
  bool isOfflineMode_ = false;
  std::optional<QString> startupError_;
  std::optional<DateTime> lastSettingsPullAt_;
  // The party-balance map as last read from or written to the store.
  QMap<QString, double> persistedPartyBalances_;

  VersionedCache<QMap<QString, double>> partyBalanceMapCache_;
  VersionedCache<QMap<QString, double>> customerBalanceMapCache_;
  VersionedCache<QList<FormMemorySuggestion>> categorySuggestionsCache_;

  // The all-or-nothing write in progress: its depth, and the counters and sync request held
  // back until it commits.
  int writeDepth_ = 0;
  QList<VersionCounter*> pendingCounters_;
  bool pendingSync_ = false;
  // While a command submitted outside any write runs: the journals of the writes its step
  // committed, oldest first, put back newest first when the command fails after them.
  std::vector<std::unique_ptr<WorkingSetJournal>>* commandJournals_ = nullptr;
};
