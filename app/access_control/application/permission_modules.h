#pragma once
// The permission vocabulary: the fifty names, the six business modules that group them, and the
// pure rules that derive, expand and imply permissions. The server holds a copy of these tables
// in its access schema; the cloud tests compare the two.

#include <QColor>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "access_control/application/permission_set.h"

struct PermissionModuleDefinition {
  QString accessPermission;
  QString pageKey;
  QString title;
  QString description;
  // A Material-style glyph name; only the screens draw it.
  QString icon;
  QColor color;
  // Entry permissions that holding the module access grants (read by the expansion).
  QStringList grantedPermissions;
  // Entry permissions any one of which makes the module reachable (read by the derivation).
  QStringList entryPermissions;
};

namespace PermissionModules {

const QStringList& allPermissions();
// The catalogue without its six module-access names.
const QStringList& entryPermissions();
const QList<PermissionModuleDefinition>& definitions();
// Keyed lookups over the six definitions; the values keep the definition order.
const PermissionModuleDefinition* byAccessPermission(const QString& accessPermission);
const PermissionModuleDefinition* byPageKey(const QString& pageKey);

bool isModuleAccessPermission(const QString& name);
PermissionSet explicitModuleAccesses(const PermissionSet& permissions);
PermissionSet deriveModuleAccessesFromEntryPermissions(const PermissionSet& permissions);
PermissionSet resolveModuleAccesses(const PermissionSet& permissions);
// The modules a resolved set opens, for the home tiles and the navigation to each module: the
// explicit accesses, then those derived from entry permissions that no held access brought in.
// So the ledger's item views open no inventory module, which holds none of its own rights.
PermissionSet heldModuleAccesses(const PermissionSet& permissions);
PermissionSet expandModuleAccesses(const PermissionSet& permissions);
PermissionSet expandCreateImplications(const PermissionSet& permissions);
std::optional<PermissionModuleDefinition> forPageKey(const QString& pageKey);
bool canAccessHomePage(const QString& pageKey, const PermissionSet& permissions);
bool canAccessHomePage(const QString& pageKey, const QStringList& permissions);
// What a guest gets in offline mode: every business permission, no access administration.
// Shared and never modified (callers receive a const reference).
const PermissionSet& offlineBusinessPermissions();

}  // namespace PermissionModules
