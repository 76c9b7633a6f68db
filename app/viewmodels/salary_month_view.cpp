/*
 * Answers what a salary card shows and offers for a month, using only the dates and records passed
 * in. The status, the action and the label all rest on remainder, so a debt within the money
 * tolerance counts as settled throughout. shownPaymentStatus turns the paid amount into a status,
 * and cardAction combines that status with the result of isMonthEnded. MonthPickerRules is
 * separate: it holds a selected year and month and pulls the month back into range after each year
 * change.
 */
#include "viewmodels/salary_month_view.h"

#include <algorithm>

#include "models/employee/salary_month_count.h"
#include "viewmodels/staff_texts.h"

namespace SalaryMonthView {

bool isCurrentMonth(int year, int month, const QDate& today) {
  return year == today.year() && month == today.month();
}

// The year decides before the month, so December 2023 is ended in January 2024 although 12 is
// greater than 1. In the current month only the last day counts: April is open on the 29th and
// ended on the 30th.
bool isMonthEnded(int year, int month, const QDate& today) {
  if (year != today.year()) return year < today.year();
  if (month != today.month()) return month < today.month();
  return today.day() == today.daysInMonth();
}

std::optional<EmployeeSalaryMonth> shownMonth(int year, int month, const QDate& today,
                                              const std::optional<EmployeeSalaryMonth>& stored,
                                              const std::optional<EmployeeSalaryMonth>& live) {
  if (stored) return stored;
  if (isCurrentMonth(year, month, today)) return live;
  return std::nullopt;
}

EmployeeSalaryMonth liveMonth(const Employee& employee, const QDate& today,
                              const QList<AttendanceRecord>& records) {
  const int year = today.year();
  const int month = today.month();
  return SalaryMonthCount::make(
      employee, year, month,
      SalaryMonthCount::count(employee, year, month, records,
                              SalaryMonthCount::runningLastDay(employee, year, month, today)));
}

QString shownPaymentStatus(const EmployeeSalaryMonth& month) {
  const QString& status = month.status;
  if (status != QLatin1String("pending") && status != QLatin1String("partial") &&
      status != QLatin1String("paid")) {
    return status;
  }
  // The negated comparison also makes a paid amount that is not a number "pending". This test has
  // to precede the remainder, which is 0 for a salary of 0 and would give "paid".
  if (!(month.paidAmount > EmployeeSalaryMonth::kMoneyTolerance)) return QStringLiteral("pending");
  if (remainder(month) > 0) return QStringLiteral("partial");
  return QStringLiteral("paid");
}

SalaryCardAction cardAction(const QString& shownStatus, bool monthEnded) {
  // The lock comes first, so a month still running stays locked even when it is already paid.
  if (!monthEnded) return SalaryCardAction::locked;
  if (shownStatus == QLatin1String("pending")) return SalaryCardAction::pay;
  if (shownStatus == QLatin1String("partial")) return SalaryCardAction::payRemaining;
  return SalaryCardAction::reverse;
}

double remainder(const EmployeeSalaryMonth& month) {
  // An overpaid month gives a negative difference, which is returned as 0.
  const double owed = month.calculatedSalary - month.paidAmount;
  return owed > EmployeeSalaryMonth::kMoneyTolerance ? owed : 0;
}

QString payRemainingLabel(const EmployeeSalaryMonth& month) {
  return QStringLiteral("Pay Remaining ") + StaffTexts::rupees(remainder(month));
}

QList<EmployeeSalaryMonth> pastMonths(const QList<EmployeeSalaryMonth>& months,
                                      const QDate& today) {
  QList<EmployeeSalaryMonth> past;
  for (const EmployeeSalaryMonth& month : months) {
    if (month.deleted) continue;
    if (month.year < today.year() || (month.year == today.year() && month.month < today.month())) {
      past.append(month);
    }
  }
  std::stable_sort(past.begin(), past.end(),
                   [](const EmployeeSalaryMonth& a, const EmployeeSalaryMonth& b) {
                     return a.year != b.year ? a.year > b.year : a.month > b.month;
                   });
  return past;
}

bool offersCloseMonth(int year, int month, bool monthShown, const QDate& joinDay) {
  if (monthShown) return false;
  // For a join day of 15 March, March is offered because it ends on the 31st, while February is
  // not.
  return SalaryMonthCount::monthEnd(year, month) >= joinDay;
}

QStringList menuItems(bool mayUpdate, bool mayProcessSalary, bool closeOffered) {
  QStringList items;
  if (mayUpdate) items << QStringLiteral("edit");
  if (mayProcessSalary && closeOffered) items << QStringLiteral("close_month");
  return items;
}

QDate previousMonth(const QDate& firstOfSelected) {
  // Counting from the 1st keeps the result on a 1st; a month back from 31 March would land on the
  // last day of February.
  const QDate first(firstOfSelected.year(), firstOfSelected.month(), 1);
  return first.addMonths(-1);
}

QDate nextMonth(const QDate& firstOfSelected, const QDate& today) {
  const QDate first(firstOfSelected.year(), firstOfSelected.month(), 1);
  // A month already past the current one is returned as its own 1st, not pulled back.
  if (first >= QDate(today.year(), today.month(), 1)) return first;
  return first.addMonths(1);
}

}  // namespace SalaryMonthView

// The year is clamped with first_ and last_, so both must stay declared before year_ in the class.
// With today in May 2024 the range starts in January 2022: an initial August 2024 becomes May
// 2024, and an initial March 2019 becomes March 2022.
MonthPickerRules::MonthPickerRules(const QDate& initial, const QDate& today)
    : first_(today.year() - 2, 1, 1),
      last_(today),
      year_(std::clamp(initial.year(), first_.year(), last_.year())),
      month_(initial.month()) {
  clampMonth();
}

bool MonthPickerRules::isDisabled(int month) const {
  if (year_ == first_.year() && month < first_.month()) return true;
  return year_ == last_.year() && month > last_.month();
}

void MonthPickerRules::previousYear() {
  if (!canPreviousYear()) return;
  --year_;
  clampMonth();
}

void MonthPickerRules::nextYear() {
  if (!canNextYear()) return;
  ++year_;
  // With today in May 2024, stepping from December 2023 to 2024 turns December into May; stepping
  // back leaves May selected.
  clampMonth();
}

bool MonthPickerRules::select(int month) {
  // The 1 to 12 check is needed because isDisabled compares months only in the first and last year
  // and would let 13 through in between.
  if (month < 1 || month > 12 || isDisabled(month)) return false;
  month_ = month;
  return true;
}

void MonthPickerRules::clampMonth() {
  if (year_ == first_.year()) month_ = std::max(month_, first_.month());
  if (year_ == last_.year()) month_ = std::min(month_, last_.month());
}
