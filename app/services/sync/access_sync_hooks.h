#pragma once
// The access-control share of a sync run: login tokens, roles, app users, role permissions and
// user permission overrides. The access-control services implement it; until start-up wires
// them the default moves nothing.

#include <qcoro/qcorotask.h>
#include <QList>
#include <QString>

#include "core/date_time.h"
#include "services/cloud/access_rows.h"

class AccessSyncHooks {
 public:
  virtual ~AccessSyncHooks() = default;

  // The rows changed in the cloud at or after `since`, pulled one table after another.
  virtual QCoro::Task<AccessRows> pull(QString ownerUid, DateTime since);
  // The scope owner's local rows changed after `cutoff`.
  virtual AccessRows loadChanged(const DateTime& cutoff);
  // Merges pulled rows into the local store.
  virtual void merge(const AccessRows& rows);
  // Each push raises its own failure; the run tries the four access tables before it fails.
  virtual QCoro::Task<> pushLoginTokens(QList<QRLoginToken> tokens);
  virtual QCoro::Task<> pushRoles(QList<Role> roles);
  virtual QCoro::Task<> pushAppUsers(QList<AppUser> users);
  virtual QCoro::Task<> pushRolePermissions(QList<RolePermission> rows);
  virtual QCoro::Task<> pushUserPermissionOverrides(QList<UserPermissionOverride> rows);
  // A staff device's run was refused because its session ended; the default does nothing.
  virtual void staffSessionEnded() {}
};
