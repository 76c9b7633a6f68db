// Read-only questions of the staff screens about employees and their attendance.
#include <algorithm>

#include "services/local_storage_service.h"
#include "state/app_state.h"

namespace {
// Each day's status from `first` to `last` among the employee's live records, read from the
// index by local day. Of several records on one day the one the month's list (newest first,
// stable) puts last wins: the earliest, then the later held.
QHash<QDate, QString> attendanceStatusByDay(const WorkingSet& ws, const QString& employeeId,
                                            const QDate& first, const QDate& last) {
  QHash<QDate, QString> statusByDay;
  const auto employee = ws.attendanceByEmployeeDay.constFind(employeeId);
  if (employee == ws.attendanceByEmployeeDay.cend()) return statusByDay;
  for (auto day = employee->lowerBound(first); day != employee->cend() && day.key() <= last;
       ++day) {
    const AttendanceRecord* shown = nullptr;
    for (qsizetype at : *day) {
      const AttendanceRecord& record = ws.attendanceRecords.at(at);
      if (record.deleted || record.employeeId != employeeId) continue;
      if (!shown || !(shown->date < record.date)) shown = &record;
    }
    if (shown) statusByDay.insert(day.key(), shown->status);
  }
  return statusByDay;
}
}  // namespace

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
  if (month < 1 || month > 12) return records;
  const QDate first(year, month, 1);
  for (qsizetype at :
       ws_.attendancePositions(employeeId, first, first.addDays(first.daysInMonth() - 1))) {
    const AttendanceRecord& record = ws_.attendanceRecords.at(at);
    if (!record.deleted && record.employeeId == employeeId) records.append(record);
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

QMap<QString, int> AppState::_monthSummaryOf(const Employee& employee, const QDate& today) const {
  QMap<QString, int> summary{{QStringLiteral("present"), 0},
                             {QStringLiteral("absent"), 0},
                             {QStringLiteral("halfDay"), 0},
                             {QStringLiteral("leave"), 0},
                             {QStringLiteral("totalWorkingDays"), 0}};
  const QDate firstOfMonth(today.year(), today.month(), 1);
  const QHash<QDate, QString> statusByDay =
      attendanceStatusByDay(ws_, employee.employeeId, firstOfMonth, today);
  const QDate joinDay = employee.joinDate.toLocal().date();
  int& present = summary[QStringLiteral("present")];
  int& absent = summary[QStringLiteral("absent")];
  int& halfDay = summary[QStringLiteral("halfDay")];
  int& leave = summary[QStringLiteral("leave")];
  int& workingDays = summary[QStringLiteral("totalWorkingDays")];
  for (QDate date = std::max(joinDay, firstOfMonth); date <= today; date = date.addDays(1)) {
    const auto found = statusByDay.constFind(date);
    const bool weekend = date.dayOfWeek() == Qt::Saturday || date.dayOfWeek() == Qt::Sunday;
    if (weekend && found == statusByDay.cend()) continue;
    ++workingDays;
    const QString status = found == statusByDay.cend() ? QString() : *found;
    if (status == QLatin1String("present")) {
      ++present;
    } else if (status == QLatin1String("half_day")) {
      ++halfDay;
    } else if (status == QLatin1String("leave")) {
      ++leave;
    } else {
      ++absent;
    }
  }
  return summary;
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
