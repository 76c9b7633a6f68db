#pragma once
// The employee dialog: name, phone and monthly salary, to add an employee or edit one. It
// stays open with what was typed until the save succeeds; a refusal is shown in the bar.

#include <qcoro/qcorotask.h>

#include <QWidget>
#include <functional>
#include <optional>

#include "models/employee/employee.h"

class QLineEdit;
class QPushButton;

class AddEmployeeDialog : public QWidget {
  Q_OBJECT

 public:
  // Stores the values; raises the refusal, which the dialog shows as "Error: " + its message.
  using SaveFn = std::function<void(const QString& name, const std::optional<QString>& phone,
                                    double monthlySalary)>;

  AddEmployeeDialog(const std::optional<Employee>& employee, SaveFn onSave,
                    QWidget* parent = nullptr);
  // Opens the dialog over `context`; true once a save succeeded, false when cancelled.
  static QCoro::Task<bool> open(QWidget* context, std::optional<Employee> employee, SaveFn onSave);

  QLineEdit* nameField() const { return name_; }
  QLineEdit* phoneField() const { return phone_; }
  QLineEdit* salaryField() const { return salary_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* cancelButton() const { return cancel_; }
  void save();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void filterSalary(const QString& text);

  SaveFn onSave_;
  QLineEdit* name_;
  QLineEdit* phone_;
  QLineEdit* salary_;
  QPushButton* cancel_;
  QPushButton* save_;
  bool saving_ = false;
};
