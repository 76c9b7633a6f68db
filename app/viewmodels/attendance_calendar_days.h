#pragma once
// The attendance calendar's month grid and each day's flags and look. Days are local calendar
// days: a day's distance from today is counted with QDate, so a clock change neither adds
// nor takes away a day.

#include <QColor>
#include <QDate>
#include <QList>
#include <QString>
#include <optional>

#include "models/employee/attendance_record.h"

struct CalendarGrid {
  int offset = 0;  // empty cells before the 1st: its weekday (Monday 1) minus 1
  int daysInMonth = 0;
  int rows = 0;  // ceil((offset + daysInMonth) / 7)
};

struct CalendarDay {
  int day = 0;
  QDate date;
  std::optional<QString> status;
  std::optional<QString> recordId;
  bool isToday = false;
  bool isWeekend = false;
  bool isFuture = false;
  bool isBeforeJoin = false;
  // More than the grace period back, neither future nor before joining (marking needs a reason).
  bool requiresOverride = false;
  // Shown as needing an override: with the rules on, it requires one and has no record.
  bool needsOverride = false;
  bool tappable() const { return !isFuture && !isBeforeJoin; }
};

enum class CalendarMarker { none, statusDot, lock, warning };

struct CalendarCellLook {
  QColor border;  // transparent when none
  int borderWidth = 1;
  QColor background;  // transparent when none
  QColor number;
  bool bold = false;
  bool struckThrough = false;
  CalendarMarker marker = CalendarMarker::none;
  QColor markerColour;
};

namespace AttendanceCalendarDays {
inline constexpr int kGraceDays = 3;

// An invalid month gives an empty grid.
CalendarGrid grid(int year, int month);
// Whole calendar days from `day` back to `today` are more than the grace period.
bool beyondGracePeriod(const QDate& day, const QDate& today);
// One entry per day of the month. A day's record is the live one of `records` that stands for
// it (the one every count takes).
QList<CalendarDay> days(int year, int month, const QList<AttendanceRecord>& records,
                        const QDate& today, const QDate& joinDay, bool applyDateRules);
// Border, background, number and marker by the first rule that applies to each.
CalendarCellLook look(const CalendarDay& day);
}  // namespace AttendanceCalendarDays
