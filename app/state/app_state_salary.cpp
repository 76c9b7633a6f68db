// Salary months: the current month kept in step with attendance, closing a month, payments,
// lookups and the paid-salary summary.
#include <algorithm>
#include <cmath>

#include "core/errors.h"
#include "models/employee/salary_month_count.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/staff_summaries.h"

namespace {
const QString kSalaryRight = QStringLiteral("salary.process");

ArgumentError salaryMonthNotFound() {
  return ArgumentError(QStringLiteral("Salary month record not found"));
}
}  // namespace

std::optional<EmployeeSalaryMonth> AppState::getSalaryMonth(const QString& employeeId, int year,
                                                            int month) const {
  const qsizetype index = _heldSalaryMonthIndex(employeeId, year, month);
  if (index < 0) return std::nullopt;
  return _countedSalaryMonth(ws_.salaryMonths[index]);
}

QList<EmployeeSalaryMonth> AppState::getSalaryMonthsForEmployee(const QString& employeeId) const {
  QList<EmployeeSalaryMonth> months;
  for (const EmployeeSalaryMonth& month : ws_.salaryMonths) {
    if (!month.deleted && month.employeeId == employeeId) {
      months.append(_countedSalaryMonth(month));
    }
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
                                              const QDate& lastCountedDay) const {
  EmployeeSalaryMonth created = SalaryMonthCount::make(
      employee, year, month,
      SalaryMonthCount::count(employee, year, month,
                              getAttendanceForMonth(employee.employeeId, year, month),
                              lastCountedDay));
  created.ownerUid = _ownerUidOrEmpty();
  return created;
}

EmployeeSalaryMonth AppState::_countedSalaryMonth(const EmployeeSalaryMonth& month) const {
  const std::optional<Employee> employee = getEmployeeById(month.employeeId);
  if (!employee) return month;
  const int year = static_cast<int>(month.year);
  const int monthOfYear = static_cast<int>(month.month);
  const std::optional<QDate> lastDay =
      SalaryMonthCount::lastCountedDay(*employee, year, monthOfYear, now().toLocal().date());
  if (!lastDay) return month;
  EmployeeSalaryMonth counted = month;
  const SalaryDayCounts counts = SalaryMonthCount::count(
      *employee, year, monthOfYear, getAttendanceForMonth(employee->employeeId, year, monthOfYear),
      *lastDay);
  // Unchanged counts leave the month as stored: its status and times are not touched.
  if (counts != SalaryMonthCount::countsOf(month)) SalaryMonthCount::apply(counted, counts);
  return counted;
}

void AppState::_syncSalaryMonthForAttendance(const QString& employeeId, const DateTime& date) {
  const QDate today = now().toLocal().date();
  const QDate day = date.toLocal().date();
  const int year = day.year();
  const int month = day.month();
  const bool running = year == today.year() && month == today.month();
  const std::optional<Employee> employee = getEmployeeById(employeeId);
  if (!employee) return;
  const std::optional<QDate> lastDay =
      SalaryMonthCount::lastCountedDay(*employee, year, month, today);
  if (!lastDay) return;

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
  // An earlier month is recounted through its end, and only when it has a sheet: a change to
  // a day of it must reach a month already paid.
  if (!running && index < 0) return;
  if (index >= 0) {
    // A stored month keeps the salary it was made with; only its days are recounted.
    SalaryMonthCount::apply(
        ws_.salaryMonths[index],
        SalaryMonthCount::count(*employee, year, month,
                                getAttendanceForMonth(employeeId, year, month), *lastDay));
  } else {
    ws_.salaryMonths.append(_newSalaryMonth(*employee, year, month, *lastDay));
    index = ws_.salaryMonths.size() - 1;
  }
  storage().upsertSalaryMonth(ws_.salaryMonths[index]);
}

EmployeeSalaryMonth AppState::closeSalaryMonth(const QString& employeeId, int month, int year) {
  _requirePermission(kSalaryRight);
  if (month < 1 || month > 12) throw ArgumentError(QStringLiteral("Invalid month"));
  if (const qsizetype held = _heldSalaryMonthIndex(employeeId, year, month); held >= 0) {
    return _countedSalaryMonth(ws_.salaryMonths[held]);
  }
  if (std::optional<EmployeeSalaryMonth> stored =
          storage().getSalaryMonth(employeeId, year, month)) {
    return *stored;
  }
  const std::optional<Employee> employee = getEmployeeById(employeeId);
  if (!employee) throw ArgumentError(QStringLiteral("Employee not found"));
  // Days still ahead count as absences too: a closed month is a statement, not the pay basis.
  EmployeeSalaryMonth created =
      _newSalaryMonth(*employee, year, month, SalaryMonthCount::monthEnd(year, month));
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
    // Paid or reversed as the screens show it: counted as of today, so a month stored while it
    // was running, or before a day of it came from another device, pays its days once.
    month = _countedSalaryMonth(month);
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
  const EmployeeSalaryMonth held = _countedSalaryMonth(ws_.salaryMonths[index]);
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

SalarySnapshot AppState::getCurrentMonthSalarySummary() const {
  return buildSalarySnapshot(QStringLiteral("this_month"));
}

SalarySnapshot AppState::buildSalarySnapshot(const QString& periodKey) const {
  const std::optional<PeriodRange> range = _getDateRangeForFilter(periodKey);
  QSet<QString> liveEmployees;
  for (const Employee& employee : ws_.employees) {
    if (!employee.deleted) liveEmployees.insert(employee.employeeId);
  }
  // Many employees share each month: its start is placed in the range once, not per record
  // (each local-time conversion costs a look at the zone).
  QHash<std::pair<qint64, qint64>, bool> monthInRange;
  const auto inRange = [&](const EmployeeSalaryMonth& month) {
    const std::pair key{month.year, month.month};
    auto found = monthInRange.constFind(key);
    if (found == monthInRange.cend()) {
      found =
          monthInRange.insert(key, _isDateInRange(month.monthStart(), range->start, range->end));
    }
    return *found;
  };
  SalarySnapshot snapshot;
  for (const EmployeeSalaryMonth& month : ws_.salaryMonths) {
    if (month.deleted || !liveEmployees.contains(month.employeeId) || !(month.paidAmount > 0)) {
      continue;
    }
    if (range && !inRange(month)) continue;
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
