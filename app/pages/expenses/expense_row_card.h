#pragma once
// An unsaved or open row of the expense sheet: its name with remembered names, its value, date
// and time, "Save Row" or "Edit", and the receipt, link and delete buttons. The row's data
// lives in the list page, found by its key; the card only edits it.

#include <QFrame>

class FactoryExpenseList;
class MemoryTextField;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QVBoxLayout;
struct FactoryExpenseRowUI;

class ExpenseRowCard : public QFrame {
  Q_OBJECT

 public:
  ExpenseRowCard(FactoryExpenseList* list, int seq, bool wide, QWidget* parent = nullptr);

  int seq() const { return seq_; }
  MemoryTextField* nameField() const { return name_; }
  QLineEdit* valueField() const { return value_; }
  QPushButton* saveButton() const { return save_; }
  QPushButton* dateButton() const { return date_; }
  QToolButton* receiptButton() const { return receipt_; }
  QToolButton* linkButton() const { return link_; }
  QToolButton* deleteButton() const { return delete_; }
  QToolButton* toggleButton() const { return toggle_; }
  QLabel* titleLabel() const { return title_; }
  QLabel* valueLabel() const { return valueLine_; }
  QLabel* linkLine() const { return linkLine_; }
  // The texts that follow typing: the title and the value line.
  void refreshFigures();

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  const FactoryExpenseRowUI* row() const;
  void buildDateButton(const FactoryExpenseRowUI& row, bool locked);
  void buildNameField(const FactoryExpenseRowUI& row, bool locked);
  void buildValueField(const FactoryExpenseRowUI& row, bool locked);
  void buildSaveButton(const FactoryExpenseRowUI& row);
  void placeWide(QVBoxLayout* column, const FactoryExpenseRowUI& row);
  QHBoxLayout* buildWideHeader(const FactoryExpenseRowUI& row);
  void placeNarrow(QVBoxLayout* column, const FactoryExpenseRowUI& row);
  QWidget* buttons();
  QWidget* noteLine();

  FactoryExpenseList* list_;
  int seq_;
  MemoryTextField* name_ = nullptr;
  QLineEdit* value_ = nullptr;
  QPushButton* save_ = nullptr;
  QPushButton* date_ = nullptr;
  QToolButton* receipt_ = nullptr;
  QToolButton* link_ = nullptr;
  QToolButton* delete_ = nullptr;
  QToolButton* toggle_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* valueLine_ = nullptr;
  QLabel* linkLine_ = nullptr;
};
