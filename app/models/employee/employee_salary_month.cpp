/*
 * Works out what an employee has earned in one month from attendance counters and tracks how much
 * of it has been paid. updateFromAttendanceRecords fills the counters and then recalculates, which
 * sets the salary first and the payment status after it, since the status compares the paid amount
 * with the salary. Payments change the paid amount and the status but not the salary. A cloud row
 * has its salary computed again on reading, while a stored month loads the salary it was saved
 * with.
 */
#include "models/employee/employee_salary_month.h"

#include <QDate>
#include <QJsonArray>
#include <cmath>

#include "models/cloud_row_reader.h"
#include "models/employee/staff_calendar.h"
#include "models/employee/staff_row_blocks.h"

// The audit stamper and the review rules work on these fields by name.
static_assert(AuditedRecord<EmployeeSalaryMonth> && ReviewableRecord<EmployeeSalaryMonth>);

namespace {

// Months run from 1 to 12. The check is made on the 64-bit value, before it is narrowed to int for
// QDate.
bool isCalendarMonth(qint64 month) { return month >= 1 && month <= 12; }

}  // namespace

// Returns 0 for a month outside the calendar, which callers use as the sign that there is no such
// month. Leap years are covered by QDate: February 2024 gives 29.
int EmployeeSalaryMonth::daysInMonth(qint64 year, qint64 month) {
  if (!isCalendarMonth(month)) return 0;
  return QDate(static_cast<int>(year), static_cast<int>(month), 1).daysInMonth();
}

double EmployeeSalaryMonth::salaryFor(qint64 year, qint64 month, double monthlySalary,
                                      qint64 presentDays, qint64 halfDays) {
  const int days = daysInMonth(year, month);
  // Without this check the division below would be by zero. Not-a-number marks the salary as
  // unknown, where 0 would read as nothing owed and so as paid.
  if (days == 0) return std::nan("");
  // The daily rate divides by all calendar days of the month, not by working days. With 30000 for
  // a 30-day month the rate is 1000, so 20 present days and 4 half days earn 1000 * 22 = 22000.
  // Absent and leave days add nothing.
  return (monthlySalary / days) *
         (static_cast<double>(presentDays) + 0.5 * static_cast<double>(halfDays));
}

// Sets only the salary; the status and updatedAt stay as they were until recalculateSalary() or a
// payment moves them.
void EmployeeSalaryMonth::calculateSalary() {
  calculatedSalary = salaryFor(year, month, monthlySalary, totalPresentDays, totalHalfDays);
}

// The order of the tests matters, since a full payment is also greater than 0. The tolerance lets
// a paid amount that falls short by rounding alone still count as paid. Comparisons with a
// not-a-number salary are false, so such a month ends as partial or pending, never as paid.
void EmployeeSalaryMonth::updatePaymentStatus() {
  // A salary of 0 counts as paid with nothing paid.
  if (paidAmount >= calculatedSalary - kMoneyTolerance) {
    status = QStringLiteral("paid");
  } else if (paidAmount > 0) {
    status = QStringLiteral("partial");
  } else {
    status = QStringLiteral("pending");
  }
}

// The salary has to be computed before the status, which is judged against it. A paid month can
// therefore fall back to partial when its salary rises.
void EmployeeSalaryMonth::recalculateSalary() {
  calculateSalary();
  updatePaymentStatus();
  touch();
}

void EmployeeSalaryMonth::touch() { updatedAt = DateTime::now(); }

// Replaces the paid amount with the salary instead of adding to it, so earlier part payments are
// absorbed and a second call does not pay twice.
void EmployeeSalaryMonth::markAsPaid() {
  paidAmount = calculatedSalary;
  paidAt = DateTime::now();
  paymentNote = QStringLiteral("Full salary payment");
  status = QStringLiteral("paid");
  touch();
}

bool EmployeeSalaryMonth::recordPayment(double amount) {
  // Written as a negation so that a not-a-number amount is refused along with 0 and negative ones.
  // Both refusals come before the first assignment, so a refused payment leaves the record
  // unchanged.
  if (!(amount > 0)) return false;
  // With a salary of 22000 and 15000 already paid, a payment of 7000 brings the total to 22000 and
  // is accepted as the remainder.
  const double total = paidAmount + amount;
  // Written so that a not-a-number salary refuses too.
  if (!(total <= calculatedSalary + kMoneyTolerance)) return false;
  // Paying "the remainder" lands on the salary exactly, whatever the rounding of the parts.
  paidAmount = std::abs(total - calculatedSalary) <= kMoneyTolerance ? calculatedSalary : total;
  paymentNote = QStringLiteral("Remaining salary payment");
  paidAt = DateTime::now();
  // Has to follow the change of paidAmount, as it derives the status from it.
  updatePaymentStatus();
  touch();
  return true;
}

// Sets "pending" directly, so a month with a salary of 0 becomes pending as well, until a
// recalculation judges it again. The salary and the counters are kept.
void EmployeeSalaryMonth::resetPayment() {
  paidAmount = 0;
  paidAt.reset();
  paymentNote.reset();
  status = QStringLiteral("pending");
  touch();
}

// Counts each record it is given, without checking employee, month or the deleted flag. The list
// should hold one live record for each day, as AttendanceDayRecord::standing() returns it; a
// second record for a day would be counted and paid twice.
void EmployeeSalaryMonth::updateFromAttendanceRecords(const QList<AttendanceRecord>& records,
                                                      qint64 unmarkedAbsentDays) {
  // Starting from zero lets the method run again for the same month without adding to the earlier
  // counts.
  totalPresentDays = 0;
  totalAbsentDays = 0;
  totalHalfDays = 0;
  totalLeaveDays = 0;
  attendanceRecordIds = QStringList();
  for (const AttendanceRecord& record : records) {
    // The id is noted before the status is looked at, so a record with an unknown status is listed
    // although no counter includes it.
    attendanceRecordIds.append(record.attendanceId);
    if (record.status == QLatin1String("present")) {
      ++totalPresentDays;
    } else if (record.status == QLatin1String("absent")) {
      ++totalAbsentDays;
    } else if (record.status == QLatin1String("half_day")) {
      ++totalHalfDays;
    } else if (record.status == QLatin1String("leave")) {
      ++totalLeaveDays;
    }
  }
  // Days without a record have no id to list, so they come in only as a number. They raise the
  // absent count and do not change the salary.
  totalAbsentDays += unmarkedAbsentDays;
  // Comes last because the salary is read from the counters filled above.
  recalculateSalary();
}

// A half day counts as a full day attended here, unlike in the salary: 20 present and 4 half days
// out of 30 give 80. The check for 0 days avoids a division by zero for a month outside the
// calendar.
double EmployeeSalaryMonth::attendancePercentage() const {
  const qint64 days = totalDaysInMonth();
  if (days == 0) return 0;
  return static_cast<double>(totalPresentDays + totalHalfDays) / static_cast<double>(days) * 100;
}

// Keeps one decimal, so 80 shows as "80.0%".
QString EmployeeSalaryMonth::formattedAttendancePercentage() const {
  return QString::number(attendancePercentage(), 'f', 1) + QLatin1Char('%');
}

QString EmployeeSalaryMonth::monthName() const { return StaffCalendar::monthName(month); }

QString EmployeeSalaryMonth::monthNameShort() const { return StaffCalendar::monthNameShort(month); }

QString EmployeeSalaryMonth::periodDisplay() const {
  return monthName() + QLatin1Char(' ') + QString::number(year);
}

QString EmployeeSalaryMonth::periodDisplayShort() const {
  return monthNameShort() + QLatin1Char(' ') + QString::number(year);
}

// A month outside the calendar gives the store's null value instead of an invalid date.
DateTime EmployeeSalaryMonth::monthStart() const {
  if (!isCalendarMonth(month)) return DateTime::storeNull();
  return DateTime::local(static_cast<int>(year), static_cast<int>(month), 1);
}

// Names the last day of the month without a time of day, so it is not the last instant of the
// month.
DateTime EmployeeSalaryMonth::monthEnd() const {
  if (!isCalendarMonth(month)) return DateTime::storeNull();
  return DateTime::local(static_cast<int>(year), static_cast<int>(month), daysInMonth(year, month));
}

QString EmployeeSalaryMonth::toString() const {
  return QStringLiteral("EmployeeSalaryMonth(id: ") + salaryMonthId + QStringLiteral(", emp: ") +
         employeeId + QStringLiteral(", period: ") + periodDisplay() +
         QStringLiteral(", status: ") + status + QLatin1Char(')');
}

// The calculated salary is written for readers of the row, although fromJson does not take it
// back.
QJsonObject EmployeeSalaryMonth::toJson() const {
  QJsonObject row{
      {QStringLiteral("salary_month_id"), salaryMonthId},
      {QStringLiteral("employee_id"), employeeId},
      {QStringLiteral("owner_uid"), ownerUid},
      {QStringLiteral("year"), year},
      {QStringLiteral("month"), month},
      {QStringLiteral("total_present_days"), totalPresentDays},
      {QStringLiteral("total_absent_days"), totalAbsentDays},
      {QStringLiteral("total_half_days"), totalHalfDays},
      {QStringLiteral("total_leave_days"), totalLeaveDays},
      {QStringLiteral("monthly_salary"), monthlySalary},
      {QStringLiteral("calculated_salary"), calculatedSalary},
      {QStringLiteral("paid_amount"), paidAmount},
      {QStringLiteral("status"), status},
      {QStringLiteral("paid_at"), cloudTimeValue(paidAt)},
      {QStringLiteral("payment_note"), cloudTextValue(paymentNote)},
      {QStringLiteral("attendance_record_ids"), QJsonArray::fromStringList(attendanceRecordIds)},
  };
  writeStaffAuditColumns(row, *this);
  return row;
}

EmployeeSalaryMonth EmployeeSalaryMonth::fromJson(const QJsonObject& row) {
  const CloudRowReader r(QStringLiteral("EmployeeSalaryMonth"), row,
                         QStringLiteral("salary_month_id"));
  EmployeeSalaryMonth m;
  m.salaryMonthId = r.requiredText(QStringLiteral("salary_month_id"));
  m.employeeId = r.requiredText(QStringLiteral("employee_id"));
  m.ownerUid = r.text(QStringLiteral("owner_uid"), QString());
  // Year and month are required, since without them there is no number of days to divide the
  // salary by.
  m.year = r.requiredWholeNumber(QStringLiteral("year"));
  m.month = r.requiredWholeNumber(QStringLiteral("month"));
  m.totalPresentDays = r.wholeNumber(QStringLiteral("total_present_days"), 0);
  m.totalAbsentDays = r.wholeNumber(QStringLiteral("total_absent_days"), 0);
  m.totalHalfDays = r.wholeNumber(QStringLiteral("total_half_days"), 0);
  m.totalLeaveDays = r.wholeNumber(QStringLiteral("total_leave_days"), 0);
  // Required as well, unlike in Employee::fromJson, because a default of 0 would make the month
  // look fully paid. The counters above may be missing and then count as 0.
  m.monthlySalary = r.requiredNumber(QStringLiteral("monthly_salary"));
  m.paidAmount = r.number(QStringLiteral("paid_amount"), 0);
  // The status travels as it is; only a payment operation or a recalculation moves it.
  m.status = r.text(QStringLiteral("status"), QStringLiteral("pending"));
  m.paidAt = r.dateTime(QStringLiteral("paid_at"));
  m.paymentNote = r.optionalText(QStringLiteral("payment_note"));
  m.attendanceRecordIds = r.textList(QStringLiteral("attendance_record_ids"));
  // "calculated_salary" is not read: the salary follows from the row's own counters.
  m.calculateSalary();
  readStaffAuditColumns(r, m);
  return m;
}

const db::Schema<EmployeeSalaryMonth>& EmployeeSalaryMonth::schema() {
  using M = EmployeeSalaryMonth;
  // The defaults for the counters and the paid amount apply to those columns only; monthly and
  // calculated salary name none. The month bounds, names and percentages are derived from the
  // fields through functions, so there is no member for them to load into.
  static const auto schema =
      db::Schema<M>(QStringLiteral("EmployeeSalaryMonth"))
          .localId(&M::id)
          .text(QStringLiteral("salaryMonthId"), &M::salaryMonthId)
          .text(QStringLiteral("employeeId"), &M::employeeId)
          .text(QStringLiteral("ownerUid"), &M::ownerUid)
          .integer(QStringLiteral("year"), &M::year)
          .integer(QStringLiteral("month"), &M::month)
          .integer(QStringLiteral("totalPresentDays"), &M::totalPresentDays, 0)
          .integer(QStringLiteral("totalAbsentDays"), &M::totalAbsentDays, 0)
          .integer(QStringLiteral("totalHalfDays"), &M::totalHalfDays, 0)
          .integer(QStringLiteral("totalLeaveDays"), &M::totalLeaveDays, 0)
          .real(QStringLiteral("monthlySalary"), &M::monthlySalary)
          // Read back: a loaded month keeps the salary it was saved with.
          .real(QStringLiteral("calculatedSalary"), &M::calculatedSalary)
          .real(QStringLiteral("paidAmount"), &M::paidAmount, 0.0)
          .text(QStringLiteral("status"), &M::status)
          .dateTime(QStringLiteral("paidAt"), &M::paidAt)
          .text(QStringLiteral("paymentNote"), &M::paymentNote)
          .textList(QStringLiteral("attendanceRecordIds"), &M::attendanceRecordIds)
          .dateTime(QStringLiteral("createdAt"), &M::createdAt)
          .dateTime(QStringLiteral("updatedAt"), &M::updatedAt)
          .boolean(QStringLiteral("deleted"), &M::deleted)
          .dateTime(QStringLiteral("deletedAt"), &M::deletedAt)
          .actorFields()
          .reviewFields()
          .derivedReal(QStringLiteral("attendancePercentage"),
                       [](const M& m) { return m.attendancePercentage(); })
          .derivedText(QStringLiteral("formattedAttendancePercentage"),
                       [](const M& m) { return m.formattedAttendancePercentage(); })
          .derivedBool(QStringLiteral("isFullyPaid"), [](const M& m) { return m.isFullyPaid(); })
          .derivedBool(QStringLiteral("isPartiallyPaid"),
                       [](const M& m) { return m.isPartiallyPaid(); })
          .derivedBool(QStringLiteral("isPending"), [](const M& m) { return m.isPending(); })
          .derivedDateTime(QStringLiteral("monthEnd"), [](const M& m) { return m.monthEnd(); })
          .derivedText(QStringLiteral("monthName"), [](const M& m) { return m.monthName(); })
          .derivedText(QStringLiteral("monthNameShort"),
                       [](const M& m) { return m.monthNameShort(); })
          .derivedDateTime(QStringLiteral("monthStart"), [](const M& m) { return m.monthStart(); })
          .derivedText(QStringLiteral("periodDisplay"),
                       [](const M& m) { return m.periodDisplay(); })
          .derivedText(QStringLiteral("periodDisplayShort"),
                       [](const M& m) { return m.periodDisplayShort(); })
          .derivedReal(QStringLiteral("remainingAmount"),
                       [](const M& m) { return m.remainingAmount(); })
          .derivedInteger(QStringLiteral("totalDaysInMonth"),
                          [](const M& m) { return m.totalDaysInMonth(); })
          .derivedInteger(QStringLiteral("totalWorkingDays"),
                          [](const M& m) { return m.totalWorkingDays(); })
          .key(QStringLiteral("salaryMonthId"))
          .index({QStringLiteral("employeeId")})
          .index({QStringLiteral("ownerUid")});
  return schema;
}

namespace EmployeeSalaryMonthQueryFilter {
// The three filters each narrow the query they receive and hand it back, so chaining them selects
// one employee's month. Of their columns only employeeId is indexed.
db::Query<EmployeeSalaryMonth>& employeeIdEqualTo(db::Query<EmployeeSalaryMonth>& query,
                                                  const QString& employeeId) {
  return query.equalTo(QStringLiteral("employeeId"), employeeId);
}
db::Query<EmployeeSalaryMonth>& yearEqualTo(db::Query<EmployeeSalaryMonth>& query, qint64 year) {
  return query.equalTo(QStringLiteral("year"), year);
}
// Matches that month in any year unless combined with yearEqualTo.
db::Query<EmployeeSalaryMonth>& monthEqualTo(db::Query<EmployeeSalaryMonth>& query, qint64 month) {
  return query.equalTo(QStringLiteral("month"), month);
}
}  // namespace EmployeeSalaryMonthQueryFilter
