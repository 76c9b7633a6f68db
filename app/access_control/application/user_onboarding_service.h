#pragma once
// Prepares an owner's local access records at each password sign-in: repairs duplicate roles,
// makes sure the default roles exist under ids every device computes alike, and makes sure the
// owner has an active app user on the admin role.

#include <qcoro/qcorotask.h>
#include <QList>
#include <QSet>
#include <QString>
#include <optional>

#include "models/app_user.h"
#include "models/role.h"

class CloudService;
class LocalStorageService;
struct RolePermission;

class UserOnboardingService {
 public:
  static UserOnboardingService& instance();
  static void resetForTests();
  // Frees the instance at the program's end, once nothing runs that could still use it.
  static void release();

  // Never raises; none when a step failed.
  QCoro::Task<std::optional<AppUser>> onboardUser(QString email, QString userId);
  // The number of duplicate roles merged away; never raises.
  QCoro::Task<int> dedupeDefaultRoles(QString ownerUid);
  // Name-based (SHA-1) UUID over "quorvane:role:<owner>:<lower-cased name>".
  static QString deterministicRoleId(const QString& ownerUid, const QString& roleName);

 private:
  UserOnboardingService();

  QCoro::Task<> _dedupeDefaultRoles(QString ownerUid);
  Role _ensureAdminRoleExists();
  Role _ensureDefaultRolesExist();
  Role _ensureRole(const QString& owner, const QString& name);
  AppUser _ensureUserHasAdminRole(const AppUser& user, const Role& adminRole, const QString& email);
  AppUser _createAdminUser(const QString& email, const QString& userId);
  QString _scopeOwner() const;
  // Copies one permission onto the keeper, mirrored to the cloud while online.
  QCoro::Task<> _copyPermission(const RolePermission& from, QString keeperId, QString owner,
                                bool online);
  // The steps of merging duplicate roles; `cloud` is null while offline.
  QCoro::Task<> _mergeRoleGroup(QString ownerUid, QString key, QList<Role> group,
                                CloudService* cloud, int& merged);
  QCoro::Task<Role> _createKeeper(Role templ, QString canonicalId, QString ownerUid,
                                  QList<RolePermission> permissions, bool online);
  QCoro::Task<> _retireDuplicate(Role role, Role keeper, QString ownerUid,
                                 QList<RolePermission> permissions, QSet<QString>& held,
                                 CloudService* cloud);
  QCoro::Task<> _moveUsersToKeeper(QString roleId, QString keeperId, QString ownerUid,
                                   CloudService* cloud);

  LocalStorageService& store_;
};
