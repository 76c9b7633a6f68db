/*
 * Decides what a change does from who acts and who created the record, and gives review states and
 * outcomes their stored numbers or names.
 */
#include "core/review_status.h"

// These numbers must match the tests in ReviewStatusIntX; 0 must stay unused, because
// stampEditFromStored takes it as no pending state.
qint64 storedValue(ReviewStatus status) { return status == ReviewStatus::pendingDelete ? 1 : 2; }

QString toString(ReviewStatus status) {
  return status == ReviewStatus::pendingDelete ? QStringLiteral("ReviewStatus.pendingDelete")
                                               : QStringLiteral("ReviewStatus.pendingEdit");
}

QString toString(EmployeeActionOutcome outcome) {
  switch (outcome) {
    case EmployeeActionOutcome::ownerImmediate:
      return QStringLiteral("EmployeeActionOutcome.ownerImmediate");
    case EmployeeActionOutcome::employeePending:
      return QStringLiteral("EmployeeActionOutcome.employeePending");
    case EmployeeActionOutcome::employeeBlocked:
      break;
  }
  return QStringLiteral("EmployeeActionOutcome.employeeBlocked");
}

// A non-employee passes before any id is read, so a missing actor id does not matter there. An
// employee's change is pending only when the trimmed ids match; a blank actor or creator blocks
// it.
EmployeeActionOutcome decideEmployeeAction(const std::optional<QString>& actorUserId,
                                           bool isEmployee,
                                           const std::optional<QString>& creatorUserId) {
  if (!isEmployee) return EmployeeActionOutcome::ownerImmediate;
  const QString actor = actorUserId.value_or(QString()).trimmed();
  if (actor.isEmpty()) return EmployeeActionOutcome::employeeBlocked;
  const QString creator = creatorUserId.value_or(QString()).trimmed();
  if (!creator.isEmpty() && creator == actor) return EmployeeActionOutcome::employeePending;
  return EmployeeActionOutcome::employeeBlocked;
}
