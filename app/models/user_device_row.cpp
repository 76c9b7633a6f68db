/*
 * Turns one JSON row of the cloud's device list into a UserDeviceRow, reading each column through
 * a CloudRowReader that checks its type.
 */
#include "models/user_device_row.h"

#include "models/cloud_row_reader.h"

UserDeviceRow UserDeviceRow::fromMap(const QJsonObject& row) {
  const CloudRowReader reader(QStringLiteral("user_devices"), row, QStringLiteral("device_id"));
  // Read for their types only; the screen does not show them.
  reader.optionalText(QStringLiteral("owner_uid"));
  reader.optionalText(QStringLiteral("claimed_at"));
  // Text columns pass an empty fallback and flags pass false. The initializers must keep the order
  // in which the struct declares its members, as C++20 demands.
  return UserDeviceRow{
      .userId = reader.text(QStringLiteral("user_id"), {}),
      .deviceId = reader.text(QStringLiteral("device_id"), {}),
      .deviceName = reader.text(QStringLiteral("device_name"), {}),
      .platform = reader.text(QStringLiteral("platform"), {}),
      .isAdmin = reader.boolean(QStringLiteral("is_admin"), false),
      .isPrimary = reader.boolean(QStringLiteral("is_primary"), false),
      .lastSeenAt = reader.changeTime(QStringLiteral("last_seen_at")),
      .releasedAt = reader.dateTime(QStringLiteral("released_at")),
  };
}
