#pragma once
// How one employee's month is counted for the salary sheet, in one place for the live month on
// screen, the stored month that attendance writes keep current and a month being closed: the
// marked days by status, plus every unmarked Monday-to-Friday from the later of the 1st and the
// join day through the last counted day. Days are local calendar days.

#include <QDate>
#include <QList>
#include <QStringList>
#include <optional>

#include "models/employee/attendance_record.h"
#include "models/employee/employee.h"
#include "models/employee/employee_salary_month.h"

struct SalaryDayCounts {
  qint64 present = 0;
  qint64 absent = 0;
  qint64 halfDays = 0;
  qint64 leave = 0;
  QStringList recordIds;
  friend bool operator==(const SalaryDayCounts&, const SalaryDayCounts&) = default;
};

namespace SalaryMonthCount {
// The first day the month counts for the employee: the 1st, or the join day when later.
QDate countStart(const Employee& employee, int year, int month);
// The last day the running month counts unmarked days through as of `today`: yesterday. Today
// is still open to marking, so an unmarked today (the 1st or the join day included) is no
// absence yet; a month whose count would start later counts no unmarked day.
QDate runningLastDay(const Employee& employee, int year, int month, const QDate& today);
// The last day of the month.
QDate monthEnd(int year, int month);
// The one rule for every month as of `today`: the running month counts through yesterday, an
// earlier month through its last day, so a month that ended reads the same whenever it is
// opened and whatever else was marked in it; a month still ahead counts nothing (none).
std::optional<QDate> lastCountedDay(const Employee& employee, int year, int month,
                                    const QDate& today);

// `records` may hold other months and deleted records; only the month's live ones count, one
// per day (the one that stands).
SalaryDayCounts count(const Employee& employee, int year, int month,
                      const QList<AttendanceRecord>& records, const QDate& lastCountedDay);

// The counts a month holds.
SalaryDayCounts countsOf(const EmployeeSalaryMonth& month);
// Puts the counts into a month and recomputes its salary and payment status; the month keeps
// the monthly salary it was made with.
void apply(EmployeeSalaryMonth& month, const SalaryDayCounts& counts);
// A new, unstored month for the employee (owner left empty) with its current monthly salary.
EmployeeSalaryMonth make(const Employee& employee, int year, int month,
                         const SalaryDayCounts& counts);
}  // namespace SalaryMonthCount
