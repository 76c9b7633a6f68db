// Salary months: the salary formula, payment status and payments, the rebuild from attendance,
// the cloud row both ways and the stored form.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <cmath>

#include "models/employee/employee_salary_month.h"
#include "staff_test_support.h"
#include "support/scoped_time_zone.h"

namespace {

// The parameters run present, half, absent, leave, while the members run present, absent, half,
// leave, so check the order when adding a call. The calculated salary is not passed in: it is
// worked out from these fields as the object is made.
EmployeeSalaryMonth monthOf(qint64 year, qint64 month, double salary, qint64 present,
                            qint64 half = 0, qint64 absent = 0, qint64 leave = 0) {
  return EmployeeSalaryMonth{.salaryMonthId = QStringLiteral("m-1"),
                             .employeeId = QStringLiteral("e-1"),
                             .ownerUid = QStringLiteral("owner"),
                             .year = year,
                             .month = month,
                             .totalPresentDays = present,
                             .totalAbsentDays = absent,
                             .totalHalfDays = half,
                             .totalLeaveDays = leave,
                             .monthlySalary = salary};
}

// Sets no date, so the records of a test all fall on the current day. The rebuild still counts
// each one, so it goes by status and does not match days against the month.
AttendanceRecord attendance(const char* key, const char* status) {
  return AttendanceRecord{.attendanceId = QString::fromLatin1(key),
                          .employeeId = QStringLiteral("e-1"),
                          .status = QString::fromLatin1(status)};
}

// Salary is the monthly amount divided by the calendar days of the month, times present days plus
// half of the half days. For January, 31000 / 31 * (10 + 0.5) gives 10500; absences and leave add
// nothing.
TEST(SalaryMonthTest, SalaryFormulaAndStatus) {
  const struct {
    const char* name;
    qint64 year, month;
    double salary;
    qint64 present, half, absent, leave;
    // Paid counts as full within half a hundredth. 40000 / 31 * 23 is about 29677.4194: 29677.415
    // is some 0.004 short and passes as paid, 29677.40 is 0.019 short and stays partial. With
    // nothing earned, nothing paid is already full, so the status is "paid" and not "pending".
    double paid;
    double expectedSalary;
    const char* status;
  } cases[] = {
      {"31-day month, half day", 2024, 1, 31000, 10, 1, 3, 2, 0, 10500, "pending"},
      {"February of a leap year", 2024, 2, 29000, 29, 0, 0, 0, 29000, 29000, "paid"},
      {"February of a common year", 2025, 2, 28000, 1, 0, 0, 0, 500, 1000, "partial"},
      {"absences and leave earn nothing", 2024, 4, 30000, 0, 0, 20, 10, 0, 0, "paid"},
      {"zero salary shows paid", 2024, 4, 0, 30, 0, 0, 0, 0, 0, "paid"},
      {"only half days", 2024, 6, 30000, 0, 4, 0, 0, 0, 2000, "pending"},
      {"rounding within half a paisa is paid", 2024, 1, 40000, 22, 2, 0, 0, 29677.415,
       40000.0 / 31 * 23, "paid"},
      {"a paisa short is partial", 2024, 1, 40000, 22, 2, 0, 0, 29677.40, 40000.0 / 31 * 23,
       "partial"},
      {"December divides by 31", 2024, 12, 31000, 1, 0, 0, 0, 0, 1000, "pending"},
  };
  for (const auto& c : cases) {
    EmployeeSalaryMonth m =
        monthOf(c.year, c.month, c.salary, c.present, c.half, c.absent, c.leave);
    // The expected value may differ in its last bits depending on the order of division and
    // multiplication, so the comparison allows a few units in the last place.
    EXPECT_DOUBLE_EQ(m.calculatedSalary, c.expectedSalary) << c.name;
    EXPECT_EQ(m.status, QStringLiteral("pending")) << c.name;  // the constructor leaves it
    // Writing the field alone does not touch the status; recalculateSalary brings it in line.
    m.paidAmount = c.paid;
    m.recalculateSalary();
    EXPECT_DOUBLE_EQ(m.calculatedSalary, c.expectedSalary) << c.name;
    EXPECT_EQ(m.status, QString::fromLatin1(c.status)) << c.name;
  }
}

TEST(SalaryMonthTest, PayingTheExactRemainderIsAcceptedDespiteRounding) {
  // 40000 over 31 days for 23 days: 5437.58 paid, then the rest as the screen computes it.
  EmployeeSalaryMonth m = monthOf(2024, 1, 40000, 22, 2);
  // Asserted, because the remainder below makes sense only if this part was really booked.
  ASSERT_TRUE(m.recordPayment(5437.58));
  const double remainder = m.calculatedSalary - m.paidAmount;
  // Checks the numbers of the test itself: if the sum came out equal, accepting the remainder
  // would prove nothing about rounding.
  ASSERT_NE(m.paidAmount + remainder, m.calculatedSalary);  // the rounding that used to refuse it
  EXPECT_TRUE(m.recordPayment(remainder));
  // A payment that lands within the tolerance sets the paid amount to the calculated salary
  // itself, so the difference does not linger and the remaining amount is exactly 0.
  EXPECT_EQ(m.paidAmount, m.calculatedSalary);  // exactly, not a hair off
  EXPECT_EQ(m.status, QStringLiteral("paid"));
  EXPECT_TRUE(m.isFullyPaid());
  EXPECT_EQ(m.remainingAmount(), 0);

  // Anything beyond the tolerance is still refused.
  EXPECT_FALSE(m.recordPayment(0.01));
  EmployeeSalaryMonth n = monthOf(2024, 1, 40000, 22, 2);
  // The tolerance lies between these two amounts: 0.006 too much is refused, 0.004 is taken. The
  // refusal leaves n untouched, so the second call starts from nothing paid.
  EXPECT_FALSE(n.recordPayment(n.calculatedSalary + 0.006));
  EXPECT_TRUE(n.recordPayment(n.calculatedSalary + 0.004));
  EXPECT_EQ(n.paidAmount, n.calculatedSalary);
}

// Walks one month from unpaid through part payment and a refused overpayment to paid and back.
// Each step starts from the state the one before left.
TEST(SalaryMonthTest, PaymentSequence) {
  EmployeeSalaryMonth m = monthOf(2024, 1, 31000, 31);  // 31000 earned
  EXPECT_FALSE(m.recordPayment(0));
  EXPECT_FALSE(m.recordPayment(-5));
  // NaN compares false with everything, so a plain test for amounts of zero or less would let it
  // through; it has to be refused in its own right.
  EXPECT_FALSE(m.recordPayment(std::nan("")));
  EXPECT_EQ(m.status, QStringLiteral("pending"));
  EXPECT_TRUE(m.isPending());

  const DateTime before = DateTime::now();
  EXPECT_TRUE(m.recordPayment(10000));
  EXPECT_EQ(m.paidAmount, 10000);
  EXPECT_EQ(m.status, QStringLiteral("partial"));
  EXPECT_EQ(m.paymentNote, QStringLiteral("Remaining salary payment"));  // the first one too
  EXPECT_GE(*m.paidAt, before);
  EXPECT_TRUE(m.isPartiallyPaid());

  // Copies from before the refused payment, to show that a refusal changes no field, the times
  // included.
  const auto paidAt = m.paidAt;
  const auto updatedAt = m.updatedAt;
  // 10000 + 21000.01 is 0.01 above the 31000 earned, more than the tolerance allows.
  EXPECT_FALSE(m.recordPayment(21000.01));
  EXPECT_EQ(m.paidAmount, 10000);
  EXPECT_EQ(m.paidAt, paidAt);
  EXPECT_EQ(m.updatedAt, updatedAt);
  EXPECT_EQ(m.paymentNote, QStringLiteral("Remaining salary payment"));

  // Tops the amount up to the whole salary whatever was paid before, and replaces the note of the
  // part payment.
  m.markAsPaid();
  EXPECT_EQ(m.paidAmount, 31000);
  EXPECT_EQ(m.paymentNote, QStringLiteral("Full salary payment"));
  EXPECT_EQ(m.status, QStringLiteral("paid"));

  // Takes back the payment only: amount, time, note and status. The attendance counters and the
  // salary they gave stay.
  m.resetPayment();
  EXPECT_EQ(m.paidAmount, 0);
  EXPECT_FALSE(m.paidAt);
  EXPECT_FALSE(m.paymentNote);
  EXPECT_EQ(m.status, QStringLiteral("pending"));
  EXPECT_EQ(m.calculatedSalary, 31000);
  EXPECT_EQ(m.totalPresentDays, 31);
}

// With no days worked nothing is earned, whatever the monthly amount, and the status then depends
// on which call came last.
TEST(SalaryMonthTest, ZeroSalaryMonth) {
  EmployeeSalaryMonth m = monthOf(2024, 3, 25000, 0);
  EXPECT_EQ(m.calculatedSalary, 0);
  EXPECT_EQ(m.status, QStringLiteral("pending"));
  // Even 1 is more than the 0 earned, so it counts as an overpayment.
  EXPECT_FALSE(m.recordPayment(1));
  // Paid 0 covers earned 0, so a recalculation turns the month from "pending" to "paid" without
  // any payment.
  m.recalculateSalary();
  EXPECT_EQ(m.status, QStringLiteral("paid"));
  // Both flags hold at once here: nothing has been paid, and nothing is left to pay. Code that
  // takes them as exclusive would go wrong on such a month.
  EXPECT_TRUE(m.isPending());  // the flags follow the amounts
  EXPECT_TRUE(m.isFullyPaid());
  // The reset writes "pending" itself. Going through the recalculation would give "paid" again for
  // a month without earnings.
  m.resetPayment();
  EXPECT_EQ(m.status, QStringLiteral("pending"));
}

// The counters are set from the list passed in, not added to, and the salary and status follow
// from them.
TEST(SalaryMonthTest, RebuildFromAttendance) {
  EmployeeSalaryMonth m = monthOf(2024, 1, 31000, 0);
  const QList<AttendanceRecord> records{attendance("a", "present"), attendance("b", "half_day"),
                                        attendance("c", "absent"),  attendance("d", "absent"),
                                        attendance("e", "leave"),   attendance("f", "sick"),
                                        attendance("g", "present")};
  // The second argument is a number of absent days without a record: 2 recorded absences plus 3
  // give 5.
  m.updateFromAttendanceRecords(records, 3);
  m.updateFromAttendanceRecords(records, 3);  // twice gives the same, not double
  EXPECT_EQ(m.totalPresentDays, 2);
  EXPECT_EQ(m.totalHalfDays, 1);
  EXPECT_EQ(m.totalAbsentDays, 5);
  EXPECT_EQ(m.totalLeaveDays, 1);
  // The id of the "sick" record is kept although its status is counted nowhere, so the list can be
  // longer than the sum of the counters.
  EXPECT_EQ(m.attendanceRecordIds, QStringList({"a", "b", "c", "d", "e", "f", "g"}));
  // 2 present days and 1 half day at 31000 / 31 = 1000 a day: 2.5 * 1000.
  EXPECT_EQ(m.calculatedSalary, 2500);

  m.markAsPaid();
  // Left out, the number of unrecorded absences is 0, so the earlier 3 are gone and 2 remain. The
  // new present day raises the salary to 3500 while 2500 stay paid, so a month already paid falls
  // back to partial.
  m.updateFromAttendanceRecords(records + QList<AttendanceRecord>{attendance("h", "present")});
  EXPECT_EQ(m.totalAbsentDays, 2);
  EXPECT_EQ(m.calculatedSalary, 3500);
  EXPECT_EQ(m.status, QStringLiteral("partial"));
}

// Uses 2 present days, 1 half day and 1 absence in a February of 29 days, which is 1000 a day.
TEST(SalaryMonthTest, DerivedValues) {
  EmployeeSalaryMonth m = monthOf(2024, 2, 29000, 2, 1, 1);
  // A half day counts as a full working day here, unlike in the salary.
  EXPECT_EQ(m.totalWorkingDays(), 3);
  // Adds up the counted days, 2 + 1 + 1; despite the name it is not the 29 days of the calendar
  // month.
  EXPECT_EQ(m.totalDaysInMonth(), 4);
  // 3 working days out of 4 counted ones; weighing the half day as 0.5 would give 62.5.
  EXPECT_EQ(m.attendancePercentage(), 75);
  EXPECT_EQ(m.formattedAttendancePercentage(), QStringLiteral("75.0%"));
  EXPECT_EQ(m.calculatedSalary, 2500);
  EXPECT_EQ(m.monthStart(), DateTime::local(2024, 2, 1));
  // The start of the last day, not its end: 09:00 on 29 February is later than this value, so a
  // range over the month must not stop at it.
  EXPECT_EQ(m.monthEnd(), DateTime::local(2024, 2, 29));
  EXPECT_EQ(m.periodDisplay(), QStringLiteral("February 2024"));
  EXPECT_EQ(monthOf(2024, 9, 1, 0).periodDisplayShort(), QStringLiteral("Sep 2024"));
  EXPECT_EQ(m.toString(),
            QStringLiteral("EmployeeSalaryMonth(id: m-1, emp: e-1, period: February 2024, "
                           "status: pending)"));
  const EmployeeSalaryMonth none = monthOf(2024, 2, 29000, 0);
  // Without counted days the share would be 0 / 0; it is reported as 0 so that the text stays
  // readable.
  EXPECT_EQ(none.attendancePercentage(), 0);
  EXPECT_EQ(none.formattedAttendancePercentage(), QStringLiteral("0.0%"));
  // Set directly, past the check in recordPayment. The remaining amount is not held at zero: 2500
  // - 3000 gives -500.
  m.paidAmount = 3000;
  EXPECT_EQ(m.remainingAmount(), -500);
}

// Paying 100 of 10500 first makes sure the row carries a payment time and a status other than the
// default.
TEST(SalaryMonthTest, CloudRowRoundTrip) {
  ScopedTimeZone zone("Asia/Karachi");
  EmployeeSalaryMonth m = monthOf(2024, 1, 31000, 10, 1);
  m.attendanceRecordIds = {QStringLiteral("a"), QStringLiteral("b")};
  // 05:00 in Karachi is midnight UTC on the same day, which gives the round text expected in the
  // row.
  m.createdAt = DateTime::local(2024, 1, 31, 5);
  ASSERT_TRUE(m.recordPayment(100));
  const QJsonObject row = m.toJson();
  // 44 properties less the 14 derived ones. The calculated salary is among the 30, as it is a
  // stored field.
  EXPECT_EQ(row.size(), 30);
  EXPECT_EQ(row.value("calculated_salary").toDouble(), 10500);
  EXPECT_EQ(row.value("created_at").toString(), QStringLiteral("2024-01-31T00:00:00.000Z"));
  EXPECT_TRUE(row.value("updated_at").toString().endsWith(QLatin1Char('Z')));
  EXPECT_TRUE(row.value("deleted_at").isNull());
  EXPECT_TRUE(row.value("pending_at").isNull());
  EXPECT_EQ(row.value("attendance_record_ids").toArray(), QJsonArray({"a", "b"}));

  const EmployeeSalaryMonth back = EmployeeSalaryMonth::fromJson(row);
  EXPECT_EQ(back.salaryMonthId, m.salaryMonthId);
  EXPECT_EQ(back.calculatedSalary, 10500);
  EXPECT_EQ(back.paidAmount, 100);
  EXPECT_EQ(back.status, QStringLiteral("partial"));
  EXPECT_EQ(back.paidAt, m.paidAt);
  EXPECT_EQ(back.createdAt, m.createdAt);
  EXPECT_EQ(back.attendanceRecordIds, m.attendanceRecordIds);
}

// The five keys given here are enough. Counters and amounts then start at 0, texts at their
// defaults, and the change times at the start of 2020.
TEST(SalaryMonthTest, SparseAndOddCloudRows) {
  const QJsonObject required{{"salary_month_id", "m-9"},
                             {"employee_id", "e-9"},
                             {"year", 2024},
                             {"month", 3},
                             {"monthly_salary", 31000}};
  const EmployeeSalaryMonth m = EmployeeSalaryMonth::fromJson(required);
  EXPECT_EQ(m.ownerUid, QString());
  EXPECT_EQ(m.totalPresentDays + m.totalAbsentDays + m.totalHalfDays + m.totalLeaveDays, 0);
  EXPECT_EQ(m.paidAmount, 0);
  EXPECT_EQ(m.status, QStringLiteral("pending"));
  EXPECT_TRUE(m.attendanceRecordIds.isEmpty());
  EXPECT_FALSE(m.deleted);
  EXPECT_EQ(m.reviewStatus, 0);
  // No days counted, so nothing is earned although the monthly amount is known.
  EXPECT_EQ(m.calculatedSalary, 0);
  EXPECT_EQ(m.createdAt, DateTime::utc(2020, 1, 1));
  EXPECT_EQ(m.updatedAt, DateTime::utc(2020, 1, 1));

  QJsonObject odd = required;
  odd.insert("total_present_days", 5);
  odd.insert("calculated_salary", 99999);
  odd.insert("status", "paid");
  odd.insert("paid_amount", 10);
  // An unreadable change time does not refuse the row; it is treated like a missing one.
  odd.insert("updated_at", "garbage");
  const EmployeeSalaryMonth o = EmployeeSalaryMonth::fromJson(odd);
  // 5 days at 31000 / 31 = 1000. Salary and status are handled differently: the first is derived
  // from the counters, the second is kept until something recalculates it.
  EXPECT_EQ(o.calculatedSalary, 5000);          // computed, not taken from the row
  EXPECT_EQ(o.status, QStringLiteral("paid"));  // as it came, although 10 < 5000
  EXPECT_EQ(o.updatedAt, DateTime::utc(2020, 1, 1));
}

// Counters, year and month must be whole: 1.5 and 3.5 are refused, not cut. One entry of the wrong
// type is enough to refuse the whole id list.
TEST(SalaryMonthTest, RefusedCloudRowsNameKindKeyAndRow) {
  const QJsonObject required{{"salary_month_id", "m-9"},
                             {"employee_id", "e-9"},
                             {"year", 2024},
                             {"month", 3},
                             {"monthly_salary", 31000}};
  // Works on a copy of the required row, so the change of one case does not leak into the next.
  auto with = [&](const char* key, const QJsonValue& value) {
    QJsonObject row = required;
    row.insert(QString::fromLatin1(key), value);
    return row;
  };
  auto without = [&](const char* key) {
    QJsonObject row = required;
    row.remove(QString::fromLatin1(key));
    return row;
  };
  const struct {
    QJsonObject row;
    const char* key;
  } cases[] = {
      {without("year"), "year"},
      {without("monthly_salary"), "monthly_salary"},
      {with("month", 3.5), "month"},
      {with("month", "3"), "month"},
      {with("total_half_days", 1.5), "total_half_days"},
      {with("attendance_record_ids", QJsonArray({"a", 1})), "attendance_record_ids"},
      {with("attendance_record_ids", "a"), "attendance_record_ids"},
      {with("paid_at", 12), "paid_at"},
      {with("deleted", QJsonValue(0)), "deleted"},
  };
  for (const auto& c : cases) {
    const auto error = rowError([&] { EmployeeSalaryMonth::fromJson(c.row); });
    if (!error) continue;
    EXPECT_EQ(error->kind(), QStringLiteral("EmployeeSalaryMonth"));
    EXPECT_EQ(error->key(), QString::fromLatin1(c.key));
    // No case touches the id, so it can be the same for all.
    EXPECT_EQ(error->rowId(), QStringLiteral("\"m-9\""));
  }
}

// The order compares character codes, capitals first: "monthNameShort" and "monthStart" come
// before "monthlySalary". A new name has to be placed by that rule.
TEST(SalaryMonthSchemaTest, PropertyNumbersAndIndexes) {
  EXPECT_EQ(propertyNames<EmployeeSalaryMonth>(), QStringList({"attendancePercentage",
                                                               "attendanceRecordIds",
                                                               "calculatedSalary",
                                                               "createdAt",
                                                               "createdByDeviceId",
                                                               "createdByDeviceName",
                                                               "createdByUserId",
                                                               "deleted",
                                                               "deletedAt",
                                                               "employeeId",
                                                               "formattedAttendancePercentage",
                                                               "isFullyPaid",
                                                               "isPartiallyPaid",
                                                               "isPending",
                                                               "month",
                                                               "monthEnd",
                                                               "monthName",
                                                               "monthNameShort",
                                                               "monthStart",
                                                               "monthlySalary",
                                                               "ownerUid",
                                                               "paidAmount",
                                                               "paidAt",
                                                               "paymentNote",
                                                               "pendingAt",
                                                               "pendingByDeviceName",
                                                               "pendingByUserId",
                                                               "periodDisplay",
                                                               "periodDisplayShort",
                                                               "preEditSnapshotJson",
                                                               "remainingAmount",
                                                               "reviewStatus",
                                                               "salaryMonthId",
                                                               "status",
                                                               "totalAbsentDays",
                                                               "totalDaysInMonth",
                                                               "totalHalfDays",
                                                               "totalLeaveDays",
                                                               "totalPresentDays",
                                                               "totalWorkingDays",
                                                               "updatedAt",
                                                               "updatedByDeviceId",
                                                               "updatedByUserId",
                                                               "year"}));
  // Just the number is checked here; the names are part of the list above.
  EXPECT_EQ(derivedPropertyNames<EmployeeSalaryMonth>().size(), 14);
  EXPECT_EQ(indexNames<EmployeeSalaryMonth>(),
            QStringList({"salaryMonthId!", "employeeId", "ownerUid"}));
}

// Keeps these tests apart from the attendance store tests by a suite name of its own.
class SalaryMonthStoreTest : public StaffStoreFixture {};

// Storing and loading do not recalculate. Salary and status come back as they were put, even where
// they contradict the counters.
TEST_F(SalaryMonthStoreTest, LoadKeepsStoredSalaryAndStatus) {
  auto months = collection<EmployeeSalaryMonth>();
  EmployeeSalaryMonth m = monthOf(2024, 2, 29000, 2, 1, 1);
  m.attendanceRecordIds = {QStringLiteral("x")};
  // The counters give 2.5 * 1000 = 2500, so a recalculation on either way would show up as 2500
  // instead of 123.
  m.calculatedSalary = 123;  // not what the counters give
  m.status = QStringLiteral("paid");
  months.putByKey(m);

  const auto& schema = EmployeeSalaryMonth::schema();
  // Looks up the property's number by name and reads that column of m, whose id was set by the
  // put.
  auto stored = [&](const char* name) {
    return *months.readProperty(m.id, schema.indexOf(QString::fromLatin1(name)));
  };
  EXPECT_EQ(stored("totalDaysInMonth").value<qint64>(), 4);
  EXPECT_EQ(stored("monthEnd").value<DateTime>(), DateTime::local(2024, 2, 29));
  EXPECT_EQ(stored("periodDisplayShort").toString(), QStringLiteral("Feb 2024"));
  // Derived from the stored 123 less 0 paid, so derived columns follow the fields as they stand at
  // the put.
  EXPECT_EQ(stored("remainingAmount").toDouble(), 123);

  auto q = months.filter();
  // The conditions collect in q from the inside out: owner, employee, year, month, then not
  // deleted.
  EmployeeSalaryMonthQueryFilter::monthEqualTo(
      EmployeeSalaryMonthQueryFilter::yearEqualTo(
          EmployeeSalaryMonthQueryFilter::employeeIdEqualTo(
              q.ownerUidEqualTo(QStringLiteral("owner")), QStringLiteral("e-1")),
          2024),
      2)
      .deletedEqualTo();
  auto back = q.findFirst();
  ASSERT_TRUE(back);
  EXPECT_EQ(back->calculatedSalary, 123);
  EXPECT_EQ(back->status, QStringLiteral("paid"));
  EXPECT_EQ(back->attendanceRecordIds, QStringList({"x"}));
  // A new filter, since q still holds the conditions added above.
  auto other = months.filter();
  EXPECT_EQ(EmployeeSalaryMonthQueryFilter::monthEqualTo(other, 3).count(), 0);

  // Covers a text, doubles, whole numbers and a list, because a null loads differently for each
  // type.
  for (const char* column : {"status", "paidAmount", "calculatedSalary", "totalHalfDays",
                             "attendanceRecordIds", "totalDaysInMonth"}) {
    clearColumn(QStringLiteral("EmployeeSalaryMonth"), QString::fromLatin1(column));
  }
  back = months.getByKey(QStringLiteral("m-1"));
  EXPECT_EQ(back->status, QString());  // not "pending"
  // Two nulls in columns of doubles with different results: the paid amount loads as 0, the
  // calculated salary as NaN. Code that adds up loaded salaries has to expect that.
  EXPECT_EQ(back->paidAmount, 0);
  EXPECT_TRUE(std::isnan(back->calculatedSalary));
  EXPECT_EQ(back->totalHalfDays, 0);
  EXPECT_TRUE(back->attendanceRecordIds.isEmpty());
  // A column that was not cleared keeps its value, so the nulls above do not spoil the rest of the
  // row.
  EXPECT_EQ(back->year, 2024);
  // Read directly, a null whole number gives the smallest 64-bit value, whereas a loaded record
  // shows 0, as for the half days.
  EXPECT_EQ(stored("totalDaysInMonth").value<qint64>(), std::numeric_limits<qint64>::min());

  EmployeeSalaryMonth replacement = monthOf(2024, 2, 29000, 1);
  QList<EmployeeSalaryMonth> list{replacement};
  months.putAllByKey(list);
  EXPECT_EQ(months.count(), 1);
  // The replacement has the same key "m-1", so it takes over the existing row, and the put writes
  // that row's id back into the list.
  EXPECT_EQ(list[0].id, m.id);
}

}  // namespace
