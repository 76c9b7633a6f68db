#pragma once
// The staff list: search, today's and this month's figures, one card per employee, and adding,
// editing, deleting and marking employees present. Figures are read in one pass whenever the
// staff records change; the rebuild is queued so that no action's widget is replaced under it.

#include <QWidget>

#include "models/employee/employee.h"

class EmployeeCardDelegate;
class EmployeeEmptyState;
class EmployeeListModel;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QListView;
class QPushButton;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

class EmployeePage : public QWidget {
  Q_OBJECT

 public:
  explicit EmployeePage(QWidget* parent = nullptr);

  QLineEdit* searchField() const { return search_; }
  QListView* grid() const { return grid_; }
  EmployeeListModel* model() const { return model_; }
  EmployeeCardDelegate* delegate() const { return delegate_; }
  EmployeeEmptyState* emptyState() const { return empty_; }
  QPushButton* addButton() const { return add_; }
  // The figures as shown: "Total Employees", "Present Today", "Salaries Paid".
  QString figureText(const QString& label) const;
  int columns() const { return columns_; }
  bool headerSideBySide() const { return sideBySide_; }

  void rebuild();
  void addEmployee();
  void editEmployee(const Employee& employee);
  void deleteEmployee(const Employee& employee);
  void markPresent(const Employee& employee);
  void openAttendance(const Employee& employee);
  // Opens the card menu of a row (Edit/Delete as allowed).
  void openMenu(int row, const QPoint& at);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QVBoxLayout* centreContent(QWidget* body);
  QWidget* buildHeader();
  QWidget* buildFigures();
  QWidget* buildGrid();
  void connectCards();
  QHBoxLayout* buildFabLine();
  QToolButton* addRefreshButton(QHBoxLayout* actions);
  void connectActions(QToolButton* refresh);
  void connectToState();
  void setKeyOrder();
  void queueRebuild();
  void applyLayout();
  void scheduleMidnight();
  const Employee* employeeAt(int row) const;

  QLineEdit* search_;
  QListView* grid_;
  EmployeeListModel* model_;
  EmployeeCardDelegate* delegate_;
  EmployeeEmptyState* empty_;
  QStackedWidget* stack_;
  QPushButton* add_;
  QWidget* header_;
  QBoxLayout* headerLayout_;
  QVBoxLayout* gridMargins_;
  QWidget* content_;
  QLabel* total_;
  QLabel* present_;
  QLabel* paid_;
  QTimer* midnight_;
  int columns_ = 0;
  bool sideBySide_ = false;
  bool rebuildQueued_ = false;
};
