#pragma once
// One employee's page: profile, month navigation and picker, the salary card, the month's
// statistics, the attendance calendar with its legend, and the past salary months. It re-reads
// its employee at every build and closes when the employee is gone; "today" is the business
// state's clock, and the page rebuilds at the next local midnight.

#include <QDate>
#include <QHash>
#include <QPointer>
#include <QWidget>
#include <optional>

#include "models/employee/employee.h"
#include "models/employee/employee_salary_month.h"

class AttendanceCalendar;
class ElidedLabel;
class PastSalaryMonthsList;
class QHBoxLayout;
class QLabel;
class QScrollArea;
class QTimer;
class QToolButton;
class SalarySummaryCard;

class EmployeeAttendancePage : public QWidget {
  Q_OBJECT

 public:
  explicit EmployeeAttendancePage(const Employee& employee, QWidget* parent = nullptr);

  const Employee& employee() const { return employee_; }
  QDate selectedMonth() const { return selected_; }
  QDate today() const;
  bool isDesktopLayout() const { return desktop_; }

  // What the page shows now, for tests and the flows.
  AttendanceCalendar* calendar() const { return calendar_; }
  // The salary card of the shown month; none when the month has none.
  SalarySummaryCard* salaryCard() const { return salaryShown_ ? salaryCard_ : nullptr; }
  QToolButton* menuButton() const { return menuButton_; }
  QStringList menuItems() const;
  QString monthTitle() const;
  // The shown salary month (stored, or live for the current month), if any.
  std::optional<EmployeeSalaryMonth> shownSalaryMonth() const;
  QList<EmployeeSalaryMonth> pastSalaryMonths() const;
  QWidget* body() const { return body_; }
  // The past months' cards, or none while there are none.
  PastSalaryMonthsList* pastMonthsList() const;

  void previousMonth();
  void nextMonth();
  void setSelectedMonth(const QDate& firstOfMonth);
  void showMonthPicker();
  void editEmployee();
  void runMenuItem(const QString& value);
  // Rebuilds now; a write's counter change queues one instead. A month change only refreshes
  // what depends on the month: its title, salary card, statistics and calendar.
  void rebuild();

  // One flow at a time: the calendar ignores taps and salary buttons stay disabled meanwhile.
  bool isBusy() const { return busy_; }
  void setBusy(bool busy);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void queueRebuild();
  // Re-reads the employee; false (and the page closing) when it is gone.
  bool followEmployee();
  void dropBody();
  void buildBody();
  void placeTwoColumns(QHBoxLayout* row);
  void placeOneColumn(QHBoxLayout* row);
  void placeBody();
  void showMonth();
  // The month the card shows, or none.
  std::optional<EmployeeSalaryMonth> showSalaryCard();
  QWidget* buildProfileHeader(bool compact);
  QWidget* buildMonthNavigation();
  QWidget* buildStatistics(bool compact);
  QWidget* buildCalendarCard();
  QWidget* buildPastMonths();
  void scheduleMidnight();
  void closeSelf();

  Employee employee_;
  QDate selected_;
  QWidget* body_ = nullptr;
  QWidget* host_;
  ElidedLabel* title_ = nullptr;
  QToolButton* menuButton_;
  // The month's parts inside the body.
  QLabel* monthLabel_ = nullptr;
  QWidget* salarySlot_ = nullptr;
  QHash<QString, QLabel*> statCounts_;
  AttendanceCalendar* calendar_ = nullptr;
  SalarySummaryCard* salaryCard_ = nullptr;
  bool salaryShown_ = false;
  int cardYear_ = 0;
  int cardMonth_ = 0;
  QTimer* midnight_;
  bool desktop_ = false;
  bool busy_ = false;
  bool rebuildQueued_ = false;
  bool closed_ = false;
};
