#pragma once
// The salary card of a month: period and payment badge, the present/absent/half-day counts,
// the amounts in "Rs. " with two decimals, and one action: pay, pay the remainder, reverse,
// or the lock until the month has ended.

#include <QFrame>
#include <functional>

#include "models/employee/employee_salary_month.h"
#include "viewmodels/salary_month_view.h"

class QLabel;
class QPushButton;

class SalarySummaryCard : public QFrame {
  Q_OBJECT

 public:
  // Without `mayPay` the button is shown but disabled.
  SalarySummaryCard(const EmployeeSalaryMonth& month, bool monthEnded, bool mayPay,
                    QWidget* parent = nullptr);

  SalaryCardAction action() const { return action_; }
  // The action button; none while the month is locked.
  QPushButton* actionButton() const { return button_; }
  QString badgeText() const;
  // The value of a row ("Monthly Salary", "Calculated Salary", "Paid Amount", "Remaining");
  // empty when the row is not shown.
  QString rowValue(const QString& label) const;
  void setBusy(bool busy);

  std::function<void()> onPay;
  std::function<void()> onPayRemaining;
  std::function<void()> onReversePayment;

 private:
  SalaryCardAction action_;
  QLabel* badge_;
  QPushButton* button_ = nullptr;
  bool mayPay_;
};
