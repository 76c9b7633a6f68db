#pragma once
// "Create Retail Row": a name and a number for a new retail customer. A save that fails keeps
// the dialog open with what was typed; a saved row closes it with the new customer's id.

#include <QWidget>

class QLineEdit;
class QPushButton;

class CreateRetailRowDialog : public QWidget {
  Q_OBJECT

 public:
  explicit CreateRetailRowDialog(QWidget* parent = nullptr);

 private:
  void save();

  QLineEdit* name_;
  QLineEdit* number_;
  QPushButton* ok_;
};
