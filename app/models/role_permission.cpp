/*
 * Ties RolePermission to its table and offers conditions for finding the grants of a role and for
 * selecting by update time. Both filters change the query they are given and return it for
 * chaining, and their column names must match those declared in the schema.
 */
#include "models/role_permission.h"

const db::Schema<RolePermission>& RolePermission::schema() {
  // Created once, on first use, and then shared. The key is rolePermissionId alone; the role,
  // permission and owner together form only an index.
  static const auto schema =
      db::Schema<RolePermission>(QStringLiteral("RolePermission"))
          .localId(&RolePermission::id)
          .text(QStringLiteral("rolePermissionId"), &RolePermission::rolePermissionId)
          .text(QStringLiteral("ownerUid"), &RolePermission::ownerUid)
          .text(QStringLiteral("roleId"), &RolePermission::roleId)
          .text(QStringLiteral("permissionId"), &RolePermission::permissionId)
          .text(QStringLiteral("permissionName"), &RolePermission::permissionName)
          .dateTime(QStringLiteral("createdAt"), &RolePermission::createdAt)
          .dateTime(QStringLiteral("updatedAt"), &RolePermission::updatedAt)
          .boolean(QStringLiteral("deleted"), &RolePermission::deleted)
          .dateTime(QStringLiteral("deletedAt"), &RolePermission::deletedAt)
          .key(QStringLiteral("rolePermissionId"))
          .index({QStringLiteral("ownerUid")})
          .index({QStringLiteral("roleId"), QStringLiteral("permissionId"),
                  QStringLiteral("ownerUid")})
          .index({QStringLiteral("deleted")});
  return schema;
}

namespace RolePermissionQueryFilter {
// Matches on the role only: deleted grants and the owner are not considered unless the caller adds
// such conditions.
db::Query<RolePermission>& roleIdEqualTo(db::Query<RolePermission>& query, const QString& roleId) {
  return query.equalTo(QStringLiteral("roleId"), roleId);
}
db::Query<RolePermission>& updatedAtGreaterThan(db::Query<RolePermission>& query,
                                                const DateTime& time) {
  return query.greaterThan(QStringLiteral("updatedAt"), time);
}
}  // namespace RolePermissionQueryFilter
