#pragma once
// Review states of records that staff users change, and the rules that stamp them.

#include <QString>
#include <optional>

#include "core/date_time.h"
#include "core/record_access.h"

// The pending states that can be stamped; each carries its stored value.
enum class ReviewStatus { pendingDelete, pendingEdit };

qint64 storedValue(ReviewStatus status);
QString toString(ReviewStatus status);

// What a change by the current actor does to a record.
enum class EmployeeActionOutcome { ownerImmediate, employeePending, employeeBlocked };

QString toString(EmployeeActionOutcome outcome);

namespace ReviewStatusIntX {
inline bool isPendingDelete(qint64 status) { return status == 1; }
inline bool isPendingEdit(qint64 status) { return status == 2; }
}  // namespace ReviewStatusIntX

EmployeeActionOutcome decideEmployeeAction(const std::optional<QString>& actorUserId,
                                           bool isEmployee,
                                           const std::optional<QString>& creatorUserId);

// Files a pending change on the record. A second pending-edit stamp keeps the first one
// and only moves updatedAt. The device name is the record's own creating device.
// A pending delete is a request apart from the content: it has its own time (pendingAt) and
// leaves updatedAt the time of the content it stands on, so the cloud can tell an edit made
// before it on this device from a stale copy.
template <ReviewableRecord R>
void stampPendingReview(R& record, const std::optional<QString>& actorUserId, const DateTime& now,
                        ReviewStatus status) {
  if (status == ReviewStatus::pendingEdit && ReviewStatusIntX::isPendingEdit(record.reviewStatus)) {
    record.updatedAt = now;
    return;
  }
  record.reviewStatus = storedValue(status);
  record.pendingByUserId = actorUserId;
  record.pendingByDeviceName = record.createdByDeviceName;
  record.pendingAt = now;
  if (status != ReviewStatus::pendingDelete) record.updatedAt = now;
}

// Gives a new version of a record the review block it must carry: the stored version's
// pending state when it has one, otherwise a fresh pending-edit stamp.
template <ReviewableRecord R>
void stampEditFromStored(const std::optional<QString>& actorUserId, R& record, const DateTime& now,
                         const R& stored) {
  if (stored.reviewStatus != 0) {
    record.reviewStatus = stored.reviewStatus;
    record.pendingByUserId = stored.pendingByUserId;
    record.pendingByDeviceName = stored.pendingByDeviceName;
    record.pendingAt = stored.pendingAt;
    record.preEditSnapshotJson = stored.preEditSnapshotJson;
    record.updatedAt = now;
    return;
  }
  stampPendingReview(record, actorUserId, now, ReviewStatus::pendingEdit);
}
