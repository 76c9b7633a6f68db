#pragma once
// A buyer: a wholesale customer, or a retail customer (a retail row that also serves as a
// sales agent).

#include <QList>
#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "core/record_access.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"

struct Customer {
  qint64 id = db::kAutoIncrement;
  QString customerId = defaultKey();
  QString ownerUid;
  QString name;
  QString phone;
  bool isRetail = false;
  // The customerId of the retail customer acting as this customer's sales agent.
  OptionalText agentId;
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

  static const db::Schema<Customer>& schema();
  friend bool operator==(const Customer&, const Customer&) = default;
};
