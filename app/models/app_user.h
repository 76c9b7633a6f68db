#pragma once
// One user of a business: the owner's own account or a staff user made by a code login.

#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

struct AppUser {
  qint64 id = db::kAutoIncrement;
  QString userId;  // always given: the account id, never drawn here
  QString ownerUid;
  QString email;
  std::optional<QString> name;
  QString roleId;
  qint64 permissionVersion = 1;
  bool isActive = false;
  std::optional<QString> retailCustomerId;  // none or "" means not bound to a customer
  DateTime createdAt = DateTime::defaultNow();
  DateTime updatedAt = DateTime::defaultNow();
  bool deleted = false;
  std::optional<DateTime> deletedAt;

  static const db::Schema<AppUser>& schema();
  friend bool operator==(const AppUser&, const AppUser&) = default;
};

namespace AppUserQueryFilter {
db::Query<AppUser>& userIdEqualTo(db::Query<AppUser>& query, const QString& userId);
db::Query<AppUser>& updatedAtGreaterThan(db::Query<AppUser>& query, const DateTime& time);
}  // namespace AppUserQueryFilter
