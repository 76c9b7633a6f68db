#pragma once
// One staff sign-in of the business as the cloud keeps it: a code or token claim opened it on a
// device, and it lives until its credential is revoked, its device signs out or the business
// closes.

#include <QJsonObject>
#include <QString>
#include <optional>

#include "core/date_time.h"

struct StaffSignIn {
  QString userId;
  QString tokenId;
  std::optional<DateTime> signedInAt;
  std::optional<DateTime> endedAt;
  // The session still lets its device work.
  bool live = false;
  QString deviceName;
  QString platform;
  std::optional<DateTime> lastSeenAt;

  // Raises CloudRowError on a column of the wrong type.
  static StaffSignIn fromMap(const QJsonObject& row);
  friend bool operator==(const StaffSignIn&, const StaffSignIn&) = default;
};
