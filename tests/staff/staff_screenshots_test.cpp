// The staff screens at the three window classes with seeded data and a fixed clock, saved as
// pictures to look at.
#include "pages/staff/past_salary_months.h"
#include "staff/staff_screens_fixture.h"
#include "widgets/add_employee_dialog.h"
#include "widgets/employee_empty_state.h"

namespace {

// A window width with the layout expected at it: columns belongs to the employee list, desktop to
// the attendance page.
struct WindowClass {
  int width;
  const char* name;
  int columns;
  bool desktop;
};
// The two limits differ: at 900 the list still has two columns, while the attendance page has
// already left its desktop layout.
const WindowClass kClasses[] = {
    {1280, "desktop", 3, true}, {900, "tablet", 2, false}, {420, "phone", 1, false}};

class StaffScreenshotsTest : public StaffScreensTest {
 protected:
  // Needs the clock at 12 March, as SetUp leaves it. Asad is added first, and the tests take the
  // first active employee to be him.
  void seed() {
    const Employee asad = addEmployee(QStringLiteral("Asad Khan"), QStringLiteral("0300-1234567"));
    const Employee bina = addEmployee(QStringLiteral("Bina Raza"), std::nullopt, 25000);
    addEmployee(QStringLiteral("Chand Ali"), QStringLiteral("0321-7654321"), 42000.5);
    addEmployee(QStringLiteral("Dua Noor"), std::nullopt, 18000);
    // These are the weekdays from 3 to 11 March, and markAttendanceToday below adds the 12th,
    // which makes eight days. The 8th stays unmarked because a test taps it to get the sheet for a
    // new mark.
    for (int day : {3, 4, 5, 6, 7, 10, 11})
      markOn(asad, 2025, 3, day, QStringLiteral("present"), QStringLiteral("seed"));
    markOn(bina, 2025, 3, 11, QStringLiteral("half_day"));
    state().markAttendanceToday(asad.employeeId);
    // A closed February with some days, for the past list and its dialog.
    for (int day : {3, 4, 5, 6, 7, 10, 11, 12})
      markOn(asad, 2025, 2, day, QStringLiteral("present"), QStringLiteral("seed"));
    markOn(asad, 2025, 2, 13, QStringLiteral("half_day"), QStringLiteral("seed"));
    markOn(asad, 2025, 2, 14, QStringLiteral("leave"), QStringLiteral("seed"));
    // The month comes before the year here, while getSalaryMonth takes the year first. The
    // February marks must be in before the month is closed.
    state().closeSalaryMonth(asad.employeeId, 2, 2025);
    processEvents();
  }
  void resizeTo(const WindowClass& size) {
    window_->resize(size.width, 800);
    processEvents();
    // A window cannot shrink below the minimum size of its content, so this also catches a page
    // too wide for 420.
    EXPECT_EQ(window_->size(), QSize(size.width, 800));
  }
  void shoot(const QString& screen, const WindowClass& size) {
    // For example, "list_empty" on the phone gives staff_list_empty_phone.
    screenshot(window_.get(), QStringLiteral("staff_%1_%2").arg(screen, QLatin1String(size.name)));
  }
};

// The name is filled in but never submitted, so the list is still empty when the next width
// begins.
TEST_F(StaffScreenshotsTest, EmptyListAndTheDialogAtThreeWidths) {
  EmployeePage* page = openList();
  for (const WindowClass& size : kClasses) {
    resizeTo(size);
    EXPECT_EQ(page->columns(), size.columns) << size.width;
    EXPECT_TRUE(page->emptyState()->isVisible());
    shoot(QStringLiteral("list_empty"), size);
    QTest::mouseClick(page->addButton(), Qt::LeftButton);
    processEvents();
    ASSERT_EQ(dialogTitle(), QStringLiteral("Add Employee"));
    qobject_cast<AddEmployeeDialog*>(topDialog())
        ->nameField()
        ->setText(QStringLiteral("Asad Khan"));
    shoot(QStringLiteral("dialog"), size);
    navigator_->maybePop();
    processEvents();
  }
}

// One page serves all three widths, so each round must leave the data as it was: every sheet and
// dialog is cancelled, popped or closed, and the 8th is still unmarked in the next round.
TEST_F(StaffScreenshotsTest, SheetsPickerAndPastMonthAtThreeWidths) {
  seed();
  EmployeeAttendancePage* page = openAttendance(state().getActiveEmployees().first());
  for (const WindowClass& size : kClasses) {
    resizeTo(size);
    EXPECT_EQ(page->isDesktopLayout(), size.desktop) << size.width;
    // Saturday the 8th is four days back and unmarked: the notice, then the reason.
    tapDay(page, 8);
    ASSERT_EQ(dialogTitle(), QStringLiteral("Mark Attendance"));
    shoot(QStringLiteral("mark_sheet"), size);
    // choose() would not do here, since it confirms the override, which would mark the day and
    // leave no question to picture.
    QTest::mouseClick(statusChoice(QStringLiteral("present")), Qt::LeftButton);
    processEvents();
    ASSERT_EQ(dialogTitle(), QStringLiteral("Admin Override Required"));
    topDialog()
        ->findChild<QPlainTextEdit*>(QStringLiteral("overrideReasonField"))
        ->setPlainText(QStringLiteral("Register was away"));
    shoot(QStringLiteral("override"), size);
    pressDialogButton(QStringLiteral("Cancel"));

    // The 3rd was marked by seed(), so the same tap now opens the sheet for editing.
    tapDay(page, 3);
    ASSERT_EQ(dialogTitle(), QStringLiteral("Edit Attendance"));
    shoot(QStringLiteral("edit_sheet"), size);
    navigator_->maybePop();
    processEvents();

    page->showMonthPicker();
    processEvents();
    ASSERT_EQ(dialogTitle(), QStringLiteral("Select Month"));
    shoot(QStringLiteral("picker"), size);
    pressDialogButton(QStringLiteral("Cancel"));

    PastSalaryMonthsList* past = page->pastMonthsList();
    ASSERT_NE(past, nullptr);
    // February is the one month seed() closed, so it is the single entry.
    ASSERT_EQ(past->monthsModel()->months().size(), 1);
    showSalaryMonthDialog(page, past->monthsModel()->months().first());
    processEvents();
    ASSERT_EQ(dialogTitle(), QStringLiteral("February 2025"));
    shoot(QStringLiteral("past_month"), size);
    pressDialogButton(QStringLiteral("Close"));
  }
}

TEST_F(StaffScreenshotsTest, LastDayWithAPartialPaymentAtThreeWidths) {
  seed();
  const Employee asad = state().getActiveEmployees().first();
  setToday(2025, 3, 31);
  // Paid while March holds the eight seeded days. The 28th and the 31st are marked afterwards, so
  // the payment no longer covers the whole month and the card should read "Partially Paid".
  // Marking them before paying would lose that case.
  state().markSalaryAsPaid(state().getSalaryMonth(asad.employeeId, 2025, 3)->salaryMonthId);
  markOn(asad, 2025, 3, 28, QStringLiteral("present"));
  state().markAttendanceToday(asad.employeeId);
  EmployeeAttendancePage* page = openAttendance(asad);
  for (const WindowClass& size : kClasses) {
    resizeTo(size);
    EXPECT_EQ(page->isDesktopLayout(), size.desktop) << size.width;
    // The card is asked for again at each width and not kept from the round before.
    ASSERT_NE(page->salaryCard(), nullptr);
    EXPECT_EQ(page->salaryCard()->badgeText(), QStringLiteral("Partially Paid"));
    shoot(QStringLiteral("attendance_last_day"), size);
  }
}

// The page stays open while the window shrinks, so the column count has to follow the resize. The
// four seeded employees fill rows of 3 and 1, then 2 and 2, then four single ones.
TEST_F(StaffScreenshotsTest, ListAtThreeWidths) {
  seed();
  EmployeePage* page = openList();
  const struct {
    int width;
    int columns;
    const char* name;
  } sizes[] = {
      {1280, 3, "staff_list_desktop"}, {900, 2, "staff_list_tablet"}, {420, 1, "staff_list_phone"}};
  for (const auto& size : sizes) {
    window_->resize(size.width, 800);
    processEvents();
    EXPECT_EQ(page->columns(), size.columns) << size.width;
    screenshot(window_.get(), QString::fromLatin1(size.name));
  }
}

// The clock stays at the 12th, so this shows a month in progress, unlike the last-day test, which
// moves to the 31st before opening the page.
TEST_F(StaffScreenshotsTest, AttendancePageAtThreeWidths) {
  seed();
  EmployeeAttendancePage* page = openAttendance(state().getActiveEmployees().first());
  const struct {
    int width;
    bool desktop;
    const char* name;
  } sizes[] = {{1280, true, "staff_attendance_desktop"},
               {900, false, "staff_attendance_tablet"},
               {420, false, "staff_attendance_phone"}};
  for (const auto& size : sizes) {
    window_->resize(size.width, 800);
    processEvents();
    EXPECT_EQ(page->isDesktopLayout(), size.desktop) << size.width;
    screenshot(window_.get(), QString::fromLatin1(size.name));
  }
}

}  // namespace
