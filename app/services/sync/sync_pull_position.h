#pragma once
// Where the business-table pull of a run got to: the cursor it read from, the server time that
// becomes the next cursor, the table it was in and the page key of the last row merged. A later
// run with the same cursor reads on from there instead of from the first table.

#include <QJsonArray>
#include <QString>
#include <optional>

#include "core/date_time.h"

struct SyncPullPosition {
  DateTime since;
  std::optional<DateTime> serverTime;
  QString table;
  QJsonArray afterKey;

  QString toText() const;
  // None for a text that is not a position.
  static std::optional<SyncPullPosition> fromText(const QString& text);
};
