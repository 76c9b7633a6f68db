#pragma once
// Which salary month the attendance page shows and what its card offers: the month shown, the
// month-ended lock, the card's one action and its texts, the past months, the page menu and
// the month navigation. "Today" is handed in, so the rules read one clock.

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "models/employee/employee.h"
#include "models/employee/employee_salary_month.h"

enum class SalaryCardAction { pay, payRemaining, reverse, locked };

namespace SalaryMonthView {
bool isCurrentMonth(int year, int month, const QDate& today);
// Payment unlocks on the month's last local day; earlier months are ended, later ones not.
bool isMonthEnded(int year, int month, const QDate& today);

// The month the card shows: the stored month when there is one; otherwise, for the current
// month only, the live month (counted as the stored one would be); otherwise none.
std::optional<EmployeeSalaryMonth> shownMonth(int year, int month, const QDate& today,
                                              const std::optional<EmployeeSalaryMonth>& stored,
                                              const std::optional<EmployeeSalaryMonth>& live);

// The unstored running month of the employee as of `today`, from the month's records.
EmployeeSalaryMonth liveMonth(const Employee& employee, const QDate& today,
                              const QList<AttendanceRecord>& records);

// The payment status a person sees: it follows what was paid, so a month with nothing paid
// is "pending" even where its stored status says "paid" for a salary of 0. A status other
// than the three is shown as stored.
QString shownPaymentStatus(const EmployeeSalaryMonth& month);

// The card's action for the status it shows (shownPaymentStatus): nothing paid pays, part paid
// pays the rest, all paid reverses; a month not yet ended is locked.
SalaryCardAction cardAction(const QString& shownStatus, bool monthEnded);
// What is still owed; a remainder within the money tolerance is nothing.
double remainder(const EmployeeSalaryMonth& month);
// "Pay Remaining " and the remainder as the card's rows show money ("Rs. 12.50").
QString payRemainingLabel(const EmployeeSalaryMonth& month);

// Stored, live months before the current month, newest first.
QList<EmployeeSalaryMonth> pastMonths(const QList<EmployeeSalaryMonth>& months, const QDate& today);

// "Close Month" stands in the menu while no salary month is shown and the month does not end
// before the employee joined.
bool offersCloseMonth(int year, int month, bool monthShown, const QDate& joinDay);
// The page menu's values in order: "edit" with the update right, "close_month" with the
// salary right while offered. An empty list means no menu button.
QStringList menuItems(bool mayUpdate, bool mayProcessSalary, bool closeOffered);

// The 1st of the month before; no lower limit.
QDate previousMonth(const QDate& firstOfSelected);
// The 1st of the month after, but never past the current month.
QDate nextMonth(const QDate& firstOfSelected, const QDate& today);
}  // namespace SalaryMonthView

// The month picker: from January two years back to the current month. Changing the year
// moves the selected month into the allowed range, so the result is never a greyed month.
class MonthPickerRules {
 public:
  MonthPickerRules(const QDate& initial, const QDate& today);

  int year() const { return year_; }
  int month() const { return month_; }
  QDate firstDate() const { return first_; }
  QDate lastDate() const { return last_; }
  bool canPreviousYear() const { return first_.year() < year_; }
  bool canNextYear() const { return year_ < last_.year(); }
  bool isDisabled(int month) const;
  void previousYear();
  void nextYear();
  // Refused (false) for a greyed month.
  bool select(int month);
  // The 1st of the selected month.
  QDate result() const { return QDate(year_, month_, 1); }

 private:
  void clampMonth();

  QDate first_;
  QDate last_;
  int year_;
  int month_;
};
