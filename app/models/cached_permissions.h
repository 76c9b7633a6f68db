#pragma once
// The resolved permission set of one user as last computed, kept on the device.

#include <QString>
#include <QStringList>
#include <optional>

#include "core/date_time.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

struct CachedPermissions {
  qint64 id = db::kAutoIncrement;
  QString userId;
  QString ownerUid;
  QStringList permissions;  // as handed in; the writer sorts them
  std::optional<QString> roleId;
  qint64 permissionVersion = 0;
  DateTime cachedAt = DateTime::defaultNow();  // the moment of caching; loading restores it
  bool isStale = false;
  // The owner and the user together: one staff user may serve two businesses, each with its own
  // set. Set by the writer.
  QString ownerUserKey;

  static const db::Schema<CachedPermissions>& schema();
};

namespace CachedPermissionsByIndex {
// Stores the set of its owner and user, replacing the one stored for the same pair.
qint64 putByOwnerAndUser(db::Collection<CachedPermissions>& cached, CachedPermissions& set);
}  // namespace CachedPermissionsByIndex
