/*
 * Adapts the permission, mutation, cloud and sync services to the ports the business state calls.
 * Most methods forward directly to a service held by the port, which must outlive it. Cloud calls
 * are awaited and hand their result back, while a sync run is started without waiting, so its
 * progress has to be asked for separately.
 */
#include "state/app_state_wiring.h"

#include "access_control/application/permission_service.h"
#include "core/detached.h"
#include "services/cloud/cloud_service.h"
#include "services/sync/business_mutation_engine.h"
#include "services/sync/sync_service.h"

bool PermissionServicePort::isAuthenticated() const { return service_.state().isAuthenticated; }
bool PermissionServicePort::hasPermission(const QString& key) const {
  return service_.hasPermission(key);
}
bool PermissionServicePort::isTenantOwner() const { return service_.isTenantOwner(); }
void PermissionServicePort::initializeGuestOfflineSession(const QString& userId) {
  service_.initializeGuestOfflineSession(userId);
}
void PermissionServicePort::clear() { service_.clear(); }

bool MutationEnginePort::isApplying() const { return engine_.isApplying(); }
QString MutationEnginePort::currentCommandUuid() const {
  // Outside a command the engine has no id, and callers receive an empty string instead of an
  // optional.
  return engine_.currentCommandUuid().value_or(QString());
}
void MutationEnginePort::submit(const BusinessMutationCommand& command) { engine_.submit(command); }

// The owner id is a by-value parameter, so it stays alive in the coroutine while the cloud call is
// suspended.
QCoro::Task<std::optional<QJsonObject>> CloudServicePort::pullSettings(QString ownerUid) {
  std::optional<QJsonObject> row = co_await cloud_.pullSettings(ownerUid);
  co_return row;
}
QCoro::Task<bool> CloudServicePort::pushSettings(QString ownerUid, OwnerSettingsValues values) {
  const bool applied = co_await cloud_.pushSettings(ownerUid, values);
  co_return applied;
}
QCoro::Task<bool> CloudServicePort::hasAnyOwnedData(QString ownerUid) {
  const bool any = co_await cloud_.hasAnyOwnedData(ownerUid);
  co_return any;
}
QCoro::Task<> CloudServicePort::deleteAllUserData(QString ownerUid) {
  co_await cloud_.deleteAllUserData(ownerUid);
}
QCoro::Task<std::optional<DateTime>> CloudServicePort::markResetAt(QString ownerUid) {
  std::optional<DateTime> at = co_await cloud_.markResetAt(ownerUid);
  co_return at;
}

// The lambda captures nothing and takes its values as parameters: the lambda object is gone after
// this statement, while parameters are kept in the coroutine. The service is passed by reference
// and must outlive the run.
void SyncServicePort::startSync(const QString& ownerUid, bool forceFullPull) {
  // The run logs its own failure and answers false; nothing waits for it here.
  startDetached(
      [](SyncService& sync, QString owner, bool force) -> QCoro::Task<> {
        co_await sync.sync(owner, force);
      }(sync_, ownerUid, forceFullPull),
      QStringLiteral("Sync run"));
}
bool SyncServicePort::isSyncInProgress() const { return sync_.isRunning(); }
QCoro::Task<bool> SyncServicePort::isOnline() {
  const bool online = co_await SyncService::isOnline(SyncService::onlineCheckHost());
  co_return online;
}
