// The salary side of the attendance page as a person sees it: the card locked until the
// month's last day, paying, paying the remainder to the cent, reversing, closing a month, and
// the past months with their dialog.
#include "models/employee/salary_month_count.h"
#include "pages/staff/past_salary_months.h"
#include "services/sync/merged_keys.h"
#include "staff/staff_screens_fixture.h"

namespace {

class StaffSalaryTest : public StaffScreensTest {
 protected:
  void markDays(const Employee& e, int year, int month, std::initializer_list<int> days,
                const QString& status = QStringLiteral("present")) {
    for (int day : days) markOn(e, year, month, day, status, QStringLiteral("seed"));
    processEvents();
  }
  static void pressSalaryButton(EmployeeAttendancePage* page) {
    ASSERT_NE(page->salaryCard(), nullptr);
    QPushButton* button = page->salaryCard()->actionButton();
    ASSERT_NE(button, nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    processEvents();
  }
  static QString buttonText(EmployeeAttendancePage* page) {
    if (!page->salaryCard() || !page->salaryCard()->actionButton()) return {};
    return page->salaryCard()->actionButton()->text();
  }
  EmployeeSalaryMonth stored(const Employee& e, int year, int month) {
    const std::optional<EmployeeSalaryMonth> found =
        state().getSalaryMonth(e.employeeId, year, month);
    EXPECT_TRUE(found.has_value());
    return found.value_or(EmployeeSalaryMonth{});
  }
  // The past months' painted cards, read through the list's model.
  static int pastCount(EmployeeAttendancePage* page) {
    PastSalaryMonthsList* list = page->pastMonthsList();
    return list ? list->model()->rowCount() : 0;
  }
  static QString pastText(EmployeeAttendancePage* page, int row, SalaryMonthListModel::Role role) {
    PastSalaryMonthsList* list = page->pastMonthsList();
    return list ? list->model()->index(row, 0).data(role).toString() : QString();
  }
  static void clickPast(EmployeeAttendancePage* page, QPoint at) {
    PastSalaryMonthsList* list = page->pastMonthsList();
    ASSERT_NE(list, nullptr);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    processEvents();
  }
  static QRect pastPart(EmployeeAttendancePage* page, int row, SalaryMonthCardDelegate::Part part) {
    PastSalaryMonthsList* list = page->pastMonthsList();
    return list ? list->cardDelegate()->hitRect(list->model()->index(row, 0), part) : QRect();
  }
};

TEST_F(StaffSalaryTest, LockedUntilTheLastDayThenPaidReversedAndPaidToTheCent) {
  // 31000 over March's 31 days: 1000 a day.
  const Employee ali = addEmployee(QStringLiteral("Ali"), std::nullopt, 31000);
  markDays(ali, 2025, 3, {3, 4, 5, 6, 7, 10, 11});
  EmployeeAttendancePage* page = openAttendance(ali);
  ASSERT_NE(page->salaryCard(), nullptr);
  EXPECT_EQ(page->salaryCard()->action(), SalaryCardAction::locked);
  EXPECT_EQ(page->salaryCard()->actionButton(), nullptr);
  EXPECT_EQ(page->salaryCard()->findChild<QLabel*>(QStringLiteral("paymentLocked"))->text(),
            QStringLiteral("Payment locked until month ends"));
  EXPECT_EQ(page->salaryCard()->rowValue(QStringLiteral("Calculated Salary")),
            QStringLiteral("Rs. 7000.00"));
  EXPECT_EQ(page->salaryCard()->rowValue(QStringLiteral("Paid Amount")), QString());

  // Monday 31 March, the month's last day: the card unlocks on the next build.
  setToday(2025, 3, 31);
  page->rebuild();
  EXPECT_EQ(buttonText(page), QStringLiteral("Pay Salary"));
  pressSalaryButton(page);
  EXPECT_EQ(snackText(), QStringLiteral("Paid Rs. 7000.00 successfully"));
  EXPECT_EQ(page->salaryCard()->badgeText(), QStringLiteral("Paid"))
      << "the card shows the stored month it paid, not the live month";
  EXPECT_EQ(buttonText(page), QStringLiteral("Reverse Payment"));
  EXPECT_EQ(page->salaryCard()->rowValue(QStringLiteral("Paid Amount")),
            QStringLiteral("Rs. 7000.00"));

  pressSalaryButton(page);
  EXPECT_EQ(dialogTitle(), QStringLiteral("Reverse Payment?"));
  EXPECT_EQ(dialogText(),
            QStringLiteral("This will reset all payment for this month. Are you sure?"));
  pressDialogButton(QStringLiteral("No"));
  EXPECT_EQ(stored(ali, 2025, 3).paidAmount, 7000);
  pressSalaryButton(page);
  pressDialogButton(QStringLiteral("Yes"));
  EXPECT_EQ(snackText(), QStringLiteral("Payment reversed successfully"));
  EXPECT_EQ(page->salaryCard()->badgeText(), QStringLiteral("Pending"));
  EXPECT_EQ(stored(ali, 2025, 3).paidAmount, 0);

  // Paid, then the last day is marked: the month owes one more day.
  pressSalaryButton(page);
  tapDay(page, 31);
  choose(QStringLiteral("present"));
  EXPECT_EQ(page->salaryCard()->badgeText(), QStringLiteral("Partially Paid"));
  EXPECT_EQ(buttonText(page), QStringLiteral("Pay Remaining Rs. 1000.00"));
  EXPECT_EQ(page->salaryCard()->rowValue(QStringLiteral("Remaining")),
            QStringLiteral("Rs. 1000.00"));
  pressSalaryButton(page);
  EXPECT_EQ(snackText(), QStringLiteral("Paid remaining Rs. 1000.00 successfully"));
  EXPECT_EQ(page->salaryCard()->badgeText(), QStringLiteral("Paid"));
  EmployeeSalaryMonth march = stored(ali, 2025, 3);
  EXPECT_EQ(march.paidAmount, march.calculatedSalary);
  EXPECT_EQ(march.paidAmount, 8000);

  // The remainder is paid elsewhere while the button still shows: the press is refused.
  markOn(ali, 2025, 3, 28, QStringLiteral("half_day"));
  processEvents();
  EXPECT_EQ(buttonText(page), QStringLiteral("Pay Remaining Rs. 500.00"));
  QPushButton* payRemaining = page->salaryCard()->actionButton();
  state().recordSalaryPayment(stored(ali, 2025, 3).salaryMonthId, 500);
  payRemaining->click();
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Error: Invalid payment amount"));
  march = stored(ali, 2025, 3);
  EXPECT_EQ(march.paidAmount, 8500);
  EXPECT_EQ(march.status, QStringLiteral("paid"));
}

TEST_F(StaffSalaryTest, ClosingAMonthAndThePastMonths) {
  // 28000 over February's 28 days: 1000 a day.
  const Employee ali = addEmployee(QStringLiteral("Ali"), std::nullopt, 28000);
  markDays(ali, 2025, 2, {3, 4, 5, 6, 7});
  markDays(ali, 2025, 2, {10}, QStringLiteral("half_day"));
  EmployeeAttendancePage* page = openAttendance(ali);
  EXPECT_EQ(page->body()->findChild<QLabel*>(QStringLiteral("noPastMonths"))->text(),
            QStringLiteral("No closed salary months yet"));

  page->previousMonth();
  EXPECT_EQ(page->salaryCard(), nullptr) << "a past month without a stored month has no card";
  page->runMenuItem(QStringLiteral("close_month"));
  processEvents();
  EXPECT_EQ(dialogTitle(), QStringLiteral("Close Salary Month?"));
  EXPECT_EQ(dialogText(), QStringLiteral("This will calculate salary for February 2025. Make sure "
                                         "all attendance is marked before closing."));
  pressDialogButton(QStringLiteral("Cancel"));
  EXPECT_FALSE(state().getSalaryMonth(ali.employeeId, 2025, 2));
  page->runMenuItem(QStringLiteral("close_month"));
  processEvents();
  pressDialogButton(QStringLiteral("Close Month"));
  EXPECT_EQ(snackText(), QStringLiteral("Salary month closed successfully"));
  const EmployeeSalaryMonth february = stored(ali, 2025, 2);
  EXPECT_EQ(february.calculatedSalary, 5500);
  EXPECT_EQ(february.totalAbsentDays, 14) << "twenty weekdays, six of them marked";
  ASSERT_NE(page->salaryCard(), nullptr);
  EXPECT_EQ(buttonText(page), QStringLiteral("Pay Salary"));

  ASSERT_EQ(pastCount(page), 1);
  EXPECT_EQ(pastText(page, 0, SalaryMonthListModel::PeriodRole), QStringLiteral("February 2025"));
  EXPECT_EQ(pastText(page, 0, SalaryMonthListModel::StatusLabelRole), QStringLiteral("Pending"));
  EXPECT_EQ(pastText(page, 0, SalaryMonthListModel::SalaryRole), QStringLiteral("Rs. 5500.00"));
  ASSERT_TRUE(pastPart(page, 0, SalaryMonthCardDelegate::Part::pay).isValid());
  EXPECT_EQ(pastText(page, 0, SalaryMonthListModel::PayButtonRole),
            QStringLiteral("Pending Payment"));

  // A tap on the card opens the month's dialog with a small calendar without the rules.
  clickPast(page, pastPart(page, 0, SalaryMonthCardDelegate::Part::card).topLeft() + QPoint(8, 8));
  EXPECT_EQ(dialogTitle(), QStringLiteral("February 2025"));
  auto* total = topDialog()->findChild<QLabel*>(QStringLiteral("monthDialogTotal"));
  EXPECT_EQ(total->text(), QStringLiteral("Total Salary: Rs. 5500.00"));
  auto* small = topDialog()->findChild<AttendanceCalendar*>();
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->width(), 320);
  EXPECT_EQ(small->day(3)->status, QStringLiteral("present"));
  EXPECT_FALSE(small->day(4)->needsOverride) << "the rules are off";
  pressDialogButton(QStringLiteral("Close"));
  EXPECT_EQ(topDialog(), nullptr);

  publish({"attendance.mark"});
  EXPECT_FALSE(pastPart(page, 0, SalaryMonthCardDelegate::Part::pay).isValid())
      << "paying needs salary.process";
  EXPECT_EQ(pastText(page, 0, SalaryMonthListModel::PayButtonRole), QString());
  publish(kAllStaff);
  clickPast(page, pastPart(page, 0, SalaryMonthCardDelegate::Part::pay).center());
  EXPECT_EQ(snackText(), QStringLiteral("Paid Rs. 5500.00 successfully"));
  EXPECT_EQ(pastText(page, 0, SalaryMonthListModel::StatusLabelRole), QStringLiteral("Paid"));
  EXPECT_FALSE(pastPart(page, 0, SalaryMonthCardDelegate::Part::pay).isValid());
}

TEST_F(StaffSalaryTest, AMonthWithNothingPaidReadsPendingAndCountsItsAbsencesOnce) {
  // Tuesday 5 January 2027: Friday the 1st and Monday the 4th are unmarked weekdays.
  setToday(2027, 1, 5);
  const Employee ali = addEmployee(QStringLiteral("Ali"), std::nullopt, 31000);
  EmployeeAttendancePage* page = openAttendance(ali);
  ASSERT_NE(page->salaryCard(), nullptr);
  EXPECT_EQ(page->salaryCard()->rowValue(QStringLiteral("Calculated Salary")),
            QStringLiteral("Rs. 0.00"));
  EXPECT_EQ(page->salaryCard()->badgeText(), QStringLiteral("Pending"))
      << "nothing was paid for the open month";
  const auto shownCount = [page](const QString& name) {
    auto* label = page->body()->findChild<QLabel*>(name);
    return label ? label->text() : QStringLiteral("missing");
  };
  EXPECT_EQ(shownCount(QStringLiteral("salaryCount:Absent")), QStringLiteral("2"));
  EXPECT_EQ(shownCount(QStringLiteral("statCount:absent")), QStringLiteral("2"))
      << "the Attendance Summary counts the month's absences as the salary card does";
  for (const int width : {1280, 420}) {
    window_->resize(width, 800);
    processEvents();
    screenshot(window_.get(), QStringLiteral("attendance_open_month_nothing_paid_%1").arg(width));
  }
  window_->resize(1280, 800);
  processEvents();

  // December 2026 closed with nothing marked: a salary of 0, nothing paid, and every
  // weekday from the 1st to the 31st absent.
  page->previousMonth();
  page->runMenuItem(QStringLiteral("close_month"));
  processEvents();
  pressDialogButton(QStringLiteral("Close Month"));
  ASSERT_NE(page->salaryCard(), nullptr);
  EXPECT_EQ(page->salaryCard()->badgeText(), QStringLiteral("Pending"));
  EXPECT_EQ(shownCount(QStringLiteral("salaryCount:Absent")), QStringLiteral("23"));
  EXPECT_EQ(shownCount(QStringLiteral("statCount:absent")), QStringLiteral("23"));
  ASSERT_EQ(pastCount(page), 1);
  EXPECT_EQ(pastText(page, 0, SalaryMonthListModel::StatusLabelRole), QStringLiteral("Pending"));
  EXPECT_EQ(pastText(page, 0, SalaryMonthListModel::AbsentRole), QStringLiteral("23 Absent"));
}

// One count of a month's absences everywhere: on Tuesday 5 January 2027 the list's chip, the
// salary card and the Attendance Summary all count Friday the 1st and Monday the 4th for Ali,
// and nothing for Bina, who joins today and is not marked yet: today is still open.
TEST_F(StaffSalaryTest, TheListTheSalaryCardAndTheSummaryCountTheSameAbsences) {
  setToday(2027, 1, 5);
  const Employee ali = addEmployee(QStringLiteral("Ali"), std::nullopt, 31000);
  const Employee bina =
      addEmployee(QStringLiteral("Bina"), std::nullopt, 31000, DateTime::local(2027, 1, 5));
  const struct {
    const Employee& employee;
    QString absences;
  } people[] = {{ali, QStringLiteral("2")}, {bina, QStringLiteral("0")}};
  for (const int width : {1280, 420}) {
    window_->resize(width, 800);
    processEvents();
    EmployeePage* list = openList();
    for (const auto& person : people) {
      SCOPED_TRACE(testing::Message() << person.employee.name.toStdString() << " at " << width);
      QModelIndex card;
      for (int row = 0; row < list->model()->rowCount(); ++row) {
        const QModelIndex index = list->model()->index(row);
        if (index.data(EmployeeListModel::EmployeeIdRole) == person.employee.employeeId)
          card = index;
      }
      ASSERT_TRUE(card.isValid());
      EXPECT_EQ(card.data(EmployeeListModel::AbsentChipRole).toString(),
                person.absences + QStringLiteral(" A"));
      EmployeeAttendancePage* page = openAttendance(person.employee);
      ASSERT_NE(page->salaryCard(), nullptr);
      auto* shown = page->body()->findChild<QLabel*>(QStringLiteral("salaryCount:Absent"));
      auto* summary = page->body()->findChild<QLabel*>(QStringLiteral("statCount:absent"));
      ASSERT_NE(shown, nullptr);
      ASSERT_NE(summary, nullptr);
      EXPECT_EQ(shown->text(), person.absences);
      EXPECT_EQ(summary->text(), person.absences);
      navigator_->remove(navigator_->top());
      processEvents();
    }
    navigator_->remove(navigator_->top());
    processEvents();
  }
}

// The card's button follows the status it shows, and money in its messages reads as on the
// card. Closed with nothing marked, December's salary is 0 and nothing is paid: "Pending" and
// "Pay Salary". A month stored as paid whose days have since grown owes the rest: "Partially
// Paid" and a button that pays it. One day of 31 at 30000 pays 967.74, not 968.
TEST_F(StaffSalaryTest, TheSalaryButtonFollowsTheShownStatusAndMessagesShowTheCardsMoney) {
  setToday(2027, 1, 5);
  const Employee ali = addEmployee(QStringLiteral("Ali"), std::nullopt, 31000);
  const Employee bina = addEmployee(QStringLiteral("Bina"), std::nullopt, 30000);
  for (const int width : {1280, 420}) {
    SCOPED_TRACE(width);
    window_->resize(width, 800);
    processEvents();
    EmployeeAttendancePage* page = openAttendance(ali);
    page->previousMonth();
    if (!state().getSalaryMonth(ali.employeeId, 2026, 12)) {
      page->runMenuItem(QStringLiteral("close_month"));
      processEvents();
      pressDialogButton(QStringLiteral("Close Month"));
    }
    ASSERT_NE(page->salaryCard(), nullptr);
    EXPECT_EQ(page->salaryCard()->badgeText(), QStringLiteral("Pending"));
    EXPECT_EQ(buttonText(page), QStringLiteral("Pay Salary"));
    navigator_->remove(navigator_->top());
    processEvents();
  }

  // Bina's November (30000 over 30 days) stored as paid for 2 days (2000); three days of it are
  // marked now (3000).
  markDays(bina, 2026, 11, {2, 3, 4});
  EmployeeSalaryMonth november = SalaryMonthCount::make(bina, 2026, 11, SalaryDayCounts{});
  november.totalPresentDays = 3;
  november.recalculateSalary();
  november.paidAmount = 2000;
  november.status = QStringLiteral("paid");
  november.ownerUid = kOwner;
  store().upsertSalaryMonth(november);
  state().refreshLocalState();
  processEvents();
  EmployeeAttendancePage* page = openAttendance(bina);
  page->previousMonth();
  page->previousMonth();
  ASSERT_NE(page->salaryCard(), nullptr);
  EXPECT_EQ(page->salaryCard()->badgeText(), QStringLiteral("Partially Paid"));
  EXPECT_EQ(buttonText(page), QStringLiteral("Pay Remaining Rs. 1000.00"));
  pressSalaryButton(page);
  EXPECT_EQ(snackText(), QStringLiteral("Paid remaining Rs. 1000.00 successfully"));
  EXPECT_EQ(stored(bina, 2026, 11).paidAmount, 3000);
  EXPECT_EQ(buttonText(page), QStringLiteral("Reverse Payment"));
  navigator_->remove(navigator_->top());
  processEvents();

  markDays(bina, 2026, 12, {1});
  page = openAttendance(bina);
  page->previousMonth();
  page->runMenuItem(QStringLiteral("close_month"));
  processEvents();
  pressDialogButton(QStringLiteral("Close Month"));
  ASSERT_NE(page->salaryCard(), nullptr);
  EXPECT_EQ(page->salaryCard()->rowValue(QStringLiteral("Calculated Salary")),
            QStringLiteral("Rs. 967.74"));
  pressSalaryButton(page);
  EXPECT_EQ(snackText(), QStringLiteral("Paid Rs. 967.74 successfully"));
  ASSERT_EQ(pastCount(page), 2) << "December, then November";
  EXPECT_EQ(pastText(page, 0, SalaryMonthListModel::SalaryRole), QStringLiteral("Rs. 967.74"));
}

// A day marked on two devices, offline as a shop's two computers do, arrives as two records of
// one day. Wednesday 12 March 2025: this device marked the 3rd to the 10th present; the other
// device's record of the 10th arrives, changed just before or just after this one; then this
// device marks the 11th. The day counts once, by the record the calendar shows (the one changed
// last), on the list, the Attendance Summary, the salary card and the stored month's salary.
TEST_F(StaffSalaryTest, ADayMarkedOnTwoDevicesCountsOnceEverywhere) {
  const struct {
    const char* name;
    const char* otherStatus;
    qint64 otherChangedAfterSeconds;
    const char* present;
    const char* absent;
  } cases[] = {
      {"Ali", "present", 60, "7", "0"},
      {"Bina", "absent", 60, "6", "1"},
      {"Chand", "absent", -60, "7", "0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Employee e = addEmployee(QString::fromLatin1(c.name), std::nullopt, 31000);
    markDays(e, 2025, 3, {3, 4, 5, 6, 7, 10});
    const AttendanceRecord own =
        *state().getAttendanceForDate(e.employeeId, DateTime::local(2025, 3, 10));
    AttendanceRecord other =
        AttendanceRecord::build({.employeeId = e.employeeId,
                                 .ownerUid = kOwner,
                                 .date = DateTime::local(2025, 3, 10),
                                 .status = QString::fromLatin1(c.otherStatus)});
    other.updatedAt = own.updatedAt.addMicroseconds(c.otherChangedAfterSeconds * 1'000'000);
    QList<AttendanceRecord> arrived{other};
    store().saveAttendanceRecords(arrived);
    MergedKeys merged;
    merged.add(QStringLiteral("attendance_records"), other.attendanceId);
    state().refreshRowsFromStore(merged);
    markDays(e, 2025, 3, {11});

    const std::optional<EmployeeSalaryMonth> kept = store().getSalaryMonth(e.employeeId, 2025, 3);
    ASSERT_TRUE(kept);
    EXPECT_EQ(QString::number(kept->totalPresentDays), QLatin1String(c.present));
    EXPECT_EQ(QString::number(kept->totalAbsentDays), QLatin1String(c.absent));
    EXPECT_DOUBLE_EQ(kept->calculatedSalary, 1000 * QString::fromLatin1(c.present).toDouble())
        << "31000 over March's 31 days pays 1000 a day, each day once";

    EmployeePage* list = openList();
    QModelIndex card;
    for (int row = 0; row < list->model()->rowCount(); ++row) {
      const QModelIndex index = list->model()->index(row);
      if (index.data(EmployeeListModel::EmployeeIdRole) == e.employeeId) card = index;
    }
    ASSERT_TRUE(card.isValid());
    EXPECT_EQ(card.data(EmployeeListModel::PresentChipRole).toString(),
              QLatin1String(c.present) + QStringLiteral(" P"));
    EXPECT_EQ(card.data(EmployeeListModel::AbsentChipRole).toString(),
              QLatin1String(c.absent) + QStringLiteral(" A"));
    EmployeeAttendancePage* page = openAttendance(e);
    const auto shown = [page](const QString& name) {
      auto* label = page->body()->findChild<QLabel*>(name);
      return label ? label->text() : QStringLiteral("missing");
    };
    EXPECT_EQ(shown(QStringLiteral("salaryCount:Present")), QLatin1String(c.present));
    EXPECT_EQ(shown(QStringLiteral("salaryCount:Absent")), QLatin1String(c.absent));
    EXPECT_EQ(shown(QStringLiteral("statCount:present")), QLatin1String(c.present));
    EXPECT_EQ(shown(QStringLiteral("statCount:absent")), QLatin1String(c.absent));
    EXPECT_EQ(page->calendar()->day(10)->status,
              QLatin1String(c.otherChangedAfterSeconds > 0 ? c.otherStatus : "present"))
        << "the calendar shows the record that counts";
    navigator_->remove(navigator_->top());
    navigator_->remove(navigator_->top());
    processEvents();
  }
}

// A month's absences follow one rule, past and current: unmarked weekdays from the later of the
// join day and the 1st through the month's last day once it has ended. Joined and marked present
// on Friday 18 December 2026, its month stored that day; opened on Tuesday 5 January 2027,
// December's 21st to 25th and 28th to 31st are unmarked: nine absences on the card, the
// Attendance Summary and the past months, whatever else is marked in it later.
TEST_F(StaffSalaryTest, AnEndedMonthCountsItsUnmarkedWeekdaysThroughItsLastDay) {
  const struct {
    const char* name;
    QList<int> markedLater;
    const char* absent;
  } cases[] = {
      {"Ali", {}, "9"},
      {"Bina", {21}, "8"},
      {"Chand", {21, 31}, "7"},
  };
  for (const auto& c : cases) {
    setToday(2026, 12, 18);
    const Employee e = addEmployee(QString::fromLatin1(c.name), std::nullopt, 31000,
                                   DateTime::local(2026, 12, 18));
    state().markAttendanceToday(e.employeeId);
    setToday(2027, 1, 5);
    for (int day : c.markedLater) {
      markOn(e, 2026, 12, day, QStringLiteral("present"), QStringLiteral("register found"));
    }
    EmployeeAttendancePage* page = openAttendance(e);
    page->previousMonth();
    processEvents();
    for (const int width : {1280, 420}) {
      SCOPED_TRACE(testing::Message() << c.name << " at " << width);
      window_->resize(width, 800);
      processEvents();
      ASSERT_NE(page->salaryCard(), nullptr);
      const auto shown = [page](const QString& name) {
        auto* label = page->body()->findChild<QLabel*>(name);
        return label ? label->text() : QStringLiteral("missing");
      };
      EXPECT_EQ(shown(QStringLiteral("salaryCount:Absent")), QLatin1String(c.absent));
      EXPECT_EQ(shown(QStringLiteral("statCount:absent")), QLatin1String(c.absent));
      ASSERT_EQ(pastCount(page), 1);
      EXPECT_EQ(pastText(page, 0, SalaryMonthListModel::AbsentRole),
                QLatin1String(c.absent) + QStringLiteral(" Absent"));
      if (c.markedLater.isEmpty()) {
        screenshot(window_.get(), QStringLiteral("attendance_ended_month_%1").arg(width));
      }
    }
    window_->resize(1280, 800);
    navigator_->remove(navigator_->top());
    processEvents();
  }
}

}  // namespace
