#pragma once
// One employee's month as a painted grid of square day cells, Monday first, with a selected
// day for the keyboard: arrows move it, PageUp/PageDown ask for the month before or after,
// Enter taps it. Future days and days before joining take no tap. The days it paints are
// readable for tests.

#include <QDate>
#include <QWidget>
#include <functional>

#include "viewmodels/attendance_calendar_days.h"

class AttendanceCalendar : public QWidget {
  Q_OBJECT

 public:
  explicit AttendanceCalendar(QWidget* parent = nullptr);

  void setMonth(int year, int month, const QList<AttendanceRecord>& records, const QDate& today,
                const QDate& joinDay, bool applyDateRules);
  const QList<CalendarDay>& days() const { return days_; }
  const CalendarDay* day(int dayOfMonth) const;
  int year() const { return year_; }
  int month() const { return month_; }
  int selectedDay() const { return selected_; }
  void setSelectedDay(int dayOfMonth);
  // The cell of a day in widget coordinates.
  QRect cellRect(int dayOfMonth) const;

  // Receives the tapped day; without it taps do nothing.
  std::function<void(const QDate&)> onDateTapped;
  // -1 or +1 from PageUp/PageDown.
  std::function<void(int)> onMonthStep;

  // Square cells under a header row.
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  int cellSize() const;
  void tap(int dayOfMonth);

  int year_ = 0;
  int month_ = 0;
  CalendarGrid grid_;
  QList<CalendarDay> days_;
  int selected_ = 1;
};

// What the calendar's colours and marks mean.
class CalendarLegend : public QWidget {
  Q_OBJECT

 public:
  explicit CalendarLegend(QWidget* parent = nullptr);
  QStringList labels() const;
};
