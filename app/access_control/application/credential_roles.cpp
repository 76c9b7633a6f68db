/*
 * Creates, lists, labels and drops the roles that belong to a single credential. Both kinds of
 * creation run through createRole, which stores the role locally, publishes it on one of two paths
 * depending on whether the session is a code login, and drops it again if publishing throws.
 * Outside a code login, permission names are resolved in the local store, then in the cloud, and
 * at last by seeding new definitions. The name prefix alone tells these roles from the ones a
 * person may choose.
 */
#include "access_control/application/credential_roles.h"

#include <QDebug>
#include <QHash>

#include "access_control/application/auth_service.h"
#include "access_control/application/permission_names.h"
#include "access_control/application/role_display_name.h"
#include "core/errors.h"
#include "services/cloud/cloud_service.h"
#include "services/local_storage_service.h"

namespace CredentialRoles {
namespace {
LocalStorageService& store() { return LocalStorageService::instance(); }

// Stores the role and its permissions, then publishes both.
QCoro::Task<> storeAndPublish(QString ownerUid, Role role, QStringList permissionNames) {
  // Resolving comes first because it can throw: a name without a definition then stops the work
  // before a role permission is stored or the role is pushed.
  QList<RolePermission> rows =
      co_await buildRolePermissions(ownerUid, permissionNames, role.roleId);
  for (RolePermission& row : rows) store().upsertRolePermission(row);
  // Named first: g++ 12 fails on a braced list inside a co_await expression.
  const QList<Role> roles{role};
  // The role goes up before its permission rows, which refer to it by id.
  co_await CloudService::instance().pushRoles(roles);
  const bool replaced =
      co_await CloudService::instance().replaceRolePermissionsAtomic(ownerUid, role.roleId, rows);
  // When the atomic replacement reports false, the same rows are pushed the ordinary way instead.
  if (!replaced) co_await CloudService::instance().pushRolePermissions(rows);
}

// A staff admin may not write role tables: the cloud makes the role and its rows in one checked
// procedure, and the device keeps what the cloud stored.
QCoro::Task<> publishForStaffAdmin(Role role, QStringList permissionNames) {
  // The names are normalized here because this path does not pass through buildRolePermissions,
  // which does it for the other one.
  CloudService::CredentialRoleRows rows = co_await CloudService::instance().createCredentialRole(
      role, normalizePermissionNames(permissionNames));
  for (Permission& permission : rows.permissions) store().upsertPermission(permission);
  for (RolePermission& row : rows.rolePermissions) store().upsertRolePermission(row);
}

QCoro::Task<QString> createRole(QString ownerUid, QStringList permissionNames, bool retail) {
  const DateTime now = DateTime::now();
  Role role;
  role.ownerUid = ownerUid;
  role.name = roleName(now, retail);
  role.description = roleDescription(now, retail);
  role.isSystemRole = false;
  role.createdAt = now;
  role.updatedAt = now;
  // The role is stored before anything is published, so dropOrphanRole can find it by id and mark
  // it deleted if publishing fails.
  store().upsertRole(role);
  // Cleaning up needs co_await, which a catch handler may not contain. The exception is therefore
  // held here, and the caller still gets the original error after the role has been dropped.
  std::exception_ptr failure;
  try {
    if (AuthService::instance().isQRUser()) {
      co_await publishForStaffAdmin(role, permissionNames);
    } else {
      co_await storeAndPublish(ownerUid, role, permissionNames);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A half-made role serves no credential.
    co_await dropOrphanRole(ownerUid, role.roleId);
    std::rethrow_exception(failure);
  }
  co_return role.roleId;
}
}  // namespace

// Retail roles match as well, since their prefix begins with this one.
bool isPerCredentialRole(const QString& roleName) { return roleName.startsWith(kNamePrefix); }

QString roleName(const DateTime& now, bool retail) {
  // An instant of 1000000 microseconds gives "lfls", so a retail role would be named
  // "__qr_custom_retail_lfls". The retail part stands before the stamp so that both prefix checks
  // match.
  const QString stamp = QString::number(now.microsecondsSinceEpoch(), 36);
  return kNamePrefix + (retail ? QStringLiteral("retail_") : QString()) + stamp;
}

QString roleDescription(const DateTime& now, bool retail) {
  const QString time = now.toLocal().toIso8601();
  if (retail) return QStringLiteral("Retail-row QR role (") + time + QLatin1Char(')');
  return QStringLiteral("Custom permissions for QR token (") + time + QLatin1Char(')');
}

const QStringList& retailPermissionNames() {
  static const QStringList names{QStringLiteral("sales.view"),
                                 QStringLiteral("sales.create"),
                                 QStringLiteral("sales.update"),
                                 QStringLiteral("customers.view"),
                                 QStringLiteral("customer_payments.view"),
                                 QStringLiteral("customer_payments.create"),
                                 QStringLiteral("inventory.view")};
  return names;
}

QList<Role> selectableRoles() {
  QList<Role> roles;
  for (const Role& role : store().loadRoles()) {
    if (!role.deleted && !isPerCredentialRole(role.name)) roles << role;
  }
  return roles;
}

QList<Role> allRoles() {
  QList<Role> roles;
  for (const Role& role : store().loadRoles()) {
    if (!role.deleted) roles << role;
  }
  return roles;
}

QString roleLine(const std::optional<QString>& roleId, std::optional<int> customModuleCount,
                 const QList<Role>& roles) {
  // A known module count wins over the role id, even when the role is in the list.
  if (customModuleCount) {
    return QStringLiteral("Custom (%1 access)").arg(*customModuleCount);
  }
  return roleDisplayNameOf(roleId.value_or(QString()), roles);
}

QString perCredentialRoleLabel(const Role& role, std::optional<int> moduleCount) {
  // Retail is checked before the count, so a retail role never reads as "Custom", whatever count
  // is passed.
  if (role.name.startsWith(kRetailNamePrefix)) return QStringLiteral("Retail");
  if (moduleCount) return QStringLiteral("Custom (%1 access)").arg(*moduleCount);
  return QStringLiteral("Custom Role (QR)");
}

// Roles without a live permission get no entry, so a lookup finds either a positive count or
// nothing. With four stored rows of which one is deleted, the count is 3. Retail roles are skipped
// because their label uses no count.
QHash<QString, int> customModuleCounts(const QList<Role>& roles) {
  QHash<QString, int> counts;
  for (const Role& role : roles) {
    if (!isPerCredentialRole(role.name) || role.name.startsWith(kRetailNamePrefix)) continue;
    int live = 0;
    for (const RolePermission& row : store().loadRolePermissions(role.roleId)) {
      if (!row.deleted) ++live;
    }
    if (live > 0) counts.insert(role.roleId, live);
  }
  return counts;
}

QCoro::Task<QList<RolePermission>> buildRolePermissions(QString ownerUid, QStringList names,
                                                        QString roleId) {
  const QStringList wanted = normalizePermissionNames(names);
  // With no names left after normalizing, neither the store nor the cloud is asked.
  if (wanted.isEmpty()) co_return QList<RolePermission>();
  QHash<QString, Permission> known;
  // Definitions are indexed by name; if two stored ones share a name, the later one replaces the
  // earlier.
  for (const Permission& permission : store().loadPermissions()) {
    known.insert(permission.name, permission);
  }
  QStringList missing;
  for (const QString& name : wanted) {
    if (!known.contains(name)) missing << name;
  }
  // Only the gaps are fetched: with three wanted names and one in the store, the cloud is asked
  // for two. What it returns is also stored, so that later calls can find it locally.
  if (!missing.isEmpty()) {
    QList<Permission> fetched =
        co_await CloudService::instance().fetchPermissionsByNames(ownerUid, missing);
    for (Permission& permission : fetched) {
      known.insert(permission.name, permission);
      store().upsertPermission(permission);
    }
  }
  QStringList stillMissing;
  for (const QString& name : wanted) {
    if (!known.contains(name)) stillMissing << name;
  }
  stillMissing.sort();
  if (!stillMissing.isEmpty()) {
    const QList<Permission> seeded = co_await seedMissingPermissions(ownerUid, stillMissing);
    for (const Permission& permission : seeded) known.insert(permission.name, permission);
  }
  // A seeded definition counts only if its own name equals the wanted one, so the names are
  // checked once more before rows are built.
  QStringList unresolved;
  for (const QString& name : wanted) {
    if (!known.contains(name)) unresolved << name;
  }
  if (!unresolved.isEmpty()) {
    unresolved.sort();
    throw AppError(QStringLiteral("Missing permission definitions for: ") +
                   unresolved.join(QStringLiteral(", ")));
  }
  // Every wanted name is known from here on, so the lookup below cannot fall back to a default
  // permission with a meaningless id. All rows share one timestamp.
  QList<RolePermission> rows;
  const DateTime now = DateTime::now();
  for (const QString& name : wanted) {
    RolePermission row;
    row.permissionId = known.value(name).permissionId;
    row.permissionName = name;
    row.roleId = roleId;
    row.ownerUid = ownerUid;
    row.createdAt = now;
    row.updatedAt = now;
    rows << row;
  }
  co_return rows;
}

// Makes definitions from the names alone. They are stored before the push, so if the push throws,
// the local copies remain and the error reaches the caller.
QCoro::Task<QList<Permission>> seedMissingPermissions(QString ownerUid, QStringList names) {
  QStringList wanted = normalizePermissionNames(names);
  wanted.sort();
  QList<Permission> seeded;
  if (wanted.isEmpty()) co_return seeded;
  for (const QString& name : wanted) seeded << permissionFromName(ownerUid, name);
  for (Permission& permission : seeded) store().upsertPermission(permission);
  co_await CloudService::instance().pushPermissions(seeded);
  co_return seeded;
}

QCoro::Task<QString> createCustomRole(QString ownerUid, QStringList moduleAccessNames) {
  co_return co_await createRole(ownerUid, moduleAccessNames, false);
}

QCoro::Task<QString> createRetailRole(QString ownerUid) {
  co_return co_await createRole(ownerUid, retailPermissionNames(), true);
}

// The local and the cloud deletion are tried separately, so a failure of one does not keep the
// other from running.
QCoro::Task<> dropOrphanRole(QString ownerUid, QString roleId) {
  try {
    // A role missing from the store skips only the local step; the cloud is still asked to delete
    // it.
    if (std::optional<Role> role = store().getRoleById(roleId)) {
      const DateTime now = DateTime::now();
      role->deleted = true;
      role->deletedAt = now;
      role->updatedAt = now;
      store().upsertRole(*role);
    }
  } catch (const std::exception& error) {
    qWarning() << "Dropping an unused credential role locally failed:" << error.what();
  }
  bool dropped = false;
  try {
    dropped = co_await CloudService::instance().softDeleteRoleAtomic(ownerUid, roleId);
  } catch (const std::exception& error) {
    qWarning() << "Dropping an unused credential role in the cloud failed:" << error.what();
  }
  // Otherwise the next sync pushes the local deletion.
  if (!dropped) qWarning() << "The cloud kept an unused credential role for now";
}

}  // namespace CredentialRoles
