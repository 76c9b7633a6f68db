#pragma once
// "Add Party": the name (with remembered parties; choosing one fills its phone) and the phone.

#include <qcoro/qcorotask.h>
#include <QWidget>

class MemoryTextField;
class QLineEdit;
class QPushButton;

class AddPartyDialog : public QWidget {
  Q_OBJECT

 public:
  explicit AddPartyDialog(QWidget* parent = nullptr);
  MemoryTextField* nameField() const { return name_; }
  QLineEdit* phoneField() const { return phone_; }
  QPushButton* saveButton() const { return save_; }
  void save();

 private:
  MemoryTextField* name_;
  QLineEdit* phone_;
  QPushButton* save_;
};

// Shows the dialog and completes when it closes, however it closes.
QCoro::Task<> showAddPartyDialog(QWidget* context);
