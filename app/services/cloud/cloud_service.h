#pragma once
// The device's one road to the owner's cloud tables and procedures. It holds nothing but the
// backend client and the session it reads, so one can be made per device (tests, multi-device
// harness) while the program wires exactly one at start-up.
//
// The share of each subsystem lives in its own source files; keep the declarations grouped the
// same way.

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/date_time.h"
#include "core/record_access.h"
#include "models/app_user.h"
#include "models/business_mutation_outbox.h"
#include "models/employee/attendance_record.h"
#include "models/employee/employee.h"
#include "models/employee/employee_salary_month.h"
#include "models/permission.h"
#include "models/qr_login_token.h"
#include "models/role.h"
#include "models/role_permission.h"
#include "models/staff_sign_in.h"
#include "models/user_device_row.h"
#include "models/user_permission_override.h"
#include "services/cloud/business_rows.h"
#include "services/cloud/cloud_exchange_results.h"
#include "services/cloud/cloud_row_columns.h"
#include "services/cloud/counterparty_cloud_rows.h"
#include "services/cloud/inventory_cloud_rows.h"
#include "services/cloud/owner_settings_values.h"
#include "services/cloud/owner_sync_snapshot.h"
#include "services/cloud/trade_cloud_rows.h"

class BackendClient;
class SessionView;

// The row writers and readers are public static members (through the row-form bases), since the
// review flow and the code-login exchange use them too.
class CloudService : public TradeCloudRows,
                     public CounterpartyCloudRows,
                     public InventoryCloudRows {
 public:
  CloudService(BackendClient& backend, SessionView& session);
  virtual ~CloudService();
  CloudService(const CloudService&) = delete;
  CloudService& operator=(const CloudService&) = delete;

  // ---- Wiring (cloud_service.cpp) ----
  // Start-up makes the process-wide service once the backend client and the auth service exist;
  // initialising again replaces it.
  static CloudService& initialize(BackendClient& backend, SessionView& session);
  // Throws StateError until initialize has run.
  static CloudService& instance();
  static bool isInitialized();
  static void resetForTests();
  // Frees the service at the program's end.
  static void release();
  // Tests put a double that answers procedures without a network.
  static void setInstanceForTests(std::unique_ptr<CloudService> service);

  BackendClient& backend() const { return *backend_; }
  const SessionView& session() const { return *session_; }

  // Every remote procedure call goes through here, so that tests can answer with replies the
  // real server never sends.
  virtual QCoro::Task<QJsonValue> callProcedure(QString name, QJsonObject arguments);
  // A procedure that changes access records, credentials or device slots. A code-login session
  // adds its token and user, so the server can accept a staff user allowed to manage users.
  QCoro::Task<QJsonValue> callAccessProcedure(QString name, QJsonObject arguments);
  // The "rows" of an owner's list that an access procedure answers; a refusal throws.
  QCoro::Task<QJsonArray> accessListRows(QString procedure, QString ownerUid);

  // Keeps the latest record per key before a push: a later record replaces a held one unless
  // its time is strictly earlier (times compared as instants). The result keeps the order in
  // which each key first appeared. Lists of 0 or 1 come back unchanged.
  template <class T, class KeyOf, class TimeOf>
  static QList<T> _dedupeLatest(const QList<T>& records, KeyOf keyOf, TimeOf timeOf);

  // The five review columns of a reviewable row; each reviewable writer starts from them.
  template <ReviewableRecord R>
  static QJsonObject _reviewToMap(const R& record);

  // ---- Business tables: pulls and pushes (cloud_service_tables.cpp) ----
  // A pull reads the owner's rows that the server changed at or after `since`, page by page in
  // key order. A row that cannot be read, or has no usable key, is logged, counted and left
  // out. A push de-duplicates, then upserts in chunks; rows the database refuses are left out
  // and reported, any other failure raises.
  QCoro::Task<PullResult<Party>> pullParties(QString ownerId, DateTime since);
  QCoro::Task<PullResult<Customer>> pullCustomers(QString ownerId, DateTime since);
  QCoro::Task<PullResult<Item>> pullItems(QString ownerId, DateTime since);
  QCoro::Task<PullResult<Purchase>> pullPurchases(QString ownerId, DateTime since);
  QCoro::Task<PullResult<Sale>> pullSales(QString ownerId, DateTime since);
  QCoro::Task<PullResult<Payment>> pullPayments(QString ownerId, DateTime since);
  QCoro::Task<PullResult<FactoryExpense>> pullFactoryExpenses(QString ownerId, DateTime since);
  QCoro::Task<PullResult<CustomerPaymentEntry>> pullCustomerPaymentEntries(QString ownerId,
                                                                           DateTime since);
  QCoro::Task<PullResult<Employee>> pullEmployees(QString ownerId, DateTime since);
  QCoro::Task<PullResult<AttendanceRecord>> pullAttendanceRecords(QString ownerId, DateTime since);
  QCoro::Task<PullResult<EmployeeSalaryMonth>> pullSalaryMonths(QString ownerId, DateTime since);
  QCoro::Task<PullResult<StockBatch>> pullStockBatches(QString ownerId, DateTime since);
  QCoro::Task<PullResult<StockMovement>> pullStockMovements(QString ownerId, DateTime since);
  QCoro::Task<PullResult<CustomerItemPrice>> pullCustomerItemPrices(QString ownerId,
                                                                    DateTime since);
  QCoro::Task<PullResult<ItemEditHistory>> pullItemEditHistory(QString ownerId, DateTime since);
  QCoro::Task<PullResult<PartyBalanceEntry>> pullPartyBalanceEntries(QString ownerId,
                                                                     DateTime since);

  // The same pull page by page: the result's records stay empty, each page goes to the sink.
  // Defined for the sixteen business row kinds.
  template <class T>
  QCoro::Task<PullResult<T>> pullPaged(QString ownerId, DateTime since, PullPages<T> pages);
  // The cloud table a business row kind is pulled from.
  template <class T>
  static QString pullTableName();

  QCoro::Task<PushResult> pushParties(QList<Party> records);
  QCoro::Task<PushResult> pushCustomers(QList<Customer> records);
  QCoro::Task<PushResult> pushItems(QList<Item> records);
  QCoro::Task<PushResult> pushPurchases(QList<Purchase> records);
  QCoro::Task<PushResult> pushSales(QList<Sale> records);
  QCoro::Task<PushResult> pushPayments(QList<Payment> records);
  QCoro::Task<PushResult> pushFactoryExpenses(QList<FactoryExpense> records);
  QCoro::Task<PushResult> pushCustomerPaymentEntries(QList<CustomerPaymentEntry> records);
  QCoro::Task<PushResult> pushEmployees(QList<Employee> records);
  QCoro::Task<PushResult> pushAttendanceRecords(QList<AttendanceRecord> records);
  QCoro::Task<PushResult> pushSalaryMonths(QList<EmployeeSalaryMonth> records);
  QCoro::Task<PushResult> pushStockBatches(QList<StockBatch> records);
  QCoro::Task<PushResult> pushStockMovements(QList<StockMovement> records);
  // De-duplicated by the conflict key (owner, customer key, item id), not by the price id, so
  // two prices of one customer and item never meet in one upsert.
  QCoro::Task<PushResult> pushCustomerItemPrices(QList<CustomerItemPrice> records);
  static QList<CustomerItemPrice> dedupeCustomerItemPrices(const QList<CustomerItemPrice>& prices);
  QCoro::Task<PushResult> pushItemEditHistory(QList<ItemEditHistory> records);

  // ---- Business mutations (cloud_service_mutations.cpp) ----
  // Sends the rows to "apply_mutation" one at a time, first in, first out, each after the
  // previous reply. `beforeSend` runs just before each row goes out. Returns the applied uuids;
  // raises BusinessMutationReplayException where the replay stopped: a refusal, or a row the
  // cloud did not answer for (network, cut-off or unreadable reply, server or database fault).
  QCoro::Task<QStringList> pushBusinessMutations(
      QList<BusinessMutationOutbox> rows,
      std::function<void(const QString& commandUuid)> beforeSend = {});
  // Which of these commands, sent without an answer, the cloud processed: asked by the session
  // signed in now, of the owner's business. Raises when the cloud gives no readable answer.
  QCoro::Task<QStringList> processedCommandUuids(QString ownerUid, QStringList commandUuids);

  // ---- Code-login exchange (cloud_service_qr_exchange.cpp) ----
  // The owner's rows changed at or after `since`, through the session token. A missing or null
  // list is empty; a row that cannot be read or has no key is skipped and logged.
  QCoro::Task<OwnerSyncSnapshot> pullOwnerSnapshotForQR(QString ownerId, DateTime since);
  // Sends the changed rows (sales, customer payment entries and customer item prices never go
  // this way) in calls of a few hundred rows, then the party balances when purchases or
  // payments were among them. A refusal
  // that names its row (table and key) leaves that row out, adds it to `outcome.refused` and
  // sends the rest again; rows the cloud holds newer copies of go to `outcome.notApplied`. False
  // on any other refusal or error; never raises.
  QCoro::Task<bool> pushOwnerDeltaForQR(QString tokenUserId, QString ownerId, QString token,
                                        BusinessRows delta, PushResult* outcome = nullptr);
  // One part of a delta, sent until the cloud takes it, each refused row left out; the rows that
  // went, or none when the part could not go.
  QCoro::Task<std::optional<QJsonObject>> _pushDeltaPartForQR(QString tokenUserId, QString ownerId,
                                                              QString token, QJsonObject changes,
                                                              PushResult* outcome);
  QCoro::Task<bool> _replacePartyBalanceEntriesForQR(QString tokenUserId, QString ownerId,
                                                     QList<PartyBalanceEntry> entries,
                                                     QString token);
  // The "p_changes" map of a delta, in the order the server expects; empty lists left out.
  static QJsonObject ownerDeltaChanges(const BusinessRows& delta);

  // ---- Owner push procedures (cloud_service_owner_push.cpp) ----
  // Sends how much stock the given sales took, per trimmed item name. Raises CloudRefusal
  // ("apply_stock_deltas failed: <reason>") unless the reply is {"ok": true}.
  QCoro::Task<> applyStockDeltas(QList<Sale> sales, QString ownerId);
  // The deltas of `applyStockDeltas` in first-met order; empty when no line counts.
  static QList<QPair<QString, double>> stockDeltas(const QList<Sale>& sales);
  // Replaces the owner's balance entries with the latest entry per party, also when empty.
  QCoro::Task<> pushPartyBalanceEntries(QList<PartyBalanceEntry> entries, QString ownerId);

  // ---- Settings exchange (cloud_service_settings.cpp) ----
  // Sets "updated_at" to now. An owner's device writes the table; a code-login device goes
  // through the procedure with its session token. False when the cloud kept a newer row instead.
  QCoro::Task<bool> pushSettings(QString ownerId, OwnerSettingsValues values);
  // The owner's "user_settings" row with its "server_changed_at", or none.
  QCoro::Task<std::optional<QJsonObject>> pullSettings(QString ownerId);

  // ---- Cloud reset and owned data (cloud_service_reset.cpp) ----
  // None of these takes the sync lock: the caller holds it (a reset, or the run that carries out
  // a pending reset).
  // Deletes every row of the owner but "user_meta", and its stamp images; raises the first
  // failure of a step, after which nothing runs.
  QCoro::Task<> deleteAllUserData(QString ownerId);
  // Removes the owner's stamp folder entries; never raises.
  QCoro::Task<> _deleteStampObjects(QString ownerId);
  QCoro::Task<std::optional<DateTime>> markResetAt(QString ownerId);
  QCoro::Task<std::optional<DateTime>> getLastResetAt(QString ownerId);
  // Whether any business table holds a row of the owner (deleted rows count). Raises when it
  // cannot tell.
  QCoro::Task<bool> hasAnyOwnedData(QString ownerId);

  // ---- Access control (cloud_service_access.cpp, cloud_service_tokens.cpp,
  //      cloud_service_devices.cpp) ----
  // Row forms of the access tables. Readers raise CloudRowError on a value of the wrong type.
  static QJsonObject _roleToMap(const Role& role);
  static Role _roleFromMap(const QJsonObject& row);
  static QJsonObject _rolePermissionToMap(const RolePermission& row);
  static RolePermission _rolePermissionFromMap(const QJsonObject& row);
  static QJsonObject _userOverrideToMap(const UserPermissionOverride& row);
  static UserPermissionOverride _userOverrideFromMap(const QJsonObject& row);
  static QJsonObject _appUserToMap(const AppUser& user);
  static AppUser _appUserFromMap(const QJsonObject& row);
  static QJsonObject _permissionToMap(const Permission& permission);
  static Permission _permissionFromMap(const QJsonObject& row);

  // The owner's rows changed at or after `since`, deleted ones included. A malformed row is
  // skipped and logged; `skippedRows`, when given, counts them.
  QCoro::Task<QList<Role>> pullRoles(QString ownerUid, DateTime since, int* skippedRows = nullptr);
  QCoro::Task<QList<RolePermission>> pullRolePermissions(QString ownerUid, DateTime since,
                                                         int* skippedRows = nullptr);
  QCoro::Task<QList<AppUser>> pullAppUsers(QString ownerUid, DateTime since,
                                           int* skippedRows = nullptr);
  QCoro::Task<QList<UserPermissionOverride>> pullUserOverrides(QString ownerUid, DateTime since,
                                                               int* skippedRows = nullptr);
  // Raises a BackendError naming the refused roles when some could not be stored, after trying
  // each row on its own.
  QCoro::Task<> pushRoles(QList<Role> roles);
  QCoro::Task<> pushRolePermissions(QList<RolePermission> rows);
  QCoro::Task<> pushAppUsers(QList<AppUser> users);
  QCoro::Task<> pushUserOverrides(QList<UserPermissionOverride> rows);
  QCoro::Task<> pushPermissions(QList<Permission> permissions);
  // The owner's own app-user row (user id = owner uid), or none.
  QCoro::Task<std::optional<AppUser>> pullSingleAppUser(QString userId);
  QCoro::Task<QList<Permission>> fetchPermissionsByNames(QString ownerUid, QStringList names);

  // Access procedures; the bool ones never raise.
  QCoro::Task<bool> softDeleteRoleAtomic(QString ownerUid, QString roleId);
  QCoro::Task<> deleteRolePermissionsForRole(QString ownerUid, QString roleId);
  QCoro::Task<bool> updateAppUserAccessAtomic(QString ownerUid, QString targetUserId,
                                              std::optional<QString> roleId,
                                              std::optional<bool> isActive);
  QCoro::Task<bool> replaceRolePermissionsAtomic(QString ownerUid, QString roleId,
                                                 QList<RolePermission> rows);
  QCoro::Task<bool> replaceUserPermissionOverridesAtomic(QList<UserPermissionOverride> overrides,
                                                         QString ownerUid, QString targetUserId);
  // A per-credential role made in the cloud with its permission rows, as a staff admin must
  // (role tables are the owner's to write): the rows as stored and the permission records they
  // use. A refusal raises a CloudRefusal.
  struct CredentialRoleRows {
    QList<RolePermission> rolePermissions;
    QList<Permission> permissions;
  };
  QCoro::Task<CredentialRoleRows> createCredentialRole(Role role, QStringList permissionNames);

  // Login-token rows (cloud_service_tokens.cpp).
  static QJsonObject _qrTokenToMap(const QRLoginToken& token);
  static QRLoginToken _qrTokenFromMap(const QJsonObject& row);
  QCoro::Task<> pushQRTokens(QList<QRLoginToken> tokens);
  QCoro::Task<> pushOtpToken(QRLoginToken token, QString code);
  QCoro::Task<QList<QRLoginToken>> pullQRTokens(DateTime since);
  QCoro::Task<bool> revokeQRTokenAtomic(QString ownerUid, QString tokenId);
  // Publishes one new credential through the procedure that accepts the owner and a staff admin
  // alike; `code` is the clear one-time code of an "otp" row. A refusal raises a CloudRefusal
  // ("publish_login_credential rejected: code_taken" when the code is in use).
  QCoro::Task<> publishLoginCredential(QRLoginToken token, std::optional<QString> code);
  // The business's credentials as the owner or a staff admin may read them.
  QCoro::Task<QList<QRLoginToken>> listLoginCredentials(QString ownerUid);

  // Device slot rows (cloud_service_devices.cpp).
  QCoro::Task<QList<UserDeviceRow>> pullUserDevicesForOwner(QString ownerUid);
  QCoro::Task<bool> forceReleaseDevice(QString deviceId, QString userId);
  // The business's staff sign-ins, newest first; raises on failure.
  QCoro::Task<QList<StaffSignIn>> listSignIns(QString ownerUid);

  // True only for a reply object whose "ok" is the boolean true.
  static bool isOkReply(const QJsonValue& reply);

 private:
  BackendClient* backend_;
  SessionView* session_;
};

template <ReviewableRecord R>
QJsonObject CloudService::_reviewToMap(const R& record) {
  QJsonObject row;
  CloudRowColumns::writeReview(row, record);
  return row;
}

template <class T, class KeyOf, class TimeOf>
QList<T> CloudService::_dedupeLatest(const QList<T>& records, KeyOf keyOf, TimeOf timeOf) {
  if (records.size() <= 1) return records;
  QHash<QString, qsizetype> slotOfKey;
  slotOfKey.reserve(records.size());
  std::vector<const T*> kept;
  kept.reserve(static_cast<size_t>(records.size()));
  for (const T& record : records) {
    const QString key = keyOf(record);
    const auto found = slotOfKey.constFind(key);
    if (found == slotOfKey.cend()) {
      slotOfKey.insert(key, static_cast<qsizetype>(kept.size()));
      kept.push_back(&record);
      continue;
    }
    const T*& held = kept[static_cast<size_t>(*found)];
    if (timeOf(record) < timeOf(*held)) continue;
    held = &record;
  }
  QList<T> result;
  result.reserve(static_cast<qsizetype>(kept.size()));
  for (const T* record : kept) result.append(*record);
  return result;
}
