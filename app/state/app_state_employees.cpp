// Adding, changing and deleting employees. Staff writes go straight to the store (no command,
// no owner review) and then ask for a sync run.
#include <cmath>

#include "core/errors.h"
#include "core/rtl_text.h"
#include "services/local_storage_service.h"
#include "state/app_state.h"
#include "state/validators.h"

namespace {
// Adds, changes and deletes employees, and carries a deletion into their attendance and salary
// months. Each public method asks for the permission first, then checks the input or finds the
// live row, and only then enters _allOrNothing to write the store and the held list together. A
// refusal thus leaves both unchanged.
void validateEmployeeName(const QString& name) {
  if (name.trimmed().isEmpty())
    throw ArgumentError(QStringLiteral("Employee name cannot be empty"));
  if (const std::optional<QString> message = Validators::validateName(name)) {
    throw ArgumentError(*message);
  }
  if (const std::optional<QString> message = Validators::validateNoSlash(name)) {
    throw ArgumentError(*message);
  }
}

// NaN and the infinities are refused; zero and negative salaries pass.
void validateSalary(double monthlySalary) {
  if (!std::isfinite(monthlySalary)) {
    throw ArgumentError(QStringLiteral("Salary must be a finite number"));
  }
}

ArgumentError duplicateName(const QString& name) {
  return ArgumentError(QStringLiteral("Employee \"") + isolatedName(name) +
                       QStringLiteral("\" already exists"));
}
}  // namespace

// Ignores case, so "ALI" collides with a live "Ali". The exceptEmployeeId keeps an employee from
// colliding with their own row; addEmployee passes an empty one.
bool AppState::_liveEmployeeNamed(const QString& name, const QString& exceptEmployeeId) const {
  for (const Employee& employee : ws_.employees) {
    if (employee.deleted || employee.employeeId == exceptEmployeeId) continue;
    if (employee.name.compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

qsizetype AppState::_liveEmployeeIndex(const QString& employeeId) const {
  for (qsizetype i = 0; i < ws_.employees.size(); ++i) {
    if (!ws_.employees[i].deleted && ws_.employees[i].employeeId == employeeId) return i;
  }
  return -1;
}

void AppState::addEmployee(Employee employee) {
  _requirePermission(QStringLiteral("employees.create"));
  validateEmployeeName(employee.name);
  validateSalary(employee.monthlySalary);
  if (_liveEmployeeNamed(employee.name, QString())) throw duplicateName(employee.name);
  // Owner and time are set before the block, so the stored and the held row are the same.
  employee.ownerUid = _ownerUidOrEmpty();
  employee.touch();
  _allOrNothing([&] {
    storage().upsertEmployee(employee);
    ws_.employees.append(employee);
    _notifyEmployeesChanged();
    _requestCloudSync();
  });
}

// Replaces the whole held row, so the caller must pass a complete employee and not just the
// changed fields.
void AppState::updateEmployee(Employee employee) {
  _requirePermission(QStringLiteral("employees.update"));
  const qsizetype index = _liveEmployeeIndex(employee.employeeId);
  if (index < 0) throw ArgumentError(QStringLiteral("Employee not found"));
  // The same rules as a new employee: an edit must not store a name an add would refuse.
  validateEmployeeName(employee.name);
  validateSalary(employee.monthlySalary);
  // An unchanged name is not searched for, so a salary edit goes through even if another live
  // employee already has the same name.
  if (employee.name != ws_.employees[index].name &&
      _liveEmployeeNamed(employee.name, employee.employeeId)) {
    throw duplicateName(employee.name);
  }
  employee.touch();
  _allOrNothing([&] {
    storage().upsertEmployee(employee);
    ws_.employees[index] = employee;
    _notifyEmployeesChanged();
    _requestCloudSync();
  });
}

// An unknown or already deleted employee ends the call quietly, unlike in updateEmployee, which
// throws.
void AppState::deleteEmployee(const QString& employeeId) {
  _requirePermission(QStringLiteral("employees.delete"));
  const qsizetype index = _liveEmployeeIndex(employeeId);
  if (index < 0) return;
  _allOrNothing([&] {
    Employee& employee = ws_.employees[index];
    employee.softDelete();
    storage().upsertEmployee(employee);

    QList<AttendanceRecord> records;
    for (AttendanceRecord& record : ws_.attendanceRecords) {
      // Records deleted earlier keep their own mark and are not written again.
      if (record.employeeId != employeeId || record.deleted) continue;
      record.softDelete();
      // Copied after the mark is set, since this copy is what goes to the store.
      records.append(record);
    }
    if (!records.isEmpty()) storage().upsertAttendanceRecords(records);

    QList<EmployeeSalaryMonth> months;
    for (EmployeeSalaryMonth& month : ws_.salaryMonths) {
      if (month.employeeId != employeeId || month.deleted) continue;
      month.deleted = true;
      month.deletedAt = DateTime::now();
      month.touch();
      months.append(month);
    }
    if (!months.isEmpty()) storage().upsertSalaryMonths(months);

    _notifyEmployeesChanged();
    _requestCloudSync();
  });
}
