// The offline guest: entering and leaving guest mode, moving a guest's rows to the cloud
// account it signs in to, and the owner's reset of all data.
#include <QLoggingCategory>

#include "core/id.h"
#include "services/cloud/session_view.h"
#include "services/cloud/sync_log.h"
#include "services/local_storage_service.h"
#include "services/sync/sync_exclusion.h"
#include "state/app_state.h"
#include "state/reset_all_data_result.h"

namespace {
const QString kOfflineMode = QStringLiteral("offline_mode");
const QString kOfflineOwner = QStringLiteral("offline_owner_uid");
const QString kOfflineUser = QStringLiteral("offline_user_id");
const QString kLocalUid = QStringLiteral("local_uid");

// A missing setting and one of only spaces both come back empty, so callers need a single isEmpty
// test.
QString trimmedSetting(LocalStorageService& store, const QString& key) {
  return store.loadAppSetting(key).value_or(QString()).trimmed();
}
}  // namespace

// The guest id serves as both owner and user. The scope is set before anything is loaded, since
// the loads read the scoped owner's rows. A failed load of the working set is kept in
// startupError_ by initializeFromStorage and not thrown, so true means that guest mode was
// entered, not that the data was read.
bool AppState::initOfflineMode() {
  storage().init();
  const QString guest = _ensureOfflineGuestOwnerUid();
  isOfflineMode_ = true;
  pendingGuestOwnerUid_.reset();
  ownerUid_ = guest;
  userId_ = guest;
  storage().setScope(guest);
  if (ports_.permissions) ports_.permissions->initializeGuestOfflineSession(guest);
  storage().saveAppSetting(kOfflineMode, QStringLiteral("true"));
  initializeFromStorage();
  loadAppName();
  loadFontSettings();
  loadStampImage();
  loadAppLockSettings();
  return true;
}

// Reuses a remembered guest id where there is one, because the guest's rows are stored under it
// and a new id would open an empty scope. If the owner key is blank and the user key holds
// "offline_7", that id is taken and written back under all three keys.
QString AppState::_ensureOfflineGuestOwnerUid() {
  LocalStorageService& store = storage();
  QString uid;
  for (const QString& key : {kOfflineOwner, kOfflineUser, kLocalUid}) {
    uid = trimmedSetting(store, key);
    if (!uid.isEmpty()) break;
  }
  if (uid.isEmpty()) uid = QStringLiteral("offline_") + newId();
  _rememberOfflinePrincipal(uid, uid);
  store.saveAppSetting(kLocalUid, uid);
  return uid;
}

// Writes both ids or neither: a blank one leaves the settings untouched, and the transaction keeps
// a failure from storing half the pair.
void AppState::_rememberOfflinePrincipal(const QString& userId, const QString& ownerUid) {
  const QString user = userId.trimmed();
  const QString owner = ownerUid.trimmed();
  if (user.isEmpty() || owner.isEmpty()) return;
  LocalStorageService& store = storage();
  store.runInTransaction([&] {
    store.saveAppSetting(kOfflineUser, user);
    store.saveAppSetting(kOfflineOwner, owner);
  });
}

// Started detached by bindUser, so it owns copies of the ids; the guest id in particular comes
// from ownerUid_, which is overwritten below. A failure is logged and goes no further.
QCoro::Task<> AppState::_connectToCloudFromOffline(QString guestOwnerUid, QString cloudOwnerUid,
                                                   QString userId) {
  try {
    const QString guest = guestOwnerUid.trimmed();
    if (!guest.isEmpty() && !pendingGuestOwnerUid_) pendingGuestOwnerUid_ = guest;
    isOfflineMode_ = false;
    ownerUid_ = cloudOwnerUid;
    userId_ = userId;
    storage().setScope(cloudOwnerUid);
    storage().saveAppSetting(kOfflineMode, QStringLiteral("false"));
    co_await _tryMergePendingGuestOfflineData(cloudOwnerUid);
    // Reloads only after the merge, so that rows just moved to the cloud owner are in the working
    // set before sync starts. This also runs when the merge moved nothing.
    refreshLocalState();
    if (ports_.sync) ports_.sync->startSync(cloudOwnerUid, false);
  } catch (const std::exception& error) {
    qCWarning(syncLog) << "connecting the offline guest to the cloud failed:" << error.what();
  }
}

QCoro::Task<> AppState::tryPendingGuestOfflineMerge() {
  QString owner = ownerUid_.value_or(QString()).trimmed();
  if (!ownerUid_ && ports_.session)
    owner = ports_.session->syncOwnerUid().value_or(QString()).trimmed();
  if (owner.isEmpty()) co_return;
  co_await _tryMergePendingGuestOfflineData(owner);
  refreshLocalState();
  if (!isOfflineMode_ && ports_.sync) ports_.sync->startSync(owner, false);
}

// The guest stops being pending once the matter is settled: same owner, no guest rows, an account
// that already holds data, or rows moved. Without a cloud port, or when the question or the move
// fails, it stays pending for another try.
QCoro::Task<> AppState::_tryMergePendingGuestOfflineData(QString cloudOwnerUid) {
  const QString guest = pendingGuestOwnerUid_.value_or(QString()).trimmed();
  const QString cloudOwner = cloudOwnerUid.trimmed();
  if (guest.isEmpty() || cloudOwner.isEmpty()) co_return;
  if (guest == cloudOwner) {
    pendingGuestOwnerUid_.reset();
    co_return;
  }
  if (storage().inspectOwnedData(guest) == OwnedDataPresence::none()) {
    pendingGuestOwnerUid_.reset();
    co_return;
  }
  if (!ports_.cloud) co_return;
  bool cloudHasData = false;
  try {
    cloudHasData = co_await ports_.cloud->hasAnyOwnedData(cloudOwner);
  } catch (const std::exception& error) {
    // The guest stays pending, so a later call asks again.
    qCWarning(syncLog) << "could not tell whether the cloud account holds data:" << error.what();
    co_return;
  }
  if (cloudHasData) {
    // Guest rows are never mixed into an account that already holds data.
    pendingGuestOwnerUid_.reset();
    co_return;
  }
  LocalStorageService& store = storage();
  // The rows change owner together with the removal of that owner's stored sync marks, so the next
  // sync finds no earlier position to continue from. If the transaction throws, the pending id
  // below is not cleared.
  store.runInTransaction([&] {
    store.reStampOwnerUid(guest, cloudOwner);
    store.removeAppSetting(QStringLiteral("sync_last_at_") + cloudOwner);
    store.removeAppSetting(QStringLiteral("sync_pull_position_") + cloudOwner);
  });
  pendingGuestOwnerUid_.reset();
}

// The remembered guest ids stay in the settings, so entering guest mode again finds the same
// guest. Unbinding comes last and drops the storage scope.
void AppState::exitOfflineModeSession() {
  isOfflineMode_ = false;
  pendingGuestOwnerUid_.reset();
  storage().removeAppSetting(kOfflineMode);
  if (ports_.permissions) ports_.permissions->clear();
  clearAllCaches();
  unbindUser();
}

// Ends only the guest flag and the pending merge; the bound ids, the scope and the working set
// stay as they are.
void AppState::clearOfflineAuthorization() {
  isOfflineMode_ = false;
  pendingGuestOwnerUid_.reset();
  storage().removeAppSetting(kOfflineMode);
}

QCoro::Task<ResetAllDataResult> AppState::resetAllData() {
  const bool qr = ports_.session && ports_.session->isQRUser();
  // An offline guest may always reset. Otherwise a QR user is refused, and so is a session without
  // a permissions port or one that is not the tenant owner.
  if (!isOfflineMode_ && (qr || !(ports_.permissions && ports_.permissions->isTenantOwner()))) {
    throw StateError(QStringLiteral("Reset All Data is restricted to the tenant owner"));
  }
  const QString owner = _ownerUidOrEmpty();
  const QString user = userId_ ? userId_->trimmed() : owner;
  // Taken before the first wait, so a reset left for later carries the time it was asked for, not
  // the time the waiting ended.
  const DateTime resetAt = now().toUtc();
  const bool cloudDue = !isOfflineMode_ && !qr && !owner.isEmpty();
  bool online = false;
  if (ports_.sync) online = co_await ports_.sync->isOnline();

  // Held for the whole wipe: a running sync finishes first and none starts meanwhile, so
  // nothing is pushed back or merged into what is being deleted.
  SyncExclusion& exclusion = ports_.sync ? ports_.sync->exclusion() : SyncExclusion::instance();
  SyncExclusion::Guard guard = co_await exclusion.acquire();

  ResetAllDataResult result;
  DateTime cursor = resetAt;
  if (cloudDue && online && ports_.cloud) {
    try {
      co_await ports_.cloud->deleteAllUserData(owner);
      const std::optional<DateTime> marked = co_await ports_.cloud->markResetAt(owner);
      result.cloudDeleted = true;
      // Prefers the time the cloud returned for the reset mark and falls back to this device's
      // clock. Wherever the cloud part did not succeed, the cursor stays at resetAt.
      cursor = marked ? *marked : now().toUtc();
    } catch (const std::exception& error) {
      qCWarning(syncLog) << "cloud reset failed, left for the next sync run:" << error.what();
      result.cloudResetPending = true;
      cursor = resetAt;
    }
  } else {
    // A signed-in owner who is offline still has the local data wiped, with the cloud part marked
    // as pending; for a guest nothing is due.
    result.cloudResetPending = cloudDue;
  }

  std::optional<QString> localFailure;
  try {
    LocalStorageService& store = storage();
    co_await store.clearOwnerData(owner);
    store.init();
    store.setScope(owner.isEmpty() ? std::nullopt : std::optional<QString>(owner));
    if (!owner.isEmpty()) {
      // Written after the wipe and in one transaction, so the guest's identity, the pending reset
      // and the sync cursor are stored together or not at all. The guest keeps the same owner id
      // and stays in offline mode.
      store.runInTransaction([&] {
        if (isOfflineMode_) {
          store.saveAppSetting(kOfflineMode, QStringLiteral("true"));
          _rememberOfflinePrincipal(user.isEmpty() ? owner : user, owner);
          store.saveAppSetting(kLocalUid, owner);
        }
        if (result.cloudResetPending) {
          store.saveAppSetting(QStringLiteral("pending_cloud_reset_at_") + owner,
                               resetAt.toIso8601());
        }
        store.saveAppSetting(QStringLiteral("sync_last_at_") + owner, cursor.toIso8601());
      });
    }
    clearAllCaches(true);
  } catch (const std::exception& error) {
    localFailure = QString::fromUtf8(error.what());
  }
  if (localFailure) throw AppError(QStringLiteral("Failed to reset data: ") + *localFailure);
  co_return result;
}
