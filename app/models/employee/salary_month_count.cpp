/*
 * Turns attendance records into day counts and puts those counts into a salary month. The path
 * runs from lastCountedDay, which picks where unmarked days stop counting, through count, which
 * tallies the records, to apply for an existing month or make for a new one. make itself ends in
 * apply, so both kinds of month get their salary the same way.
 */
#include "models/employee/salary_month_count.h"

#include <QSet>
#include <algorithm>

#include "models/employee/attendance_day_record.h"

namespace SalaryMonthCount {

QDate countStart(const Employee& employee, int year, int month) {
  return std::max(QDate(year, month, 1), employee.joinDate.toLocal().date());
}

// On the 1st this is a day of the previous month, before countStart, so the loop in count does not
// run.
QDate runningLastDay(const Employee&, int, int, const QDate& today) { return today.addDays(-1); }

QDate monthEnd(int year, int month) {
  const QDate first(year, month, 1);
  return QDate(year, month, first.daysInMonth());
}

std::optional<QDate> lastCountedDay(const Employee& employee, int year, int month,
                                    const QDate& today) {
  if (year == today.year() && month == today.month()) {
    return runningLastDay(employee, year, month, today);
  }
  // The running month has already returned, so a month whose 1st is not after today has ended.
  if (QDate(year, month, 1) > today) return std::nullopt;
  return monthEnd(year, month);
}

SalaryDayCounts count(const Employee& employee, int year, int month,
                      const QList<AttendanceRecord>& records, const QDate& lastCountedDay) {
  SalaryDayCounts counts;
  QSet<QDate> marked;
  // A day marked on two devices counts once, by the record that stands for it.
  for (const AttendanceRecord& record : AttendanceDayRecord::standing(records)) {
    if (record.employeeId != employee.employeeId) continue;
    const QDate day = record.date.toLocal().date();
    if (day.year() != year || day.month() != month) continue;
    // The day is marked before its status is looked at, so a status outside the four below adds to
    // no count but still keeps the day from becoming an unmarked absence.
    marked.insert(day);
    counts.recordIds.append(record.attendanceId);
    if (record.status == QLatin1String("present")) {
      ++counts.present;
    } else if (record.status == QLatin1String("absent")) {
      ++counts.absent;
    } else if (record.status == QLatin1String("half_day")) {
      ++counts.halfDays;
    } else if (record.status == QLatin1String("leave")) {
      ++counts.leave;
    }
  }
  // Without this cap, a last day past the month's end would add the next month's weekdays as
  // absences.
  const QDate last = std::min(lastCountedDay, monthEnd(year, month));
  for (QDate day = countStart(employee, year, month); day <= last; day = day.addDays(1)) {
    // Weekends are skipped only when unmarked; a marked Saturday was counted above. If the 1st is
    // a Monday, the last day is the 7th and only the 1st and 2nd are marked, the 3rd to 5th add
    // three absences.
    if (day.dayOfWeek() <= Qt::Friday && !marked.contains(day)) ++counts.absent;
  }
  return counts;
}

SalaryDayCounts countsOf(const EmployeeSalaryMonth& month) {
  return {.present = month.totalPresentDays,
          .absent = month.totalAbsentDays,
          .halfDays = month.totalHalfDays,
          .leave = month.totalLeaveDays,
          .recordIds = month.attendanceRecordIds};
}

void apply(EmployeeSalaryMonth& month, const SalaryDayCounts& counts) {
  month.totalPresentDays = counts.present;
  month.totalAbsentDays = counts.absent;
  month.totalHalfDays = counts.halfDays;
  month.totalLeaveDays = counts.leave;
  month.attendanceRecordIds = counts.recordIds;
  // The salary is computed when the record is built and does not follow later changes to the
  // counts, so this must come after the assignments.
  month.recalculateSalary();
}

EmployeeSalaryMonth make(const Employee& employee, int year, int month,
                         const SalaryDayCounts& counts) {
  EmployeeSalaryMonth created;
  created.employeeId = employee.employeeId;
  created.year = year;
  created.month = month;
  // Must be set before apply, which computes the salary from it.
  created.monthlySalary = employee.monthlySalary;
  apply(created, counts);
  return created;
}

}  // namespace SalaryMonthCount
