#pragma once
// The salary card of a month: period and payment badge, the present/absent/half-day counts,
// the amounts in "Rs. " with two decimals, and one action: pay, pay the remainder, reverse,
// or the lock until the month has ended. The attendance page shows each month it moves to in
// the same card.

#include <QFrame>
#include <functional>

#include "models/employee/employee_salary_month.h"
#include "viewmodels/salary_month_view.h"

class QGridLayout;
class QLabel;
class QPushButton;

class SalarySummaryCard : public QFrame {
  Q_OBJECT

 public:
  // Without `mayPay` the button is shown but disabled.
  SalarySummaryCard(const EmployeeSalaryMonth& month, bool monthEnded, bool mayPay,
                    QWidget* parent = nullptr);
  // Shows another month in the same widgets.
  void setMonth(const EmployeeSalaryMonth& month, bool monthEnded, bool mayPay);

  SalaryCardAction action() const { return action_; }
  // The action button; none while the month is locked.
  QPushButton* actionButton() const;
  QString badgeText() const;
  // The value of a row ("Monthly Salary", "Calculated Salary", "Paid Amount", "Remaining");
  // empty when the row is not shown.
  QString rowValue(const QString& label) const;
  void setBusy(bool busy);

  std::function<void()> onPay;
  std::function<void()> onPayRemaining;
  std::function<void()> onReversePayment;

 private:
  struct AmountRow {
    QLabel* name;
    QLabel* value;
  };
  AmountRow addAmountRow(QGridLayout* rows, const QString& label, bool bold, const QColor& colour);

  SalaryCardAction action_ = SalaryCardAction::locked;
  QLabel* period_;
  QLabel* badge_;
  QColor badgeColour_;
  QLabel* present_;
  QLabel* absent_;
  QLabel* halfDay_;
  AmountRow monthly_;
  AmountRow calculated_;
  AmountRow paid_;
  AmountRow remaining_;
  QWidget* lock_;
  QPushButton* button_;
  QColor buttonColour_;
  bool mayPay_ = false;
};
