// The staff screens with the keyboard only: the list (Tab, arrows, Enter, Ctrl+M, the menu key,
// Ctrl+N, F5), the employee dialog (Enter walks the fields, Esc cancels), the calendar (arrows,
// PageUp/PageDown, Enter), the override reason confirmed with Enter, Tab to the salary
// button, and the past months (arrows, Enter, Ctrl+P).
#include <QShortcut>

#include "pages/staff/past_salary_months.h"
#include "staff/staff_screens_fixture.h"
#include "widgets/add_employee_dialog.h"

namespace {

// Sends each key to the widget that has the focus at that moment, so a screen that puts the focus
// in the wrong place fails even when its mouse handling works. The tests step through a screen
// with press(), typeHere() and tabTo(), and check the focus by object name between steps. Where a
// test calls setFocus() itself, it is choosing a known starting point for the keys that follow.
// The fixture's clock starts on 12 March 2025.
class StaffKeyboardTest : public StaffScreensTest {
 protected:
  void SetUp() override {
    StaffScreensTest::SetUp();
    // The program's back action, as the main window binds it.
    auto* back = new QShortcut(QKeySequence(Qt::Key_Escape), window_.get());
    QObject::connect(back, &QShortcut::activated, [this] { navigator_->maybePop(); });
    window_->activateWindow();
    // QApplication::focusWidget() is null while no window of the program is active, so the keys
    // would have no target. A failure here is fatal in SetUp, and the test body does not run.
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
  }
  static QWidget* focused() { return QApplication::focusWidget(); }
  static void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    ASSERT_NE(focused(), nullptr);
    QTest::keyClick(focused(), static_cast<Qt::Key>(key), modifiers);
    processEvents();
  }
  // Types one character at a time, so a field that filters its input sees each of them. Something
  // must have the focus.
  static void typeHere(const QString& text) {
    QTest::keyClicks(focused(), text);
    processEvents();
  }
  // Empty when nothing has the focus, so a comparison with a real name fails instead of crashing.
  static QString fieldName() { return focused() ? focused()->objectName() : QString(); }
  static QString currentName(EmployeePage* page) {
    return page->grid()->currentIndex().data(EmployeeListModel::NameRole).toString();
  }
  // Tabs forward until the focus is on `name`; false when it is not reached in 30 presses.
  static bool tabTo(const QString& name) {
    for (int i = 0; i < 30 && fieldName() != name; ++i) press(Qt::Key_Tab);
    return fieldName() == name;
  }
};

TEST_F(StaffKeyboardTest, TheListWithKeysOnly) {
  addEmployee(QStringLiteral("Asad"));
  addEmployee(QStringLiteral("Bina"));
  addEmployee(QStringLiteral("Chand"));
  EmployeePage* page = openList();
  // Focus given to the page itself is expected to land in its search field.
  page->setFocus();
  processEvents();
  EXPECT_EQ(fieldName(), QStringLiteral("employeeSearch"));
  press(Qt::Key_Tab);
  EXPECT_EQ(fieldName(), QStringLiteral("employeeGrid"));
  EXPECT_EQ(currentName(page), QStringLiteral("Asad"));
  press(Qt::Key_Right);
  EXPECT_EQ(currentName(page), QStringLiteral("Bina"));
  // On to Chand and back, so that Left is shown to move as well; Bina is then the card the next
  // keys act on.
  press(Qt::Key_Right);
  press(Qt::Key_Left);
  EXPECT_EQ(currentName(page), QStringLiteral("Bina"));

  press(Qt::Key_M, Qt::ControlModifier);
  EXPECT_EQ(snackText(), QStringLiteral("Bina marked present for today"));
  EXPECT_TRUE(page->grid()->currentIndex().data(EmployeeListModel::MarkedRole).toBool());
  EXPECT_EQ(page->figureText(QStringLiteral("Present Today")), QStringLiteral("1"));

  // The clock passes midnight; F5 counts the new day.
  setToday(2025, 3, 13);
  // The mark belongs to the 12th, so on the 13th the figure drops to 0 and the card is unmarked.
  // The refresh must also keep Bina current, since Enter opens her page next.
  press(Qt::Key_F5);
  EXPECT_EQ(page->figureText(QStringLiteral("Present Today")), QStringLiteral("0"));
  EXPECT_FALSE(page->grid()->currentIndex().data(EmployeeListModel::MarkedRole).toBool());

  press(Qt::Key_Return);
  auto* opened = qobject_cast<EmployeeAttendancePage*>(navigator_->top()->content());
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(opened->employee().name, QStringLiteral("Bina"));
  press(Qt::Key_Escape);
  EXPECT_EQ(navigator_->top()->content(), page);
  EXPECT_EQ(fieldName(), QStringLiteral("employeeGrid")) << "the keys carry on in the list";

  press(Qt::Key_Menu);
  QMenu* menu = openPopup();
  ASSERT_NE(menu, nullptr);
  QStringList items;
  for (QAction* action : menu->actions()) items << action->text();
  EXPECT_EQ(items, (QStringList{"Edit", "Delete"}));
  menu->close();
  processEvents();

  press(Qt::Key_Tab);
  EXPECT_EQ(fieldName(), QStringLiteral("addEmployeeButton"));
  // Tab has moved the focus to the add button; Ctrl+N is to be tried from the grid.
  page->grid()->setFocus();
  press(Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(dialogTitle(), QStringLiteral("Add Employee"));
}

TEST_F(StaffKeyboardTest, TheDialogWalksItsFieldsWithEnterAndEscCancels) {
  EmployeePage* page = openList();
  page->setFocus();
  press(Qt::Key_N, Qt::ControlModifier);
  ASSERT_EQ(dialogTitle(), QStringLiteral("Add Employee"));
  EXPECT_EQ(fieldName(), QStringLiteral("employeeNameField"));
  typeHere(QStringLiteral("Dua Noor"));
  press(Qt::Key_Return);
  EXPECT_EQ(fieldName(), QStringLiteral("employeePhoneField"));
  typeHere(QStringLiteral("0300-1"));
  press(Qt::Key_Return);
  EXPECT_EQ(fieldName(), QStringLiteral("employeeSalaryField"));
  // The third decimal is refused as it is typed, so the text stops at 18000.50 and is not rounded
  // up to 18000.51.
  typeHere(QStringLiteral("18000.505"));
  EXPECT_EQ(qobject_cast<QLineEdit*>(focused())->text(), QStringLiteral("18000.50"));
  // Enter in the last field saves, where in the two fields before it moved on.
  press(Qt::Key_Return);
  EXPECT_EQ(topDialog(), nullptr);
  EXPECT_EQ(snackText(), QStringLiteral("Dua Noor added successfully"));
  ASSERT_EQ(state().getActiveEmployees().size(), 1);
  EXPECT_EQ(state().getActiveEmployees()[0].phone, QStringLiteral("0300-1"));
  // 18000.5 has an exact binary form, so comparing doubles with == is sound here.
  EXPECT_EQ(state().getActiveEmployees()[0].monthlySalary, 18000.5);

  page->setFocus();
  press(Qt::Key_N, Qt::ControlModifier);
  ASSERT_EQ(dialogTitle(), QStringLiteral("Add Employee"));
  typeHere(QStringLiteral("Eman"));
  press(Qt::Key_Escape);
  EXPECT_EQ(topDialog(), nullptr);
  EXPECT_EQ(navigator_->top()->content(), page) << "Esc closes the dialog, not the page";
  EXPECT_EQ(state().getActiveEmployees().size(), 1);
}

TEST_F(StaffKeyboardTest, TheCalendarTheOverrideAndTheSalaryButtonWithKeysOnly) {
  const Employee ali = addEmployee(QStringLiteral("Ali"), std::nullopt, 31000);
  // This one day is what the salary button pays at the end: 31000 over 31 days is 1000.
  markOn(ali, 2025, 3, 11, QStringLiteral("present"));
  EmployeeAttendancePage* page = openAttendance(ali);
  page->calendar()->setFocus();
  processEvents();
  EXPECT_EQ(page->calendar()->selectedDay(), 12) << "today is selected";
  press(Qt::Key_Left);
  // Left goes from the 12th to the 11th, and Up goes back one week to the 4th.
  press(Qt::Key_Up);
  EXPECT_EQ(page->calendar()->selectedDay(), 4);
  press(Qt::Key_Return);
  ASSERT_EQ(dialogTitle(), QStringLiteral("Mark Attendance"));
  EXPECT_EQ(fieldName(), QStringLiteral("statusChoice"));
  press(Qt::Key_Tab);
  EXPECT_EQ(focused()->property("status").toString(), QStringLiteral("absent"));
  press(Qt::Key_Return);
  ASSERT_EQ(dialogTitle(), QStringLiteral("Admin Override Required"));
  EXPECT_EQ(fieldName(), QStringLiteral("overrideReasonField"));
  typeHere(QStringLiteral("Register was late"));
  // Enter confirms the dialog from inside a multi-line text field, where it would normally start a
  // new line.
  press(Qt::Key_Return);
  EXPECT_EQ(snackText(), QStringLiteral("Marked Ali as absent"));
  EXPECT_EQ(page->calendar()->day(4)->status, QStringLiteral("absent"));
  // After both dialogs the focus is back on the calendar with the same day selected, so the arrows
  // can carry on from the 4th.
  EXPECT_EQ(fieldName(), QStringLiteral("attendanceCalendar"));
  EXPECT_EQ(page->calendar()->selectedDay(), 4);

  press(Qt::Key_PageUp);
  EXPECT_EQ(page->monthTitle(), QStringLiteral("February 2025"));
  press(Qt::Key_PageDown);
  // The first PageDown returns from February to March, and this second one has to leave the page
  // where it is.
  press(Qt::Key_PageDown);
  EXPECT_EQ(page->monthTitle(), QStringLiteral("March 2025")) << "no month after the current one";

  setToday(2025, 3, 31);
  press(Qt::Key_F5);
  // Gives Tab a known place to start from after the refresh.
  page->calendar()->setFocus();
  ASSERT_TRUE(tabTo(QStringLiteral("salaryActionButton")));
  EXPECT_EQ(qobject_cast<QPushButton*>(focused())->text(), QStringLiteral("Pay Salary"));
  press(Qt::Key_Space);
  // The 11th is the one day that counts. The absence on the 4th and the unmarked days add nothing.
  EXPECT_EQ(snackText(), QStringLiteral("Paid Rs. 1000.00 successfully"));
}

TEST_F(StaffKeyboardTest, ThePastMonthsWithKeysOnly) {
  // 31000 over January's 31 days: 1000 a day.
  const Employee ali = addEmployee(QStringLiteral("Ali"), std::nullopt, 31000);
  markOn(ali, 2025, 1, 6, QStringLiteral("present"), QStringLiteral("seed"));
  markOn(ali, 2025, 2, 3, QStringLiteral("present"), QStringLiteral("seed"));
  // closeSalaryMonth() takes the month before the year, while getSalaryMonth() takes the year
  // first. Both are plain numbers, so check the order when adding a call.
  state().closeSalaryMonth(ali.employeeId, 1, 2025);
  state().closeSalaryMonth(ali.employeeId, 2, 2025);
  EmployeeAttendancePage* page = openAttendance(ali);
  page->calendar()->setFocus();
  processEvents();
  ASSERT_TRUE(tabTo(QStringLiteral("pastSalaryMonths")));
  PastSalaryMonthsList* list = page->pastMonthsList();
  const auto current = [list] {
    return list->currentIndex().data(SalaryMonthListModel::PeriodRole).toString();
  };
  EXPECT_EQ(current(), QStringLiteral("February 2025")) << "newest first";
  press(Qt::Key_Down);
  EXPECT_EQ(current(), QStringLiteral("January 2025"));
  press(Qt::Key_Return);
  EXPECT_EQ(dialogTitle(), QStringLiteral("January 2025"));
  press(Qt::Key_Escape);
  EXPECT_EQ(topDialog(), nullptr);
  // The row stays on January through the dialog, and Ctrl+P pays the month of the current row.
  list->setFocus();
  processEvents();
  press(Qt::Key_P, Qt::ControlModifier);
  // The amount also tells which month was paid: one day of February would be 31000 / 28, or
  // 1107.14.
  EXPECT_EQ(snackText(), QStringLiteral("Paid Rs. 1000.00 successfully")) << "January's one day";
  EXPECT_EQ(state().getSalaryMonth(ali.employeeId, 2025, 1)->status, QStringLiteral("paid"));
  EXPECT_EQ(state().getSalaryMonth(ali.employeeId, 2025, 2)->status, QStringLiteral("pending"));
}

}  // namespace
