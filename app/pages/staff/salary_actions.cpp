/*
 * Carries out payments, payment reversals and the closing of a salary month for the employee shown
 * on a page. The two payment functions run straight through: check, mark the page busy, fetch or
 * create the stored month, write to the state, report. The other two are coroutines that stay busy
 * while a question is open, then check the page and the right again before changing anything. The
 * page's busy flag is the shared lock between them, so each action tests it before taking it.
 */
#include "pages/staff/salary_actions.h"

#include <QPointer>

#include "access_control/application/permission_service.h"
#include "core/detached.h"
#include "models/employee/staff_calendar.h"
#include "pages/staff/employee_attendance_page.h"
#include "pages/staff/staff_messages.h"
#include "state/app_state.h"
#include "viewmodels/salary_month_view.h"
#include "viewmodels/staff_texts.h"
#include "widgets/dialog_route.h"

namespace {
// Read from the permission service at each call and not kept, so a right withdrawn while a
// question is open is noticed.
bool maySalary() {
  return PermissionService::instance().state().can(QStringLiteral("salary.process"));
}

// The page is busy for the life of this object.
class BusyScope {
 public:
  // The page must not be null here, and callers test isBusy() first, because the flag is simply
  // set and cleared and does not count nested scopes.
  explicit BusyScope(EmployeeAttendancePage* page) : page_(page) { page_->setBusy(true); }
  ~BusyScope() {
    // The page can be destroyed while a coroutine waits inside the scope; the QPointer is then
    // null and there is nothing to release.
    if (page_) page_->setBusy(false);
  }
  // A copy would clear the busy flag when it ended, while the first scope was still running.
  BusyScope(const BusyScope&) = delete;
  BusyScope& operator=(const BusyScope&) = delete;

 private:
  QPointer<EmployeeAttendancePage> page_;
};

bool mayPayNow(EmployeeAttendancePage* page, int year, int month) {
  // A null page, a busy page and a missing right are refused silently; only a month that has not
  // ended gets a message.
  if (!page || page->isBusy() || !maySalary()) return false;
  if (!SalaryMonthView::isMonthEnded(year, month, page->today())) {
    showStaffMessage(page, QObject::tr("Payment locked until month ends"));
    return false;
  }
  return true;
}

// The stored month, closed first when there is none.
EmployeeSalaryMonth storedMonth(const QString& employeeId, int year, int month) {
  AppState& app = AppState::instance();
  if (std::optional<EmployeeSalaryMonth> stored = app.getSalaryMonth(employeeId, year, month)) {
    return *stored;
  }
  // Closing takes the month before the year, the reverse of the lookup above. Both are plain
  // integers, so the compiler would not notice a swap. Callers run this inside their try block so
  // that a failed close is reported too.
  return app.closeSalaryMonth(employeeId, month, year);
}
}  // namespace

void payFullSalary(EmployeeAttendancePage* page, int year, int month) {
  if (!mayPayNow(page, year, month)) return;
  BusyScope busy(page);
  // The page may be gone once the state calls return, so messages go through this pointer. It and
  // the busy scope stand outside the try block and are still valid in the handler.
  QPointer<EmployeeAttendancePage> self(page);
  try {
    const EmployeeSalaryMonth stored = storedMonth(page->employee().employeeId, year, month);
    AppState::instance().markSalaryAsPaid(stored.salaryMonthId);
    if (self) {
      showStaffMessage(
          self,
          QObject::tr("Paid %1 successfully").arg(StaffTexts::rupees(stored.calculatedSalary)),
          StaffTexts::kPresentGreen);
    }
  } catch (const std::exception& error) {
    if (self) showStaffError(self, error);
  }
}

// Works like payFullSalary but records only the difference. With 9107 calculated and 4000 already
// paid, it records 5107.
void payRemainingSalary(EmployeeAttendancePage* page, int year, int month) {
  if (!mayPayNow(page, year, month)) return;
  BusyScope busy(page);
  QPointer<EmployeeAttendancePage> self(page);
  try {
    const EmployeeSalaryMonth stored = storedMonth(page->employee().employeeId, year, month);
    // Exactly what is owed, to the last paisa; the state refuses a month with nothing owed.
    const double amount = stored.calculatedSalary - stored.paidAmount;
    AppState::instance().recordSalaryPayment(stored.salaryMonthId, amount);
    if (self) {
      showStaffMessage(
          self, QObject::tr("Paid remaining %1 successfully").arg(StaffTexts::rupees(amount)),
          StaffTexts::kPresentGreen);
    }
  } catch (const std::exception& error) {
    if (self) showStaffError(self, error);
  }
}

void confirmReversePayment(EmployeeAttendancePage* page, int year, int month) {
  if (!page || page->isBusy() || !maySalary()) return;
  // Page, year and month are parameters and not captures, so they live in the coroutine's frame
  // across the wait.
  detached([](QPointer<EmployeeAttendancePage> page, int year, int month) -> QCoro::Task<> {
    BusyScope busy(page);
    const bool yes = co_await confirmDialog(
        page, QObject::tr("Reverse Payment?"),
        QObject::tr("This will reset all payment for this month. Are you sure?"), QObject::tr("No"),
        QObject::tr("Yes"));
    // Anything may have changed while the question was open, so the answer alone is not enough:
    // the page must still exist and the right still be held.
    if (!yes || !page || !maySalary()) co_return;
    AppState& app = AppState::instance();
    const std::optional<EmployeeSalaryMonth> stored =
        app.getSalaryMonth(page->employee().employeeId, year, month);
    // Unlike the payments, a reversal does not close a missing month to create one; it reports
    // that there is nothing to reverse.
    if (!stored) {
      showStaffMessage(page, QObject::tr("No payment recorded for this month yet"),
                       StaffTexts::kHalfDayOrange);
      co_return;
    }
    try {
      app.resetSalaryPayment(stored->salaryMonthId);
    } catch (const std::exception& error) {
      if (page) showStaffError(page, error);
      co_return;
    }
    if (page) {
      showStaffMessage(page, QObject::tr("Payment reversed successfully"),
                       StaffTexts::kHalfDayOrange);
    }
  }(QPointer<EmployeeAttendancePage>(page), year, month));
}

void confirmCloseSalaryMonth(EmployeeAttendancePage* page) {
  if (!page || page->isBusy() || !maySalary()) return;
  detached([](QPointer<EmployeeAttendancePage> page) -> QCoro::Task<> {
    BusyScope busy(page);
    // The month is read once, before the question, so the month named in the text is the one that
    // gets closed even if the page's selection changes meanwhile.
    const QDate month = page->selectedMonth();
    const bool yes = co_await confirmDialog(
        page, QObject::tr("Close Salary Month?"),
        QObject::tr("This will calculate salary for %1. Make sure all attendance is marked "
                    "before closing.")
            .arg(StaffCalendar::monthName(month.month()) + QLatin1Char(' ') +
                 QString::number(month.year())),
        QObject::tr("Cancel"), QObject::tr("Close Month"));
    if (!yes || !page || !maySalary()) co_return;
    try {
      AppState::instance().closeSalaryMonth(page->employee().employeeId, month.month(),
                                            month.year());
    } catch (const std::exception& error) {
      if (page) showStaffError(page, error);
      co_return;
    }
    if (page) showStaffMessage(page, QObject::tr("Salary month closed successfully"));
  }(QPointer<EmployeeAttendancePage>(page)));
}
