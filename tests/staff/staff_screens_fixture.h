/*
 * Lets a test drive the staff pages as a person would and read back what they show. SetUp builds
 * the state, publishes the owner's rights, stops the clock at 12 March 2025 and puts a window with
 * a navigator on screen; a test then adds data, opens a page, and taps or chooses. The dialog
 * helpers all go through topDialog(), so they see just the top route. Helpers that click run the
 * event loop before returning, so the next line can read the result.
 */
#pragma once
// The staff screens over the real business state on a temporary store, in a fixed time zone
// with a movable clock: an owner with every staff right, a window with the shell's navigator,
// and helpers that read what a person sees and answer the dialogs on screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMainWindow>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QtTest/QTest>

#include "access_control/application/permission_service.h"
#include "pages/staff/employee_attendance_page.h"
#include "pages/staff/employee_page.h"
#include "state/support/state_fixture.h"
#include "support/image_checks.h"
#include "support/scoped_time_zone.h"
#include "widgets/attendance_calendar.h"
#include "widgets/employee_card.h"
#include "widgets/navigator.h"
#include "widgets/salary_summary_card.h"
#include "widgets/snack_bar_helper.h"

inline const QStringList kAllStaff{"employees.create", "employees.update", "employees.delete",
                                   "attendance.mark", "salary.process"};

// A label without text still adds an entry to the join, so the result can hold extra spaces. With
// no bar shown the result is a null string.
inline QString snackText() {
  QWidget* bar = SnackBarHelper::current();
  if (!bar) return {};
  QStringList texts;
  for (QLabel* label : bar->findChildren<QLabel*>()) texts << label->text();
  return texts.join(QLatin1Char(' '));
}

class StaffScreensTest : public StateTest {
 protected:
  void SetUp() override {
    // The zone comes first and TearDown drops it last, so every local date made in between is read
    // in London time.
    zone_ = std::make_unique<ScopedTimeZone>("Europe/London");
    StateTest::SetUp();
    PermissionService::resetForTests();
    bindOwner();
    grant({"employees.create", "employees.update", "employees.delete", "attendance.mark",
           "salary.process"});
    publish(kAllStaff);
    setToday(2025, 3, 12);
    window_ = std::make_unique<QMainWindow>();
    // Made without a parent because setCentralWidget hands it to the window, which deletes it.
    navigator_ = new Navigator;
    window_->setCentralWidget(navigator_);
    setAppNavigator(navigator_);
    window_->resize(1280, 800);
    window_->show();
    navigator_->push(new QLabel(QStringLiteral("home")));
  }
  void TearDown() override {
    // The bar is closed while its window still exists, and the app-wide navigator pointer is
    // cleared before window_.reset() deletes the navigator it points to.
    SnackBarHelper::close();
    setAppNavigator(nullptr);
    window_.reset();
    PermissionService::resetForTests();
    StateTest::TearDown();
    zone_.reset();
  }

  // Replaces the whole set of rights and does not add to it, so a shorter list takes rights away
  // from the owner.
  void publish(const QStringList& keys) {
    PermissionService::instance().stateNotifier().setValue(
        PermissionState::authenticated(kOwner, PermissionSet(keys), {}, 1));
    processEvents();
  }
  // Moves the clock and runs no events, so call it before opening a page that should show the new
  // day.
  void setToday(int year, int month, int day, int hour = 10) {
    clock.current = DateTime::local(year, month, day, hour, 0);
  }

  // The default join date, 6 January 2025, lies before the February and March days that tests
  // mark.
  Employee addEmployee(const QString& name, std::optional<QString> phone = std::nullopt,
                       double salary = 30000, DateTime joined = DateTime::local(2025, 1, 6)) {
    Employee employee;
    employee.name = name;
    employee.phone = std::move(phone);
    employee.monthlySalary = salary;
    employee.joinDate = joined;
    state().addEmployee(employee);
    processEvents();
    // Takes the new employee to be the last in the list and returns a copy, which later changes to
    // the state do not reach.
    return *state().getEmployeeById(state().employees().last().employeeId);
  }
  // Goes straight to the state, past the page and its dialogs, and runs no events itself.
  AttendanceRecord markOn(const Employee& e, int year, int month, int day, const QString& status,
                          std::optional<QString> reason = std::nullopt) {
    return state().markAttendanceForDate(DateTime::local(year, month, day), e.employeeId, reason,
                                         status);
  }

  EmployeePage* openList() {
    auto* page = new EmployeePage;
    navigator_->push(page);
    processEvents();
    return page;
  }
  EmployeeAttendancePage* openAttendance(const Employee& e) {
    auto* page = new EmployeeAttendancePage(e);
    navigator_->push(page);
    processEvents();
    return page;
  }

  // The card of the top dialog route, or none.
  QWidget* topDialog() const {
    Route* top = navigator_->top();
    return top && top->kind() == Route::Kind::dialog ? top->content() : nullptr;
  }
  // Empty both without a dialog and without a title label, so comparing titles also checks that a
  // dialog is open.
  QString dialogTitle() const {
    QWidget* dialog = topDialog();
    auto* title = dialog ? dialog->findChild<QLabel*>(QStringLiteral("dialogTitle")) : nullptr;
    return title ? title->text() : QString();
  }
  QString dialogText() const {
    QWidget* dialog = topDialog();
    auto* text = dialog ? dialog->findChild<QLabel*>(QStringLiteral("dialogText")) : nullptr;
    return text ? text->text() : QString();
  }
  // Clicks the dialog's button with that text.
  void pressDialogButton(const QString& text) {
    // A failed assert leaves this helper but not the test that called it, which goes on to its
    // next line.
    QWidget* dialog = topDialog();
    ASSERT_NE(dialog, nullptr) << "no dialog for " << text.toStdString();
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
      if (button->text() == text && button->isVisible()) {
        QTest::mouseClick(button, Qt::LeftButton);
        processEvents();
        // Stops right after the click, as the click may close the dialog and delete the other
        // buttons in the list.
        return;
      }
    }
    ADD_FAILURE() << "no button " << text.toStdString() << " in " << dialogTitle().toStdString();
  }
  QPushButton* statusChoice(const QString& status) const {
    QWidget* dialog = topDialog();
    if (!dialog) return nullptr;
    for (QPushButton* button : dialog->findChildren<QPushButton*>(QStringLiteral("statusChoice"))) {
      // Matches the stored status value, such as "half_day", and not the words on the button.
      if (button->property("status").toString() == status) return button;
    }
    return nullptr;
  }
  // The day is counted in the month the calendar is showing.
  static void tapDay(EmployeeAttendancePage* page, int day) {
    AttendanceCalendar* calendar = page->calendar();
    QTest::mouseClick(calendar, Qt::LeftButton, {}, calendar->cellRect(day).center());
    processEvents();
  }
  // Chooses a status in the open sheet, and gives a reason when an override is asked.
  void choose(const QString& status, const QString& reason = {}) {
    QPushButton* choice = statusChoice(status);
    ASSERT_NE(choice, nullptr) << dialogTitle().toStdString();
    QTest::mouseClick(choice, Qt::LeftButton);
    processEvents();
    // Without an override question the reason is ignored. With one, topDialog() is asked again
    // because the top dialog has changed since the choice was found.
    if (dialogTitle() == QStringLiteral("Admin Override Required")) {
      auto* field = topDialog()->findChild<QPlainTextEdit*>(QStringLiteral("overrideReasonField"));
      ASSERT_NE(field, nullptr);
      field->setPlainText(reason);
      pressDialogButton(QStringLiteral("Confirm Override"));
    }
  }
  // Null when no popup is open or when the open one is not a menu.
  QMenu* openPopup() const { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); }
  void triggerPopup(const QString& text) {
    QMenu* menu = openPopup();
    ASSERT_NE(menu, nullptr);
    for (QAction* action : menu->actions()) {
      if (action->text() == text) {
        action->trigger();
        menu->close();
        processEvents();
        return;
      }
    }
    ADD_FAILURE() << "no menu item " << text.toStdString();
  }

  void screenshot(QWidget* widget, const QString& name) {
    processEvents();
    const QImage image = widget->grab().toImage();
    // An expectation and not an assert, so a flat picture is still saved and can be looked at.
    EXPECT_FALSE(isFlat(image)) << name.toStdString();
    QDir().mkpath(QStringLiteral(QUORVANE_SCREENSHOT_DIR));
    EXPECT_TRUE(image.save(QStringLiteral(QUORVANE_SCREENSHOT_DIR "/") + name + ".png"));
  }

  std::unique_ptr<ScopedTimeZone> zone_;
  std::unique_ptr<QMainWindow> window_;
  Navigator* navigator_ = nullptr;
};
