/*
 * Gives an owner a user record with the admin role and merges roles that share a name. Onboarding
 * scopes the store to the owner, merges duplicates, makes sure of the admin role, then takes the
 * user from the local store, else from the cloud, else creates one. Role ids are computed from
 * owner and name, so devices working apart arrive at the same id, and merging moves permissions
 * and users onto it. The role helpers read the owner from the store's scope, so setScope must run
 * before them.
 */
#include "access_control/application/user_onboarding_service.h"

#include <QDebug>
#include <QHash>
#include <QUuid>
#include <algorithm>
#include <memory>

#include "access_control/application/access_control_hooks.h"
#include "core/detached.h"
#include "core/id.h"
#include "models/role_permission.h"
#include "services/cloud/cloud_service.h"
#include "services/local_storage_service.h"

namespace {
// The one instance lives in a function-local static, which is built on first use and shared by
// instance, resetForTests and release.
std::unique_ptr<UserOnboardingService>& slot() {
  static std::unique_ptr<UserOnboardingService> service;
  return service;
}

// Fixed forever: every device and build that shares data must compute the same role ids.
const QString kRoleIdPrefix = QStringLiteral("quorvane");

struct DefaultRole {
  QString name;
  QString description;
  bool isSystemRole;
};

// Points into a static list, so the result stays valid. Only the exact lower-case names match; any
// other gives null.
const DefaultRole* defaultRole(const QString& name) {
  static const QList<DefaultRole> roles = {
      {QStringLiteral("admin"),
       QStringLiteral("Full system access for authenticated email/password users"), true},
      {QStringLiteral("viewer"), QStringLiteral("Read-only access - can view business data"), true},
      {QStringLiteral("manager"), QStringLiteral("Can manage daily operations and transactions"),
       false},
  };
  for (const DefaultRole& role : roles) {
    if (role.name == name) return &role;
  }
  return nullptr;
}

// QHash keeps no dependable order, so the names are listed apart and groups are merged in the
// order the roles were loaded.
struct RolesByName {
  QStringList order;  // first appearance of each lower-cased name
  QHash<QString, QList<Role>> groups;
};

RolesByName groupRolesByName(const QList<Role>& roles) {
  RolesByName byName;
  for (const Role& role : roles) {
    // "Manager" and "manager" fall into one group, in step with deterministicRoleId, which
    // lower-cases the name too.
    const QString key = role.name.toLower();
    if (key.isEmpty()) continue;
    if (!byName.groups.contains(key)) byName.order << key;
    byName.groups[key].append(role);
  }
  return byName;
}

// Most permissions first, then the oldest.
void sortByPermissionsThenAge(QList<Role>& group,
                              const QHash<QString, QList<RolePermission>>& permissionsOf) {
  // With 5, 5 and 2 permissions, the two roles with 5 lead, the earlier created of them first.
  std::stable_sort(group.begin(), group.end(), [&](const Role& a, const Role& b) {
    const auto countA = permissionsOf.value(a.roleId).size();
    const auto countB = permissionsOf.value(b.roleId).size();
    if (countA != countB) return countA > countB;
    return a.createdAt < b.createdAt;
  });
}

void syncAfterMerging(const QString& ownerUid) {
  // The owner is a parameter, not a capture: the lambda object is gone once this statement ends,
  // while a coroutine keeps its own copy of a by-value parameter.
  startDetached(
      [](QString owner) -> QCoro::Task<> {
        co_await AccessControlHooks::instance().syncOwner(owner);
      }(ownerUid),
      QStringLiteral("Sync after merging duplicate roles"));
}

// For cloud steps whose failure must not stop a merge; the error is logged and the caller goes on.
// `what` is kept as a bare pointer across the await, so pass a literal.
QCoro::Task<> ignoreFailure(QCoro::Task<> task, const char* what) {
  try {
    co_await std::move(task);
  } catch (const std::exception& e) {
    qWarning() << what << "failed:" << e.what();
  }
}
}  // namespace

UserOnboardingService::UserOnboardingService() : store_(LocalStorageService::instance()) {}

UserOnboardingService& UserOnboardingService::instance() {
  if (!slot()) slot().reset(new UserOnboardingService());
  return *slot();
}

// Detached work of the old instance may still be running and point at it, so it is left alive
// rather than freed; tests only.
void UserOnboardingService::resetForTests() { static_cast<void>(slot().release()); }

// Destroys the instance, so references obtained earlier must not be used again; the next call of
// instance builds a new one.
void UserOnboardingService::release() { slot().reset(); }

// A version 5 UUID depends only on its namespace and text. For owner "u1" and role "Admin" the
// text is the prefix followed by ":role:u1:admin". Changing the namespace, the prefix or the
// lower-casing would move every role to another id, and the default roles would be created a
// second time beside the existing ones.
QString UserOnboardingService::deterministicRoleId(const QString& ownerUid,
                                                   const QString& roleName) {
  const QString name =
      kRoleIdPrefix + QStringLiteral(":role:") + ownerUid + QLatin1Char(':') + roleName.toLower();
  return QUuid::createUuidV5(QUuid(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8")), name)
      .toString(QUuid::WithoutBraces);
}

// Empty when the store has no scope.
QString UserOnboardingService::_scopeOwner() const {
  return store_.currentOwnerUid().value_or(QString()).trimmed();
}

// The user id serves as the owner id as well: it scopes the store and enters the role ids. A
// standard exception is logged and answered with nullopt.
QCoro::Task<std::optional<AppUser>> UserOnboardingService::onboardUser(QString email,
                                                                       QString userId) {
  try {
    store_.setScope(userId);
    // Runs before the admin role is looked up, so a group of duplicate admin roles is already
    // merged under the computed id and the lookup finds the keeper.
    co_await _dedupeDefaultRoles(userId);
    const Role admin = _ensureAdminRoleExists();
    // A local record settles it, and the cloud is not asked.
    if (const std::optional<AppUser> local = store_.getAppUserById(userId)) {
      co_return _ensureUserHasAdminRole(*local, admin, email);
    }
    if (!AccessControlHooks::instance().isOfflineMode() && CloudService::isInitialized()) {
      std::optional<AppUser> fromCloud;
      // Caught apart from the outer try, so a failed fetch still leads to creating the user
      // locally. A user the cloud lacks or has marked deleted takes the same path.
      try {
        fromCloud = co_await CloudService::instance().pullSingleAppUser(userId);
        if (fromCloud && !fromCloud->deleted) {
          _ensureDefaultRolesExist();
          co_return _ensureUserHasAdminRole(*fromCloud, admin, email);
        }
      } catch (const std::exception& e) {
        qWarning() << "Owner's app user could not be fetched; creating it here:" << e.what();
      }
    }
    co_return _createAdminUser(email, userId);
  } catch (const std::exception& e) {
    qWarning() << "Onboarding failed:" << e.what();
    co_return std::nullopt;
  }
}

// Returns the role under the computed id, writing it from the defaults when the store has none. An
// existing role comes back untouched, so changes made to it survive. The name must be one that
// defaultRole knows, since its result is dereferenced.
Role UserOnboardingService::_ensureRole(const QString& owner, const QString& name) {
  const QString id = deterministicRoleId(owner, name);
  if (std::optional<Role> existing = store_.getRoleById(id)) return *existing;
  const DefaultRole* def = defaultRole(name);
  const DateTime now = DateTime::now();
  Role role{.roleId = id,
            .ownerUid = owner,
            .name = def->name,
            .description = def->description,
            .isSystemRole = def->isSystemRole,
            .permissionVersion = 1,
            .createdAt = now,
            .updatedAt = now};
  store_.upsertRole(role);
  return role;
}

Role UserOnboardingService::_ensureAdminRoleExists() {
  const QString owner = _scopeOwner();
  if (std::optional<Role> existing =
          store_.getRoleById(deterministicRoleId(owner, QStringLiteral("admin")))) {
    return *existing;
  }
  const Role admin = _ensureRole(owner, QStringLiteral("admin"));
  // Viewer and manager are added only when the admin role was missing; with an admin role present
  // the method has already returned.
  _ensureDefaultRolesExist();
  return admin;
}

Role UserOnboardingService::_ensureDefaultRolesExist() {
  const QString owner = _scopeOwner();
  const Role viewer = _ensureRole(owner, QStringLiteral("viewer"));
  _ensureRole(owner, QStringLiteral("manager"));
  return viewer;
}

AppUser UserOnboardingService::_ensureUserHasAdminRole(const AppUser& user, const Role& adminRole,
                                                       const QString& email) {
  QString name = user.name.value_or(QString()).trimmed();
  if (name.isEmpty()) name = QStringLiteral("Admin");
  // Nothing is written when all of this already holds, so repeated onboarding does not raise the
  // permission version. The trimmed name is compared: " Ann " counts as a difference and is stored
  // as "Ann".
  if (user.roleId == adminRole.roleId && user.email == email && user.name == name &&
      user.isActive && !user.deleted) {
    return user;
  }
  AppUser updated = user;
  updated.email = email;
  updated.name = name;
  updated.roleId = adminRole.roleId;
  updated.permissionVersion = user.permissionVersion + 1;
  updated.isActive = true;
  updated.deleted = false;
  // Clearing the flag alone would leave a restored user with a deletion time.
  updated.deletedAt.reset();
  updated.updatedAt = DateTime::now();
  store_.upsertAppUser(updated);
  return updated;
}

AppUser UserOnboardingService::_createAdminUser(const QString& email, const QString& userId) {
  // After onboardUser's own call this is a plain lookup that finds the role already stored.
  const Role admin = _ensureAdminRoleExists();
  const DateTime now = DateTime::now();
  AppUser user{.userId = userId,
               .email = email,
               .name = QStringLiteral("Admin"),
               .roleId = admin.roleId,
               .permissionVersion = 1,
               .isActive = true,
               .createdAt = now,
               .updatedAt = now};
  store_.upsertAppUser(user);
  return user;
}

QCoro::Task<> UserOnboardingService::_dedupeDefaultRoles(QString ownerUid) {
  co_await dedupeDefaultRoles(ownerUid);
}

// Writes the permission for the keeper as a new row with its own id; the source row is left to the
// caller. The cloud push may fail without stopping the merge.
QCoro::Task<> UserOnboardingService::_copyPermission(const RolePermission& from, QString keeperId,
                                                     QString owner, bool online) {
  const DateTime now = DateTime::now();
  RolePermission copy{.rolePermissionId = newId(),
                      .ownerUid = owner,
                      .roleId = keeperId,
                      .permissionId = from.permissionId,
                      .permissionName = from.permissionName,
                      .createdAt = now,
                      .updatedAt = now};
  store_.upsertRolePermission(copy);
  if (online) {
    // A named list lives in the coroutine's frame until the push has finished, even if the push
    // holds only a reference to it.
    const QList<RolePermission> rows{copy};
    co_await ignoreFailure(CloudService::instance().pushRolePermissions(rows),
                           "Pushing a merged role permission");
  }
}

// Merges every group of roles whose names match regardless of case, not just the default ones, and
// returns how many were retired. For two roles named "Cashier", that is 1 if one already has the
// computed id; if neither has, a new keeper is made and both are retired, giving 2. A standard
// exception ends the run, and the count so far is returned.
QCoro::Task<int> UserOnboardingService::dedupeDefaultRoles(QString ownerUid) {
  int merged = 0;
  if (ownerUid.isEmpty()) co_return 0;
  try {
    store_.setScope(ownerUid);
    const QList<Role> roles = store_.loadRoles();
    if (roles.size() < 2) co_return 0;
    const RolesByName byName = groupRolesByName(roles);
    const bool online =
        !AccessControlHooks::instance().isOfflineMode() && CloudService::isInitialized();
    // A null pointer tells the helpers below to work on the local store only.
    CloudService* cloud = online ? &CloudService::instance() : nullptr;
    for (const QString& key : byName.order) {
      QList<Role> group = byName.groups.value(key);
      if (group.size() < 2) continue;
      co_await _mergeRoleGroup(ownerUid, key, group, cloud, merged);
    }
    // One sync after all groups, and only if a role was retired; an exception in the loop skips
    // it.
    if (merged > 0 && online) syncAfterMerging(ownerUid);
  } catch (const std::exception& e) {
    qWarning() << "Role repair stopped:" << e.what();
  }
  co_return merged;
}

// Keeps one role of the group, under the id every device computes, and retires the others;
// `merged` counts each retired role as soon as it is done, so a failure part-way still counts it.
QCoro::Task<> UserOnboardingService::_mergeRoleGroup(QString ownerUid, QString key,
                                                     QList<Role> group, CloudService* cloud,
                                                     int& merged) {
  // Read before anything changes, because retiring a duplicate deletes its rows. The counts also
  // decide which role becomes the template.
  QHash<QString, QList<RolePermission>> permissionsOf;
  for (const Role& role : group) {
    permissionsOf.insert(role.roleId, store_.loadRolePermissions(role.roleId));
  }
  const QString canonicalId = deterministicRoleId(ownerUid, key);
  auto keeperIt = std::find_if(group.begin(), group.end(),
                               [&](const Role& r) { return r.roleId == canonicalId; });
  Role keeper;
  if (keeperIt != group.end()) {
    keeper = *keeperIt;
  } else {
    // No role has the computed id, so the one with the most permissions is the template for a new
    // keeper. The whole group, template included, is then retired below.
    sortByPermissionsThenAge(group, permissionsOf);
    const Role& templ = group.first();
    keeper = co_await _createKeeper(templ, canonicalId, ownerUid, permissionsOf.value(templ.roleId),
                                    cloud != nullptr);
  }

  // Read from the store after the keeper exists, so permissions just copied from the template
  // count as held and are not copied again when the template is retired.
  QSet<QString> held;
  for (const RolePermission& rp : store_.loadRolePermissions(keeper.roleId)) {
    if (!rp.permissionName.isEmpty()) held.insert(rp.permissionName);
  }
  for (const Role& role : group) {
    if (role.roleId == keeper.roleId) continue;
    co_await _retireDuplicate(role, keeper, ownerUid, permissionsOf.value(role.roleId), held,
                              cloud);
    ++merged;
  }
}

// A new role under the canonical id, copied from `templ` with its permissions.
QCoro::Task<Role> UserOnboardingService::_createKeeper(Role templ, QString canonicalId,
                                                       QString ownerUid,
                                                       QList<RolePermission> permissions,
                                                       bool online) {
  const DateTime now = DateTime::now();
  Role keeper{.roleId = canonicalId,
              .ownerUid = ownerUid,
              .name = templ.name,
              .description = templ.description,
              .isSystemRole = templ.isSystemRole,
              .permissionVersion = templ.permissionVersion,
              .createdAt = now,
              .updatedAt = now};
  // The role is written before its permissions, so no copied row refers to a role the store lacks.
  store_.upsertRole(keeper);
  for (const RolePermission& rp : permissions) {
    co_await _copyPermission(rp, canonicalId, ownerUid, online);
  }
  co_return keeper;
}

// Gives the keeper the duplicate's permissions it lacks, moves the duplicate's users onto the
// keeper and deletes the duplicate; `held` grows with each permission copied.
QCoro::Task<> UserOnboardingService::_retireDuplicate(Role role, Role keeper, QString ownerUid,
                                                      QList<RolePermission> permissions,
                                                      QSet<QString>& held, CloudService* cloud) {
  const bool online = cloud != nullptr;
  for (const RolePermission& rp : permissions) {
    // If the keeper holds A and B and the duplicate has B and C, only C is copied; a later
    // duplicate with C then adds nothing.
    if (rp.permissionName.isEmpty() || held.contains(rp.permissionName)) continue;
    co_await _copyPermission(rp, keeper.roleId, ownerUid, online);
    held.insert(rp.permissionName);
  }
  // Deleted only after the copying, so an error while copying leaves the duplicate's rows in
  // place.
  store_.deleteRolePermissionsForRole(role.roleId);
  if (online) {
    co_await ignoreFailure(cloud->deleteRolePermissionsForRole(ownerUid, role.roleId),
                           "Deleting a merged role's permissions in the cloud");
  }
  // Users move before the role is marked deleted, so a failure in between leaves none of them on a
  // retired role.
  co_await _moveUsersToKeeper(role.roleId, keeper.roleId, ownerUid, cloud);
  // The row stays in the store, marked as deleted, instead of being removed.
  Role retired = role;
  const DateTime now = DateTime::now();
  retired.deleted = true;
  retired.deletedAt = now;
  retired.updatedAt = now;
  store_.upsertRole(retired);
  // Not wrapped in ignoreFailure: an error here reaches dedupeDefaultRoles and ends the run before
  // this role is counted, though it is already retired locally.
  if (online) co_await cloud->softDeleteRoleAtomic(ownerUid, role.roleId);
}

QCoro::Task<> UserOnboardingService::_moveUsersToKeeper(QString roleId, QString keeperId,
                                                        QString ownerUid, CloudService* cloud) {
  // Each user is a copy, so the change takes effect only through the upsert.
  for (AppUser user : store_.loadAppUsers()) {
    if (user.roleId != roleId) continue;
    user.roleId = keeperId;
    user.permissionVersion += 1;
    user.updatedAt = DateTime::now();
    store_.upsertAppUser(user);
    if (cloud) {
      // An error here leaves the loop: users moved so far stay on the keeper, and the rest keep
      // the duplicate, which is then not retired.
      co_await cloud->updateAppUserAccessAtomic(ownerUid, user.userId, keeperId, std::nullopt);
    }
  }
}
