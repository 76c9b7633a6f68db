#pragma once
// "Add Customer": name (with remembered customers), phone and, while agents are in use, the
// agent who brought the customer.

#include <qcoro/qcorotask.h>
#include <QWidget>

class MemoryTextField;
class QLineEdit;
class QPushButton;

class AddCustomerDialog : public QWidget {
  Q_OBJECT

 public:
  explicit AddCustomerDialog(QWidget* parent = nullptr);
  MemoryTextField* nameField() const { return name_; }
  QLineEdit* phoneField() const { return phone_; }
  QLineEdit* agentField() const { return agent_; }
  QPushButton* saveButton() const { return save_; }
  void save();

 private:
  MemoryTextField* name_;
  QLineEdit* phone_;
  QLineEdit* agent_ = nullptr;
  QPushButton* save_;
};

// Shows the dialog and completes when it closes, however it closes.
QCoro::Task<> showAddCustomerDialog(QWidget* context);
