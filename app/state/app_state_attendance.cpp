// Marking, changing and deleting attendance, and the date rules that decide whether a day may
// be marked. Days are calendar days: a clock change neither moves a boundary nor loses a day.
#include <QLoggingCategory>
#include <algorithm>

#include "core/errors.h"
#include "models/employee/attendance_day_record.h"
#include "services/cloud/sync_log.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/staff_summaries.h"

namespace {
const QString kMarkRight = QStringLiteral("attendance.mark");
// What a code-login session needs besides the mark right to change a day past the grace period.
const QString kOverrideRight = QStringLiteral("employees.manage");
// Up to this many days back a day may be marked without a reason.
constexpr qint64 kGraceDays = 3;

bool isBlank(const std::optional<QString>& text) { return !text || text->isEmpty(); }

ArgumentError lockedRecord() {
  return ArgumentError(QStringLiteral("This attendance record is locked and cannot be modified"));
}

// Whole calendar days from the day of `from` to the day of `to`, both taken locally.
qint64 calendarDaysBetween(const DateTime& from, const DateTime& to) {
  // Dates are compared, not elapsed hours: from 23:50 on the 1st to 00:10 on the 2nd counts as 1
  // day. The result is negative when `to` lies on an earlier day than `from`.
  return from.toLocal().date().daysTo(to.toLocal().date());
}
}  // namespace

// Names who is recorded on an override. The result is never empty: each step is taken only when it
// yields text, and the fixed "admin" closes the chain.
QString AppState::_overridingUser() const {
  // The acting user: the staff member of a code-login session, else the signed-in user.
  if (!isOwnerAdminSession()) {
    if (const std::optional<QString> staff = _sessionTokenUserId(); staff && !staff->isEmpty()) {
      return *staff;
    }
  }
  if (userId_ && !userId_->isEmpty()) return *userId_;
  const QString owner = _ownerUidOrEmpty();
  return owner.isEmpty() ? QStringLiteral("admin") : owner;
}

// Offline use and owner or admin sessions pass without a permission lookup. For other sessions a
// missing permissions port means no.
bool AppState::mayOverrideAttendance() const {
  if (isOfflineMode_ || isOwnerAdminSession()) return true;
  return ports_.permissions && ports_.permissions->hasPermission(kOverrideRight);
}

// The right is asked for only past the grace period: with today the 10th, the 7th is 3 days back
// and passes, the 6th is 4 back and needs it. A future day gives a negative count and passes here,
// so rejecting future days is left to validateAttendanceDate.
void AppState::_requireAttendanceOverride(const DateTime& day) const {
  if (calendarDaysBetween(day, now()) <= kGraceDays || mayOverrideAttendance()) return;
  throw StateError(QStringLiteral("Only an administrator can change this day."));
}

// Reports its verdict instead of throwing, and says only whether the day needs an override, not
// whether the current user may give one; markAttendanceForDate checks that separately. The order
// matters for the message: a future day is reported as such before the join date is looked at.
AttendanceValidationResult AppState::validateAttendanceDate(const DateTime& date,
                                                            const QString& employeeId) const {
  const std::optional<Employee> employee = getEmployeeById(employeeId);
  if (!employee) return {.allowed = false, .message = QStringLiteral("Employee not found")};
  const QDate day = date.toLocal().date();
  const QDate joinDay = employee->joinDate.toLocal().date();
  const QDate today = now().toLocal().date();
  if (day > today) {
    return {.allowed = false, .message = QStringLiteral("Cannot mark attendance for future dates")};
  }
  // The join day itself may be marked; only days before it are refused.
  if (day < joinDay) {
    return {.allowed = false,
            .message = QStringLiteral("Employee joined on %1/%2/%3")
                           .arg(joinDay.day())
                           .arg(joinDay.month())
                           .arg(joinDay.year())};
  }
  // With today the 10th, days 7 to 10 return here without a message. The 6th falls through: still
  // allowed, but flagged as needing an override.
  if (day.daysTo(today) <= kGraceDays) return {.allowed = true};
  return {
      .allowed = true,
      .message = QStringLiteral("Date is beyond the 3-day grace period. Admin override required."),
      .requiresOverride = true};
}

// Marks a day or changes the mark it already has. The permission, date, reason, override and lock
// checks all come before the block below, so a refused call has changed neither the held list nor
// the storage.
AttendanceRecord AppState::markAttendanceForDate(const DateTime& date, const QString& employeeId,
                                                 const std::optional<QString>& overrideReason,
                                                 const QString& status) {
  _requirePermission(kMarkRight);
  const AttendanceValidationResult check = validateAttendanceDate(date, employeeId);
  if (!check.allowed) {
    throw ArgumentError(
        check.message.value_or(QStringLiteral("Cannot mark attendance for this date")));
  }
  // Even a user who holds the override right must give a reason for a day past the grace period;
  // the right itself is checked next.
  if (check.requiresOverride && isBlank(overrideReason)) {
    throw ArgumentError(
        QStringLiteral("Override reason is required for dates beyond the grace period"));
  }
  _requireAttendanceOverride(date);
  const std::optional<AttendanceRecord> existing = storage().getAttendanceForDate(employeeId, date);
  if (existing && existing->isLocked) throw lockedRecord();
  AttendanceRecord result;
  _allOrNothing([&] {
    // The day's record, held or stored; a stored one the held list lacks joins it, so there is
    // one copy to change and the salary month counts it.
    qsizetype index = -1;
    if (existing) {
      index = _heldAttendanceIndex(existing->attendanceId);
      if (index < 0) {
        ws_.appendAttendance(*existing);
        index = ws_.attendanceRecords.size() - 1;
      }
    } else {
      AttendanceRecord created = AttendanceRecord::build({.employeeId = employeeId,
                                                          .ownerUid = _ownerUidOrEmpty(),
                                                          .date = date,
                                                          .status = status,
                                                          .markedBy = QStringLiteral("admin")});
      ws_.appendAttendance(created);
      index = ws_.attendanceRecords.size() - 1;
    }
    // The reference is taken only after a possible append, because appending can move the list's
    // elements and leave an earlier reference dangling.
    AttendanceRecord& record = ws_.attendanceRecords[index];
    record.status = status;
    // Within the grace period a reason is optional, but one that is given is still recorded.
    if (!isBlank(overrideReason)) record.recordOverride(*overrideReason, _overridingUser());
    record.touch();
    storage().upsertAttendanceRecord(record);
    result = record;
    _refreshSalaryMonthQuietly(employeeId, record.date);
    _notifyEmployeesChanged();
    _requestCloudSync();
  });
  return result;
}

// Changes the status of a held record found by its id; the day and the employee stay as they are.
// Here the override right is checked before the reason, so a user without the right gets the
// StateError even when no reason was given.
AttendanceRecord AppState::updateAttendanceRecord(const QString& attendanceId,
                                                  const std::optional<QString>& overrideReason,
                                                  const QString& status) {
  _requirePermission(kMarkRight);
  const qsizetype index = _heldAttendanceIndex(attendanceId);
  if (index < 0) throw ArgumentError(QStringLiteral("Attendance record not found"));
  // This reference serves only the checks before the block.
  const AttendanceRecord& held = ws_.attendanceRecords[index];
  if (held.isLocked) throw lockedRecord();
  _requireAttendanceOverride(held.date);
  if (calendarDaysBetween(held.date, now()) > kGraceDays && isBlank(overrideReason)) {
    throw ArgumentError(
        QStringLiteral("Override reason is required for updating records beyond the grace period"));
  }
  AttendanceRecord result;
  _allOrNothing([&] {
    // Fetched again by index rather than through `held`: non-const access to a shared QList
    // detaches it, and a reference taken earlier would then point into the old copy.
    AttendanceRecord& record = ws_.attendanceRecords[index];
    record.status = status;
    if (!isBlank(overrideReason)) record.recordOverride(*overrideReason, _overridingUser());
    record.touch();
    storage().upsertAttendanceRecord(record);
    result = record;
    _refreshSalaryMonthQuietly(record.employeeId, record.date);
    _notifyEmployeesChanged();
    _requestCloudSync();
  });
  return result;
}

// The record is only flagged as deleted and stays in the held list and in storage, which is why
// readers have to skip deleted entries. An unknown or already deleted id returns quietly, whereas
// updateAttendanceRecord throws for it. Past the grace period the override right is needed, but no
// reason is asked for.
void AppState::deleteAttendanceRecord(const QString& attendanceId) {
  _requirePermission(kMarkRight);
  const qsizetype index = _heldAttendanceIndex(attendanceId);
  if (index < 0) return;
  // Deleting and marking again would change a locked day as surely as editing it.
  if (ws_.attendanceRecords[index].isLocked) throw lockedRecord();
  _requireAttendanceOverride(ws_.attendanceRecords[index].date);
  _allOrNothing([&] {
    AttendanceRecord& record = ws_.attendanceRecords[index];
    record.softDelete();
    storage().upsertAttendanceRecord(record);
    _refreshSalaryMonthQuietly(record.employeeId, record.date);
    _notifyEmployeesChanged();
    _requestCloudSync();
  });
}

// Shortcut for marking today as present. It needs no override step, as today is always within the
// grace period. Unlike markAttendanceForDate it refuses a day that already has a live record
// instead of changing it.
AttendanceRecord AppState::markAttendanceToday(const QString& employeeId) {
  _requirePermission(kMarkRight);
  // One reading of the clock serves both the lookup and the new record, so a call made around
  // midnight can't check one day and mark the next.
  const DateTime today = now();
  const std::optional<AttendanceRecord> existing =
      storage().getAttendanceForDate(employeeId, today);
  // A deleted record does not block marking; a new record is then built beside it.
  if (existing && !existing->deleted) {
    throw ArgumentError(QStringLiteral("Attendance already marked for today"));
  }
  if (!getEmployeeById(employeeId)) throw ArgumentError(QStringLiteral("Employee not found"));
  AttendanceRecord record = AttendanceRecord::build({.employeeId = employeeId,
                                                     .ownerUid = _ownerUidOrEmpty(),
                                                     .date = today,
                                                     .status = QStringLiteral("present"),
                                                     .markedBy = QStringLiteral("admin")});
  _allOrNothing([&] {
    storage().upsertAttendanceRecord(record);
    ws_.appendAttendance(record);
    _refreshSalaryMonthQuietly(employeeId, record.date);
    _notifyEmployeesChanged();
    _requestCloudSync();
  });
  return record;
}

// Storage can return a deleted record for the day; to callers that is the same as none.
std::optional<AttendanceRecord> AppState::getAttendanceForDate(const QString& employeeId,
                                                               const DateTime& date) {
  std::optional<AttendanceRecord> record = storage().getAttendanceForDate(employeeId, date);
  if (record && record->deleted) return std::nullopt;
  return record;
}

// Counts today's attendance over active, undeleted employees. For each it finds two positions in
// the held list: the first live record, which sets the place in the output, and the record that
// stands, which supplies the status.
TodayAttendanceSummary AppState::getTodayAttendanceSummary() const {
  TodayAttendanceSummary summary;
  const QDate today = now().toLocal().date();
  // One record per employee, the day's live one that stands, in the order of the employees'
  // first live record of the day in the held list.
  QList<std::pair<qsizetype, qsizetype>> firstAndLast;
  QSet<QString> seen;
  for (const Employee& employee : ws_.employees) {
    // An employee id that appears twice in the list is counted once, so neither the total nor the
    // day's records are doubled.
    if (!employee.isActive || employee.deleted || seen.contains(employee.employeeId)) continue;
    seen.insert(employee.employeeId);
    ++summary.totalEmployees;
    qsizetype first = -1;
    qsizetype last = -1;
    for (qsizetype at : ws_.attendancePositions(employee.employeeId, today, today)) {
      if (ws_.attendanceRecords.at(at).deleted) continue;
      if (first < 0) first = at;
      // `first` stays fixed while `last` moves to whichever record wins the comparison, so `last`
      // need not be the highest position.
      if (last < 0 || AttendanceDayRecord::standsOver(ws_.attendanceRecords.at(at),
                                                      ws_.attendanceRecords.at(last))) {
        last = at;
      }
    }
    if (first >= 0) firstAndLast.append({first, last});
  }
  // Pairs sort by their first member. If one employee has live records at 2 and 9 with 9 standing,
  // and another has one at 5, the pairs are (2, 9) and (5, 5), and the record at 9 is listed
  // first.
  std::sort(firstAndLast.begin(), firstAndLast.end());
  for (const auto& [first, last] : firstAndLast) {
    const AttendanceRecord& record = ws_.attendanceRecords.at(last);
    summary.uniqueRecords.append(record);
    // A record with some other status is still listed but adds to no counter, and an employee
    // without a record adds only to totalEmployees. The four counters may therefore sum to less
    // than the total.
    if (record.status == QLatin1String("present")) ++summary.present;
    if (record.status == QLatin1String("absent")) ++summary.absent;
    if (record.status == QLatin1String("half_day")) ++summary.halfDay;
    if (record.status == QLatin1String("leave")) ++summary.leave;
  }
  return summary;
}

// Finds a live record only, so a deleted one with the same id is passed over and -1 means none is
// held. The index holds only until the list is next reordered or shortened.
qsizetype AppState::_heldAttendanceIndex(const QString& attendanceId) const {
  for (qsizetype i = 0; i < ws_.attendanceRecords.size(); ++i) {
    const AttendanceRecord& record = ws_.attendanceRecords[i];
    if (!record.deleted && record.attendanceId == attendanceId) return i;
  }
  return -1;
}

void AppState::_refreshSalaryMonthQuietly(const QString& employeeId, const DateTime& date) {
  // A failed refresh must not undo the attendance change: it runs in its own savepoint and
  // gives back the held salary months it touched; the next change recounts the month.
  const QList<EmployeeSalaryMonth> before = ws_.salaryMonths;
  try {
    storage().runInTransaction([&] { _syncSalaryMonthForAttendance(employeeId, date); });
  } catch (const std::exception& error) {
    // The failed transaction takes back the stored rows, and this takes back the held ones;
    // without it the two would disagree. Only standard exceptions are absorbed, others pass on to
    // the caller.
    ws_.salaryMonths = before;
    qCWarning(syncLog) << "salary month refresh failed:" << error.what();
  }
}
