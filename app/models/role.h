/*
 * Holds a role as a plain value with its table mapping and query conditions; its permissions live
 * in separate records that refer to it by roleId.
 */
#pragma once
// A named role that application users are given; its permissions are role permissions.

#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

struct Role {
  qint64 id = db::kAutoIncrement;
  QString roleId = defaultKey();
  QString ownerUid;
  QString name;
  QString description;
  bool isSystemRole = false;
  qint64 permissionVersion = 1;
  DateTime createdAt = DateTime::defaultNow();
  DateTime updatedAt = DateTime::defaultNow();
  bool deleted = false;
  std::optional<DateTime> deletedAt;

  static const db::Schema<Role>& schema();
  // Compares all fields, id and timestamps included, so two copies that differ only in updatedAt
  // are unequal.
  friend bool operator==(const Role&, const Role&) = default;
};

namespace RoleQueryFilter {
db::Query<Role>& roleIdEqualTo(db::Query<Role>& query, const QString& roleId);
db::Query<Role>& updatedAtGreaterThan(db::Query<Role>& query, const DateTime& time);
}  // namespace RoleQueryFilter
