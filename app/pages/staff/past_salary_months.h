#pragma once
// The past salary months of the attendance page, painted as cards by one delegate over one
// model: month and year, the payment chip, the present/absent/half counts, the whole salary and
// "Pending Payment" while a month waits for pay. A tap opens the month's dialog with its counts,
// total and a small read-only calendar. The model carries the texts a person sees, for painting
// and tests.

#include <QAbstractListModel>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>

#include "models/employee/employee_salary_month.h"

class EmployeeAttendancePage;

class SalaryMonthListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  enum Role {
    PeriodRole = Qt::UserRole + 1,  // "February 2025"
    StatusRole,                     // the status shown, "pending", "paid", ...
    StatusLabelRole,                // "Pending"
    PresentRole,                    // "8 Present"
    AbsentRole,                     // "10 Absent"
    HalfRole,                       // "1 Half"
    SalaryRole,                     // "9107"
    PayButtonRole                   // "Pending Payment", or empty while not offered
  };

  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // `mayPay`: the user holds the right to pay salaries.
  void reset(QList<EmployeeSalaryMonth> months, bool mayPay);
  const QList<EmployeeSalaryMonth>& months() const { return months_; }

 private:
  QList<EmployeeSalaryMonth> months_;
  bool mayPay_ = false;
};

class SalaryMonthCardDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  enum class Part { card, pay };
  static constexpr int kGap = 8;

  explicit SalaryMonthCardDelegate(QListView* view);
  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Where a part lies in view coordinates; empty when the card does not offer it.
  QRect hitRect(const QModelIndex& index, Part part) const;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;

  std::function<void(const QModelIndex&)> onOpen;
  std::function<void(const QModelIndex&)> onPay;

 private:
  static int cardHeight(bool payOffered);
  static QRect partRect(const QRect& row, Part part);

  QListView* view_;
};

// The cards as one list as tall as its rows; the page's scroll area scrolls it. Enter opens the
// current month, Ctrl+P presses its "Pending Payment".
class PastSalaryMonthsList : public QListView {
  Q_OBJECT

 public:
  PastSalaryMonthsList(EmployeeAttendancePage* page, const QList<EmployeeSalaryMonth>& months,
                       bool mayPay);
  SalaryMonthListModel* monthsModel() const { return model_; }
  SalaryMonthCardDelegate* cardDelegate() const { return delegate_; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;

 private:
  void open(const QModelIndex& index);
  void pay(const QModelIndex& index);

  EmployeeAttendancePage* page_;
  SalaryMonthListModel* model_;
  SalaryMonthCardDelegate* delegate_;
};

// The list, or "No closed salary months yet".
QWidget* buildPastSalaryMonths(EmployeeAttendancePage* page,
                               const QList<EmployeeSalaryMonth>& months, bool mayPay);
void showSalaryMonthDialog(EmployeeAttendancePage* page, const EmployeeSalaryMonth& month);
