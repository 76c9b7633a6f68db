/*
 * Describes how a cached permission set is stored and writes one under the combined key of its
 * owner and user.
 */
#include "models/cached_permissions.h"

const db::Schema<CachedPermissions>& CachedPermissions::schema() {
  using C = CachedPermissions;
  static const auto schema =
      db::Schema<C>(QStringLiteral("CachedPermissions"))
          .localId(&C::id)
          .text(QStringLiteral("userId"), &C::userId)
          .text(QStringLiteral("ownerUid"), &C::ownerUid)
          .textList(QStringLiteral("permissions"), &C::permissions)
          .text(QStringLiteral("roleId"), &C::roleId)
          // absent reads the placeholder: no version was ever computed
          .integer(QStringLiteral("permissionVersion"), &C::permissionVersion)
          .dateTime(QStringLiteral("cachedAt"), &C::cachedAt)
          .boolean(QStringLiteral("isStale"), &C::isStale)
          .text(QStringLiteral("ownerUserKey"), &C::ownerUserKey)
          .key(QStringLiteral("ownerUserKey"))
          .index({QStringLiteral("ownerUid")});
  return schema;
}

namespace CachedPermissionsByIndex {
// The key is rebuilt on every write, in the caller's own object, so a stale ownerUserKey cannot
// reach putByKey. The separator keeps pairs apart: without it, "ab" with "c" and "a" with "bc"
// would share one key.
qint64 putByOwnerAndUser(db::Collection<CachedPermissions>& cached, CachedPermissions& set) {
  set.ownerUserKey = set.ownerUid + QLatin1Char('\x1f') + set.userId;
  return cached.putByKey(set);
}
}  // namespace CachedPermissionsByIndex
