// Read-only questions of the staff screens about employees and their attendance.
#include <algorithm>

#include "models/employee/attendance_day_record.h"
#include "models/employee/salary_month_count.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/staff_summaries.h"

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
  // clock change still falls in its month; one record a day, the one that stands, so a day
  // marked on two devices is shown and counted once.
  QList<AttendanceRecord> records;
  if (month < 1 || month > 12) return records;
  const QDate first(year, month, 1);
  for (qsizetype at :
       ws_.attendancePositions(employeeId, first, first.addDays(first.daysInMonth() - 1))) {
    const AttendanceRecord& record = ws_.attendanceRecords.at(at);
    if (!record.deleted && record.employeeId == employeeId) records.append(record);
  }
  records = AttendanceDayRecord::standing(records);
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
  const std::optional<Employee> employee = getEmployeeById(employeeId);
  if (!employee) {
    return {{QStringLiteral("present"), 0},
            {QStringLiteral("absent"), 0},
            {QStringLiteral("halfDay"), 0},
            {QStringLiteral("leave"), 0},
            {QStringLiteral("totalWorkingDays"), 0}};
  }
  return _monthSummaryOf(*employee, now().toLocal().date());
}

// Counted as the month's salary sheet counts it, so the list, the month card and the
// attendance summary show one figure: the marked days by status, and the unmarked weekdays
// before today as absences (today is still open to marking).
QMap<QString, int> AppState::_monthSummaryOf(const Employee& employee, const QDate& today) const {
  const int year = today.year();
  const int month = today.month();
  const SalaryDayCounts counts = SalaryMonthCount::count(
      employee, year, month, getAttendanceForMonth(employee.employeeId, year, month),
      SalaryMonthCount::runningLastDay(employee, year, month, today));
  const auto whole = [](qint64 days) { return static_cast<int>(days); };
  return {{QStringLiteral("present"), whole(counts.present)},
          {QStringLiteral("absent"), whole(counts.absent)},
          {QStringLiteral("halfDay"), whole(counts.halfDays)},
          {QStringLiteral("leave"), whole(counts.leave)},
          {QStringLiteral("totalWorkingDays"),
           whole(counts.present + counts.absent + counts.halfDays + counts.leave)}};
}

StaffListFigures AppState::getStaffListFigures() const {
  StaffListFigures figures;
  const QDate today = now().toLocal().date();
  for (const Employee& employee : ws_.employees) {
    if (employee.deleted || !employee.isActive) continue;
    EmployeeListFigures& entry = figures.byEmployee[employee.employeeId];
    entry.monthSummary = _monthSummaryOf(employee, today);
    for (qsizetype at : ws_.attendancePositions(employee.employeeId, today, today)) {
      if (!ws_.attendanceRecords.at(at).deleted) entry.markedToday = true;
    }
  }
  figures.today = getTodayAttendanceSummary();
  figures.salaries = getCurrentMonthSalarySummary();
  return figures;
}
