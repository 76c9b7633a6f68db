// Marking, changing and deleting attendance, and the date rules that decide whether a day may
// be marked. Days are calendar days: a clock change neither moves a boundary nor loses a day.
#include <QLoggingCategory>

#include "core/errors.h"
#include "services/cloud/sync_log.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"

namespace {
const QString kMarkRight = QStringLiteral("attendance.mark");
// Up to this many days back a day may be marked without a reason.
constexpr qint64 kGraceDays = 3;

bool isBlank(const std::optional<QString>& text) { return !text || text->isEmpty(); }

// Whole calendar days from the day of `from` to the day of `to`, both taken locally.
qint64 calendarDaysBetween(const DateTime& from, const DateTime& to) {
  return from.toLocal().date().daysTo(to.toLocal().date());
}
}  // namespace

QString AppState::_overridingUser() const {
  const QString owner = _ownerUidOrEmpty();
  return owner.isEmpty() ? QStringLiteral("admin") : owner;
}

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
  if (day < joinDay) {
    return {.allowed = false,
            .message = QStringLiteral("Employee joined on %1/%2/%3")
                           .arg(joinDay.day())
                           .arg(joinDay.month())
                           .arg(joinDay.year())};
  }
  if (day.daysTo(today) <= kGraceDays) return {.allowed = true};
  return {
      .allowed = true,
      .message = QStringLiteral("Date is beyond the 3-day grace period. Admin override required."),
      .requiresOverride = true};
}

AttendanceRecord AppState::markAttendanceForDate(const DateTime& date, const QString& employeeId,
                                                 const std::optional<QString>& overrideReason,
                                                 const QString& status) {
  _requirePermission(kMarkRight);
  const AttendanceValidationResult check = validateAttendanceDate(date, employeeId);
  if (!check.allowed) {
    throw ArgumentError(
        check.message.value_or(QStringLiteral("Cannot mark attendance for this date")));
  }
  if (check.requiresOverride && isBlank(overrideReason)) {
    throw ArgumentError(
        QStringLiteral("Override reason is required for dates beyond the grace period"));
  }
  const std::optional<AttendanceRecord> existing = storage().getAttendanceForDate(employeeId, date);
  AttendanceRecord result;
  _allOrNothing([&] {
    // The day's record, held or stored; a stored one the held list lacks joins it, so there is
    // one copy to change and the salary month counts it.
    qsizetype index = -1;
    if (existing) {
      index = _heldAttendanceIndex(existing->attendanceId);
      if (index < 0) {
        ws_.attendanceRecords.append(*existing);
        index = ws_.attendanceRecords.size() - 1;
      }
    } else {
      AttendanceRecord created = AttendanceRecord::build({.employeeId = employeeId,
                                                          .ownerUid = _ownerUidOrEmpty(),
                                                          .date = date,
                                                          .status = status,
                                                          .markedBy = QStringLiteral("admin")});
      ws_.attendanceRecords.append(created);
      index = ws_.attendanceRecords.size() - 1;
    }
    AttendanceRecord& record = ws_.attendanceRecords[index];
    record.status = status;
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

AttendanceRecord AppState::updateAttendanceRecord(const QString& attendanceId,
                                                  const std::optional<QString>& overrideReason,
                                                  const QString& status) {
  _requirePermission(kMarkRight);
  const qsizetype index = _heldAttendanceIndex(attendanceId);
  if (index < 0) throw ArgumentError(QStringLiteral("Attendance record not found"));
  const AttendanceRecord& held = ws_.attendanceRecords[index];
  if (held.isLocked) {
    throw ArgumentError(QStringLiteral("This attendance record is locked and cannot be modified"));
  }
  if (calendarDaysBetween(held.date, now()) > kGraceDays && isBlank(overrideReason)) {
    throw ArgumentError(
        QStringLiteral("Override reason is required for updating records beyond the grace period"));
  }
  AttendanceRecord result;
  _allOrNothing([&] {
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

void AppState::deleteAttendanceRecord(const QString& attendanceId) {
  _requirePermission(kMarkRight);
  const qsizetype index = _heldAttendanceIndex(attendanceId);
  if (index < 0) return;
  // Deleting and marking again would change a locked day as surely as editing it.
  if (ws_.attendanceRecords[index].isLocked) {
    throw ArgumentError(QStringLiteral("This attendance record is locked and cannot be modified"));
  }
  _allOrNothing([&] {
    AttendanceRecord& record = ws_.attendanceRecords[index];
    record.softDelete();
    storage().upsertAttendanceRecord(record);
    _refreshSalaryMonthQuietly(record.employeeId, record.date);
    _notifyEmployeesChanged();
    _requestCloudSync();
  });
}

AttendanceRecord AppState::markAttendanceToday(const QString& employeeId) {
  _requirePermission(kMarkRight);
  const DateTime today = now();
  const std::optional<AttendanceRecord> existing =
      storage().getAttendanceForDate(employeeId, today);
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
    ws_.attendanceRecords.append(record);
    _notifyEmployeesChanged();
    _requestCloudSync();
  });
  return record;
}

std::optional<AttendanceRecord> AppState::getAttendanceForDate(const QString& employeeId,
                                                               const DateTime& date) {
  std::optional<AttendanceRecord> record = storage().getAttendanceForDate(employeeId, date);
  if (record && record->deleted) return std::nullopt;
  return record;
}

TodayAttendanceSummary AppState::getTodayAttendanceSummary() const {
  TodayAttendanceSummary summary;
  QSet<QString> active;
  for (const Employee& employee : ws_.employees) {
    if (employee.isActive && !employee.deleted) active.insert(employee.employeeId);
  }
  summary.totalEmployees = active.size();
  // One record per employee: a later record of the day replaces an earlier one in its place.
  const DateTime today = now();
  QHash<QString, qsizetype> positionOf;
  for (const AttendanceRecord& record : ws_.attendanceRecords) {
    if (record.deleted || !active.contains(record.employeeId) || !record.isForDate(today)) continue;
    const auto found = positionOf.constFind(record.employeeId);
    if (found != positionOf.cend()) {
      summary.uniqueRecords[*found] = record;
    } else {
      positionOf.insert(record.employeeId, summary.uniqueRecords.size());
      summary.uniqueRecords.append(record);
    }
  }
  for (const AttendanceRecord& record : summary.uniqueRecords) {
    if (record.status == QLatin1String("present")) ++summary.present;
    if (record.status == QLatin1String("absent")) ++summary.absent;
    if (record.status == QLatin1String("half_day")) ++summary.halfDay;
    if (record.status == QLatin1String("leave")) ++summary.leave;
  }
  return summary;
}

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
    ws_.salaryMonths = before;
    qCWarning(syncLog) << "salary month refresh failed:" << error.what();
  }
}
