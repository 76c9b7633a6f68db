#pragma once
// One permission of a business, known by its key: module, a point, action ("sales.create").

#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

struct Permission {
  qint64 id = db::kAutoIncrement;
  QString permissionId = defaultKey();
  QString ownerUid;
  QString name;
  QString description;
  QString resource;
  QString action;
  DateTime createdAt = DateTime::defaultNow();
  DateTime updatedAt = DateTime::defaultNow();
  bool deleted = false;
  std::optional<DateTime> deletedAt;

  static const db::Schema<Permission>& schema();
  friend bool operator==(const Permission&, const Permission&) = default;
};
