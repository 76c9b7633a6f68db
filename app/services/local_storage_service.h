#pragma once
// The local store: the one road by which records, settings and outbox rows are read and
// written, scoped to one owner at a time. Its operations are implemented across the
// local_storage_*.cpp files, one concern per file.

#include <QHash>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "db/row_ids_by_table.h"
#include "services/local_database_service.h"

class SecureStore;

// Which kinds of business record an owner has on this device, deleted rows included.
struct OwnedDataPresence {
  bool hasParties = false;
  bool hasPurchases = false;
  bool hasPayments = false;
  bool hasSales = false;
  bool hasItems = false;
  bool hasCustomers = false;
  bool hasCustomerPaymentEntries = false;
  bool hasFactoryExpenses = false;
  bool hasEmployees = false;
  bool hasAttendanceRecords = false;
  bool hasSalaryMonths = false;
  bool hasStockBatches = false;
  bool hasStockMovements = false;
  bool hasCustomerItemPrices = false;
  bool hasItemEditHistory = false;

  // Every flag false: no data.
  static constexpr OwnedDataPresence none() { return {}; }

  friend bool operator==(const OwnedDataPresence&, const OwnedDataPresence&) = default;
};

class LocalStorageService {
 public:
  // The program's store: the database in the application-support directory and the
  // process-wide secure store.
  static LocalStorageService& instance();

  // A store of its own over the database "quorvane" in `folder`, keeping its secrets in
  // `secureStore`, which must outlive it. Several such stores live side by side in one process
  // (simulated devices); destroying one closes its database file and keeps the file.
  LocalStorageService(const QString& folder, SecureStore& secureStore);
  ~LocalStorageService();
  LocalStorageService(const LocalStorageService&) = delete;
  LocalStorageService& operator=(const LocalStorageService&) = delete;

  // --- database and owner scope
  // Opens the database when the store has no handle yet; calling it again is harmless.
  void init();
  // Trims the owner uid; an absent, empty or all-blank value clears the scope.
  void setScope(const std::optional<QString>& ownerUid);
  // The scope, or absent; never raises.
  std::optional<QString> currentOwnerUid() const;
  // Runs `work` in one write transaction: the store writes it makes become savepoints of it, so
  // a failure anywhere in `work` rolls all of them back.
  template <class Work>
  decltype(auto) runInTransaction(Work&& work) {
    return _getDb().write(std::forward<Work>(work));
  }
  bool inTransaction() { return _getDb().database().inTransaction(); }
  // Runs `ended` once the outermost transaction open now ends, telling whether it committed; at
  // once when none is open. `ended` must not raise.
  void whenTransactionEnds(std::function<void(bool committed)> ended);

  // --- settings (work without a scope: the owner is part of the key)
  void saveAppSetting(const QString& key, const QString& value);
  std::optional<QString> loadAppSetting(const QString& key);
  void removeAppSetting(const QString& key);
  void saveUserSetting(const QString& ownerUid, const QString& name, const QString& value);
  std::optional<QString> loadUserSetting(const QString& ownerUid, const QString& name);
  // "settings_" + owner + "_" + name, joined as given.
  static QString userSettingKey(const QString& ownerUid, const QString& name);
  // The id of an owner's remembered price for a customer key and item: a name-based UUID
  // (version 5) in the fixed price-id namespace. The business state makes its ids with it too.
  static QString customerItemPriceId(const QString& ownerUid, const QString& customerKey,
                                     const QString& itemId);

  // --- mutation outbox
  void upsertBusinessMutation(BusinessMutationOutbox& row);
  QList<BusinessMutationOutbox> loadOpenBusinessMutations();
  std::optional<BusinessMutationOutbox> loadOpenBusinessMutationForTouchedEntity(
      const QString& commandType, const QString& entityKey);
  // The first open row (replay order) of the type that `actorUid` made about `subject` (see
  // BusinessMutationOutbox::openSubject), found by index however long the outbox is.
  std::optional<BusinessMutationOutbox> loadOpenBusinessMutationAbout(const QString& commandType,
                                                                      const QString& subject,
                                                                      const QString& actorUid);
  // The scope owner's open rows made by anyone but `actorUid`, in replay order; the rows of
  // `actorUid` are passed over in the index, however many there are.
  QList<BusinessMutationOutbox> loadOpenBusinessMutationsOfOthers(const QString& actorUid);
  // How many such rows there are, counted in the index without reading one.
  qint64 countOpenBusinessMutationsOfOthers(const QString& actorUid);
  // Their local ids, read in the index as the count is: rows that come and go move them even
  // when their number stays.
  QList<qint64> openBusinessMutationIdsOfOthers(const QString& actorUid);
  // Which of the scope owner's open rows a page reads: `actorUid`'s alone, or anyone else's.
  enum class RowsOf { actor, allButActor };
  // Where a row stands in replay order.
  struct ReplayPlace {
    DateTime createdAt;
    QString commandUuid;
  };
  // Up to `count` such open rows after `after` (none: from the first), in replay order; read
  // from where the place is in the outbox's index, so a page costs the same however many rows
  // come before it.
  QList<BusinessMutationOutbox> loadOpenBusinessMutationsPage(
      RowsOf rowsOf, const QString& actorUid, const std::optional<ReplayPlace>& after,
      qint64 count);
  // How many open rows of the scope owner `actorUid` made, counted in the index.
  qint64 countOpenBusinessMutationsOf(const QString& actorUid);
  void markBusinessMutationsSynced(const QStringList& commandUuids);
  void markBusinessMutationConflicted(const QString& commandUuid, const QString& errorMessage);
  // Stamps lastAttemptAt before a row is sent: a row that was ever sent is never reused.
  void markBusinessMutationAttempted(const QString& commandUuid);
  // The scope owner's rows of one status.
  qint64 countBusinessMutations(BusinessMutationStatus status);
  // Their local ids.
  QList<qint64> businessMutationIds(BusinessMutationStatus status);
  QList<BusinessMutationOutbox> loadConflictedBusinessMutations();
  // What discardBusinessMutation did.
  struct MutationDiscard {
    bool discarded = false;
    // Left as it is: stock the change brought in was drawn from since, so what it wrote cannot
    // be taken back whole.
    bool stockUsedSince = false;
    // Left as it is: what it wrote was recorded before a later version changed a table's
    // columns, and no longer says which values go where.
    bool recordedInAnOlderShape = false;
    // What the row's command wrote on this device, and when the command was made.
    RowIdsByTable written;
    std::optional<DateTime> madeAt;
  };
  // Drops a row the person at the device chose to discard, together with the scope owner's
  // sale it alone stood for (a sale never recorded by the cloud, so no copy of it exists
  // elsewhere); give no sale id for any other row.
  // A row never sent also takes back what its command wrote on this device, where nobody
  // changed it since: a row changed since keeps its content, and an item's quantity moves with
  // the stock the put-back takes away or brings back. A row whose stock was drawn from since
  // stays, with everything it wrote.
  MutationDiscard discardBusinessMutation(const QString& commandUuid,
                                          const QString& unrecordedSaleId);
  // Forgets that the rows were sent: the cloud said it never processed them.
  void clearBusinessMutationAttempts(const QStringList& commandUuids);
  // Runs a command's local step and returns what it wrote to the business tables, for the
  // command's row to keep (see BusinessMutationOutbox::localChanges).
  QString recordLocalChanges(const std::function<void()>& step);
  // The rows that the scope owner's open rows of users other than `actorUid` wrote, by table
  // and local id: changes of a sign-in that ended, which no other sign-in sends.
  RowIdsByTable rowsOfChangesUnsentByOthers(const QString& actorUid);
  // The rows one outbox row's command added on this device (records the cloud has never had
  // while it is open), by table and local id.
  static RowIdsByTable rowsAddedBy(const BusinessMutationOutbox& row);
  // The rows one outbox row's command wrote on this device, by table and local id.
  static RowIdsByTable rowsWrittenBy(const BusinessMutationOutbox& row);
  // Where the store's writes stand: the open file's connection and how many rows it wrote. Two
  // equal marks mean that nothing was written between them.
  struct WriteMark {
    quint64 connection = 0;
    qint64 rowsWritten = 0;
    friend bool operator==(const WriteMark&, const WriteMark&) = default;
  };
  WriteMark writeMark();
  // The latest createdAt of the scope owner's rows, whatever their status; none when the owner
  // has none. New rows are made later than it so that replay order stays submission order.
  std::optional<DateTime> latestBusinessMutationCreatedAt();

  // --- secure credential entries ("qr_session_v1", "otp_plaintext_..."), kept in the
  // platform's secure store. Writes go through here so that the wipe can find every key:
  // a keychain cannot list its keys.
  QCoro::Task<> saveSecureSetting(QString key, QString value);
  QCoro::Task<std::optional<QString>> loadSecureSetting(QString key);
  QCoro::Task<> removeSecureSetting(QString key);

  // --- owner re-stamping, owned-data inspection and wipe (all owners; no scope)
  OwnedDataPresence inspectOwnedData(const QString& ownerUid);
  void reStampOwnerUid(const QString& fromOwnerUid, const QString& toOwnerUid);
  // Removes the secure credential entries, then empties every collection in one transaction;
  // a keychain that refuses leaves the database whole, so the wipe can be tried again.
  QCoro::Task<> clearAll();
  // Removes one owner's rows of every kind (access rows included), outbox rows, per-owner
  // settings, sync keys and remembered login codes. Other owners, the device identity, the
  // code-login session, the offline principal and "pending_cloud_reset_at_" keys stay.
  QCoro::Task<> clearOwnerData(QString ownerUid);
  // What removeOwnerRowsOfTables did: the rows it removed, and the rows it kept.
  struct TableRowsRemoval {
    qint64 removed = 0;
    qint64 kept = 0;
  };
  // Removes one owner's rows of the named business tables ("parties", "purchases", … as the cloud
  // names them), except rows changed after `keepChangedAfter` and the rows `keep` names; party
  // balance entries go whole. Outbox rows, settings and access rows stay; other names are ignored.
  TableRowsRemoval removeOwnerRowsOfTables(const QString& ownerUid, const QStringList& tables,
                                           const DateTime& keepChangedAfter,
                                           const RowIdsByTable& keep = {});
  // The scope owner's sales whose stock was taken here but not yet in the cloud, not deleted.
  QList<Sale> loadSalesAwaitingCloudStock();

  // --- working-set loads of the scope owner
  // Newest createdAt first.
  QList<Party> loadParties();
  QList<Customer> loadCustomers();
  QList<Employee> loadEmployees();
  QList<FactoryExpense> loadFactoryExpenses();
  // The stored entries as payment values, with their created-by and updated-by fields.
  QList<CustomerPayment> loadCustomerPayments();
  // Local id order from here on.
  QList<Payment> loadPayments();
  // Deleted prices included.
  QList<CustomerItemPrice> loadCustomerItemPrices();
  // Party id to balance; of several entries of one party, the one inserted last.
  QMap<QString, double> loadPartyBalances();
  QList<Item> loadItems();
  QList<Sale> loadSales();
  // Without a scope this reads the purchases whose owner is the empty text.
  QList<Purchase> loadPurchases();
  QList<StockBatch> loadStockBatches();
  QList<StockMovement> loadStockMovements();
  QList<ItemEditHistory> loadItemEditHistory();
  // The three largest working-set loads of a book, read side by side: the batches and the
  // movements each on a worker thread with a read-only connection of its own. Inside an open
  // write transaction they are read here one after another, since only this connection sees
  // that transaction's changes.
  struct SalesAndStock {
    QList<Sale> sales;
    QList<StockBatch> stockBatches;
    QList<StockMovement> stockMovements;
  };
  SalesAndStock loadSalesAndStock();

  // --- sync loads: the scope owner's rows changed strictly after the cut-off, deleted included
  QList<Party> loadAllPartiesForSync(const DateTime& cutoff);
  QList<Customer> loadAllCustomersForSync(const DateTime& cutoff);
  QList<Payment> loadAllPaymentsForSync(const DateTime& cutoff);
  QList<FactoryExpense> loadAllFactoryExpensesForSync(const DateTime& cutoff);
  QList<CustomerPaymentEntry> loadAllCustomerPaymentEntriesForSync(const DateTime& cutoff);
  QList<Employee> loadAllEmployeesForSync(const DateTime& cutoff);
  QList<AttendanceRecord> loadAllAttendanceForSync(const DateTime& cutoff);
  QList<EmployeeSalaryMonth> loadAllSalaryMonthsForSync(const DateTime& cutoff);
  QList<CustomerItemPrice> loadAllCustomerItemPricesForSync(const DateTime& cutoff);
  // Every balance entry of the owner; no cut-off.
  QList<PartyBalanceEntry> loadAllPartyBalanceEntriesForSync();
  QList<Item> loadAllItemsForSync(const DateTime& cutoff);
  QList<Purchase> loadAllPurchasesForSync(const DateTime& cutoff);
  QList<Sale> loadAllSalesForSync(const DateTime& cutoff);
  QList<StockBatch> loadAllStockBatchesForSync(const DateTime& cutoff);
  QList<StockMovement> loadAllStockMovementsForSync(const DateTime& cutoff);
  // Compares editedAt.
  QList<ItemEditHistory> loadAllItemEditHistoryForSync(const DateTime& cutoff);

  // --- keyed lookups
  // The employee's live record stored for that day at local midnight.
  std::optional<AttendanceRecord> getAttendanceForDate(const QString& employeeId,
                                                       const DateTime& date);
  std::optional<EmployeeSalaryMonth> getSalaryMonth(const QString& employeeId, qint64 year,
                                                    qint64 month);
  std::optional<Sale> loadSaleBySaleId(const QString& saleId);
  // The scope owner's stored rows with these keys, deleted ones included, in the order of the
  // keys; a key with no row of this owner is left out. The business state re-reads with it
  // what a sync run merged. K is one of the business record kinds.
  template <class K>
  QList<K> loadRowsByKey(const QStringList& keys);
  // The scope owner's stored rows with these local ids, deleted ones included; an id with no
  // row of this owner is left out.
  template <class K>
  QList<K> loadRowsByLocalId(const QSet<qint64>& ids);
  // The customer payment entries with these payment ids as payments, like loadCustomerPayments.
  QList<CustomerPayment> loadCustomerPaymentsByKey(const QStringList& paymentIds);
  QList<StockMovement> loadStockMovementsForSource(const QString& sourceId,
                                                   const std::optional<QString>& sourceLineId,
                                                   StockMovementSourceType sourceType);

  // --- merges of incoming rows
  void saveParties(QList<Party>& parties);
  void saveCustomers(QList<Customer>& customers);
  void savePayments(QList<Payment>& payments);
  void saveEmployees(QList<Employee>& employees);
  void saveAttendanceRecords(QList<AttendanceRecord>& records);
  void saveSalaryMonths(QList<EmployeeSalaryMonth>& months);
  void upsertFactoryExpensesByUuid(QList<FactoryExpense>& expenses);
  void upsertCustomerPaymentEntriesDirect(QList<CustomerPaymentEntry>& entries);
  void saveCustomerItemPrices(QList<CustomerItemPrice>& prices);
  // Written without a rule, with the payments' created-by and updated-by fields.
  void saveCustomerPayments(const QList<CustomerPayment>& payments);
  // Written without a rule, by local id.
  void saveFactoryExpenses(QList<FactoryExpense>& expenses);
  // Replaces the owner's balance entries from the map, one entry per party.
  void savePartyBalances(const QMap<QString, double>& balances, bool removeMissing = true);
  void savePurchases(QList<Purchase>& purchases);
  void saveStockBatches(QList<StockBatch>& batches);
  void saveSales(QList<Sale>& sales, bool force = false);
  void saveItems(QList<Item>& items, bool force = false);
  void saveStockMovements(QList<StockMovement>& movements);
  void saveItemEditHistories(QList<ItemEditHistory>& rows);

  // --- upserts with audit stamping
  void upsertFactoryExpense(FactoryExpense& expense);
  void upsertParty(Party& party);
  void upsertCustomer(Customer& customer);
  void upsertPayment(Payment& payment);
  void upsertEmployee(Employee& employee);
  void upsertAttendanceRecord(AttendanceRecord& record);
  void upsertSalaryMonth(EmployeeSalaryMonth& month);
  // Stores a new entry built from the payment; the caller's value is left as it is.
  void upsertCustomerPaymentEntry(const CustomerPayment& payment);
  // By priceId, keeping the stored creation data.
  void upsertCustomerItemPrices(QList<CustomerItemPrice>& prices);
  // Marks the owner's live prices of the item deleted; gives the changed prices.
  QList<CustomerItemPrice> softDeleteCustomerItemPricesForItem(const QString& itemId);
  void upsertSale(Sale& sale);
  void upsertPurchase(Purchase& purchase);
  void upsertItem(Item& item);
  void upsertStockBatch(StockBatch& batch);
  void upsertStockMovement(StockMovement& movement);
  void saveItemEditHistory(ItemEditHistory& row);

  // --- list upserts: owner only, no stamping
  void upsertPayments(QList<Payment>& payments);
  void upsertSalaryMonths(QList<EmployeeSalaryMonth>& months);
  void upsertAttendanceRecords(QList<AttendanceRecord>& records);
  // By local id: a row with one replaces that row; a row without one is stored by its key.
  void upsertFactoryExpenses(QList<FactoryExpense>& expenses);
  void upsertSales(QList<Sale>& sales);
  void upsertPurchases(QList<Purchase>& purchases);
  void upsertStockBatches(QList<StockBatch>& batches);
  void upsertStockMovements(QList<StockMovement>& movements);

  // --- access records
  std::optional<Role> getRoleById(const QString& roleId);
  std::optional<AppUser> getAppUserById(const QString& userId);
  std::optional<QRLoginToken> getQRLoginTokenById(const QString& tokenId);
  QList<Role> loadRoles();
  QList<Permission> loadPermissions();
  QList<AppUser> loadAppUsers();
  QList<RolePermission> loadRolePermissions(const QString& roleId);
  QList<UserPermissionOverride> loadUserOverrides(const QString& userId);
  QList<QRLoginToken> loadQRLoginTokens();
  QList<Role> loadAllRolesForSync(const DateTime& cutoff);
  QList<AppUser> loadAllAppUsersForSync(const DateTime& cutoff);
  QList<RolePermission> loadAllRolePermissionsForSync(const DateTime& cutoff);
  QList<UserPermissionOverride> loadAllUserOverridesForSync(const DateTime& cutoff);
  // The scope owner's tokens only: the cloud refuses every other owner's rows.
  QList<QRLoginToken> loadAllQRLoginTokensForSync(const DateTime& cutoff);
  void upsertRole(Role& role);
  void upsertPermission(Permission& permission);
  void upsertRolePermission(RolePermission& rolePermission);
  void upsertUserOverride(UserPermissionOverride& override);
  void upsertAppUser(AppUser& user);
  void upsertQRLoginToken(QRLoginToken& token);
  void cachePermissions(CachedPermissions& cached);
  void deleteRolePermissionsForRole(const QString& roleId);
  void saveRolePermissions(QList<RolePermission>& rows);
  void saveAppUsers(QList<AppUser>& rows);
  void saveUserOverrides(QList<UserPermissionOverride>& rows);
  void saveQRTokens(QList<QRLoginToken>& rows);

  // Forgets the handle and the scope (the database service keeps or drops the file). Tests only.
  void resetForTests();

 private:
  LocalStorageService();

  // The kept handle, opening the database on first use.
  LocalDatabase& _getDb();
  // The scope; raises the state error "LocalStorageService: no user bound" without one.
  QString _ownerUid() const;
  // The owner's live batches and every movement (the working-set loads), read through
  // `connection` when one is given.
  static QList<StockBatch> _liveStockBatches(LocalDatabase& db, const QString& owner,
                                             db::Database* connection = nullptr);
  static QList<StockMovement> _allStockMovements(LocalDatabase& db, const QString& owner,
                                                 db::Database* connection = nullptr);

  // The keys written through saveSecureSetting and not removed since.
  QStringList _secureKeys();
  // This store's secure store: its own, or the process-wide one for the program's store.
  SecureStore& _secureStore();

  std::optional<QString> scopeOwnerUid_;
  LocalDatabase* db_ = nullptr;
  // Set only for a store made over its own folder.
  std::unique_ptr<LocalDatabase> ownDb_;
  SecureStore* ownSecureStore_ = nullptr;
};
