/*
 * Moves the five kinds of access rows between the cloud and the local store for a sync run. pull
 * gathers cloud rows and merge writes them locally; loadChanged gathers local rows, and the push
 * methods send them up one kind at a time. It also signs a staff device out when its session has
 * ended.
 */
#include "access_control/application/access_sync.h"

#include "access_control/application/auth_service.h"
#include "access_control/application/ended_access.h"
#include "core/detached.h"
#include "services/cloud/cloud_service.h"
#include "services/local_storage_service.h"

// Both are kept as references, so the cloud service and the store must outlive this object.
AccessControlSyncHooks::AccessControlSyncHooks(CloudService& cloud, LocalStorageService& store)
    : cloud_(cloud), store_(store) {}

QCoro::Task<AccessRows> AccessControlSyncHooks::pull(QString ownerUid, DateTime since) {
  // One table after another, in the run's order; the first failure ends the pull.
  AccessRows rows;
  // The token pull takes no owner, unlike the four after it. If a later pull raises, the rows
  // gathered so far are dropped with the coroutine, so the caller gets no partial result to merge.
  rows.loginTokens = co_await cloud_.pullQRTokens(since);
  rows.roles = co_await cloud_.pullRoles(ownerUid, since);
  rows.appUsers = co_await cloud_.pullAppUsers(ownerUid, since);
  rows.rolePermissions = co_await cloud_.pullRolePermissions(ownerUid, since);
  rows.userPermissionOverrides = co_await cloud_.pullUserOverrides(ownerUid, since);
  co_return rows;
}

AccessRows AccessControlSyncHooks::loadChanged(const DateTime& cutoff) {
  AccessRows rows;
  rows.loginTokens = store_.loadAllQRLoginTokensForSync(cutoff);
  rows.roles = store_.loadAllRolesForSync(cutoff);
  rows.appUsers = store_.loadAllAppUsersForSync(cutoff);
  rows.rolePermissions = store_.loadAllRolePermissionsForSync(cutoff);
  rows.userPermissionOverrides = store_.loadAllUserOverridesForSync(cutoff);
  return rows;
}

void AccessControlSyncHooks::merge(const AccessRows& rows) {
  if (!rows.loginTokens.isEmpty()) {
    // The copy leaves the caller's rows untouched, whatever the store call does to the list it is
    // given.
    QList<QRLoginToken> tokens = rows.loginTokens;
    store_.saveQRTokens(tokens);
  }
  // Roles are written one by one, so an empty list needs no check of its own.
  for (Role role : rows.roles) store_.upsertRole(role);
  if (!rows.appUsers.isEmpty()) {
    QList<AppUser> users = rows.appUsers;
    store_.saveAppUsers(users);
  }
  if (!rows.rolePermissions.isEmpty()) {
    QList<RolePermission> permissions = rows.rolePermissions;
    store_.saveRolePermissions(permissions);
  }
  if (!rows.userPermissionOverrides.isEmpty()) {
    QList<UserPermissionOverride> overrides = rows.userPermissionOverrides;
    store_.saveUserOverrides(overrides);
  }
}

QCoro::Task<> AccessControlSyncHooks::pushLoginTokens(QList<QRLoginToken> tokens) {
  co_await cloud_.pushQRTokens(std::move(tokens));
}

QCoro::Task<> AccessControlSyncHooks::pushRoles(QList<Role> roles) {
  co_await cloud_.pushRoles(std::move(roles));
}

QCoro::Task<> AccessControlSyncHooks::pushAppUsers(QList<AppUser> users) {
  co_await cloud_.pushAppUsers(std::move(users));
}

QCoro::Task<> AccessControlSyncHooks::pushRolePermissions(QList<RolePermission> rows) {
  co_await cloud_.pushRolePermissions(std::move(rows));
}

QCoro::Task<> AccessControlSyncHooks::pushUserPermissionOverrides(
    QList<UserPermissionOverride> rows) {
  co_await cloud_.pushUserOverrides(std::move(rows));
}

void AccessControlSyncHooks::staffSessionEnded() {
  // A password session is left alone; only a code-login session can be ended this way.
  if (!AuthService::instance().isQRUser()) return;
  // Signing out has to be awaited, which this void method cannot do, so it runs detached. The
  // lambda does not capture this object and so does not depend on its lifetime.
  detached([]() -> QCoro::Task<> {
    // Signing out forgets the session only: the outbox and the local rows stay untouched.
    co_await endAccess(AccessEndReason::revoked);
  }());
}
