#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "core/date_time.h"
#include "core/record_access.h"

// One record of the owner's pending-review list and what the owner can do with it.
struct PendingReviewEntry {
  QString entityLabel;
  QString title;
  OptionalText pendingByDeviceName;
  std::optional<DateTime> pendingAt;
  qint64 reviewStatus = 0;
  std::function<void()> onConfirm;
  std::function<void()> onRestore;
  // Pending edits only, and never for payments.
  std::function<void()> onRevertEdit;
};
