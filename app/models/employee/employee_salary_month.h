#pragma once
// One employee's salary sheet for one calendar month: the salary earned for the counted days,
// what has been paid, and its own cloud row form.

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "core/date_time.h"
#include "core/id.h"
#include "core/record_access.h"
#include "db/codecs.h"
#include "db/collection.h"
#include "db/schema.h"
#include "models/employee/attendance_record.h"

struct EmployeeSalaryMonth {
  // Amounts closer than this (half a paisa) count as equal: a sum of part payments rarely
  // equals a computed salary to the last bit.
  static constexpr double kMoneyTolerance = 0.005;

  qint64 id = db::kAutoIncrement;
  QString salaryMonthId = defaultKey();
  QString employeeId;
  QString ownerUid;
  qint64 year = 0;
  qint64 month = 0;
  qint64 totalPresentDays = 0;
  qint64 totalAbsentDays = 0;
  qint64 totalHalfDays = 0;
  qint64 totalLeaveDays = 0;
  double monthlySalary = 0;
  // Computed from the fields above when the record is built (they are declared before it).
  double calculatedSalary = salaryFor(year, month, monthlySalary, totalPresentDays, totalHalfDays);
  double paidAmount = 0;
  QString status = QStringLiteral("pending");  // "pending", "partial" or "paid"
  std::optional<DateTime> paidAt;
  OptionalText paymentNote;
  QStringList attendanceRecordIds;
  DateTime createdAt = DateTime::defaultNow();
  DateTime updatedAt = DateTime::defaultNow();
  bool deleted = false;
  std::optional<DateTime> deletedAt;
  OptionalText createdByUserId;
  OptionalText createdByDeviceId;
  OptionalText createdByDeviceName;
  OptionalText updatedByUserId;
  OptionalText updatedByDeviceId;
  qint64 reviewStatus = 0;
  OptionalText pendingByUserId;
  OptionalText pendingByDeviceName;
  std::optional<DateTime> pendingAt;
  OptionalText preEditSnapshotJson;

  // The salary for the counted days: the monthly salary divided by the calendar length of the
  // month, times present days plus half the half days. No rounding.
  static double salaryFor(qint64 year, qint64 month, double monthlySalary, qint64 presentDays,
                          qint64 halfDays);
  // 28 to 31; 0 for a month outside 1 to 12.
  static int daysInMonth(qint64 year, qint64 month);

  void recalculateSalary();
  void touch();
  void markAsPaid();
  // Adds a part payment. Refused (false, nothing changed) for an amount not above 0 or one that
  // would pass the salary by more than the money tolerance.
  bool recordPayment(double amount);
  void resetPayment();
  // Recounts the days from the given records (the caller chooses them) plus unmarked absences.
  void updateFromAttendanceRecords(const QList<AttendanceRecord>& records,
                                   qint64 unmarkedAbsentDays = 0);

  qint64 totalWorkingDays() const { return totalPresentDays + totalHalfDays; }
  // The counted days, not the calendar days the salary divides by.
  qint64 totalDaysInMonth() const {
    return totalPresentDays + totalAbsentDays + totalHalfDays + totalLeaveDays;
  }
  double remainingAmount() const { return calculatedSalary - paidAmount; }
  double attendancePercentage() const;
  QString formattedAttendancePercentage() const;
  QString periodDisplay() const;
  QString periodDisplayShort() const;
  QString monthName() const;
  QString monthNameShort() const;
  DateTime monthStart() const;
  // Local midnight at the start of the month's last day.
  DateTime monthEnd() const;
  bool isPending() const { return paidAmount <= 0; }
  bool isPartiallyPaid() const { return paidAmount > 0 && paidAmount < calculatedSalary; }
  bool isFullyPaid() const { return paidAmount >= calculatedSalary; }
  QString toString() const;

  QJsonObject toJson() const;
  // Throws CloudRowError for a row without its required values or with a value of the wrong type.
  static EmployeeSalaryMonth fromJson(const QJsonObject& row);

  static const db::Schema<EmployeeSalaryMonth>& schema();

 private:
  void calculateSalary();
  void updatePaymentStatus();
  friend bool operator==(const EmployeeSalaryMonth&, const EmployeeSalaryMonth&) = default;
};

namespace EmployeeSalaryMonthQueryFilter {
db::Query<EmployeeSalaryMonth>& employeeIdEqualTo(db::Query<EmployeeSalaryMonth>& query,
                                                  const QString& employeeId);
db::Query<EmployeeSalaryMonth>& yearEqualTo(db::Query<EmployeeSalaryMonth>& query, qint64 year);
db::Query<EmployeeSalaryMonth>& monthEqualTo(db::Query<EmployeeSalaryMonth>& query, qint64 month);
}  // namespace EmployeeSalaryMonthQueryFilter
