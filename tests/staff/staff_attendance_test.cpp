// The attendance page as a person sees it: months and the picker, the menu by right, the mark
// and edit sheets with the override reason, deleting a day twice over, a locked day, and the
// page following its employee.
#include <QToolButton>

#include "pages/staff/attendance_day_flow.h"
#include "staff/staff_screens_fixture.h"
#include "widgets/add_employee_dialog.h"

namespace {

class StaffAttendanceTest : public StaffScreensTest {
 protected:
  template <class T = QLabel>
  static T* shown(EmployeeAttendancePage* page, const QString& name) {
    return page->body() ? page->body()->findChild<T*>(name) : nullptr;
  }
  static QString monthLabel(EmployeeAttendancePage* page) {
    QLabel* label = shown(page, QStringLiteral("monthLabel"));
    return label ? label->text() : QString();
  }
  static void press(EmployeeAttendancePage* page, const QString& name) {
    auto* button = shown<QAbstractButton>(page, name);
    ASSERT_NE(button, nullptr) << name.toStdString();
    QTest::mouseClick(button, Qt::LeftButton);
    processEvents();
  }
  QString dialogLabel(const QString& name) const {
    QWidget* dialog = topDialog();
    auto* label = dialog ? dialog->findChild<QLabel*>(name) : nullptr;
    return label ? label->text() : QString();
  }
  QStringList popupTexts() const {
    QStringList texts;
    if (QMenu* menu = openPopup()) {
      for (QAction* action : menu->actions()) texts << action->text();
    }
    return texts;
  }
  QStringList pageMenu(EmployeeAttendancePage* page) {
    if (!page->menuButton()->isVisible()) return {};
    QTest::mouseClick(page->menuButton(), Qt::LeftButton);
    processEvents();
    const QStringList texts = popupTexts();
    if (QMenu* menu = openPopup()) menu->close();
    processEvents();
    return texts;
  }
  void openPageMenuItem(EmployeeAttendancePage* page, const QString& text) {
    QTest::mouseClick(page->menuButton(), Qt::LeftButton);
    processEvents();
    triggerPopup(text);
  }
  static QStringList enabledTiles(QWidget* dialog) {
    QStringList tiles;
    for (QPushButton* tile : dialog->findChildren<QPushButton*>(QStringLiteral("monthTile"))) {
      if (tile->isEnabled()) tiles << tile->text();
    }
    return tiles;
  }
  static QString checkedTile(QWidget* dialog) {
    for (QPushButton* tile : dialog->findChildren<QPushButton*>(QStringLiteral("monthTile"))) {
      if (tile->isChecked()) return tile->text();
    }
    return {};
  }
  std::optional<QString> dayStatus(EmployeeAttendancePage* page, int day) const {
    const CalendarDay* entry = page->calendar()->day(day);
    return entry ? entry->status : std::nullopt;
  }
};

TEST_F(StaffAttendanceTest, MonthsThePickerAndTheHeader) {
  const Employee ali =
      addEmployee(QStringLiteral("Ali"), std::nullopt, 30000, DateTime::local(2024, 11, 20));
  EmployeeAttendancePage* page = openAttendance(ali);
  EXPECT_EQ(monthLabel(page), QStringLiteral("March 2025"));
  EXPECT_EQ(shown(page, QStringLiteral("profilePhone")), nullptr) << "no phone, no phone row";
  EXPECT_EQ(shown(page, QStringLiteral("profileSalary"))->text(), QStringLiteral("30000 / month"));
  EXPECT_EQ(shown(page, QStringLiteral("profileJoined"))->text(),
            QStringLiteral("Joined: Nov 20, 2024"));

  press(page, QStringLiteral("nextMonthButton"));
  EXPECT_EQ(monthLabel(page), QStringLiteral("March 2025")) << "next stops at the current month";
  for (int i = 0; i < 6; ++i) press(page, QStringLiteral("previousMonthButton"));
  EXPECT_EQ(monthLabel(page), QStringLiteral("September 2024")) << "no lower limit";
  EXPECT_EQ(page->calendar()->month(), 9);
  EXPECT_TRUE(page->calendar()->day(30)->isBeforeJoin);

  // The picker: January two years back to the current month; a year change keeps the
  // selected month inside the allowed range.
  auto* pickerButton = page->findChild<QToolButton*>(QStringLiteral("monthPickerButton"));
  QTest::mouseClick(pickerButton, Qt::LeftButton);
  processEvents();
  ASSERT_EQ(dialogTitle(), QStringLiteral("Select Month"));
  EXPECT_EQ(dialogLabel(QStringLiteral("pickerYear")), QStringLiteral("2024"));
  EXPECT_EQ(checkedTile(topDialog()), QStringLiteral("Sep"));
  QTest::mouseClick(topDialog()->findChild<QToolButton*>(QStringLiteral("nextYearButton")),
                    Qt::LeftButton);
  EXPECT_EQ(dialogLabel(QStringLiteral("pickerYear")), QStringLiteral("2025"));
  EXPECT_EQ(enabledTiles(topDialog()), (QStringList{"Jan", "Feb", "Mar"}));
  EXPECT_EQ(checkedTile(topDialog()), QStringLiteral("Mar")) << "September is greyed in 2025";
  EXPECT_FALSE(topDialog()->findChild<QToolButton*>(QStringLiteral("nextYearButton"))->isEnabled());
  auto* previousYear = topDialog()->findChild<QToolButton*>(QStringLiteral("previousYearButton"));
  QTest::mouseClick(previousYear, Qt::LeftButton);
  QTest::mouseClick(previousYear, Qt::LeftButton);
  EXPECT_EQ(dialogLabel(QStringLiteral("pickerYear")), QStringLiteral("2023"));
  EXPECT_FALSE(previousYear->isEnabled());
  EXPECT_EQ(enabledTiles(topDialog()).size(), 12);
  pressDialogButton(QStringLiteral("Cancel"));
  EXPECT_EQ(monthLabel(page), QStringLiteral("September 2024")) << "Cancel changes nothing";

  QTest::mouseClick(pickerButton, Qt::LeftButton);
  processEvents();
  QTest::mouseClick(topDialog()->findChild<QToolButton*>(QStringLiteral("nextYearButton")),
                    Qt::LeftButton);
  for (QPushButton* tile : topDialog()->findChildren<QPushButton*>(QStringLiteral("monthTile"))) {
    if (tile->text() == QStringLiteral("Jan")) QTest::mouseClick(tile, Qt::LeftButton);
  }
  pressDialogButton(QStringLiteral("Select"));
  EXPECT_EQ(monthLabel(page), QStringLiteral("January 2025"));
}

TEST_F(StaffAttendanceTest, TheMenuFollowsTheRightsAndTheMonth) {
  const Employee ali =
      addEmployee(QStringLiteral("Ali"), std::nullopt, 30000, DateTime::local(2024, 11, 20));
  markOn(ali, 2024, 11, 21, QStringLiteral("present"), QStringLiteral("late"));
  EmployeeAttendancePage* page = openAttendance(ali);
  EXPECT_EQ(pageMenu(page), (QStringList{"Edit Employee"}))
      << "the current month always has its live month";
  page->setSelectedMonth(QDate(2025, 2, 1));
  EXPECT_EQ(pageMenu(page), (QStringList{"Edit Employee", "Close Month"}));
  page->setSelectedMonth(QDate(2024, 10, 1));
  EXPECT_EQ(pageMenu(page), (QStringList{"Edit Employee"})) << "October ends before the join day";
  page->setSelectedMonth(QDate(2024, 11, 1));
  EXPECT_EQ(pageMenu(page), (QStringList{"Edit Employee", "Close Month"}));

  publish({"salary.process"});
  EXPECT_EQ(pageMenu(page), (QStringList{"Close Month"}));
  openPageMenuItem(page, QStringLiteral("Close Month"));
  pressDialogButton(QStringLiteral("Close Month"));
  EXPECT_EQ(pageMenu(page), QStringList()) << "a stored month takes Close Month away";
  EXPECT_FALSE(page->menuButton()->isVisible());

  // Without any right: no menu, a disabled salary button, and taps do nothing.
  publish({});
  ASSERT_NE(page->salaryCard(), nullptr);
  EXPECT_EQ(page->salaryCard()->actionButton()->text(), QStringLiteral("Pay Salary"));
  EXPECT_FALSE(page->salaryCard()->actionButton()->isEnabled());
  page->setSelectedMonth(QDate(2025, 3, 1));
  tapDay(page, 12);
  EXPECT_EQ(topDialog(), nullptr);
}

TEST_F(StaffAttendanceTest, ThePageFollowsItsEmployee) {
  const Employee ali = addEmployee(QStringLiteral("Ali"), QStringLiteral("0300-1"));
  markOn(ali, 2025, 3, 11, QStringLiteral("present"));  // stores March at 30000
  EmployeeAttendancePage* page = openAttendance(ali);
  EXPECT_EQ(shown(page, QStringLiteral("profilePhone"))->text(), QStringLiteral("☎ 0300-1"));
  openPageMenuItem(page, QStringLiteral("Edit Employee"));
  auto* dialog = qobject_cast<AddEmployeeDialog*>(topDialog());
  ASSERT_NE(dialog, nullptr);
  dialog->nameField()->setText(QStringLiteral("Ali Raza"));
  dialog->salaryField()->setText(QStringLiteral("45000"));
  QTest::mouseClick(dialog->saveButton(), Qt::LeftButton);
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Employee updated"));
  EXPECT_EQ(shown(page, QStringLiteral("profileName"))->text(), QStringLiteral("Ali Raza"));
  EXPECT_EQ(shown(page, QStringLiteral("profileSalary"))->text(), QStringLiteral("45000 / month"));
  EXPECT_EQ(page->salaryCard()->rowValue(QStringLiteral("Monthly Salary")),
            QStringLiteral("Rs. 30000.00"))
      << "the stored month keeps the salary it was made with";

  state().deleteEmployee(ali.employeeId);
  processEvents();
  processEvents();
  EXPECT_NE(navigator_->top()->content(), page) << "a deleted employee's page closes";
}

TEST_F(StaffAttendanceTest, MarkAndEditSheetsWithTheOverrideReason) {
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  EmployeeAttendancePage* page = openAttendance(ali);

  // Today, Wednesday 12 March: the mark sheet without the notice.
  tapDay(page, 12);
  ASSERT_EQ(dialogTitle(), QStringLiteral("Mark Attendance"));
  EXPECT_EQ(dialogLabel(QStringLiteral("sheetDate")), QStringLiteral("Wednesday, Mar 12, 2025"));
  EXPECT_EQ(topDialog()->findChild<QLabel*>(QStringLiteral("graceNotice")), nullptr);
  choose(QStringLiteral("half_day"));
  EXPECT_EQ(snackText(), QStringLiteral("Marked Ali as half_day"));
  EXPECT_EQ(dayStatus(page, 12), QStringLiteral("half_day"));
  EXPECT_EQ(shown(page, QStringLiteral("statCount:half_day"))->text(), QStringLiteral("1"));

  // A day with a record opens the edit sheet.
  tapDay(page, 12);
  ASSERT_EQ(dialogTitle(), QStringLiteral("Edit Attendance"));
  EXPECT_EQ(dialogLabel(QStringLiteral("currentStatus")), QStringLiteral("ⓘ Current: Half Day"));
  choose(QStringLiteral("present"));
  EXPECT_EQ(snackText(), QStringLiteral("Updated attendance to Present"));
  EXPECT_EQ(page->salaryCard()->badgeText(), QStringLiteral("Pending"));

  // Sunday the 9th, three days back, is inside the grace period and marked like any day.
  tapDay(page, 9);
  ASSERT_EQ(dialogTitle(), QStringLiteral("Mark Attendance"));
  EXPECT_EQ(topDialog()->findChild<QLabel*>(QStringLiteral("graceNotice")), nullptr);
  choose(QStringLiteral("leave"));
  EXPECT_EQ(snackText(), QStringLiteral("Marked Ali as leave"));

  // The 8th is four days back: the notice, then the reason; a blank reason keeps the dialog.
  EXPECT_TRUE(page->calendar()->day(8)->needsOverride);
  tapDay(page, 8);
  EXPECT_EQ(dialogLabel(QStringLiteral("graceNotice")),
            QStringLiteral("This date is beyond the 3-day grace period. An override reason will "
                           "be required."));
  QTest::mouseClick(statusChoice(QStringLiteral("absent")), Qt::LeftButton);
  processEvents();
  ASSERT_EQ(dialogTitle(), QStringLiteral("Admin Override Required"));
  auto* field = topDialog()->findChild<QPlainTextEdit*>(QStringLiteral("overrideReasonField"));
  EXPECT_EQ(field->placeholderText(),
            QStringLiteral("e.g., Employee was sick, System error, etc."));
  field->setPlainText(QStringLiteral("   "));
  pressDialogButton(QStringLiteral("Confirm Override"));
  EXPECT_EQ(snackText(), QStringLiteral("Please provide a reason"));
  EXPECT_EQ(dialogTitle(), QStringLiteral("Admin Override Required"));
  EXPECT_FALSE(state().getAttendanceForDate(ali.employeeId, DateTime::local(2025, 3, 8)));
  field->setPlainText(QStringLiteral("  Employee was sick "));
  pressDialogButton(QStringLiteral("Confirm Override"));
  EXPECT_EQ(snackText(), QStringLiteral("Marked Ali as absent"));
  EXPECT_EQ(
      state().getAttendanceForDate(ali.employeeId, DateTime::local(2025, 3, 8))->overrideReason,
      QStringLiteral("Employee was sick"));

  // Changing it asks for a reason again; the edit sheet shows the stored one.
  tapDay(page, 8);
  ASSERT_EQ(dialogTitle(), QStringLiteral("Edit Attendance"));
  EXPECT_EQ(dialogLabel(QStringLiteral("overriddenReason")),
            QStringLiteral("Overridden: Employee was sick"));
  choose(QStringLiteral("present"), QStringLiteral("Late slip"));
  EXPECT_EQ(snackText(), QStringLiteral("Updated attendance to Present"));
  EXPECT_EQ(dayStatus(page, 8), QStringLiteral("present"));
  EXPECT_FALSE(page->calendar()->day(8)->needsOverride);

  // A cancelled override writes nothing.
  tapDay(page, 7);
  QTest::mouseClick(statusChoice(QStringLiteral("present")), Qt::LeftButton);
  processEvents();
  pressDialogButton(QStringLiteral("Cancel"));
  EXPECT_EQ(dayStatus(page, 7), std::nullopt);
}

TEST_F(StaffAttendanceTest, DaysTheStateRefusesShowItsMessageAndNoSheet) {
  const Employee ali =
      addEmployee(QStringLiteral("Ali"), std::nullopt, 30000, DateTime::local(2025, 3, 5));
  EmployeeAttendancePage* page = openAttendance(ali);
  // The cells take no tap; the flow itself still shows the state's word unchanged.
  tapDay(page, 13);
  tapDay(page, 4);
  EXPECT_EQ(topDialog(), nullptr);
  const struct {
    QDate day;
    QString message;
  } refusals[] = {{QDate(2025, 3, 13), "Cannot mark attendance for future dates"},
                  {QDate(2025, 3, 4), "Employee joined on 5/3/2025"}};
  for (const auto& refusal : refusals) {
    startDayFlow(page, refusal.day);
    processEvents();
    EXPECT_EQ(snackText(), refusal.message);
    EXPECT_EQ(topDialog(), nullptr);
  }
}

TEST_F(StaffAttendanceTest, DeletingADayAsksTwice) {
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  markOn(ali, 2025, 3, 11, QStringLiteral("present"));
  EmployeeAttendancePage* page = openAttendance(ali);
  const auto startDelete = [&] {
    tapDay(page, 11);
    QTest::mouseClick(
        topDialog()->findChild<QToolButton*>(QStringLiteral("deleteAttendanceButton")),
        Qt::LeftButton);
    processEvents();
  };
  startDelete();
  EXPECT_EQ(dialogTitle(), QStringLiteral("Delete Attendance"));
  EXPECT_EQ(dialogText(),
            QStringLiteral("Are you sure you want to delete the attendance record for Mar 11, "
                           "2025?"));
  pressDialogButton(QStringLiteral("Cancel"));
  EXPECT_EQ(topDialog(), nullptr);

  startDelete();
  pressDialogButton(QStringLiteral("Delete"));
  EXPECT_EQ(dialogTitle(), QStringLiteral("Delete Attendance?"));
  EXPECT_EQ(dialogText(), QStringLiteral("Delete attendance record for Mar 11, 2025?"));
  pressDialogButton(QStringLiteral("Cancel"));
  EXPECT_EQ(dayStatus(page, 11), QStringLiteral("present")) << "either Cancel keeps the day";

  startDelete();
  pressDialogButton(QStringLiteral("Delete"));
  pressDialogButton(QStringLiteral("Delete"));
  EXPECT_EQ(snackText(), QStringLiteral("Attendance record deleted"));
  EXPECT_EQ(dayStatus(page, 11), std::nullopt);
  EXPECT_FALSE(state().getAttendanceForDate(ali.employeeId, DateTime::local(2025, 3, 11)));
}

TEST_F(StaffAttendanceTest, ALockedDayTakesNoChange) {
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  AttendanceRecord locked = AttendanceRecord::build({.employeeId = ali.employeeId,
                                                     .ownerUid = kOwner,
                                                     .date = DateTime::local(2025, 3, 11),
                                                     .status = QStringLiteral("absent")});
  locked.isLocked = true;
  store().upsertAttendanceRecord(locked);
  state().refreshLocalState();
  EmployeeAttendancePage* page = openAttendance(ali);
  tapDay(page, 11);
  ASSERT_EQ(dialogTitle(), QStringLiteral("Edit Attendance"));
  EXPECT_EQ(dialogLabel(QStringLiteral("sheetRefusal")),
            QStringLiteral("This attendance record is locked and cannot be modified"));
  EXPECT_FALSE(statusChoice(QStringLiteral("present"))->isEnabled());
  EXPECT_FALSE(
      topDialog()->findChild<QToolButton*>(QStringLiteral("deleteAttendanceButton"))->isEnabled());
}

TEST_F(StaffAttendanceTest, ACodeLoginWithoutTheManageRightChangesOnlyRecentDays) {
  bindStaff();
  permissions.granted.remove(QStringLiteral("employees.manage"));
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  EmployeeAttendancePage* page = openAttendance(ali);
  tapDay(page, 3);
  ASSERT_EQ(dialogTitle(), QStringLiteral("Mark Attendance"));
  EXPECT_EQ(dialogLabel(QStringLiteral("sheetRefusal")),
            QStringLiteral("Only an administrator can change this day."));
  EXPECT_FALSE(statusChoice(QStringLiteral("present"))->isEnabled());
  navigator_->maybePop();  // Esc in the shell
  processEvents();
  tapDay(page, 10);
  ASSERT_NE(statusChoice(QStringLiteral("present")), nullptr);
  EXPECT_TRUE(statusChoice(QStringLiteral("present"))->isEnabled());
  choose(QStringLiteral("present"));
  EXPECT_EQ(snackText(), QStringLiteral("Marked Ali as present"));
}

}  // namespace
