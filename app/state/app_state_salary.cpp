// Salary months: the current month kept in step with attendance, closing a month, payments,
// lookups and the paid-salary summary.
#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"

namespace {
const QString kSalaryRight = QStringLiteral("salary.process");

bool isWorkingDay(const QDate& day) { return day.dayOfWeek() <= Qt::Friday; }

// Monday-to-Friday days from `first` to `last` inclusive that no record covers.
qint64 unmarkedWorkingDays(const QDate& first, const QDate& last,
                           const QList<AttendanceRecord>& records) {
  QSet<QDate> marked;
  for (const AttendanceRecord& record : records) marked.insert(record.date.toLocal().date());
  qint64 count = 0;
  for (QDate day = first; day <= last; day = day.addDays(1)) {
    if (isWorkingDay(day) && !marked.contains(day)) ++count;
  }
  return count;
}

ArgumentError salaryMonthNotFound() {
  return ArgumentError(QStringLiteral("Salary month record not found"));
}
}  // namespace

std::optional<EmployeeSalaryMonth> AppState::getSalaryMonth(const QString& employeeId, int year,
                                                            int month) const {
  const qsizetype index = _heldSalaryMonthIndex(employeeId, year, month);
  if (index < 0) return std::nullopt;
  return ws_.salaryMonths[index];
}

QList<EmployeeSalaryMonth> AppState::getSalaryMonthsForEmployee(const QString& employeeId) const {
  QList<EmployeeSalaryMonth> months;
  for (const EmployeeSalaryMonth& month : ws_.salaryMonths) {
    if (!month.deleted && month.employeeId == employeeId) months.append(month);
  }
  std::stable_sort(months.begin(), months.end(),
                   [](const EmployeeSalaryMonth& a, const EmployeeSalaryMonth& b) {
                     return a.year != b.year ? a.year > b.year : a.month > b.month;
                   });
  return months;
}

qsizetype AppState::_heldSalaryMonthIndex(const QString& employeeId, int year, int month) const {
  for (qsizetype i = 0; i < ws_.salaryMonths.size(); ++i) {
    const EmployeeSalaryMonth& held = ws_.salaryMonths[i];
    if (!held.deleted && held.employeeId == employeeId && held.year == year &&
        held.month == month) {
      return i;
    }
  }
  return -1;
}

qsizetype AppState::_heldSalaryMonthIndexById(const QString& salaryMonthId) const {
  for (qsizetype i = 0; i < ws_.salaryMonths.size(); ++i) {
    if (!ws_.salaryMonths[i].deleted && ws_.salaryMonths[i].salaryMonthId == salaryMonthId) {
      return i;
    }
  }
  return -1;
}

EmployeeSalaryMonth AppState::_newSalaryMonth(const Employee& employee, int year, int month,
                                              const QList<AttendanceRecord>& records,
                                              qint64 unmarkedAbsentDays) const {
  EmployeeSalaryMonth created;
  created.employeeId = employee.employeeId;
  created.ownerUid = _ownerUidOrEmpty();
  created.year = year;
  created.month = month;
  created.monthlySalary = employee.monthlySalary;
  created.updateFromAttendanceRecords(records, unmarkedAbsentDays);
  return created;
}

void AppState::_syncSalaryMonthForAttendance(const QString& employeeId, const DateTime& date) {
  const QDate today = now().toLocal().date();
  const QDate day = date.toLocal().date();
  if (day.year() != today.year() || day.month() != today.month()) return;
  const std::optional<Employee> employee = getEmployeeById(employeeId);
  if (!employee) return;
  const int year = today.year();
  const int month = today.month();
  const QList<AttendanceRecord> records = getAttendanceForMonth(employeeId, year, month);

  // The held copy is the one every later payment changes, so it is the one brought up to date;
  // a stored month the held list lacks joins it first.
  qsizetype index = _heldSalaryMonthIndex(employeeId, year, month);
  if (index < 0) {
    if (std::optional<EmployeeSalaryMonth> stored =
            storage().getSalaryMonth(employeeId, year, month)) {
      ws_.salaryMonths.append(*stored);
      index = ws_.salaryMonths.size() - 1;
    }
  }
  if (index >= 0) {
    // Unmarked days are counted only when the month's record is made.
    ws_.salaryMonths[index].updateFromAttendanceRecords(records);
  } else {
    const QDate firstOfMonth(year, month, 1);
    const QDate joinDay = employee->joinDate.toLocal().date();
    const QDate start = std::max(firstOfMonth, joinDay);
    const QDate yesterday = today.addDays(-1);
    const QDate end = (today.day() == 1 || yesterday < start) ? start : yesterday;
    ws_.salaryMonths.append(
        _newSalaryMonth(*employee, year, month, records, unmarkedWorkingDays(start, end, records)));
    index = ws_.salaryMonths.size() - 1;
  }
  storage().upsertSalaryMonth(ws_.salaryMonths[index]);
}

EmployeeSalaryMonth AppState::closeSalaryMonth(const QString& employeeId, int month, int year) {
  _requirePermission(kSalaryRight);
  if (const qsizetype held = _heldSalaryMonthIndex(employeeId, year, month); held >= 0) {
    return ws_.salaryMonths[held];
  }
  if (std::optional<EmployeeSalaryMonth> stored =
          storage().getSalaryMonth(employeeId, year, month)) {
    return *stored;
  }
  const std::optional<Employee> employee = getEmployeeById(employeeId);
  if (!employee) throw ArgumentError(QStringLiteral("Employee not found"));
  const QList<AttendanceRecord> records = getAttendanceForMonth(employeeId, year, month);
  const QDate firstOfMonth(year, month, 1);
  const QDate start = std::max(firstOfMonth, employee->joinDate.toLocal().date());
  const QDate end(year, month, firstOfMonth.daysInMonth());
  // Days still ahead count as absences too: a closed month is a statement, not the pay basis.
  EmployeeSalaryMonth created =
      _newSalaryMonth(*employee, year, month, records, unmarkedWorkingDays(start, end, records));
  _allOrNothing([&] {
    storage().upsertSalaryMonth(created);
    ws_.salaryMonths.append(created);
    _notifyEmployeesChanged();
    _requestCloudSync();
  });
  return created;
}

void AppState::_changeSalaryMonth(const QString& salaryMonthId,
                                  const std::function<void(EmployeeSalaryMonth&)>& change) {
  _requirePermission(kSalaryRight);
  const qsizetype index = _heldSalaryMonthIndexById(salaryMonthId);
  if (index < 0) throw salaryMonthNotFound();
  _allOrNothing([&] {
    EmployeeSalaryMonth& month = ws_.salaryMonths[index];
    change(month);
    storage().upsertSalaryMonth(month);
    _notifyEmployeesChanged();
    _requestCloudSync();
  });
}

void AppState::markSalaryAsPaid(const QString& salaryMonthId) {
  _changeSalaryMonth(salaryMonthId, [](EmployeeSalaryMonth& month) { month.markAsPaid(); });
}

void AppState::recordSalaryPayment(const QString& salaryMonthId, double amount) {
  _requirePermission(kSalaryRight);
  if (!std::isfinite(amount)) throw ArgumentError(QStringLiteral("Amount must be a finite number"));
  const qsizetype index = _heldSalaryMonthIndexById(salaryMonthId);
  if (index < 0) throw salaryMonthNotFound();
  // With nothing owed there is nothing to pay, even a sum the cent tolerance would let through.
  const EmployeeSalaryMonth& held = ws_.salaryMonths[index];
  if (!(held.remainingAmount() > EmployeeSalaryMonth::kMoneyTolerance)) {
    throw ArgumentError(QStringLiteral("Invalid payment amount"));
  }
  EmployeeSalaryMonth trial = held;
  if (!trial.recordPayment(amount)) throw ArgumentError(QStringLiteral("Invalid payment amount"));
  _changeSalaryMonth(salaryMonthId, [&](EmployeeSalaryMonth& month) { month = trial; });
}

void AppState::resetSalaryPayment(const QString& salaryMonthId) {
  _changeSalaryMonth(salaryMonthId, [](EmployeeSalaryMonth& month) { month.resetPayment(); });
}

SalarySnapshot AppState::buildSalarySnapshot(const QString& periodKey) const {
  const std::optional<PeriodRange> range = _getDateRangeForFilter(periodKey);
  QSet<QString> liveEmployees;
  for (const Employee& employee : ws_.employees) {
    if (!employee.deleted) liveEmployees.insert(employee.employeeId);
  }
  SalarySnapshot snapshot;
  for (const EmployeeSalaryMonth& month : ws_.salaryMonths) {
    if (month.deleted || !liveEmployees.contains(month.employeeId) || !(month.paidAmount > 0)) {
      continue;
    }
    if (range && !_isDateInRange(month.monthStart(), range->start, range->end)) continue;
    snapshot.totalPaid += month.paidAmount;
    snapshot.totalCalculated += month.calculatedSalary;
    if (month.paidAmount >= month.calculatedSalary) {
      ++snapshot.paidCount;
    } else {
      ++snapshot.partialCount;
    }
  }
  return snapshot;
}
