#pragma once
// One row of the cloud's device list, as the devices screen shows it.

#include <QJsonObject>
#include <QString>
#include <optional>

#include "core/date_time.h"

struct UserDeviceRow {
  QString userId;
  QString deviceId;
  QString deviceName;
  QString platform;
  bool isAdmin = false;
  // The device that holds the user's slot.
  bool isPrimary = false;
  DateTime lastSeenAt;
  std::optional<DateTime> releasedAt;

  // Raises CloudRowError on a column of the wrong type; an unreadable "last_seen_at" reads as
  // the oldest cloud time.
  static UserDeviceRow fromMap(const QJsonObject& row);
  friend bool operator==(const UserDeviceRow&, const UserDeviceRow&) = default;
};
