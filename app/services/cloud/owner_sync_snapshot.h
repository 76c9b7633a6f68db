#pragma once
// The reply of "pull_owner_snapshot": the owner's rows changed since a time, the owner's
// settings row, the server's time and the lists closed to the session.

#include <QJsonObject>
#include <QStringList>
#include <optional>

#include "core/date_time.h"
#include "services/cloud/access_rows.h"
#include "services/cloud/business_rows.h"

struct OwnerSyncSnapshot {
  BusinessRows rows;
  AccessRows access;
  std::optional<QJsonObject> userSettings;
  std::optional<DateTime> serverTime;
  // The lists the session's rights do not open ("purchases", …): the cloud sent none of their
  // rows.
  QStringList closedLists;
};
