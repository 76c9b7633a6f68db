/*
 * Describes how a permission override is stored and supplies two filters that narrow a query over
 * those rows. The filters name their columns as text, so a column renamed in the schema has to be
 * renamed there too.
 */
#include "models/user_permission_override.h"

const db::Schema<UserPermissionOverride>& UserPermissionOverride::schema() {
  using O = UserPermissionOverride;
  // Built once, on the first call. The three-column index leads with userId, the column
  // userIdEqualTo filters on.
  static const auto schema = db::Schema<O>(QStringLiteral("UserPermissionOverride"))
                                 .localId(&O::id)
                                 .text(QStringLiteral("overrideId"), &O::overrideId)
                                 .text(QStringLiteral("ownerUid"), &O::ownerUid)
                                 .text(QStringLiteral("userId"), &O::userId)
                                 .text(QStringLiteral("permissionId"), &O::permissionId)
                                 .text(QStringLiteral("permissionName"), &O::permissionName)
                                 .boolean(QStringLiteral("allowed"), &O::allowed)
                                 .text(QStringLiteral("reason"), &O::reason)
                                 .integer(QStringLiteral("version"), &O::version, 1)
                                 .dateTime(QStringLiteral("createdAt"), &O::createdAt)
                                 .dateTime(QStringLiteral("updatedAt"), &O::updatedAt)
                                 .boolean(QStringLiteral("deleted"), &O::deleted)
                                 .dateTime(QStringLiteral("deletedAt"), &O::deletedAt)
                                 .key(QStringLiteral("overrideId"))
                                 .index({QStringLiteral("ownerUid")})
                                 .index({QStringLiteral("userId"), QStringLiteral("permissionId"),
                                         QStringLiteral("ownerUid")})
                                 .index({QStringLiteral("deleted")});
  return schema;
}

namespace UserPermissionOverrideQueryFilter {
db::Query<UserPermissionOverride>& userIdEqualTo(db::Query<UserPermissionOverride>& query,
                                                 const QString& userId) {
  // The deleted flag is not tested here or in the filter below, so a caller who wants live
  // overrides only has to narrow the query further.
  return query.equalTo(QStringLiteral("userId"), userId);
}
db::Query<UserPermissionOverride>& updatedAtGreaterThan(db::Query<UserPermissionOverride>& query,
                                                        const DateTime& time) {
  // The bound itself is left out: with 10:00:00 a row updated at exactly 10:00:00 does not match,
  // one updated at 10:00:01 does.
  return query.greaterThan(QStringLiteral("updatedAt"), time);
}
}  // namespace UserPermissionOverrideQueryFilter
