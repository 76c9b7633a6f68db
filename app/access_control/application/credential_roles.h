#pragma once
// Roles made for one staff credential: a custom role of ticked home-screen modules, or the
// retail role bound to one retail row. Their names start with "__qr_custom_", so that no role
// choice offers them again. A role whose credential then fails to appear is soft-deleted.

#include <qcoro/qcorotask.h>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/date_time.h"
#include "models/permission.h"
#include "models/role.h"
#include "models/role_permission.h"

namespace CredentialRoles {

inline const QString kNamePrefix = QStringLiteral("__qr_custom_");
inline const QString kRetailNamePrefix = QStringLiteral("__qr_custom_retail_");

bool isPerCredentialRole(const QString& roleName);

// "__qr_custom_" (or "__qr_custom_retail_") and the time in microseconds, base 36.
QString roleName(const DateTime& now, bool retail);
// "Custom permissions for QR token (…)" or "Retail-row QR role (…)" with the local ISO time.
QString roleDescription(const DateTime& now, bool retail);

// The sales rights a retail-row credential carries, in order.
const QStringList& retailPermissionNames();

// The scope owner's live roles that a person may choose, in stored order.
QList<Role> selectableRoles();
// The scope owner's live roles, per-credential ones included.
QList<Role> allRoles();

// The role line of a shown credential: "Custom (n access)" while the module count of a custom
// role is known, else the listed role's display name (roleDisplayName), else "Unknown".
QString roleLine(const std::optional<QString>& roleId, std::optional<int> customModuleCount,
                 const QList<Role>& roles);
// A role made for one credential as people read it, never by its stored name: "Retail" for a
// retail row's role, "Custom (n access)" when its module count is known, else "Custom Role
// (QR)".
QString perCredentialRoleLabel(const Role& role, std::optional<int> moduleCount);
// The module count of each per-credential custom role among `roles`, by role id: its live
// permissions in the store, one per module it was made with.
QHash<QString, int> customModuleCounts(const QList<Role>& roles);

// One role permission per distinct trimmed name, in order; definitions the store lacks are
// fetched from the cloud, then seeded. Raises "Missing permission definitions for: …".
QCoro::Task<QList<RolePermission>> buildRolePermissions(QString ownerUid, QStringList names,
                                                        QString roleId);
QCoro::Task<QList<Permission>> seedMissingPermissions(QString ownerUid, QStringList names);

// Store the role and its permissions, then publish both; answers the role id.
QCoro::Task<QString> createCustomRole(QString ownerUid, QStringList moduleAccessNames);
QCoro::Task<QString> createRetailRole(QString ownerUid);

// Soft-deletes a per-credential role whose credential was not made, here and in the cloud.
// Never raises: a role left behind grants nothing without a credential.
QCoro::Task<> dropOrphanRole(QString ownerUid, QString roleId);

}  // namespace CredentialRoles
