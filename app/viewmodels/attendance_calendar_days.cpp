/*
 * Works out a month of the attendance calendar: grid gives its shape, days gives each day its
 * record and flags, and look turns one day's flags into colours and a marker. days takes the
 * month's length from grid. look reads only the day it is given, so whether the date rules apply
 * must already be settled in the flags.
 */
#include "viewmodels/attendance_calendar_days.h"

#include <QHash>

#include "models/employee/attendance_day_record.h"
#include "viewmodels/staff_texts.h"

namespace AttendanceCalendarDays {

namespace {
const QColor kGrey100(0xF5, 0xF5, 0xF5);
const QColor kGrey200(0xEE, 0xEE, 0xEE);
const QColor kGrey300(0xE0, 0xE0, 0xE0);
const QColor kGrey400(0xBD, 0xBD, 0xBD);
const QColor kOrange50(0xFF, 0xF3, 0xE0);
const QColor kOrange300(0xFF, 0xB7, 0x4D);
const QColor kOrange400(0xFF, 0xA7, 0x26);

// look treats a status that StaffTexts does not list like a missing one, so it gets no colour and
// no dot.
bool isKnownStatus(const std::optional<QString>& status) {
  return status && StaffTexts::attendanceStatuses().contains(*status);
}

QColor tenPercent(QColor colour) {
  colour.setAlphaF(0.1);
  return colour;
}
}  // namespace

CalendarGrid grid(int year, int month) {
  const QDate first(year, month, 1);
  // For month 13, say, the grid stays all zeros, and days then returns an empty list.
  if (!first.isValid()) return {};
  CalendarGrid grid;
  grid.offset = first.dayOfWeek() - 1;
  grid.daysInMonth = first.daysInMonth();
  // Adding 6 makes the whole-number division round up: 31 days starting on a Saturday have offset
  // 5, and (5 + 31 + 6) / 7 gives 6 rows.
  grid.rows = (grid.offset + grid.daysInMonth + 6) / 7;
  return grid;
}

bool beyondGracePeriod(const QDate& day, const QDate& today) {
  // With 3 days of grace, the 10th seen from the 13th is still within the period and the 9th is
  // not. A day after today counts negative, so it is never beyond it.
  return day.daysTo(today) > kGraceDays;
}

QList<CalendarDay> days(int year, int month, const QList<AttendanceRecord>& records,
                        const QDate& today, const QDate& joinDay, bool applyDateRules) {
  QHash<QDate, const AttendanceRecord*> recordOf;
  // The hash points into this list, so the list must outlive it and stay unchanged.
  const QList<AttendanceRecord> standing = AttendanceDayRecord::standing(records);
  for (const AttendanceRecord& record : standing) {
    const QDate date = record.date.toLocal().date();
    // The month is tested on the local date, and the first record found for a date wins.
    if (date.year() == year && date.month() == month && !recordOf.contains(date)) {
      recordOf.insert(date, &record);
    }
  }
  QList<CalendarDay> list;
  const CalendarGrid shape = grid(year, month);
  for (int day = 1; day <= shape.daysInMonth; ++day) {
    CalendarDay entry;
    entry.day = day;
    entry.date = QDate(year, month, day);
    if (const AttendanceRecord* record = recordOf.value(entry.date)) {
      entry.status = record->status;
      entry.recordId = record->attendanceId;
    }
    entry.isToday = entry.date == today;
    entry.isWeekend = entry.date.dayOfWeek() >= Qt::Saturday;
    const bool future = entry.date > today;
    const bool beforeJoin = entry.date < joinDay;
    entry.isFuture = applyDateRules && future;
    entry.isBeforeJoin = applyDateRules && beforeJoin;
    // Set whether or not applyDateRules is on; only needsOverride and the two greying flags depend
    // on it.
    entry.requiresOverride = !future && !beforeJoin && beyondGracePeriod(entry.date, today);
    entry.needsOverride = applyDateRules && entry.requiresOverride && !entry.status;
    list.append(entry);
  }
  return list;
}

CalendarCellLook look(const CalendarDay& day) {
  CalendarCellLook look;
  const bool greyed = day.isFuture || day.isBeforeJoin;
  const bool known = isKnownStatus(day.status);
  const QColor statusColour = known ? StaffTexts::attendanceColour(*day.status) : QColor();
  look.borderWidth = day.isToday ? 2 : 1;
  // Today comes first, so its blue border shows even on a greyed day or one that needs an
  // override.
  if (day.isToday) {
    look.border = StaffTexts::kAccentBlue;
  } else if (greyed) {
    look.border = kGrey300;
  } else if (day.needsOverride) {
    look.border = kOrange300;
  } else if (known) {
    look.border = statusColour;
  } else {
    look.border = Qt::transparent;
  }
  if (greyed) {
    look.background = kGrey200;
  } else if (day.needsOverride) {
    // The weekend is tested before the status, so a Saturday with a known status has a grey
    // background and shows its status in the border (unless it is today) and the dot.
    look.background = kOrange50;
  } else if (day.isWeekend) {
    look.background = kGrey100;
  } else if (known) {
    look.background = tenPercent(statusColour);
  } else {
    look.background = Qt::transparent;
  }
  if (greyed) {
    look.number = kGrey400;
  } else if (day.isToday) {
    look.number = StaffTexts::kAccentBlue;
  } else {
    look.number = QColor::fromRgbF(0, 0, 0, 0.87f);
  }
  look.bold = day.isToday;
  look.struckThrough = day.isBeforeJoin;
  // A future day with a known status keeps its dot though it is greyed, while a day before joining
  // shows the lock whatever its status.
  if (known && !day.isBeforeJoin) {
    look.marker = CalendarMarker::statusDot;
    look.markerColour = statusColour;
  } else if (day.isBeforeJoin) {
    look.marker = CalendarMarker::lock;
    look.markerColour = kGrey400;
  } else if (day.needsOverride) {
    look.marker = CalendarMarker::warning;
    look.markerColour = kOrange400;
  }
  return look;
}

}  // namespace AttendanceCalendarDays
