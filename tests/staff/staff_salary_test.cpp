// The salary side of the attendance page as a person sees it: the card locked until the
// month's last day, paying, paying the remainder to the cent, reversing, closing a month, and
// the past months with their dialog.
#include "pages/staff/past_salary_months.h"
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
  static QList<SalaryMonthCard*> pastCards(EmployeeAttendancePage* page) {
    return page->body()->findChildren<SalaryMonthCard*>();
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
  EXPECT_EQ(snackText(), QStringLiteral("Paid 7000 successfully"));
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
  EXPECT_EQ(buttonText(page), QStringLiteral("Pay Remaining ₹1000"));
  EXPECT_EQ(page->salaryCard()->rowValue(QStringLiteral("Remaining")),
            QStringLiteral("Rs. 1000.00"));
  pressSalaryButton(page);
  EXPECT_EQ(snackText(), QStringLiteral("Paid remaining 1000 successfully"));
  EXPECT_EQ(page->salaryCard()->badgeText(), QStringLiteral("Paid"));
  EmployeeSalaryMonth march = stored(ali, 2025, 3);
  EXPECT_EQ(march.paidAmount, march.calculatedSalary);
  EXPECT_EQ(march.paidAmount, 8000);

  // The remainder is paid elsewhere while the button still shows: the press is refused.
  markOn(ali, 2025, 3, 28, QStringLiteral("half_day"));
  processEvents();
  EXPECT_EQ(buttonText(page), QStringLiteral("Pay Remaining ₹500"));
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

  ASSERT_EQ(pastCards(page).size(), 1);
  SalaryMonthCard* card = pastCards(page).first();
  EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("monthCardPeriod"))->text(),
            QStringLiteral("February 2025"));
  EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("monthCardStatus"))->text(),
            QStringLiteral("Pending"));
  EXPECT_EQ(card->findChild<QLabel*>(QStringLiteral("monthCardSalary"))->text(),
            QStringLiteral("5500"));
  ASSERT_NE(card->payButton(), nullptr);
  EXPECT_EQ(card->payButton()->text(), QStringLiteral("Pending Payment"));

  // A tap on the card opens the month's dialog with a small calendar without the rules.
  QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(8, 8));
  processEvents();
  EXPECT_EQ(dialogTitle(), QStringLiteral("February 2025"));
  auto* total = topDialog()->findChild<QLabel*>(QStringLiteral("monthDialogTotal"));
  EXPECT_EQ(total->text(), QStringLiteral("Total Salary: 5500"));
  auto* small = topDialog()->findChild<AttendanceCalendar*>();
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(small->width(), 320);
  EXPECT_EQ(small->day(3)->status, QStringLiteral("present"));
  EXPECT_FALSE(small->day(4)->needsOverride) << "the rules are off";
  pressDialogButton(QStringLiteral("Close"));
  EXPECT_EQ(topDialog(), nullptr);

  publish({"attendance.mark"});
  EXPECT_EQ(pastCards(page).first()->payButton(), nullptr) << "paying needs salary.process";
  publish(kAllStaff);
  QTest::mouseClick(pastCards(page).first()->payButton(), Qt::LeftButton);
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Paid 5500 successfully"));
  EXPECT_EQ(pastCards(page).first()->findChild<QLabel*>(QStringLiteral("monthCardStatus"))->text(),
            QStringLiteral("Paid"));
  EXPECT_EQ(pastCards(page).first()->payButton(), nullptr);
}

}  // namespace
