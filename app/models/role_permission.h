/*
 * Holds a grant as a plain value that links a role to a permission, with its table mapping and
 * query conditions.
 */
#pragma once
// The grant of one permission to one role. The permission resolution reads `permissionName`.

#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

struct RolePermission {
  qint64 id = db::kAutoIncrement;
  // Comes from defaultKey(), not from the role and permission, so the key does not identify the
  // pair.
  QString rolePermissionId = defaultKey();
  QString ownerUid;
  QString roleId;
  QString permissionId;
  // Stored beside permissionId and not derived from it, so whoever fills in a grant sets both.
  QString permissionName;
  DateTime createdAt = DateTime::defaultNow();
  DateTime updatedAt = DateTime::defaultNow();
  bool deleted = false;
  std::optional<DateTime> deletedAt;

  static const db::Schema<RolePermission>& schema();
  friend bool operator==(const RolePermission&, const RolePermission&) = default;
};

namespace RolePermissionQueryFilter {
db::Query<RolePermission>& roleIdEqualTo(db::Query<RolePermission>& query, const QString& roleId);
db::Query<RolePermission>& updatedAtGreaterThan(db::Query<RolePermission>& query,
                                                const DateTime& time);
}  // namespace RolePermissionQueryFilter
