// Wiping one owner's data from this device, leaving every other owner, the device identity and
// the app-wide keys in place.
#include "services/local_storage_service.h"

namespace {
// Works for each record kind with an ownerUid. The filter names only the owner, so rows already
// flagged as deleted go as well as live ones.
template <class K>
void deleteOwnerRows(db::Collection<K>& collection, const QString& owner) {
  auto query = collection.filter();
  query.ownerUidEqualTo(owner);
  query.deleteAll();
}

// With `prefix` set, each setting whose key begins with `key` goes; otherwise only the one whose
// key equals it.
void deleteSettingsWhere(db::Collection<AppSetting>& settings, const QString& key, bool prefix) {
  auto query = settings.filter();
  if (prefix) {
    query.startsWith(QStringLiteral("key"), key);
  } else {
    query.equalTo(QStringLiteral("key"), key);
  }
  query.deleteAll();
}
}  // namespace

// The uid is taken by value because a coroutine can outlive its caller's argument across a
// suspension. A uid that is blank after trimming ends the call before anything is deleted.
QCoro::Task<> LocalStorageService::clearOwnerData(QString ownerUid) {
  const QString owner = ownerUid.trimmed();
  if (owner.isEmpty()) co_return;
  LocalDatabase& db = _getDb();
  // One write holds all the deletes, so the owner's rows and settings go together or not at all.
  db.write([&] {
    deleteOwnerRows(db.items(), owner);
    deleteOwnerRows(db.itemEditHistorys(), owner);
    deleteOwnerRows(db.partys(), owner);
    deleteOwnerRows(db.customers(), owner);
    deleteOwnerRows(db.purchases(), owner);
    deleteOwnerRows(db.payments(), owner);
    deleteOwnerRows(db.sales(), owner);
    deleteOwnerRows(db.factoryExpenses(), owner);
    deleteOwnerRows(db.customerPaymentEntrys(), owner);
    deleteOwnerRows(db.partyBalanceEntrys(), owner);
    deleteOwnerRows(db.employees(), owner);
    deleteOwnerRows(db.attendanceRecords(), owner);
    deleteOwnerRows(db.employeeSalaryMonths(), owner);
    deleteOwnerRows(db.stockBatchs(), owner);
    deleteOwnerRows(db.stockMovements(), owner);
    deleteOwnerRows(db.customerItemPrices(), owner);
    // Outbox rows go whatever their status, so the owner's pending commands are dropped, not kept
    // for replay.
    deleteOwnerRows(db.businessMutationOutboxs(), owner);
    // The cloud's reset takes the owner's access rows too; stale roles and users must not stay.
    deleteOwnerRows(db.permissions(), owner);
    deleteOwnerRows(db.roles(), owner);
    deleteOwnerRows(db.rolePermissions(), owner);
    deleteOwnerRows(db.userPermissionOverrides(), owner);
    deleteOwnerRows(db.appUsers(), owner);
    deleteOwnerRows(db.cachedPermissions(), owner);
    deleteOwnerRows(db.qRLoginTokens(), owner);
    deleteSettingsWhere(db.appSettings(), userSettingKey(owner, QString()), true);
    // The owner ends these keys, so they are matched whole: as a prefix, "sync_last_at_u1" would
    // also take "sync_last_at_u12".
    deleteSettingsWhere(db.appSettings(), QStringLiteral("sync_last_at_") + owner, false);
    deleteSettingsWhere(db.appSettings(), QStringLiteral("sync_baseline_done_") + owner, false);
    deleteSettingsWhere(db.appSettings(), QStringLiteral("sync_push_at_") + owner, false);
    deleteSettingsWhere(db.appSettings(), QStringLiteral("sync_pull_position_") + owner, false);
    deleteSettingsWhere(db.appSettings(), QStringLiteral("sync_closed_lists_") + owner, false);
    deleteSettingsWhere(db.appSettings(), QStringLiteral("sync_owed_rows_") + owner, false);
    deleteSettingsWhere(db.appSettings(), QStringLiteral("sync_pull_again_from_") + owner, false);
  });
  // For owner "u1" the prefix is "otp_plaintext_u1_", which does not cover
  // "otp_plaintext_latest_u1"; that key is therefore compared separately.
  const QString codePrefix = QStringLiteral("otp_plaintext_") + owner + QLatin1Char('_');
  const QString latestCode = QStringLiteral("otp_plaintext_latest_") + owner;
  // Each removal is awaited, which the plain callback given to the write cannot do, so the secrets
  // follow the database deletes.
  for (const QString& key : _secureKeys()) {
    if (key.startsWith(codePrefix) || key == latestCode) co_await removeSecureSetting(key);
  }
}
