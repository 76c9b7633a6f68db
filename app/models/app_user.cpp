/*
 * Ties the members of AppUser to named database fields and supplies two query conditions on them.
 * The schema is built on the first call of schema(), and later calls return the same object. The
 * conditions name their fields by text, so a field renamed in the schema must be renamed in them
 * too.
 */
#include "models/app_user.h"

const db::Schema<AppUser>& AppUser::schema() {
  // An isActive missing from a stored row reads as true, although a freshly made AppUser starts
  // with false.
  static const auto schema =
      db::Schema<AppUser>(QStringLiteral("AppUser"))
          .localId(&AppUser::id)
          .text(QStringLiteral("userId"), &AppUser::userId)
          .text(QStringLiteral("ownerUid"), &AppUser::ownerUid)
          .text(QStringLiteral("email"), &AppUser::email)
          .text(QStringLiteral("name"), &AppUser::name)
          .text(QStringLiteral("roleId"), &AppUser::roleId)
          .integer(QStringLiteral("permissionVersion"), &AppUser::permissionVersion, 1)
          // A user stored before the flag existed was active.
          .boolean(QStringLiteral("isActive"), &AppUser::isActive, true)
          .text(QStringLiteral("retailCustomerId"), &AppUser::retailCustomerId)
          .dateTime(QStringLiteral("createdAt"), &AppUser::createdAt)
          .dateTime(QStringLiteral("updatedAt"), &AppUser::updatedAt)
          .boolean(QStringLiteral("deleted"), &AppUser::deleted)
          .dateTime(QStringLiteral("deletedAt"), &AppUser::deletedAt)
          .key(QStringLiteral("userId"))
          .index({QStringLiteral("ownerUid")})
          .index({QStringLiteral("roleId")})
          .index({QStringLiteral("deleted")});
  return schema;
}

namespace AppUserQueryFilter {
db::Query<AppUser>& userIdEqualTo(db::Query<AppUser>& query, const QString& userId) {
  return query.equalTo(QStringLiteral("userId"), userId);
}
// updatedAt has no index in the schema above.
db::Query<AppUser>& updatedAtGreaterThan(db::Query<AppUser>& query, const DateTime& time) {
  return query.greaterThan(QStringLiteral("updatedAt"), time);
}
}  // namespace AppUserQueryFilter
