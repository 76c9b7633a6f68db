/*
 * Merges role names, default sets and user overrides into one effective set, and packs two version
 * counters into one number. Grants are widened by the module rules first; the widened denials are
 * then taken away.
 */
#include "access_control/application/permission_resolution.h"

#include "access_control/application/default_roles.h"
#include "access_control/application/permission_modules.h"

namespace PermissionResolution {

qint64 combinedVersion(qint64 roleVersion, qint64 userVersion) {
  constexpr qint64 kScale = 1000000;
  // User version 1,000,007 leaves 7, so with role version 3 the result is 3,000,007; -1 leaves -1,
  // which is raised to 999,999.
  qint64 userPart = userVersion % kScale;
  if (userPart < 0) userPart += kScale;
  // Unsigned arithmetic wraps where signed arithmetic would be undefined.
  const quint64 combined = static_cast<quint64>(roleVersion) * static_cast<quint64>(kScale) +
                           static_cast<quint64>(userPart);
  return static_cast<qint64>(combined);
}

PermissionSet resolveStaff(const QString& roleName, const QStringList& rolePermissionNames,
                           const QList<PermissionOverrideInput>& overrides) {
  PermissionSet granted;
  for (const QString& name : rolePermissionNames) {
    if (!name.isEmpty()) granted.insert(name);
  }
  const QString lowerName = roleName.toLower();
  // One stored name is enough to switch the defaults off.
  if (granted.isEmpty() && !lowerName.isEmpty()) {
    granted.insertAll(DefaultRoles::getPermissionsForRole(lowerName));
  }
  PermissionSet denied;
  for (const PermissionOverrideInput& override : overrides) {
    if (override.permissionName.isEmpty()) continue;
    (override.allowed ? granted : denied).insert(override.permissionName);
  }

  PermissionSet effective = granted;
  // Each expansion reads the granted set, not the growing one, so no step feeds on another's
  // additions.
  effective.insertAll(PermissionModules::expandCreateImplications(granted));
  effective.insertAll(PermissionModules::resolveModuleAccesses(granted));
  effective.insertAll(
      PermissionModules::expandModuleAccesses(PermissionModules::explicitModuleAccesses(granted)));

  // Denying a module access also removes what it expands to, even names granted directly. Removal
  // comes last, so no expansion can bring a denied name back.
  PermissionSet removed = denied;
  removed.insertAll(
      PermissionModules::expandModuleAccesses(PermissionModules::explicitModuleAccesses(denied)));
  for (const QString& name : removed) effective.remove(name);
  return effective;
}

}  // namespace PermissionResolution
