#pragma once
// The access-control share of an owner's sync run: login tokens, roles, app users, role
// permissions and user permission overrides, pulled from and pushed to the cloud tables and
// merged into the local store in the run's order.

#include "services/sync/access_sync_hooks.h"

class CloudService;
class LocalStorageService;

class AccessControlSyncHooks : public AccessSyncHooks {
 public:
  AccessControlSyncHooks(CloudService& cloud, LocalStorageService& store);

  QCoro::Task<AccessRows> pull(QString ownerUid, DateTime since) override;
  AccessRows loadChanged(const DateTime& cutoff) override;
  void merge(const AccessRows& rows) override;
  QCoro::Task<> pushLoginTokens(QList<QRLoginToken> tokens) override;
  QCoro::Task<> pushRoles(QList<Role> roles) override;
  QCoro::Task<> pushAppUsers(QList<AppUser> users) override;
  QCoro::Task<> pushRolePermissions(QList<RolePermission> rows) override;
  QCoro::Task<> pushUserPermissionOverrides(QList<UserPermissionOverride> rows) override;
  // Signs the staff device out (its queued writes stay) and announces the revocation.
  void staffSessionEnded() override;

 private:
  CloudService& cloud_;
  LocalStorageService& store_;
};
