/*
 * Turns one cloud row into a StaffSignIn, reading the columns by name through CloudRowReader. Text
 * falls back to empty and `live` to false, while the times are optional.
 */
#include "models/staff_sign_in.h"

#include "models/cloud_row_reader.h"

StaffSignIn StaffSignIn::fromMap(const QJsonObject& row) {
  const CloudRowReader reader(QStringLiteral("sign_ins"), row, QStringLiteral("user_id"));
  // Designated initialisers must keep the order in which the struct declares its fields.
  return StaffSignIn{
      .userId = reader.text(QStringLiteral("user_id"), {}),
      .tokenId = reader.text(QStringLiteral("token_id"), {}),
      .signedInAt = reader.dateTime(QStringLiteral("signed_in_at")),
      .endedAt = reader.dateTime(QStringLiteral("ended_at")),
      .live = reader.boolean(QStringLiteral("live"), false),
      .deviceName = reader.text(QStringLiteral("device_name"), {}),
      .platform = reader.text(QStringLiteral("platform"), {}),
      .lastSeenAt = reader.dateTime(QStringLiteral("last_seen_at")),
  };
}
