// Employees, attendance and salary months on the real store: name rules, the attendance date
// rules (a clock change included), one copy of each record, and salaries paid to the cent.
#include <gtest/gtest.h>

#include <cmath>

#include "state/staff_summaries.h"
#include "state/support/state_fixture.h"
#include "support/scoped_time_zone.h"

namespace {

// Runs the staff calls of the state and checks both what it holds and what reached the store. The
// usual path is to add an employee, mark days, read the salary month those marks produced, and pay
// it by its id; closing a month is the way to get a sheet for a past one. Unless a test moves the
// clock, today is 10 March 2026. Bad input is refused with an ArgumentError and a missing right
// with a StateError, and several tests then check that a refusal changed nothing.
class StaffTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    bindOwner();
    grant({"employees.create", "employees.update", "employees.delete", "attendance.mark",
           "salary.process"});
  }

  // Reads the employee back from the state, as last in its list, so that the result carries the id
  // later calls use. The default join date is built anew at each call, so under a scoped time zone
  // it is midnight in that zone.
  Employee addEmployee(const QString& name, double salary = 30000,
                       DateTime joined = DateTime::local(2026, 1, 1)) {
    Employee employee;
    employee.name = name;
    employee.monthlySalary = salary;
    employee.joinDate = joined;
    state().addEmployee(employee);
    return state().employees().last();
  }

  // Gives a reason with every mark, so days beyond the grace period pass as well. Tests of the
  // grace rule itself call the state directly.
  AttendanceRecord mark(const Employee& employee, const DateTime& day, const QString& status) {
    return state().markAttendanceForDate(day, employee.employeeId, QStringLiteral("back entry"),
                                         status);
  }

  // Counts by the deleted flag, so a record that is only flagged as deleted does not count even if
  // it is still in the held list.
  qsizetype liveAttendanceOf(const QString& employeeId) {
    qsizetype count = 0;
    for (const AttendanceRecord& record : state().attendanceRecords()) {
      count += !record.deleted && record.employeeId == employeeId;
    }
    return count;
  }
};

TEST_F(StaffTest, EmployeeNamesAndSalariesAreCheckedOnAddAndOnUpdate) {
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  // Each row breaks one rule: 101 characters is one over the limit, and "ALI" clashes with "Ali"
  // because case is ignored. NaN needs a check of its own, since every ordering comparison with it
  // is false and a range test could let it through.
  const struct {
    QString name;
    double salary;
    QString message;
  } refused[] = {
      {QStringLiteral("   "), 1000, QStringLiteral("Employee name cannot be empty")},
      {QString(101, QLatin1Char('x')), 1000,
       QStringLiteral("Name is too long (max 100 characters)")},
      {QStringLiteral("A/B"), 1000, QStringLiteral("Name cannot contain \"/\"")},
      {QStringLiteral("ALI"), 1000, QStringLiteral("Employee \"ALI\" already exists")},
      {QStringLiteral("Bilal"), std::nan(""), QStringLiteral("Salary must be a finite number")},
  };
  for (const auto& c : refused) {
    Employee employee;
    employee.name = c.name;
    employee.monthlySalary = c.salary;
    expectError<ArgumentError>([&] { state().addEmployee(employee); }, c.message);
  }
  EXPECT_EQ(state().employees().size(), 1);

  // An edit is held to the same rules; a blank name never reaches the store.
  Employee blank = ali;
  blank.name = QStringLiteral(" ");
  expectError<ArgumentError>([&] { state().updateEmployee(blank); },
                             QStringLiteral("Employee name cannot be empty"));
  EXPECT_EQ(store().loadEmployees().first().name, QStringLiteral("Ali"));

  // A name only a deleted employee bears is free again; an unchanged name is never a duplicate.
  const Employee bilal = addEmployee(QStringLiteral("Bilal"));
  state().deleteEmployee(bilal.employeeId);
  // Differs from the deleted "Bilal" only in case, so it would be refused as a duplicate if
  // deleted employees still held their names.
  const Employee second = addEmployee(QStringLiteral("bilal"));
  Employee raised = second;
  raised.monthlySalary = 40000;
  // Only the salary differs. The duplicate check has to leave out the employee's own entry, or no
  // edit that keeps the name could pass.
  state().updateEmployee(raised);
  EXPECT_EQ(state().getEmployeeById(second.employeeId)->monthlySalary, 40000);
  // This copy was taken before the deletion; saving it must not bring the employee back.
  expectError<ArgumentError>([&] { state().updateEmployee(bilal); },
                             QStringLiteral("Employee not found"));

  // Rights are asked at each call, so taking one away works at once, without binding the user
  // again.
  permissions.granted.remove(QStringLiteral("employees.create"));
  expectError<StateError>([&] { addEmployee(QStringLiteral("Chand")); },
                          QStringLiteral("Permission denied: employees.create"));
}

TEST_F(StaffTest, DeletingAnEmployeeDeletesItsAttendanceAndSalaryMonthsTogether) {
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  mark(ali, DateTime::local(2026, 3, 9), QStringLiteral("present"));
  // Makes a second sheet beside the March one from the mark above, so the deletion has to reach
  // past months too.
  state().closeSalaryMonth(ali.employeeId, 2, 2026);
  // Forgets the syncs started by the setup, so the count further down covers the deletion alone.
  sync.started.clear();

  state().deleteEmployee(ali.employeeId);
  // Deleted rows stay in the store with a flag, and the sync loads return them, so the flags can
  // be read here.
  const QList<Employee> employees = store().loadAllEmployeesForSync(DateTime::utc(2000, 1, 1));
  ASSERT_EQ(employees.size(), 1);
  const Employee stored = employees.first();
  EXPECT_TRUE(stored.deleted);
  EXPECT_FALSE(stored.isActive);
  for (const AttendanceRecord& record : store().loadAllAttendanceForSync(DateTime::utc(2000, 1, 1)))
    EXPECT_TRUE(record.deleted);
  const auto months = store().loadAllSalaryMonthsForSync(DateTime::utc(2000, 1, 1));
  EXPECT_EQ(months.size(), 2) << "February closed, March from the attendance";
  for (const EmployeeSalaryMonth& month : months) EXPECT_TRUE(month.deleted);
  EXPECT_EQ(liveAttendanceOf(ali.employeeId), 0);
  EXPECT_TRUE(state().getSalaryMonthsForEmployee(ali.employeeId).isEmpty());
  // One sync start for the employee, its attendance and its salary months together, not one for
  // each row.
  EXPECT_EQ(sync.started.size(), 1);

  // An unknown id is passed over: no error, and no version change that would announce a new
  // employee list.
  const qint64 version = state().employeesVersion.value();
  state().deleteEmployee(QStringLiteral("nobody"));
  EXPECT_EQ(state().employeesVersion.value(), version);
}

TEST_F(StaffTest, AttendanceDateRules) {
  // Today is Tuesday 10 March 2026; the employee joined on 5 March.
  const Employee ali =
      addEmployee(QStringLiteral("Ali"), 30000, DateTime::local(2026, 3, 5, 15, 30));
  const QString grace =
      QStringLiteral("Date is beyond the 3-day grace period. Admin override required.");
  // Being allowed and needing an override are separate answers. The 5th and 6th are five and four
  // days back: allowed, but with a reason. The 7th is exactly three days back and the last free
  // day. For a future day or one before the join date no reason helps, so no override is asked
  // for.
  const struct {
    int day;
    bool allowed;
    std::optional<QString> message;
    bool requiresOverride;
  } cases[] = {
      {11, false, QStringLiteral("Cannot mark attendance for future dates"), false},
      {4, false, QStringLiteral("Employee joined on 5/3/2026"), false},
      {5, true, grace, true},
      {6, true, grace, true},
      {7, true, std::nullopt, false},
      {10, true, std::nullopt, false},
  };
  for (const auto& c : cases) {
    // The rules are about days, not hours. Asking at 18:00 shows that a later hour of today does
    // not make it a future day.
    const AttendanceValidationResult result =
        state().validateAttendanceDate(DateTime::local(2026, 3, c.day, 18), ali.employeeId);
    EXPECT_EQ(result.allowed, c.allowed) << c.day;
    EXPECT_EQ(result.message, c.message) << c.day;
    EXPECT_EQ(result.requiresOverride, c.requiresOverride) << c.day;
  }
  EXPECT_EQ(state().validateAttendanceDate(clock.current, QStringLiteral("x")).message,
            QStringLiteral("Employee not found"));

  // Passes the reason through unchanged, unlike the fixture's own helper, which always supplies
  // one and would hide the grace rule.
  const auto markOn = [&](int day, std::optional<QString> reason) {
    return state().markAttendanceForDate(DateTime::local(2026, 3, day), ali.employeeId, reason,
                                         QStringLiteral("present"));
  };
  expectError<ArgumentError>([&] { markOn(11, std::nullopt); },
                             QStringLiteral("Cannot mark attendance for future dates"));
  // An empty text counts as no reason, so it is not enough for the optional to hold a value.
  expectError<ArgumentError>(
      [&] { markOn(6, QString()); },
      QStringLiteral("Override reason is required for dates beyond the grace period"));
  // Inside the grace period nothing is overridden, so no reason is kept on the record.
  EXPECT_FALSE(markOn(7, std::nullopt).overrideReason);
  // The day refused above passes once a reason is given, and the record then also keeps who
  // overrode the rule and when.
  const AttendanceRecord overridden = markOn(6, QStringLiteral("was on site"));
  EXPECT_EQ(overridden.overrideReason, QStringLiteral("was on site"));
  EXPECT_EQ(overridden.overriddenBy, kOwner);
  EXPECT_TRUE(overridden.overriddenAt.has_value());
  EXPECT_EQ(store().getAttendanceForDate(ali.employeeId, DateTime::local(2026, 3, 6))->attendanceId,
            overridden.attendanceId);

  permissions.granted.remove(QStringLiteral("attendance.mark"));
  expectError<StateError>([&] { markOn(10, std::nullopt); },
                          QStringLiteral("Permission denied: attendance.mark"));
}

TEST_F(StaffTest, GraceDaysAreCalendarDaysAcrossAClockChange) {
  // London moves its clocks forward on Sunday 29 March 2026: from Friday 27 March to Tuesday
  // 31 March is four calendar days but less than four times 24 hours.
  ScopedTimeZone london("Europe/London");
  // Half past midnight makes the difference show: from midnight on the 27th it is 96.5 hours by
  // the clock but 95.5 in real time. Dividing by 24 and dropping the fraction would give 3 days
  // and wrongly keep the 27th within the grace period.
  clock.current = DateTime::local(2026, 3, 31, 0, 30);
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  // Three calendar days back, the last day that needs no override.
  EXPECT_FALSE(state()
                   .validateAttendanceDate(DateTime::local(2026, 3, 28), ali.employeeId)
                   .requiresOverride);
  EXPECT_TRUE(state()
                  .validateAttendanceDate(DateTime::local(2026, 3, 27), ali.employeeId)
                  .requiresOverride);

  // Marked at noon but stored at local midnight, as the check below shows, so the hour of the call
  // does not end up in the record.
  const AttendanceRecord friday =
      state().markAttendanceForDate(DateTime::local(2026, 3, 27, 12), ali.employeeId,
                                    QStringLiteral("late entry"), QStringLiteral("present"));
  EXPECT_EQ(friday.date, DateTime::local(2026, 3, 27));
  expectError<ArgumentError>(
      [&] {
        // The grace rule goes by the day of the record. The reason given when it was made does not
        // cover a later change.
        state().updateAttendanceRecord(friday.attendanceId, std::nullopt, QStringLiteral("leave"));
      },
      QStringLiteral("Override reason is required for updating records beyond the grace period"));
}

TEST_F(StaffTest, MarkingAStoredDayChangesThatOneRecordAndTheSalaryFollows) {
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  mark(ali, DateTime::local(2026, 3, 2), QStringLiteral("present"));
  // A record of the 9th that reached the store but not the held list (a sync merged it).
  AttendanceRecord merged = AttendanceRecord::build({.employeeId = ali.employeeId,
                                                     .ownerUid = kOwner,
                                                     .date = DateTime::local(2026, 3, 9),
                                                     .status = QStringLiteral("present")});
  // Goes to the store without a reload, so the state does not hold this record yet. The check
  // below confirms that only the 2nd is counted so far.
  store().upsertAttendanceRecord(merged);
  ASSERT_EQ(state().getSalaryMonth(ali.employeeId, 2026, 3)->totalPresentDays, 1);

  // The held list lacks the 9th, so the call has to find the record in the store, and by day,
  // since it asks for 17:00. Looking only at the held list would make a second record for the same
  // day.
  const AttendanceRecord changed = state().markAttendanceForDate(
      DateTime::local(2026, 3, 9, 17), ali.employeeId, std::nullopt, QStringLiteral("half_day"));
  EXPECT_EQ(changed.attendanceId, merged.attendanceId);
  EXPECT_EQ(liveAttendanceOf(ali.employeeId), 2);
  const EmployeeSalaryMonth month = *state().getSalaryMonth(ali.employeeId, 2026, 3);
  EXPECT_EQ(month.totalPresentDays, 1);
  EXPECT_EQ(month.totalHalfDays, 1);
  // The held month is the stored one: a payment made now cannot write stale counts back.
  EXPECT_EQ(store().getSalaryMonth(ali.employeeId, 2026, 3)->calculatedSalary,
            month.calculatedSalary);
  // One present and one half day make 1.5 days at 30000 / 31 each, about 1451.61. The present day
  // can only be the 2nd, as the 9th changed to a half day.
  EXPECT_DOUBLE_EQ(month.calculatedSalary, 30000.0 / 31 * 1.5);
}

TEST_F(StaffTest, LockedRecordsAndTheQuickMark) {
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  const AttendanceRecord record = mark(ali, DateTime::local(2026, 3, 9), QStringLiteral("present"));
  // The copy keeps the id, so the write replaces the record instead of adding one. The reload that
  // follows is needed for the state to see the lock.
  AttendanceRecord locked = record;
  locked.isLocked = true;
  store().upsertAttendanceRecord(locked);
  state().refreshLocalState();

  const QString lockedText =
      QStringLiteral("This attendance record is locked and cannot be modified");
  expectError<ArgumentError>(
      [&] {
        state().updateAttendanceRecord(record.attendanceId, QStringLiteral("r"),
                                       QStringLiteral("absent"));
      },
      lockedText);
  // Deleting and marking again would change the locked day all the same.
  expectError<ArgumentError>([&] { state().deleteAttendanceRecord(record.attendanceId); },
                             lockedText);
  EXPECT_EQ(liveAttendanceOf(ali.employeeId), 1);
  expectError<ArgumentError>(
      [&] {
        state().updateAttendanceRecord(QStringLiteral("none"), std::nullopt,
                                       QStringLiteral("absent"));
      },
      QStringLiteral("Attendance record not found"));

  const AttendanceRecord today = state().markAttendanceToday(ali.employeeId);
  EXPECT_EQ(today.status, QStringLiteral("present"));
  EXPECT_EQ(today.date, DateTime::local(2026, 3, 10));
  // The quick mark refuses a day that is already marked, whereas markAttendanceForDate changes the
  // record it finds.
  expectError<ArgumentError>([&] { state().markAttendanceToday(ali.employeeId); },
                             QStringLiteral("Attendance already marked for today"));
  expectError<ArgumentError>([&] { state().markAttendanceToday(QStringLiteral("nobody")); },
                             QStringLiteral("Employee not found"));

  // An unlocked record deleted takes its day out of the salary month (the 9th, the 2nd and
  // today are counted).
  const AttendanceRecord monday = mark(ali, DateTime::local(2026, 3, 2), QStringLiteral("present"));
  EXPECT_EQ(state().getSalaryMonth(ali.employeeId, 2026, 3)->totalPresentDays, 3);
  state().deleteAttendanceRecord(monday.attendanceId);
  EXPECT_EQ(state().getSalaryMonth(ali.employeeId, 2026, 3)->totalPresentDays, 2);
  EXPECT_FALSE(state().getAttendanceForDate(ali.employeeId, DateTime::local(2026, 3, 2)));
}

TEST_F(StaffTest, TodaysSummaryCountsEachActiveEmployeeOnceByTheLaterRecord) {
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  const Employee bilal = addEmployee(QStringLiteral("Bilal"));
  const Employee chand = addEmployee(QStringLiteral("Chand"));
  // Never marked, so it counts among the employees but in none of the day's figures.
  addEmployee(QStringLiteral("Dawood"));
  state().markAttendanceToday(ali.employeeId);
  state().markAttendanceToday(bilal.employeeId);
  state().markAttendanceToday(chand.employeeId);
  // A second record of Ali's day from another device, and Chand leaves the company.
  AttendanceRecord second = AttendanceRecord::build({.employeeId = ali.employeeId,
                                                     .ownerUid = kOwner,
                                                     .date = clock.current,
                                                     .status = QStringLiteral("half_day")});
  store().upsertAttendanceRecord(second);
  state().refreshLocalState();
  state().deleteEmployee(chand.employeeId);

  const TodayAttendanceSummary summary = state().getTodayAttendanceSummary();
  // Four were added and Chand was deleted, which leaves 3. Ali counts as the half day by the later
  // record, Bilal as the present one, and Chand's mark drops out.
  EXPECT_EQ(summary.totalEmployees, 3);
  EXPECT_EQ(summary.present, 1);
  EXPECT_EQ(summary.halfDay, 1);
  // Asserted rather than expected, because the lines below index into the list.
  ASSERT_EQ(summary.uniqueRecords.size(), 2);
  EXPECT_EQ(summary.uniqueRecords[0].employeeId, ali.employeeId);
  EXPECT_EQ(summary.uniqueRecords[0].status, QStringLiteral("half_day"));
}

TEST_F(StaffTest, SalaryEarnedFromTheMonthsAttendance) {
  // April has 30 days: 30,000 a month is 1,000 a day.
  clock.current = DateTime::local(2026, 4, 30, 9);
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  // Marks days 1 to 20 present, 21 and 22 half and 23 to 25 leave, whatever the weekday: a marked
  // weekend day counts like any other. The 26th onwards stays unmarked and earns nothing.
  for (int day = 1; day <= 25; ++day) {
    const QString status = day <= 20   ? QStringLiteral("present")
                           : day <= 22 ? QStringLiteral("half_day")
                                       : QStringLiteral("leave");
    mark(ali, DateTime::local(2026, 4, day), status);
  }
  const EmployeeSalaryMonth april = *state().getSalaryMonth(ali.employeeId, 2026, 4);
  EXPECT_EQ(april.totalPresentDays, 20);
  EXPECT_EQ(april.totalHalfDays, 2);
  EXPECT_EQ(april.totalLeaveDays, 3);
  // 20 whole days and 2 halves make 21 days at 1000 each. Leave earns nothing; if it were paid,
  // the sum would be 24000.
  EXPECT_DOUBLE_EQ(april.calculatedSalary, 21000);

  // A day of a past month changes no salary record.
  mark(ali, DateTime::local(2026, 3, 31), QStringLiteral("present"));
  // March has no sheet here, so there is nothing to recount, and a mark in a past month does not
  // make one.
  EXPECT_FALSE(state().getSalaryMonth(ali.employeeId, 2026, 3));
}

TEST_F(StaffTest, ClosingAMonthCountsUnmarkedWeekdaysFromTheJoinDayOnce) {
  // Joins at 11:00, yet the join day counts in full: 4 weekdays from the 10th to the 13th and 5 in
  // each of the next two weeks make 14. Counting from the hour of joining could lose the first.
  const Employee ali = addEmployee(QStringLiteral("Ali"), 28000, DateTime::local(2026, 2, 10, 11));
  // 10 to 28 February 2026 holds 14 weekdays.
  const EmployeeSalaryMonth february = state().closeSalaryMonth(ali.employeeId, 2, 2026);
  EXPECT_EQ(february.totalAbsentDays, 14);
  EXPECT_EQ(february.calculatedSalary, 0);
  EXPECT_EQ(february.status, QStringLiteral("paid")) << "nothing earned reads as paid";

  // Closing again finds the existing sheet and keeps its id, so an employee never gets two sheets
  // for one month this way.
  const EmployeeSalaryMonth again = state().closeSalaryMonth(ali.employeeId, 2, 2026);
  EXPECT_EQ(again.salaryMonthId, february.salaryMonthId);
  EXPECT_EQ(state().getSalaryMonthsForEmployee(ali.employeeId).size(), 1);
  expectError<ArgumentError>([&] { state().closeSalaryMonth(QStringLiteral("x"), 2, 2026); },
                             QStringLiteral("Employee not found"));
}

TEST_F(StaffTest, PaymentsArePaidToTheCentAndNeverPastTheSalary) {
  // March has 31 days: 30,000 for 20 present days and one half day is 19,838.709677…, shown
  // as 19,838.71, which must pay the month off.
  clock.current = DateTime::local(2026, 3, 31, 9);
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  for (int day = 1; day <= 21; ++day) {
    mark(ali, DateTime::local(2026, 3, day),
         day <= 20 ? QStringLiteral("present") : QStringLiteral("half_day"));
  }
  const QString id = state().getSalaryMonth(ali.employeeId, 2026, 3)->salaryMonthId;
  // Reads the month afresh at each use; a copy taken once would go on showing the amounts from
  // before a payment.
  const auto month = [&] { return *state().getSalaryMonth(ali.employeeId, 2026, 3); };
  const double earned = month().calculatedSalary;
  ASSERT_DOUBLE_EQ(earned, 30000.0 / 31 * 20.5);
  const double shownRemainder = std::round(earned * 100) / 100;
  // The case depends on rounding upwards, here by about 0.0003. With a sum that rounds down, the
  // shown amount would not go past the salary and the tolerance would stay untested.
  ASSERT_GT(shownRemainder, earned);

  // A whole cent too much is refused although a fraction of one is accepted. NaN and infinity have
  // a message of their own, so the finite check must come before the range check, which would also
  // turn infinity away.
  const struct {
    double amount;
    QString message;
  } refused[] = {
      {0, QStringLiteral("Invalid payment amount")},
      {-5, QStringLiteral("Invalid payment amount")},
      {earned + 0.01, QStringLiteral("Invalid payment amount")},
      {std::nan(""), QStringLiteral("Amount must be a finite number")},
      {INFINITY, QStringLiteral("Amount must be a finite number")},
  };
  for (const auto& c : refused) {
    expectError<ArgumentError>([&] { state().recordSalaryPayment(id, c.amount); }, c.message);
  }
  EXPECT_EQ(month().paidAmount, 0);

  state().recordSalaryPayment(id, 1000);
  EXPECT_EQ(month().status, QStringLiteral("partial"));
  // 1000 + 18838.71 = 19838.71 is a fraction of a cent over the earned sum. It is accepted, and
  // the paid amount is cut to exactly what was earned, hence the exact comparison below.
  state().recordSalaryPayment(id, shownRemainder - 1000);
  EXPECT_EQ(month().paidAmount, earned);
  EXPECT_EQ(month().status, QStringLiteral("paid"));
  EXPECT_EQ(store().getSalaryMonth(ali.employeeId, 2026, 3)->paidAmount, earned);

  // Paid off: even a sum inside the cent tolerance is refused and changes nothing.
  const EmployeeSalaryMonth paid = month();
  // 0.004 on top would still be within a cent of the salary, so the refusal has to come from
  // nothing being left to pay. The unchanged note and time below show that nothing was written.
  expectError<ArgumentError>([&] { state().recordSalaryPayment(id, 0.004); },
                             QStringLiteral("Invalid payment amount"));
  EXPECT_EQ(month().paymentNote, paid.paymentNote);
  EXPECT_EQ(month().updatedAt, paid.updatedAt);

  state().resetSalaryPayment(id);
  EXPECT_EQ(month().paidAmount, 0);
  EXPECT_EQ(month().status, QStringLiteral("pending"));
  // Works from the reset state and sets the paid amount to the whole earned sum in one step.
  state().markSalaryAsPaid(id);
  EXPECT_EQ(month().paidAmount, earned);

  // Each lambda has its own type, so they are wrapped in std::function to share one list. An
  // unknown id must be refused on all three payment paths.
  for (const auto& call :
       {std::function<void()>([&] { state().markSalaryAsPaid(QStringLiteral("x")); }),
        std::function<void()>([&] { state().resetSalaryPayment(QStringLiteral("x")); }),
        std::function<void()>([&] { state().recordSalaryPayment(QStringLiteral("x"), 1); })}) {
    expectError<ArgumentError>(call, QStringLiteral("Salary month record not found"));
  }
  permissions.granted.remove(QStringLiteral("salary.process"));
  expectError<StateError>([&] { state().markSalaryAsPaid(id); },
                          QStringLiteral("Permission denied: salary.process"));
}

TEST_F(StaffTest, ASalaryOfZeroTakesNoPaymentAtAll) {
  const Employee ali = addEmployee(QStringLiteral("Ali"), 0);
  mark(ali, DateTime::local(2026, 3, 9), QStringLiteral("present"));
  const EmployeeSalaryMonth month = *state().getSalaryMonth(ali.employeeId, 2026, 3);
  // Nothing is earned despite the present day, and 0 paid covers 0 earned, so the month counts as
  // paid from the start.
  EXPECT_EQ(month.status, QStringLiteral("paid"));
  // A check that only compared the new total with the salary plus a tolerance would take 0.004
  // here; 1.0 is plainly over.
  for (double amount : {0.004, 1.0}) {
    expectError<ArgumentError>([&] { state().recordSalaryPayment(month.salaryMonthId, amount); },
                               QStringLiteral("Invalid payment amount"));
  }
  EXPECT_EQ(state().getSalaryMonth(ali.employeeId, 2026, 3)->paymentNote, month.paymentNote);
}

TEST_F(StaffTest, TheSalarySummaryCountsOnlyPaidMonthsOfLiveEmployeesInThePeriod) {
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  const Employee bilal = addEmployee(QStringLiteral("Bilal"));
  const Employee chand = addEmployee(QStringLiteral("Chand"));
  // Gives each of the three a March sheet with one present day, worth 30000 / 31 = 967.74.
  for (const Employee& employee : {ali, bilal, chand}) {
    mark(employee, DateTime::local(2026, 3, 9), QStringLiteral("present"));
  }
  // Relies on the marks above having made the March sheet; without one there would be nothing to
  // take the id from.
  const auto idOf = [&](const Employee& e) {
    return state().getSalaryMonth(e.employeeId, 2026, 3)->salaryMonthId;
  };
  state().markSalaryAsPaid(idOf(ali));
  state().recordSalaryPayment(idOf(bilal), 100);
  // Paid first and deleted after, so if deleted employees counted, this sheet would add 967.74 to
  // the paid total and one to the paid count.
  state().markSalaryAsPaid(idOf(chand));
  state().deleteEmployee(chand.employeeId);
  // February, closed and paid, lies outside this month.
  mark(ali, DateTime::local(2026, 2, 20), QStringLiteral("present"));
  // The mark above makes no February sheet, so closing has to come after it to count the day. The
  // sheet then earns 30000 / 28 = 1071.43 and is paid in full.
  state().markSalaryAsPaid(state().closeSalaryMonth(ali.employeeId, 2, 2026).salaryMonthId);

  const SalarySnapshot summary = state().getCurrentMonthSalarySummary();
  const double day = 30000.0 / 31;
  // Ali's 967.74 and Bilal's 100 make 1067.74. The calculated total below takes Bilal's full
  // 967.74, paid or not, and so comes to 1935.48.
  EXPECT_DOUBLE_EQ(summary.totalPaid, day + 100);
  EXPECT_DOUBLE_EQ(summary.totalCalculated, 2 * day);
  EXPECT_EQ(summary.paidCount, 1);
  EXPECT_EQ(summary.partialCount, 1);
  // Over all time Ali's February joins Ali's March, making 2. Chand's paid month stays out here as
  // well, or the count would be 3.
  EXPECT_EQ(state().buildSalarySnapshot(QStringLiteral("all_time")).paidCount, 2);
}

}  // namespace
