#pragma once
// The past salary months of the attendance page: one card per stored month before the current
// one, and the month's dialog with its counts, total and a small read-only calendar.

#include <QFrame>
#include <functional>

#include "models/employee/employee_salary_month.h"

class EmployeeAttendancePage;
class QPushButton;

class SalaryMonthCard : public QFrame {
  Q_OBJECT

 public:
  SalaryMonthCard(const EmployeeSalaryMonth& month, bool offerPay, QWidget* parent = nullptr);
  const EmployeeSalaryMonth& month() const { return month_; }
  // "Pending Payment"; none unless the month is pending and the user may pay.
  QPushButton* payButton() const { return pay_; }

  std::function<void()> onTap;
  std::function<void()> onPay;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  EmployeeSalaryMonth month_;
  QPushButton* pay_ = nullptr;
};

// The list, or "No closed salary months yet".
QWidget* buildPastSalaryMonths(EmployeeAttendancePage* page,
                               const QList<EmployeeSalaryMonth>& months, bool mayPay);
void showSalaryMonthDialog(EmployeeAttendancePage* page, const EmployeeSalaryMonth& month);
