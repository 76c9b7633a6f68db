#pragma once
// "Create Retail Row": a name and a number for a new retail customer, which also switches the
// sales screens to their retail rows. A refused save keeps the dialog open with what was typed.

#include <qcoro/qcorotask.h>
#include <QWidget>
#include <optional>

#include "models/customer.h"

class QLineEdit;
class QPushButton;

class CreateRetailRowDialog : public QWidget {
  Q_OBJECT

 public:
  explicit CreateRetailRowDialog(QWidget* parent = nullptr);

  QLineEdit* nameField() const { return name_; }
  QLineEdit* numberField() const { return number_; }
  // The customer made by the last successful save.
  const std::optional<Customer>& created() const { return created_; }

 private:
  void save();

  QLineEdit* name_;
  QLineEdit* number_;
  QPushButton* ok_;
  std::optional<Customer> created_;
};

// Shows the dialog; the new retail customer, or none when it was cancelled.
QCoro::Task<std::optional<Customer>> showCreateRetailRowDialog(QWidget* context);
