#pragma once
// A grant (allowed) or a denial of one permission for one user, on top of the user's role.

#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

struct UserPermissionOverride {
  qint64 id = db::kAutoIncrement;
  QString overrideId = defaultKey();
  QString ownerUid;
  QString userId;
  QString permissionId;  // "" when the creator knows only the permission key
  QString permissionName;
  bool allowed = false;
  std::optional<QString> reason;
  qint64 version = 1;
  DateTime createdAt = DateTime::defaultNow();
  DateTime updatedAt = DateTime::defaultNow();
  bool deleted = false;
  std::optional<DateTime> deletedAt;

  static const db::Schema<UserPermissionOverride>& schema();
  friend bool operator==(const UserPermissionOverride&, const UserPermissionOverride&) = default;
};

namespace UserPermissionOverrideQueryFilter {
db::Query<UserPermissionOverride>& userIdEqualTo(db::Query<UserPermissionOverride>& query,
                                                 const QString& userId);
db::Query<UserPermissionOverride>& updatedAtGreaterThan(db::Query<UserPermissionOverride>& query,
                                                        const DateTime& time);
}  // namespace UserPermissionOverrideQueryFilter
