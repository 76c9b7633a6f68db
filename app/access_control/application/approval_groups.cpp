/*
 * Builds the line under a pending approval, such as "Delete requested by Till 2 · 5m ago". Status
 * 1 reads as a delete and every other value as an edit.
 */
#include "access_control/application/approval_groups.h"

#include "access_control/application/access_age_texts.h"

QString approvalSubtitle(qint64 reviewStatus, const std::optional<QString>& deviceName,
                         const std::optional<DateTime>& pendingAt, const DateTime& now) {
  QString text = reviewStatus == 1 ? QStringLiteral("Delete") : QStringLiteral("Edit");
  text += QStringLiteral(" requested");
  if (deviceName && !deviceName->isEmpty()) text += QStringLiteral(" by ") + *deviceName;
  if (pendingAt) text += QStringLiteral(" · ") + ageText(pendingAt, now);
  return text;
}
