// The employee list and the employee dialog as a person sees them: empty states by right,
// search, figures, columns, marking present and its refusal, deleting with what it removes,
// and a dialog that keeps its input on a refusal.
#include <QClipboard>

#include "staff/staff_screens_fixture.h"
#include "widgets/add_employee_dialog.h"
#include "widgets/employee_empty_state.h"

namespace {

// Works on the list through its model, its delegate and mouse clicks, then checks the message
// shown, the figures in the header and the stored employees. Rows are found again by name for each
// step, because marking, adding and deleting can change the model and leave an old index stale.
// Rights are changed in two ways: publish() lets the screen follow the new set, while editing the
// granted set alone leaves the screen as it was, so that the state's own refusal can be reached.
class StaffListTest : public StaffScreensTest {
 protected:
  // The names in the order of the model's rows, so a comparison checks the sorting as well as the
  // filter.
  static QStringList names(EmployeePage* page) {
    QStringList list;
    for (int row = 0; row < page->model()->rowCount(); ++row) {
      list << page->model()->index(row).data(EmployeeListModel::NameRole).toString();
    }
    return list;
  }
  static QModelIndex rowOf(EmployeePage* page, const QString& name) {
    for (int row = 0; row < page->model()->rowCount(); ++row) {
      const QModelIndex index = page->model()->index(row);
      if (index.data(EmployeeListModel::NameRole).toString() == name) return index;
    }
    // An invalid index gives empty data, which reads as false or as an empty string. A check that
    // expects false therefore also passes when the row is not there.
    return {};
  }
  static void clickPart(EmployeePage* page, const QModelIndex& index,
                        EmployeeCardDelegate::Part part) {
    // The parts of a card are areas known to the delegate, not child widgets, so the click is
    // aimed at a rectangle in the viewport. A part that cannot be clicked has an invalid one.
    const QRect rect = page->delegate()->hitRect(index, part);
    ASSERT_TRUE(rect.isValid());
    QTest::mouseClick(page->grid()->viewport(), Qt::LeftButton, {}, rect.center());
    processEvents();
  }
  // Null when no dialog is open or when the top one is of another kind. It is asked again after
  // each save, which is how the tests tell a dialog that stayed from one that closed.
  AddEmployeeDialog* dialog() const { return qobject_cast<AddEmployeeDialog*>(topDialog()); }
};

TEST_F(StaffListTest, EmptyStatesFollowTheCreateRightAndTheSearch) {
  EmployeePage* page = openList();
  EXPECT_EQ(page->emptyState()->title(), QStringLiteral("No Employees Yet"));
  EXPECT_EQ(page->emptyState()->message(),
            QStringLiteral("Add your first employee to start tracking attendance and salary."));
  EXPECT_TRUE(page->emptyState()->actionButton()->isVisible());
  EXPECT_TRUE(page->addButton()->isVisible());

  // Without the create right the text stays the same, but both ways to add an employee disappear.
  publish({"employees.update", "attendance.mark"});
  processEvents();
  EXPECT_EQ(page->emptyState()->title(), QStringLiteral("No Employees Yet"));
  EXPECT_FALSE(page->emptyState()->actionButton()->isVisible());
  EXPECT_FALSE(page->addButton()->isVisible());

  publish(kAllStaff);
  addEmployee(QStringLiteral("Ali"));
  processEvents();
  EXPECT_FALSE(page->emptyState()->isVisible());
  // The create right is back by now, so the button missing below is due to the search and not to
  // the rights.
  QTest::keyClicks(page->searchField(), QStringLiteral("zzz"));
  processEvents();
  EXPECT_EQ(page->emptyState()->title(), QStringLiteral("No Results"));
  EXPECT_EQ(page->emptyState()->message(), QStringLiteral("No employees match your search."));
  EXPECT_FALSE(page->emptyState()->actionButton()->isVisible());
}

TEST_F(StaffListTest, SearchFiguresAndColumns) {
  const Employee asad = addEmployee(QStringLiteral("Asad Khan"), QStringLiteral("0300-555"));
  addEmployee(QStringLiteral("bilal"));
  const Employee rich = addEmployee(QStringLiteral("Chand"), std::nullopt, 400000);
  state().markAttendanceToday(asad.employeeId);
  state().markAttendanceToday(rich.employeeId);
  // 400000 over March's 31 days for one day present; 12345.6 of it paid.
  state().recordSalaryPayment(state().getSalaryMonth(rich.employeeId, 2025, 3)->salaryMonthId,
                              12345.6);
  EmployeePage* page = openList();
  EXPECT_EQ(page->figureText(QStringLiteral("Total Employees")), QStringLiteral("3"));
  EXPECT_EQ(page->figureText(QStringLiteral("Present Today")), QStringLiteral("2"));
  EXPECT_EQ(page->figureText(QStringLiteral("Salaries Paid")), QStringLiteral("12346"));

  const QModelIndex card = rowOf(page, QStringLiteral("Asad Khan"));
  EXPECT_EQ(card.data(EmployeeListModel::PhoneLineRole), QStringLiteral("0300-555"));
  // No salary was passed for Asad, so the 30000 is the default of addEmployee().
  EXPECT_EQ(card.data(EmployeeListModel::SalaryLineRole), QStringLiteral("Salary: 30000"));
  EXPECT_EQ(card.data(EmployeeListModel::PresentChipRole), QStringLiteral("1 P"));
  EXPECT_TRUE(card.data(EmployeeListModel::MarkedRole).toBool());
  EXPECT_EQ(rowOf(page, QStringLiteral("bilal")).data(EmployeeListModel::PhoneLineRole),
            QStringLiteral("No phone"));

  const struct {
    QString query;
    QStringList names;
  } searches[] = {
      {"BIL", {"bilal"}}, {"555", {"Asad Khan"}}, {"", {"Asad Khan", "Chand", "bilal"}}};
  for (const auto& search : searches) {
    page->searchField()->setText(search.query);
    processEvents();
    EXPECT_EQ(names(page), search.names) << search.query.toStdString();
  }

  const struct {
    int width, columns;
    bool sideBySide;
  } widths[] = {
      {1280, 3, true}, {1100, 3, true}, {1099, 2, false}, {800, 2, false}, {420, 1, false}};
  for (const auto& w : widths) {
    window_->resize(w.width, 800);
    processEvents();
    EXPECT_EQ(page->columns(), w.columns) << w.width;
    EXPECT_EQ(page->headerSideBySide(), w.sideBySide) << w.width;
    // Every card of a row lies side by side, each 154 high.
    const QRect first = page->grid()->visualRect(page->model()->index(0));
    // The last card of the first row. With three columns this is index 2, so the test needs at
    // least three employees.
    const QRect last = page->grid()->visualRect(page->model()->index(w.columns - 1));
    EXPECT_EQ(first.height(), 154);
    EXPECT_EQ(first.top(), last.top()) << w.width;
  }
}

TEST_F(StaffListTest, MarkingPresentAndItsRefusal) {
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  EmployeePage* page = openList();
  clickPart(page, rowOf(page, QStringLiteral("Ali")), EmployeeCardDelegate::Part::mark);
  EXPECT_EQ(snackText(), QStringLiteral("Ali marked present for today"));
  EXPECT_TRUE(rowOf(page, QStringLiteral("Ali")).data(EmployeeListModel::MarkedRole).toBool());
  EXPECT_EQ(page->figureText(QStringLiteral("Present Today")), QStringLiteral("1"));

  const Employee bina = addEmployee(QStringLiteral("Bina"));
  // Removed without publishing, so the strip still takes the click and the refusal has to come
  // from the state.
  permissions.granted.remove(QStringLiteral("attendance.mark"));  // the state refuses
  clickPart(page, rowOf(page, QStringLiteral("Bina")), EmployeeCardDelegate::Part::mark);
  EXPECT_EQ(
      snackText(),
      QStringLiteral("Error: You do not have permission to do this. Ask the owner for access."));
  EXPECT_FALSE(state().isAttendanceMarkedToday(bina.employeeId));

  // Only the create right is left, so the card loses its mark strip and its menu has no items.
  publish({"employees.create"});  // the screen shows the strip disabled
  EXPECT_FALSE(
      rowOf(page, QStringLiteral("Bina")).data(EmployeeListModel::MarkEnabledRole).toBool());
  // Disabled means that there is nothing to hit, not just a strip painted grey.
  EXPECT_FALSE(page->delegate()
                   ->hitRect(rowOf(page, QStringLiteral("Bina")), EmployeeCardDelegate::Part::mark)
                   .isValid());
  EXPECT_TRUE(rowOf(page, QStringLiteral("Bina"))
                  .data(EmployeeListModel::MenuItemsRole)
                  .toStringList()
                  .isEmpty());
  Q_UNUSED(ali);
}

TEST_F(StaffListTest, DeletingSaysWhatLeavesTheBooks) {
  const Employee ali = addEmployee(QStringLiteral("Ali"));
  state().markAttendanceToday(ali.employeeId);
  // A payment is needed for the dialog to have a sum to warn about, and for the last check to show
  // that the figure falls from 500 to 0.
  state().recordSalaryPayment(state().getSalaryMonth(ali.employeeId, 2025, 3)->salaryMonthId, 500);
  EmployeePage* page = openList();
  EXPECT_EQ(
      rowOf(page, QStringLiteral("Ali")).data(EmployeeListModel::MenuItemsRole).toStringList(),
      (QStringList{"Edit", "Delete"}));
  clickPart(page, rowOf(page, QStringLiteral("Ali")), EmployeeCardDelegate::Part::menu);
  triggerPopup(QStringLiteral("Delete"));
  EXPECT_EQ(dialogTitle(), QStringLiteral("Delete Employee?"));
  EXPECT_EQ(dialogText(),
            QStringLiteral("Are you sure you want to delete Ali? Their attendance and salary "
                           "history will be removed from the app. Salaries paid to them "
                           "(Rs. 500.00) will no longer count in Salaries Paid."));
  pressDialogButton(QStringLiteral("Cancel"));
  EXPECT_TRUE(state().getEmployeeById(ali.employeeId));

  // The popup closed when its action was chosen, so the menu is opened again for the second try.
  clickPart(page, rowOf(page, QStringLiteral("Ali")), EmployeeCardDelegate::Part::menu);
  triggerPopup(QStringLiteral("Delete"));
  pressDialogButton(QStringLiteral("Delete"));
  EXPECT_EQ(snackText(), QStringLiteral("Ali deleted"));
  EXPECT_EQ(page->emptyState()->title(), QStringLiteral("No Employees Yet"));
  EXPECT_EQ(page->figureText(QStringLiteral("Salaries Paid")), QStringLiteral("0"));
}

TEST_F(StaffListTest, TheDialogKeepsItsInputOnARefusalAndEditsToTheCent) {
  addEmployee(QStringLiteral("Ali"), QStringLiteral("0300"), 15000);
  EmployeePage* page = openList();
  QTest::mouseClick(page->addButton(), Qt::LeftButton);
  processEvents();
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialogTitle(), QStringLiteral("Add Employee"));
  // Differs from the stored "Ali" in case only, which is enough for it to count as the same name
  // when it is saved below.
  QTest::keyClicks(dialog()->nameField(), QStringLiteral("ali"));
  QTest::keyClicks(dialog()->salaryField(), QStringLiteral("12.345"));
  // Each key is judged alone: the 5 would be a third decimal and is dropped, leaving 12.34.
  EXPECT_EQ(dialog()->salaryField()->text(), QStringLiteral("12.34"));
  QTest::keyClicks(dialog()->salaryField(), QStringLiteral("x"));
  EXPECT_EQ(dialog()->salaryField()->text(), QStringLiteral("12.34")) << "a letter is refused";
  // A figure past the ceiling stays as typed and Save refuses it, adding nobody.
  const std::pair<const char*, const char*> typedAndShown[] = {
      {"1e3", "13"}, {"99999999999999999999", "99999999999999999999"}};
  for (const auto& [typed, shown] : typedAndShown) {
    dialog()->salaryField()->clear();
    QTest::keyClicks(dialog()->salaryField(), QString::fromLatin1(typed));
    EXPECT_EQ(dialog()->salaryField()->text(), QString::fromLatin1(shown)) << typed;
  }
  // The name is a duplicate too, yet the message is about the amount, so the ceiling is checked
  // before the name.
  QTest::mouseClick(dialog()->saveButton(), Qt::LeftButton);
  processEvents();
  EXPECT_TRUE(snackText().endsWith(QStringLiteral("At most 1,000,000,000,000")))
      << snackText().toStdString();
  ASSERT_NE(dialog(), nullptr) << "the dialog stays";
  EXPECT_EQ(state().getActiveEmployees().size(), 1);
  dialog()->salaryField()->clear();
  QApplication::clipboard()->setText(QStringLiteral("15,000"));
  dialog()->salaryField()->setFocus();
  // Pasted text loses its thousands separator and is not refused whole. QKeySequence::Paste stands
  // for the platform's own paste keys.
  QTest::keySequence(dialog()->salaryField(), QKeySequence::Paste);
  EXPECT_EQ(dialog()->salaryField()->text(), QStringLiteral("15000"));

  QTest::mouseClick(dialog()->saveButton(), Qt::LeftButton);
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Error: Employee \"ali\" already exists"));
  ASSERT_NE(dialog(), nullptr) << "the dialog stays";
  EXPECT_EQ(dialog()->nameField()->text(), QStringLiteral("ali"));
  EXPECT_EQ(dialog()->salaryField()->text(), QStringLiteral("15000"));

  // An empty field, a lone point and zero all count as no salary. The name is still the duplicate,
  // so the required fields are also checked before it.
  for (const char* salary : {"", ".", "0"}) {
    dialog()->salaryField()->setText(QString::fromLatin1(salary));
    QTest::mouseClick(dialog()->saveButton(), Qt::LeftButton);
    processEvents();
    EXPECT_EQ(snackText(), QStringLiteral("Please fill required fields")) << salary;
    ASSERT_NE(dialog(), nullptr);
  }
  dialog()->nameField()->setText(QStringLiteral("Bina"));
  // A trailing point is accepted and read as 1500.
  dialog()->salaryField()->setText(QStringLiteral("1500."));
  QTest::mouseClick(dialog()->saveButton(), Qt::LeftButton);
  processEvents();
  EXPECT_EQ(dialog(), nullptr);
  EXPECT_EQ(snackText(), QStringLiteral("Bina added successfully"));
  // Bina is second, after Ali, who was there from the start.
  const Employee bina = state().getActiveEmployees()[1];
  EXPECT_EQ(bina.monthlySalary, 1500);
  EXPECT_EQ(bina.joinDate, clock.current) << "the join day is the state's today";
  // The phone field was left empty, which is stored as no phone and not as an empty text.
  EXPECT_FALSE(bina.phone);

  // Editing shows the salary as stored and an emptied phone removes it.
  page->editEmployee(state().getActiveEmployees()[0]);
  processEvents();
  ASSERT_NE(dialog(), nullptr);
  EXPECT_EQ(dialogTitle(), QStringLiteral("Edit Employee"));
  // The stored number is written with one decimal here, and the save below must read it back as
  // the same 15000.
  EXPECT_EQ(dialog()->salaryField()->text(), QStringLiteral("15000.0"));
  dialog()->phoneField()->clear();
  QTest::mouseClick(dialog()->saveButton(), Qt::LeftButton);
  processEvents();
  EXPECT_EQ(snackText(), QStringLiteral("Ali updated successfully"));
  EXPECT_FALSE(state().getActiveEmployees()[0].phone);
  EXPECT_EQ(state().getActiveEmployees()[0].monthlySalary, 15000);
}

// A label left on Qt's automatic text format treats text that looks like markup as rich text, so
// the tag in the name would vanish from the message. The test checks both the format and the full
// text, tag included.
TEST_F(StaffListTest, NamesFromSyncAreShownAsPlainText) {
  addEmployee(QStringLiteral("Ali <b>Khan"));
  EmployeePage* page = openList();
  // Called directly, since the wording of the message is under test and not the click.
  page->markPresent(state().getActiveEmployees().first());
  auto* label = SnackBarHelper::current()->findChild<QLabel*>();
  ASSERT_NE(label, nullptr);
  EXPECT_EQ(label->textFormat(), Qt::PlainText);
  EXPECT_EQ(label->text(), QStringLiteral("Ali <b>Khan marked present for today"));
}

}  // namespace
