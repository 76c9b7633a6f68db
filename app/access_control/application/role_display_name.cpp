/*
 * Turns a stored role into the text people read. The lookup by id finds the role and its module
 * count and hands both to the function that picks the wording.
 */
#include "access_control/application/role_display_name.h"

#include <QStringList>

#include "access_control/application/credential_roles.h"

namespace {
// The roles every business starts with; their stored names are keys, not words typed by anyone.
bool isBuiltInRoleName(const QString& name) {
  static const QStringList names = {QStringLiteral("admin"), QStringLiteral("manager"),
                                    QStringLiteral("viewer")};
  return names.contains(name);
}
}  // namespace

QString roleDisplayName(const Role& role, std::optional<int> customModuleCount) {
  if (CredentialRoles::isPerCredentialRole(role.name)) {
    return CredentialRoles::perCredentialRoleLabel(role, customModuleCount);
  }
  // The match is exact and case-sensitive: "manager" reads "Manager", while a role stored as
  // "MANAGER" is not built-in and stays as it is.
  if (isBuiltInRoleName(role.name)) return role.name.left(1).toUpper() + role.name.mid(1);
  return role.name;
}

QString roleDisplayNameOf(const QString& roleId, const QList<Role>& roles,
                          const QHash<QString, int>& customModuleCounts) {
  for (const Role& role : roles) {
    if (role.roleId != roleId) continue;
    // A missing count goes on as nullopt, not as 0, so an unknown count stays distinct from none.
    const auto count = customModuleCounts.find(role.roleId);
    return roleDisplayName(
        role, count == customModuleCounts.end() ? std::nullopt : std::optional<int>(*count));
  }
  return QStringLiteral("Unknown");
}
