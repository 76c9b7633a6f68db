// February of one employee from the home dashboard, with the clock moved day by day: added on
// the 3rd, marked through the calendar as the days come, paid on the 28th before the last
// day is marked, the remainder paid to the cent, the month listed as paid in March, and an
// unmarked March closed in April.
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QToolButton>
#include <cmath>

#include "core/config.h"
#include "home/home_fixture.h"
#include "pages/staff/employee_attendance_page.h"
#include "pages/staff/employee_page.h"
#include "pages/staff/past_salary_months.h"
#include "support/scoped_time_zone.h"
#include "widgets/add_employee_dialog.h"
#include "widgets/attendance_calendar.h"
#include "widgets/employee_card.h"
#include "widgets/overview_section.h"
#include "widgets/salary_summary_card.h"
#include "widgets/stat_card.h"

namespace {

// Drives the real pages with clicks and compares what the widgets show with what AppState stores.
// The helpers look up the open page, sheet or button at the time of the call instead of keeping
// pointers, because pages are rebuilt, popped and opened again during the run. Time comes from the
// fixture's clock: setToday() moves it, and the test then rebuilds or reopens a page so that it
// works with the new day.
class StaffEndToEndTest : public HomeUiTest {
 protected:
  void SetUp() override {
    // The zone is set before the base fixture starts, so local dates are London's from the outset.
    // The clocks there go forward on 30 March 2025, between the March and the April steps.
    zone_ = std::make_unique<ScopedTimeZone>("Europe/London");
    HomeUiTest::SetUp();
  }
  void TearDown() override {
    // The base fixture is torn down first, while the zone it ran under still exists.
    HomeUiTest::TearDown();
    zone_.reset();
  }
  void setToday(int day, int month = 2, int hour = 17) {
    clock.current = DateTime::local(2025, month, day, hour, 0);
  }
  AppState& state() { return AppState::instance(); }
  QWidget* topContent() const { return navigator->top() ? navigator->top()->content() : nullptr; }
  // Null while there is no such page under the window. With more than one, findChild() returns a
  // single match, so a popped page has to be gone before the next lookup.
  EmployeeAttendancePage* attendancePage() const {
    return window.findChild<EmployeeAttendancePage*>();
  }
  // Taps a day of the page's calendar and answers the sheet; a reason goes to the override.
  void markDay(int day, const QString& status, const QString& reason = {}) {
    AttendanceCalendar* calendar = attendancePage()->calendar();
    QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->cellRect(day).center());
    processEvents();
    QPushButton* choice = nullptr;
    for (auto* button : topContent()->findChildren<QPushButton*>(QStringLiteral("statusChoice"))) {
      if (button->property("status").toString() == status) choice = button;
    }
    // A failed ASSERT leaves this helper only; the test that called it carries on.
    ASSERT_NE(choice, nullptr) << "no sheet for day " << day;
    click(choice);
    // An empty reason means that no override dialog is expected, and none is answered here.
    if (!reason.isEmpty()) {
      auto* field = topContent()->findChild<QPlainTextEdit*>(QStringLiteral("overrideReasonField"));
      ASSERT_NE(field, nullptr) << "no override asked for day " << day;
      field->setPlainText(reason);
      click(dialogButton(QStringLiteral("Confirm Override")));
    }
    EXPECT_TRUE(snackText().startsWith(QStringLiteral("Marked Ali Raza as ")))
        << snackText().toStdString();
  }
  void openFirstCard(EmployeePage* list) {
    ASSERT_EQ(list->model()->rowCount(), 1);
    // visualRect() is in viewport coordinates, so the click goes to the viewport and not to the
    // view.
    const QRect card = list->grid()->visualRect(list->model()->index(0));
    QTest::mouseClick(list->grid()->viewport(), Qt::LeftButton, {}, card.center());
    processEvents();
  }
  // Null when the page shows no salary card, as for the unmarked March before it is closed. Needs
  // an open attendance page.
  QPushButton* salaryButton() const {
    SalarySummaryCard* card = attendancePage()->salaryCard();
    return card ? card->actionButton() : nullptr;
  }
  // The home dashboard's quick action with that label.
  QPushButton* quickAction(const QString& label) const {
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
      // isVisibleTo() looks at the button and its parents up to the window, so a button inside a
      // hidden parent is passed over.
      if (button->property("label").toString() == label && button->isVisibleTo(&window)) {
        return button;
      }
    }
    return nullptr;
  }
  StatCard* homeCard(const QString& title) const {
    for (StatCard* card : window.findChildren<StatCard*>()) {
      if (card->title() == title && card->isVisibleTo(&window)) return card;
    }
    return nullptr;
  }

  std::unique_ptr<ScopedTimeZone> zone_;
};

TEST_F(StaffEndToEndTest, FebruaryMarkedPaidToTheCentAndMarchClosedFromTheHomeDashboard) {
  setToday(3, 2, 9);  // Monday 3 February 2025
  startGuest();
  show(new HomePage);
  click(quickAction(QStringLiteral("Employees")));
  ASSERT_TRUE(waitFor([this] { return window.findChild<EmployeePage*>() != nullptr; }));
  EmployeePage* list = window.findChild<EmployeePage*>();
  processEvents();

  click(list->addButton());
  auto* dialog = qobject_cast<AddEmployeeDialog*>(topContent());
  ASSERT_NE(dialog, nullptr);
  QTest::keyClicks(dialog->nameField(), QStringLiteral("Ali Raza"));
  QTest::keyClicks(dialog->salaryField(), QStringLiteral("30000"));
  click(dialog->saveButton());
  EXPECT_EQ(snackText(), QStringLiteral("Ali Raza added successfully"));
  ASSERT_EQ(list->model()->rowCount(), 1);
  openFirstCard(list);
  ASSERT_NE(attendancePage(), nullptr);
  const QString employeeId = attendancePage()->employee().employeeId;

  // The weekdays to the 27th as they come: a half day on the 12th, an absence on the 18th,
  // the 20th left unmarked, and the 10th marked a week late.
  for (int day = 3; day <= 27; ++day) {
    const QDate date(2025, 2, day);
    // Qt numbers Monday 1 to Sunday 7, so this drops Saturdays and Sundays. Of the 25 days from
    // the 3rd to the 27th, 19 are left.
    if (date.dayOfWeek() > Qt::Friday) continue;
    setToday(day);
    attendancePage()->rebuild();
    // Both days pass with the page rebuilt but nothing marked. The 10th is made up on the 17th,
    // the 20th never is.
    if (day == 10 || day == 20) continue;
    markDay(day, day == 12   ? QStringLiteral("half_day")
                 : day == 18 ? QStringLiteral("absent")
                             : QStringLiteral("present"));
    // Seven days late, so the sheet is followed by the override dialog; the days marked on their
    // own date above go through without one.
    if (day == 17) markDay(10, QStringLiteral("present"), QStringLiteral("Register was away"));
  }

  // Friday 28 February: paid before the day is marked, then the day owes its share.
  setToday(28);
  attendancePage()->rebuild();
  ASSERT_NE(salaryButton(), nullptr);
  ASSERT_EQ(salaryButton()->text(), QStringLiteral("Pay Salary"));
  click(salaryButton());
  const double firstPayment = state().getSalaryMonth(employeeId, 2025, 2)->paidAmount;
  // Of the 19 weekdays so far, 16 are present, one is a half day, one absent and one unmarked:
  // 16.5 days at 30000 / 28, or 17678.5714. The payment is not rounded to cents.
  EXPECT_NEAR(firstPayment, 30000.0 / 28 * 16.5, 1e-6);
  // Marking a day after the payment raises the month's salary while the paid amount stays, which
  // turns the month into a partly paid one.
  markDay(28, QStringLiteral("present"));
  EXPECT_EQ(attendancePage()->salaryCard()->badgeText(), QStringLiteral("Partially Paid"));
  const double owed = 30000.0 / 28 * 17.5 - firstPayment;  // 1071.43
  EXPECT_EQ(salaryButton()->text(), QStringLiteral("Pay Remaining Rs. 1071.43"));
  click(salaryButton());
  EXPECT_EQ(snackText(), QStringLiteral("Paid remaining Rs. 1071.43 successfully"));
  EXPECT_EQ(attendancePage()->salaryCard()->badgeText(), QStringLiteral("Paid"));

  const EmployeeSalaryMonth february = *state().getSalaryMonth(employeeId, 2025, 2);
  // 17.5 days come to exactly 18750. Adding the 1071.43 shown on the button to 17678.5714 would
  // give 18750.0014, so this equality holds only if the unrounded remainder is what gets paid.
  EXPECT_EQ(february.paidAmount, february.calculatedSalary) << "to the cent";
  EXPECT_NEAR(february.paidAmount - firstPayment, owed, 1e-6);
  EXPECT_EQ(february.status, QStringLiteral("paid"));
  // Counted from the calendar's own cells, as a second source for the stored totals. Days without
  // a status are left out, so the 20th appears in no count here.
  QHash<QString, int> calendarCounts;
  for (const CalendarDay& day : attendancePage()->calendar()->days()) {
    if (day.status) ++calendarCounts[*day.status];
  }
  EXPECT_EQ(february.totalPresentDays, calendarCounts.value(QStringLiteral("present")));
  EXPECT_EQ(february.totalPresentDays, 17);
  EXPECT_EQ(february.totalHalfDays, calendarCounts.value(QStringLiteral("half_day")));
  // The one absence marked, and the unmarked 20th.
  EXPECT_EQ(february.totalAbsentDays, calendarCounts.value(QStringLiteral("absent")) + 1);

  // The list and the home dashboard's "This Month" show the same payment.
  navigator->maybePop();
  processEvents();
  EXPECT_EQ(list->figureText(QStringLiteral("Salaries Paid")),
            QString::number(std::llround(february.paidAmount)));
  navigator->maybePop();
  processEvents();
  auto* overview = window.findChild<OverviewSection*>(QStringLiteral("overviewSection"));
  ASSERT_NE(overview, nullptr);
  overview->setPeriod(QStringLiteral("this_month"));
  processEvents();
  ASSERT_NE(homeCard(QStringLiteral("Salaries Paid")), nullptr);
  EXPECT_EQ(homeCard(QStringLiteral("Salaries Paid"))->valueText(),
            formatAmount(february.paidAmount));

  // On 1 March February is a past month, listed as paid.
  setToday(1, 3, 9);
  click(quickAction(QStringLiteral("Employees")));
  ASSERT_TRUE(waitFor([this] { return window.findChild<EmployeePage*>() != nullptr; }));
  // The list opened in February was popped, so the pointer is taken again from the page just
  // opened.
  list = window.findChild<EmployeePage*>();
  openFirstCard(list);
  PastSalaryMonthsList* past = attendancePage()->pastMonthsList();
  ASSERT_NE(past, nullptr);
  // One row, because March is the current month and has no place among the past ones.
  ASSERT_EQ(past->model()->rowCount(), 1);
  const QModelIndex pastFebruary = past->model()->index(0, 0);
  EXPECT_EQ(pastFebruary.data(SalaryMonthListModel::PeriodRole), QStringLiteral("February 2025"));
  EXPECT_EQ(pastFebruary.data(SalaryMonthListModel::StatusLabelRole), QStringLiteral("Paid"));

  // On 1 April the unmarked March is closed from the menu.
  setToday(1, 4, 9);
  navigator->maybePop();
  processEvents();
  // Runs the deletions still queued by deleteLater(). Without this, attendancePage() could find
  // the page just popped instead of the one opened next.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  openFirstCard(list);
  EXPECT_EQ(attendancePage()->monthTitle(), QStringLiteral("April 2025"));
  attendancePage()->previousMonth();
  EXPECT_EQ(attendancePage()->monthTitle(), QStringLiteral("March 2025"));
  EXPECT_EQ(attendancePage()->salaryCard(), nullptr);
  click(attendancePage()->menuButton());
  QMenu* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  QAction* close = nullptr;
  for (QAction* action : menu->actions()) {
    if (action->text() == QStringLiteral("Close Month")) close = action;
  }
  ASSERT_NE(close, nullptr);
  close->trigger();
  // Triggering an action from code does not close its popup, so the menu is closed by hand before
  // the confirmation dialog is used.
  menu->close();
  processEvents();
  click(dialogButton(QStringLiteral("Close Month")));
  EXPECT_EQ(snackText(), QStringLiteral("Salary month closed successfully"));
  const std::optional<EmployeeSalaryMonth> march = state().getSalaryMonth(employeeId, 2025, 3);
  ASSERT_TRUE(march.has_value());
  EXPECT_EQ(march->totalPresentDays, 0);
  // 1 March is a Saturday: four full weeks from the 3rd give 20 weekdays and Monday the 31st makes
  // 21. Closing counts unmarked weekdays as absences and leaves weekends out.
  EXPECT_EQ(march->totalAbsentDays, 21) << "March 2025 has 21 weekdays";
  EXPECT_EQ(march->status, QStringLiteral("paid"))
      << "stored as paid: nothing is owed on a salary of 0";
  EXPECT_EQ(attendancePage()->salaryCard()->badgeText(), QStringLiteral("Pending"))
      << "the badge follows what was paid, and nothing was";
}

}  // namespace
