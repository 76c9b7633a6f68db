// The staff screens' side of the business state: every attendance write keeps its stored
// salary month equal to the month as the screens count it, earlier months are recounted, the
// list's batch figures and the attendance index agree with the one-employee questions, days
// past the grace period need an administrator, and locked records stay as they are.
#include <gtest/gtest.h>

#include "models/employee/salary_month_count.h"
#include "state/staff_summaries.h"
#include "state/support/state_fixture.h"
#include "viewmodels/salary_month_view.h"

namespace {

// Drives the business state with a clock the tests set and compares what it holds with a count
// reached another way: the live month, the one-employee questions, a scan of the held records, or
// weekdays counted by hand. The owner is bound with the needed rights before each test, so a
// refusal comes from the rule under test unless the test binds another user. Each test sets the
// day before it marks, because the clock decides which unmarked weekdays count as absent and which
// days lie past the grace period.
class StaffMonthsTest : public StateTest {
 protected:
  void SetUp() override {
    StateTest::SetUp();
    bindOwner();
    grant({"employees.create", "employees.update", "employees.delete", "attendance.mark",
           "salary.process"});
  }

  // Returns the employee as the state holds it, with the id the later calls need, and so relies on
  // the new one being last in the list. The default join date lies before every day the tests
  // mark; a later one shortens the span in which unmarked days count.
  Employee addEmployee(const QString& name, DateTime joined = DateTime::local(2025, 1, 6)) {
    Employee employee;
    employee.name = name;
    employee.monthlySalary = 30000;
    employee.joinDate = joined;
    state().addEmployee(employee);
    return state().employees().last();
  }

  // Moving the clock recounts nothing by itself. The live month follows at once but the stored
  // month only at its next write, so compare the two after a write.
  void setToday(int year, int month, int day) {
    clock.current = DateTime::local(year, month, day, 10, 0);
  }

  // Without a reason this works for days up to three calendar days back: on the 12th, the 9th
  // still passes and the 8th is refused.
  AttendanceRecord markOn(const Employee& e, int year, int month, int day, const QString& status,
                          std::optional<QString> reason = std::nullopt) {
    return state().markAttendanceForDate(DateTime::local(year, month, day), e.employeeId, reason,
                                         status);
  }

  // Counts afresh from the held attendance and never reads the stored salary month, which is what
  // makes it a fair yardstick. It takes the clock's month, so the clock must stand in the month
  // being compared.
  EmployeeSalaryMonth liveMonth(const Employee& e) {
    const QDate today = clock.current.toLocal().date();
    return SalaryMonthView::liveMonth(
        e, today, state().getAttendanceForMonth(e.employeeId, today.year(), today.month()));
  }

  // Compares only what follows from attendance. The salary comes out of a division, so it is
  // compared with floating-point tolerance rather than bit for bit.
  static void expectSameCounts(const EmployeeSalaryMonth& stored, const EmployeeSalaryMonth& live) {
    EXPECT_EQ(stored.totalPresentDays, live.totalPresentDays);
    EXPECT_EQ(stored.totalAbsentDays, live.totalAbsentDays);
    EXPECT_EQ(stored.totalHalfDays, live.totalHalfDays);
    EXPECT_EQ(stored.totalLeaveDays, live.totalLeaveDays);
    EXPECT_DOUBLE_EQ(stored.calculatedSalary, live.calculatedSalary);
  }
};

TEST_F(StaffMonthsTest, EveryAttendanceWriteKeepsTheStoredMonthEqualToTheLiveMonth) {
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  // Monday 3 February 2025 onwards, a day at a time.
  setToday(2025, 2, 3);
  state().markAttendanceToday(ali.employeeId);
  ASSERT_TRUE(state().getSalaryMonth(ali.employeeId, 2025, 2)) << "a quick mark makes the month";
  expectSameCounts(*state().getSalaryMonth(ali.employeeId, 2025, 2), liveMonth(ali));

  setToday(2025, 2, 5);  // the 4th stays unmarked and counts as absent from today on
  const AttendanceRecord fifth = markOn(ali, 2025, 2, 5, QStringLiteral("half_day"));
  expectSameCounts(*state().getSalaryMonth(ali.employeeId, 2025, 2), liveMonth(ali));
  EXPECT_EQ(state().getSalaryMonth(ali.employeeId, 2025, 2)->totalAbsentDays, 1);

  setToday(2025, 2, 12);  // a week later the 4th is marked after all, with a reason
  // The 4th is eight days back, hence the reason. A day counted as absent turns into a present
  // one, so the absences must be counted again and not just added to.
  markOn(ali, 2025, 2, 4, QStringLiteral("present"), QStringLiteral("register found"));
  state().markAttendanceToday(ali.employeeId);
  expectSameCounts(*state().getSalaryMonth(ali.employeeId, 2025, 2), liveMonth(ali));

  // Seven days back, so this needs a reason too. The half day becomes a whole one: present days go
  // from 3 to 4 and half days from 1 to 0.
  state().updateAttendanceRecord(fifth.attendanceId, QStringLiteral("corrected"),
                                 QStringLiteral("present"));
  expectSameCounts(*state().getSalaryMonth(ali.employeeId, 2025, 2), liveMonth(ali));

  // A deleted mark leaves an unmarked past weekday, which counts as absent: present days fall from
  // 4 to 3 and absent days rise from 4 to 5.
  state().deleteAttendanceRecord(fifth.attendanceId);
  const EmployeeSalaryMonth stored = *state().getSalaryMonth(ali.employeeId, 2025, 2);
  expectSameCounts(stored, liveMonth(ali));
  // Present on the 3rd, 4th and 12th; the 5th to the 11th (5 weekdays) unmarked.
  EXPECT_EQ(stored.totalPresentDays, 3);
  EXPECT_EQ(stored.totalAbsentDays, 5);
  // The held month must also be the stored one, or the next reload would bring back older counts.
  expectSameCounts(*store().getSalaryMonth(ali.employeeId, 2025, 2), stored);
}

TEST_F(StaffMonthsTest, AChangeToAnEarlierMonthRecountsItsSheetAndAPaidMonthBecomesPartial) {
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  setToday(2025, 2, 28);
  // The 24th is four days back, one past the grace period, and needs a reason; the 27th below is
  // one day back and does not.
  markOn(ali, 2025, 2, 24, QStringLiteral("present"), QStringLiteral("late"));
  const AttendanceRecord absent = markOn(ali, 2025, 2, 27, QStringLiteral("absent"));
  const EmployeeSalaryMonth february = *state().getSalaryMonth(ali.employeeId, 2025, 2);
  // Pays what one present day earns, 30000 / 28 = 1071.43. The recount below raises the earned sum
  // to 2142.86, so the same payment then covers only half and the status drops to partial.
  state().markSalaryAsPaid(february.salaryMonthId);

  // The salary rises meanwhile; the sheet keeps the salary it was made with.
  Employee raised = *state().getEmployeeById(ali.employeeId);
  raised.monthlySalary = 60000;
  state().updateEmployee(raised);

  setToday(2025, 3, 5);
  state().updateAttendanceRecord(absent.attendanceId, QStringLiteral("was at the branch"),
                                 QStringLiteral("present"));
  const EmployeeSalaryMonth recounted = *state().getSalaryMonth(ali.employeeId, 2025, 2);
  EXPECT_EQ(recounted.totalPresentDays, 2);
  EXPECT_EQ(recounted.monthlySalary, 30000);
  // A recount that took the employee's present salary would give 60000 / 28 * 2 = 4285.71 instead
  // of 2142.86.
  EXPECT_DOUBLE_EQ(recounted.calculatedSalary, 30000.0 / 28 * 2);
  EXPECT_EQ(recounted.status, QStringLiteral("partial"));
  EXPECT_EQ(SalaryMonthView::cardAction(recounted.status, true), SalaryCardAction::payRemaining);
  EXPECT_EQ(store().getSalaryMonth(ali.employeeId, 2025, 2)->status, QStringLiteral("partial"));

  // An earlier month without a sheet gets none from a change to one of its days.
  markOn(ali, 2025, 1, 31, QStringLiteral("present"), QStringLiteral("late"));
  // A mark in the current month makes the sheet, but a mark in an earlier month only recounts one
  // that is already there.
  EXPECT_FALSE(state().getSalaryMonth(ali.employeeId, 2025, 1));
}

TEST_F(StaffMonthsTest, CloseSalaryMonthTakesTheMonthBeforeTheYear) {
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  // On 1 April every weekday of March is past, so none is left out as still open to marking.
  setToday(2025, 4, 1);
  const EmployeeSalaryMonth march = state().closeSalaryMonth(ali.employeeId, 3, 2025);
  EXPECT_EQ(march.year, 2025);
  EXPECT_EQ(march.month, 3);
  EXPECT_EQ(march.totalAbsentDays, 21);  // every weekday of March 2025, nothing marked
  EXPECT_EQ(store().getSalaryMonth(ali.employeeId, 2025, 3)->salaryMonthId, march.salaryMonthId);
  // The arguments are plain numbers, so a call in year-month order, as getSalaryMonth takes them,
  // still compiles. The range check on the month is what catches it.
  expectError<ArgumentError>([&] { state().closeSalaryMonth(ali.employeeId, 2025, 3); },
                             QStringLiteral("Invalid month"));
}

TEST_F(StaffMonthsTest, BatchFiguresAndTheIndexAgreeWithTheOneEmployeeQuestions) {
  // The weekdays of March before this day are the 3rd to the 7th, the 10th and the 11th: seven in
  // all, the base of the absent counts below.
  setToday(2025, 3, 12);
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  // Joining on the 10th leaves only the 10th and 11th as past weekdays that can count.
  const Employee bina = addEmployee(QStringLiteral("Bina"), DateTime::local(2025, 3, 10));
  const Employee chand = addEmployee(QStringLiteral("Chand"));
  const Employee gone = addEmployee(QStringLiteral("Gone"));
  state().markAttendanceToday(ali.employeeId);
  markOn(ali, 2025, 3, 10, QStringLiteral("half_day"));
  // Must turn up under February and leave the March figures alone, which shows that the index
  // keeps months apart.
  markOn(ali, 2025, 2, 28, QStringLiteral("present"), QStringLiteral("late"));
  markOn(bina, 2025, 3, 11, QStringLiteral("leave"));
  // Marked and deleted again, so Chand must read as not marked today; an index that kept deleted
  // records would say otherwise.
  const AttendanceRecord removed = state().markAttendanceToday(chand.employeeId);
  state().deleteAttendanceRecord(removed.attendanceId);
  markOn(chand, 2025, 3, 3, QStringLiteral("absent"), QStringLiteral("late"));
  // If a deleted employee still counted, the list would hold four entries and today's present
  // count would be 2.
  state().markAttendanceToday(gone.employeeId);
  state().deleteEmployee(gone.employeeId);

  const StaffListFigures figures = state().getStaffListFigures();
  EXPECT_EQ(figures.byEmployee.size(), 3);
  for (const Employee& e : state().getActiveEmployees()) {
    SCOPED_TRACE(e.name.toStdString());
    ASSERT_TRUE(figures.byEmployee.contains(e.employeeId));
    EXPECT_EQ(figures.byEmployee[e.employeeId].monthSummary,
              state().getCurrentMonthAttendanceSummary(e.employeeId));
    EXPECT_EQ(figures.byEmployee[e.employeeId].markedToday,
              state().isAttendanceMarkedToday(e.employeeId));
    // The index gives what a scan of every held record gives.
    for (int month : {2, 3}) {
      QList<AttendanceRecord> scanned;
      for (const AttendanceRecord& r : state().attendanceRecords()) {
        // The day is read in local time: local midnight on 1 March can still be 28 February in
        // UTC, which would put the record in the wrong month.
        const QDate day = r.date.toLocal().date();
        if (!r.deleted && r.employeeId == e.employeeId && day.year() == 2025 &&
            day.month() == month) {
          scanned.append(r);
        }
      }
      // Newest first, with records of equal date left in held order. The ids are compared as
      // lists, so the index must match the order as well as the content.
      std::stable_sort(scanned.begin(), scanned.end(),
                       [](const auto& a, const auto& b) { return b.date < a.date; });
      QStringList want, got;
      for (const auto& r : scanned) want << r.attendanceId;
      for (const auto& r : state().getAttendanceForMonth(e.employeeId, 2025, month))
        got << r.attendanceId;
      EXPECT_EQ(got, want) << month;
    }
  }
  // And what a person counts on the calendar, Saturday 1 March to Wednesday 12 March: the
  // marked days, and the unmarked weekdays before today (today is still open to marking).
  const struct {
    const Employee& employee;
    // The total is the sum of the other four. Ali has seven past weekdays less the marked 10th, so
    // 6 absent, plus one half day and today's present: 8. Chand's marked absence on the 3rd counts
    // once beside six unmarked days: 7.
    QMap<QString, int> summary;
  } expected[] = {
      {ali, {{"present", 1}, {"halfDay", 1}, {"leave", 0}, {"absent", 6}, {"totalWorkingDays", 8}}},
      {bina,
       {{"present", 0}, {"halfDay", 0}, {"leave", 1}, {"absent", 1}, {"totalWorkingDays", 2}}},
      {chand,
       {{"present", 0}, {"halfDay", 0}, {"leave", 0}, {"absent", 7}, {"totalWorkingDays", 7}}},
  };
  for (const auto& [employee, summary] : expected) {
    EXPECT_EQ(figures.byEmployee[employee.employeeId].monthSummary, summary)
        << employee.name.toStdString();
  }
  EXPECT_EQ(figures.today.totalEmployees, 3);
  EXPECT_EQ(figures.today.present, 1);
  EXPECT_EQ(figures.today.uniqueRecords.size(),
            state().getTodayAttendanceSummary().uniqueRecords.size());
  EXPECT_EQ(figures.salaries.totalPaid, state().getCurrentMonthSalarySummary().totalPaid);

  // A reload builds the same index from the store.
  state().refreshLocalState();
  EXPECT_EQ(state().getStaffListFigures().byEmployee[ali.employeeId].monthSummary,
            figures.byEmployee[ali.employeeId].monthSummary);
  EXPECT_EQ(state().getAttendanceForMonth(ali.employeeId, 2025, 2).size(), 1);
}

TEST_F(StaffMonthsTest, OnlyTheOwnerOrAManagerChangesDaysPastTheGracePeriod) {
  setToday(2025, 3, 12);
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  const AttendanceRecord byOwner =
      markOn(ali, 2025, 3, 3, QStringLiteral("present"), QStringLiteral("owner fix"));
  EXPECT_EQ(byOwner.overriddenBy, kOwner);
  const AttendanceRecord recent = markOn(ali, 2025, 3, 11, QStringLiteral("present"));

  bindStaff();
  grant({"attendance.mark"});
  EXPECT_FALSE(state().mayOverrideAttendance());
  const QString refusal = QStringLiteral("Only an administrator can change this day.");
  // A reason is given here, so it is the missing right that refuses the call. That is a
  // StateError, while bad input and locked records give an ArgumentError.
  expectError<StateError>(
      [&] { markOn(ali, 2025, 3, 4, QStringLiteral("present"), QStringLiteral("x")); }, refusal);
  expectError<StateError>(
      [&] {
        state().updateAttendanceRecord(byOwner.attendanceId, QStringLiteral("x"),
                                       QStringLiteral("absent"));
      },
      refusal);
  expectError<StateError>([&] { state().deleteAttendanceRecord(byOwner.attendanceId); }, refusal);
  // Within the grace period the mark right is enough.
  state().updateAttendanceRecord(recent.attendanceId, std::nullopt, QStringLiteral("leave"));
  // The refused update and delete must leave the stored record as it was, not merely throw.
  EXPECT_EQ(store().getAttendanceForDate(ali.employeeId, DateTime::local(2025, 3, 3))->status,
            QStringLiteral("present"));

  // The right decides, not being the owner: the mark refused above now passes, and the override is
  // recorded under the staff user.
  grant({"employees.manage"});
  EXPECT_TRUE(state().mayOverrideAttendance());
  const AttendanceRecord byStaff =
      markOn(ali, 2025, 3, 4, QStringLiteral("present"), QStringLiteral("manager fix"));
  EXPECT_EQ(byStaff.overriddenBy, kStaff);
}

TEST_F(StaffMonthsTest, ALockedRecordIsNeitherMarkedOverNorChangedNorDeleted) {
  setToday(2025, 3, 12);
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  // Written straight to the store and picked up by the reload. The day is one day back and the
  // owner is bound, so neither the grace period nor a missing right can explain the refusals.
  AttendanceRecord locked = AttendanceRecord::build({.employeeId = ali.employeeId,
                                                     .ownerUid = kOwner,
                                                     .date = DateTime::local(2025, 3, 11),
                                                     .status = QStringLiteral("absent")});
  locked.isLocked = true;
  store().upsertAttendanceRecord(locked);
  state().refreshLocalState();
  const QString refusal = QStringLiteral("This attendance record is locked and cannot be modified");
  // Marking a day that already has a record changes that record, so this path has to check the
  // lock just as update and delete do.
  expectError<ArgumentError>([&] { markOn(ali, 2025, 3, 11, QStringLiteral("present")); }, refusal);
  expectError<ArgumentError>(
      [&] {
        state().updateAttendanceRecord(locked.attendanceId, std::nullopt,
                                       QStringLiteral("present"));
      },
      refusal);
  expectError<ArgumentError>([&] { state().deleteAttendanceRecord(locked.attendanceId); }, refusal);
  EXPECT_EQ(store().getAttendanceForDate(ali.employeeId, DateTime::local(2025, 3, 11))->status,
            QStringLiteral("absent"));
}

}  // namespace
