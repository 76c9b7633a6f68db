// Read-only questions of the staff screens about employees and their attendance.
#include <algorithm>

#include "services/local_storage_service.h"
#include "state/app_state.h"

std::optional<Employee> AppState::getEmployeeById(const QString& employeeId) const {
  for (const Employee& employee : ws_.employees) {
    if (employee.employeeId == employeeId && !employee.deleted) return employee;
  }
  return std::nullopt;
}

QList<Employee> AppState::getActiveEmployees() const {
  QList<Employee> active;
  for (const Employee& employee : ws_.employees) {
    if (!employee.deleted && employee.isActive) active.append(employee);
  }
  std::stable_sort(active.begin(), active.end(),
                   [](const Employee& a, const Employee& b) { return a.name < b.name; });
  return active;
}

QList<AttendanceRecord> AppState::getAttendanceForMonth(const QString& employeeId, int year,
                                                        int month) const {
  // By the record's local calendar date, so a record of a day cut short or lengthened by a
  // clock change still falls in its month.
  QList<AttendanceRecord> records;
  for (const AttendanceRecord& record : ws_.attendanceRecords) {
    if (record.deleted || record.employeeId != employeeId) continue;
    const DateTime local = record.date.toLocal();
    if (local.year() == year && local.month() == month) records.append(record);
  }
  std::stable_sort(
      records.begin(), records.end(),
      [](const AttendanceRecord& a, const AttendanceRecord& b) { return b.date < a.date; });
  return records;
}

bool AppState::isAttendanceMarkedToday(const QString& employeeId) {
  const std::optional<AttendanceRecord> record =
      storage().getAttendanceForDate(employeeId, now().toLocal().startOfDay());
  return record && !record->deleted;
}

QMap<QString, int> AppState::getCurrentMonthAttendanceSummary(const QString& employeeId) const {
  QMap<QString, int> summary{{QStringLiteral("present"), 0},
                             {QStringLiteral("absent"), 0},
                             {QStringLiteral("halfDay"), 0},
                             {QStringLiteral("leave"), 0},
                             {QStringLiteral("totalWorkingDays"), 0}};
  const std::optional<Employee> employee = getEmployeeById(employeeId);
  if (!employee) return summary;
  const DateTime today = now().toLocal().startOfDay();
  const DateTime joinDay = employee->joinDate.toLocal().startOfDay();
  QHash<QDate, QString> statusByDay;
  const QList<AttendanceRecord> records =
      getAttendanceForMonth(employeeId, today.year(), today.month());
  for (const AttendanceRecord& record : records)
    statusByDay.insert(record.date.toLocal().date(), record.status);
  const DateTime firstOfMonth = DateTime::local(today.year(), today.month(), 1);
  DateTime day = joinDay > firstOfMonth ? joinDay : firstOfMonth;
  for (; day <= today; day = day.addDays(1)) {
    const QDate date = day.date();
    const auto found = statusByDay.constFind(date);
    const bool weekend = date.dayOfWeek() == Qt::Saturday || date.dayOfWeek() == Qt::Sunday;
    if (weekend && found == statusByDay.cend()) continue;
    ++summary[QStringLiteral("totalWorkingDays")];
    const QString status = found == statusByDay.cend() ? QString() : *found;
    if (status == QStringLiteral("present")) {
      ++summary[QStringLiteral("present")];
    } else if (status == QStringLiteral("half_day")) {
      ++summary[QStringLiteral("halfDay")];
    } else if (status == QStringLiteral("leave")) {
      ++summary[QStringLiteral("leave")];
    } else {
      ++summary[QStringLiteral("absent")];
    }
  }
  return summary;
}
