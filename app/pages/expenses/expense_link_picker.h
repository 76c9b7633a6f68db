#pragma once
// The card under an expense row that ties it to a saved purchase row: first "Select Party",
// then "Select Purchase" with that party's saved rows; "Unlink" while the row is linked. Esc
// closes it.

#include <QFrame>

class FactoryExpenseList;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
struct FactoryExpenseRowUI;
struct Purchase;

class ExpenseLinkPicker : public QFrame {
  Q_OBJECT

 public:
  ExpenseLinkPicker(FactoryExpenseList* list, int seq, QWidget* parent = nullptr);

  int seq() const { return seq_; }
  QLabel* titleLabel() const { return title_; }
  QPushButton* unlinkButton() const { return unlink_; }
  // The entries offered now: party names, or purchase rows ("<product>" buttons) after the back
  // entry.
  QList<QPushButton*> entries() const { return entries_; }
  QPushButton* backEntry() const { return back_; }
  QLabel* emptyLabel() const { return empty_; }

 protected:
  bool event(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QHBoxLayout* buildHeader(const FactoryExpenseRowUI& row, bool choosingLine);
  void addPartyEntries(QVBoxLayout* column, const QList<Purchase>& purchases);
  void addBackEntry(QVBoxLayout* column, const QString& party);
  void addLineEntries(QVBoxLayout* column, const FactoryExpenseRowUI& row,
                      const QList<Purchase>& purchases);

  FactoryExpenseList* list_;
  int seq_;
  QLabel* title_ = nullptr;
  QPushButton* unlink_ = nullptr;
  QPushButton* back_ = nullptr;
  QLabel* empty_ = nullptr;
  QList<QPushButton*> entries_;
};
