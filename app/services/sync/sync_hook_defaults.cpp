// The do-nothing defaults of the sync run's hooks into the business state and access control.
#include "services/sync/access_sync_hooks.h"
#include "services/sync/business_state_hooks.h"

// The co_return makes the body a coroutine: awaiting the hook then completes at once, and the run
// goes on as it would after real work.
QCoro::Task<> BusinessStateHooks::refreshLocalState() { co_return; }
QCoro::Task<> BusinessStateHooks::refreshRowsFromStore(MergedKeys) { co_return; }
QCoro::Task<> BusinessStateHooks::applyRemoteSettings(QJsonObject) { co_return; }
// Completing without an exception counts as success here: codeLoginPush and pushTables go on to
// note the settings change as pushed.
QCoro::Task<> BusinessStateHooks::pushSettingsToCloud(bool) { co_return; }
QCoro::Task<> BusinessStateHooks::clearAllCaches(bool) { co_return; }
void BusinessStateHooks::remoteResetWillClear(const QString&, int) {}

// Empty rows, not an error: pull stores them in the run as its pulled access rows.
QCoro::Task<AccessRows> AccessSyncHooks::pull(QString, DateTime) { co_return AccessRows{}; }
// With nothing changed, pushAccess hands its push hooks empty lists.
AccessRows AccessSyncHooks::loadChanged(const DateTime&) { return {}; }
void AccessSyncHooks::merge(const AccessRows&) {}
QCoro::Task<> AccessSyncHooks::pushLoginTokens(QList<QRLoginToken>) { co_return; }
QCoro::Task<> AccessSyncHooks::pushRoles(QList<Role>) { co_return; }
QCoro::Task<> AccessSyncHooks::pushAppUsers(QList<AppUser>) { co_return; }
QCoro::Task<> AccessSyncHooks::pushRolePermissions(QList<RolePermission>) { co_return; }
QCoro::Task<> AccessSyncHooks::pushUserPermissionOverrides(QList<UserPermissionOverride>) {
  co_return;
}
