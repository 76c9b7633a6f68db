/*
 * Ties Role to its table and offers two query conditions on it. The filters address columns by the
 * same text the schema declares, so renaming a column means changing both places.
 */
#include "models/role.h"

const db::Schema<Role>& Role::schema() {
  // Built on the first call and shared by reference afterwards; the language makes this
  // initialisation run once even when threads race for it.
  static const auto schema =
      db::Schema<Role>(QStringLiteral("Role"))
          .localId(&Role::id)
          .text(QStringLiteral("roleId"), &Role::roleId)
          .text(QStringLiteral("ownerUid"), &Role::ownerUid)
          .text(QStringLiteral("name"), &Role::name)
          .text(QStringLiteral("description"), &Role::description)
          .boolean(QStringLiteral("isSystemRole"), &Role::isSystemRole)
          .integer(QStringLiteral("permissionVersion"), &Role::permissionVersion, 1)
          .dateTime(QStringLiteral("createdAt"), &Role::createdAt)
          .dateTime(QStringLiteral("updatedAt"), &Role::updatedAt)
          .boolean(QStringLiteral("deleted"), &Role::deleted)
          .dateTime(QStringLiteral("deletedAt"), &Role::deletedAt)
          .key(QStringLiteral("roleId"))
          .index({QStringLiteral("ownerUid")})
          .index({QStringLiteral("name"), QStringLiteral("ownerUid")})
          .index({QStringLiteral("deleted")});
  return schema;
}

namespace RoleQueryFilter {
// Adds the condition to the caller's own query and hands that query back, so that conditions can
// be chained.
db::Query<Role>& roleIdEqualTo(db::Query<Role>& query, const QString& roleId) {
  return query.equalTo(QStringLiteral("roleId"), roleId);
}
db::Query<Role>& updatedAtGreaterThan(db::Query<Role>& query, const DateTime& time) {
  return query.greaterThan(QStringLiteral("updatedAt"), time);
}
}  // namespace RoleQueryFilter
