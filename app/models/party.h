/*
 * Holds one party as a plain record with defaults, a storage schema and memberwise comparison.
 */
#pragma once
// A supplier the business buys from and pays.

#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "core/record_access.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

struct Party {
  qint64 id = db::kAutoIncrement;
  // Filled when the object is made, except while a row is rebuilt from storage, when defaultKey()
  // stays empty.
  QString partyId = defaultKey();
  QString ownerUid;
  QString name;
  QString phone;
  DateTime createdAt = DateTime::defaultNow();
  DateTime updatedAt = DateTime::defaultNow();
  bool deleted = false;
  std::optional<DateTime> deletedAt;
  OptionalText createdByUserId;
  OptionalText createdByDeviceId;
  OptionalText createdByDeviceName;
  OptionalText updatedByUserId;
  OptionalText updatedByDeviceId;
  qint64 reviewStatus = 0;
  OptionalText pendingByUserId;
  OptionalText pendingByDeviceName;
  std::optional<DateTime> pendingAt;
  OptionalText preEditSnapshotJson;

  static const db::Schema<Party>& schema();
  // Compares keys, local ids and timestamps too, so two parties made separately with the same name
  // and phone are not equal.
  friend bool operator==(const Party&, const Party&) = default;
};
